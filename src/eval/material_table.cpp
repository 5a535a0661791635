#include "eval/material_table.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "board/bitboards.h"
#include "eval/bitbases.h"
#include "eval/endgames.h"
#include "eval/evaluation.h"
#include "eval/parameters.h"

MaterialEntry MaterialTable[MATERIAL_TABLE_SIZE];

namespace {

// Fallback entries for unusual material, one per ply (modulo the ring) and per thread: a line of the
// search or of a game never has two living positions of different material at the same ply, so a
// child's entry never overwrites its parent's.
constexpr int FALLBACK_RING = 256;
thread_local MaterialEntry FallbackMaterialEntry[FALLBACK_RING];

int TablebaseMen = 0;
std::vector<int> Replacements;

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

// The monotonic step visits the configurations in loop order: white queens vary slowest, black
// pawns fastest. The dense index of a configuration counts them in that order.
constexpr int LIMIT[10] = {1, 1, 2, 2, 2, 2, 2, 2, 8, 8};
constexpr int CONFIGURATIONS = 2 * 2 * 3 * 3 * 3 * 3 * 3 * 3 * 9 * 9;
constexpr int STRIDE[10] = {CONFIGURATIONS / 2,
                            CONFIGURATIONS / 4,
                            CONFIGURATIONS / 12,
                            CONFIGURATIONS / 36,
                            CONFIGURATIONS / 108,
                            CONFIGURATIONS / 324,
                            CONFIGURATIONS / 972,
                            CONFIGURATIONS / 2916,
                            9,
                            1};

// Steps to the next configuration in loop order; false after the last one.
bool Advance(Material& m) {
    int i = 9;
    while (i >= 0 && m.count[i] == LIMIT[i]) m.count[i--] = 0;
    if (i < 0) return false;
    ++m.count[i];
    return true;
}

int IndexOf(const Material& m) {
    int index = 0;
    for (int i = 0; i < 10; ++i) index += m.count[i] * STRIDE[i];
    return index;
}

Material FromIndex(int index) {
    Material m{};
    for (int i = 0; i < 10; ++i) {
        m.count[i] = index / STRIDE[i];
        index %= STRIDE[i];
    }
    return m;
}

// The scores again, densely in loop order: the monotonic step reads them there, as the 5.7 MB
// table itself would miss the cache at nearly every look-up.
Eval Scores[CONFIGURATIONS];

void SetScore(const Material& m, Eval score) {
    MaterialTable[m.Key()].score = score;
    Scores[IndexOf(m)] = score;
}

MaterialEntry ComputeEntry(const Material& m) {
    const EvalParameters& P = Parameters;
    const int wq = m.White(QUEEN), bq = m.Black(QUEEN), wr = m.White(ROOK), br = m.Black(ROOK);
    const int wb = m.White(BISHOP), bb = m.Black(BISHOP), wn = m.White(KNIGHT), bn = m.Black(KNIGHT);
    const int wp = m.White(PAWN), bp = m.Black(PAWN);
    const int dQ = wq - bq, dR = wr - br, dB = wb - bb, dN = wn - bn;
    MaterialEntry e{};
    e.flags = 0;

    const int pieceMaterial = 4 * (wq + bq) + 2 * (wr + br) + wb + bb + wn + bn;
    e.phase = uint16_t((6156 - 256 * pieceMaterial) / 24);

    Eval score = EVAL_ZERO;
    for (PieceType t : {QUEEN, ROOK, BISHOP, KNIGHT, PAWN}) score += P.PIECEVAL[t] * m.Difference(t);
    score += Eval(2 * dN * (wp + bp - 8));

    if ((wb == 2 || bb == 2) && wb != bb) {
        const Eval pair = P.BISHOP_PAIR + P.BISHOP_PAIR_PAWN_FACTOR * (9 - wp - bp);
        if (wb == 2) {
            score += pair;
            if (bn == 0 && bb == 0) score += P.BISHOP_PAIR_NO_MINORS;
        } else {
            score -= pair;
            if (wn == 0 && wb == 0) score -= P.BISHOP_PAIR_NO_MINORS;
        }
    }
    if (wb == 1 && bb == 1 && wn == 0 && bn == 0 && wq == 0 && bq == 0) e.flags |= MAT_BISHOPS_ONLY;

    if (dR != 0 && dR + dB + dN == 0)
        score +=
            (P.EXCHANGE_PAWN_FACTOR * (8 - wp - bp) + P.EXCHANGE_MAJOR_FACTOR * (3 - wq - bq - wr - br)) * dR;

    if (dQ == 1 && dR == -1 && dB == 0 && dN == -1) score += P.QUEEN_VS_ROOK_KNIGHT;
    if (dQ == -1 && dR == 1 && dB == 0 && dN == 1) score -= P.QUEEN_VS_ROOK_KNIGHT;
    if (dQ == 1 && dR == -1 && dB == -1 && dN == 0) score += P.QUEEN_VS_ROOK_BISHOP;
    if (dQ == -1 && dR == 1 && dB == 1 && dN == 0) score -= P.QUEEN_VS_ROOK_BISHOP;

    const bool whitePieces = wq + wr + wb + wn > 0, blackPieces = bq + br + bb + bn > 0;
    const bool whiteAnything = whitePieces || wp > 0, blackAnything = blackPieces || bp > 0;
    if (!whitePieces && !blackPieces)
        e.evaluate = &EvaluatePawnEnding;
    else if (!whiteAnything)
        e.evaluate = &EvaluateKXK<BLACK>;
    else if (!blackAnything)
        e.evaluate = &EvaluateKXK<WHITE>;
    else
        e.evaluate = &EvaluateStandard;
    const uint8_t whiteKind = StrongestKind(wq, wr, wb, wn, wp),
                  blackKind = StrongestKind(bq, br, bb, bn, bp);
    e.strongest = uint8_t(whiteKind | blackKind << 4);

    if (e.evaluate == &EvaluateStandard) {
        const bool whiteBishopPawn = wb == 1 && wp == 1 && wq + wr + wn == 0;
        const bool blackBishopPawn = bb == 1 && bp == 1 && bq + br + bn == 0;
        if (whiteBishopPawn && blackKind != STRONGEST_BARE_KING)
            e.evaluate = &EvaluateKBPX<WHITE>;
        else if (blackBishopPawn && whiteKind != STRONGEST_BARE_KING)
            e.evaluate = &EvaluateKBPX<BLACK>;
    }

    // One minor piece each and nearly no pawns: the pawn up rarely wins.
    if (wq + bq + wr + br == 0 && wb + wn == 1 && bb + bn == 1 && std::abs(wp - bp) == 1 && wp + bp < 5)
        score.eg = Value(score.eg / (4 - std::max(wp, bp)));

    const int men = wq + bq + wr + br + wb + bb + wn + bn + wp + bp + 2;
    if (TablebaseMen > 0 && men <= TablebaseMen) e.flags |= MAT_TABLEBASE;
    if (!whitePieces) e.flags |= MAT_WHITE_NO_PIECES;
    if (!blackPieces) e.flags |= MAT_BLACK_NO_PIECES;

    e.score = score;
    return e;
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

// One comparison of the monotonic step: with the configuration `offset` places earlier in loop
// order, which has fewer of one side's extra pieces of a type. That side is better off with the
// extra pieces, so the score is replaced by the other one if the other has a higher endgame score
// for White's pieces, a lower one for Black's.
struct Comparison {
    int offset;
    bool white;
};

inline void Compare(Eval& score, int index, Comparison c, std::vector<int>& replaced) {
    const Eval other = Scores[index - c.offset];
    if (c.white ? score.eg < other.eg : score.eg > other.eg) {
        score = other;
        replaced.push_back(index);
    }
}

// One pass of the monotonic step over Scores in loop order; appends the indices of the replaced
// scores. Per configuration the types are taken Q, R, B, N, P and for each the configurations with
// 0, 1, ... of the side's extra pieces. The configurations come in blocks of 81 that differ only in
// their pawns, so the comparisons for the pieces are set up once per block.
int MonotonicPass(std::vector<int>& replaced) {
    const size_t before = replaced.size();
    Material m{};
    for (int block = 0; block < CONFIGURATIONS; block += 81) {
        Comparison pieces[8];
        int count = 0;
        for (PieceType t : {QUEEN, ROOK, BISHOP, KNIGHT}) {
            const int w = m.White(t), b = m.Black(t);
            for (int i = 0; i < w - b; ++i) pieces[count++] = {(w - i) * STRIDE[2 * t], true};
            for (int i = 0; i < b - w; ++i) pieces[count++] = {(b - i) * STRIDE[2 * t + 1], false};
        }
        for (int wp = 0; wp <= 8; ++wp)
            for (int bp = 0; bp <= 8; ++bp) {
                const int index = block + wp * STRIDE[2 * PAWN] + bp;
                Eval& score = Scores[index];
                for (int k = 0; k < count; ++k) Compare(score, index, pieces[k], replaced);
                for (int i = 0; i < wp - bp; ++i)
                    Compare(score, index, {(wp - i) * STRIDE[2 * PAWN], true}, replaced);
                for (int i = 0; i < bp - wp; ++i) Compare(score, index, {bp - i, false}, replaced);
            }
        // Next block: step the piece counts, pawns left at zero.
        for (int i = 2 * PAWN - 1; i >= 0 && ++m.count[i] > LIMIT[i]; --i) m.count[i] = 0;
    }
    return int(replaced.size() - before);
}

} // namespace

void BuildMaterialTable() {
    InitializeBitbases();
    for (MaterialEntry& e : MaterialTable) e = {Eval(VALUE_UNKNOWN, VALUE_UNKNOWN), 128, nullptr, 0, 0};
    Material m{};
    int index = 0;
    do {
        const MaterialEntry entry = ComputeEntry(m);
        MaterialTable[m.Key()] = entry;
        Scores[index++] = entry.score;
    } while (Advance(m));
    ApplyOverrides();

    std::vector<int> replaced;
    Replacements.clear();
    do Replacements.push_back(MonotonicPass(replaced));
    while (Replacements.back() > 0);
    for (int i : replaced) MaterialTable[FromIndex(i).Key()].score = Scores[i];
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
