// Making moves by copy-make, the null move, and the check test of a move.

#include "board/position.h"
#include "board/zobrist.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "eval/pawns.h"
#include "search/transposition_table.h"

namespace {

// Material-key factor of each Piece; kings and BLANK count nothing.
constexpr int MATERIAL_FACTOR[13] = {729, 1458, 486, -405, 279, -270, 246, -244, 2916, 26244, 0, 0, 0};

constexpr Square RookCastledSquare(Color c, bool shortSide) {
    return c == WHITE ? (shortSide ? F1 : D1) : (shortSide ? F8 : D8);
}
constexpr Square KingCastledSquare(Color c, bool shortSide) {
    return c == WHITE ? (shortSide ? G1 : C1) : (shortSide ? G8 : C8);
}

} // namespace

void Position::UpdateCastlingRights(Square from, Square to) {
    if (!(CastlingRights & 15)) return;
    const Color us = Side(), them = ~us;
    const int old = CastlingRights & 15;
    const int ours = us == WHITE ? 3 : 12;
    if (CastlingRights & ours) {
        const int shortRight = 1 << (2 * us), longRight = 1 << (2 * us + 1);
        if (from == InitialKingSquare[us])
            CastlingRights &= uint8_t(~ours);
        else if (from == CastlingRookSquare[2 * us] || to == CastlingRookSquare[2 * us])
            CastlingRights &= uint8_t(~shortRight);
        else if (from == CastlingRookSquare[2 * us + 1] || to == CastlingRookSquare[2 * us + 1])
            CastlingRights &= uint8_t(~longRight);
        if (!(CastlingRights & ours)) CastlingRights |= us == WHITE ? CASTLING_LOST_WHITE : CASTLING_LOST_BLACK;
    }
    // Capturing a rook on its castling square takes that castling away from its owner.
    for (int side = 0; side < 2; ++side) {
        int c = 2 * them + side;
        if ((CastlingRights & (1 << c)) && to == CastlingRookSquare[c]) CastlingRights &= uint8_t(~(1 << c));
    }
    Hash ^= ZobristCastle[old] ^ ZobristCastle[CastlingRights & 15];
}

void Position::UpdateMaterialAfterCapture(Piece captured) {
    if (MaterialKey == MATERIAL_KEY_UNUSUAL) {
        if (IsUnusualMaterial(*this)) {
            MaterialEntry = BuildFallbackEntry(*this);
            return;
        }
        MaterialKey = CalculateMaterialKey(*this);
    } else {
        MaterialKey -= MATERIAL_FACTOR[captured];
    }
    MaterialEntry = GetMaterialEntry(MaterialKey);
}

bool Position::ApplyMove(Move m) {
    const Square from = From(m), to = To(m);
    const MoveType type = TypeOfMove(m);
    const Color us = Side(), them = ~us;
    const Piece moving = Board[from];

    ++Ply;
    CapturedPiece = type == CASTLING ? BLANK : Board[to];
    RemovePiece(moving, from);

    switch (type) {
    case NORMAL: {
        const Piece captured = CapturedPiece;
        if (captured != BLANK) RemovePiece(captured, to);
        AddPiece(moving, to);
        if (TypeOf(moving) == PAWN && (to ^ from) == 16 &&
            (EnPassantNeighbours[us == WHITE ? 0 : 1][FileOf(to)] & Pieces(PAWN, them)))
            SetEPSquare(us == WHITE ? to - 8 : to + 8);
        else if (EPSquare != SQUARE_NONE)
            SetEPSquare(SQUARE_NONE);
        if (TypeOf(moving) == PAWN || captured != BLANK)
            DrawPlyCount = 0;
        else
            ++DrawPlyCount;
        if (TypeOf(moving) == PAWN) PawnKey ^= ZobristPiece[moving][from] ^ ZobristPiece[moving][to];
        if (TypeOf(captured) == PAWN && captured != BLANK) PawnKey ^= ZobristPiece[captured][to];
        UpdateCastlingRights(from, to);
        if (captured != BLANK) UpdateMaterialAfterCapture(captured);
        if (TypeOf(moving) == KING) KingSquare[us] = uint8_t(to);
        break;
    }
    case PROMOTION: {
        const Piece captured = CapturedPiece;
        const Piece promoted = MakePiece(PromotionType(m), us);
        if (captured != BLANK) RemovePiece(captured, to);
        AddPiece(promoted, to);
        UpdateCastlingRights(from, to);
        SetEPSquare(SQUARE_NONE);
        DrawPlyCount = 0;
        PawnKey ^= ZobristPiece[moving][from];
        const bool wasUnusual = MaterialKey == MATERIAL_KEY_UNUSUAL;
        if (IsUnusualMaterial(*this)) {
            MaterialKey = MATERIAL_KEY_UNUSUAL;
            MaterialEntry = BuildFallbackEntry(*this);
        } else {
            MaterialKey = wasUnusual ? CalculateMaterialKey(*this)
                                     : MaterialKey + MATERIAL_FACTOR[promoted] - MATERIAL_FACTOR[moving] -
                                           MATERIAL_FACTOR[captured];
            MaterialEntry = GetMaterialEntry(MaterialKey);
        }
        break;
    }
    case ENPASSANT: {
        const Square capturedSquare = us == WHITE ? to - 8 : to + 8;
        const Piece captured = Board[capturedSquare];
        AddPiece(moving, to);
        RemovePiece(captured, capturedSquare);
        CapturedPiece = uint8_t(captured);
        UpdateMaterialAfterCapture(captured);
        SetEPSquare(SQUARE_NONE);
        DrawPlyCount = 0;
        PawnKey ^= ZobristPiece[moving][from] ^ ZobristPiece[moving][to] ^ ZobristPiece[captured][capturedSquare];
        break;
    }
    case CASTLING: {
        const bool shortSide = IsShortCastling(m);
        const int c = 2 * us + (shortSide ? 0 : 1);
        const Piece rook = MakePiece(ROOK, us);
        RemovePiece(rook, CastlingRookSquare[c]);
        AddPiece(moving, KingCastledSquare(us, shortSide));
        AddPiece(rook, RookCastledSquare(us, shortSide));
        const int old = CastlingRights & 15;
        CastlingRights &= uint8_t(us == WHITE ? ~3 : ~12);
        Hash ^= ZobristCastle[old] ^ ZobristCastle[CastlingRights & 15];
        SetEPSquare(SQUARE_NONE);
        ++DrawPlyCount;
        KingSquare[us] = uint8_t(KingCastledSquare(us, shortSide));
        break;
    }
    }

    // Only the final key is ever probed, so only its cluster is fetched ahead.
    SideToMove = uint8_t(them);
    Hash ^= ZobristSide;
    Prefetch(Hash);
    MoveCount = 0;
    AttackedByUs = CalculateAttacks(them);
    AttackedByThem = CalculateAttacks(us);
    CalculatePins();
    if (!PawnEntryHolds(PawnEntry, PawnKey)) PawnEntry = ProbePawnEntry(*this);
    LastMove = m;
    if (MaterialEntry->flags & MAT_DRAWN) Result = DRAW;
    return !(AttackedByUs & Pieces(KING, us));
}

