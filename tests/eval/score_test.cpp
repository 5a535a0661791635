#include "eval/score.h"

#include <gtest/gtest.h>

namespace {

// The side that mates in n moves gives mate at ply 2n - 1; the side mated in n moves is mated at
// ply 2n (mated in 0: mated already).
TEST(MateScore, MovesToMateRoundTripForBothSides) {
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(MateMoves(MateIn(2 * n - 1)), n);
        EXPECT_EQ(MateMoves(MatedIn(2 * n)), -n);
        // What the mated child returns is, negated, the parent's mate.
        EXPECT_EQ(-MatedIn(2 * n - 1), MateIn(2 * n - 1));
        EXPECT_TRUE(IsMateScore(MateIn(2 * n - 1)));
        EXPECT_TRUE(IsMateScore(MatedIn(2 * n)));
    }
    EXPECT_EQ(MateMoves(MatedIn(0)), 0);
    EXPECT_EQ(MatedIn(0), -VALUE_MATE);
}

// Mates lie within MAX_PLY plies; a tablebase win, at any ply, lies below every mate.
TEST(MateScore, BoundaryBetweenMateAndOtherScores) {
    const struct {
        int score;
        bool mate;
    } cases[] = {
        {MateIn(1), true},
        {MateIn(MAX_PLY - 1), true},
        {MatedIn(MAX_PLY - 1), true},
        {MateIn(MAX_PLY), false},
        {VALUE_TB_WIN, false},
        {-VALUE_TB_WIN, false},
        {VALUE_TB_WIN - (MAX_PLY - 1), false},
        {VALUE_MATE_THRESHOLD, false},
        {VALUE_KNOWN_WIN, false},
        {VALUE_DRAW, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMateScore(c.score), c.mate) << c.score;

    // The deepest mates still count their moves: 127 plies are 64 moves of the mating side.
    EXPECT_EQ(MateMoves(MateIn(MAX_PLY - 1)), MAX_PLY / 2);
    EXPECT_EQ(MateMoves(MatedIn(MAX_PLY - 2)), -(MAX_PLY - 2) / 2);
}

} // namespace
