// Move generation: pseudo-legal moves by kind, in a fixed order, written straight into the move list.

#include <cassert>

#include "board/position.h"

namespace {

template <Color Us> constexpr int Up = Us == WHITE ? 8 : -8;
// Moves a whole set of pawns one rank forward at once. Bits pushed past the board drop out of the
// 64-bit word, so no edge test is needed.
template <Color Us> constexpr Bitboard ShiftUp(Bitboard b) { return Us == WHITE ? b << 8 : b >> 8; }
// Rank r counted from the side of Us, from zero: RelativeRank<BLACK>(6) is RankMask[1], where
// black pawns stand one step from promotion.
template <Color Us> constexpr Bitboard RelativeRank(int r) { return RankMask[Us == WHITE ? r : 7 - r]; }

// Returns the next free slot. Callers must carry that pointer on, or the next move overwrites this
// one.
inline ValuatedMove* Add(ValuatedMove* m, Move move) {
    *m = {move, NO_SCORE};
    return m + 1;
}

inline ValuatedMove* AddTargets(ValuatedMove* m, Square from, Bitboard targets) {
    // targets & (targets - 1) clears the lowest set bit (0b10100 becomes 0b10000), so squares come
    // out in ascending order and an empty set adds nothing.
    for (; targets; targets &= targets - 1) m = Add(m, CreateMove(from, lsb(targets)));
    return m;
}

// Moves of pushes: every target of the set, the from-square a fixed distance behind.
inline ValuatedMove* AddPushes(ValuatedMove* m, Bitboard targets, int distance, MoveType type = NORMAL) {
    // distance is signed: a black single push passes -8, so a target on square 40 gives
    // from-square 48.
    for (; targets; targets &= targets - 1)
        m = Add(m, CreateMove(lsb(targets) - distance, lsb(targets), type));
    return m;
}

} // namespace

// Evasions narrows victims to the checking piece. Only queen promotions are written here; the flag
// tells GenerateAll to add the other pieces through AddUnderpromotions.
template <Color Us>
ValuatedMove* Position::PawnCaptures(ValuatedMove* m, Bitboard victims, bool& promotions) const {
    for (Bitboard pawns = Pieces(PAWN, Us); pawns; pawns &= pawns - 1) {
        Square from = lsb(pawns);
        Bitboard targets = PawnAttacks[Us][from] & victims;
        // The targets of one pawn share a rank, so one hit on the last rank means that they all
        // promote.
        if (!(targets & RelativeRank<Us>(7))) {
            m = AddTargets(m, from, targets);
            continue;
        }
        promotions = true;
        for (; targets; targets &= targets - 1) m = Add(m, CreatePromotion(from, lsb(targets), QUEEN));
    }
    return m;
}

template <Color Us>
ValuatedMove* Position::PawnPushes(ValuatedMove* m, Bitboard pawns, Bitboard target) const {
    const Bitboard empty = Empty();
    // Pawns one step from promotion are left to PromotionPushes. target is not applied yet,
    // because a double push may reach it when the single step does not: e2-e4 can block a check
    // along the fourth rank although e2-e3 cannot.
    Bitboard single = ShiftUp<Us>(pawns & ~RelativeRank<Us>(6)) & empty;
    m = AddPushes(m, single & target, Up<Us>);
    // A pawn whose single step ends on relative rank 2 came from its start rank, and single
    // already proves the skipped square empty.
    return AddPushes(m, ShiftUp<Us>(single & RelativeRank<Us>(2)) & empty & target, 2 * Up<Us>);
}

// GoodCaptures emits these pushes, so Quiets must leave them out, or a list built in stages would
// hold them twice.
template <Color Us>
ValuatedMove* Position::PromotionPushes(ValuatedMove* m, Bitboard target, bool& promotions) const {
    Bitboard pushes = ShiftUp<Us>(Pieces(PAWN, Us) & RelativeRank<Us>(6)) & Empty() & target;
    if (pushes) promotions = true;
    for (; pushes; pushes &= pushes - 1)
        m = Add(m, CreatePromotion(lsb(pushes) - Up<Us>, lsb(pushes), QUEEN));
    return m;
}

template <Color Us> ValuatedMove* Position::EnPassants(ValuatedMove* m) const {
    if (EPSquare != SQUARE_NONE)
        for (Bitboard b = EnPassantNeighbours[Us == WHITE ? 1 : 0][FileOf(EPSquare)] & Pieces(PAWN, Us); b;
             b &= b - 1)
            m = Add(m, CreateMove(lsb(b), EPSquare, ENPASSANT));
    return m;
}

