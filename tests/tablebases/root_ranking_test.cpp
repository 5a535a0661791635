// Ranking root moves from the tablebases.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "eval/parameters.h"
#include "syzygy_data.h"
#include "tablebases/probe.h"
#include "tablebases/root_ranking.h"
#include "temp_tables.h"

namespace {

using namespace syzygy_test;

std::vector<Move> LegalMoves(Position pos) {
    pos.GenerateLegalMoves();
    std::vector<Move> moves;
    for (int i = 0; i < pos.MoveListSize(); ++i) moves.push_back(pos.Moves[i].move);
    return moves;
}

// Ranks the legal moves of pos; returns them best first (empty when the ranking fails).
std::vector<TBRootMove> Ranked(const Position& pos) {
    const std::vector<Move> legal = LegalMoves(pos);
    const std::optional<std::vector<TBRootMove>> ranked = RankRootMoves(pos, legal);
    if (!ranked) return {};
    EXPECT_TRUE(std::is_sorted(ranked->begin(), ranked->end(),
                               [](const TBRootMove& a, const TBRootMove& b) { return a.tbRank > b.tbRank; }));
    std::vector<Move> rankedMoves;
    for (const TBRootMove& m : *ranked) rankedMoves.push_back(m.move);
    EXPECT_TRUE(std::is_permutation(rankedMoves.begin(), rankedMoves.end(), legal.begin(), legal.end()))
        << "every legal move is ranked once: " << pos.Fen();
    return *ranked;
}

// The WDL value after m for the side that played it; none when the probe failed.
std::optional<WDLScore> WDLAfter(const Position& pos, Move m) {
    Position child(&pos);
    child.ApplyMove(m);
    const std::optional<WDLResult> result = ProbeWDL(child);
    if (!result) return std::nullopt;
    return WDLScore(-result->wdl);
}

class TablebaseRootRanking : public LoadedTables {};

// Both sides play the top-ranked move: the winner must mate, well inside the fifty-move rule.
TEST_F(TablebaseRootRanking, TopMoveWinsWonPositions) {
    for (const char* fen :
         {"8/8/8/8/8/4k3/8/KQ6 w - - 0 1", "8/8/8/4k3/8/8/8/KR6 w - - 0 1", "8/8/8/8/8/2k5/8/KBN5 w - - 0 1",
          "8/8/3k4/8/8/3K4/3P4/8 w - - 0 1", "8/8/8/8/1k6/8/8/K1R1r3 w - - 0 1"}) {
        std::vector<std::unique_ptr<Position>> game;
        game.push_back(std::make_unique<Position>(fen));
        const Color winner = game.back()->Side();
        bool mated = false;
        for (int ply = 0; ply < 200 && !mated; ++ply) {
            Position& pos = *game.back();
            const std::vector<TBRootMove> moves = Ranked(pos);
            ASSERT_FALSE(moves.empty()) << pos.Fen();
            if (pos.Side() == winner) {
                ASSERT_GE(moves[0].tbRank, 1000) << pos.Fen();
                EXPECT_EQ(moves[0].tbScore, 31871);
                ASSERT_EQ(WDLAfter(pos, moves[0].move), WDL_WIN)
                    << pos.Fen() << " " << MoveToText(moves[0].move, *pos.Rules);
            } else {
                // A long loss ranks a little higher: the fifty-move rule may yet save it.
                EXPECT_LT(moves[0].tbRank, -900);
                EXPECT_EQ(moves[0].tbScore, -31871);
            }
            game.push_back(std::make_unique<Position>(&pos));
            ASSERT_TRUE(game.back()->ApplyMove(moves[0].move));
            ASSERT_LT(game.back()->DrawPlyCount, 100) << fen;
            mated = game.back()->GetResult() == MATE;
        }
        EXPECT_TRUE(mated) << fen;
        EXPECT_EQ(game.back()->Side(), ~winner) << fen;
    }
}

TEST_F(TablebaseRootRanking, DrawingMovesRankAboveLosingOnes) {
    // The king must take the queen.
    std::vector<TBRootMove> moves = Ranked(Position("8/8/8/8/8/8/2k5/K2Q4 b - - 0 1"));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(MoveToText(moves[0].move, STANDARD_CASTLING), "c2d1");
    EXPECT_EQ(moves[0].tbRank, 0);
    EXPECT_EQ(moves[0].tbScore, 0);
    EXPECT_LE(moves[1].tbRank, -1000);
    EXPECT_EQ(moves[1].tbScore, -31871);

    // Black holds the opposition: every move ranked 0 keeps the draw, every other one loses.
    const Position pos("8/8/3k4/8/8/3K4/3P4/8 b - - 0 1");
    moves = Ranked(pos);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].tbRank, 0);
    for (const TBRootMove& m : moves) EXPECT_EQ(WDLAfter(pos, m.move), m.tbRank == 0 ? WDL_DRAW : WDL_LOSS);
}

