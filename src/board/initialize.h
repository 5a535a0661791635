#pragma once

// Builds every precomputed table (board tables, material table, pawn table, transposition table)
// and prints "Initialization Time: <n>ms" as an engine message (LogLine). Called before any other
// board function.
void InitializeTables();