// Takes victims that are undefended or at least of the taker's class, plus all pawn captures and
// queen promotions by push. BadCaptures and Quiets supply the rest without overlap, so a change to
// the masks here needs the matching change there.
template <Color Us> ValuatedMove* Position::GoodCaptures(ValuatedMove* m, bool& promotions) const {
    constexpr Color Them = ~Us;
    const Bitboard enemy = OccupiedByColor[Them];
    const Bitboard undefended = enemy & ~AttackedByThem;

    m = PromotionPushes<Us>(m, ~0ull, promotions);
    m = AddTargets(m, KingSquare[Us], KingAttacks[KingSquare[Us]] & undefended);
    m = PawnCaptures<Us>(m, enemy, promotions);
    m = EnPassants<Us>(m);

    const Bitboard minorGood = PieceBB[KNIGHT] | PieceBB[BISHOP] | PieceBB[ROOK] | PieceBB[QUEEN];
    for (PieceType t : {KNIGHT, BISHOP, ROOK, QUEEN}) {
        // Knights and bishops count as equals. A rook taking a defended knight is left to
        // BadCaptures; if the knight is undefended, the union with undefended brings it back here.
        Bitboard good = t == KNIGHT || t == BISHOP ? minorGood
                        : t == ROOK                ? PieceBB[ROOK] | PieceBB[QUEEN]
                                                   : PieceBB[QUEEN];
        good = (good & enemy) | undefended;
        for (Bitboard b = Pieces(t, Us); b; b &= b - 1) m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & good);
    }
    return m;
}

// Victims both defended and of a lower class than the taker. The king may not take a defended
// piece, and GoodCaptures already has the pawn captures, so neither appears.
template <Color Us> ValuatedMove* Position::BadCaptures(ValuatedMove* m, bool&) const {
    const Bitboard defended = OccupiedByColor[~Us] & AttackedByThem;
    for (PieceType t : {KNIGHT, BISHOP, ROOK, QUEEN}) {
        Bitboard bad = t == KNIGHT || t == BISHOP ? PieceBB[PAWN]
                       : t == ROOK                ? PieceBB[PAWN] | PieceBB[KNIGHT] | PieceBB[BISHOP]
                                   : PieceBB[PAWN] | PieceBB[KNIGHT] | PieceBB[BISHOP] | PieceBB[ROOK];
        bad &= defended;
        for (Bitboard b = Pieces(t, Us); b; b &= b - 1) m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & bad);
    }
    return m;
}

template <Color Us> ValuatedMove* Position::Castlings(ValuatedMove* m, bool onlyChecks) const {
    const Bitboard occupied = Occupied();
    const CastlingRules& rules = *Rules;
    for (int side = 0; side < 2; ++side) {
        // One index serves the rights bits and the tables of CastlingRules: white short 0, white
        // long 1, black short 2, black long 2 * 1 + 1 = 3.
        int c = 2 * Us + side;
        // The right alone is not enough: the rook must still be on its square, emptyMask free and
        // kingPath unattacked. IsPseudoLegal repeats these tests, so both places must change
        // together.
        if (!(CastlingRights & (1 << c)) || !(Pieces(ROOK, Us) & rules.rookMask[c]) ||
            (occupied & rules.emptyMask[c]) || (AttackedByThem & rules.kingPath[c]))
            continue;
        // Under chess960 rules the to-square is the king's own rook, which stays distinct from a
        // king step even when the king's destination is next to it.
        const Square to = rules.chess960 ? rules.rookSquare[c]
                          : Us == WHITE  ? (side ? C1 : G1)
                                         : (side ? C8 : G8);
        const Move castling = CreateMove(KingSquare[Us], to, CASTLING);
        if (!onlyChecks || GivesCheck(castling)) m = Add(m, castling);
    }
    return m;
}

// The unnamed flag is there because Generate calls every kind through the same signature.
template <Color Us> ValuatedMove* Position::Quiets(ValuatedMove* m, bool&) const {
    const Bitboard empty = Empty();
    m = AddTargets(m, KingSquare[Us], KingAttacks[KingSquare[Us]] & empty & ~AttackedByThem);
    m = Castlings<Us>(m, false);
    for (Bitboard b = Pieces(BISHOP, Us) | Pieces(ROOK, Us) | Pieces(QUEEN, Us); b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & empty);
    for (Bitboard b = Pieces(KNIGHT, Us); b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & empty);
    return PawnPushes<Us>(m, Pieces(PAWN, Us), ~0ull);
}

