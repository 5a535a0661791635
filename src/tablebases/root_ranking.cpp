/*
 * Orders the root moves by what the tablebases say about the position after each. RankRootMoves
 * checks that tables can apply, tries RankByDistance, falls back to RankByWDL and sorts the
 * result. Both rankers make each move on a child, probe it and negate the answer, which is from
 * the opponent's side. One failed probe drops the whole list, so the two rank scales do not mix.
 */
#include "tablebases/root_ranking.h"

#include <algorithm>

#include "eval/parameters.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace {

// Indexed by wdl + 2. The 899 stays just short of the 900 from which RankByDistance shows a full
// win.
constexpr int WDL_TO_RANK[5] = {-1000, -899, 0, 899, 1000};
constexpr Value TB_DISPLAY_WIN = VALUE_TB_WIN - 1; // a win one ply from the root
constexpr Value WDL_TO_VALUE[5] = {-TB_DISPLAY_WIN, -2, 0, 2, TB_DISPLAY_WIN};

void SortByRank(std::vector<TBRootMove>& moves) {
    // Moves of equal rank keep the order in which they were given.
    std::stable_sort(moves.begin(), moves.end(),
                     [](const TBRootMove& a, const TBRootMove& b) { return a.tbRank > b.tbRank; });
}

std::optional<std::vector<TBRootMove>> RankByDistance(Position& root, std::span<const Move> moves) {
    const int cnt50 = root.DrawPlyCount;
    const bool rep = root.IsRepetition();
    const int pawnValue = Parameters.PIECEVAL[PAWN].eg;
    std::vector<TBRootMove> ranked;
    for (const Move move : moves) {
        Position child(&root);
        if (!child.ApplyMove(move)) return std::nullopt;
        int dtz;
        if (child.DrawPlyCount == 0) {
            const std::optional<WDLResult> reply = ProbeWDLOwned(child);
            if (!reply) return std::nullopt;
            dtz = DTZBeforeZeroing(WDLScore(-reply->wdl));
        } else {
            const std::optional<int> reply = ProbeDTZOwned(child);
            if (!reply) return std::nullopt;
            dtz = -*reply;
            // One more ply for the move itself, away from zero: a reply of -7 becomes 7, then 8.
            dtz = dtz > 0 ? dtz + 1 : dtz < 0 ? dtz - 1 : 0;
        }
        const bool mates = child.Checked() && child.GetResult() == MATE;
        // A reply of -1 has become 2 by the step above, though the mate is already on the board
        // after one ply.
        if (dtz == 2 && mates) dtz = 1;

        // Sure wins rank alike unless the fifty-move rule comes near; losses likewise.
        int r = 0;
        // With dtz 30, a counter of 20 sums to 50 and r is 1000. A counter of 80 sums to 110, so r
        // is 890 and the score 90/200 of a pawn.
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

        // Among sure wins the faster one first, a mate above all; among sure losses the slower.
        const int32_t rank = r == 1000 ? 1200 - dtz + (mates ? 1000 : 0) : r == -1000 ? -1200 - dtz : r;
        // A sure win has dtz of at most 99 and so ranks at least 1101, above the other results; a
        // sure loss ranks at most -1151, below them.
        ranked.push_back({move, rank, score});
    }
    return ranked;
}

std::optional<std::vector<TBRootMove>> RankByWDL(Position& root, std::span<const Move> moves) {
    std::vector<TBRootMove> ranked;
    for (const Move move : moves) {
        Position child(&root);
        if (!child.ApplyMove(move)) return std::nullopt;
        const std::optional<WDLResult> reply = ProbeWDLOwned(child);
        if (!reply) return std::nullopt;
        const int wdl = -reply->wdl;
        ranked.push_back({move, WDL_TO_RANK[wdl + 2], WDL_TO_VALUE[wdl + 2]});
    }
    return ranked;
}

} // namespace

std::optional<std::vector<TBRootMove>> RankRootMoves(const Position& root, std::span<const Move> moves) {
    Position work = root;
    // Without tables TBLargest is 0, which the two kings already exceed.
    if (popcount(work.Occupied()) > Tablebases.TBLargest || (work.CastlingRights & 15)) return std::nullopt;
    std::optional<std::vector<TBRootMove>> ranked = RankByDistance(work, moves);
    if (!ranked) ranked = RankByWDL(work, moves);
    if (ranked) SortByRank(*ranked);
    return ranked;
}
