#pragma once
// The win-rate model: how often the side to move wins, draws and loses from a search score, as
// measured in the engine's own fast games. The win probability is a logistic function of the score,
// 1 / (1 + exp((a - score) / b)), and the loss probability the same of -score; a (the score that wins
// half the games) and b (the spread) depend on the material left. tools/wdl/fit_wdl.py fits them.

#include "board/position.h"
#include "board/types.h"

struct WinDrawLoss {
    int win = 0; // per mille, the three summing to 1000
    int draw = 1000;
    int loss = 0;
};

// The model's material measure: pawn units of both sides (pawn 1, knight and bishop 3, rook 5,
// queen 9); 78 in the start position.
int WinRateMaterial(const Position& pos);

// Per mille for a score of the side to move; mates and tablebase results are certain.
WinDrawLoss WinDrawLossOf(Value score, int material);
