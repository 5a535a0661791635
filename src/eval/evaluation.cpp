/*
 * Scores a position as pairs of middlegame and endgame values and blends them into one number for
 * the side to move. Evaluate deals with finished games first and otherwise calls the evaluator
 * held by the material entry; EvaluateStandard is the general one, gathering the terms in
 * ComputeEvalTerms and joining them in CombineTerms. The term functions do no move generation of
 * their own: they read attack sets, pinned pieces, the square score and the material and pawn
 * entries from the position, so all of these must be current before a call. Pawn data is read
 * through a pointer that PrivatePawnEntry redirects for the length of an evaluation.
 */
#include "eval/evaluation.h"

#include <algorithm>
#include <cstdio>

#include "board/bitboards.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "eval/pawns.h"

Eval ContemptEval = EVAL_ZERO;

namespace {

constexpr Bitboard DARK_SQUARES = 0xAA55AA55AA55AA55ull;    // a1 is dark
constexpr Bitboard SMALL_CENTER = 0x0000001818000000ull;    // d4 e4 d5 e5
constexpr Bitboard EXTENDED_CENTER = 0x0000183C3C180000ull; // d3 e3, c4-f4, c5-f5, d6 e6
// The back rank without d and e, and of the next rank just a, b, g and h; a king elsewhere gets no
// shelter or storm score.
constexpr Bitboard CASTLED_KING[2] = {0x000000000000C3E7ull, 0xE7C3000000000000ull};
// Shelter pawns: second-rank squares (and their mirror) for s1, third-rank squares for s2, off the d/e files.
constexpr Bitboard SHELTER_NEAR = (0xE7ull << 8) | (0xE7ull << 48);
constexpr Bitboard SHELTER_FAR = (0xE7ull << 16) | (0xE7ull << 40);
// Advanced edge pawns (a/h files) and the zone squares they must stand in front of, per colour.
constexpr Bitboard SHELTER_EDGE_PAWN[2] = {(0x81ull << 24) | (0x81ull << 32),
                                           (0x81ull << 32) | (0x81ull << 24)};
constexpr Bitboard SHELTER_EDGE_ZONE[2] = {(0x81ull << 16) | (0x81ull << 24),
                                           (0x81ull << 40) | (0x81ull << 32)};
// Ranks on which a pawn of each colour counts as storming: White 4..7, Black 5..2.
constexpr Bitboard STORM_RANKS[2] = {RankMask[3] | RankMask[4] | RankMask[5] | RankMask[6],
                                     RankMask[1] | RankMask[2] | RankMask[3] | RankMask[4]};
constexpr Bitboard KING_SIDE_FILES = FileMask[5] | FileMask[6] | FileMask[7];
constexpr Bitboard QUEEN_SIDE_FILES = FileMask[0] | FileMask[1] | FileMask[2];

// One rank toward promotion for that colour. Bits pushed past the last rank drop out of the 64-bit
// word.
constexpr Bitboard Forward(Color c, Bitboard b) { return c == WHITE ? b << 8 : b >> 8; }
// The multiplication copies the file byte into all eight ranks: 0x81 becomes the whole a and h
// files.
constexpr Bitboard FilesOf(uint8_t fileSet) { return uint64_t(fileSet) * 0x0101010101010101ull; }

// The position keeps its attack unions relative to the side to move, so a colour has to be
// translated first.
inline Bitboard AttacksBy(const Position& pos, Color c) {
    return c == pos.SideToMove ? pos.AttackedByUs : pos.AttackedByThem;
}
inline Bitboard PieceAttacks(const Position& pos, PieceType t, Color c) {
    return pos.AttacksByPiece[MakePiece(t, c)];
}
inline int Phase(const Position& pos) { return pos.MaterialEntry->phase; }
inline PieceType TypeOn(const Position& pos, Square s) { return TypeOf(pos.Board[s]); }

// The evaluators read the pawn entry through pos.PawnEntry. While this guard lives, that pointer
// designates the thread's private, verified copy instead of the shared table slot, which another search
// thread may rewrite at any moment; the slot pointer is put back afterwards. Nested guards (an evaluator
// calling EvaluateStandard) find the copy already installed and leave it.
thread_local struct PawnEntry ThreadPawnEntry;

class PrivatePawnEntry {
  public:
    explicit PrivatePawnEntry(Position& pos) : pos_(pos), saved_(pos.PawnEntry) {
        // An inner guard leaves installed_ false, so its destructor does nothing and the outermost
        // guard alone restores the slot pointer.
        if (saved_ == &ThreadPawnEntry) return;
        ThreadPawnEntry = ReadPawnEntry(pos);
        pos.PawnEntry = &ThreadPawnEntry;
        installed_ = true;
    }
    ~PrivatePawnEntry() {
        if (installed_) pos_.PawnEntry = saved_;
    }
    // A copy would put the slot pointer back when it died, while the first guard still relied on
    // the private entry.
    PrivatePawnEntry(const PrivatePawnEntry&) = delete;
    PrivatePawnEntry& operator=(const PrivatePawnEntry&) = delete;

