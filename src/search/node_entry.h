#pragma once
// The first steps of every node of the alpha-beta and the quiescence search.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "search/alpha_beta.h"
#include "search/search.h"

// A counter that one thread writes and others read.
inline void Increment(std::atomic<int64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Counts a node. The main thread reads the clock every 1024 nodes (under a millisecond, so that a
// move on a clock of a few milliseconds ends in time); past a limit, on the time or on the nodes of
// all threads, the search stops. Helpers only count.
template <SearchVariant V> inline void CountNode(SearchContext& ctx) {
    Search& search = ctx.search;
    if constexpr (V == HELPER_THREAD) {
        Increment(ctx.counters->Nodes);
    } else {
        ++search.Nodes;
        if ((search.Nodes & 1023) == 0 && !search.Stopping() &&
            search.Timer.LimitReached(V == SINGLE_THREAD ? search.Nodes : search.TotalNodes(),
                                      search.Timer.Now()))
            search.RequestStop();
    }
}

template <SearchVariant V> inline void CountTablebaseHit(SearchContext& ctx) {
    if constexpr (V == HELPER_THREAD)
        Increment(ctx.counters->TablebaseHits);
    else
        ++ctx.search.TablebaseHits;
}

// The static evaluation of the node at pos's ply, evaluated on first use.
inline Value StaticEvaluation(SearchContext& ctx, Position& pos) {
    PlyState& node = ctx.stack[pos.Ply];
    if (node.staticEval == VALUE_UNKNOWN) node.staticEval = Evaluate(pos);
    return Value(node.staticEval);
}

// The static evaluation for the other side of the same board, known or not: the tempo bonus changes
// sides, so that flipping twice restores the value.
inline int16_t NullMoveEvaluation(const Position& pos, int16_t staticEval) {
    if (staticEval == VALUE_UNKNOWN) return staticEval;
    const int phase = pos.MaterialEntry->phase;
    const int tempo = ((256 - phase) * Parameters.TEMPO.mg + phase * Parameters.TEMPO.eg) / 256;
    return int16_t(2 * tempo - staticEval);
}

// A stopped search, the ply limit, a drawn or mated position, or a window that the mate distance
// closes decide the node at once: true, with its value. Otherwise the window is narrowed to the
// scores still possible at this ply.
inline bool DecidedAtEntry(SearchContext& ctx, Position& pos, int& alpha, int& beta, Value& value) {
    const int ply = pos.Ply;
    if (ctx.search.Stopping()) return value = 0, true;
    if (ply >= SEARCH_PLY_LIMIT) return value = StaticEvaluation(ctx, pos), true;
    const int result = pos.Result != UNKNOWN ? pos.Result : pos.GetResult();
    if (result == DRAW) return value = VALUE_DRAW, true;
    if (result == MATE) return value = MatedIn(ply), true;
    alpha = std::max<int>(alpha, MatedIn(ply));
    beta = std::min<int>(beta, MateIn(ply + 1));
    if (alpha >= beta) return value = Value(alpha), true;
    return false;
}
