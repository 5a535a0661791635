#include "tablebases/root_ranking.h"

#include <algorithm>

#include "eval/parameters.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace {

constexpr int WDL_TO_RANK[5] = {-1000, -899, 0, 899, 1000};
constexpr Value TB_DISPLAY_WIN = VALUE_TB_WIN - 1; // a win one ply from the root
constexpr Value WDL_TO_VALUE[5] = {-TB_DISPLAY_WIN, -2, 0, 2, TB_DISPLAY_WIN};

void SortByRank(TBRootMove* moves, int count) {
    std::stable_sort(moves, moves + count,
                     [](const TBRootMove& a, const TBRootMove& b) { return a.tbRank > b.tbRank; });
}

bool RankByDistance(Position& root, TBRootMove* moves, int count) {
    const int cnt50 = root.DrawPlyCount;
    const bool rep = root.IsRepetition();
    const int pawnValue = Parameters.PIECEVAL[PAWN].eg;
    for (int i = 0; i < count; ++i) {
        Position child(&root);
        if (!child.ApplyMove(moves[i].move)) return false;
        ProbeState state = PROBE_OK;
        int dtz;
        if (child.DrawPlyCount == 0) {
            dtz = DTZBeforeZeroing(WDLScore(-ProbeWDLOwned(child, state)));
        } else {
            dtz = -ProbeDTZOwned(child, state);
            dtz = dtz > 0 ? dtz + 1 : dtz < 0 ? dtz - 1 : 0;
        }
        if (state == PROBE_FAIL) return false;
        const bool mates = child.Checked() && child.GetResult() == MATE;
        if (dtz == 2 && mates) dtz = 1;

        // Sure wins rank alike unless the fifty-move rule comes near; losses likewise.
        int r = 0;
        if (dtz > 0)
            r = dtz + cnt50 <= 99 && !rep ? 1000 : 1000 - (dtz + cnt50);
        else if (dtz < 0)
            r = -2 * dtz + cnt50 < 100 ? -1000 : -1000 + (-dtz + cnt50);

        Value score;
        if (r >= 900)
            score = TB_DISPLAY_WIN;
        else if (r > 0)
            score = Value(std::max(3, r - 800) * pawnValue / 200);
        else if (r == 0)
            score = VALUE_DRAW;
        else if (r <= -900)
            score = Value(-TB_DISPLAY_WIN);
        else
            score = Value(std::min(-3, r + 800) * pawnValue / 200);
        moves[i].tbScore = score;

        // Among sure wins the faster one first, a mate above all; among sure losses the slower.
        moves[i].tbRank = r == 1000 ? 1200 - dtz + (mates ? 1000 : 0) : r == -1000 ? -1200 - dtz : r;
    }
    return true;
}

bool RankByWDL(Position& root, TBRootMove* moves, int count) {
    for (int i = 0; i < count; ++i) {
        Position child(&root);
        if (!child.ApplyMove(moves[i].move)) return false;
        ProbeState state = PROBE_OK;
        const int wdl = -ProbeWDLOwned(child, state);
        if (state == PROBE_FAIL) return false;
        moves[i].tbRank = WDL_TO_RANK[wdl + 2];
        moves[i].tbScore = WDL_TO_VALUE[wdl + 2];
    }
    return true;
}

} // namespace

bool RankRootMoves(const Position& root, TBRootMove* moves, int count) {
    Position work = root;
    if (popcount(work.Occupied()) <= Tablebases.TBLargest && !(work.CastlingRights & 15)) {
        if (RankByDistance(work, moves, count) || RankByWDL(work, moves, count)) {
            SortByRank(moves, count);
            return true;
        }
    }
    for (int i = 0; i < count; ++i) moves[i].tbRank = 0;
    return false;
}