  private:
    Position& pos_;
    struct PawnEntry* saved_;
    bool installed_ = false;
};

// Mobility of one colour: per piece, the count of useful attacked squares indexes a bonus table
// for its kind. The kinds go from cheap to valuable because the set of barred squares grows on the
// way, so the loops can't be reordered freely.
Eval MobilityOf(const Position& pos, Color us) {
    const EvalParameters& P = Parameters;
    const Color them = ~us;
    const Bitboard ownPawns = pos.Pieces(PAWN, us), theirPawns = pos.Pieces(PAWN, them);
    const Bitboard lowRanks = us == WHITE ? RankMask[1] | RankMask[2] : RankMask[6] | RankMask[5];
    // Left out are squares where a move gains little: own pawns still on their first two ranks,
    // the own king, and enemy pawns that block an own pawn head-on. Squares of other own pieces do
    // count, as protection.
    const Bitboard area =
        ~((ownPawns & lowRanks) | pos.Pieces(KING, us) | (theirPawns & Forward(us, ownPawns)));

    Bitboard excluded = PieceAttacks(pos, PAWN, them);
    Eval score = EVAL_ZERO;
    for (Bitboard b = pos.Pieces(KNIGHT, us); b;) {
        Bitboard t = pos.AttacksFrom[PopLsb(b)] & area & ~excluded;
        // The extended centre contains the small one, so a knight reaching d5 earns both centre
        // bonuses.
        score += P.MOBILITY_N[popcount(t)] + P.KNIGHT_CENTER * popcount(t & SMALL_CENTER) +
                 P.KNIGHT_EXTENDED_CENTER * popcount(t & EXTENDED_CENTER);
    }
    for (Bitboard b = pos.Pieces(BISHOP, us); b;)
        score += P.MOBILITY_B[popcount(pos.AttacksFrom[PopLsb(b)] & area & ~excluded)];

    // Rooks also lose the squares covered by enemy knights and bishops, where they would be given
    // up for a cheaper piece.
    excluded |= PieceAttacks(pos, KNIGHT, them) | PieceAttacks(pos, BISHOP, them);
    for (Bitboard b = pos.Pieces(ROOK, us); b;)
        score += P.MOBILITY_R[popcount(pos.AttacksFrom[PopLsb(b)] & area & ~excluded)];

    // The queen loses rook-covered squares too, and those the enemy attacks twice by whatever men.
    excluded |= PieceAttacks(pos, ROOK, them) | pos.DoubleAttacks[them];
    for (Bitboard b = pos.Pieces(QUEEN, us); b;)
        score += P.MOBILITY_Q[popcount(pos.AttacksFrom[PopLsb(b)] & area & ~excluded)];

    // Single steps onto empty squares plus capture targets; double steps are not counted, and a
    // target that two pawns can take counts once.
    const int pawnMoves = popcount(Forward(us, ownPawns) & pos.Empty()) +
                          popcount(PieceAttacks(pos, PAWN, us) & pos.OccupiedByColor[them]);
    return score + Eval(10 * pawnMoves);
}

struct KingZones {
    Bitboard near[2]; // the king's square and its neighbours
    Bitboard zone[2]; // near, widened forward on the back rank and toward the centre on an edge file
};

// A king on g1 has six near squares, f1 to h2, and the forward shift adds f3, g3 and h3. A king on
// h1 has four; its zone gains g3 and h3 in front and f1 and f2 at the side, but not f3, as both
// shifts start from near and not from the widened zone.
KingZones ComputeZones(const Position& pos) {
    KingZones z;
    for (Color c : {WHITE, BLACK}) {
        const Square k = pos.KingSquare[c];
        const Bitboard near = KingAttacks[k] | SquareMask[k];
        Bitboard zone = near;
        if (RankOf(k) == (c == WHITE ? 0 : 7)) zone |= Forward(c, near);
        // On the a-file near covers files a and b alone, so the shift can't wrap to another rank;
        // the h-file case mirrors this.
        if (FileOf(k) == 0) zone |= near << 1;
        if (FileOf(k) == 7) zone |= near >> 1;
        z.near[c] = near;
        z.zone[c] = zone;
    }
    return z;
}

// Danger to the king of colour d, from the attacks of the other side on its zone and its safe checks.
Value KingDanger(const Position& pos, Color d, Bitboard zone) {
    const EvalParameters& P = Parameters;
    const Color a = ~d;
    const Square k = pos.KingSquare[d];
    const Bitboard attacked = AttacksBy(pos, a), defended = AttacksBy(pos, d);
    const Bitboard attackerPieces = pos.OccupiedByColor[a];

    // Danger is first gathered in linear units and squared at the end, so several small factors
    // together weigh far more than one by one.
    int weightSum = 0, attackers = 0, zoneHits = 0;
    for (PieceType type : {QUEEN, ROOK, BISHOP, KNIGHT}) {
        for (Bitboard b = pos.Pieces(type, a); b;) {
            const Square s = PopLsb(b);
            Bitboard t = pos.AttacksFrom[s];
            // A slider behind a piece pinned to the king bears on the squares up to the king. (The
            // line is looked up only for a slider that attacks a pinned piece at all.)
            if (type != KNIGHT && (t & pos.Blockers[d])) {
                const Bitboard between = InBetween[s][k];
                if (t & pos.Blockers[d] & between) t |= between;
            }
            if (t & zone) {
                weightSum += P.ATTACK_WEIGHT[type];
                attackers += 1;
                zoneHits += popcount(t & zone);
            }
        }
    }
    // This counts zone squares hit by pawns, not pawns. They raise the multiplier but add no
    // weight, so without a piece bearing on the zone the product below stays zero.
    attackers += popcount(PieceAttacks(pos, PAWN, a) & zone);

    // The king itself guards its neighbours, so a neighbour that is not defended twice has no
    // other defender.
    const Bitboard kingWeak = KingAttacks[k] & attacked & ~pos.DoubleAttacks[d];
    const Bitboard weak = (zone & attacked & ~attackerPieces & ~defended) | kingWeak;
    // The material entry packs White's strongest kind in the low four bits and Black's in the high
    // four. Fallback entries hold 0, which reads as a queen for both sides, so no deduction is
    // made there.
    const int strongest =
        a == WHITE ? pos.MaterialEntry->strongest & 0x0F : pos.MaterialEntry->strongest >> 4;
    int danger = popcount(weak) * P.WEAK_SQUARES_FACTOR + weightSum * attackers -
                 (strongest != QUEEN ? P.ATTACK_WITH_QUEEN : 0) +
                 popcount(pos.Blockers[d]) * P.PINNED_FACTOR + zoneHits * P.KING_RING_ATTACK_FACTOR;

    // A checker may land where nothing defends, or beside the king where the king is the sole
    // guard and a second attacker supports the square.
    Bitboard safe = ((kingWeak & pos.DoubleAttacks[a]) | ~defended) & ~attackerPieces;
    // Taken before safe is widened below: squares guarded by the defending queen are open to
    // rooks, bishops and knights, not to the attacking queen.
    const Bitboard queenSquares = safe & PieceAttacks(pos, QUEEN, a);
    // A square guarded only by the defending queen is safe for a checker that is backed up.
    safe |= PieceAttacks(pos, QUEEN, d) & ~pos.DoubleAttacks[d] & ~attackerPieces & pos.DoubleAttacks[a];
    const Bitboard rookSquares = safe & PieceAttacks(pos, ROOK, a);
    const Bitboard bishopSquares = safe & PieceAttacks(pos, BISHOP, a);
    // The king's lines (queens taken off the board) are looked up only where a safe square of a
    // checker lies on the same line of the empty board: they are part of it.
    const Bitboard occupancy = pos.Occupied() & ~pos.PieceBB[QUEEN];
    const Bitboard rookLines =
        (queenSquares | rookSquares) & RookEmptyAttacks[k] ? RookTargets(k, occupancy) : 0;
    const Bitboard bishopLines =
        (queenSquares | bishopSquares) & BishopEmptyAttacks[k] ? BishopTargets(k, occupancy) : 0;
    // A bonus is given once per kind of checker, however many checking squares it has. The queen
    // may check along either sort of line.
    if (queenSquares & (rookLines | bishopLines)) danger += P.SAFE_CHECK[0];
    if (rookSquares & rookLines) danger += P.SAFE_CHECK[1];
    if (bishopSquares & bishopLines) danger += P.SAFE_CHECK[2];
    if (safe & PieceAttacks(pos, KNIGHT, a) & KnightAttacks[k]) danger += P.SAFE_CHECK[3];

    // Must come before the squaring, which would turn a negative sum into a positive danger.
    if (danger <= 0) return 0;
    // Squared in 32 bits (wrapping as the 32-bit product does), then kept in 16 bits.
    const int32_t squared = int32_t(uint32_t(danger) * uint32_t(danger));
    return Value(squared >> P.KING_DANGER_SCALE);
}

// Pawn shelter in front of a castled king of colour c and the enemy pawn storm on its wing.
Eval ShelterAndStorm(const Position& pos, Color c, const KingZones& z) {
    const EvalParameters& P = Parameters;
    const Square k = pos.KingSquare[c];
    if (!(CASTLED_KING[c] & SquareMask[k])) return EVAL_ZERO;
    const Color them = ~c;
    const Bitboard ownPawns = pos.Pieces(PAWN, c), theirPawns = pos.Pieces(PAWN, them);

    // White's king on g1 with pawns on f2, g2 and h4 gives s1 = 2, s2 = 0 and s3 = 1: h3 lies in
    // the zone, and the pawn stands one step in front of it.
    const int s1 = popcount(ownPawns & SHELTER_NEAR & z.near[c]);
    const int s2 = popcount(ownPawns & SHELTER_FAR & z.zone[c]);
    const int s3 = popcount(ownPawns & SHELTER_EDGE_PAWN[c] & Forward(c, z.zone[c] & SHELTER_EDGE_ZONE[c]));
    Eval score = P.PAWN_SHELTER[0] * s1 + P.PAWN_SHELTER[1] * s2 + P.PAWN_SHELTER[2] * s3;

    const Bitboard wing = FileOf(k) >= 4 ? KING_SIDE_FILES : QUEEN_SIDE_FILES;
    // Pieces other than the king are missing here on purpose of the rule: they can move away, so a
    // pawn facing one still counts as storming.
    const Bitboard stoppers = pos.Pieces(KING, c) | pos.PieceBB[PAWN];
    for (Bitboard b = theirPawns & wing & STORM_RANKS[them]; b;) {
        const Square s = PopLsb(b);
        const Square front = them == WHITE ? s + 8 : s - 8;
        // A halted pawn still counts if it can capture something. The index is the number of steps
        // to promotion less one: a black pawn on g4 and a white one on g5 both give 2.
        if (!(stoppers & SquareMask[front]) || (PawnAttacks[them][s] & pos.OccupiedByColor[c]))
            score -= P.PAWN_STORM[them == BLACK ? RankOf(s) - 1 : 6 - RankOf(s)];
    }
    return score;
}

} // namespace

