#include "search/search.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "board/notation.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "eval/win_rate.h"
#include "platform/line_writer.h"
#include "search/alpha_beta.h"
#include "search/quiescence.h"
#include "search/root_search.h"
#include "search/seams.h"
#include "search/transposition_table.h"

namespace {

// Stable, highest score first; the root list is short and sorted once per line.
void SortByScore(ValuatedMove* begin, ValuatedMove* end) {
    for (ValuatedMove* p = begin + 1; p < end; ++p) {
        const ValuatedMove v = *p;
        ValuatedMove* q = p;
        for (; q > begin && (q - 1)->score < v.score; --q) *q = *(q - 1);
        *q = v;
    }
}

// A copy of pos that uses this thread's fallback material entry when its material is unusual
// (the entry of the thread that built the position may change under it).
void AdoptMaterialEntry(Position& pos) {
    if (pos.MaterialKey == MATERIAL_KEY_UNUSUAL) pos.MaterialEntry = BuildFallbackEntry(pos);
}

} // namespace

Search::Search(TranspositionTable& table)
    : tt(table), tables(std::make_unique<OrderingStatistics>()), rootBias(8) {
    rootBias.max_load_factor(1.0f);
}

Search::~Search() {
    Halt();
    Ponder.store(false);
    { std::lock_guard<std::mutex> wait(thinkMutex); }
    StopHelpers();
}

void Search::EndOfSearchReset() {
    std::lock_guard<std::mutex> guard(thinkMutex);
    ResetAfterSearch();
}

void Search::NewGameReset() {
    std::lock_guard<std::mutex> guard(thinkMutex);
    ResetAfterSearch();
    tables->NewGameReset();
    strengthChooser.Reset();
}

void Search::ResetAfterSearch() {
    BestMove = {MOVE_NONE, VALUE_UNKNOWN};
    Nodes = 0;
    QNodes = 0;
    SelDepth = 0;
    TablebaseHits = 0;
    ClearHelperCounters();
    interruptible.store(false);
    ClearStop();
    Ponder.store(false);
    tables->EndOfSearchReset();
    SearchMoves.clear();
    std::fill(std::begin(RootPV), std::end(RootPV), MOVE_NONE);
}

Value Search::QScore(const Position& pos) {
    Position copy(pos);
    copy.Ply = 0;
    AdoptMaterialEntry(copy);
    const bool stopping = StopFlag.exchange(false);
    HelperCounters uncounted;
    SearchContext ctx{*this, tt, *tables, tables->CounterMoves, &uncounted};
    const Value v = QSearch<HELPER_THREAD>(ctx, -VALUE_INFINITE, VALUE_INFINITE, copy, 0);
    StopFlag.store(stopping);
    return v;
}

void Search::ClearHelperCounters() {
    for (HelperCounters& counters : helperCounters) {
        counters.Nodes.store(0, std::memory_order_relaxed);
        counters.TablebaseHits.store(0, std::memory_order_relaxed);
    }
}

int64_t Search::TotalNodes() const {
    int64_t total = Nodes;
    for (int i = 0; i < activeHelpers; ++i) total += helperCounters[i].Nodes.load(std::memory_order_relaxed);
    return total;
}

int64_t Search::TotalTablebaseHits() const {
    int64_t total = TablebaseHits;
    for (int i = 0; i < activeHelpers; ++i)
        total += helperCounters[i].TablebaseHits.load(std::memory_order_relaxed);
    return total;
}

void Search::AllowInterruption() {
    // Paired with RequestStop: whichever of the two comes second sees the other's store.
    interruptible.store(true);
    if (stopRequested.load()) StopFlag.store(true);
}

void Search::Message(const std::string& text, MessageKind kind) {
    if (SearchListener* const l = Listener())
        l->OnMessage(text, kind);
    else if (kind == MESSAGE_NOTE)
        LogLine(text);
}

