// The search with helper threads: start and stop at any moment, pondering, and the node report.
// Also run under the thread sanitizer (OSTRAVIK_SANITIZE=thread).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "board/notation.h"
#include "board/position.h"
#include "eval/bitbases.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/search_report.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "temp_folder.h"

namespace {

int ThreadCount() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return int(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// The thread count once it is at most limit, or after a generous deadline. A joined thread may
// still be listed for a moment: the join returns when the thread has finished, a little before the
// system forgets it.
int ThreadCountSettledTo(int limit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = ThreadCount();
    while (count > limit && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = ThreadCount();
    }
    return count;
}

bool IsLegal(const Position& pos, Move m) {
    Position copy(pos);
    const MoveList legalCopy = copy.LegalMoves();
    return std::any_of(legalCopy.moves, legalCopy.moves + legalCopy.Size(),
                       [m](ValuatedMove v) { return v.move == m; });
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ThreadsTest : public ::testing::Test {
  protected:
    static constexpr int HELPERS = 3; // Threads 4
    TranspositionTable table{DEFAULT_HASH_MB};
};

TEST_F(ThreadsTest, StopAtAnyMomentLeavesALegalMoveAndNoStrayThreads) {
    const char* fens[] = {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
                          "8/5R2/8/8/8/5B2/7K/4k3 w - - 0 1"};
    Thread([] {}).Join(); // a sanitizer runtime starts its own thread with the first one
    // Threads of others may still end while this runs (the bitbase generation thread ends on its own
    // after start-up), so a round may see fewer threads than before, never more.
    WaitForBitbases();
    const int before = ThreadCount();
    auto search = std::make_unique<Search>(table);
    search->HelperThreads = HELPERS;
    for (int round = 0; round < 24; ++round) {
        const Position pos(fens[round % 2]);
        search->Timer.Init(TM_INFINITE, 128, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
        ValuatedMove result{};
        ::testing::internal::CaptureStdout();
        Thread engine([&] { result = search->Think(pos); });
        const bool started = engine.Joinable();
        // 0: the stop may even come before Think has begun.
        Pause(round % 6 == 0 ? 0 : round % 6 * 3);
        search->RequestStop();
        const bool joined = engine.Join();
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started && joined);
        EXPECT_TRUE(IsLegal(pos, result.move))
            << "round " << round << ": " << MoveToText(result.move, *pos.Rules);
        // The three helpers wait for the next search; none is added.
        EXPECT_LE(ThreadCountSettledTo(before + HELPERS), before + HELPERS) << "round " << round;
        search->EndOfSearchReset();
    }
    search.reset();
    EXPECT_LE(ThreadCountSettledTo(before), before);
}

// Every thread counts its own nodes; the last info line of a search reports their sum, taken once
// the helpers have stopped, and so does the XBoard thinking line.
TEST_F(ThreadsTest, ReportsTheNodesOfEveryThread) {
    for (const bool uci : {true, false}) {
        table.Clear();
        UciReport uciReport;
        XBoardReport xboardReport;
        xboardReport.SetPost(true);
        Search search{table};
        search.HelperThreads = HELPERS;
        search.SetListener(uci ? static_cast<SearchListener*>(&uciReport) : &xboardReport);
        search.Timer.Init(TM_DEPTH, 8, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
        const Position pos;
        ::testing::internal::CaptureStdout();
        Thread engine([&] { search.Think(pos); });
        engine.Join();
        const std::string output = ::testing::internal::GetCapturedStdout();
        std::string last;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(uci ? "info depth 8 " : "8 ", 0) == 0 &&
                line.find("currmove") == std::string::npos)
                last = line;
        ASSERT_FALSE(last.empty()) << output;

        ASSERT_EQ(search.ActiveHelpers(), 3);
        int64_t sum = search.Nodes;
        for (int i = 0; i < 3; ++i) sum += search.Helper(i).Nodes.load();
        // A helper started late may find the search over, but not all of them.
        EXPECT_GT(sum, search.Nodes);
        std::istringstream words(last);
        std::string word;
        int64_t reported = -1;
        if (uci) {
            while (words >> word && word != "nodes") {
            }
            words >> reported;
        } else {
            int depth, score, centiseconds;
            words >> depth >> score >> centiseconds >> reported;
        }
        EXPECT_EQ(reported, sum) << last;
        EXPECT_EQ(search.TotalNodes(), sum);
    }
    EXPECT_EQ(table.Discipline(), TT_LOCK_FREE);
}

// A node limit holds for the nodes of all threads together.
TEST_F(ThreadsTest, NodeLimitCountsEveryThread) {
    Search search{table};
    search.HelperThreads = HELPERS;
    search.ReportCurrentMove = false;
    search.Timer.Init(TM_NODES, 128, 400000, 0, 0, 0, NowMilliseconds(), false, 0);
    const Position pos("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4");
    ::testing::internal::CaptureStdout();
    Thread engine([&] { search.Think(pos); });
    engine.Join();
    ::testing::internal::GetCapturedStdout();
    EXPECT_GE(search.TotalNodes(), 400000);
    // Helpers stop at their next node once the main thread sees the limit, every 1024 of its nodes.
    EXPECT_LT(search.TotalNodes(), 400000 + 4 * 1024 * 16);
    EXPECT_LT(search.Nodes, 400000);
}

// Standard output sent to a file that the test reads while the search still writes to it.
class StdoutInFile {
  public:
    StdoutInFile() : folder("ostravik_stdout_") {
        std::cout.flush();
        saved = dup(STDOUT_FILENO);
        const int file = open((folder.Path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, STDOUT_FILENO);
        close(file);
    }
    ~StdoutInFile() {
        std::cout.flush();
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    std::string Text() const { return test_files::ReadFile(folder.Path() / "out"); }
    bool WaitFor(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Text().find(text) == std::string::npos)
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            else
                Pause(1);
        return true;
    }

  private:
    test_files::TemporaryFolder folder;
    int saved = -1;
};

TEST_F(ThreadsTest, PonderingWaitsForThePonderFlag) {
    Search search{table};
    search.HelperThreads = HELPERS;
    search.Ponder.store(true);
    search.Timer.Init(TM_INFINITE, 128, INT64_MAX, 0, 0, 0, NowMilliseconds(), true, 0);
    const Position pos;
    std::atomic<bool> finished{false};
    bool waiting = false, finishedWhilePondering = false;
    {
        const StdoutInFile output;
        Thread engine([&] {
            search.Think(pos);
            finished.store(true);
        });
        search.RequestStop(); // the search ends once it has a move, the ponder wait does not
        waiting = output.WaitFor("Waiting for opponent..");
        // In the wait now: it must not end while the flag stays up. Only a window can show an absence;
        // a wrong engine would end within microseconds of the message.
        Pause(100);
        finishedWhilePondering = finished.load();
        search.Ponder.store(false);
        engine.Join();
    }
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(finishedWhilePondering);
    EXPECT_TRUE(finished.load());
}

// Helpers write the shared tables (the transposition table, the counter moves) of the search object
// a driver keeps for the whole run. Once a new game and a cleared table are announced, a
// single-thread search must find itself exactly where it was before any helper ran.
TEST_F(ThreadsTest, SingleThreadSearchIsUnchangedAfterASearchWithHelpers) {
    const Position pos("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
    Search search{table};
    search.ReportCurrentMove = false;
    const auto searchFresh = [&](int helpers) {
        search.HelperThreads = helpers;
        table.Clear();
        search.NewGameReset();
        search.Timer.Init(TM_DEPTH, 9, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
        Thread engine([&] { search.Think(pos); });
        engine.Join();
        return std::make_pair(search.Nodes, search.BestMove.move);
    };
    const auto alone = searchFresh(0);
    const auto withHelpers = searchFresh(3);
    EXPECT_TRUE(IsLegal(pos, withHelpers.second));
    EXPECT_EQ(table.Discipline(), TT_LOCK_FREE);
    EXPECT_EQ(searchFresh(0), alone);
    EXPECT_EQ(table.Discipline(), TT_SINGLE_THREAD);
}

// Helpers wait between searches; a search with fewer threads ends the surplus ones.
TEST_F(ThreadsTest, FewerThreadsEndTheWaitingHelpers) {
    const Position pos;
    Search search{table};
    search.ReportCurrentMove = false;
    Thread([] {}).Join();
    WaitForBitbases();
    Pause(20); // the bitbase thread ends on its own once they are ready
    const int before = ThreadCount();
    const auto searchWith = [&](int helpers) {
        search.HelperThreads = helpers;
        search.Timer.Init(TM_DEPTH, 6, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
        ValuatedMove result{};
        Thread engine([&] { result = search.Think(pos); });
        engine.Join();
        search.EndOfSearchReset();
        EXPECT_TRUE(IsLegal(pos, result.move)) << helpers << " helpers";
        return ThreadCountSettledTo(before + helpers) - before;
    };
    EXPECT_EQ(searchWith(3), 3);
    EXPECT_EQ(searchWith(3), 3);
    EXPECT_EQ(searchWith(1), 1);
    EXPECT_EQ(searchWith(0), 0);
    EXPECT_EQ(searchWith(2), 2);
}

TEST(Threads, PlatformThreadJoinsOnce) {
    EXPECT_GE(HardwareThreads(), 1);
    Thread idle([] {});
    EXPECT_TRUE(idle.Joinable());
    EXPECT_TRUE(idle.Join());
    EXPECT_FALSE(idle.Joinable());
    EXPECT_FALSE(idle.Join());
}

} // namespace