Eval EvaluateMobility(const Position& pos) { return MobilityOf(pos, WHITE) - MobilityOf(pos, BLACK); }

Eval EvaluateKingSafety(const Position& pos) {
    // The phase runs from 0 with all pieces present to 256 with none, a queen counting 4 units, a
    // rook 2 and a minor piece 1. Three units left give 224 and are still evaluated; two give 235
    // and are skipped.
    if (Phase(pos) > 224) return EVAL_ZERO;
    const KingZones z = ComputeZones(pos);
    const Value dangerWhite = KingDanger(pos, WHITE, z.zone[WHITE]);
    const Value dangerBlack = KingDanger(pos, BLACK, z.zone[BLACK]);
    const Eval shelter = ShelterAndStorm(pos, WHITE, z) - ShelterAndStorm(pos, BLACK, z);
    // Danger to Black's king is good for White, hence the order. It enters the middlegame half
    // alone, while the shelter score may touch both halves.
    return Eval(dangerBlack - dangerWhite + shelter.mg, shelter.eg);
}

// Enemy men are split by whether a pawn guards them. Bonuses go by the kind of the target and are
// given per target, not per attacker.
Eval EvaluateThreats(const Position& pos, Color c) {
    const EvalParameters& P = Parameters;
    const Color them = ~c;
    const Bitboard theirPieces = pos.OccupiedByColor[them];
    const Bitboard pawnGuarded = PieceAttacks(pos, PAWN, them);
    const Bitboard byMinor = PieceAttacks(pos, KNIGHT, c) | PieceAttacks(pos, BISHOP, c);
    const Bitboard byRook = PieceAttacks(pos, ROOK, c);
    const Bitboard byMajor = byRook | PieceAttacks(pos, QUEEN, c);
    Eval score = EVAL_ZERO;

    // Pawns are left out here: attacking a pawn that another pawn guards threatens nothing.
    const Bitboard defended = theirPieces & ~pos.PieceBB[PAWN] & pawnGuarded;
    for (Bitboard b = defended & byMinor; b;) score += P.THREAT_MINOR_DEFENDED[TypeOn(pos, PopLsb(b))];
    for (Bitboard b = defended & byRook; b;) score += P.THREAT_ROOK_DEFENDED[TypeOn(pos, PopLsb(b))];

    // Not guarded by a pawn, though perhaps by a piece. A man attacked by both a minor and a major
    // piece scores in both loops, and again as hanging if nothing defends it.
    const Bitboard weak = theirPieces & AttacksBy(pos, c) & ~pawnGuarded;
    for (Bitboard b = weak & byMinor; b;) score += P.THREAT_MINOR_WEAK[TypeOn(pos, PopLsb(b))];
    for (Bitboard b = weak & byMajor; b;) score += P.THREAT_MAJOR_WEAK[TypeOn(pos, PopLsb(b))];
    score += P.HANGING * popcount(weak & ~AttacksBy(pos, them));

    const Bitboard kingTargets = weak & PieceAttacks(pos, KING, c);
    // Clearing the lowest bit leaves something exactly when there are two or more targets.
    if (kingTargets) score += (kingTargets & (kingTargets - 1)) ? P.KING_THREAT_MULTIPLE : P.KING_THREAT_ONE;
    return score;
}

