#include "search/alpha_beta.h"

#include <gtest/gtest.h>

#include <climits>

#include "board/notation.h"
#include "board/position.h"
#include "board/zobrist.h"
#include "eval/evaluation.h"
#include "search/lmr.h"
#include "search/node_entry.h"
#include "search/quiescence.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace {

class AlphaBetaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table.Clear();
        table.SetDiscipline(TT_SINGLE_THREAD);
    }
    Value AB(Position& pos, int alpha, int beta, int depth, bool allowPruning = true, bool cutNode = false) {
        Move pv[PV_LENGTH] = {};
        ctx.NewNode(pos);
        return AlphaBeta<SINGLE_THREAD>(ctx, alpha, beta, pos, depth, pv, cutNode, allowPruning, MOVE_NONE);
    }
    void Put(uint64_t key, Value value, Bound bound, int depth, Move move = MOVE_NONE) {
        table.Store<TT_SINGLE_THREAD>(table.Probe<TT_SINGLE_THREAD>(key).slot, key, value, bound, depth, move,
                                      VALUE_UNKNOWN);
    }
    bool Stored(uint64_t key) { return table.Probe<TT_SINGLE_THREAD>(key).found; }

    TranspositionTable table{DEFAULT_HASH_MB};
    Search search{table};
    SearchContext ctx{search, table, search.Tables(), search.Tables().CounterMoves};
};

TEST_F(AlphaBetaTest, CheckmateWinsOverATableEntry) {
    const Position before("7k/8/6K1/8/8/8/6Q1/8 w - - 0 1");
    Position mated(&before);
    ASSERT_TRUE(mated.ApplyMove(ParseMove("g2g7", before)));
    Put(mated.Hash, 777, BOUND_EXACT, 100);
    EXPECT_EQ(AB(mated, -VALUE_INFINITE, VALUE_INFINITE, 5), 1 - VALUE_MATE);
}

TEST_F(AlphaBetaTest, DepthIsClampedTo127) {
    // Only a search clamped to 127 plies can take the depth-127 entry's cutoff (and return at once).
    Position start;
    Put(start.Hash, 123, BOUND_EXACT, MAX_PLY_DEPTH);
    EXPECT_EQ(AB(start, -VALUE_INFINITE, VALUE_INFINITE, 200), 123);
}

TEST_F(AlphaBetaTest, DepthZeroIsTheQuiescenceSearch) {
    const Position pos("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    for (int window : {30, 400}) {
        Position a(pos), b(pos);
        table.Clear();
        const Value ab = AB(a, -window, window, 0);
        table.Clear();
        ctx.NewNode(b);
        const Value qs = QSearch<SINGLE_THREAD>(ctx, -window, window, b, 0);
        EXPECT_EQ(ab, qs);
    }
}

