// The win-rate model behind UCI_ShowWDL: odds that add up, follow the score and treat both sides alike.

#include "eval/win_rate.h"

#include <gtest/gtest.h>

#include "board/position.h"
#include "eval/score.h"

namespace {

// With the usual values of 1, 3, 3, 5 and 9 a full side makes 8 + 6 + 6 + 10 + 9 = 39, hence 78
// for both; kings add nothing. In the last case rook, knight and the enemy pawn add up, 5 + 3 + 1,
// rather than being set against each other.
TEST(WinRate, MaterialCountsPawnUnitsOfBothSides) {
    const struct {
        const char* fen;
        int material;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 78},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"4k3/p7/8/8/8/8/8/R3K1N1 w - - 0 1", 9},
    };
    for (const auto& c : cases) EXPECT_EQ(WinRateMaterial(Position(c.fen)), c.material) << c.fen;
}

TEST(WinRate, OddsAddUpFollowTheScoreAndAreSymmetric) {
    for (const int material : {0, 10, 30, 58, 78, 100}) {
        // Seeded with the first score of the sweep, so the first pass compares equal odds and each
        // later one compares with the score 25 lower.
        WinDrawLoss last = WinDrawLossOf(-3000, material);
        for (int score = -3000; score <= 3000; score += 25) {
            SCOPED_TRACE("score " + std::to_string(score) + ", material " + std::to_string(material));
            const WinDrawLoss odds = WinDrawLossOf(Value(score), material);
            EXPECT_EQ(odds.win + odds.draw + odds.loss, 1000);
            EXPECT_GE(odds.win, 0);
            EXPECT_GE(odds.draw, 0);
            EXPECT_GE(odds.loss, 0);
            // Not strict: the odds are bounded by 0 and 1000, so neighbouring scores may tie.
            EXPECT_GE(odds.win, last.win);
            EXPECT_LE(odds.loss, last.loss);
            const WinDrawLoss mirrored = WinDrawLossOf(Value(-score), material);
            // Exact equality, so any rounding has to fall alike on wins and losses.
            EXPECT_EQ(odds.win, mirrored.loss);
            EXPECT_EQ(odds.loss, mirrored.win);
            last = odds;
        }
    }
    // A level score is likelier a draw in an ending than with the full board; six pawns up wins.
    EXPECT_GT(WinDrawLossOf(0, 12).draw, WinDrawLossOf(0, 78).draw);
    EXPECT_GT(WinDrawLossOf(600, 40).win, 900);
}

TEST(WinRate, MatesAndTablebaseResultsAreCertain) {
    const struct {
        Value score;
        int win, draw, loss;
    } cases[] = {
        {MateIn(3), 1000, 0, 0},
        {MatedIn(4), 0, 0, 1000},
        {Value(VALUE_TB_WIN - 10), 1000, 0, 0},
        {Value(-VALUE_TB_WIN + 10), 0, 0, 1000},
    };
    for (const auto& c : cases) {
        const WinDrawLoss odds = WinDrawLossOf(c.score, 30);
        EXPECT_EQ(odds.win, c.win) << c.score;
        EXPECT_EQ(odds.draw, c.draw) << c.score;
        EXPECT_EQ(odds.loss, c.loss) << c.score;
    }
}

} // namespace
