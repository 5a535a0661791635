#include "search/lmr.h"

#include <cmath>

int LMR[64][64];

void InitializeLMR() {
    for (int d = 0; d < 64; ++d) {
        for (int m = 0; m < 64; ++m) {
            if (d == 0 || m == 0) {
                LMR[d][m] = 0;
                continue;
            }
            const double r = std::log(double(d)) * std::log(double(m)) * 0.5;
            LMR[d][m] = r < 0.8 ? 0 : int(std::lround(r));
        }
    }
}

namespace {
[[maybe_unused]] const bool lmrReady = (InitializeLMR(), true);
}
