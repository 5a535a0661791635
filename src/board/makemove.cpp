// Making moves by copy-make, the null move, and the check test of a move.

#include "board/makemove.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "eval/pawns.h"
#include "search/transposition_table.h"

void Position::UpdateMaterialAfterCapture(Piece captured) {
    if (MaterialKey == MATERIAL_KEY_UNUSUAL) {
        if (IsUnusualMaterial(*this)) {
            MaterialEntry = BuildFallbackEntry(*this);
            return;
        }
        MaterialKey = CalculateMaterialKey(*this);
    } else {
        MaterialKey -= MATERIAL_KEY_FACTOR[captured];
    }
    MaterialEntry = GetMaterialEntry(MaterialKey);
}

bool Position::ApplyMove(Move m, const TranspositionTable* prefetchFrom) {
    const Color us = Side();
    const uint64_t pawnKey = PawnKey;
    PlayOnBoard<false>(*this, m);
    // Only the final key is ever probed, so only its cluster is fetched ahead.
    if (prefetchFrom) prefetchFrom->Prefetch(Hash);
    // The evaluation reads (or computes) the pawn entry when it needs it; the slot of a new
    // structure is only fetched ahead here.
    PawnEntry = PawnSlot(PawnKey);
    if (PawnKey != pawnKey) __builtin_prefetch(PawnEntry);
    UpdateAttacks();
    if (MaterialEntry->flags & MAT_DRAWN) Result = DRAW;
    return !(AttackedByUs & Pieces(KING, us));
}

bool Position::ApplyMoveBeforeLeaves(Move m) {
    if (!ApplyLeafMove(m)) return false;
    UpdateAttacksBeforeLeaves();
    return true;
}

bool Position::IsAttacked(Square s, Color by) const {
    const Bitboard attackers = OccupiedByColor[by];
    const Bitboard leapers = (KnightAttacks[s] & PieceBB[KNIGHT]) | (KingAttacks[s] & PieceBB[KING]) |
                             (PawnAttackers(by, s) & PieceBB[PAWN]);
    if (leapers & attackers) return true;
    // The sliders' lookups only where one stands on a line through s.
    const Bitboard occupied = Occupied();
    const Bitboard rooks = (PieceBB[ROOK] | PieceBB[QUEEN]) & attackers;
    const Bitboard bishops = (PieceBB[BISHOP] | PieceBB[QUEEN]) & attackers;
    return ((RookEmptyAttacks[s] & rooks) && (RookTargets(s, occupied) & rooks)) ||
           ((BishopEmptyAttacks[s] & bishops) && (BishopTargets(s, occupied) & bishops));
}

void Position::ApplyNullMove(Square epSquare, Move lastMove) {
    SideToMove ^= 1;
    Hash ^= ZobristSide;
    if (EPSquare != epSquare) SetEPSquare(epSquare);
    std::swap(AttackedByThem, AttackedByUs);
    LastMove = lastMove;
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
    case PROMOTION:
        checker = PromotionType(m);
        break;
    case ENPASSANT:
        checker = PAWN;
        break;
    case CASTLING: {
        const bool shortSide = IsShortCastling(m, *Rules);
        checker = ROOK;
        checkSquare = RookCastledSquare(us, shortSide);
        occupied =
            (occupied & ~Rules->rookMask[2 * us + !shortSide]) | 1ull << KingCastledSquare(us, shortSide);
        break;
    }
    default:
        checker = TypeOf(Board[from]);
        break;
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
    default:
        break;
    }

    if (!Blockers[them] || type == CASTLING) return false;
    if ((Blockers[them] & (1ull << from)) && !(Line[from][k] & (1ull << to))) return true;
    if (type == ENPASSANT) {
        const Square captured = us == WHITE ? to - 8 : to + 8;
        if ((Blockers[them] & (1ull << captured)) && !(Line[captured][k] & (1ull << to))) return true;
    }
    return false;
}