Eval EvaluatePieces(const Position& pos, Color c) {
    const EvalParameters& P = Parameters;
    const Color them = ~c;
    const struct PawnEntry& pawns = *pos.PawnEntry;
    Eval score = EVAL_ZERO;

    const Bitboard rooks = pos.Pieces(ROOK, c);
    if (rooks) {
        const uint8_t halfOpen = c == WHITE ? pawns.halfOpenWhite : pawns.halfOpenBlack;
        score += P.ROOK_HALF_OPEN_FILE * popcount(rooks & FilesOf(halfOpen)) +
                 P.ROOK_OPEN_FILE * (2 * popcount(rooks & FilesOf(pawns.openFiles)));
        // Folds the eight ranks into one byte of files: rooks on a1 and d5 give 0x09. The cast
        // drops the higher bits of the shifted words.
        const Bitboard rookFiles = FilesOf(uint8_t(rooks | rooks >> 8 | rooks >> 16 | rooks >> 24 |
                                                   rooks >> 32 | rooks >> 40 | rooks >> 48 | rooks >> 56));
        // Sharing a file with the enemy king or queen is enough, whatever stands in between.
        score += Eval(5, 0) * popcount((pos.Pieces(KING, them) | pos.Pieces(QUEEN, them)) & rookFiles);
    }

    const Square ownKing = pos.KingSquare[c], theirKing = pos.KingSquare[them];
    int kingProximity = 0;
    for (Bitboard b = pawns.passedPawns & pos.Pieces(PAWN, c); b;) {
        const Square s = PopLsb(b);
        // A pawn can't stand on its last rank, so t is 1 to 5 and t - 1 is a valid index below. A
        // pawn on its starting square has six steps to go and is treated as having five.
        const int t = std::min(c == WHITE ? 7 - RankOf(s) : RankOf(s), 5); // steps to promotion, capped
        const int f = 6 - t;
        const Square stop = c == WHITE ? s + 8 : s - 8;
        // The enemy king's distance to the square ahead counts double, and the square of f makes
        // advanced pawns dominate. For a white pawn on e6, t = 2 and f = 4; with both kings two
        // steps from e7 this adds (4 - 2) * 16 = 32.
        kingProximity += (2 * Distance[theirKing][stop] - Distance[ownKing][stop]) * f * f;
        if (pos.OccupiedByColor[them] & SquareMask[stop]) score -= P.PASSED_BLOCKED[t - 1];
    }
    score += Eval(0, kingProximity);

    // A phase below 128 means at least 13 of the 24 piece units are still on the board.
    if (Phase(pos) < 128 && (pos.CastlingRights & (c == WHITE ? CASTLING_LOST_WHITE : CASTLING_LOST_BLACK)))
        score -= P.CASTLING_LOST;
    return score;
}

