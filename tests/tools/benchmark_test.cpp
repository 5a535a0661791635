/*
 * Captures what the benchmark prints to standard output, splits it back into header, rows and
 * total, and checks the printed sums and speeds against figures recomputed from the rows. The
 * tests that search share a fixture, which clears its transposition table before each of them and
 * removes their temporary files afterwards. The table reader moves the caller's line index
 * forward, so a test can go on with the lines that follow the table. The remaining tests search
 * nothing: they give the branching factor hand-made node counts and check the two built-in
 * position lists for size, legality and repeats.
 */
#include "tools/benchmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "e2e/process.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace {

// The same rule stands below the column header's title and again below the rows, where the reader
// takes it as the end of the table.
const std::string RULE(72, '-');
// The 38 blanks widen the two letters of PV to a field of 40; as that field starts at column 39,
// the header is 79 characters long.
const std::string HEADER = "Nr  Time   Nodes     Speed BF    TT[%] PV" + std::string(38, ' ');

// A middlegame, an endgame and a position with an en-passant capture, each searched quickly.
const std::vector<std::string> SMALL_LIST = {
    "r1bq1rk1/pp1nbppp/2p1p3/3n2B1/2BP4/2N1PN2/PP3PPP/2RQK2R w K - 0 11",
    "8/5pk1/6p1/3n3p/7P/5PP1/3B1K2/8 w - - 0 1",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
};

using test_process::Words;

// The text the benchmark's stream gives a double at the given precision.
std::string Rendered(double value, int precision) {
    // Without a fixed format the precision counts significant digits and trailing zeros are
    // dropped: at precision 5, 1.5 gives "1.5" and 12.3456 gives "12.346".
    std::ostringstream out;
    out << std::setprecision(precision) << value;
    return out.str();
}

// rows[i] and rawRows[i] come from the same printed line. Splitting loses the column positions, so
// layout is checked on the raw text and values on the fields.
struct Table {
    std::vector<std::vector<std::string>> rows; // fields of each position row
    std::vector<std::string> rawRows;
    std::string totalLine;
};

// Reads the tables of a benchmark printout from lines[at]; at is left after the last one.
Table ReadTable(const std::vector<std::string>& lines, size_t& at) {
    Table table;
    // A function that returns a value cannot use the ASSERT macros, so a mismatch is recorded and
    // reading goes on. If the lines run out, at() throws instead of reading past the end.
    EXPECT_EQ(lines.at(at++), "Benchmark");
    EXPECT_EQ(lines.at(at++), RULE);
    EXPECT_EQ(lines.at(at++), HEADER);
    while (at < lines.size() && lines[at] != RULE) {
        table.rawRows.push_back(lines[at]);
        table.rows.push_back(Words(lines[at++]));
    }
    // The loop also stops when the output ends, which means that the closing rule is absent.
    EXPECT_LT(at, lines.size());
    ++at;
    table.totalLine = lines.at(at++);
    return table;
}

class BenchmarkTest : public ::testing::Test {
  protected:
    void SetUp() override { tt.Clear(); }

    // The process id in the name keeps test processes that run at the same time apart; within one
    // test each file needs its own name, or the later text replaces the earlier one.
    std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("ostravik_bench_" + std::to_string(getpid()) + "_" + name);
        // The unnamed stream is destroyed at the end of this statement, so the text is written out
        // and the file closed before the benchmark opens it.
        std::ofstream(path) << text;
        files.push_back(path);
        return path;
    }
    // The destructor runs even when an ASSERT has left the test early, so the files do not pile up
    // in the temporary directory.
    ~BenchmarkTest() override {
        for (const auto& f : files) std::filesystem::remove(f);
    }

    TranspositionTable tt{DEFAULT_HASH_MB};
    std::vector<std::filesystem::path> files;
};

