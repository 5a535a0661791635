#pragma once
// Ranking the root moves from the tablebases: the search plays the best-ranked move with its
// display score instead of searching.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/position.h"
#include "board/types.h"

struct TBRootMove {
    Move move = MOVE_NONE;
    int32_t tbRank = 0; // higher is better; 1000 and above: a sure win, faster wins higher
    Value tbScore = 0;  // the score to show for the move
};

// moves, the legal moves of root, ranked by the distance tables or failing that by the WDL tables,
// best first; none when root has more men than the largest table, keeps a castling right, or a table
// needed is missing. root is left untouched; its history (Previous chain) is used to see whether it
// was repeated since the last zeroing move.
std::optional<std::vector<TBRootMove>> RankRootMoves(const Position& root, std::span<const Move> moves);
