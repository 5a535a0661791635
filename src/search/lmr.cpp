/*
 * Fills the reduction table during static initialisation, so that no logarithm is computed at
 * lookup.
 */
#include "search/lmr.h"

#include <cmath>

int LMR[64][64];

namespace {
constexpr double LMR_SCALE = 0.5;         // of ln(depth) x ln(index)
constexpr double LMR_MIN_REDUCTION = 0.8; // smaller products reduce nothing
} // namespace

void InitializeLMR() {
    for (int d = 0; d < 64; ++d) {
        for (int m = 0; m < 64; ++m) {
            if (d == 0 || m == 0) {
                LMR[d][m] = 0;
                continue;
            }
            const double r = std::log(double(d)) * std::log(double(m)) * LMR_SCALE;
            // Depth 3, index 4 gives 0.76 and so 0, not the rounded 1; depth 8, index 8 gives
            // 2.16, so 2.
            LMR[d][m] = r < LMR_MIN_REDUCTION ? 0 : int(std::lround(r));
        }
    }
}

namespace {
[[maybe_unused]] const bool lmrReady = (InitializeLMR(), true);
}
