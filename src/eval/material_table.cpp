#include "eval/material_table.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "board/bitboards.h"
#include "eval/bitbases.h"
#include "eval/endgames.h"
#include "eval/evaluation.h"
#include "eval/parameters.h"

// constinit: zero pages until the first build, rather than zeroed by a loop at process start ({} makes
// the zero initialisation a constant one for every compiler).
constinit MaterialEntry MaterialTable[MATERIAL_TABLE_SIZE]{};

namespace {

// Fallback entries for unusual material, one per ply (modulo the ring) and per thread: a line of the
// search or of a game never has two living positions of different material at the same ply, so a
// child's entry never overwrites its parent's.
constexpr int FALLBACK_RING = 256;
thread_local MaterialEntry FallbackMaterialEntry[FALLBACK_RING];

int TablebaseMen = 0;
std::vector<int> Replacements;

// Everything the table is built from. A build from the same inputs as the one before would write the
// same table again, and is skipped: the start-up tables are built again before many front-end
// commands.
struct BuildInputs {
    Eval pieceValues[5]; // queen .. pawn
    Eval bishopPair, bishopPairPawnFactor, bishopPairNoMinors;
    Eval exchangePawnFactor, exchangeMajorFactor;
    Eval queenVsRookKnight, queenVsRookBishop;
    int tablebaseMen;

    bool operator==(const BuildInputs&) const = default;
};

BuildInputs CurrentInputs() {
    const EvalParameters& P = Parameters;
    return {{P.PIECEVAL[QUEEN], P.PIECEVAL[ROOK], P.PIECEVAL[BISHOP], P.PIECEVAL[KNIGHT], P.PIECEVAL[PAWN]},
            P.BISHOP_PAIR,
            P.BISHOP_PAIR_PAWN_FACTOR,
            P.BISHOP_PAIR_NO_MINORS,
            P.EXCHANGE_PAWN_FACTOR,
            P.EXCHANGE_MAJOR_FACTOR,
            P.QUEEN_VS_ROOK_KNIGHT,
            P.QUEEN_VS_ROOK_BISHOP,
            TablebaseMen};
}

std::optional<BuildInputs> LastBuild;

// Piece counts in the order of the key factors: white queens, black queens, white rooks, black
// rooks, ... white pawns, black pawns; index 2 * type + colour, as a Piece.
struct Material {
    int count[10];

    int White(PieceType t) const { return count[2 * t]; }
    int Black(PieceType t) const { return count[2 * t + 1]; }
    int Difference(PieceType t) const { return White(t) - Black(t); }
    uint32_t Key() const {
        return MaterialKeyOf(count[0], count[1], count[2], count[3], count[4], count[5], count[6], count[7],
                             count[8], count[9]);
    }
};

// "KRBvKQ": White's men before the v, Black's after it.
constexpr Material Parse(const char* text) {
    constexpr char LETTERS[] = "QRBNP"; // PieceType order
    Material m{};
    int colour = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == 'v') colour = 1;
        for (int t = 0; t < 5; ++t)
            if (*c == LETTERS[t]) ++m.count[2 * t + colour];
    }
    return m;
}

constexpr Material Swapped(const Material& m) {
    Material s{};
    for (int i = 0; i < 10; ++i) s.count[i ^ 1] = m.count[i];
    return s;
}

// Kind 0..3 of the strongest piece, 4 pawns only, 5 bare king.
uint8_t StrongestKind(int q, int r, int b, int n, int p) {
    if (q) return QUEEN;
    if (r) return ROOK;
    if (b) return BISHOP;
    if (n) return KNIGHT;
    return p ? STRONGEST_PAWNS : STRONGEST_BARE_KING;
}

