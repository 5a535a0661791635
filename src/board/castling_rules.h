#pragma once
// The castling rules of one game: where its kings and castling rooks start, and what castling needs.
// Every position of a game points to the same rules; they never change once built.

#include "board/types.h"

// Castling indices: White short, White long, Black short, Black long.
enum CastlingIndex : int { W0_0 = 0, W0_0_0 = 1, B0_0 = 2, B0_0_0 = 3 };

struct CastlingRules {
    // Castling is encoded as the king taking its own rook. On exactly when a king or castling rook
    // stands off the standard squares.
    bool chess960;
    Square rookSquare[4]; // by CastlingIndex; the standard corner for a right the game never had
    Square kingSquare[2]; // by Color
    Bitboard kingBB[2];
    Bitboard rookMask[4];
    Bitboard emptyMask[4]; // squares king and rook cross or reach, but their own
    Bitboard kingPath[4];  // from the king's square to its destination, both included

    // The rules of kings on kingSquare and castling rooks on rookSquare. The object lives as long as
    // the process, and every call with the same squares returns the same object.
    static const CastlingRules& For(const Square (&kingSquare)[2], const Square (&rookSquare)[4]);
};

inline constexpr CastlingRules STANDARD_CASTLING = {
    false,
    {H1, A1, H8, A8},
    {E1, E8},
    {1ull << E1, 1ull << E8},
    {1ull << H1, 1ull << A1, 1ull << H8, 1ull << A8},
    {1ull << F1 | 1ull << G1, 1ull << B1 | 1ull << C1 | 1ull << D1, 1ull << F8 | 1ull << G8,
     1ull << B8 | 1ull << C8 | 1ull << D8},
    {1ull << E1 | 1ull << F1 | 1ull << G1, 1ull << C1 | 1ull << D1 | 1ull << E1,
     1ull << E8 | 1ull << F8 | 1ull << G8, 1ull << C8 | 1ull << D8 | 1ull << E8},
};

// Whether a castling move castles on the king's side: its to-square is the king's destination on the
// g-file, or in Chess960 the square of the short-castling rook. (The king may already stand on its
// destination, so the direction of the move does not tell.)
inline bool IsShortCastling(Move m, const CastlingRules& rules) {
    const int colour = From(m) >= A5 ? BLACK : WHITE;
    return rules.chess960 ? To(m) == rules.rookSquare[2 * colour] : FileOf(To(m)) == 6;
}