void Position::ApplyNullMove(Square epSquare, Move lastMove) {
    SideToMove ^= 1;
    Hash ^= ZobristSide;
    if (EPSquare != epSquare) SetEPSquare(epSquare);
    std::swap(AttackedByThem, AttackedByUs);
    LastMove = lastMove;
    if (StaticEval != VALUE_UNKNOWN) {
        // The tempo bonus changes sides, so that a second null move restores the value.
        const int phase = MaterialEntry->phase;
        const int tempo = ((256 - phase) * Parameters.TEMPO.mg + phase * Parameters.TEMPO.eg) / 256;
        StaticEval = int16_t(2 * tempo - StaticEval);
    }
}

bool Position::GivesCheck(Move m) const {
    const Square from = From(m), to = To(m);
    const MoveType type = TypeOfMove(m);
    const Color us = Side(), them = ~us;
    const Square k = KingSquare[them];
    const Bitboard king = 1ull << k;
    // The board the checking piece looks across: without the mover on its from-square (a pawn
    // promoting on g8 checks down the g-file it leaves), and for castling with king and rook on
    // their new squares.
    Bitboard occupied = Occupied() & ~(1ull << from);

    PieceType checker;
    Square checkSquare = to;
    switch (type) {
    case PROMOTION: checker = PromotionType(m); break;
    case ENPASSANT: checker = PAWN; break;
    case CASTLING: {
        const bool shortSide = IsShortCastling(m);
        checker = ROOK;
        checkSquare = RookCastledSquare(us, shortSide);
        occupied = (occupied & ~CastlingRookMask[2 * us + !shortSide]) | 1ull << KingCastledSquare(us, shortSide);
        break;
    }
    default: checker = TypeOf(Board[from]); break;
    }
    switch (checker) {
    case QUEEN:
        if ((RookTargets(checkSquare, occupied) | BishopTargets(checkSquare, occupied)) & king) return true;
        break;
    case ROOK:
        if (RookTargets(checkSquare, occupied) & king) return true;
        break;
    case BISHOP:
        if (BishopTargets(checkSquare, occupied) & king) return true;
        break;
    case KNIGHT:
        if (KnightAttacks[k] & (1ull << checkSquare)) return true;
        break;
    case PAWN:
        if (PawnAttacks[us][checkSquare] & king) return true;
        break;
    default: break;
    }

    if (!Blockers[them] || type == CASTLING) return false;
    if ((Blockers[them] & (1ull << from)) && !(Line[from][k] & (1ull << to))) return true;
    if (type == ENPASSANT) {
        const Square captured = us == WHITE ? to - 8 : to + 8;
        if ((Blockers[them] & (1ull << captured)) && !(Line[captured][k] & (1ull << to))) return true;
    }
    return false;
}