TEST_F(BenchmarkTest, FilePrintsHeaderRowsTotalsAndSummary) {
    // A blank line and a Windows line end are not positions.
    const auto file =
        WriteFile("three.fen", SMALL_LIST[0] + "\r\n\n" + SMALL_LIST[1] + "\n" + SMALL_LIST[2] + "\n");
    constexpr int DEPTH = 5;
    testing::internal::CaptureStdout();
    RunBenchmarkFile(tt, file.string(), DEPTH);
    const std::vector<std::string> lines = test_process::Lines(testing::internal::GetCapturedStdout());

    size_t at = 0;
    const Table table = ReadTable(lines, at);
    ASSERT_EQ(table.rows.size(), 3u);
    int64_t time = 0, nodes = 0;
    for (size_t i = 0; i < table.rows.size(); ++i) {
        const auto& f = table.rows[i];
        const std::string& raw = table.rawRows[i];
        // Six columns come before the principal variation, so seven fields mean that at least one
        // move was printed.
        ASSERT_GE(f.size(), 7u) << raw;
        EXPECT_EQ(f[0], std::to_string(i));
        const int64_t elapsed = std::stoll(f[1]), n = std::stoll(f[2]);
        EXPECT_GT(n, 0);
        // Speed is nodes per millisecond in whole numbers. A search that takes less than a
        // millisecond reports time 0 and is divided by 1 instead: 900 nodes in 0 ms give 900.
        EXPECT_EQ(std::stoll(f[3]), n / std::max<int64_t>(1, elapsed)) << raw;
        EXPECT_GT(std::stod(f[4]), 1.0) << raw; // a real branching factor at depth 5
        const double hitRate = std::stod(f[5]);
        EXPECT_GE(hitRate, 0.0);
        EXPECT_LE(hitRate, 100.0);
        // Fields start at columns 0, 4, 11, 21, 27, 33, 39; the PV field is at least 40 wide.
        EXPECT_EQ(raw.find(f[1], 4), 4u) << raw;
        // Searching from column 11 returns 11 only if the node count stands exactly there; a
        // shifted field gives a later column or npos.
        EXPECT_EQ(raw.find(f[2], 11), 11u) << raw;
        EXPECT_EQ(raw.find(f[6], 39), 39u) << raw;
        EXPECT_GE(raw.size(), 79u) << raw;
        // The principal variation is a legal line of at most depth moves.
        EXPECT_LE(f.size() - 6, size_t(DEPTH)) << raw;
        // Replays the line from the listed position, since each move text can only be read against
        // the position in which it is played.
        Position pos(SMALL_LIST[i]);
        for (size_t k = 6; k < f.size(); ++k) {
            const Move m = ParseMove(f[k], pos);
            Position child(&pos);
            ASSERT_TRUE(pos.IsPseudoLegal(m) && child.ApplyMove(m)) << raw;
            // The link is cleared before the child is copied over its own parent; a link to pos
            // stored inside pos would lead back to itself.
            child.Previous = nullptr;
            pos = child;
        }
        time += elapsed;
        nodes += n;
    }
    // The expected totals are built from the sums of the printed rows, with milliseconds turned
    // into seconds and nodes into millions.
    EXPECT_TRUE(table.totalLine.starts_with("Total:  Time: " + Rendered(double(time) / 1000, 5) +
                                            " s  Nodes: " + Rendered(double(nodes) / 1e6, 5) + " - "))
        << table.totalLine;
    // The overall speed is total nodes over total time, not the mean of the row speeds, which
    // would give a short search the same weight as a long one.
    EXPECT_NE(table.totalLine.find(" MNodes  Speed: " + std::to_string(nodes / std::max<int64_t>(1, time)) +
                                   " kN/s  BF: "),
              std::string::npos)
        << table.totalLine;

    ASSERT_EQ(lines.size(), at + 5);
    EXPECT_EQ(lines[at], "");
    EXPECT_EQ(lines[at + 1], std::string(27, '='));
    EXPECT_EQ(lines[at + 2], "Total time (ms) : " + std::to_string(time));
    EXPECT_EQ(lines[at + 3], "Nodes searched  : " + std::to_string(nodes));
    // Multiplying before dividing keeps the digits that whole-number division would lose: 1500
    // nodes in 7 ms give 214285, not 214000.
    EXPECT_EQ(lines[at + 4],
              "Nodes/second    : " + std::to_string(nodes * 1000 / std::max<int64_t>(1, time)));
}

