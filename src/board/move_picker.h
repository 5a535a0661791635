#pragma once
// The staged move picker: stage codes and the stage programs. A program is a run of codes in
// StageTable ending with STAGE_END; the search starts one by setting the position's stage index.

#include <cstdint>

#include "board/types.h"

constexpr int STAGE_BAD_CAPTURES = 2;
constexpr int STAGE_GOOD_CAPTURES = 3;
constexpr int STAGE_EVASIONS = 6;
constexpr int STAGE_QUIET_CHECKS = 7;
constexpr int STAGE_HASH_MOVE = 12;
constexpr int STAGE_KILLERS = 13;
constexpr int STAGE_UNDERPROMOTIONS = 15;
constexpr int STAGE_GOOD_QUIETS = 16;
constexpr int STAGE_OTHER_QUIETS = 17;
constexpr int STAGE_END = 20;

// Start indices of the programs. Each begins with the hash-move stage; starting one index later
// skips it (no hash move, or perft).
constexpr int MAIN_SEARCH = 0;          // not in check
constexpr int QSEARCH = 8;              // captures only
constexpr int CHECK_EVASION = 12;       // side to move in check
constexpr int QSEARCH_WITH_CHECKS = 16; // captures and quiet checks

// One program per line, at the start indices above.
// clang-format off
constexpr int StageTable[22] = {
    STAGE_HASH_MOVE, STAGE_GOOD_CAPTURES, STAGE_KILLERS, STAGE_BAD_CAPTURES, STAGE_GOOD_QUIETS,
        STAGE_OTHER_QUIETS, STAGE_UNDERPROMOTIONS, STAGE_END,
    STAGE_HASH_MOVE, STAGE_GOOD_CAPTURES, STAGE_BAD_CAPTURES, STAGE_END,
    STAGE_HASH_MOVE, STAGE_EVASIONS, STAGE_UNDERPROMOTIONS, STAGE_END,
    STAGE_HASH_MOVE, STAGE_GOOD_CAPTURES, STAGE_BAD_CAPTURES, STAGE_QUIET_CHECKS, STAGE_UNDERPROMOTIONS,
        STAGE_END};
// clang-format on

// Score of the counter move among the quiet moves: above every other quiet score.
constexpr int16_t COUNTER_MOVE_SCORE = 32000;
