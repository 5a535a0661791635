#include "search/strength.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// The knob the calibration turns: from 2,000 nodes and a 100 cp margin at level 1000 to 4,000,000
// nodes and no margin at level 2800. The budget doubles about every 165 levels and the margin falls
// linearly; below level 1000 the margin keeps growing while the budget soon ends every search at
// the minimum depth. Below level -800 the margin stays at 200 cp and the choice widens instead:
// more lines, the worse ones ever likelier, up to an even choice among 64 at level -3000.
constexpr int LEVEL_MAX = 2800;
constexpr int LEVEL_WIDENING = -800;
constexpr int LEVEL_MIN = -3000;

StrengthLimit AtLevel(int level) {
    constexpr double NODES_AT_1000 = 2000.0;
    constexpr double NODES_AT_2800 = 4000000.0;
    constexpr int MARGIN_AT_1000 = 100;
    constexpr double PREFERENCE = 2.0;
    const double share = double(level - 1000) / (LEVEL_MAX - 1000);
    const double widening =
        std::clamp(double(LEVEL_WIDENING - level) / (LEVEL_WIDENING - LEVEL_MIN), 0.0, 1.0);
    StrengthLimit limit;
    limit.nodes = int64_t(std::llround(NODES_AT_1000 * std::pow(NODES_AT_2800 / NODES_AT_1000, share)));
    limit.margin = MARGIN_AT_1000 * (LEVEL_MAX - std::max(level, LEVEL_WIDENING)) / (LEVEL_MAX - 1000);
    limit.lines = STRENGTH_LINES + int(std::lround(widening * (STRENGTH_LINES_WIDEST - STRENGTH_LINES)));
    limit.preference = PREFERENCE * (1.0 - widening);
    return limit;
}

// The ladder's result (tools/strength/ladder.py; the README has the matches): the rating each
// measured level played at, Fairy-Max 5.0b taken as 2000, rising with the level.
struct CalibrationPoint {
    int rating;
    int level;
};
constexpr CalibrationPoint CALIBRATION[] = {
    {839, -3000}, {914, -2400}, {980, -1900}, {1060, -1500}, {1160, -1200}, {1301, -1000},
    {1377, -900}, {1550, -800}, {1623, 200},  {1721, 1000},  {1826, 1200},  {2002, 1400},
    {2159, 1600}, {2278, 1750}, {2458, 1900}, {2711, 2200},  {2823, 2500},  {2889, 2800}};

} // namespace

StrengthLimit StrengthFor(int elo) {
    // The level whose rating the setting names, linear between measured levels; outside the
    // measured ratings the nearest end.
    const int e = std::clamp(elo, STRENGTH_ELO_MIN, STRENGTH_ELO_MAX);
    const CalibrationPoint* upper = std::find_if(std::begin(CALIBRATION), std::end(CALIBRATION),
                                                 [e](const CalibrationPoint& p) { return p.rating >= e; });
    if (upper == std::begin(CALIBRATION)) return AtLevel(upper->level);
    if (upper == std::end(CALIBRATION)) return AtLevel(std::prev(upper)->level);
    const CalibrationPoint& lower = *std::prev(upper);
    return AtLevel(lower.level +
                   (upper->level - lower.level) * (e - lower.rating) / (upper->rating - lower.rating));
}

int StrengthChooser::Choose(const Value* scores, int count, int margin, double preference) {
    if (count <= 1 || margin <= 0 || std::abs(scores[0]) >= VALUE_KNOWN_WIN) return 0;
    const int n = std::min(count, MAX_ROOT_LINES);
    // Lines searched one after another may come out a little out of order.
    const int best = *std::max_element(scores, scores + n);
    double weights[MAX_ROOT_LINES];
    double total = 0;
    for (int i = 0; i < n; ++i) {
        const int loss = best - scores[i];
        weights[i] = loss >= 0 && loss <= margin ? std::exp(-preference * loss / margin) : 0.0;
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
