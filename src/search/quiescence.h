#pragma once
// The quiescence search: captures, promotions and (at the horizon or against an exposed king)
// quiet checks; all evasions when in check. Fail-hard: a cutoff returns beta, a node whose moves
// all fail low returns alpha raised to the stand-pat score.

#include "search/alpha_beta.h"

constexpr int QS_SEE_DEPTH = -3;  // at or below, the first move is resolved by exchange evaluation
constexpr int QS_TT_DEPTH = -2;   // the table is probed and written only at or above this depth
constexpr int DELTA_MARGIN = 100; // added to the best capture's value in delta pruning

// depth is 0 at the entry from the main search and falls by one per ply.
template <SearchVariant V> Value QSearch(SearchContext& ctx, int alpha, int beta, Position& pos, int depth);
