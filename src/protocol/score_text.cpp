#include "protocol/score_text.h"

#include <cstdlib>

#include "eval/score.h"

namespace {

// Scores beyond the ordinary ones but short of any mate are tablebase wins and losses, shown in
// centipawns near TB_WIN_SHOWN.
int ShownCentipawns(int v) {
    if (std::abs(v) <= VALUE_MATE_THRESHOLD) return v;
    constexpr int shift = VALUE_TB_WIN - TB_WIN_SHOWN;
    return v > 0 ? v - shift : v + shift;
}

} // namespace

std::string UciScore(Value v) {
    return IsMateScore(v) ? "mate " + std::to_string(MateMoves(v))
                          : "cp " + std::to_string(ShownCentipawns(v));
}

std::string UciEvaluationScore(Value v) {
    if (std::abs(v) > VALUE_MATE_THRESHOLD) return "mate " + std::to_string(MateMoves(v));
    return "cp " + std::to_string(v);
}

int XBoardScore(Value v) {
    if (!IsMateScore(v)) return ShownCentipawns(v);
    return (v > 0 ? XBOARD_MATE_SHOWN : -XBOARD_MATE_SHOWN) + MateMoves(v);
}
