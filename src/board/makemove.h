#pragma once
// The core of making a move, inline for its hot callers: the full move (makemove.cpp) and perft's
// leaves (ApplyLeafMove), which its leaf loop inlines.

#include "board/position.h"
#include "board/zobrist.h"
#include "eval/material_table.h"
#include "eval/parameters.h"

// Where castling puts the rook and the king, in both chess and Chess960.
constexpr Square RookCastledSquare(Color c, bool shortSide) {
    return c == WHITE ? (shortSide ? F1 : D1) : (shortSide ? F8 : D8);
}
constexpr Square KingCastledSquare(Color c, bool shortSide) {
    return c == WHITE ? (shortSide ? G1 : C1) : (shortSide ? G8 : C8);
}

// A leaf move (Leaf) keeps the placement and the hash alone: the piece-square score stays the parent's.
template <bool Leaf> inline void Position::AddPiece(Piece p, Square s) {
    const Bitboard bit = 1ull << s;
    PieceBB[TypeOf(p)] |= bit;
    OccupiedByColor[ColorOf(p)] |= bit;
    Board[s] = uint8_t(p);
    if (!Leaf) PsqScore += Parameters.PSQT[p][s];
    Hash ^= ZobristPiece[p][s];
}

template <bool Leaf> inline void Position::RemovePiece(Piece p, Square s) {
    const Bitboard bit = 1ull << s;
    PieceBB[TypeOf(p)] &= ~bit;
    OccupiedByColor[ColorOf(p)] &= ~bit;
    Board[s] = BLANK;
    if (!Leaf) PsqScore -= Parameters.PSQT[p][s];
    Hash ^= ZobristPiece[p][s];
}

// RemovePiece from `from` and AddPiece on the empty square `to` in one.
template <bool Leaf> inline void Position::MovePiece(Piece p, Square from, Square to) {
    const Bitboard fromTo = 1ull << from | 1ull << to;
    PieceBB[TypeOf(p)] ^= fromTo;
    OccupiedByColor[ColorOf(p)] ^= fromTo;
    Board[from] = BLANK;
    Board[to] = uint8_t(p);
    if (!Leaf) PsqScore += Parameters.PSQT[p][to] - Parameters.PSQT[p][from];
    Hash ^= ZobristPiece[p][from] ^ ZobristPiece[p][to];
}

// The castling rights after a move from `from` to `to`, with their hash, where `before` is the
// position the move is made from (this one, or the parent a child was copied from).
inline void Position::UpdateCastlingRights(const Position& before, Square from, Square to) {
    uint8_t rights = before.CastlingRights;
    if (!(rights & 15)) return;
    const Color us = before.Side(), them = ~us;
    // Most moves touch neither the mover's king square nor a castling rook square. (While a right
    // is held, the rook masks are those of the rook squares.)
    const CastlingRules& rules = *before.Rules;
    const Bitboard castlingSquares = rules.kingBB[us] | rules.rookMask[W0_0] | rules.rookMask[W0_0_0] |
                                     rules.rookMask[B0_0] | rules.rookMask[B0_0_0];
    if (!(castlingSquares & (1ull << from | 1ull << to))) return;
    const int old = rights & 15;
    const int ours = us == WHITE ? 3 : 12;
    if (rights & ours) {
        const int shortRight = 1 << (2 * us), longRight = 1 << (2 * us + 1);
        if (from == rules.kingSquare[us])
            rights &= uint8_t(~ours);
        else if (from == rules.rookSquare[2 * us] || to == rules.rookSquare[2 * us])
            rights &= uint8_t(~shortRight);
        else if (from == rules.rookSquare[2 * us + 1] || to == rules.rookSquare[2 * us + 1])
            rights &= uint8_t(~longRight);
        if (!(rights & ours)) rights |= us == WHITE ? CASTLING_LOST_WHITE : CASTLING_LOST_BLACK;
    }
    // Capturing a rook on its castling square takes that castling away from its owner.
    for (int side = 0; side < 2; ++side) {
        int c = 2 * them + side;
        if ((rights & (1 << c)) && to == rules.rookSquare[c]) rights &= uint8_t(~(1 << c));
    }
    CastlingRights = rights;
    Hash ^= ZobristCastle[old] ^ ZobristCastle[rights & 15];
}

