#pragma once
// Search scores as the protocols show them.

#include <string>

#include "board/types.h"

// UCI: "mate N" (N moves, negative when mated) or "cp N". Tablebase wins and losses, beyond the
// ordinary scores but short of a mate, are shown in centipawns near TB_WIN_SHOWN (TB_WIN_SHOWN -
// ply of the win), so that no client takes them for a mate.
std::string UciScore(Value v);
// UCI, the static evaluation of a search of depth 0: "mate N" beyond the mate threshold, else "cp N".
std::string UciEvaluationScore(Value v);
// XBoard thinking lines: centipawns as under UCI, a mate as XBOARD_MATE_SHOWN + N moves (negated when
// mated).
int XBoardScore(Value v);