// Captures and quiet moves share the mask notOwn, except for pawns, which capture and push onto
// different squares. Pinned pieces are not held back; GenerateLegalMoves filters their illegal
// moves.
template <Color Us> ValuatedMove* Position::All(ValuatedMove* m, bool& promotions) const {
    const Bitboard notOwn = ~OccupiedByColor[Us];
    m = AddTargets(m, KingSquare[Us], KingAttacks[KingSquare[Us]] & notOwn & ~AttackedByThem);
    m = Castlings<Us>(m, false);
    for (Bitboard b = Pieces(BISHOP, Us) | Pieces(ROOK, Us) | Pieces(QUEEN, Us); b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & notOwn);
    for (Bitboard b = Pieces(KNIGHT, Us); b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & notOwn);
    m = PawnCaptures<Us>(m, OccupiedByColor[~Us], promotions);
    m = PawnPushes<Us>(m, Pieces(PAWN, Us), ~0ull);
    m = PromotionPushes<Us>(m, ~0ull, promotions);
    return EnPassants<Us>(m);
}

template <Color Us> ValuatedMove* Position::Evasions(ValuatedMove* m, bool& promotions) const {
    constexpr Color Them = ~Us;
    const Square king = KingSquare[Us];
    const Bitboard notOwn = ~OccupiedByColor[Us];
    const Bitboard checkers = AttackersTo(king, Them);
    // A square behind the king on a checking slider's line does not count as attacked, since the
    // king itself blocks that line in the attack maps. Such a retreat is still listed and has to
    // be tested by making it.
    m = AddTargets(m, king, KingAttacks[king] & notOwn & ~AttackedByThem);
    // In double check only the king can move (and without a check there is nothing to evade).
    if (!checkers || (checkers & (checkers - 1))) return m;

    // Against a single checker, other pieces can only capture it or step between. A rook on e8
    // checking a king on e1 gives e2 to e7 plus e8; for an adjacent checker only the capture
    // remains.
    const Bitboard target = InBetween[king][lsb(checkers)] | checkers;
    for (Bitboard b = Pieces(BISHOP, Us) | Pieces(ROOK, Us) | Pieces(QUEEN, Us); b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & target & notOwn);
    for (Bitboard b = Pieces(KNIGHT, Us); b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & target & notOwn);
    m = PawnCaptures<Us>(m, OccupiedByColor[Them] & target, promotions);
    m = PawnPushes<Us>(m, Pieces(PAWN, Us), target);
    m = PromotionPushes<Us>(m, target, promotions);
    // Every en-passant capture: one that does not resolve the check is rejected when made.
    return EnPassants<Us>(m);
}

// Handles discovered checks first, then direct ones, then castling; splitting our pieces into
// candidates and others keeps a move from being listed twice. It reads the blockers of the enemy
// king, which UpdateAttacksBeforeLeaves does not refresh, so CalculatePins must have run for both
// kings.
template <Color Us> ValuatedMove* Position::QuietChecks(ValuatedMove* m, bool&) const {
    constexpr Color Them = ~Us;
    const Square k = KingSquare[Them];
    const Bitboard empty = Empty();
    const Bitboard occupied = Occupied();
    const Bitboard candidates = Blockers[Them] & OccupiedByColor[Us];
    // Excludes the squares on the line on either side of the piece, where it would go on shielding
    // the king.
    auto offLine = [&](Square from) { return ~(Shadow[k][from] | InBetween[k][from]); };

    // Discovered checks: the shielding piece leaves the line between the king and our slider.
    for (Bitboard b = candidates & (PieceBB[BISHOP] | PieceBB[ROOK] | PieceBB[QUEEN]); b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & empty & offLine(lsb(b)));
    // No line filter is needed: a knight move never stays on its rank, file or diagonal.
    for (Bitboard b = candidates & PieceBB[KNIGHT]; b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & empty);
    if (candidates & PieceBB[KING]) {
        Square from = KingSquare[Us];
        m = AddTargets(m, from, KingAttacks[from] & empty & offLine(from) & ~AttackedByThem);
    }
    for (Bitboard b = candidates & PieceBB[PAWN]; b; b &= b - 1) {
        Square from = lsb(b);
        Bitboard line = InBetween[from][k] | Shadow[k][from];
        Square to = from + Up<Us>;
        // Pushes to the last rank are promotions and belong to GoodCaptures. A blocked first step
        // rules out the double push too.
        if (RankOf(to) == (Us == WHITE ? 7 : 0) || !(empty & (1ull << to))) continue;
        // With their king on e8, our rook on e1 and a pawn on e4, the step to e5 stays on the line
        // and opens nothing.
        if (!(line & (1ull << to))) m = Add(m, CreateMove(from, to));
        Square twice = to + Up<Us>;
        if ((SquareMask[from] & RelativeRank<Us>(1)) && (empty & (1ull << twice)) &&
            !(line & (1ull << twice)))
            m = Add(m, CreateMove(from, twice));
    }

    // Direct checks by the other pieces.
    const Bitboard rookChecks = RookTargets(k, occupied) & empty;
    const Bitboard bishopChecks = BishopTargets(k, occupied) & empty;
    const Bitboard others = OccupiedByColor[Us] & ~candidates;
    for (Bitboard b = others & (PieceBB[ROOK] | PieceBB[QUEEN] | PieceBB[BISHOP]); b; b &= b - 1) {
        Square from = lsb(b);
        PieceType t = TypeOf(Board[from]);
        Bitboard checks = (t != BISHOP ? rookChecks : 0) | (t != ROOK ? bishopChecks : 0);
        m = AddTargets(m, from, AttacksFrom[from] & checks);
    }
    for (Bitboard b = others & PieceBB[KNIGHT]; b; b &= b - 1)
        m = AddTargets(m, lsb(b), AttacksFrom[lsb(b)] & KnightAttacks[k] & empty);
    // The target is the set of squares from which our pawns attack k, so each push that lands
    // there is a direct check.
    m = PawnPushes<Us>(m, others & PieceBB[PAWN], PawnAttackers(Us, k));

    return Castlings<Us>(m, true);
}

