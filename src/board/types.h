#pragma once
// The basic vocabulary of the engine: squares, colours, pieces, moves and the Value of a score (the
// score constants are in eval/score.h).

#include <cstdint>

using Bitboard = uint64_t;
using Square = int;
using Move = uint16_t;
using Value = int16_t;

constexpr Square SQUARE_NONE = 64;

// Deepest ply the search enters (nodes at ply >= MAX_PLY are cut); search depths, iterations and
// the distance of a mate or tablebase win from the root all stay below it.
constexpr int MAX_PLY = 128;

enum Color : int { WHITE = 0, BLACK = 1 };
constexpr Color operator~(Color c) { return Color(c ^ 1); }

// This order is used by every table of the engine.
enum PieceType : int { QUEEN = 0, ROOK = 1, BISHOP = 2, KNIGHT = 3, PAWN = 4, KING = 5, NO_TYPE = 6 };

// Piece = 2 * PieceType + Color; BLANK marks an empty square.
using Piece = int;
constexpr Piece BLANK = 12;
constexpr Piece MakePiece(PieceType t, Color c) { return 2 * int(t) + int(c); }
constexpr PieceType TypeOf(Piece p) { return PieceType(p >> 1); }
constexpr Color ColorOf(Piece p) { return Color(p & 1); }

constexpr char PIECE_LETTERS[] = "QqRrBbNnPpKk";

constexpr int FileOf(Square s) { return s & 7; }
constexpr int RankOf(Square s) { return s >> 3; }
constexpr Square MakeSquare(int file, int rank) { return 8 * rank + file; }

enum SquareName : int {
    A1,
    B1,
    C1,
    D1,
    E1,
    F1,
    G1,
    H1,
    A2,
    B2,
    C2,
    D2,
    E2,
    F2,
    G2,
    H2,
    A3,
    B3,
    C3,
    D3,
    E3,
    F3,
    G3,
    H3,
    A4,
    B4,
    C4,
    D4,
    E4,
    F4,
    G4,
    H4,
    A5,
    B5,
    C5,
    D5,
    E5,
    F5,
    G5,
    H5,
    A6,
    B6,
    C6,
    D6,
    E6,
    F6,
    G6,
    H6,
    A7,
    B7,
    C7,
    D7,
    E7,
    F7,
    G7,
    H7,
    A8,
    B8,
    C8,
    D8,
    E8,
    F8,
    G8,
    H8
};

// Move: to-square bits 0-5, from-square bits 6-11, promotion piece bits 12-13, type bits 14-15.
constexpr Move MOVE_NONE = 0;
enum MoveType : int { NORMAL = 0, PROMOTION = 0x4000, ENPASSANT = 0x8000, CASTLING = 0xC000 };

constexpr Square To(Move m) { return m & 0x3F; }
constexpr Square From(Move m) { return (m >> 6) & 0x3F; }
constexpr MoveType TypeOfMove(Move m) { return MoveType(m & 0xC000); }
constexpr PieceType PromotionType(Move m) { return PieceType((m >> 12) & 3); }
constexpr Move CreateMove(Square from, Square to) { return Move(from << 6 | to); }
constexpr Move CreateMove(Square from, Square to, MoveType type) { return Move(type | from << 6 | to); }
constexpr Move CreatePromotion(Square from, Square to, PieceType promoted) {
    return Move(PROMOTION | promoted << 12 | from << 6 | to);
}

// Generators write NO_SCORE; the move picker overwrites it with ordering scores.
constexpr int16_t NO_SCORE = -32767;

struct ValuatedMove {
    Move move;
    int16_t score;
};

// Cached game state of a position.
enum Result : int { UNKNOWN = 0, OPEN = 1, DRAW = 2, MATE = 3 };