// The table is built in an order of its own: black pawns vary slowest, then white pawns, then the
// pieces as in the loop order (white queens slowest, black knights fastest). The pawns carry the
// large key factors, so in this order the entries written lie in a window of some 150 KB that moves
// through the 5.7 MB table, rather than all over it. The monotonic step gives the same result in
// this order as in loop order, pass by pass, as each configuration is compared only with
// configurations that have fewer of one kind, and those come earlier in both orders. The dense
// index counts the configurations in this order.
constexpr int PIECE_COMBINATIONS = 2 * 2 * 3 * 3 * 3 * 3 * 3 * 3;
constexpr int CONFIGURATIONS = PIECE_COMBINATIONS * 9 * 9;
// By count index (as in Material); the pieces' strides follow the loop order.
constexpr int STRIDE[10] = {
    PIECE_COMBINATIONS / 2,   PIECE_COMBINATIONS / 4,   PIECE_COMBINATIONS / 12,  PIECE_COMBINATIONS / 36,
    PIECE_COMBINATIONS / 108, PIECE_COMBINATIONS / 324, PIECE_COMBINATIONS / 972, 1,
    PIECE_COMBINATIONS,       9 * PIECE_COMBINATIONS};
// Count indices from the slowest to the fastest varying.
constexpr int BUILD_ORDER[10] = {2 * PAWN + 1, 2 * PAWN, 0, 1, 2, 3, 4, 5, 6, 7};

int IndexOf(const Material& m) {
    int index = 0;
    for (int i = 0; i < 10; ++i) index += m.count[i] * STRIDE[i];
    return index;
}

Material FromIndex(int index) {
    Material m{};
    for (int i : BUILD_ORDER) {
        m.count[i] = index / STRIDE[i];
        index %= STRIDE[i];
    }
    return m;
}

// The scores again, densely in build order: the monotonic step reads them there.
Eval Scores[CONFIGURATIONS];

void SetScore(const Material& m, Eval score) {
    MaterialTable[m.Key()].score = score;
    Scores[IndexOf(m)] = score;
}

// What an entry takes from its pieces (queens, rooks, bishops and knights) alone, worked out once
// per piece combination; ComputeEntry adds the pawns.
struct PieceTerms {
    uint32_t key;   // of the combination without pawns
    Eval score;     // piece values, the bishop pair's bonus without minor pieces, queen against pieces
    int knights;    // knight difference: 2 per pawn on the board above eight each
    int bishopPair; // 1: White has the pair, -1: Black has it, 0: neither or both
    int exchange;   // rook difference when the exchange term applies, else 0
    int majors;     // queens and rooks of both sides
    int men;        // pieces and kings
    uint16_t phase;
    uint8_t flags;                // MAT_BISHOPS_ONLY, MAT_WHITE_NO_PIECES, MAT_BLACK_NO_PIECES
    uint8_t whiteKind, blackKind; // strongest piece kind, where the side has a piece
    bool whitePieces, blackPieces;
    bool whiteLoneBishop, blackLoneBishop; // one bishop and no other piece
    bool minorEach;                        // no queens and rooks, one minor piece each
};

