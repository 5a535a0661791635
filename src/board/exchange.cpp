// Static exchange evaluation: the material outcome of a move followed by the best sequence of
// captures on its destination, each side capturing with its least valuable piece and free to stop.

#include "board/bitboards.h"
#include "board/position.h"
#include "eval/parameters.h"

Value Position::StaticExchange(Move m) const {
    if (TypeOfMove(m) == CASTLING) return 0;

    // Midgame piece values of the current parameters; index NO_TYPE is the empty square.
    int value[7];
    for (int t = QUEEN; t <= KING; ++t) value[t] = Parameters.PIECEVAL[t].mg;
    value[NO_TYPE] = 0;

    const Square from = From(m);
    const Square to = To(m);
    const Bitboard target = SquareMask[to];
    const Color mover = Side();

    // At most one entry per piece on the board.
    int16_t gain[32];
    gain[0] = int16_t(Board[to] == BLANK ? 0 : value[TypeOf(Board[to])]);
    Bitboard occupied = Occupied() & ~SquareMask[from] & ~target;
    if (TypeOfMove(m) == ENPASSANT) {
        gain[0] = int16_t(value[PAWN]);
        occupied &= ~SquareMask[mover == WHITE ? to - 8 : to + 8];
    }

    const Bitboard rooksQueens = PieceBB[ROOK] | PieceBB[QUEEN];
    const Bitboard bishopsQueens = PieceBB[BISHOP] | PieceBB[QUEEN];
    Bitboard attackers =
        (RookTargets(to, occupied) & rooksQueens) | (BishopTargets(to, occupied) & bishopsQueens) |
        (PawnAttackers(WHITE, to) & Pieces(PAWN, WHITE)) | (PawnAttackers(BLACK, to) & Pieces(PAWN, BLACK)) |
        (KnightAttacks[to] & PieceBB[KNIGHT]) | (KingAttacks[to] & PieceBB[KING]);
    attackers &= occupied;
    // Sliders standing behind other pieces; they join once the piece in front has captured.
    Bitboard hidden = ((RookEmptyAttacks[to] & rooksQueens) | (BishopEmptyAttacks[to] & bishopsQueens)) &
                      occupied & ~attackers;

    // The side's attackers of the square; while a slider aiming at its king is still on the board,
    // none of the pieces shielding that king (as before the move) may capture.
    auto ownAttackers = [&](Color side) {
        Bitboard own = attackers & OccupiedByColor[side];
        if ((own & Blockers[side]) && (KingSliders[side] & occupied)) own &= ~Blockers[side];
        return own;
    };

    Color side = ~mover;
    PieceType captured = TypeOf(Board[from]);
    Bitboard own = ownAttackers(side);
    if (!own) return gain[0];

    int d = 0;
    for (;;) {
        ++d;
        gain[d] = int16_t(value[captured] - gain[d - 1]);

        Bitboard candidates = own & PieceBB[PAWN];
        if (!candidates) candidates = own & (PieceBB[KNIGHT] | PieceBB[BISHOP]);
        if (!candidates) candidates = own & PieceBB[ROOK];
        if (!candidates) candidates = own & PieceBB[QUEEN];
        if (!candidates) candidates = own & PieceBB[KING];
        const Square s = lsb(candidates);
        const PieceType capturer = TypeOf(Board[s]);
        occupied &= ~SquareMask[s];
        attackers &= ~SquareMask[s];

        // At most one slider behind the capturer can see the square now.
        for (Bitboard behind = Shadow[to][s] & hidden; behind;) {
            const Square x = PopLsb(behind);
            if (!(InBetween[x][to] & occupied)) {
                attackers |= SquareMask[x];
                hidden &= ~SquareMask[x];
                break;
            }
        }

        side = ~side;
        captured = capturer;
        if (capturer == KING) {
            // A king may only take on a square the other side no longer attacks; pinned attackers
            // count here, since they still give check.
            if (attackers & OccupiedByColor[side]) --d;
            break;
        }
        own = ownAttackers(side);
        if (!own) {
            if (capturer == PAWN && (target & (RankMask[0] | RankMask[7])))
                gain[d] = int16_t(gain[d] + value[QUEEN] - value[PAWN]);
            break;
        }
    }

    for (; d > 0; --d) {
        if (-gain[d] < gain[d - 1]) gain[d - 1] = int16_t(-gain[d]);
    }
    return gain[0];
}

Value Position::StaticExchangeSign(Move m) const {
    const Piece victim = Board[To(m)];
    const int victimValue = victim == BLANK ? 0 : Parameters.PIECEVAL[TypeOf(victim)].mg;
    if (victimValue < Parameters.PIECEVAL[TypeOf(Board[From(m)])].mg || TypeOfMove(m) == PROMOTION)
        return StaticExchange(m);
    return VALUE_KNOWN_WIN;
}
