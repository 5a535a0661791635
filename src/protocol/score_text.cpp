#include "protocol/score_text.h"

#include <cstdlib>

#include "search/search.h"

namespace {

bool IsMateScore(int v) { return std::abs(v) > VALUE_TB_WIN; }

// Moves of a mate: n when mating in n moves, -n when mated in n.
int MateMoves(int v) { return v > 0 ? (VALUE_MATE + 1 - v) / 2 : (-VALUE_MATE - v) / 2; }

int ShownCentipawns(int v) {
    if (std::abs(v) <= VALUE_MATE_THRESHOLD) return v;
    constexpr int shift = VALUE_TB_WIN - 20000;
    return v > 0 ? v - shift : v + shift;
}

} // namespace

std::string UciScore(Value v) {
    return IsMateScore(v) ? "mate " + std::to_string(MateMoves(v))
                          : "cp " + std::to_string(ShownCentipawns(v));
}

std::string UciEvaluationScore(Value v) {
    if (std::abs(v) > VALUE_MATE_THRESHOLD)
        return "mate " + std::to_string(((v > 0 ? VALUE_MATE : -VALUE_MATE) - v) / 2);
    return "cp " + std::to_string(v);
}

int XBoardScore(Value v) {
    if (!IsMateScore(v)) return ShownCentipawns(v);
    return v > 0 ? 100000 + (VALUE_MATE + 1 - v) / 2 : -100000 - (v + VALUE_MATE) / 2;
}