PieceTerms ComputePieceTerms(const Material& m) {
    const EvalParameters& P = Parameters;
    const int wq = m.White(QUEEN), bq = m.Black(QUEEN), wr = m.White(ROOK), br = m.Black(ROOK);
    const int wb = m.White(BISHOP), bb = m.Black(BISHOP), wn = m.White(KNIGHT), bn = m.Black(KNIGHT);
    const int dQ = wq - bq, dR = wr - br, dB = wb - bb, dN = wn - bn;
    PieceTerms t{};
    t.key = m.Key();

    const int pieceMaterial = 4 * (wq + bq) + 2 * (wr + br) + wb + bb + wn + bn;
    t.phase = uint16_t((6156 - 256 * pieceMaterial) / 24);

    for (PieceType type : {QUEEN, ROOK, BISHOP, KNIGHT}) t.score += P.PIECEVAL[type] * m.Difference(type);
    t.knights = dN;

    if ((wb == 2 || bb == 2) && wb != bb) {
        if (wb == 2) {
            t.bishopPair = 1;
            if (bn == 0 && bb == 0) t.score += P.BISHOP_PAIR_NO_MINORS;
        } else {
            t.bishopPair = -1;
            if (wn == 0 && wb == 0) t.score -= P.BISHOP_PAIR_NO_MINORS;
        }
    }
    if (wb == 1 && bb == 1 && wn == 0 && bn == 0 && wq == 0 && bq == 0) t.flags |= MAT_BISHOPS_ONLY;

    if (dR != 0 && dR + dB + dN == 0) t.exchange = dR;
    t.majors = wq + bq + wr + br;

    if (dQ == 1 && dR == -1 && dB == 0 && dN == -1) t.score += P.QUEEN_VS_ROOK_KNIGHT;
    if (dQ == -1 && dR == 1 && dB == 0 && dN == 1) t.score -= P.QUEEN_VS_ROOK_KNIGHT;
    if (dQ == 1 && dR == -1 && dB == -1 && dN == 0) t.score += P.QUEEN_VS_ROOK_BISHOP;
    if (dQ == -1 && dR == 1 && dB == 1 && dN == 0) t.score -= P.QUEEN_VS_ROOK_BISHOP;

    t.whitePieces = wq + wr + wb + wn > 0;
    t.blackPieces = bq + br + bb + bn > 0;
    t.whiteKind = StrongestKind(wq, wr, wb, wn, 0);
    t.blackKind = StrongestKind(bq, br, bb, bn, 0);
    t.whiteLoneBishop = wb == 1 && wq + wr + wn == 0;
    t.blackLoneBishop = bb == 1 && bq + br + bn == 0;
    t.minorEach = wq + bq + wr + br == 0 && wb + wn == 1 && bb + bn == 1;
    t.men = wq + bq + wr + br + wb + bb + wn + bn + 2;
    if (!t.whitePieces) t.flags |= MAT_WHITE_NO_PIECES;
    if (!t.blackPieces) t.flags |= MAT_BLACK_NO_PIECES;
    return t;
}

// Writes every field of the entry in place (an entry put together elsewhere and copied in whole
// made the build slower: its fields are written narrow and read back wide). The score terms are
// added in another order than the one of the definition, which gives the same sums, as the score
// arithmetic wraps around in 16 bits.
void ComputeEntry(const PieceTerms& t, int wp, int bp, MaterialEntry& e) {
    const EvalParameters& P = Parameters;
    const int pawns = wp + bp;
    e.phase = t.phase;

    Eval score = t.score + P.PIECEVAL[PAWN] * (wp - bp) + Eval(2 * t.knights * (pawns - 8));
    if (t.bishopPair != 0) score += (P.BISHOP_PAIR + P.BISHOP_PAIR_PAWN_FACTOR * (9 - pawns)) * t.bishopPair;
    if (t.exchange != 0)
        score +=
            (P.EXCHANGE_PAWN_FACTOR * (8 - pawns) + P.EXCHANGE_MAJOR_FACTOR * (3 - t.majors)) * t.exchange;

    const bool whiteAnything = t.whitePieces || wp > 0, blackAnything = t.blackPieces || bp > 0;
    if (!t.whitePieces && !t.blackPieces)
        e.evaluate = &EvaluatePawnEnding;
    else if (!whiteAnything)
        e.evaluate = &EvaluateKXK<BLACK>;
    else if (!blackAnything)
        e.evaluate = &EvaluateKXK<WHITE>;
    else
        e.evaluate = &EvaluateStandard;
    const uint8_t whiteKind = t.whitePieces ? t.whiteKind : StrongestKind(0, 0, 0, 0, wp);
    const uint8_t blackKind = t.blackPieces ? t.blackKind : StrongestKind(0, 0, 0, 0, bp);
    e.strongest = uint8_t(whiteKind | blackKind << 4);

    if (e.evaluate == &EvaluateStandard) {
        if (t.whiteLoneBishop && wp == 1 && blackKind != STRONGEST_BARE_KING)
            e.evaluate = &EvaluateKBPX<WHITE>;
        else if (t.blackLoneBishop && bp == 1 && whiteKind != STRONGEST_BARE_KING)
            e.evaluate = &EvaluateKBPX<BLACK>;
    }

    // One minor piece each and nearly no pawns: the pawn up rarely wins.
    if (t.minorEach && std::abs(wp - bp) == 1 && pawns < 5)
        score.eg = Value(score.eg / (4 - std::max(wp, bp)));

    e.flags = t.flags;
    if (TablebaseMen > 0 && t.men + pawns <= TablebaseMen) e.flags |= MAT_TABLEBASE;
    e.score = score;
}