std::string Search::PrincipalVariationText(Position pos, int maxLength) {
    Move moves[INFO_PV_LENGTH];
    const int length = LineMoves(pos, std::min(maxLength, INFO_PV_LENGTH), RootPV, &PonderMove, moves);
    std::string text;
    for (int i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        text += MoveToText(moves[i], *pos.Rules);
    }
    return text;
}

namespace {

// The fifty-move rule as match runners and GUIs apply it: after this many plies without a capture or
// a pawn move the game is drawn.
constexpr int FIFTY_MOVE_PLIES = 100;

// How often, up to twice, the position reached after the line's first `length` moves stood before
// since the last capture or pawn move (drawPlies back): hashes[0..length] are the line's positions
// from the root, and before it the root's game history counts, historyPlies deep from rootHistory,
// one ply back.
int Repetitions(const uint64_t* hashes, int length, int drawPlies, const Position* rootHistory,
                int historyPlies) {
    const uint64_t hash = hashes[length];
    const int reach = std::min(drawPlies, length + historyPlies);
    int count = 0;
    int back = 2;
    for (; back <= std::min(reach, length); back += 2)
        if (hashes[length - back] == hash && ++count == 2) return count;
    const Position* p = rootHistory; // `behind` plies before the root
    for (int behind = 1; back <= reach; back += 2) {
        for (; p && behind < back - length; ++behind) p = p->Previous;
        if (!p) break;
        if (p->Hash == hash && ++count == 2) break;
    }
    return count;
}

} // namespace

int Search::LineMoves(Position pos, int maxLength, const Move* line, Move* ponder, Move* out) const {
    // A ponder search's root already holds the predicted move: its variation starts with the reply.
    *ponder = MOVE_NONE;
    // The variation ends where the game is drawn, by a repetition or the fifty-move rule: moves from
    // the table beyond it would be no line of play. The second move, the one to ponder on, is kept
    // after a first repetition, which does not end the game yet.
    uint64_t hashes[INFO_PV_LENGTH + 1];
    hashes[0] = pos.Hash;
    const Position* const rootHistory = pos.Previous;
    const int historyPlies = pos.Ply + GameHistoryPlies;
    bool fromLine = true;
    int length = 0;
    for (int i = 0; i < maxLength; ++i) {
        Position child(&pos);
        bool legal = false;
        Move m = MOVE_NONE;
        if (fromLine && i < PV_LENGTH && line[i] != MOVE_NONE) {
            m = line[i];
            legal = pos.IsPseudoLegal(m) && child.ApplyMove(m);
        }
        if (!legal) {
            fromLine = false;
            m = tt.LookupMove(pos.Hash);
            if (m == MOVE_NONE || !pos.IsPseudoLegal(m)) break;
            child = Position(&pos);
            if (!child.ApplyMove(m)) break;
        }
        out[length++] = m;
        if (i == 1) *ponder = m;
        hashes[length] = child.Hash;
        const int repetitions = Repetitions(hashes, length, child.DrawPlyCount, rootHistory, historyPlies);
        if (child.DrawPlyCount >= FIFTY_MOVE_PLIES || repetitions == 2 || (length >= 2 && repetitions == 1))
            break;
        // The copy advances in place; the hashes above keep its history.
        child.Previous = nullptr;
        pos = child;
    }
    return length;
}

void Search::ReportIteration(const Position& pos, int pvIndex, ReportKind kind) {
    Report(pos, pvIndex, kind, BestMove.score, RootPV);
}