namespace {

// An appended run starts on the terminator of the list (if it has one), overwriting it.
inline ValuatedMove* BeginAppend(MoveList& list) {
    if (list.count > 0) --list.count;
    return list.moves + list.count;
}

inline ValuatedMove* BeginFresh(MoveList& list) {
    list.count = 0;
    return list.moves;
}

inline void EndList(MoveList& list, ValuatedMove* end) {
    // The terminator takes a slot of its own, so at most MAX_MOVES - 1 moves fit.
    assert(end < list.moves + MAX_MOVES);
    *end = {MOVE_NONE, NO_SCORE};
    // count includes the terminator: three moves give 4, and an empty result gives 1.
    list.count = int32_t(end - list.moves) + 1;
}

} // namespace

// Chooses the colour once, so the generators need no run-time test of it. The returned pointer
// marks where the new run begins, which matters when a kind is appended to earlier ones.
template <Position::Generator White, Position::Generator Black>
ValuatedMove* Position::Generate(MoveList& list, bool fresh) const {
    ValuatedMove* first = fresh ? BeginFresh(list) : BeginAppend(list);
    EndList(list, Side() == WHITE ? (this->*White)(first, list.hasPromotions)
                                  : (this->*Black)(first, list.hasPromotions));
    return first;
}

ValuatedMove* Position::GenerateGoodCaptures(MoveList& list) const {
    return Generate<&Position::GoodCaptures<WHITE>, &Position::GoodCaptures<BLACK>>(list, false);
}
ValuatedMove* Position::GenerateBadCaptures(MoveList& list) const {
    return Generate<&Position::BadCaptures<WHITE>, &Position::BadCaptures<BLACK>>(list, false);
}
ValuatedMove* Position::GenerateQuiets(MoveList& list) const {
    return Generate<&Position::Quiets<WHITE>, &Position::Quiets<BLACK>>(list, false);
}
ValuatedMove* Position::GenerateQuietChecks(MoveList& list) const {
    return Generate<&Position::QuietChecks<WHITE>, &Position::QuietChecks<BLACK>>(list, false);
}
ValuatedMove* Position::GenerateEvasions(MoveList& list) const {
    return Generate<&Position::Evasions<WHITE>, &Position::Evasions<BLACK>>(list, true);
}
ValuatedMove* Position::GenerateAll(MoveList& list) const {
    ValuatedMove* first = Generate<&Position::All<WHITE>, &Position::All<BLACK>>(list, true);
    // Of the generators here only this one expands underpromotions; after the staged kinds they
    // appear only if AddUnderpromotions is called.
    if (list.hasPromotions) AddUnderpromotions(list);
    return first;
}