MaterialEntry& EntryOf(const char* configuration) { return MaterialTable[Parse(configuration).Key()]; }

// Draw evaluator and, unless the score is kept, score 0/0.
void SetDrawn(const char* configuration, bool keepScore, uint8_t flags = 0) {
    EntryOf(configuration).evaluate = &EvaluateDraw;
    EntryOf(configuration).flags |= flags;
    if (!keepScore) SetScore(Parse(configuration), EVAL_ZERO);
}

// Sets the evaluator for a configuration given with the strong side White, and the mirrored
// evaluator for its colour-swapped form.
void SetEvaluator(const Material& m, Value (*white)(Position&), Value (*black)(Position&),
                  uint8_t flags = 0) {
    MaterialTable[m.Key()].evaluate = white;
    MaterialTable[m.Key()].flags |= flags;
    MaterialTable[Swapped(m).Key()].evaluate = black;
    MaterialTable[Swapped(m).Key()].flags |= flags;
}

void ApplyOverrides() {
    for (const char* c : {"KvK", "KBvK", "KvKB", "KNvK", "KvKN"}) SetDrawn(c, false, MAT_DRAWN);
    for (const char* c : {"KNNvK", "KvKNN", "KQvKRR", "KRRvKQ", "KQvKRB", "KRBvKQ", "KRBvKRR", "KRRvKRB",
                          "KQvKQB", "KQBvKQ", "KQvKQN", "KQNvKQ"})
        SetDrawn(c, false);
    for (const char* c : {"KQvKQ", "KRvKR", "KBvKB", "KNvKN"}) SetDrawn(c, true);

    static constexpr struct {
        const char* configuration;
        int value;
    } SCORES[] = {{"KRBvKR", 20}, {"KRNvKR", 10}, {"KRvKB", 20},  {"KRvKN", 20}, {"KRRvKRN", 20},
                  {"KBNvKR", 25}, {"KQvKRN", 25}, {"KRvKNP", 10}, {"KRvKBP", 10}};
    for (const auto& s : SCORES) {
        const Material m = Parse(s.configuration);
        SetScore(m, Eval(s.value));
        SetScore(Swapped(m), Eval(-s.value));
    }

    for (const char* c : {"KQvK", "KRvK", "KBBvK", "KQvKR"})
        SetEvaluator(Parse(c), &EvaluateKXK<WHITE>, &EvaluateKXK<BLACK>);
    SetEvaluator(Parse("KBNvK"), &EvaluateKBNK<WHITE>, &EvaluateKBNK<BLACK>);
    SetEvaluator(Parse("KPvK"), &EvaluateKPK<WHITE>, &EvaluateKPK<BLACK>);
    SetEvaluator(Parse("KBPvK"), &EvaluateKBPK<WHITE>, &EvaluateKBPK<BLACK>);
    SetEvaluator(Parse("KQvKP"), &EvaluateKQKP<WHITE>, &EvaluateKQKP<BLACK>, MAT_KQKP);
    SetEvaluator(Parse("KRvKP"), &EvaluateKRKP<WHITE>, &EvaluateKRKP<BLACK>);
    SetEvaluator(Parse("KNvKP"), &EvaluateKNKP<WHITE>, &EvaluateKNKP<BLACK>);
    SetEvaluator(Parse("KBvKP"), &EvaluateKBKP<WHITE>, &EvaluateKBKP<BLACK>);
    for (int pawns = 2; pawns <= 8; ++pawns) {
        Material knight = Parse("KNvK"), bishop = Parse("KBvK");
        knight.count[2 * PAWN + 1] = bishop.count[2 * PAWN + 1] = pawns;
        SetEvaluator(knight, &EvaluateKNKPs<WHITE>, &EvaluateKNKPs<BLACK>);
        SetEvaluator(bishop, &EvaluateKBKPs<WHITE>, &EvaluateKBKPs<BLACK>);
    }
    SetEvaluator(Parse("KQPvKQ"), &EvaluateKQPKQ<WHITE>, &EvaluateKQPKQ<BLACK>);
    SetEvaluator(Parse("KQvKRP"), &EvaluateKQKRP<WHITE>, &EvaluateKQKRP<BLACK>);
}