int ScaleFactor(const Position& pos) {
    // The flag allows rooks but no queens or knights, which is why rooks are tested separately
    // below.
    if (!(pos.MaterialEntry->flags & MAT_BISHOPS_ONLY)) return 128;
    const Bitboard bishops = pos.PieceBB[BISHOP];
    if (popcount(bishops & pos.OccupiedByColor[WHITE]) != 1 ||
        popcount(bishops & pos.OccupiedByColor[BLACK]) != 1)
        return 128;
    // With one bishop each, exactly one on a dark square means they run on opposite colours.
    if (popcount(bishops & DARK_SQUARES) != 1) return 128;
    if (pos.PieceBB[ROOK]) return 92;
    return popcount(pos.PieceBB[PAWN]) < 2 ? 18 : 62;
}

// Works on a const position and so can't install the private pawn entry itself: the caller must
// hold the guard, since both the pieces term and the pawn score read that entry.
EvalTerms ComputeEvalTerms(const Position& pos) {
    EvalTerms terms;
    terms.material = pos.MaterialEntry->score;
    terms.mobility = EvaluateMobility(pos);
    terms.threats = EvaluateThreats(pos, WHITE) - EvaluateThreats(pos, BLACK);
    terms.kingSafety = EvaluateKingSafety(pos);
    terms.pieces = EvaluatePieces(pos, WHITE) - EvaluatePieces(pos, BLACK);
    terms.psqt = pos.PsqScore;
    terms.pawns = pos.PawnEntry->score;
    return terms;
}

