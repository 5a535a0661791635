/*
 * Fits evaluation weights to game results by coordinate descent on the mean squared error between
 * a result and the sigmoid of the static score. A table of fields points into the live Parameters,
 * and TunedValues() turns it into single numbers with a range and a step. Resolve() replaces a
 * position by the quiet leaf of its capture search, so that a trial needs just a static
 * evaluation. LocalSearch() then moves one number at a time and rescores the samples it reaches.
 * Parameters are shared by the worker threads, so they are changed only between parallel runs,
 * after the workers have joined.
 */
#include "tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "board/move_picker.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "eval/pawns.h"
#include "eval/tuning.h"

namespace tuner {

namespace {

// How a field of Parameters is tuned and written back.
enum class Kind {
    EVAL,  // one Eval
    EVALS, // an array of Evals
    INT,   // one int
    INTS,  // an array of ints
    // Like EVALS, but a value may not fall below 0, and DefaultsText() writes seven entries
    // whatever the field's count.
    PIECE_VALUES,
    PSQT, // White's table of one piece type, mirrored into Black's
};

// Describes one field by pointers into the live parameters. Either evals or ints is set, as kind
// demands, and the other is null; count is the number of elements tuned, or visited for PSQT.
struct Field {
    const char* name;
    Kind kind;
    Eval* evals;
    int* ints;
    int count;
    // Names the derived table that TunedValue::Set() must refresh after a change.
    Effect effect;
    PieceType type; // PSQT only
};

// An alias of the live parameters, not a copy: a write through a FIELDS pointer is what the next
// Evaluate() works with.
EvalParameters& P = Parameters;

// The tuned fields of Parameters. Left out: the king's value and the empty square's (fixed), the
// contempt setting and the capture order (not evaluation).
const Field FIELDS[] = {
    {"PIECEVAL", Kind::PIECE_VALUES, P.PIECEVAL, nullptr, KING, Effect::MATERIAL, NO_TYPE},
    {"BISHOP_PAIR", Kind::EVAL, &P.BISHOP_PAIR, nullptr, 1, Effect::MATERIAL, NO_TYPE},
    {"BISHOP_PAIR_PAWN_FACTOR", Kind::EVAL, &P.BISHOP_PAIR_PAWN_FACTOR, nullptr, 1, Effect::MATERIAL,
     NO_TYPE},
    {"BISHOP_PAIR_NO_MINORS", Kind::EVAL, &P.BISHOP_PAIR_NO_MINORS, nullptr, 1, Effect::MATERIAL, NO_TYPE},
    {"EXCHANGE_PAWN_FACTOR", Kind::EVAL, &P.EXCHANGE_PAWN_FACTOR, nullptr, 1, Effect::MATERIAL, NO_TYPE},
    {"EXCHANGE_MAJOR_FACTOR", Kind::EVAL, &P.EXCHANGE_MAJOR_FACTOR, nullptr, 1, Effect::MATERIAL, NO_TYPE},
    {"QUEEN_VS_ROOK_KNIGHT", Kind::EVAL, &P.QUEEN_VS_ROOK_KNIGHT, nullptr, 1, Effect::MATERIAL, NO_TYPE},
    {"QUEEN_VS_ROOK_BISHOP", Kind::EVAL, &P.QUEEN_VS_ROOK_BISHOP, nullptr, 1, Effect::MATERIAL, NO_TYPE},
    {"TEMPO", Kind::EVAL, &P.TEMPO, nullptr, 1, Effect::NONE, NO_TYPE},
    {"KING_DANGER_SCALE", Kind::INT, nullptr, &P.KING_DANGER_SCALE, 1, Effect::NONE, NO_TYPE},
    {"ATTACK_WEIGHT", Kind::INTS, nullptr, P.ATTACK_WEIGHT, 4, Effect::NONE, NO_TYPE},
    {"SAFE_CHECK", Kind::INTS, nullptr, P.SAFE_CHECK, 4, Effect::NONE, NO_TYPE},
    {"KING_RING_ATTACK_FACTOR", Kind::INT, nullptr, &P.KING_RING_ATTACK_FACTOR, 1, Effect::NONE, NO_TYPE},
    {"WEAK_SQUARES_FACTOR", Kind::INT, nullptr, &P.WEAK_SQUARES_FACTOR, 1, Effect::NONE, NO_TYPE},
    {"PINNED_FACTOR", Kind::INT, nullptr, &P.PINNED_FACTOR, 1, Effect::NONE, NO_TYPE},
    {"ATTACK_WITH_QUEEN", Kind::INT, nullptr, &P.ATTACK_WITH_QUEEN, 1, Effect::NONE, NO_TYPE},
    {"MOBILITY_N", Kind::EVALS, P.MOBILITY_N, nullptr, 9, Effect::NONE, NO_TYPE},
    {"MOBILITY_B", Kind::EVALS, P.MOBILITY_B, nullptr, 14, Effect::NONE, NO_TYPE},
    {"MOBILITY_R", Kind::EVALS, P.MOBILITY_R, nullptr, 15, Effect::NONE, NO_TYPE},
    {"MOBILITY_Q", Kind::EVALS, P.MOBILITY_Q, nullptr, 28, Effect::NONE, NO_TYPE},
    {"KNIGHT_CENTER", Kind::EVAL, &P.KNIGHT_CENTER, nullptr, 1, Effect::NONE, NO_TYPE},
    {"KNIGHT_EXTENDED_CENTER", Kind::EVAL, &P.KNIGHT_EXTENDED_CENTER, nullptr, 1, Effect::NONE, NO_TYPE},
    {"THREAT_MINOR_DEFENDED", Kind::EVALS, P.THREAT_MINOR_DEFENDED, nullptr, 6, Effect::NONE, NO_TYPE},
    {"THREAT_ROOK_DEFENDED", Kind::EVALS, P.THREAT_ROOK_DEFENDED, nullptr, 6, Effect::NONE, NO_TYPE},
    {"THREAT_MINOR_WEAK", Kind::EVALS, P.THREAT_MINOR_WEAK, nullptr, 6, Effect::NONE, NO_TYPE},
    {"THREAT_MAJOR_WEAK", Kind::EVALS, P.THREAT_MAJOR_WEAK, nullptr, 6, Effect::NONE, NO_TYPE},
    {"HANGING", Kind::EVAL, &P.HANGING, nullptr, 1, Effect::NONE, NO_TYPE},
    {"KING_THREAT_ONE", Kind::EVAL, &P.KING_THREAT_ONE, nullptr, 1, Effect::NONE, NO_TYPE},
    {"KING_THREAT_MULTIPLE", Kind::EVAL, &P.KING_THREAT_MULTIPLE, nullptr, 1, Effect::NONE, NO_TYPE},
    {"ROOK_OPEN_FILE", Kind::EVAL, &P.ROOK_OPEN_FILE, nullptr, 1, Effect::NONE, NO_TYPE},
    {"ROOK_HALF_OPEN_FILE", Kind::EVAL, &P.ROOK_HALF_OPEN_FILE, nullptr, 1, Effect::NONE, NO_TYPE},
    {"CASTLING_LOST", Kind::EVAL, &P.CASTLING_LOST, nullptr, 1, Effect::NONE, NO_TYPE},
    {"PASSED_PAWN", Kind::EVALS, P.PASSED_PAWN, nullptr, 6, Effect::PAWNS, NO_TYPE},
    {"PASSED_PROTECTED", Kind::EVALS, P.PASSED_PROTECTED, nullptr, 6, Effect::PAWNS, NO_TYPE},
    {"PASSED_BLOCKED", Kind::EVALS, P.PASSED_BLOCKED, nullptr, 5, Effect::NONE, NO_TYPE},
    {"ISOLATED", Kind::EVAL, &P.ISOLATED, nullptr, 1, Effect::PAWNS, NO_TYPE},
    {"BACKWARD", Kind::EVAL, &P.BACKWARD, nullptr, 1, Effect::PAWNS, NO_TYPE},
    {"PAWN_ISLAND", Kind::EVAL, &P.PAWN_ISLAND, nullptr, 1, Effect::PAWNS, NO_TYPE},
    {"CANDIDATE", Kind::EVAL, &P.CANDIDATE, nullptr, 1, Effect::PAWNS, NO_TYPE},
    {"PAWN_LEVER", Kind::EVAL, &P.PAWN_LEVER, nullptr, 1, Effect::PAWNS, NO_TYPE},
    {"DOUBLED", Kind::EVAL, &P.DOUBLED, nullptr, 1, Effect::PAWNS, NO_TYPE},
    {"PAWN_SHELTER", Kind::EVALS, P.PAWN_SHELTER, nullptr, 3, Effect::NONE, NO_TYPE},
    {"PAWN_STORM", Kind::EVALS, P.PAWN_STORM, nullptr, 4, Effect::NONE, NO_TYPE},
    {"QUEEN_TABLE", Kind::PSQT, P.PSQT[MakePiece(QUEEN, WHITE)], nullptr, 64, Effect::NONE, QUEEN},
    {"ROOK_TABLE", Kind::PSQT, P.PSQT[MakePiece(ROOK, WHITE)], nullptr, 64, Effect::NONE, ROOK},
    {"BISHOP_TABLE", Kind::PSQT, P.PSQT[MakePiece(BISHOP, WHITE)], nullptr, 64, Effect::NONE, BISHOP},
    {"KNIGHT_TABLE", Kind::PSQT, P.PSQT[MakePiece(KNIGHT, WHITE)], nullptr, 64, Effect::NONE, KNIGHT},
    {"PAWN_TABLE", Kind::PSQT, P.PSQT[MakePiece(PAWN, WHITE)], nullptr, 64, Effect::NONE, PAWN},
    {"KING_TABLE", Kind::PSQT, P.PSQT[MakePiece(KING, WHITE)], nullptr, 64, Effect::NONE, KING},
};

// Ten times the default either way (at least 100), as the exported options allow.
int Reach(int defaultValue) { return std::max(100, 10 * std::abs(defaultValue)); }

std::string SquareName(int s) {
    return std::string{char('a' + FileOf(Square(s))), char('1' + RankOf(Square(s)))};
}

// Runs body(part, first, last) over 0..count split into `threads` parts and sums what the calls return.
template <class Body> double ParallelSum(size_t count, int threads, Body body) {
    // Below 1 the split would divide by zero or start no worker.
    threads = std::max(1, threads);
    // A worker writes its own slot and no other, so no lock is needed.
    std::vector<double> sums(size_t(threads), 0.0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The parts are contiguous and cover the range without overlap: 10 items on 3 threads give
        // 0..3, 3..6 and 6..10. With fewer items than threads some parts are empty, so body must
        // accept first == last.
        const size_t first = count * size_t(t) / size_t(threads),
                     last = count * size_t(t + 1) / size_t(threads);
        // t, first and last are captured by copy because they change or end with the loop round;
        // sums and body outlive the workers thanks to the join below.
        workers.emplace_back([&, t, first, last] { sums[size_t(t)] = body(size_t(t), first, last); });
    }
    for (std::thread& w : workers) w.join();
    double sum = 0;
    // Added in thread order, not in order of completion, so the rounding of the total does not
    // depend on which worker ends first.
    for (double s : sums) sum += s;
    return sum;
}

// Capture-only quiescence with its principal variation; losing captures (by exchange evaluation)
// are not searched. Returns the side to move's value.
constexpr int MAX_LINE = 24;
// The array cannot overflow: Resolve() starts with depth MAX_LINE, and a ply adds one move while
// using up one unit of depth.
struct Line {
    Move moves[MAX_LINE];
    int length = 0;
};

// Negamax with alpha-beta. Resolve() ignores the returned value and uses the line: an empty one
// means that the position is its own leaf.
int Quiesce(Position& pos, int alpha, int beta, int depth, Line& line) {
    // The caller passes the same childLine for one sibling after another, so the moves of the
    // previous one must be dropped first.
    line.length = 0;
    const int standPat = Evaluate(pos);
    if (pos.Result == UNKNOWN) pos.GetResult();
    // A finished game, spent depth or a static score that already reaches beta ends the search
    // here, with an empty line.
    if (pos.Result != OPEN || depth == 0 || standPat >= beta) return standPat;
    // The side to move need not capture, so the static score is a lower bound that a capture has
    // to beat.
    alpha = std::max(alpha, standPat);
    MovePicker picker(pos, QSEARCH + 1, MOVE_NONE);
    Line childLine;
    for (Move m; (m = picker.Next()) != MOVE_NONE;) {
        if (pos.StaticExchangeSign(m) < 0) continue;
        Position child(&pos);
        // The move is made on a child position, so nothing has to be taken back; a move that
        // ApplyMove refuses is passed over.
        if (!child.ApplyMove(m)) continue;
        // The child scores from the other side, so sign and window are turned round: a window of
        // 20..100 becomes -100..-20, and a child value of -35 counts as 35.
        const int v = -Quiesce(child, -beta, -alpha, depth - 1, childLine);
        // The comparison is strict, so a capture that merely equals the static score leaves the
        // line empty, and among equal captures the first one stays.
        if (v > alpha) {
            alpha = v;
            line.moves[0] = m;
            // Puts the move in front of the child's line, which builds the whole variation on the
            // way back up.
            std::copy(childLine.moves, childLine.moves + childLine.length, line.moves + 1);
            line.length = childLine.length + 1;
            if (v >= beta) break;
        }
    }
    return alpha;
}

// The FEN of the position at the end of the n moves from pos.
std::string LeafFen(const Position& pos, const Move* moves, int n) {
    if (n == 0) return pos.Fen();
    Position child(&pos);
    // If a move cannot be applied, the line is cut short and the last position reached counts as
    // the leaf.
    if (!child.ApplyMove(moves[0])) return pos.Fen();
    return LeafFen(child, moves + 1, n - 1);
}

// Sums the piece-square values afresh from the board. A sum stored in the position goes stale as
// soon as a table entry changes, so the scoring functions here overwrite PsqScore with this one
// before they evaluate.
Eval PsqOf(const Position& pos) {
    Eval sum = EVAL_ZERO;
    for (int s = 0; s < 64; ++s)
        if (pos.Board[s] != BLANK) sum += P.PSQT[pos.Board[s]][s];
    return sum;
}

// Maps a score from White's view to an expected result between 0 and 1. With k = 1 a score of 0
// gives 0.5, 400 gives 1 / (1 + 0.1) = 0.909 and -400 gives 0.091.
double Sigmoid(double k, int whiteScore) { return 1.0 / (1.0 + std::pow(10.0, -k * whiteScore / 400.0)); }

} // namespace

// Writes one number into the live parameters through whole or half, whichever is set, and
// refreshes what is derived from it. It must not run while workers evaluate, since they read the
// same memory.
void TunedValue::Set(int value) const {
    if (whole)
        *whole = value;
    else
        *half = Value(value);
    // Black's entries hold the negated value, so both tables have to change together or the
    // evaluation would favour one colour.
    if (mirror) *mirror = Value(-value);
    // The material table is computed from these weights and would keep the old ones without a
    // rebuild.
    if (effect == Effect::MATERIAL) BuildMaterialTable();
    // Cached pawn scores were computed with the old weight, so they are dropped.
    if (effect == Effect::PAWNS) ClearPawnTable();
}

// Builds the list in the order of FIELDS, which is also the order in which the search visits the
// values. The entries point into the live parameters, so Get() and Set() work on those.
std::vector<TunedValue> TunedValues(const std::vector<std::string>& fixed) {
    const EvalParameters& d = DefaultParameters();
    // Finds a field's default by applying its byte offset within Parameters to the default set,
    // which has the same type. The pointer must therefore lie inside Parameters. Ranges taken from
    // defaults do not drift when the current values have already been changed.
    auto defaultOf = [&d](const void* field) {
        const auto offset = static_cast<const char*>(field) - reinterpret_cast<const char*>(&P);
        return reinterpret_cast<const char*>(&d) + offset;
    };
    std::vector<TunedValue> list;
    // Adds one half of an Eval, middlegame or endgame, as a value of its own.
    auto half = [&](std::string name, Value* target, Effect effect, int step) {
        const int def = *reinterpret_cast<const Value*>(defaultOf(target));
        list.push_back({std::move(name), target, nullptr, nullptr, -Reach(def), Reach(def), step, effect});
    };
    for (const Field& f : FIELDS) {
        const std::string name = f.name;
        for (int i = 0; i < f.count; ++i) {
            // Elements of an array get their index as a suffix, as in MOBILITY_N_MG_3, while a
            // single field stays TEMPO_MG.
            const std::string index = f.count > 1 ? "_" + std::to_string(i) : "";
            switch (f.kind) {
            case Kind::EVAL:
            case Kind::EVALS:
            case Kind::PIECE_VALUES:
                half(name + "_MG" + index, &f.evals[i].mg, f.effect, 1);
                half(name + "_EG" + index, &f.evals[i].eg, f.effect, 1);
                if (f.kind == Kind::PIECE_VALUES) {
                    // The two entries just added are this piece's halves; their lower bound
                    // becomes 0 in place of the negative reach.
                    list[list.size() - 2].low = 0;
                    list[list.size() - 1].low = 0;
                }
                break;
            case Kind::INT:
            case Kind::INTS: {
                // The default sets both range and step: 640 gives -6400..6400 in steps of 10,
                // while 30 gives -300..300 in steps of 1.
                const int def = *reinterpret_cast<const int*>(defaultOf(&f.ints[i]));
                // The king-danger shift divides a 32-bit square; the other weights are large
                // numbers that a step of one would not move measurably.
                if (name == "KING_DANGER_SCALE")
                    list.push_back({name, nullptr, &f.ints[i], nullptr, 0, 30, 1, f.effect});
                else
                    list.push_back({name + index, nullptr, &f.ints[i], nullptr, -Reach(def), Reach(def),
                                    std::max(1, std::abs(def) / 64), f.effect});
                break;
            }
            case Kind::PSQT: {
                // Pawns never stand on the first or last rank.
                if (f.type == PAWN && (RankOf(Square(i)) == 0 || RankOf(Square(i)) == 7)) break;
                // i ^ 56 flips the rank and keeps the file, so White's e2 (12) is paired with
                // Black's e7 (52).
                Eval* black = &P.PSQT[MakePiece(f.type, BLACK)][i ^ 56];
                const std::string square = "_" + SquareName(i);
                half(name + "_MG" + square, &f.evals[i].mg, f.effect, 1);
                list.back().mirror = &black->mg;
                half(name + "_EG" + square, &f.evals[i].eg, f.effect, 1);
                list.back().mirror = &black->eg;
                break;
            }
            }
        }
    }
    // The prefix is compared with the full name, so BISHOP_PAIR also keeps
    // BISHOP_PAIR_PAWN_FACTOR_MG, and KING_TABLE_MG keeps the middlegame half of the whole table.
    std::erase_if(list, [&fixed](const TunedValue& v) {
        return std::any_of(fixed.begin(), fixed.end(),
                           [&v](const std::string& f) { return v.name.starts_with(f); });
    });
    return list;
}

// Fails just when the file cannot be opened. Blank lines are dropped without being counted, and
// lines without the marker are counted in skipped.
bool LoadLines(const std::string& fileName, std::vector<std::string>& training,
               std::vector<std::string>& heldOut, int holdOutTenths, int64_t& skipped) {
    std::ifstream file(fileName);
    if (!file) return false;
    std::vector<std::string> lines;
    skipped = 0;
    for (std::string line; std::getline(file, line);) {
        // Lines that end in CR LF keep the CR after getline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        if (line.find(TUNING_MARKER) == std::string::npos) {
            ++skipped;
            continue;
        }
        lines.push_back(std::move(line));
    }
    // The held-out count is rounded down: 95 lines at one tenth give 9, so split is 86. The file's
    // order is kept, so what stands at its end decides what is held out.
    const size_t split = lines.size() - lines.size() * size_t(std::clamp(holdOutTenths, 0, 10)) / 10;
    training.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.begin() + split));
    heldOut.assign(std::make_move_iterator(lines.begin() + split), std::make_move_iterator(lines.end()));
    return true;
}

