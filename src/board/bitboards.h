#pragma once
// Bitboards and the precomputed tables built once by InitializeTables.

#include <bit>

#include "board/types.h"

constexpr Bitboard RankMask[8] = {
    0xFFull,         0xFF00ull,         0xFF0000ull,         0xFF000000ull,
    0xFF00000000ull, 0xFF0000000000ull, 0xFF000000000000ull, 0xFF00000000000000ull};
constexpr Bitboard FileMask[8] = {0x0101010101010101ull,      0x0101010101010101ull << 1,
                                  0x0101010101010101ull << 2, 0x0101010101010101ull << 3,
                                  0x0101010101010101ull << 4, 0x0101010101010101ull << 5,
                                  0x0101010101010101ull << 6, 0x0101010101010101ull << 7};

inline int popcount(Bitboard b) {
#ifdef OSTRAVIK_POPCNT
    return std::popcount(b);
#else
    b = b - ((b >> 1) & 0x5555555555555555ull);
    b = (b & 0x3333333333333333ull) + ((b >> 2) & 0x3333333333333333ull);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((b * 0x0101010101010101ull) >> 56);
#endif
}
inline Square lsb(Bitboard b) { return std::countr_zero(b); }
inline Square msb(Bitboard b) { return 63 - std::countl_zero(b); }
// Removes and returns the lowest set square.
inline Square PopLsb(Bitboard& b) {
    Square s = lsb(b);
    b &= b - 1;
    return s;
}

extern Bitboard SquareMask[64];
extern uint8_t Distance[64][64];
extern Bitboard InBetween[64][64];
extern Bitboard Line[64][64];
extern Bitboard Shadow[64][64];
extern Bitboard KnightAttacks[64];
extern Bitboard KingAttacks[64];
extern Bitboard PawnAttacks[2][64];
extern Bitboard RookEmptyAttacks[64];
extern Bitboard BishopEmptyAttacks[64];
extern Bitboard RookMask[64];
extern Bitboard BishopMask[64];
extern uint32_t RookOffset[64];
extern uint32_t BishopOffset[64];
extern Bitboard RookAttackTable[88576];
extern Bitboard BishopAttackTable[4800];
extern const Bitboard RookMagic[64];
extern const Bitboard BishopMagic[64];
extern const uint32_t RookShift[64];
extern const uint32_t BishopShift[64];
// [0][f]: squares on rank 4 beside file f; [1][f]: the same on rank 5.
extern const Bitboard EnPassantNeighbours[2][8];

inline Bitboard RookTargets(Square s, Bitboard occupied) {
    return RookAttackTable[RookOffset[s] +
                           uint32_t(((occupied & RookMask[s]) * RookMagic[s]) >> RookShift[s])];
}
inline Bitboard BishopTargets(Square s, Bitboard occupied) {
    return BishopAttackTable[BishopOffset[s] +
                             uint32_t(((occupied & BishopMask[s]) * BishopMagic[s]) >> BishopShift[s])];
}
inline Bitboard QueenTargets(Square s, Bitboard occupied) {
    return RookTargets(s, occupied) | BishopTargets(s, occupied);
}

// Squares from which a pawn of colour `attacker` attacks s. Unlike PawnAttacks, which leaves the
// back ranks empty, this also answers for targets on the first and last rank.
inline Bitboard PawnAttackers(Color attacker, Square s) {
    const Bitboard bit = 1ull << s;
    return attacker == WHITE ? ((bit >> 9) & ~FileMask[7]) | ((bit >> 7) & ~FileMask[0])
                             : ((bit << 7) & ~FileMask[7]) | ((bit << 9) & ~FileMask[0]);
}

// Board tables built at start-up: the square, leaper, line and slider tables, then the shadows.
void InitializeBoardTables();
void InitializeShadows();
