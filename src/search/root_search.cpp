/*
 * Searches the root moves from index k on and returns the best score, fail-soft. The first move
 * gets the full window; later ones get a null window to show that they are no better, and are
 * searched again only when they land between alpha and beta. A new best move goes to index k and
 * its line to pv. Moves before k are neither searched nor moved.
 */
#include "search/root_search.h"

#include <cstring>

#include "search/search.h"

namespace {

template <SearchVariant V> void ReportCurrentMove(Search& search, int depth, Move m, int i, int count) {
    if constexpr (V == HELPER_THREAD) {
        return;
    } else {
        SearchListener* const listener = search.Listener();
        if (!listener || !search.ReportCurrentMove) return;
        CurrentMoveInfo current;
        current.depth = depth;
        current.move = m;
        current.rules = search.RootPosition.Rules;
        current.number = i + 1;
        current.count = count;
        current.elapsed = search.Timer.Now() - search.Timer.Start();
        current.nodes = search.TotalNodes();
        current.analysing = search.Timer.Mode() == TM_INFINITE;
        listener->OnCurrentMove(current);
    }
}

// Root moves from this index on (counted from the first of this iteration), quiet and giving no
// check, are searched one ply shallower first, from this depth on.
constexpr int ROOT_REDUCTION_FIRST_INDEX = 5;
constexpr int ROOT_REDUCTION_MIN_DEPTH = 3;

} // namespace

template <SearchVariant V>
Value RootSearch(SearchContext& ctx, int alpha, int beta, Position& root, int depth, ValuatedMove* moves,
                 int count, Move* pv, int k) {
    constexpr TTDiscipline D = DisciplineOf(V);
    Search& search = ctx.search;
    int best = -VALUE_INFINITE;
    Bound bound = BOUND_UPPER;
    const bool reductionsAllowed = !root.Checked() && depth >= ROOT_REDUCTION_MIN_DEPTH;
    // Only the slot is taken: a stored value never ends the root search, which has to deliver a
    // line and scores.
    TTEntry* const slot = ctx.tt.Probe<D>(root.Hash).slot;
    Move childPv[PV_LENGTH];

    for (int i = k; i < count; ++i) {
        const Move m = moves[i].move;
        ReportCurrentMove<V>(search, depth, m, i, count);

        Position child(&root);
        child.ApplyMove(m, &ctx.tt);
        ctx.NewNode(child);
        const int bias = search.RootBias(m);
        childPv[0] = MOVE_NONE;
        int v;
        if (i == k) {
            // The window is negated and shifted by bias, so that v compares with alpha and beta
            // directly. With alpha 10, beta 50 and bias 5 the child gets -45 to -5, and its -20
            // becomes v = 25.
            v = bias - AlphaBeta<V>(ctx, bias - beta, bias - alpha, child, depth - 1, childPv, false, true,
                                    MOVE_NONE);
        } else {
            // With k = 0 and depth 6, a quiet move at index 5 gets depth 4 instead of 5.
            const bool reduce = reductionsAllowed && i >= k + ROOT_REDUCTION_FIRST_INDEX &&
                                TypeOfMove(m) == NORMAL && root.Board[To(m)] == BLANK && !root.GivesCheck(m);
            v = bias - AlphaBeta<V>(ctx, bias - alpha - 1, bias - alpha, child, depth - 1 - (reduce ? 1 : 0),
                                    childPv, true, true, MOVE_NONE);
            if (reduce && v > alpha && v < beta)
                v = bias - AlphaBeta<V>(ctx, bias - alpha - 1, bias - alpha, child, depth - 1, childPv, true,
                                        true, MOVE_NONE);
            // The null window proved only that v beats alpha; the full window finds its value and
            // line. At or above beta the cutoff below needs no more.
            if (v > alpha && v < beta)
                v = bias - AlphaBeta<V>(ctx, bias - beta, bias - alpha, child, depth - 1, childPv, false,
                                        true, MOVE_NONE);
        }
        // Leaves before the meaningless score of a stopped child reaches moves or pv. If that was
        // the first move, best is still -VALUE_INFINITE and pv unwritten.
        if (search.Stopping()) break;

        moves[i].score = int16_t(v);
        if (v > best) {
            best = v;
            pv[0] = m;
            std::memcpy(pv + 1, childPv, (PV_LENGTH - 1) * sizeof(Move));
            // The moves passed over shift by one and keep their order: with k = 0, A B C D becomes
            // D A B C when D is best.
            const ValuatedMove moved = moves[i];
            std::memmove(moves + k + 1, moves + k, (i - k) * sizeof(ValuatedMove));
            moves[k] = moved;
            if (v >= beta) {
                ctx.tt.Store<D>(slot, root.Hash, ValueToTT(v, 0), BOUND_LOWER, depth, pv[0], VALUE_UNKNOWN);
                return Value(v);
            }
            if (v > alpha) {
                alpha = v;
                bound = BOUND_EXACT;
            }
        }
    }
    // An interrupted search proves no bound: its entry keeps only the move, for ordering.
    if (search.Stopping()) bound = BOUND_NONE;
    ctx.tt.Store<D>(slot, root.Hash, ValueToTT(best, 0), bound, depth, pv[0], VALUE_UNKNOWN);
    return Value(best);
}

template Value RootSearch<SINGLE_THREAD>(SearchContext&, int, int, Position&, int, ValuatedMove*, int, Move*,
                                         int);
template Value RootSearch<MAIN_THREAD>(SearchContext&, int, int, Position&, int, ValuatedMove*, int, Move*,
                                       int);
template Value RootSearch<HELPER_THREAD>(SearchContext&, int, int, Position&, int, ValuatedMove*, int, Move*,
                                         int);