// Turns lines into samples: the line's result paired with the leaf of its quiescence search under
// the current parameters. The leaves stay fixed until the next call, even when the parameters
// change.
std::vector<Sample> Resolve(const std::vector<std::string>& lines, int threads, int64_t& skipped) {
    threads = std::max(1, threads);
    std::vector<std::vector<Sample>> parts(static_cast<size_t>(threads));
    std::vector<int64_t> bad(static_cast<size_t>(threads), 0);
    // Pawn scores cached under earlier values must not steer the choice of leaves; this happens
    // before the workers start.
    ClearPawnTable();
    ParallelSum(lines.size(), threads, [&](size_t t, size_t first, size_t last) {
        std::vector<Sample>& out = parts[t];
        out.reserve(last - first);
        Position root, leaf;
        Line line;
        for (size_t i = first; i < last; ++i) {
            const std::string& text = lines[i];
            const size_t marker = text.find(TUNING_MARKER);
            // The FEN is the text before the marker, and the result is read from four characters
            // past the marker's start. Resolve() relies on LoadLines() having removed lines
            // without a marker.
            const double result = std::atof(text.c_str() + marker + 4);
            // Written as a negated range test so that a NaN is rejected as well.
            if (!(result >= 0 && result <= 1) || !root.LoadFen(text.substr(0, marker))) {
                ++bad[t];
                continue;
            }
            Quiesce(root, -VALUE_INFINITE, VALUE_INFINITE, MAX_LINE, line);
            // The leaf is loaded from its FEN instead of being taken from the search, whose
            // positions are gone by now. Leaves with the unusual material key are counted as
            // skipped.
            if (!leaf.LoadFen(LeafFen(root, line.moves, line.length)) ||
                leaf.MaterialKey == MATERIAL_KEY_UNUSUAL) {
                ++bad[t];
                continue;
            }
            out.push_back({leaf, float(result)});
        }
        // ParallelSum wants a number from body; here the work is in parts and bad, and the sum is
        // ignored.
        return 0.0;
    });
    std::vector<Sample> samples;
    skipped = 0;
    // Joining the parts in thread order keeps the samples in the order of the lines, whatever the
    // number of threads.
    for (size_t t = 0; t < parts.size(); ++t) {
        samples.insert(samples.end(), parts[t].begin(), parts[t].end());
        skipped += bad[t];
    }
    return samples;
}