// One comparison of the monotonic step: with the configuration `offset` places earlier in build
// order, which has fewer of one side's extra pieces of a kind. That side is better off with the
// extra pieces, so the score is replaced by the other one if the other has a higher endgame score
// for White's pieces, a lower one for Black's.
struct Comparison {
    int offset;
    int sign; // 1 for White's extra pieces, -1 for Black's
};

inline void Compare(Eval& score, int index, Comparison c, std::vector<int>& replaced) {
    const Eval other = Scores[index - c.offset];
    if (c.sign * (other.eg - score.eg) > 0) {
        score = other;
        replaced.push_back(index);
    }
}

// The comparisons for one kind: with each configuration that has 0, 1, ... of the side's extra
// pieces of that kind.
void AddComparisons(std::vector<Comparison>& list, const Material& m, PieceType t) {
    const int white = m.White(t), black = m.Black(t);
    for (int i = 0; i < white - black; ++i) list.push_back({(white - i) * STRIDE[2 * t], 1});
    for (int i = 0; i < black - white; ++i) list.push_back({(black - i) * STRIDE[2 * t + 1], -1});
}

// Configurations whose score the last pass replaced.
bool ReplacedInLastPass[CONFIGURATIONS];

// One pass of the monotonic step over Scores in build order; appends the indices of the replaced
// scores. Per configuration the kinds are taken Q, R, B, N, P. The pieces' comparisons depend only
// on the piece combination and the pawns' only on the pawn counts, so both are set up apart.
//
// A configuration that the pass before left alone, and whose comparisons find the scores it found
// then, is left alone again. So after the first pass a pass looks only at the configurations that
// the pass before replaced, until it replaces one itself, and then at all that follow.
int MonotonicPass(bool first, std::vector<int>& replaced) {
    const size_t before = replaced.size();
    static std::vector<Comparison> pieceComparisons;
    static int firstComparison[PIECE_COMBINATIONS + 1];
    if (pieceComparisons.empty()) {
        for (int p = 0; p < PIECE_COMBINATIONS; ++p) {
            firstComparison[p] = int(pieceComparisons.size());
            for (PieceType t : {QUEEN, ROOK, BISHOP, KNIGHT})
                AddComparisons(pieceComparisons, FromIndex(p), t);
        }
        firstComparison[PIECE_COMBINATIONS] = int(pieceComparisons.size());
    }
    bool lookAtAll = first;
    std::vector<Comparison> pawnComparisons;
    for (int bp = 0; bp <= 8; ++bp)
        for (int wp = 0; wp <= 8; ++wp) {
            Material pawns{};
            pawns.count[2 * PAWN] = wp, pawns.count[2 * PAWN + 1] = bp;
            pawnComparisons.clear();
            AddComparisons(pawnComparisons, pawns, PAWN);
            const int block = IndexOf(pawns);
            for (int p = 0; p < PIECE_COMBINATIONS; ++p) {
                const int index = block + p;
                bool& replacedThere = ReplacedInLastPass[index];
                if (!lookAtAll && !replacedThere) continue;
                replacedThere = false;
                const size_t count = replaced.size();
                Eval& score = Scores[index];
                for (int k = firstComparison[p]; k < firstComparison[p + 1]; ++k)
                    Compare(score, index, pieceComparisons[k], replaced);
                for (const Comparison& c : pawnComparisons) Compare(score, index, c, replaced);
                if (replaced.size() > count) replacedThere = lookAtAll = true;
            }
        }
    return int(replaced.size() - before);
}

} // namespace

