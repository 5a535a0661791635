#include "search/quiescence.h"

#include <gtest/gtest.h>

#include <climits>

#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluation.h"
#include "eval/parameters.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace {

class QuiescenceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table.Clear();
        table.SetDiscipline(TT_SINGLE_THREAD);
    }
    // A fresh table for every call, so that no stored bound answers for the search.
    Value QS(const Position& pos, int alpha, int beta, int depth = 0) {
        table.Clear();
        Position copy(pos);
        ctx.NewNode(copy);
        return QSearch<SINGLE_THREAD>(ctx, alpha, beta, copy, depth);
    }
    static Value StandPat(const Position& pos) {
        Position copy(pos);
        return Evaluate(copy);
    }
    bool Stored(uint64_t key) { return table.Probe<TT_SINGLE_THREAD>(key).found; }

    TranspositionTable table{DEFAULT_HASH_MB};
    Search search{table};
    SearchContext ctx{search, table, search.Tables(), search.Tables().CounterMoves};
};

TEST_F(QuiescenceTest, QuietPositionReturnsStandPatClippedToTheWindow) {
    const Position start; // no captures, no quiet checks
    const int sp = StandPat(start);
    EXPECT_EQ(QS(start, -VALUE_INFINITE, VALUE_INFINITE), sp);
    EXPECT_EQ(QS(start, sp + 50, sp + 60), sp + 50); // alpha above the stand pat
    EXPECT_EQ(QS(start, sp - 60, sp - 50), sp - 50); // exactly beta, not the stand pat
    EXPECT_EQ(QS(start, sp - 60, sp + 60), sp);
}

TEST_F(QuiescenceTest, StartPositionQScoreIsTheStaticEvaluation) {
    const Position start;
    EXPECT_EQ(search.QScore(start), StandPat(start));
    EXPECT_EQ(search.Nodes, 0); // the qscore entry counts nothing
}

TEST_F(QuiescenceTest, MatedPositionScoresByPly) {
    const Position mated("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_EQ(QS(mated, -VALUE_INFINITE, VALUE_INFINITE), -VALUE_MATE);
    // The same mate one ply into a search.
    const Position before("rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2");
    Position child(&before);
    ASSERT_TRUE(child.ApplyMove(ParseMove("d8h4", before)));
    table.Clear();
    ctx.NewNode(child);
    EXPECT_EQ(QSearch<SINGLE_THREAD>(ctx, -VALUE_INFINITE, VALUE_INFINITE, child, 0), 1 - VALUE_MATE);
}

TEST_F(QuiescenceTest, DeepNodesResolveTheFirstCaptureByExchange) {
    // e4xd5 wins an undefended queen; at depth -3 the result is stand pat + its value even above beta.
    const Position pos("4k3/8/8/3q4/4P3/8/8/4K3 w - - 0 1");
    const int sp = StandPat(pos);
    const int beta = sp + 100;
    EXPECT_EQ(QS(pos, -VALUE_INFINITE, beta, QS_SEE_DEPTH), sp + Parameters.PIECEVAL[QUEEN].mg);
    // Above that depth the node fails hard at beta.
    EXPECT_EQ(QS(pos, -VALUE_INFINITE, beta, QS_SEE_DEPTH + 1), beta);
}

TEST_F(QuiescenceTest, LosingCapturesAreSkipped) {
    // Qxd5 loses the queen to c6xd5: never searched. Rxe7 wins a queen: searched.
    const Position pos("4k3/4q3/2p5/3p4/8/8/4R3/3QK3 w - - 0 1");
    QS(pos, -VALUE_INFINITE, VALUE_INFINITE);
    Position losing(&pos), winning(&pos);
    ASSERT_TRUE(losing.ApplyMove(ParseMove("d1d5", pos)));
    ASSERT_TRUE(winning.ApplyMove(ParseMove("e2e7", pos)));
    EXPECT_FALSE(Stored(losing.Hash));
    EXPECT_TRUE(Stored(winning.Hash));
}

TEST_F(QuiescenceTest, InCheckQuietEvasionsAreSearched) {
    // Only king steps answer the rook's check; quiet moves are otherwise never searched here.
    const Position pos("4r1k1/8/8/8/8/8/8/4K3 w - - 0 1");
    const Value v = QS(pos, -VALUE_INFINITE, VALUE_INFINITE);
    EXPECT_GT(v, -VALUE_MATE_THRESHOLD);
    for (const char* evasion : {"e1d1", "e1d2", "e1f1", "e1f2"}) {
        Position child(&pos);
        ASSERT_TRUE(child.ApplyMove(ParseMove(evasion, pos)));
        EXPECT_TRUE(Stored(child.Hash)) << evasion;
    }
}

} // namespace