void Search::Report(const Position& pos, int pvIndex, ReportKind kind, Value score, const Move* line) {
    SearchListener* const l = Listener();
    Info info;
    info.kind = kind;
    info.rules = pos.Rules;
    if (kind == REPORT_NO_MOVE) {
        info.inCheck = pos.Checked();
        if (l) l->OnInfo(info);
        return;
    }
    // A book or tablebase move is shown as a search of depth 1 with its expected reply, which also
    // sets the ponder move.
    const bool decided = kind == REPORT_TABLEBASE || kind == REPORT_BOOK;
    const int depth = decided ? std::max(IterationDepth, 1) : IterationDepth;
    const int pvLength = decided ? 2 : depth;
    IterationTime = std::max<int64_t>(1, Timer.Now() - Timer.Start());
    if (!l) return;
    static_assert(INFO_PV_LENGTH > MAX_PLY_DEPTH, "an Info holds the variation of any iteration");
    info.depth = depth;
    info.selDepth = std::max(SelDepth, depth);
    info.multiPv = pvIndex + 1;
    info.score = score;
    info.nodes = TotalNodes();
    info.tbHits = TotalTablebaseHits();
    info.time = IterationTime;
    info.nps = info.nodes * 1000 / info.time;
    info.hashFull = tt.HashFull();
    info.material = WinRateMaterial(pos);
    Move ignored;
    info.pvLength =
        LineMoves(pos, pvLength, line, pvIndex == 0 && line == RootPV ? &PonderMove : &ignored, info.pv);
    l->OnInfo(info);
}

void Search::StartHelpers(int count) {
    nextHelperSlot.store(0);
    activeHelpers =
        helpers.Start(std::min(count, MAX_HELPERS), [this](OrderingStatistics& own) { HelperSearch(own); });
}

void Search::StopHelpers() {
    Halt();
    helpers.Wait();
}