// Takes the samples as non-const because it refreshes their PsqScore; workers do not collide, as
// their ranges are disjoint. An empty set gives 0 and avoids a division by zero.
double MeanSquaredError(std::vector<Sample>& samples, double k, int threads) {
    if (samples.empty()) return 0;
    const double sum = ParallelSum(samples.size(), threads, [&](size_t, size_t first, size_t last) {
        double s = 0;
        for (size_t i = first; i < last; ++i) {
            Position& pos = samples[i].leaf;
            pos.PsqScore = PsqOf(pos);
            const int v = Evaluate(pos);
            // Evaluate() scores for the side to move but the result is White's, so the sign is
            // turned when Black is to move. A won game scored 0 has e = 0.5 and adds 0.25.
            const double e = samples[i].result - Sigmoid(k, pos.Side() == WHITE ? v : -v);
            s += e * e;
        }
        return s;
    });
    return sum / double(samples.size());
}

double FitK(std::vector<Sample>& samples, int threads) {
    // The error is unimodal in K: golden-section search.
    double a = 0.1, b = 4.0;
    // With this ratio, about 0.618, one inner point of the old interval is an inner point of the
    // new one, so a round costs one error evaluation instead of two. From 0.1..4.0 the points are
    // 1.59 and 2.51; if 1.59 is better, the interval becomes 0.1..2.51 with 1.59 as its new d.
    const double g = (std::sqrt(5.0) - 1) / 2;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = MeanSquaredError(samples, c, threads), fd = MeanSquaredError(samples, d, threads);
    // A round shrinks the interval to 0.618 of its width, so 3.9 falls below 0.001 after 18
    // rounds.
    while (b - a > 0.001) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = MeanSquaredError(samples, c, threads);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = MeanSquaredError(samples, d, threads);
        }
    }
    return (a + b) / 2;
}