// Nothing is searched and nothing printed, not even the text of the file; the caller is told why.
TEST_F(BenchmarkTest, AFileThatIsNoListOfPositionsIsReportedOnce) {
    // A good position after the bad line shows that the bad line is reported and not skipped.
    const std::string tail = "\n" + SMALL_LIST[0] + "\n";
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string file;
        std::string error; // after "Bench file " + file
    };
    const Case cases[] = {
        {"/nonexistent/ostravik/positions.fen", " cannot be read"},
        {folder, " cannot be read"},
        {WriteFile("empty.fen", "").string(), " holds no FEN position"},
        {WriteFile("blank.fen", "\n \r\n\n").string(), " holds no FEN position"},
        {WriteFile("text.fen", "Hash=64\nOwnBook=true\n").string(), ": line 1 is not a FEN position"},
        {WriteFile("late.fen", SMALL_LIST[1] + "\n\n" + "ostravik secret" + tail).string(),
         ": line 3 is not a FEN position"},
        {WriteFile("binary.fen", std::string(5000, '\0') + tail).string(), ": line 1 is not a FEN position"},
        {"/dev/zero", ": line 1 is not a FEN position"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing::internal::CaptureStdout();
        const std::string error = RunBenchmarkFile(tt, c.file, 4);
        // In late.fen the first line is a good position, so empty output shows that the whole file
        // is checked before the first search starts.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(error, "Bench file " + c.file + c.error);
    }
}

TEST_F(BenchmarkTest, TwoRunsOfOneListSearchTheSameNodesAndLines) {
    std::vector<std::vector<std::string>> runs;
    std::vector<int64_t> totals;
    for (int run = 0; run < 2; ++run) {
        // Entries left by the first run would change the node counts of the second.
        tt.Clear(); // as in a fresh process
        int64_t time = 0;
        testing::internal::CaptureStdout();
        totals.push_back(BenchmarkList(tt, SMALL_LIST, 6, time));
        const std::vector<std::string> lines = test_process::Lines(testing::internal::GetCapturedStdout());
        size_t at = 0;
        const Table table = ReadTable(lines, at);
        std::vector<std::string> withoutTimes;
        for (const auto& f : table.rows) {
            std::string row = f[0];
            // Column 1, the time, is left out as well, so what remains is the number, the nodes,
            // the branching factor and the moves.
            for (size_t k = 2; k < f.size(); ++k)
                if (k != 3 && k != 5) row += " " + f[k]; // speed varies, the hit counters run on
            withoutTimes.push_back(row);
        }
        runs.push_back(withoutTimes);
    }
    // Two runs that searched nothing would also be equal, so the count must be above zero.
    EXPECT_GT(totals[0], 0);
    EXPECT_EQ(totals[0], totals[1]);
    EXPECT_EQ(runs[0], runs[1]);
}

// A statistic without data is shown as such: no branching factor below three iterations, no hit
// rate from the lock-free table that helper threads use.
TEST_F(BenchmarkTest, StatisticsWithoutDataAreShownAsNotAvailable) {
    struct Case {
        int depth;
        int helpers;
        bool branching; // a branching factor exists
        bool hits;      // a hit rate exists
    };
    const Case cases[] = {{1, 0, false, true}, {2, 0, false, true}, {4, 2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + ", helpers " + std::to_string(c.helpers));
        int64_t time = 0;
        testing::internal::CaptureStdout();
        const int64_t nodes = BenchmarkList(tt, SMALL_LIST, c.depth, time, c.helpers);
        const std::vector<std::string> lines = test_process::Lines(testing::internal::GetCapturedStdout());
        size_t at = 0;
        const Table table = ReadTable(lines, at);
        EXPECT_GT(nodes, 0);
        ASSERT_EQ(table.rows.size(), SMALL_LIST.size());
        for (const auto& f : table.rows) {
            // The subtraction of 6 further down is unsigned and would wrap to a huge number if a
            // row had fewer fields.
            ASSERT_GE(f.size(), 6u);
            if (c.branching)
                EXPECT_GT(std::stod(f[4]), 1.0) << f[4];
            else
                EXPECT_EQ(f[4], "n/a");
            if (c.hits)
                EXPECT_GE(std::stod(f[5]), 0.0) << f[5];
            else
                EXPECT_EQ(f[5], "n/a");
            EXPECT_LE(f.size() - 6, size_t(c.depth));
        }
        EXPECT_EQ(table.totalLine.ends_with(" kN/s  BF: n/a"), !c.branching) << table.totalLine;
    }
}