TEST_F(TablebaseRootRanking, LongestLossRanksFirst) {
    // Distance 18 with the best defence.
    const std::vector<TBRootMove> moves = Ranked(Position("8/8/8/8/8/4k3/8/KQ6 b - - 0 1"));
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].tbRank, -1200 + 18);
    EXPECT_EQ(moves[0].tbScore, -31871);
}

TEST_F(TablebaseRootRanking, MateInOneRanksHighest) {
    const Position pos("1k6/8/1K6/8/8/8/8/7Q w - - 0 1");
    const std::vector<TBRootMove> moves = Ranked(pos);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].tbRank, 1200 - 1 + 1000);
    Position child(&pos);
    child.ApplyMove(moves[0].move);
    EXPECT_EQ(child.GetResult(), MATE);
    // The other moves that keep the win rank as sure wins, below the mates.
    for (const TBRootMove& m : moves) {
        Position after(&pos);
        after.ApplyMove(m.move);
        if (after.GetResult() != MATE && m.tbRank > 0) {
            EXPECT_LT(m.tbRank, 1200);
        }
    }
}

TEST_F(TablebaseRootRanking, FiftyMoveCounterLowersTheRank) {
    // The fastest win needs 15 plies to the next zeroing move; the counter stands at 90.
    const Position fresh("8/8/8/8/8/k7/8/KR6 w - - 0 1");
    ASSERT_EQ(ProbeDTZ(fresh), 15);
    std::vector<TBRootMove> moves = Ranked(fresh);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].tbRank, 1200 - 15);

    moves = Ranked(Position("8/8/8/8/8/k7/8/KR6 w - - 90 1"));
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].tbRank, 1000 - (15 + 90));
    EXPECT_EQ(moves[0].tbScore, 95 * Parameters.PIECEVAL[PAWN].eg / 200); // 47 with the default pawn
}

TEST_F(TablebaseRootRanking, RepetitionSpoilsSureWins) {
    // Ka2 Ke2 Ka1 Ke3 brings the root back.
    std::vector<std::unique_ptr<Position>> game;
    game.push_back(std::make_unique<Position>("8/8/8/8/8/4k3/8/KQ6 w - - 0 1"));
    for (const char* text : {"a1a2", "e3e2", "a2a1", "e2e3"}) {
        Position& pos = *game.back();
        const Move m = ParseMove(text, pos);
        game.push_back(std::make_unique<Position>(&pos));
        ASSERT_TRUE(game.back()->ApplyMove(m)) << text;
    }
    ASSERT_TRUE(game.back()->IsRepetition());
    const std::vector<TBRootMove> moves = Ranked(*game.back());
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0].tbRank, 1000 - (13 + 4));
    EXPECT_EQ(moves[0].tbScore, 31871);
    EXPECT_EQ(WDLAfter(*game.back(), moves[0].move), WDL_WIN);
}

TEST_F(TablebaseRootRanking, RefusesCastlingRightsAndTooManyMen) {
    for (const char* fen : {"4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", "4k3/8/8/8/8/8/6r1/KRQ5 w - - 0 1"}) {
        const std::vector<Move> moves = LegalMoves(Position(fen));
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(RankRootMoves(Position(fen), moves), std::nullopt) << fen;
    }
}

TEST(TablebaseRootRankingAlone, FallsBackToWDLWithoutDistanceTables) {
    if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    TempTables dir({"KQvK.rtbw"});
    ::testing::internal::CaptureStdout();
    InitTablebases(dir.Path());
    ::testing::internal::GetCapturedStdout();

    const Position pos("8/8/8/8/8/4k3/8/KQ6 w - - 0 1");
    const std::vector<TBRootMove> moves = Ranked(pos);
    ASSERT_EQ(moves.size(), 22u);
    for (size_t i = 0; i < moves.size(); ++i) {
        // Qd3+ and Qe4+ give the queen away.
        const bool draw = i >= 20;
        EXPECT_EQ(moves[i].tbRank, draw ? 0 : 1000) << MoveToText(moves[i].move, *pos.Rules);
        EXPECT_EQ(moves[i].tbScore, draw ? 0 : 31871);
        EXPECT_EQ(WDLAfter(pos, moves[i].move), draw ? WDL_DRAW : WDL_WIN);
    }
    // No table at all for this material.
    const std::vector<Move> rook = LegalMoves(Position("8/8/8/4k3/8/8/8/KR6 w - - 0 1"));
    ASSERT_FALSE(rook.empty());
    EXPECT_EQ(RankRootMoves(Position("8/8/8/4k3/8/8/8/KR6 w - - 0 1"), rook), std::nullopt);
    InitTablebases("");
}

} // namespace