ValuatedMove Search::Think(const Position& pos) {
    std::lock_guard<std::mutex> think(thinkMutex);
    // Declared after the lock: helpers are stopped and joined before it is released, on every path.
    struct HelperGuard {
        Search& search;
        ~HelperGuard() { search.StopHelpers(); }
    } helperGuard{*this};

    IterationTime = 1;
    IterationDepth = 0;
    PonderMove = MOVE_NONE;
    std::fill(std::begin(RootPV), std::end(RootPV), MOVE_NONE);
    RootPosition = pos;
    RootPosition.Ply = 0;
    AdoptMaterialEntry(RootPosition);
    tt.NewSearch();
    activeHelpers = std::clamp(HelperThreads, 0, MAX_HELPERS);
    ClearHelperCounters();
    tt.SetDiscipline(activeHelpers > 0 ? TT_LOCK_FREE : TT_SINGLE_THREAD);

    const MoveList rootMoves = RootPosition.LegalMoves();
    ValuatedMove legal[MAX_ROOT_MOVES];
    const int legalCount = std::min(rootMoves.Size(), MAX_ROOT_MOVES - 1);
    std::copy_n(rootMoves.moves, legalCount, legal);

    if (legalCount == 0) {
        BestMove = {MOVE_NONE, 0};
        ReportIteration(RootPosition, 0, REPORT_NO_MOVE);
        Message("No valid move!", MESSAGE_NOTE);
        return BestMove;
    }
    // Root moves: the search-moves restriction as far as it names legal moves, else all. A book
    // move must be one of them too.
    RootMoveCount = 0;
    for (Move m : SearchMoves) {
        const bool isLegal =
            std::any_of(legal, legal + legalCount, [m](ValuatedMove v) { return v.move == m; });
        const bool seen =
            std::any_of(RootMoves, RootMoves + RootMoveCount, [m](ValuatedMove v) { return v.move == m; });
        if (isLegal && !seen) RootMoves[RootMoveCount++] = {m, VALUE_UNKNOWN};
    }
    SearchMoves.clear();
    if (RootMoveCount == 0) {
        for (int i = 0; i < legalCount; ++i) RootMoves[i] = {legal[i].move, VALUE_UNKNOWN};
        RootMoveCount = legalCount;
    }
    std::optional<Move> bookMove;
    if (legalCount > 1 && OwnBook && BookFile)
        bookMove = book.Probe(*BookFile, RootPosition, false, RootMoves, RootMoveCount);

    bool search = false;
    int depthLimit = std::min(Timer.MaxDepth(), MAX_PLY_DEPTH);
    TablebaseHits = 0;
    ProbeTablebases = MaxTablebasePieces() > 0;
    // Playing on the clock, as opposed to a request for a depth, nodes, a move time or an analysis.
    const TimeMode mode = Timer.Mode();
    const bool onTheClock = mode >= TM_SUDDEN_DEATH && mode <= TM_MOVES_TO_GO_INCREMENT && !Ponder.load();
    bool rankedAnalysis = false;
    if (legalCount == 1) {
        BestMove = {legal[0].move, 0};
        RootMoves[0] = {legal[0].move, VALUE_UNKNOWN};
        RootMoveCount = 1;
        Message("Only one valid move!", MESSAGE_NOTE);
        // On the clock the move is played at once, after one iteration for the line that shows its
        // score; otherwise the engine searches it.
        if (onTheClock) depthLimit = 1;
        search = true;
    } else if (bookMove) {
        BestMove = {*bookMove, 0};
        Message("Book move", MESSAGE_NOTE);
        RootPV[0] = *bookMove;
        Position child(&RootPosition);
        if (child.ApplyMove(*bookMove)) {
            const MoveList legalChild = child.LegalMoves();
            const std::optional<Move> reply =
                book.Probe(*BookFile, child, true, legalChild.moves, legalChild.Size());
            RootPV[1] = reply.value_or(legalChild.Size() > 0 ? legalChild.moves[0].move : MOVE_NONE);
        }
        ReportIteration(RootPosition, 0, REPORT_BOOK);
    } else {
        if (RootPosition.MaterialEntry->flags & MAT_TABLEBASE) {
            ProbeTablebases = false;
            const std::optional<Value> tablebaseScore =
                RankTablebaseRootMoves(RootPosition, RootMoves, RootMoveCount);
            const bool ranked = tablebaseScore.has_value();
            if (ranked && mode == TM_INFINITE && !Ponder.load()) {
                // An analysis searches the ranked moves, with the tables below the root, so that it
                // shows lines and finds the mates the tables only call wins. A move to play is
                // the ranking's: it converts the win within the fifty-move rule.
                ++TablebaseHits;
                ProbeTablebases = true;
                rankedAnalysis = true;
                search = true;
            } else if (ranked) {
                ++TablebaseHits;
                BestMove = {RootMoves[0].move, *tablebaseScore};
                RootPV[0] = BestMove.move;
                ReportIteration(RootPosition, 0, REPORT_TABLEBASE);
                // Further lines show the next-ranked moves with their scores.
                for (int k = 1; k < std::min(MultiPV, RootMoveCount); ++k) {
                    const Move line[PV_LENGTH] = {RootMoves[k].move};
                    Report(RootPosition, k, REPORT_TABLEBASE, RootMoves[k].score, line);
                }
            } else {
                search = true;
            }
        } else {
            search = true;
        }
    }

    weakening = false;
    strengthChoice.lines = 0;
    strengthChoice.chosen = -1;
    if (search) {
        // Tablebase-ranked moves keep their full strength, in an analysis as in play.
        weakening = LimitStrength && legalCount > 1 && !rankedAnalysis;
        rootBias.clear();
        for (int i = 0; i < RootMoveCount; ++i) {
            const Move m = RootMoves[i].move;
            rootBias[m] = TypeOfMove(m) == PROMOTION ? int16_t(-10 * int(PromotionType(m))) : int16_t(0);
        }

        const int c = Parameters.Contempt;
        ContemptEval = RootPosition.Side() == WHITE ? Eval(c, c / 2) : Eval(-c, -c / 2);

        if (depthLimit == 0) {
            const Value eval = Evaluate(RootPosition);
            BestMove = {MOVE_NONE, eval};
            Info info;
            info.kind = REPORT_EVALUATION;
            info.score = eval;
            if (SearchListener* const l = Listener()) l->OnInfo(info);
            return BestMove;
        }

        // The helpers' root list: RootMoves is reordered by this thread while they run.
        std::copy_n(RootMoves, RootMoveCount, helperRoot);
        helperRootCount = RootMoveCount;
        StartHelpers(activeHelpers);
        if (activeHelpers > 0)
            IterativeDeepening<MAIN_THREAD>(depthLimit);
        else
            IterativeDeepening<SINGLE_THREAD>(depthLimit);
        Halt();
        if (weakening) PlayChosenLine();
    }

    if (Ponder.load()) {
        Message("Waiting for opponent..", MESSAGE_NOTE);
        while (Ponder.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (RootPV[0] != MOVE_NONE && RootPV[0] != BestMove.move) {
        Message("PV Move: " + MoveToText(RootPV[0], *RootPosition.Rules) +
                    " Bestmove: " + MoveToText(BestMove.move, *RootPosition.Rules),
                MESSAGE_NOTE);
        BestMove.move = RootPV[0];
    }
    if (BestMove.move == MOVE_NONE) BestMove = RootMoves[0];
    return BestMove;
}

template <int Variant> void Search::IterativeDeepening(int maxDepth) {
    constexpr SearchVariant V = SearchVariant(Variant);
    SearchContext ctx{*this, tt, *tables, tables->CounterMoves, nullptr};
    // A limited strength searches more lines than it shows, to have exact scores to choose from.
    const int shown = std::max(MultiPV, 1);
    const int lines =
        std::min(weakening ? std::max(shown, StrengthFor(StrengthElo).lines) : shown, RootMoveCount);
    int t = 0;
    for (int depth = 1; depth <= maxDepth; ++depth) {
        IterationDepth = depth;
        bool leave = false;
        for (int k = 0; k < lines && !leave; ++k) {
            // Line 0 is the one played; the others only report. Each keeps the variation of its
            // last searched move, so that a stop never leaves a line without one.
            Move* pv = k == 0 ? RootPV : linePV;
            if (k > 0) linePV[0] = MOVE_NONE;
            int delta = 20;
            int alpha = -VALUE_INFINITE, beta = VALUE_INFINITE;
            if (depth >= 5 && MultiPV == 1 && !weakening && std::abs(t) < VALUE_KNOWN_WIN) {
                alpha = std::max(t - delta, -VALUE_BEYOND_INFINITE);
                beta = std::min(t + delta, VALUE_BEYOND_INFINITE);
            }
            // Until the window holds the score: a fail high, too, is searched again with a wider
            // window, so that every root move has been searched against the exact score (a move
            // that only fails high may hide a better one, a mate among them).
            bool done = false;
            ValuatedMove line{MOVE_NONE, VALUE_UNKNOWN};
            for (;;) {
                t = RootSearch<V>(ctx, alpha, beta, RootPosition, depth, RootMoves, RootMoveCount, pv, k);
                SortByScore(RootMoves + k + 1, RootMoves + RootMoveCount);
                if (Stopping()) break;
                const int mid = (alpha + beta) / 2;
                if (alpha < t && t < beta) {
                    line = RootMoves[k];
                    t = line.score;
                    done = true;
                    break;
                }
                if (t >= beta) {
                    if (k < shown) Report(RootPosition, k, REPORT_LOWER_BOUND, Value(t), pv);
                    alpha = mid;
                    beta = std::min(t + delta, VALUE_BEYOND_INFINITE);
                } else {
                    if (k < shown) Report(RootPosition, k, REPORT_UPPER_BOUND, Value(t), pv);
                    if (!Ponder.load()) Timer.ReportFailLow();
                    beta = mid;
                    alpha = std::max(t - delta, -VALUE_BEYOND_INFINITE);
                }
                if (std::abs(t) >= VALUE_KNOWN_WIN) {
                    alpha = -VALUE_INFINITE;
                    beta = VALUE_INFINITE;
                } else {
                    delta *= 3;
                }
            }
            if (done && k == 0) BestMove = line;
            if (depth == 1 && k == 0) AllowInterruption();
            if (weakening && done) {
                strengthLines.scores[k] = line.score;
                std::copy_n(pv, PV_LENGTH, strengthLines.pv[k]);
                if (k == lines - 1) {
                    strengthChoice.lines = lines;
                    strengthChoice.depth = depth;
                    std::copy_n(strengthLines.scores, lines, strengthChoice.scores);
                    std::copy_n(&strengthLines.pv[0][0], lines * PV_LENGTH, &strengthChoice.pv[0][0]);
                    // The budget counts from here on, so that every move has been searched this deep.
                    if (depth >= STRENGTH_MIN_DEPTH) Timer.CapNodeLimit(StrengthFor(StrengthElo).nodes);
                }
            }

            const int64_t now = Timer.Now();
            IterationTime = std::max<int64_t>(1, now - Timer.Start());
            const int64_t nodes = TotalNodes();
            // A depth limit is reached only when every line of the iteration has been searched.
            if (Stopping())
                Message("Iteration cancelled!", MESSAGE_THINKING);
            else if (!Timer.ContinueAfterIteration(depth, BestMove, nodes, now) &&
                     (k == lines - 1 || Timer.Mode() != TM_DEPTH || Timer.LimitReached(nodes, now)))
                RequestStop();
            // The last report counts what every thread has searched.
            if (Stopping()) StopHelpers();
            if (k < shown)
                Report(RootPosition, k, REPORT_EXACT,
                       k == 0 ? BestMove.score
                       : done ? line.score
                              : RootMoves[k].score,
                       pv);
            leave = Stopping();
        }
        IterationNodes[depth - 1] = Nodes;
        if (leave) break;
    }
}

void Search::PlayChosenLine() {
    StrengthChoice& c = strengthChoice;
    if (c.lines == 0) return;
    const StrengthLimit limit = StrengthFor(StrengthElo);
    c.chosen = strengthChooser.Choose(c.scores, c.lines, limit.margin, limit.preference);
    if (c.chosen == 0) return;
    BestMove = {c.pv[c.chosen][0], c.scores[c.chosen]};
    std::copy_n(c.pv[c.chosen], PV_LENGTH, RootPV);
    IterationDepth = c.depth;
    ReportIteration(RootPosition, 0, REPORT_EXACT);
}

void Search::HelperSearch(OrderingStatistics& own) {
    ValuatedMove moves[MAX_ROOT_MOVES];
    const int count = helperRootCount;
    std::copy_n(helperRoot, count, moves);
    Move pv[PV_LENGTH] = {};
    Position root(RootPosition);
    AdoptMaterialEntry(root);
    SearchContext ctx{*this, tt, own, tables->CounterMoves, &helperCounters[nextHelperSlot.fetch_add(1)]};

    int t = 0;
    for (int depth = 1; depth <= MAX_PLY_DEPTH && !Stopping(); ++depth) {
        int delta = 20;
        int alpha = -VALUE_INFINITE, beta = VALUE_INFINITE;
        if (depth >= 5) {
            alpha = std::max(t - delta, -VALUE_BEYOND_INFINITE);
            beta = std::min(t + delta, VALUE_BEYOND_INFINITE);
        }
        // As in the main thread, fail highs and fail lows alike are searched again.
        while (!Stopping()) {
            t = RootSearch<HELPER_THREAD>(ctx, alpha, beta, root, depth, moves, count, pv, 0);
            const int mid = (alpha + beta) / 2;
            if (alpha < t && t < beta) {
                t = moves[0].score;
                break;
            }
            if (t >= beta) {
                alpha = mid;
                beta = std::min(t + delta, VALUE_BEYOND_INFINITE);
            } else {
                alpha = std::max(t - delta, -VALUE_BEYOND_INFINITE);
                beta = mid;
            }
            if (std::abs(t) < VALUE_KNOWN_WIN) {
                delta *= 3;
            } else {
                alpha = -VALUE_INFINITE;
                beta = VALUE_INFINITE;
            }
        }
    }
}
