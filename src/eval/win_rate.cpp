#include "eval/win_rate.h"

#include <algorithm>
#include <cmath>

#include "board/bitboards.h"
#include "eval/score.h"

namespace {

// Fitted by tools/wdl/fit_wdl.py on 22,000 games of the engine against itself at 5,000 nodes a
// move (tools/wdl/selfplay.sh): a and b are cubic in x = clamp(material, MATERIAL_LOW, 78) / 78.
constexpr double A[4] = {405.0056, -1522.9444, 2205.9129, -1000.2951};
constexpr double B[4] = {13.4235, 591.1691, -1228.8173, 844.4433};
constexpr int MATERIAL_LOW = 10;

double Cubic(const double (&c)[4], double x) { return ((c[3] * x + c[2]) * x + c[1]) * x + c[0]; }

} // namespace

int WinRateMaterial(const Position& pos) {
    return popcount(pos.PieceBB[PAWN]) + 3 * popcount(pos.PieceBB[KNIGHT] | pos.PieceBB[BISHOP]) +
           5 * popcount(pos.PieceBB[ROOK]) + 9 * popcount(pos.PieceBB[QUEEN]);
}

WinDrawLoss WinDrawLossOf(Value score, int material) {
    if (score > VALUE_MATE_THRESHOLD) return {1000, 0, 0};
    if (score < -VALUE_MATE_THRESHOLD) return {0, 0, 1000};
    const double x = std::clamp(material, MATERIAL_LOW, 78) / 78.0;
    // Within the fitted range the cubics stay well inside these bounds; they only keep the odds
    // defined at its ends.
    const double a = std::max(Cubic(A, x), 0.0), b = std::max(Cubic(B, x), 1.0);
    const auto perMille = [a, b](double s) {
        return int(std::lround(1000.0 / (1.0 + std::exp((a - s) / b))));
    };
    WinDrawLoss result;
    result.win = perMille(score);
    result.loss = std::min(perMille(-score), 1000 - result.win);
    result.draw = 1000 - result.win - result.loss;
    return result;
}
