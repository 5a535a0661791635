#include "search/strength.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

StrengthLimit StrengthFor(int elo) {
    // Provisional mapping, to be calibrated with a match ladder. The budget doubles about every
    // 165 points, from 2,000 nodes at the bottom to 4,000,000 at the top; the margin falls linearly
    // from 100 cp to 0.
    constexpr double NODES_AT_MIN = 2000.0;
    constexpr double NODES_AT_MAX = 4000000.0;
    constexpr int MARGIN_AT_MIN = 100;
    const int e = std::clamp(elo, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX);
    const double share = double(e - STRENGTH_ELO_MIN) / (STRENGTH_ELO_MAX - STRENGTH_ELO_MIN);
    StrengthLimit limit;
    limit.nodes = int64_t(std::llround(NODES_AT_MIN * std::pow(NODES_AT_MAX / NODES_AT_MIN, share)));
    limit.margin = MARGIN_AT_MIN * (STRENGTH_ELO_MAX - e) / (STRENGTH_ELO_MAX - STRENGTH_ELO_MIN);
    return limit;
}

int StrengthChooser::Choose(const Value* scores, int count, int margin) {
    if (count <= 1 || margin <= 0 || std::abs(scores[0]) >= VALUE_KNOWN_WIN) return 0;
    const int n = std::min(count, MAX_ROOT_LINES);
    // Lines searched one after another may come out a little out of order.
    const int best = *std::max_element(scores, scores + n);
    double weights[MAX_ROOT_LINES];
    double total = 0;
    for (int i = 0; i < n; ++i) {
        const int loss = best - scores[i];
        weights[i] = loss >= 0 && loss <= margin ? std::exp(-2.0 * loss / margin) : 0.0;
        total += weights[i];
    }
    // From the generator's raw output rather than a standard distribution, whose algorithm the
    // library may choose: a game replays the same with every build.
    const double unit = double(generator()) / (double(std::mt19937::max()) + 1.0);
    double pick = total * unit;
    int last = 0;
    for (int i = 0; i < n; ++i) {
        if (weights[i] == 0.0) continue;
        last = i;
        pick -= weights[i];
        if (pick < 0) return i;
    }
    return last;
}
