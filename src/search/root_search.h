#pragma once
// The search of the root move list for one principal-variation line.

#include "search/alpha_beta.h"

// Searches root moves k..count-1 of root (all legal) and returns the best score. The best move is
// moved to index k (the others keep their order) and scored; pv receives its line, and keeps the
// line it held when the search is stopped before a move has been searched. Fails soft
// outside (alpha, beta). Each move's score includes its root bias. Prints the current-move lines
// and the analysis status (not in helper threads).
template <SearchVariant V>
Value RootSearch(SearchContext& ctx, int alpha, int beta, Position& root, int depth, ValuatedMove* moves,
                 int count, Move* pv, int k);
