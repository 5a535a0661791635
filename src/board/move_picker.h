#pragma once
// The staged move picker: stage codes, the stage programs and the picker object. A program is a run
// of codes in StageTable ending with STAGE_END; a picker runs one from the start index it is given.

#include <cstdint>

#include "board/position.h"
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

// Good quiet moves picked one at a time before the rest of them are sorted at once.
constexpr int LAZY_QUIET_PICKS = 3;

// Score of the counter move among the quiet moves: above every other quiet score.
constexpr int16_t COUNTER_MOVE_SCORE = 32000;

// The killer slots of one ply: [colour][slot].
using KillerSlots = Move[2][2];
using HistoryPointer = const int16_t (*)[64][64];          // [piece][from][to]
using ContinuationPointer = const int16_t (*)[64][12][64]; // [previous piece][previous to][piece][to]

// The ordering tables a picker reads, all absent by default (perft, ProbCut). The tables are read
// as the stages come, not copied: the search may change them while the picker runs.
struct PickerTables {
    const Move* killers = nullptr; // the two killer slots of the node's ply and side to move
    HistoryPointer history = nullptr;
    ContinuationPointer counterMoveHistory = nullptr;
    ContinuationPointer followUpHistory = nullptr;
    Move counterMove = MOVE_NONE;
};

// Hands out the moves of one node, stage by stage. Every stage appends to the picker's one list, so
// the list holds the moves of all stages entered so far; phaseStart marks where the current stage
// begins. The position must outlive the picker and stay as it is while the picker runs.
class MovePicker {
  public:
    MovePicker(const Position& position, int start, Move hash, const PickerTables& ordering = {})
        : pos(position), stageIndex(start), hashMove(hash), tables(ordering) {}
    MovePicker(const MovePicker&) = delete;
    MovePicker& operator=(const MovePicker&) = delete;

    // The next move, MOVE_NONE at the end of the program.
    Move Next();
    int CurrentStage() const { return StageTable[stageIndex]; }
    // The moves generated so far, of every stage entered. The good quiets not yet handed out may
    // still stand out of their order.
    const MoveList& List() const { return list; }
    // The same list with its first n entries in the order the picker hands them out.
    const MoveList& OrderedList(int n);

  private:
    Move SelectBest(int i);
    void ScoreEvasions(ValuatedMove* first);
    void ScoreQuiets(ValuatedMove* first);
    void OrderNextQuiet();
    bool IsKiller(Move m) const;

    const Position& pos;
    MoveList list;
    int32_t moveIndex = -1; // within the current stage; -1 before the stage has begun
    int32_t phaseStart = 0;
    int32_t stageIndex;
    uint32_t visitedStages = 0;
    Move hashMove;
    ValuatedMove* goodQuietsEnd = nullptr;
    ValuatedMove* orderedEnd = nullptr; // the good quiets before it are in their final order
    int32_t lazyPicks = 0;
    PickerTables tables;
};
