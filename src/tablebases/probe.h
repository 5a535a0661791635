#pragma once
// Tablebase answers for the search: the win/draw/loss value and the distance to zeroing of a
// position. Tables hold no position whose best move captures (nor, for distances, zeroes the
// fifty-move counter), so each probe first plays those moves itself.

#include "board/position.h"
#include "tablebases/record.h"

// The stored WDL value of pos (K v K is a draw); PROBE_FAIL without a usable table.
WDLScore ProbeWDLTable(const Position& pos, ProbeState& state);

// The WDL value of pos for the side to move. state: PROBE_OK, PROBE_ZEROING_BEST (a capture is
// best) or PROBE_FAIL (a table needed is missing or corrupt, or castling is still possible, which
// the tables do not know; the result is then 0). pos is left untouched.
WDLScore ProbeWDL(const Position& pos, ProbeState& state);

// Signed distance in plies to the next zeroing move along the best line (positive: the side to move
// wins; beyond 100 for wins and losses the fifty-move rule spoils); 0 for draws and failures.
int ProbeDTZ(const Position& pos, ProbeState& state);

// The distance of a position whose best move zeroes the counter: 1 win, 101 cursed win, 0 draw,
// -101 blessed loss, -1 loss.
int DTZBeforeZeroing(WDLScore wdl);

// The same on a position the caller owns and lets the probe overwrite (its move list).
WDLScore ProbeWDLOwned(Position& pos, ProbeState& state);
int ProbeDTZOwned(Position& pos, ProbeState& state);
