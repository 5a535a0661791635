#pragma once
// The squares a piece attacks, looked up from the tables alone: an independent reading for tests.

#include "board/bitboards.h"
#include "board/types.h"

inline Bitboard AttacksOf(Piece p, Square s, Bitboard occupied) {
    switch (TypeOf(p)) {
    case QUEEN:
        return QueenTargets(s, occupied);
    case ROOK:
        return RookTargets(s, occupied);
    case BISHOP:
        return BishopTargets(s, occupied);
    case KNIGHT:
        return KnightAttacks[s];
    case PAWN:
        return PawnAttacks[ColorOf(p)][s];
    default:
        return KingAttacks[s];
    }
}