Value CombineTerms(const EvalTerms& terms, const Position& pos) {
    // Contempt joins the sum before scaling, so in endings with opposite-coloured bishops its
    // endgame half shrinks with the rest.
    const Eval sum = terms.material + terms.mobility + terms.threats + terms.kingSafety + terms.pieces +
                     terms.psqt + terms.pawns + ContemptEval;
    const int mg = sum.mg;
    const int eg = Value(sum.eg * ScaleFactor(pos) / 128);
    const int phase = Phase(pos);
    // With phase 64, mg 80 and eg 40 this gives (192 * 80 + 64 * 40) / 256 = 70. The sign is
    // turned for Black after the blend, as everything up to here is White's view.
    const Value value = Value(((256 - phase) * mg + phase * eg) / 256);
    return pos.SideToMove == WHITE ? value : Value(-value);
}

Value EvaluateStandard(Position& pos) {
    PrivatePawnEntry pawns(pos);
    return CombineTerms(ComputeEvalTerms(pos), pos);
}

Value Evaluate(Position& pos) {
    int result = pos.Result;
    // The result is worked out just when the position doesn't hold one yet.
    if (result == UNKNOWN) result = pos.GetResult();
    Value v;
    if (result == OPEN) {
        PrivatePawnEntry pawns(pos);
        // The tempo bonus is added outside the evaluators, so it applies to special endings as
        // well. They return the mover's view, which makes a plain addition right for both colours.
        v = Value(pos.MaterialEntry->evaluate(pos) + Parameters.TEMPO.Blend(Phase(pos)));
    } else if (result == DRAW) {
        v = VALUE_DRAW;
    } else {
        // What is neither open nor drawn is a mate against the side to move, scored by its
        // distance from the root.
        v = MatedIn(pos.Ply);
    }
    return v;
}

