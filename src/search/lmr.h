#pragma once
// Late-move reductions by remaining depth and move index, both capped at 63:
// round(ln(depth) x ln(index) / 2), or 0 below 0.8; row and column 0 are 0.

#include <cstdint>

extern int LMR[64][64];

// Fills LMR; idempotent. Runs at static initialisation, so the table is ready before main.
void InitializeLMR();