TEST(BranchingFactor, WeighsEachStepByTheNodesOfItsMiddleIteration) {
    const int64_t nodes[] = {2, 8, 50, 72};
    // sqrt(50 / 2) = 5 weighted by 8, sqrt(72 / 8) = 3 weighted by 50.
    EXPECT_DOUBLE_EQ(BranchingFactor(nodes, 4), (5.0 * 8 + 3.0 * 50) / (8 + 50));
    // Three iterations leave a single step, whose weight cancels out: 5 * 8 / 8 = 5.
    EXPECT_DOUBLE_EQ(BranchingFactor(nodes, 3), 5.0);
    // Two iterations have no middle one, so the result is NaN, which needs isnan because it
    // compares unequal even to itself.
    EXPECT_TRUE(std::isnan(BranchingFactor(nodes, 2)));
    EXPECT_TRUE(std::isnan(BranchingFactor(nodes, 0)));
}

// What one built-in list must hold. The fields differ because list A's positions end with the two
// move counters and list B's stop at the en-passant square.
struct ListCase {
    const char* name;
    const std::vector<std::string>& (*list)();
    size_t size;
    size_t fields;
    const char* first;
    const char* last;
};

TEST(BenchmarkLists, HoldDistinctLegalPositionsWithMovesToSearch) {
    const ListCase cases[] = {
        {"A", BenchmarkListA, 30, 6, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         "8/3p3B/5p2/5P2/p7/PP5b/k7/6K1 w - - 0 1"},
        {"B", BenchmarkListB, 100, 4, "5r2/4r1kp/1pnb2p1/p4p2/1P1P4/1NPBpRPP/1P6/5RK1 w - a6",
         "rnbqkbnr/pp2pppp/2p5/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR b KQkq -"},
    };
    // The set outlives the loop over the lists, so a position that stands in both lists is found
    // as well as one repeated within a list.
    std::set<uint64_t> keys;
    for (const ListCase& c : cases) {
        const std::vector<std::string>& list = c.list();
        ASSERT_EQ(list.size(), c.size) << c.name;
        EXPECT_EQ(list.front(), c.first);
        EXPECT_EQ(list.back(), c.last);
        int endgames = 0, blackToMove = 0;
        for (const std::string& fen : list) {
            const std::vector<std::string> fields = Words(fen);
            EXPECT_EQ(fields.size(), c.fields) << fen;
            Position pos;
            testing::internal::CaptureStdout();
            const bool read(pos.LoadFen(fen));
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << fen;
            ASSERT_TRUE(read) << fen;
            // Board, side and castling read back as written.
            const std::vector<std::string> back = Words(pos.Fen());
            EXPECT_EQ(std::vector<std::string>(back.begin(), back.begin() + 3),
                      std::vector<std::string>(fields.begin(), fields.begin() + 3))
                << fen;
            const Color side = pos.Side();
            // The side to move must not attack the other king, or the position could not have
            // arisen from a legal move.
            EXPECT_EQ(pos.AttackersTo(Square(pos.KingSquare[~side]), side), 0u) << fen;
            const MoveList legal = pos.LegalMoves();
            EXPECT_GE(legal.Size(), 2) << fen; // one legal move would skip the search
            EXPECT_TRUE(keys.insert(pos.Hash).second) << "repeated: " << fen;
            // An endgame here means at most 12 men on the board, kings and pawns included.
            endgames += popcount(pos.Occupied()) <= 12;
            blackToMove += side == BLACK;
        }
        EXPECT_GE(endgames, 14) << c.name;
        EXPECT_GE(blackToMove, 3) << c.name;
    }
    // List A's endgames carry the counters "0 1".
    const std::vector<std::string>& a = BenchmarkListA();
    for (size_t i = 16; i < a.size(); ++i) EXPECT_TRUE(a[i].ends_with(" 0 1")) << a[i];
    EXPECT_EQ(a[1], "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 10");
    EXPECT_EQ(a[2], "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 11");
}

} // namespace
