// Game state of a position: mate, stalemate, repetition and the fifty-move rule.

#include "board/position.h"

// Draws are tested first, so a repetition or a count of 101 gives DRAW even in mate, while a count
// of 100 still reaches the move tests.
Result Position::GetResult() {
    if (DrawPlyCount > 100 || IsRepetition())
        Result = DRAW;
    else if (Checked())
        Result = HasEvasion() ? OPEN : MATE;
    else
        Result = HasLegalMove() ? OPEN : DRAW;
    return ::Result(Result);
}

bool Position::IsRepetition() const {
    const int n = std::min<int>(DrawPlyCount, Ply + GameHistoryPlies);
    if (n < 2) return false;
    const Position* p = Previous;
    // Previous is one ply back, so the rounds compare the positions 2, 4, ... plies back; n = 5
    // compares just 2 and 4. One earlier occurrence is enough.
    for (int back = 2; back <= n && p && p->Previous; back += 2) {
        p = p->Previous;
        if (p->Hash == Hash) return true;
        p = p->Previous;
    }
    return false;
}

// Requires the side to move to be in check, since lsb is taken of the checkers below.
bool Position::HasEvasion() const {
    const Color us = Side(), them = ~us;
    const Square king = KingSquare[us];
    Bitboard flights = KingAttacks[king] & ~OccupiedByColor[us] & ~AttackedByThem;
    // At most two flights can be false ones, behind sliding checkers.
    if (popcount(flights) >= 3) return true;
    // The king itself can shield a square behind it from a slider, so each remaining flight is
    // proved by making the move on a scratch child.
    for (int tries = 0; tries < 2 && flights; ++tries, flights &= flights - 1) {
        Position child(this);
        if (child.ApplyMove(CreateMove(king, lsb(flights)))) return true;
    }

    const Bitboard checkers = AttackersTo(king, them);
    // In double check only the king can move, and its flights have all failed by now.
    if (checkers & (checkers - 1)) return false;
    // Blocking squares plus the checker itself: a rook on e8 checking a king on e1 gives e2 to e8.
    const Bitboard target = InBetween[lsb(checkers)][king] | checkers;
    // A pinned man cannot answer a single check, because leaving its pin line exposes the king.
    const Bitboard free = OccupiedByColor[us] & ~Blockers[us];
    for (Bitboard b = free & (PieceBB[KNIGHT] | PieceBB[BISHOP] | PieceBB[ROOK] | PieceBB[QUEEN]); b;
         b &= b - 1)
        if (AttacksFrom[lsb(b)] & target & ~OccupiedByColor[us]) return true;

    const Bitboard pawns = free & PieceBB[PAWN];
    const Bitboard empty = Empty();
    Bitboard single, twice;
    if (us == WHITE) {
        single = (pawns << 8) & empty;
        // Only a pawn from its start rank passes the mask after one step: e2 (12) reaches e3 (20),
        // then e4 (28).
        twice = ((single & RankMask[2]) << 8) & empty;
    } else {
        single = (pawns >> 8) & empty;
        twice = ((single & RankMask[5]) >> 8) & empty;
    }
    if ((single | twice) & target) return true;
    // Pawns capture diagonally only onto an occupied square, so the checkers are tested here, not
    // the whole target.
    for (Bitboard b = pawns; b; b &= b - 1)
        if (PawnAttacks[us][lsb(b)] & checkers) return true;
    return EnPassantEvasionExists();
}

bool Position::EnPassantEvasionExists() const {
    if (EPSquare == SQUARE_NONE) return false;
    const Color us = Side();
    for (Bitboard b = EnPassantNeighbours[us == WHITE ? 1 : 0][FileOf(EPSquare)] & Pieces(PAWN, us); b;
         b &= b - 1) {
        // En passant empties two squares at once, which the pin data for single men does not
        // cover, so the move is tried out.
        Position child(this);
        if (child.ApplyMove(CreateMove(lsb(b), EPSquare, ENPASSANT))) return true;
    }
    return false;
}

// Expects a side not in check; an unpinned man then needs only a reachable square.
bool Position::HasLegalMove() const {
    const Color us = Side();
    const Square king = KingSquare[us];
    const Bitboard own = OccupiedByColor[us];
    const Bitboard enemy = OccupiedByColor[~us];
    if (KingAttacks[king] & ~own & ~AttackedByThem) return true;

    const Bitboard pieces = PieceBB[KNIGHT] | PieceBB[BISHOP] | PieceBB[ROOK] | PieceBB[QUEEN];
    for (Bitboard b = own & pieces & ~Blockers[us]; b; b &= b - 1)
        if (AttacksFrom[lsb(b)] & ~own) return true;

    const Bitboard empty = Empty();
    const int up = us == WHITE ? 8 : -8;
    for (Bitboard b = own & PieceBB[PAWN] & ~Blockers[us]; b; b &= b - 1) {
        Square s = lsb(b);
        // The double step needs no test, as it requires the single step to be free.
        if ((empty & (1ull << (s + up))) || (PawnAttacks[us][s] & enemy)) return true;
    }

    // Pinned pieces may move along the pin line, the pinner's capture included.
    for (Bitboard b = own & Blockers[us] & (PieceBB[BISHOP] | PieceBB[ROOK] | PieceBB[QUEEN]); b;
         b &= b - 1) {
        Square s = lsb(b);
        // Pinned knights are left out of this loop because no knight move stays on the pin line.
        if (AttacksFrom[s] & ~own & (InBetween[s][king] | Shadow[king][s])) return true;
    }
    for (Bitboard b = own & Blockers[us] & PieceBB[PAWN]; b; b &= b - 1) {
        Square s = lsb(b);
        // A push stays on the pin line only when the king is on the pawn's file.
        if (FileOf(s) == FileOf(king) && (empty & (1ull << (s + up)))) return true;
        if (PawnAttacks[us][s] & enemy & (InBetween[s][king] | Shadow[king][s])) return true;
    }
    return EnPassantEvasionExists();
}

bool Position::FewFlightSquares() const {
    const Square king = KingSquare[~Side()];
    Bitboard flights = AttacksFrom[king] & ~OccupiedByColor[~Side()] & ~AttackedByUs;
    // Clearing the lowest bit leaves zero for no flight or one, so both return true.
    return !(flights & (flights - 1));
}