std::string EvaluationBreakdown(Position& pos) {
    PrivatePawnEntry pawns(pos);
    const Color side = pos.Side();
    // A special evaluator has no separate terms to list. The total here comes through Evaluate and
    // includes the tempo bonus, while the one at the end comes from CombineTerms and doesn't.
    if (pos.MaterialEntry->evaluate != &EvaluateStandard) {
        const Value v = Evaluate(pos);
        return "Special Evaluation Function used!\nTotal evaluation: " +
               std::to_string(side == WHITE ? v : -v) + " (white side)\n";
    }
    const EvalTerms terms = ComputeEvalTerms(pos);
    // The lines don't simply add up to the total: the Black rows are to be subtracted, contempt
    // has no row, and scaling and blending follow.
    const struct {
        const char* label;
        Eval value;
    } lines[] = {
        {"       Material: ", terms.material},
        {"       Mobility: ", terms.mobility},
        {"    King Safety: ", terms.kingSafety},
        {" Pawn Structure: ", terms.pawns},
        {"Threats (White): ", EvaluateThreats(pos, WHITE)},
        {"Threats (Black): ", EvaluateThreats(pos, BLACK)},
        {" Pieces (White): ", EvaluatePieces(pos, WHITE)},
        {" Pieces (Black): ", EvaluatePieces(pos, BLACK)},
        {"           PSQT: ", terms.psqt},
    };
    std::string text;
    char buffer[64];
    for (const auto& line : lines) {
        std::snprintf(buffer, sizeof buffer, "%s%6d : %6d\n", line.label, line.value.mg, line.value.eg);
        text += buffer;
    }
    const Value total = CombineTerms(terms, pos);
    // The total is in the mover's view and is turned back to White's for printing.
    text += "Total evaluation: " + std::to_string(side == WHITE ? total : -total) + " (white side)\n";
    return text;
}