namespace {

int WhiteScore(Sample& sample) {
    Position& pos = sample.leaf;
    pos.PsqScore = PsqOf(pos);
    const int v = Evaluate(pos);
    return pos.Side() == WHITE ? v : -v;
}

double SquaredError(const Sample& sample, double k, int whiteScore) {
    const double e = sample.result - Sigmoid(k, whiteScore);
    return e * e;
}

// The search keeps every sample's score under the accepted values. A trial change evaluates only
// the samples whose score the value can move at all: those that changed when it was first moved by
// a large probe. (Through the king-danger curve and rounding a change may reach a few others; each
// pass ends with a full recomputation, which corrects the error for them.)
class IncrementalError {
  public:
    // Scores the samples at once, so the parameters must hold the accepted values at this point.
    // threads must be at least 1, because Moved() makes that many parts.
    IncrementalError(std::vector<Sample>& samples, double k, int threads)
        : samples_(samples), k_(k), threads_(threads), scores_(samples.size()) {
        Recompute();
    }

    // Sum of squared errors under the accepted values.
    double Sum() const { return sum_; }
    // Rescores the whole set and replaces the accepted scores and sum. Call it just when the live
    // parameters hold accepted values, or a trial value would become the baseline.
    double Recompute() {
        sum_ = ParallelSum(samples_.size(), threads_, [&](size_t, size_t first, size_t last) {
            double s = 0;
            for (size_t i = first; i < last; ++i)
                s += SquaredError(samples_[i], k_, scores_[i] = WhiteScore(samples_[i]));
            return s;
        });
        return sum_;
    }

