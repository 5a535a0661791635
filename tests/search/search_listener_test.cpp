// What a search tells an installed listener, with no protocol chosen: the search itself prints
// nothing, the reports come in order and carry a playable variation.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "board/position.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/output.h"
#include "search/info.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace {

// Keeps everything; the search calls it from its main thread only, read after the join.
class Recorder final : public SearchListener {
  public:
    void OnInfo(const Info& info) override { infos.push_back(info); }
    void OnCurrentMove(const CurrentMoveInfo& current) override { moves.push_back(current); }
    void OnMessage(const std::string& text, MessageKind kind) override { messages.emplace_back(text, kind); }

    std::vector<Info> infos;
    std::vector<CurrentMoveInfo> moves;
    std::vector<std::pair<std::string, MessageKind>> messages;
};

// Generates the legal moves of pos and compares the bare move, leaving the valuation aside. pos
// must be the position before m is made, so a caller walking a variation tests each move first and
// applies it afterwards.
bool IsLegal(const Position& pos, Move m) {
    const MoveList legal = pos.LegalMoves();
    return std::any_of(legal.begin(), legal.end(), [m](const ValuatedMove& v) { return v.move == m; });
}

// GoogleTest builds a new fixture for each test, so reports, table entries and search state carry
// over only between several Think calls inside one test.
class SearchListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table.Clear();
        // Protocol is a global that another test could leave changed. A fatal failure here skips
        // the test body, whose checks for empty output assume that no protocol is chosen.
        ASSERT_EQ(Protocol, NO_PROTOCOL);
        search.SetListener(&recorder);
    }

    // Thinks on fen to depth on the search stack; returns the result and what went to stdout.
    std::pair<ValuatedMove, std::string> Think(const std::string& fen, int depth) {
        // Depth is the limit that ends the search: the node limit is out of reach at INT64_MAX.
        // The final depth therefore does not depend on the speed of the machine.
        search.Timer.Init(TM_DEPTH, depth, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
        const Position pos(fen);
        ValuatedMove result{};
        ::testing::internal::CaptureStdout();
        // The lambda writes result on the engine thread, so result may be read only after Join.
        // Joining first also means that the captured text holds all the search printed.
        Thread engine([&] { result = search.Think(pos); });
        engine.Join();
        return {result, ::testing::internal::GetCapturedStdout()};
    }

    Recorder recorder; // outlives the search
    TranspositionTable table{DEFAULT_HASH_MB};
    // Must stay the last member: it is constructed on a table that already exists and, as members
    // are destroyed in reverse order, is gone before the table and the recorder.
    Search search{table};
};

TEST_F(SearchListenerTest, IterationsArriveInOrderWithALegalFinalVariation) {
    const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const auto [result, printed] = Think(fen, 7);
    EXPECT_EQ(printed, "");

    std::vector<int> exactDepths;
    int64_t nodes = 0;
    for (const Info& info : recorder.infos) {
        // Relies on the order of the enum: an exact or bound report compares at or below
        // REPORT_LOWER_BOUND, while a report of another kind placed after it fails.
        ASSERT_LE(info.kind, REPORT_LOWER_BOUND);
        EXPECT_EQ(info.multiPv, 1);
        EXPECT_GE(info.selDepth, info.depth);
        EXPECT_GE(info.time, 1);
        // Node counts are running totals over the whole search, so they may stand still between
        // two reports but must not fall.
        EXPECT_GE(info.nodes, nodes);
        nodes = info.nodes;
        EXPECT_LE(info.pvLength, info.depth);
        if (info.kind == REPORT_EXACT) exactDepths.push_back(info.depth);
    }
    // Bound reports may repeat a depth, so only exact ones are collected. Comparing the whole
    // vector catches a depth that is missing, doubled or out of order.
    EXPECT_EQ(exactDepths, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

    const Info& last = recorder.infos.back();
    EXPECT_EQ(last.kind, REPORT_EXACT);
    EXPECT_EQ(last.score, result.score);
    EXPECT_EQ(last.nodes, search.TotalNodes());
    // Fatal, because the checks below read pv[0] and pv[1].
    ASSERT_GE(last.pvLength, 2);
    EXPECT_EQ(last.pv[0], result.move);
    EXPECT_EQ(last.pv[1], search.PonderMove);
    Position pos(fen);
    for (int i = 0; i < last.pvLength; ++i) {
        ASSERT_TRUE(IsLegal(pos, last.pv[i])) << "move " << i + 1 << " of the variation";
        Position child(&pos);
        ASSERT_TRUE(child.ApplyMove(last.pv[i]));
        // child was built with a pointer to pos. Copied back as it is, it would leave pos naming
        // itself as its own predecessor, a loop for any walk along Previous.
        child.Previous = nullptr;
        pos = child;
    }

    // Every root move of an iteration is announced once, numbered from 1.
    ASSERT_FALSE(recorder.moves.empty());
    for (size_t i = 0; i < recorder.moves.size(); ++i) {
        const CurrentMoveInfo& current = recorder.moves[i];
        EXPECT_EQ(current.count, search.RootMoveCount);
        EXPECT_FALSE(current.analysing);
        // Number 1 opens an iteration and has no condition on what came before it. A later number
        // must directly follow its predecessor at the same depth: 3 is accepted only right after
        // 2.
        if (current.number > 1) {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(recorder.moves[i - 1].number, current.number - 1);
            EXPECT_EQ(recorder.moves[i - 1].depth, current.depth);
        }
    }
}

// The decisions that need no search still reach the listener, with their note, and nothing is printed.
TEST_F(SearchListenerTest, DecisionsWithoutASearchAreReported) {
    const struct {
        const char* fen;
        ReportKind kind;
        bool inCheck;
        const char* note;
    } cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", REPORT_NO_MOVE, false, "No valid move!"}, // stalemate
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", REPORT_NO_MOVE, true, "No valid move!"},  // checkmate
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", REPORT_EVALUATION, false,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        // Assigns into the existing object instead of replacing it, so the pointer given to
        // SetListener stays valid while the reports of the last case are dropped.
        recorder = Recorder();
        // Depth 0 asks for the static evaluation alone. The mated and stalemated positions get a
        // real depth, to show that they still end without announcing a root move.
        const auto [result, printed] = Think(c.fen, c.kind == REPORT_EVALUATION ? 0 : 5);
        EXPECT_EQ(printed, "");
        ASSERT_EQ(recorder.infos.size(), 1u);
        EXPECT_EQ(recorder.infos[0].kind, c.kind);
        EXPECT_EQ(recorder.infos[0].inCheck, c.inCheck);
        EXPECT_EQ(recorder.infos[0].score, result.score);
        EXPECT_TRUE(recorder.moves.empty());
        if (c.note) {
            ASSERT_EQ(recorder.messages.size(), 1u);
            EXPECT_EQ(recorder.messages[0].first, c.note);
            EXPECT_EQ(recorder.messages[0].second, MESSAGE_NOTE);
        } else {
            EXPECT_TRUE(recorder.messages.empty());
        }
        // The same search object serves all cases, so the result of one must be cleared before the
        // next begins.
        search.EndOfSearchReset();
    }
}

} // namespace