TEST_F(AlphaBetaTest, NodesAtThePlyLimitReturnTheStaticEvaluation) {
    const Position pos("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    Position atLimit(pos), reference(pos);
    atLimit.Ply = SEARCH_PLY_LIMIT;
    EXPECT_EQ(AB(atLimit, -VALUE_INFINITE, VALUE_INFINITE, 6), Evaluate(reference));
    EXPECT_FALSE(Stored(pos.Hash));
    // Just below the limit the node searches (and writes the killers two plies further on).
    Position below(pos);
    below.Ply = SEARCH_PLY_LIMIT - 1;
    AB(below, -VALUE_INFINITE, VALUE_INFINITE, 3);
    EXPECT_TRUE(Stored(pos.Hash));
}

// A knight each, kings shut in by their pawns: no piece can lose a tempo (knights and these kings
// only return in an even number of moves), so the position with the other side to move can only
// arise from a null move made at the root.
class NullMoveTest : public AlphaBetaTest {
  protected:
    // The root with White to move, after Black's last move Nd7-e5.
    bool NullMoveTried(const char* beforeFen, int alpha, int beta, bool allowPruning = true,
                       bool withLastMove = true) {
        const Position before(beforeFen);
        Position root(&before);
        EXPECT_TRUE(root.ApplyMove(ParseMove("d7e5", before)));
        if (!withLastMove) root = Position(root.Fen()); // the same placement, no last move
        AB(root, alpha, beta, 7, allowPruning);
        return Stored(root.Hash ^ ZobristSide);
    }
    static constexpr const char* PIECES = "7k/3n2pp/8/8/3N4/8/PP6/K7 b - - 0 1";
    static constexpr const char* PAWNS_ONLY = "7k/3n2pp/8/8/8/8/PP6/K7 b - - 0 1"; // White: K and P
};

TEST_F(NullMoveTest, TriedInANonPVNodeWithPieces) { EXPECT_TRUE(NullMoveTried(PIECES, -501, -500)); }

TEST_F(NullMoveTest, NotTriedWithOnlyKingAndPawns) { EXPECT_FALSE(NullMoveTried(PAWNS_ONLY, -501, -500)); }

TEST_F(NullMoveTest, NotTriedInPVNodes) { EXPECT_FALSE(NullMoveTried(PIECES, -VALUE_INFINITE, -500)); }

TEST_F(NullMoveTest, NotTriedWithoutPruning) { EXPECT_FALSE(NullMoveTried(PIECES, -501, -500, false)); }

TEST_F(NullMoveTest, NotTriedRightAfterANullMove) {
    // A node without a last move is the child of a null move.
    EXPECT_FALSE(NullMoveTried(PIECES, -501, -500, true, false));
}

TEST_F(AlphaBetaTest, SingularTestNeedsATableValueWithinTheDecidedScores) {
    // A lower-bound entry at depth - 1 for e2e4: the singular test searches the node without that
    // move under the exclusion key, which is how its running shows.
    for (const auto& [value, runs] :
         {std::pair{9999, true}, std::pair{10000, false}, std::pair{-9999, true}}) {
        SCOPED_TRACE(value);
        table.Clear();
        Position start;
        const Move e4 = ParseMove("e2e4", start);
        Put(start.Hash, Value(value), BOUND_LOWER, 7, e4);
        AB(start, 999, 1000, 8, true, true);
        EXPECT_EQ(Stored(ExclusionKey(start.Hash, e4)), runs);
    }
}

TEST_F(AlphaBetaTest, StaticEvaluationIsKeptPerPlyUntilANewNode) {
    Position pos;
    pos.Ply = 3;
    ctx.NewNode(pos);
    const Value first = StaticEvaluation(ctx, pos);
    EXPECT_EQ(first, Evaluate(pos));
    ContemptEval = Eval(40, 20); // a different evaluation of the same board
    EXPECT_EQ(StaticEvaluation(ctx, pos), first) << "the node evaluates its position once";
    ctx.NewNode(pos);
    EXPECT_EQ(StaticEvaluation(ctx, pos), Evaluate(pos));
    EXPECT_NE(StaticEvaluation(ctx, pos), first);
    ContemptEval = EVAL_ZERO;
}

TEST(NullMoveEvaluation, IsTheOtherSidesEvaluationAndFlipsBack) {
    // The null move leaves the board alone: under the standard evaluation (symmetric but for the
    // tempo) the flipped value is what a fresh evaluation of the passed position gives, and flipping
    // again restores the first.
    for (const char* fen : {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
                            "8/5pk1/6p1/8/3R4/8/5PPP/6K1 b - - 0 40",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq - 0 1"}) {
        SCOPED_TRACE(fen);
        Position pos(fen);
        const int16_t eval = int16_t(Evaluate(pos));
        Position passed(pos);
        passed.ApplyNullMove(SQUARE_NONE, MOVE_NONE);
        passed.Result = UNKNOWN;
        const int16_t flipped = NullMoveEvaluation(pos, eval);
        EXPECT_EQ(flipped, Evaluate(passed));
        EXPECT_EQ(NullMoveEvaluation(passed, flipped), eval);
    }
    EXPECT_EQ(NullMoveEvaluation(Position(), VALUE_UNKNOWN), VALUE_UNKNOWN);
}

TEST(LateMoveReductions, Table) {
    EXPECT_EQ(LMR[8][9], 2); // ln 8 x ln 9 / 2 = 2.28
    const int columns[] = {1, 2, 3, 4, 5, 6, 8, 10, 16, 32, 63};
    const struct {
        int depth;
        int row[11];
    } rows[] = {
        {3, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2}},
        {8, {0, 0, 1, 1, 2, 2, 2, 2, 3, 4, 4}},
        {16, {0, 1, 2, 2, 2, 2, 3, 3, 4, 5, 6}},
        {63, {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 9}},
    };
    for (const auto& r : rows)
        for (int c = 0; c < 11; ++c)
            EXPECT_EQ(LMR[r.depth][columns[c]], r.row[c]) << r.depth << " " << columns[c];
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(LMR[0][i], 0);
        EXPECT_EQ(LMR[i][0], 0);
    }
}

} // namespace