    // The samples whose score differs under the current parameters from the accepted one; strong
    // receives the count of those whose score moved by at least strongChange.
    std::vector<uint32_t> Moved(int strongChange, size_t& strong) {
        std::vector<std::vector<uint32_t>> parts(static_cast<size_t>(threads_));
        strong = size_t(ParallelSum(samples_.size(), threads_, [&](size_t t, size_t first, size_t last) {
            double count = 0;
            for (size_t i = first; i < last; ++i) {
                const int change = std::abs(WhiteScore(samples_[i]) - scores_[i]);
                // Indexes are stored in 32 bits, which bounds the number of samples.
                if (change != 0) parts[t].push_back(uint32_t(i));
                if (change >= strongChange) ++count;
            }
            return count;
        }));
        std::vector<uint32_t> moved;
        // The joined list is ascending and free of duplicates. Trial() depends on the latter: a
        // repeated index would let two workers write to the same position and count its change
        // twice.
        for (const auto& part : parts) moved.insert(moved.end(), part.begin(), part.end());
        return moved;
    }

    // The sum under the current parameters, counting only the change on subset; the scores are kept
    // for Accept.
    double Trial(const std::vector<uint32_t>& subset) {
        // trial_ runs parallel to subset, not to samples_: trial_[j] belongs to sample subset[j].
        trial_.resize(subset.size());
        const double delta = ParallelSum(subset.size(), threads_, [&](size_t, size_t first, size_t last) {
            double d = 0;
            for (size_t j = first; j < last; ++j) {
                Sample& sample = samples_[subset[j]];
                trial_[j] = WhiteScore(sample);
                // For a won game whose expected result rises from 0.5 to 0.6 the squared error
                // falls from 0.25 to 0.16, so d changes by -0.09.
                d += SquaredError(sample, k_, trial_[j]) - SquaredError(sample, k_, scores_[subset[j]]);
            }
            return d;
        });
        return trialSum_ = sum_ + delta;
    }
    // Takes over the scores of the last Trial(), which must have been given the same subset;
    // another trial in between would overwrite them.
    void Accept(const std::vector<uint32_t>& subset) {
        for (size_t j = 0; j < subset.size(); ++j) scores_[subset[j]] = trial_[j];
        sum_ = trialSum_;
    }

