#pragma once
// The node searches. Each exists in three variants with identical move logic:
//   SINGLE_THREAD  main thread, no helpers: single-thread table discipline (exact statistics),
//                  counts nodes and checks the clock;
//   MAIN_THREAD    main thread with helpers running: lock-free discipline, counts and checks;
//   HELPER_THREAD  helper threads: lock-free discipline, counts nodes and tablebase hits into
//                  counters of their own, checks only the stop flag.

#include "board/position.h"
#include "board/types.h"
#include "search/statistics.h"
#include "search/transposition_table.h"

class Search;
struct HelperCounters;

enum SearchVariant : int { SINGLE_THREAD = 0, MAIN_THREAD = 1, HELPER_THREAD = 2 };

constexpr TTDiscipline DisciplineOf(SearchVariant v) {
    return v == SINGLE_THREAD ? TT_SINGLE_THREAD : TT_LOCK_FREE;
}
constexpr bool Counts(SearchVariant v) { return v != HELPER_THREAD; }

// The search state of the node at one ply.
struct PlyState {
    // The static evaluation of the node's position, once known; a null move flips it for the side
    // that passes, and a copy of the node searched at the same ply (internal iterative deepening,
    // the singular test) leaves it as it found it.
    int16_t staticEval = VALUE_UNKNOWN;
};

// Room for every ply a node can stand at: nodes at SEARCH_PLY_LIMIT (MAX_PLY) are cut at entry.
constexpr int SEARCH_STACK_PLIES = MAX_PLY + 1;

// What a search thread works with: the shared search object and its transposition table, its own
// ordering tables, the
// counter-move table shared by all threads, in a helper the counters it counts into (the main
// thread counts into the search object), and its search stack, indexed by ply.
struct SearchContext {
    Search& search;
    TranspositionTable& tt;
    OrderingStatistics& tables;
    CounterMoveTable& counterMoves;
    HelperCounters* counters = nullptr;
    PlyState stack[SEARCH_STACK_PLIES] = {};

    // Makes pos a node new to the search: nothing is known of it at its ply.
    void NewNode(const Position& pos) { stack[pos.Ply] = PlyState{}; }
};

// Fail-soft principal-variation search of pos (a private copy owned by the caller; only the null
// move is made on it, and undone) with depth plies to go. pv receives the best line (PV_LENGTH
// moves, 0-terminated). excludedMove: searched without that move (singular test). A caller that
// searches a position new to the search first calls ctx.NewNode(pos); searching the same position
// again keeps what its ply already knows.
// Returns 0 at once when the search is stopping; the caller discards such results.
template <SearchVariant V>
Value AlphaBeta(SearchContext& ctx, int alpha, int beta, Position& pos, int depth, Move* pv, bool cutNode,
                bool allowPruning, Move excludedMove);

// Margins of whole-node futility by depth.
constexpr int FUTILITY_MARGIN[4] = {0, 325, 490, 1025};
