#pragma once
// Perft: leaf counts of the legal move tree, the check of move generation and move making.
//
// A depth below 1 never recurses: the count is 1, the root itself (the usual perft(0) = 1).
// Depths above MAX_PERFT_DEPTH are clamped to it; every level keeps a child Position on the stack,
// and no deeper count could finish anyway.

#include <cstdint>
#include <string>

#include "board/position.h"

constexpr int MAX_PERFT_DEPTH = 64;

// Moves applied by the perft routines, never reset; the numerator of the "Nodes" speed figure.
extern uint64_t PerftNodeCounter;

// Totals of the suite run (reset by PerftSuite).
struct PerftTotals {
    int Tests = 0;
    uint64_t Expected = 0;    // sum of the expected leaf counts
    int64_t Milliseconds = 0; // sum of the counting times
};
extern PerftTotals PerftSuiteTotals;

// Moves from GenerateAll, in list order.
uint64_t Perft(Position& pos, int depth);
// Moves from the staged move picker with no hash move and no ordering tables.
uint64_t PerftStaged(Position& pos, int depth);
// Picker-driven; compares PerftVerify and Perft of every child and reports the first difference.
uint64_t PerftVerify(Position& pos, int depth);
// Writes one line per legal move (move, count, child FEN) and "Total: " with the sum, which it
// returns. Below depth 1 there are no moves to list, only "Total: 1".
uint64_t Divide(Position& pos, int depth);
// One suite entry: counts with PerftStaged, writes the result lines and adds to PerftSuiteTotals.
bool RunPerftTest(const std::string& fen, int depth, uint64_t expected);