  private:
    // Held by reference: the vector must outlive this object and keep its size, since scores_ is
    // indexed alike.
    std::vector<Sample>& samples_;
    const double k_;
    const int threads_;
    std::vector<int> scores_, trial_;
    double sum_ = 0, trialSum_ = 0;
};

} // namespace

// Coordinate descent: a pass visits the values in turn and walks one up, or else down, as long as
// the error falls. Between values the live parameters hold accepted numbers, so stopping there
// leaves a usable result. The outcome stays in the parameters themselves; the returned struct
// carries just the statistics.
SearchResult LocalSearch(std::vector<Sample>& samples, const std::vector<TunedValue>& values, double k,
                         int threads, const SearchLimits& limits) {
    SearchResult r;
    if (samples.empty()) return r;
    const double n = double(samples.size());
    IncrementalError error(samples, k, threads);
    r.error = error.Sum() / n;
    ++r.errorEvaluations;
    auto timeUp = [&] { return std::chrono::steady_clock::now() >= limits.deadline; };
    const auto start = std::chrono::steady_clock::now();
    // Filled at a value's first visit and kept for the later passes of this call, which saves a
    // full evaluation per value and pass. A new call, perhaps with new leaves, probes again.
    std::vector<std::vector<uint32_t>> reach(values.size());
    std::vector<size_t> support(values.size(), 0);
    std::vector<bool> probed(values.size(), false);
    while (r.passes < limits.maxPasses && !r.outOfTime) {
        ++r.passes;
        int changed = 0;
        for (size_t index = 0; index < values.size(); ++index) {
            const TunedValue& v = values[index];
            const int old = v.Get();
            if (timeUp()) {
                r.outOfTime = true;
                break;
            }
            if (!probed[index]) {
                constexpr int PROBE_STEPS = 24;
                // The probe goes 24 steps up, or down if the value already stands at its upper
                // limit. From 10 with step 1 it goes to 34, and a sample counts as support when
                // its score moves by at least 24 / 4 = 6.
                const int up = std::clamp(old + PROBE_STEPS * v.step, v.low, v.high);
                const int probe = up != old ? up : std::clamp(old - PROBE_STEPS * v.step, v.low, v.high);
                v.Set(probe);
                // The support: the samples where the value weighs at least a quarter (a half of an
                // Eval counts by the phase).
                reach[index] = error.Moved(std::max(1, std::abs(probe - old) / 4), support[index]);
                // The probe is no candidate: Moved() left the accepted scores alone, so the
                // parameter must return to the value they belong to.
                v.Set(old);
                ++r.errorEvaluations;
                probed[index] = true;
                if (limits.verbose && support[index] < limits.minSupport)
                    std::cout << "  " << v.name << " left: it weighs in " << support[index] << " samples"
                              << std::endl;
            }
            const std::vector<uint32_t>& subset = reach[index];
            if (subset.empty() || support[index] < limits.minSupport) continue;
            // Down is tried just when the first step up brought no gain, since a successful walk
            // leaves this loop.
            for (const int direction : {1, -1}) {
                int current = old;
                for (;;) {
                    const int next = std::clamp(current + direction * v.step, v.low, v.high);
                    // Stops at the limit of the range, where clamping returns the same number. The
                    // deadline is checked after a first accepted step, so a walk that has begun
                    // cannot overrun it by more than the trial in progress.
                    if (next == current || (current != old && timeUp())) break;
                    v.Set(next);
                    const double sum = error.Trial(subset);
                    ++r.errorEvaluations;
                    // An equal sum counts as no gain, so a value does not wander where the error
                    // is flat. Set(current) also restores the derived tables.
                    if (sum >= error.Sum()) {
                        v.Set(current);
                        break;
                    }
                    error.Accept(subset);
                    current = next;
                }
                if (current != old) {
                    ++changed;
                    if (limits.verbose)
                        std::cout << "  " << v.name << " " << old << " -> " << current << "  error "
                                  << error.Sum() / n << std::endl;
                    break;
                }
            }
        }
        // Runs after a stop at the deadline too, so that r.error belongs to the parameters as they
        // stand.
        r.error = error.Recompute() / n;
        if (limits.verbose) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                    .count();
            std::cout << "pass " << r.passes << ": " << changed << " changed, error " << r.error << ", "
                      << seconds << " s" << (r.outOfTime ? " (stopped at the deadline)" : "") << std::endl;
        }
        // The next pass would start from the same parameters, so there is nothing left to gain
        // from single steps.
        if (changed == 0) break;
    }
    return r;
}

