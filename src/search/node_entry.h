#pragma once
// The first steps of every node of the alpha-beta and the quiescence search.

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "board/position.h"
#include "eval/evaluation.h"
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

// A stopped search, the ply limit, a drawn or mated position, or a window that the mate distance
// closes decide the node at once: true, with its value. Otherwise the window is narrowed to the
// scores still possible at this ply.
inline bool DecidedAtEntry(Search& search, Position& pos, int& alpha, int& beta, Value& value) {
    const int ply = pos.Ply;
    if (search.Stopping()) return value = 0, true;
    if (ply >= SEARCH_PLY_LIMIT) return value = Evaluate(pos), true;
    const int result = pos.Result != UNKNOWN ? pos.Result : pos.GetResult();
    if (result == DRAW) return value = VALUE_DRAW, true;
    if (result == MATE) return value = MatedIn(ply), true;
    alpha = std::max<int>(alpha, MatedIn(ply));
    beta = std::min<int>(beta, MateIn(ply + 1));
    if (alpha >= beta) return value = Value(alpha), true;
    return false;
}
