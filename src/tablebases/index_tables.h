#pragma once
// The tables that turn piece placements into table indices, filled by InitIndexTables.

#include <cstdint>

constexpr int TB_MAX_LEADING_PAWNS = 5;

// The 28 squares below the a1-h8 diagonal numbered 0..27 in square order.
extern int DiagonalIndex[64];
// b1, c1, d1, c2, d2, d3 -> 0..5, then the diagonal a1, b2, c3, d4 -> 6..9; 0 elsewhere.
extern int TriangleIndex[64];
// The 462 placements of two kings with the first one in the a1-d1-d4 triangle.
extern int KingPairIndex[10][64];
// [k][n]: ways to choose k of n.
extern uint64_t BinomialTable[6][64];
// Pawn squares ranked by how far they are from the middle and the promotion rank: a2 = 47, h2 = 46,
// a3 = 45 ... d7 = 1, e7 = 0.
extern int PawnSquareOrder[64];
// [k][square]: first index of the placements of k leading pawns whose leader stands on square.
extern uint64_t LeadPawnIndex[TB_MAX_LEADING_PAWNS + 1][64];
// [k][file a..d]: number of placements of k leading pawns with the leader on that file.
extern uint64_t LeadPawnTableSize[TB_MAX_LEADING_PAWNS + 1][4];

// rank - file: positive above the a1-h8 diagonal, negative below it.
constexpr int OffDiagonal(int square) { return (square >> 3) - (square & 7); }

void InitIndexTables();
