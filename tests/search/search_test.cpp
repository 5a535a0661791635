// Searches through Think, the way the protocol drivers run them: on a thread with the search stack,
// with the UCI output captured.

#include "search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "e2e/process.h"
#include "eval/evaluation.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/search_report.h"
#include "search/transposition_table.h"

namespace {

struct Outcome {
    ValuatedMove result;
    std::string output;
};

using test_process::Lines;

std::vector<std::string> InfoDepthLines(const std::string& text) {
    std::vector<std::string> info;
    for (const std::string& line : Lines(text))
        if (line.rfind("info depth ", 0) == 0 && line.find(" currmove ") == std::string::npos)
            info.push_back(line);
    return info;
}

// The word after key in line, "" when key is absent.
std::string Field(const std::string& line, const std::string& key) {
    std::istringstream in(line);
    for (std::string word; in >> word;)
        if (word == key) return in >> word ? word : "";
    return "";
}

std::string FirstPvMove(const std::string& line) { return Field(line, "pv"); }

// One search of fen to a fixed depth on a single thread, as the UCI driver would start it.
class ThinkTest : public ::testing::Test {
  protected:
    void SetUp() override { table.Clear(); }

    Outcome Think(const std::string& fen, int depth, int multiPV = 1,
                  const std::vector<Move>& searchMoves = {}) {
        Position pos(fen);
        search.SetListener(&uci);
        search.MultiPV = multiPV;
        for (Move m : searchMoves) search.SearchMoves.push_back(m);
        search.Timer.Init(TM_DEPTH, depth, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
        Outcome outcome{};
        ::testing::internal::CaptureStdout();
        Thread engine([&] { outcome.result = search.Think(pos); });
        engine.Join();
        outcome.output = ::testing::internal::GetCapturedStdout();
        return outcome;
    }

    UciReport uci; // outlives the search that reports to it
    TranspositionTable table{DEFAULT_HASH_MB};
    Search search{table};
};

struct MateCase {
    const char* fen;
    const char* firstMove;
    int mateIn;
};

// Forced mates with a single fastest first move (checked with an independent engine at depth 26,
// MultiPV 4: the second-best move mates later or not at all). All are found by depth 10.
const MateCase MATES[] = {
    {"r1bqkbnr/pppp1ppp/2n5/4p3/2B1P3/5Q2/PPPP1PPP/RNB1K1NR w KQkq - 4 4", "f3f7", 1},
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8", 1},
    {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", 1},
    {"6rk/6pp/8/6N1/8/8/1Q6/6K1 w - - 0 1", "g5f7", 1},
    {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 10", "d5f6", 2},
    {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", "g2g1", 2},
    {"r1bq2r1/b4pk1/p1pp1p2/1p2pP2/1P2P1PB/3P4/1PPQ2P1/R3K2R w - - 0 1", "d2h6", 2},
    {"r1b2k1r/ppp1bppp/8/1B1Q4/5q2/2P5/PPP2PPP/R3R1K1 w - - 1 1", "d5d8", 2},
    {"5rk1/1p1q2bp/p2pN1p1/2pP2Bn/2P3P1/1P6/P4QKP/5R2 w - - 0 1", "f2f8", 2},
    {"r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1", "f8c5", 3},
    {"2r3k1/p4p2/3Rp2p/1p2P1pK/8/1P4P1/P3Q2P/1q6 b - - 0 1", "b1g6", 3},
    {"r5rk/5p1p/5R2/4B3/8/8/7P/7K w - - 0 1", "f6a6", 3},
    // From played games: a move that only failed high at the root, taken for the iteration's
    // result depth after depth, hid these mates.
    {"2b5/5kpp/1r6/p2PQN2/2PN4/B4P2/PP5P/2K2B1R w - - 0 30", "e5g7", 2},
    {"7r/4kppp/8/p2p1p2/P3q3/4N1PP/2r2P2/4K3 b - - 6 36", "h8b8", 2},
    {"7Q/8/8/6K1/8/8/8/3k4 w - - 0 1", "h8b2", 4},
    {"8/5R2/8/8/8/5B2/7K/4k3 w - - 0 1", "f7d7", 4},
};

TEST_F(ThinkTest, SolvesMates) {
    for (const MateCase& c : MATES) {
        SCOPED_TRACE(c.fen);
        search.NewGameReset();
        const Outcome outcome = Think(c.fen, 10);
        EXPECT_EQ(MoveToText(outcome.result.move, STANDARD_CASTLING), c.firstMove);
        const std::vector<std::string> info = InfoDepthLines(outcome.output);
        ASSERT_FALSE(info.empty());
        EXPECT_NE(info.back().find(" score mate " + std::to_string(c.mateIn) + " "), std::string::npos)
            << info.back();
        EXPECT_EQ(FirstPvMove(info.back()), c.firstMove);
    }
}

TEST_F(ThinkTest, NoLegalMove) {
    for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",    // stalemate
                            "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"}) { // checkmate
        SCOPED_TRACE(fen);
        const Outcome outcome = Think(fen, 5);
        EXPECT_EQ(outcome.result.move, MOVE_NONE);
        EXPECT_NE(outcome.output.find("No valid move!"), std::string::npos);
        EXPECT_EQ(outcome.output.find("currmove"), std::string::npos);
    }
}

// With one legal move the engine answers at once on the clock, after one iteration for the line
// that shows the move and its score; asked for a depth it searches the move like any other.
TEST_F(ThinkTest, OneLegalMoveIsShownWithItsScore) {
    const std::string fen = "k7/2R5/1K6/8/8/8/8/8 b - - 0 1"; // only a8b8
    search.SetListener(&uci);
    search.Timer.Init(TM_NONE, 128, INT64_MAX, 60000, 0, 30, NowMilliseconds(), false, 0);
    ValuatedMove result{};
    ::testing::internal::CaptureStdout();
    Thread engine([&] { result = search.Think(Position(fen)); });
    engine.Join();
    const std::string output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(MoveToText(result.move, STANDARD_CASTLING), "a8b8");
    EXPECT_NE(output.find("Only one valid move!"), std::string::npos);
    const std::vector<std::string> clock = InfoDepthLines(output);
    ASSERT_EQ(clock.size(), 1u) << output;
    EXPECT_EQ(Field(clock[0], "depth"), "1");
    EXPECT_EQ(FirstPvMove(clock[0]), "a8b8");
    EXPECT_NE(Field(clock[0], "score"), "");

    search.EndOfSearchReset();
    const Outcome deep = Think(fen, 10);
    EXPECT_EQ(MoveToText(deep.result.move, STANDARD_CASTLING), "a8b8");
    const std::vector<std::string> info = InfoDepthLines(deep.output);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(Field(info.back(), "depth"), "10");
}

TEST_F(ThinkTest, DepthZeroPrintsOnlyTheStaticScore) {
    const std::string fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";
    const Outcome outcome = Think(fen, 0);
    Position pos(fen);
    const Value eval = Evaluate(pos); // with the contempt the search has just set
    EXPECT_EQ(outcome.output, "info score cp " + std::to_string(eval) + "\n");
    EXPECT_EQ(outcome.result.move, MOVE_NONE);
    EXPECT_EQ(outcome.result.score, eval);
    EXPECT_EQ(search.Nodes, 0);
}

TEST_F(ThinkTest, DepthOneIsOneIteration) {
    const Outcome outcome = Think(Position().Fen(), 1);
    const std::vector<std::string> info = InfoDepthLines(outcome.output);
    ASSERT_EQ(info.size(), 1u) << outcome.output;
    EXPECT_EQ(info[0].rfind("info depth 1 seldepth ", 0), 0u);
    EXPECT_NE(outcome.result.move, MOVE_NONE);
}

// A stop asked for before the first iteration has a result (even before Think has begun), or a
// limit reached in it, waits for that result: the move played is the one a search of depth 1
// plays, and the last info line shows it.
TEST_F(ThinkTest, AStopBeforeTheFirstResultPlaysTheDepthOneMove) {
    const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                          "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                          "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R b KQ - 3 8",
                          "8/2k5/3p4/p2P1p2/P2P1P2/8/3K4/8 w - - 0 1"};
    for (const char* fen : fens) {
        SCOPED_TRACE(fen);
        table.Clear();
        search.NewGameReset();
        const Move depthOne = Think(fen, 1).result.move;
        ASSERT_NE(depthOne, MOVE_NONE);
        for (const TimeMode mode : {TM_INFINITE, TM_NODES}) {
            table.Clear();
            search.NewGameReset();
            search.SetListener(&uci);
            // TM_NODES: a limit of one node, reached at the first look at the counters.
            search.Timer.Init(mode, 128, mode == TM_NODES ? 1 : INT64_MAX, 0, 0, 0, NowMilliseconds(), false,
                              0);
            if (mode == TM_INFINITE) search.RequestStop();
            ValuatedMove result{};
            ::testing::internal::CaptureStdout();
            Thread engine([&] { result = search.Think(Position(fen)); });
            engine.Join();
            const std::vector<std::string> info = InfoDepthLines(::testing::internal::GetCapturedStdout());
            EXPECT_EQ(result.move, depthOne) << MoveToText(result.move, STANDARD_CASTLING) << " against "
                                             << MoveToText(depthOne, STANDARD_CASTLING);
            ASSERT_EQ(info.size(), 1u);
            EXPECT_EQ(Field(info[0], "depth"), "1");
            EXPECT_EQ(FirstPvMove(info[0]), MoveToText(result.move, STANDARD_CASTLING));
        }
    }
}

TEST_F(ThinkTest, InfoLineFormat) {
    const Outcome outcome = Think(Position().Fen(), 4);
    const std::vector<std::string> info = InfoDepthLines(outcome.output);
    ASSERT_EQ(info.size(), 4u);
    const std::string& line = info.back();
    const std::vector<std::string> keys = {"info",  "depth", "seldepth", "multipv", "score", "cp",
                                           "nodes", "nps",   "hashfull", "tbhits",  "time",  "pv"};
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 22u) << line;
    for (size_t i = 0, k = 0; k < keys.size(); ++k) {
        EXPECT_EQ(words[i], keys[k]) << line;
        i += keys[k] == "info" || keys[k] == "score" ? 1 : 2;
    }
    EXPECT_EQ(Field(line, "depth"), "4");
    EXPECT_EQ(Field(line, "multipv"), "1");
    EXPECT_EQ(Field(line, "nodes"), std::to_string(search.Nodes));
    EXPECT_EQ(std::stoi(Field(line, "cp")), outcome.result.score);
    EXPECT_EQ(FirstPvMove(line), MoveToText(outcome.result.move, STANDARD_CASTLING));
    EXPECT_GE(std::stoi(Field(line, "seldepth")), 4);
}

// Nxh4 wins the queen; the other lines are far worse.
const char* QUEEN_HANGS = "rnb1kbnr/pppp1ppp/8/4p3/4P2q/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3";

TEST_F(ThinkTest, MultiPVReturnsTheFirstLine) {
    const Outcome outcome = Think(QUEEN_HANGS, 5, 3);
    const std::vector<std::string> info = InfoDepthLines(outcome.output);
    std::string lastLine[4];
    for (const std::string& line : info) {
        if (Field(line, "depth") == "5") lastLine[std::stoi(Field(line, "multipv"))] = line;
    }
    ASSERT_FALSE(lastLine[3].empty()) << outcome.output;
    EXPECT_EQ(FirstPvMove(lastLine[1]), "f3h4");
    EXPECT_NE(FirstPvMove(lastLine[3]), "f3h4");
    EXPECT_EQ(MoveToText(outcome.result.move, STANDARD_CASTLING), "f3h4");
    EXPECT_EQ(outcome.result.score, std::stoi(Field(lastLine[1], "cp")));
    // The ponder move follows the first line too.
    Position pos(QUEEN_HANGS);
    EXPECT_NE(search.PonderMove, MOVE_NONE);
    EXPECT_EQ(search.RootPV[0], outcome.result.move);
    EXPECT_EQ(search.PonderMove, search.RootPV[1]);
}

TEST_F(ThinkTest, SearchMovesRestrictsTheRootToLegalEntries) {
    const Position pos(QUEEN_HANGS);
    const Move a3 = ParseMove("a2a3", pos), bogus = ParseMove("e1e5", pos), h4 = ParseMove("f3h4", pos);
    Outcome outcome = Think(QUEEN_HANGS, 4, 1, {bogus, a3, a3});
    EXPECT_EQ(outcome.result.move, a3);
    EXPECT_EQ(search.RootMoveCount, 1);
    EXPECT_TRUE(search.SearchMoves.empty());

    search.EndOfSearchReset();
    outcome = Think(QUEEN_HANGS, 4, 1, {bogus});
    EXPECT_EQ(outcome.result.move, h4);
    EXPECT_GT(search.RootMoveCount, 20);
}

TEST_F(ThinkTest, UnderpromotionsScoreBelowTheQueenPromotion) {
    // Every promotion is taken by the king (a draw), so only the root bias tells them apart. With
    // as many lines as moves every root score is exact.
    const std::string fen = "8/6Pk/8/8/8/8/8/K7 w - - 0 1";
    Think(fen, 4, 20);
    const Position pos(fen);
    auto scoreOf = [&](const char* text) {
        const Move m = ParseMove(text, pos);
        for (int i = 0; i < search.RootMoveCount; ++i)
            if (search.RootMoves[i].move == m) return int(search.RootMoves[i].score);
        ADD_FAILURE() << text << " is no root move";
        return 0;
    };
    const int queen = scoreOf("g7g8q");
    EXPECT_EQ(scoreOf("g7g8r"), queen - 10);
    EXPECT_EQ(scoreOf("g7g8b"), queen - 20);
    EXPECT_EQ(scoreOf("g7g8n"), queen - 30);
}

TEST_F(ThinkTest, EndOfSearchResetClearsTheResult) {
    Think(Position().Fen(), 3);
    ASSERT_NE(search.BestMove.move, MOVE_NONE);
    ASSERT_GT(search.Nodes, 0);
    search.EndOfSearchReset();
    EXPECT_EQ(search.BestMove.move, MOVE_NONE);
    EXPECT_EQ(search.BestMove.score, VALUE_UNKNOWN);
    EXPECT_EQ(search.Nodes, 0);
    EXPECT_EQ(search.QNodes, 0);
    EXPECT_FALSE(search.Stopping());
    EXPECT_TRUE(
        std::all_of(std::begin(search.RootPV), std::end(search.RootPV), [](Move m) { return m == 0; }));
}

TEST_F(ThinkTest, PrincipalVariationTextSetsThePonderMove) {
    const Outcome outcome = Think(QUEEN_HANGS, 5);
    const std::string text = search.PrincipalVariationText(Position(QUEEN_HANGS), 5);
    std::istringstream in(text);
    std::vector<std::string> moves;
    for (std::string m; in >> m;) moves.push_back(m);
    ASSERT_GE(moves.size(), 2u) << text;
    EXPECT_EQ(moves[0], MoveToText(outcome.result.move, STANDARD_CASTLING));
    EXPECT_EQ(MoveToText(search.PonderMove, STANDARD_CASTLING), moves[1]);
    EXPECT_LE(moves.size(), 5u);
}

} // namespace