void BuildMaterialTable() {
    const BuildInputs inputs = CurrentInputs();
    if (LastBuild == inputs) return;
    std::vector<PieceTerms> pieces(PIECE_COMBINATIONS);
    for (int p = 0; p < PIECE_COMBINATIONS; ++p) pieces[p] = ComputePieceTerms(FromIndex(p));

    // Indices that no configuration reaches keep the fill. Each block of configurations with the same
    // pawns is filled just before it is computed, from the end of the previous block's keys to its own
    // highest key, so that its entries find their cache lines present.
    uint32_t filled = 0;
    const auto fillTo = [&filled](uint32_t end) {
        for (; filled < end; ++filled)
            MaterialTable[filled] = {Eval(VALUE_UNKNOWN, VALUE_UNKNOWN), 128, nullptr, 0, 0};
    };
    int index = 0;
    for (int bp = 0; bp <= 8; ++bp)
        for (int wp = 0; wp <= 8; ++wp) {
            // The highest key of the block: all pieces but Black's rooks, bishops and knights, whose
            // key factors are negative.
            fillTo(MaterialKeyOf(1, 1, 2, 0, 2, 0, 2, 0, wp, bp) + 1);
            // The pawns' share of the key.
            const uint32_t pawnKey =
                MaterialKeyOf(0, 0, 0, 0, 0, 0, 0, 0, wp, bp) - MaterialKeyOf(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            for (const PieceTerms& t : pieces) {
                MaterialEntry& entry = MaterialTable[t.key + pawnKey];
                ComputeEntry(t, wp, bp, entry);
                Scores[index++] = entry.score;
            }
        }
    fillTo(MATERIAL_TABLE_SIZE);
    ApplyOverrides();

    std::vector<int> replaced;
    Replacements.clear();
    std::fill_n(ReplacedInLastPass, CONFIGURATIONS, false);
    do Replacements.push_back(MonotonicPass(Replacements.empty(), replaced));
    while (Replacements.back() > 0);
    for (int i : replaced) MaterialTable[FromIndex(i).Key()].score = Scores[i];
    LastBuild = inputs;
    // Only now: the generator's thread slowed the first build down by half.
    InitializeBitbases();
}

MaterialEntry* GetMaterialEntry(uint32_t key) {
    return key == MATERIAL_KEY_UNUSUAL ? &FallbackMaterialEntry[0] : &MaterialTable[key];
}

MaterialEntry* BuildFallbackEntry(const Position& pos) {
    MaterialEntry& e = FallbackMaterialEntry[unsigned(pos.Ply) % FALLBACK_RING];
    Eval score = EVAL_ZERO;
    for (PieceType t : {QUEEN, ROOK, BISHOP, KNIGHT, PAWN})
        score += Parameters.PIECEVAL[t] * (popcount(pos.Pieces(t, WHITE)) - popcount(pos.Pieces(t, BLACK)));
    e.score = score;
    e.phase = 128;
    e.evaluate = &EvaluateStandard;
    e.strongest = 0;
    const int men = popcount(pos.Occupied());
    e.flags = TablebaseMen > 0 && men <= TablebaseMen ? MAT_TABLEBASE : 0;
    return &e;
}

const std::vector<int>& MonotonicReplacements() { return Replacements; }

void SetTablebasePieceCount(int count) { TablebaseMen = count; }
int TablebasePieceCount() { return TablebaseMen; }