// The en-passant square `s` in place of `old`, with the hash.
inline void Position::ReplaceEPSquare(Square old, Square s) {
    if (old != SQUARE_NONE) Hash ^= ZobristEnPassant[FileOf(old)];
    EPSquare = uint8_t(s);
    if (s != SQUARE_NONE) Hash ^= ZobristEnPassant[FileOf(s)];
}

inline void Position::SetEPSquare(Square s) { ReplaceEPSquare(Square(EPSquare), s); }

// What ApplyMove and ApplyLeafMove share: the move on the board with its hash, castling rights and
// en-passant square, and the turn passed to the other side. The full move (not Leaf) also keeps the
// piece-square score, the pawn key, the material, the counters and the last move; a leaf move leaves
// those as the parent's, for perft reads nothing of a leaf but its legality.
// `before` is this position or the parent it was just copied from, which holds the same board: an
// ordinary move, by far the most frequent, reads it there and only writes this one, since the profile
// shows loads from the fresh copy waiting on the copy's 64-byte stores. As before may be this
// position itself, each field is read from it before it is written.
// Forced inline: both callers are hot, and perft makes every leaf move through it.
template <bool Leaf>
[[gnu::always_inline]] inline void Position::PlayOnBoard(const Position& before, Move m) {
    const Square from = From(m), to = To(m);
    const MoveType type = TypeOfMove(m);
    const Color us = before.Side(), them = ~us;
    const Piece moving = before.Board[from];

    if (!Leaf) ++Ply;
    switch (type) {
    case NORMAL: {
        const Piece captured = before.Board[to];
        const Bitboard toBit = 1ull << to, fromTo = 1ull << from | toBit;
        Bitboard moved = before.PieceBB[TypeOf(moving)] ^ fromTo;
        uint64_t hash = before.Hash ^ ZobristPiece[moving][from] ^ ZobristPiece[moving][to];
        if (captured != BLANK) {
            if (TypeOf(captured) == TypeOf(moving))
                moved ^= toBit;
            else
                PieceBB[TypeOf(captured)] = before.PieceBB[TypeOf(captured)] ^ toBit;
            OccupiedByColor[them] = before.OccupiedByColor[them] ^ toBit;
            hash ^= ZobristPiece[captured][to];
            if (!Leaf) PsqScore -= Parameters.PSQT[captured][to];
        }
        PieceBB[TypeOf(moving)] = moved;
        OccupiedByColor[us] = before.OccupiedByColor[us] ^ fromTo;
        Board[from] = BLANK;
        Board[to] = uint8_t(moving);
        Hash = hash;
        if (!Leaf) {
            CapturedPiece = uint8_t(captured);
            PsqScore += Parameters.PSQT[moving][to] - Parameters.PSQT[moving][from];
            if (TypeOf(moving) == PAWN) {
                DrawPlyCount = 0;
                PawnKey ^= ZobristPiece[moving][from] ^ ZobristPiece[moving][to];
            } else if (captured == BLANK) {
                ++DrawPlyCount;
            } else {
                DrawPlyCount = 0;
            }
        }
        if (TypeOf(moving) == PAWN && (to ^ from) == 16 &&
            (EnPassantNeighbours[us == WHITE ? 0 : 1][FileOf(to)] & before.Pieces(PAWN, them)))
            ReplaceEPSquare(Square(before.EPSquare), us == WHITE ? to - 8 : to + 8);
        else if (before.EPSquare != SQUARE_NONE)
            ReplaceEPSquare(Square(before.EPSquare), SQUARE_NONE);
        UpdateCastlingRights(before, from, to);
        if (!Leaf && captured != BLANK) {
            if (TypeOf(captured) == PAWN) PawnKey ^= ZobristPiece[captured][to];
            UpdateMaterialAfterCapture(captured);
        }
        if (TypeOf(moving) == KING) KingSquare[us] = uint8_t(to);
        break;
    }
    case PROMOTION: {
        const Piece captured = Board[to];
        const Piece promoted = MakePiece(PromotionType(m), us);
        RemovePiece<Leaf>(moving, from);
        if (captured != BLANK) RemovePiece<Leaf>(captured, to);
        AddPiece<Leaf>(promoted, to);
        UpdateCastlingRights(*this, from, to);
        SetEPSquare(SQUARE_NONE);
        if (Leaf) break;
        CapturedPiece = uint8_t(captured);
        DrawPlyCount = 0;
        PawnKey ^= ZobristPiece[moving][from];
        const bool wasUnusual = MaterialKey == MATERIAL_KEY_UNUSUAL;
        if (IsUnusualMaterial(*this)) {
            MaterialKey = MATERIAL_KEY_UNUSUAL;
            MaterialEntry = BuildFallbackEntry(*this);
        } else {
            MaterialKey = wasUnusual ? CalculateMaterialKey(*this)
                                     : MaterialKey + MATERIAL_KEY_FACTOR[promoted] -
                                           MATERIAL_KEY_FACTOR[moving] - MATERIAL_KEY_FACTOR[captured];
            MaterialEntry = GetMaterialEntry(MaterialKey);
        }
        break;
    }
    case ENPASSANT: {
        const Square capturedSquare = us == WHITE ? to - 8 : to + 8;
        const Piece captured = Board[capturedSquare];
        MovePiece<Leaf>(moving, from, to);
        RemovePiece<Leaf>(captured, capturedSquare);
        SetEPSquare(SQUARE_NONE);
        if (Leaf) break;
        CapturedPiece = uint8_t(captured);
        UpdateMaterialAfterCapture(captured);
        DrawPlyCount = 0;
        PawnKey ^=
            ZobristPiece[moving][from] ^ ZobristPiece[moving][to] ^ ZobristPiece[captured][capturedSquare];
        break;
    }
    case CASTLING: {
        // In Chess960 the king's or the rook's destination may be the other's starting square: both
        // leave the board before either is put back.
        const bool shortSide = IsShortCastling(m, *Rules);
        const int c = 2 * us + (shortSide ? 0 : 1);
        const Piece rook = MakePiece(ROOK, us);
        RemovePiece<Leaf>(moving, from);
        RemovePiece<Leaf>(rook, Rules->rookSquare[c]);
        AddPiece<Leaf>(moving, KingCastledSquare(us, shortSide));
        AddPiece<Leaf>(rook, RookCastledSquare(us, shortSide));
        const int old = CastlingRights & 15;
        CastlingRights &= uint8_t(us == WHITE ? ~3 : ~12);
        Hash ^= ZobristCastle[old] ^ ZobristCastle[CastlingRights & 15];
        SetEPSquare(SQUARE_NONE);
        KingSquare[us] = uint8_t(KingCastledSquare(us, shortSide));
        if (Leaf) break;
        CapturedPiece = BLANK;
        ++DrawPlyCount;
        break;
    }
    }

    SideToMove = uint8_t(them);
    Hash ^= ZobristSide;
    if (!Leaf) LastMove = m;
}

[[gnu::always_inline]] inline bool Position::ApplyLeafMove(Move m) {
    const Position& parent = *Previous;
    const Color us = parent.Side();
    const Square from = From(m), to = To(m);
    const Square king = parent.KingSquare[us];
    // Out of check, an ordinary move or a promotion is judged from the parent's maps: the king may go
    // where no enemy piece attacks, any other piece unless it leaves the line of a pin. (Out of check
    // no slider sees the squares behind the king, so the maps built with the king in place hold.)
    const bool judgedByParent = TypeOfMove(m) <= PROMOTION && !parent.Checked();
    PlayOnBoard<true>(parent, m);
    if (!judgedByParent) return !IsAttacked(KingSquare[us], ~us);
    if (from == king) return !(parent.AttackedByThem & SquareMask[to]);
    return !(parent.Blockers[us] & SquareMask[from]) || (Line[from][king] & SquareMask[to]);
}