// end is fixed before the loop, so the scan does not run into the moves being appended. A second
// call on the same list would append them again.
void Position::AddUnderpromotions(MoveList& list) const {
    ValuatedMove* end = BeginAppend(list);
    ValuatedMove* m = end;
    for (ValuatedMove* e = list.moves; e < end; ++e)
        if (TypeOfMove(e->move) == PROMOTION && PromotionType(e->move) == QUEEN)
            for (PieceType t : {KNIGHT, ROOK, BISHOP})
                m = Add(m, CreatePromotion(From(e->move), To(e->move), t));
    EndList(list, m);
}

ValuatedMove* Position::GenerateLegalMoves(MoveList& list) const {
    GenerateAll(list);
    // The bound leaves out the terminator. After a removal i stays put, because its slot now holds
    // an untested move: a, b, c, end becomes c, b, end when a is illegal. The order of the list is
    // therefore not kept.
    for (int i = 0; i < list.count - 1;) {
        Position child(this);
        if (child.ApplyMove(list.moves[i].move)) {
            ++i;
            continue;
        }
        // Replace it by the last real entry, keeping the terminator at the end.
        list.moves[i] = list.moves[list.count - 2];
        list.moves[list.count - 2] = list.moves[list.count - 1];
        --list.count;
    }
    return list.moves;
}

Bitboard Position::AttackersTo(Square s, Color c) const {
    const Bitboard occupied = Occupied();
    const Bitboard own = OccupiedByColor[c];
    // These sets still mix both colours; the mask with own in the return sorts them out.
    Bitboard attackers = (KingAttacks[s] & PieceBB[KING]) | (KnightAttacks[s] & PieceBB[KNIGHT]) |
                         (PawnAttackers(c, s) & PieceBB[PAWN]);
    Bitboard sliders = (RookEmptyAttacks[s] & (PieceBB[ROOK] | PieceBB[QUEEN])) |
                       (BishopEmptyAttacks[s] & (PieceBB[BISHOP] | PieceBB[QUEEN]));
    // A slider counts only if nothing stands between it and s. sliders & -sliders isolates the one
    // being tested.
    for (sliders &= own; sliders; sliders &= sliders - 1)
        if (!(InBetween[lsb(sliders)][s] & occupied)) attackers |= sliders & -sliders;
    return attackers & own;
}

// Tests a move from another source without generating a list. It relies on current AttacksFrom for
// the side to move and does not test whether the king is left in check.
bool Position::IsPseudoLegal(Move m) const {
    const Square from = From(m), to = To(m);
    const Color us = Side();
    const Piece piece = Board[from];
    const MoveType type = TypeOfMove(m);
    if (piece == BLANK || ColorOf(piece) != us) return false;
    // Castling is exempt because under chess960 rules its to-square holds the king's own rook.
    if (Board[to] != BLANK && ColorOf(Board[to]) == us && type != CASTLING) return false;
    const int lastRank = us == WHITE ? 7 : 0;

    if (TypeOf(piece) == PAWN) {
        if (type == CASTLING) return false;
        if (type == ENPASSANT) return to == EPSquare;
        // A pawn move to the last rank must carry the promotion type, and one to any other rank
        // must not.
        if ((RankOf(to) == lastRank) != (type == PROMOTION)) return false;
        const int up = us == WHITE ? 8 : -8;
        if (to == from + up) return Board[to] == BLANK;
        if (to == from + 2 * up)
            return RankOf(from) == (us == WHITE ? 1 : 6) && Board[from + up] == BLANK && Board[to] == BLANK;
        return Board[to] != BLANK && (PawnAttacks[us][from] & (1ull << to));
    }
    if (type == NORMAL) return (AttacksFrom[from] & (1ull << to)) != 0;
    // A promotion or en-passant type on a piece other than a pawn ends here as false.
    if (type != CASTLING || TypeOf(piece) != KING) return false;

    // Castling from elsewhere (a hash move or killer): test the whole castling as the generator does.
    const CastlingRules& rules = *Rules;
    const int c = 2 * us + !IsShortCastling(m, rules);
    const Square expectedTo = rules.chess960 ? rules.rookSquare[c]
                              : us == WHITE  ? (c & 1 ? C1 : G1)
                                             : (c & 1 ? C8 : G8);
    return to == expectedTo && (CastlingRights & (1 << c)) && (Pieces(ROOK, us) & rules.rookMask[c]) &&
           !(Occupied() & rules.emptyMask[c]) && !(AttackedByThem & rules.kingPath[c]);
}

// The template body is in this source file, so both colours are instantiated for other files to
// link against.
template ValuatedMove* Position::Castlings<WHITE>(ValuatedMove*, bool) const;
template ValuatedMove* Position::Castlings<BLACK>(ValuatedMove*, bool) const;
