// The specialised endgame evaluators: their verdicts and scores on hand-checked positions, the draw
// score under contempt, and the colour-mirrored twins.

#include "eval/endgames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "board/bitboards.h"
#include "board/position.h"
#include "eval/evaluation.h"
#include "eval/material_table.h"
#include "eval/mirror_fen.h"
#include "eval/parameters.h"
#include "eval/pawns.h"

namespace {

using Evaluator = Value (*)(Position&);

using test_fen::MirrorFen;

// Evaluators keep their verdicts apart from the draw score only when the contempt is not zero.
class Endgames : public ::testing::Test {
  protected:
    void SetUp() override { ContemptEval = Eval(10, 5); }
    void TearDown() override { ContemptEval = EVAL_ZERO; }

    // The value of the position's own evaluator, for the side to move.
    static Value Special(const std::string& fen, Evaluator expected) {
        Position pos(fen);
        EXPECT_EQ(pos.MaterialEntry->evaluate, expected) << fen;
        return pos.MaterialEntry->evaluate(pos);
    }
    static Value DrawScore(const std::string& fen) {
        const Position pos(fen);
        const Value white = ContemptEval.Blend(pos.MaterialEntry->phase);
        return pos.SideToMove == WHITE ? white : Value(-white);
    }
    static int Blended(const std::string& fen) {
        const Position pos(fen);
        return pos.MaterialEntry->score.Blend(pos.MaterialEntry->phase);
    }
};

TEST_F(Endgames, PushTables) {
    EXPECT_EQ(PushToEdge[A1], 100);
    EXPECT_EQ(PushToEdge[D4], 20);
    EXPECT_EQ(PushToEdge[E5], 20);
    EXPECT_EQ(PushToEdge[B7], 70);
    EXPECT_EQ(PushToEdge[G2], 70);
    EXPECT_EQ(PushToCorner[A1], 200);
    EXPECT_EQ(PushToCorner[H8], 200);
    EXPECT_EQ(PushToCorner[A8], 130);
    EXPECT_EQ(PushToCorner[H1], 130);
    EXPECT_EQ(PushToCorner[C6], 125);
    EXPECT_EQ(PushToCorner[D5], 110);
    EXPECT_EQ(PushClose[1], 0);
    EXPECT_EQ(PushClose[2], 100);
    EXPECT_EQ(PushClose[7], 10);
}

TEST_F(Endgames, DrawScoreIsTheBlendedContemptFromWhitesSide) {
    // K v K, phase 256: the endgame half of the contempt.
    EXPECT_EQ(Special("8/8/3k4/8/8/8/8/4K3 w - - 0 1", &EvaluateDraw), 5);
    EXPECT_EQ(Special("8/8/3k4/8/8/8/8/4K3 b - - 0 1", &EvaluateDraw), -5);
    // K+N+N v K: phase 235.
    EXPECT_EQ(Special("8/8/3k4/8/8/8/8/2NNK3 w - - 0 1", &EvaluateDraw), (21 * 10 + 235 * 5) / 256);
}

TEST_F(Endgames, KXKDrivesTheKingToTheEdge) {
    // K+Q v K: 1025 blended, kings two apart (100), the black king in the corner (100).
    const std::string corner = "8/8/8/8/3Q4/2K5/8/k7 w - - 0 1";
    EXPECT_EQ(Special(corner, &EvaluateKXK<WHITE>), 1025 + 100 + 100 + VALUE_KNOWN_WIN);
    EXPECT_EQ(Special("8/8/8/8/3Q4/2K5/8/k7 b - - 0 1", &EvaluateKXK<WHITE>),
              -(1025 + 200 + VALUE_KNOWN_WIN));
    const Value centre = Special("8/8/8/3k4/8/8/1Q6/2K5 w - - 0 1", &EvaluateKXK<WHITE>);
    EXPECT_GT(Special(corner, &EvaluateKXK<WHITE>), centre);
    EXPECT_GT(centre, VALUE_KNOWN_WIN);
    // K+Q v K+R is driven the same way, with the material of both sides.
    EXPECT_EQ(Special("8/8/8/8/3Q4/2K5/8/k6r w - - 0 1", &EvaluateKXK<WHITE>),
              Blended("8/8/8/8/3Q4/2K5/8/k6r w - - 0 1") + 200 + VALUE_KNOWN_WIN);
}

TEST_F(Endgames, KBNKDrivesTowardsTheBishopsCorner) {
    // Dark-squared bishop (c1): a1 and h8 are the mating corners.
    const Value darkCorner = Special("8/8/8/8/8/2K5/8/k1BN4 w - - 0 1", &EvaluateKBNK<WHITE>);
    const Value lightCorner = Special("k7/8/2K5/8/8/8/8/2BN4 w - - 0 1", &EvaluateKBNK<WHITE>);
    EXPECT_EQ(darkCorner, 100 + 200 + VALUE_KNOWN_WIN);
    EXPECT_EQ(lightCorner, 100 + 130 + VALUE_KNOWN_WIN);
    // Light-squared bishop (d1): the other way round.
    EXPECT_EQ(Special("k7/8/2K5/8/8/8/8/3BN3 w - - 0 1", &EvaluateKBNK<WHITE>), 100 + 200 + VALUE_KNOWN_WIN);
}

TEST_F(Endgames, KPKUsesTheBitbase) {
    // Won with Black to move: 10000 + the pawn's endgame value + its rank index (d4: 3).
    EXPECT_EQ(Special("8/3k4/8/3K4/3P4/8/8/8 b - - 0 1", &EvaluateKPK<WHITE>), -(VALUE_KNOWN_WIN + 100 + 3));
    // Drawn with White to move: exactly 0, not the draw score.
    EXPECT_EQ(Special("8/3k4/8/3K4/3P4/8/8/8 w - - 0 1", &EvaluateKPK<WHITE>), VALUE_DRAW);
    // The black pawn's twin: the mirrored position, files e..h mirrored onto a..d as well.
    EXPECT_EQ(Special("8/8/8/4p3/4k3/8/4K3/8 w - - 0 1", &EvaluateKPK<BLACK>), -(VALUE_KNOWN_WIN + 100 + 3));
    EXPECT_EQ(Special("8/8/8/4p3/4k3/8/4K3/8 b - - 0 1", &EvaluateKPK<BLACK>), VALUE_DRAW);
}

TEST_F(Endgames, KBPKWrongRookPawn) {
    // a-pawn, dark bishop, light promotion square: the defender in the corner draws.
    const std::string corner = "k7/8/8/8/8/8/P7/K1B5 w - - 0 1";
    EXPECT_EQ(Special(corner, &EvaluateKBPK<WHITE>), DrawScore(corner));
    EXPECT_EQ(Special("k7/8/8/8/8/8/P7/K1B5 b - - 0 1", &EvaluateKBPK<WHITE>), DrawScore(corner) * -1);
    // The twin gives the same draw score from White's side, not its negation.
    EXPECT_EQ(Special(MirrorFen(corner), &EvaluateKBPK<BLACK>), -DrawScore(corner));
    // The right bishop wins: material, the pawn's rank, 10000.
    const std::string right = "k7/8/8/8/8/8/P7/KB6 w - - 0 1";
    EXPECT_EQ(Special(right, &EvaluateKBPK<WHITE>), Blended(right) + 1 + VALUE_KNOWN_WIN);
    // The defender runs for the corner: 5 * (2 * (2 - 7) + 3) below the material.
    const std::string race = "8/8/2k5/8/P7/8/8/2B4K w - - 0 1";
    EXPECT_EQ(Special(race, &EvaluateKBPK<WHITE>), Blended(race) - 35);
    // Too slow: won again.
    const std::string late = "8/8/8/7k/P7/8/8/2B4K w - - 0 1";
    EXPECT_EQ(Special(late, &EvaluateKBPK<WHITE>), Blended(late) + 3 + VALUE_KNOWN_WIN);
}

TEST_F(Endgames, KBPXWrongRookPawnAgainstMaterial) {
    const std::string corner = "7k/8/8/8/n7/7P/8/3B1K2 w - - 0 1"; // h-pawn, light bishop, h8 is dark
    EXPECT_EQ(Special(corner, &EvaluateKBPX<WHITE>), DrawScore(corner));
    Position far("8/8/8/2k5/n7/7P/8/3B1K2 w - - 0 1");
    ASSERT_EQ(far.MaterialEntry->evaluate, &EvaluateKBPX<WHITE>);
    const Value standard = EvaluateStandard(far);
    EXPECT_EQ(far.MaterialEntry->evaluate(far), standard);
    EXPECT_GT(standard, DrawScore(corner));
}

TEST_F(Endgames, KQKPSeventhRankPawnsUseTheBitbase) {
    // c-pawn on c2: won with White to move, 10006 + Q - distance(king, pawn) - P.
    EXPECT_EQ(Special("8/8/8/8/3K4/8/2pk4/6Q1 w - - 0 1", &EvaluateKQKP<WHITE>), 10006 + 1025 - 2 - 100);
    EXPECT_EQ(Special("8/8/8/8/3K4/8/2pk4/6Q1 b - - 0 1", &EvaluateKQKP<WHITE>),
              DrawScore("8/8/8/8/3K4/8/2pk4/6Q1 b - - 0 1"));
    // a-pawn, the white king too far: the draw score.
    EXPECT_EQ(Special("8/8/8/8/8/8/pk6/6KQ w - - 0 1", &EvaluateKQKP<WHITE>),
              DrawScore("8/8/8/8/8/8/pk6/6KQ w - - 0 1"));
    // Other files and ranks: a win that grows as the pawn is further from promotion.
    EXPECT_EQ(Special("8/8/8/8/8/8/1pk5/4K2Q w - - 0 1", &EvaluateKQKP<WHITE>), 10000 + 1025 - 3 - 100 - 6);
    EXPECT_EQ(Special("8/8/2p5/8/8/8/2k5/4K2Q w - - 0 1", &EvaluateKQKP<WHITE>), 10000 + 1025 - 5 - 100 - 2);
    // Black's queen against a white pawn on its seventh rank: the mirrored look-up.
    EXPECT_EQ(Special("6q1/2PK4/8/3k4/8/8/8/8 b - - 0 1", &EvaluateKQKP<BLACK>), 10006 + 1025 - 2 - 100);
}

TEST_F(Endgames, KRKPBranches) {
    const struct {
        const char* fen;
        int white; // White's point of view
    } cases[] = {
        // The white king stands in front of the pawn: 550 - distance 3 - 100 + rank 4 + 10000.
        {"7R/8/8/3p1k2/8/8/3K4/8 w - - 0 1", 550 - 3 - 100 + 4 + 10000},
        // The black king is far from the pawn and the rook.
        {"k7/8/8/4p3/8/7K/8/7R w - - 0 1", 550 - 3 - 100 + 4 + 10000},
        // A pawn on its starting square counts one step ahead (e6); r stays the pawn's rank.
        {"k7/4p3/8/8/8/7K/8/7R w - - 0 1", 550 - 3 - 100 + 6 + 10000},
        // The black king escorts the pawn and the white king is far: 8 * (10 - 5).
        {"K6R/8/8/8/8/3pk3/8/8 w - - 0 1", 8 * (10 - 5)},
        // Otherwise by the kings' distances to the square in front of the pawn (d2): 8 * (1 - 1 + 25 + 2).
        {"7R/8/8/8/8/3pk3/8/2K5 b - - 0 1", 8 * (1 - 1 + 25 + 2)},
    };
    for (const auto& c : cases) {
        const Position pos(c.fen);
        EXPECT_EQ(Special(c.fen, &EvaluateKRKP<WHITE>), pos.SideToMove == WHITE ? c.white : -c.white)
            << c.fen;
    }
}

TEST_F(Endgames, MinorPieceAgainstOnePawn) {
    // Knight: d * d - 37 with d the pawn's distance to promotion.
    EXPECT_EQ(Special("8/8/8/8/2p5/6k1/8/N3K3 w - - 0 1", &EvaluateKNKP<WHITE>), 3 * 3 - 37);
    // Bishop: d * d - 38 unless the bishop or the king stops the pawn, then the draw score.
    EXPECT_EQ(Special("8/8/8/8/2p5/6k1/8/4K2B w - - 0 1", &EvaluateKBKP<WHITE>), 3 * 3 - 38);
    const std::string guarded = "8/8/7B/8/2p5/6k1/8/4K3 w - - 0 1"; // h6 sees c1
    EXPECT_EQ(Special(guarded, &EvaluateKBKP<WHITE>), DrawScore(guarded));
    const std::string blocked = "8/8/8/8/2p5/2K3k1/8/7B w - - 0 1"; // the king on c3
    EXPECT_EQ(Special(blocked, &EvaluateKBKP<WHITE>), DrawScore(blocked));
}

TEST_F(Endgames, MinorPieceAgainstPawns) {
    // Knight on b1 against pawns a5 and h4; kings e1 and e5.
    const std::string fen = "8/8/8/p3k3/7p/8/8/1N2K3 w - - 0 1";
    Position pos(fen);
    ASSERT_EQ(pos.MaterialEntry->evaluate, &EvaluateKNKPs<WHITE>);
    const int pawns = pos.PawnEntry->score.Blend(pos.MaterialEntry->phase);
    // No pawn next to the black king; of the pawns' paths a1..a5 and h1..h4 the knight covers a3
    // and its own b1 is not on them; the king covers nothing there (d1, d2, e2, f1, f2).
    EXPECT_EQ(pos.MaterialEntry->evaluate(pos), pawns + 162 - 0 + 1 - 2 * 100);
    // With the black king beside both pawns' paths and one pawn attacked by it.
    const std::string near = "8/8/8/p7/1k5p/8/8/1N2K3 w - - 0 1";
    Position close(near);
    const int nearPawns = close.PawnEntry->score.Blend(close.MaterialEntry->phase);
    EXPECT_EQ(close.MaterialEntry->evaluate(close), nearPawns + 162 - 2 * 1 + 1 - 2 * 100);
    // The bishop's twin for Black.
    EXPECT_EQ(Position("8/1b6/8/8/3k4/8/P6P/4K3 w - - 0 1").MaterialEntry->evaluate, &EvaluateKBKPs<BLACK>);
}

TEST_F(Endgames, KQKRPFortress) {
    // Rook d6 defended by the pawn e7, the pawn by the king: the draw score.
    const std::string fortress = "4k3/4p3/3r4/8/8/8/1Q6/6K1 w - - 0 1";
    EXPECT_EQ(Special(fortress, &EvaluateKQKRP<WHITE>), DrawScore(fortress));
    // The king away from its pawn: the full evaluation.
    Position open("8/4p2k/3r4/8/8/8/1Q6/6K1 w - - 0 1");
    ASSERT_EQ(open.MaterialEntry->evaluate, &EvaluateKQKRP<WHITE>);
    EXPECT_EQ(open.MaterialEntry->evaluate(open), EvaluateStandard(open));
}

TEST_F(Endgames, KQPKQAddsPawnsMobilityAndThreats) {
    Position pos("3q4/8/3k4/8/3P4/8/8/3QK3 w - - 0 1");
    ASSERT_EQ(pos.MaterialEntry->evaluate, &EvaluateKQPKQ<WHITE>);
    const int phase = pos.MaterialEntry->phase;
    const int expected = pos.MaterialEntry->score.Blend(phase) + pos.PawnEntry->score.Blend(phase) +
                         EvaluateMobility(pos).eg + EvaluateThreats(pos, WHITE).eg -
                         EvaluateThreats(pos, BLACK).eg;
    EXPECT_EQ(pos.MaterialEntry->evaluate(pos), expected);
}

TEST_F(Endgames, PawnRace) {
    // White's a6 pawn runs in (t = 2; b2 too, but later) while Black's king is far: the queen
    // minus 100 per step.
    const std::string fen = "8/8/P7/8/8/8/1P6/K6k w - - 0 1";
    Position pos(fen);
    ASSERT_EQ(pos.MaterialEntry->evaluate, &EvaluatePawnEnding);
    const int rest = pos.MaterialEntry->score.Blend(pos.MaterialEntry->phase) + pos.PawnEntry->score.eg +
                     pos.PsqScore.eg + ContemptEval.eg;
    EXPECT_EQ(EvaluatePawnEnding(pos), rest + 1025 - 200);
    // Both pawns run in, Black's one step ahead. With White to move that step is made up: no
    // decided race, and unstoppable pawns add nothing to the sums.
    for (const char* side : {"w", "b"}) {
        Position both(std::string("8/8/P7/8/8/8/6p1/K3k3 ") + side + " - - 0 1");
        const int bothRest = both.MaterialEntry->score.Blend(both.MaterialEntry->phase) +
                             both.PawnEntry->score.eg + both.PsqScore.eg + ContemptEval.eg;
        if (both.SideToMove == WHITE)
            EXPECT_EQ(EvaluatePawnEnding(both), bothRest);
        else // Black's pawn queens first: 100 * 1 - 1025 for White
            EXPECT_EQ(EvaluatePawnEnding(both), -(bothRest + 100 * 1 - 1025));
    }
}

// Every twin evaluates the colour mirror of a position as its original evaluates the position.
TEST_F(Endgames, TwinsMirrorTheirOriginals) {
    ContemptEval = EVAL_ZERO;
    const struct {
        const char* fen;
        Evaluator white, black;
    } cases[] = {
        {"8/8/8/8/3Q4/2K5/8/k7 w - - 0 1", &EvaluateKXK<WHITE>, &EvaluateKXK<BLACK>},
        {"8/8/8/8/3Q4/2K5/8/k6r b - - 0 1", &EvaluateKXK<WHITE>, &EvaluateKXK<BLACK>},
        {"8/8/8/8/8/2K5/8/k1BN4 w - - 0 1", &EvaluateKBNK<WHITE>, &EvaluateKBNK<BLACK>},
        {"k7/8/2K5/8/8/8/8/3BN3 b - - 0 1", &EvaluateKBNK<WHITE>, &EvaluateKBNK<BLACK>},
        {"8/3k4/8/3K4/3P4/8/8/8 b - - 0 1", &EvaluateKPK<WHITE>, &EvaluateKPK<BLACK>},
        {"8/8/8/8/8/7k/5P2/5K2 w - - 0 1", &EvaluateKPK<WHITE>, &EvaluateKPK<BLACK>},
        {"8/8/2k5/8/P7/8/8/2B4K w - - 0 1", &EvaluateKBPK<WHITE>, &EvaluateKBPK<BLACK>},
        {"8/8/8/2k5/n7/7P/8/3B1K2 b - - 0 1", &EvaluateKBPX<WHITE>, &EvaluateKBPX<BLACK>},
        {"8/8/8/8/3K4/8/2pk4/6Q1 w - - 0 1", &EvaluateKQKP<WHITE>, &EvaluateKQKP<BLACK>},
        {"8/8/8/8/8/4K3/5pk1/Q7 w - - 0 1", &EvaluateKQKP<WHITE>, &EvaluateKQKP<BLACK>},
        {"8/8/2p5/8/8/8/2k5/4K2Q b - - 0 1", &EvaluateKQKP<WHITE>, &EvaluateKQKP<BLACK>},
        {"7R/8/8/3p1k2/8/8/3K4/8 w - - 0 1", &EvaluateKRKP<WHITE>, &EvaluateKRKP<BLACK>},
        {"K6R/8/8/8/8/3pk3/8/8 w - - 0 1", &EvaluateKRKP<WHITE>, &EvaluateKRKP<BLACK>},
        {"7R/8/8/8/8/3pk3/8/2K5 b - - 0 1", &EvaluateKRKP<WHITE>, &EvaluateKRKP<BLACK>},
        {"8/8/8/8/2p5/6k1/8/N3K3 b - - 0 1", &EvaluateKNKP<WHITE>, &EvaluateKNKP<BLACK>},
        {"8/8/8/8/2p5/6k1/8/4K2B w - - 0 1", &EvaluateKBKP<WHITE>, &EvaluateKBKP<BLACK>},
        {"8/8/8/p3k3/7p/8/8/1N2K3 w - - 0 1", &EvaluateKNKPs<WHITE>, &EvaluateKNKPs<BLACK>},
        {"8/8/8/p3k3/7p/8/8/1B2K3 b - - 0 1", &EvaluateKBKPs<WHITE>, &EvaluateKBKPs<BLACK>},
        {"3q4/8/3k4/8/3P4/8/8/3QK3 w - - 0 1", &EvaluateKQPKQ<WHITE>, &EvaluateKQPKQ<BLACK>},
        {"8/4p2k/3r4/8/8/8/1Q6/6K1 b - - 0 1", &EvaluateKQKRP<WHITE>, &EvaluateKQKRP<BLACK>},
        {"8/8/P7/8/8/8/6p1/K3k3 w - - 0 1", &EvaluatePawnEnding, &EvaluatePawnEnding},
    };
    for (const auto& c : cases) {
        const std::string mirrored = MirrorFen(c.fen);
        const Value original = Special(c.fen, c.white);
        EXPECT_EQ(Special(mirrored, c.black), original) << c.fen << " / " << mirrored;
    }
}

} // namespace
