#pragma once
// Tablebase answers for the search: the win/draw/loss value and the distance to zeroing of a
// position. Tables hold no position whose best move captures (nor, for distances, zeroes the
// fifty-move counter), so each probe first plays those moves itself.

#include <optional>

#include "board/position.h"
#include "tablebases/record.h"

// A win/draw/loss answer for the side to move.
struct WDLResult {
    WDLScore wdl;
    bool zeroingBest; // the best move, found by the capture search, zeroes the fifty-move counter
    bool operator==(const WDLResult&) const = default;
};

// The stored WDL value of pos (K v K is a draw); none without a usable table.
std::optional<WDLScore> ProbeWDLTable(const Position& pos);

// The WDL value of pos for the side to move; none when a table needed is missing or corrupt, or
// castling is still possible, which the tables do not know. pos is left untouched.
std::optional<WDLResult> ProbeWDL(const Position& pos);

// Signed distance in plies to the next zeroing move along the best line (positive: the side to move
// wins; beyond 100 for wins and losses the fifty-move rule spoils), 0 for draws; none when the probe
// failed as above.
std::optional<int> ProbeDTZ(const Position& pos);

// The distance of a position whose best move zeroes the counter: 1 win, 101 cursed win, 0 draw,
// -101 blessed loss, -1 loss.
int DTZBeforeZeroing(WDLScore wdl);

// The same on a position the caller owns and lets the probe overwrite (its move list).
std::optional<WDLResult> ProbeWDLOwned(Position& pos);
std::optional<int> ProbeDTZOwned(Position& pos);