// Writes the current values of the fields in FIELDS, including those kept by --fixed or left for
// lack of support. The form follows the kind: an assignment, a Fill call for an array, or a whole
// table for PSQT.
std::string DefaultsText() {
    std::string text;
    char buffer[64];
    auto e = [&buffer](const Eval& v) {
        std::snprintf(buffer, sizeof buffer, "E(%d, %d)", v.mg, v.eg);
        return std::string(buffer);
    };
    for (const Field& f : FIELDS) {
        const std::string name = f.name;
        std::string list;
        switch (f.kind) {
        case Kind::EVAL:
            text += "p." + name + " = " + e(*f.evals) + ";\n";
            break;
        case Kind::INT:
            text += "p." + name + " = " + std::to_string(*f.ints) + ";\n";
            break;
        case Kind::EVALS:
        case Kind::PIECE_VALUES: {
            // The statement fills the complete array, so it also carries the entries beyond
            // f.count, which are not tuned.
            const int count = f.kind == Kind::PIECE_VALUES ? 7 : f.count;
            for (int i = 0; i < count; ++i) list += (i ? ", " : "") + e(f.evals[i]);
            text += "Fill(p." + name + ", {" + list + "});\n";
            break;
        }
        case Kind::INTS:
            for (int i = 0; i < f.count; ++i) list += (i ? ", " : "") + std::to_string(f.ints[i]);
            text += "Fill(p." + name + ", {" + list + "});\n";
            break;
        case Kind::PSQT:
            // As a board is read: rank 8 first.
            for (int i = 0; i < 64; ++i) {
                // i = 0 reads square 56 (a8) and i = 63 reads square 7 (h1). Black's tables are
                // not written, being the negated mirror.
                list += e(f.evals[i ^ 56]) + ",";
                // Ends a row after eight entries: i = 7 gives rank 8 and i = 63 gives rank 1. The
                // comma has to precede the comment, or the comment would swallow it.
                list += i % 8 == 7 ? " // rank " + std::to_string(8 - i / 8) + "\n" : " ";
            }
            text += "constexpr Eval " + name + "[64] = {\n" + list + "};\n";
            break;
        }
    }
    return text;
}

// Lists the exported options that share their storage with a tuned value, with their current
// numbers. TunedValues() is called without prefixes here, so options kept by --fixed are listed
// too.
std::string SetValueText() {
    std::string text;
    const std::vector<TunedValue> tuned = TunedValues();
    for (const TunableParameter& option : TunableParameters()) {
        // Options are matched by address, not by name. The null checks come first because two
        // unset pointers would compare equal and match unrelated options.
        const bool isTuned = std::any_of(tuned.begin(), tuned.end(), [&](const TunedValue& v) {
            return (option.whole && v.whole == option.whole) || (option.half && v.half == option.half);
        });
        if (isTuned) text += "setvalue " + option.name + " " + std::to_string(option.Get()) + "\n";
    }
    return text;
}

} // namespace tuner
