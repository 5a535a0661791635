/*
 * Counts move trees with the generator and with the staged move picker and compares both with
 * known totals, then checks the text and running totals of the suite runner. Tests that set up
 * positions use a fixture that first builds the engine's tables. When the picker's count is wrong,
 * a helper walks down the tree to name the position and move at fault. The last two tests search
 * nothing: they check the shape of the built-in suite table and compare its standard section,
 * entry by entry, with a reference file.
 */
#include "tools/perft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/position.h"
#include "e2e/process.h"
#include "tools/perft_fault.h"
#include "tools/perft_suite.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

class PerftTest : public ::testing::Test {
  protected:
    // Runs once before the first test of this fixture, because positions and move generation rely
    // on these tables.
    static void SetUpTestSuite() { InitializeTables(); }
};

TEST_F(PerftTest, DivideOfTheStartPositionListsTwentyMovesAndTheirTotal) {
    Position pos;
    testing::internal::CaptureStdout();
    const uint64_t total = Divide(pos, 1);
    const std::vector<std::string> lines = test_process::Lines(testing::internal::GetCapturedStdout());

    EXPECT_EQ(total, 20u);
    // One line for each of the 20 first moves, then the total.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.back(), "Total: 20");
    std::set<std::string> moves;
    // Writing i + 1 < size leaves out the total line, which has no tab-separated fields.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string move, count, fen;
        std::getline(fields, move, '\t');
        std::getline(fields, count, '\t');
        std::getline(fields, fen);
        EXPECT_EQ(count, "1") << lines[i];
        // Loading the printed FEN and writing it again must give the same text, which shows that
        // each child position is printed in a form the engine can read.
        Position child(fen);
        EXPECT_EQ(child.Fen(), fen) << lines[i];
        moves.insert(move);
    }
    const std::set<std::string> expected = {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3",
                                            "h2h3", "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4",
                                            "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};
    // The set merges repeats, so 20 distinct names out of 20 move lines also prove that no move
    // was listed twice.
    EXPECT_EQ(moves, expected);
    // The en-passant field after e2e4 is "-" although the pawn moved two squares, since no black
    // pawn can capture it.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "e2e4\t1\trnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"),
              lines.end());
}

TEST_F(PerftTest, DivideAtDepthTwoGivesPerMoveSubtotals) {
    Position pos("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    testing::internal::CaptureStdout();
    const uint64_t total = Divide(pos, 2);
    const std::vector<std::string> lines = test_process::Lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(total, 568u);
    // The 26 moves at the root and the total.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines.back(), "Total: 568");
    const auto castling = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& line) { return line.starts_with("e1g1\t"); });
    ASSERT_NE(castling, lines.end());
    // Castling is written as the king's own move, and 23 is the number of replies to it. The
    // prefix of 8 characters takes in both tabs, so a count such as 230 would not pass.
    EXPECT_EQ(castling->substr(0, 8), "e1g1\t23\t");
}

// Perft of depth 0 is the root alone; no depth below 1 generates or applies a move.
TEST_F(PerftTest, DepthsBelowOneCountTheRootWithoutApplyingMoves) {
    Position pos;
    const uint64_t before = PerftNodeCounter;
    // The negative depths matter because a recursion that stops only at exactly 0 would run past
    // it and never end.
    for (int depth : {0, -1, -1000000}) {
        EXPECT_EQ(Perft(pos, depth), 1u) << depth;
        EXPECT_EQ(PerftStaged(pos, depth), 1u) << depth;
        EXPECT_EQ(PerftVerify(pos, depth), 1u) << depth;
        testing::internal::CaptureStdout();
        EXPECT_EQ(Divide(pos, depth), 1u) << depth;
        // At these depths no move line is printed, only the total for the root itself.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Total: 1\n") << depth;
    }
    EXPECT_EQ(PerftNodeCounter, before);
}

TEST_F(PerftTest, NodeCounterCountsEveryAppliedMove) {
    Position pos;
    // The counter belongs to the whole process and other tests add to it, so only the difference
    // from this point means anything.
    uint64_t before = PerftNodeCounter;
    EXPECT_EQ(Perft(pos, 2), 400u);
    EXPECT_EQ(PerftNodeCounter - before, 420u); // 20 moves at the root, 400 below
    before = PerftNodeCounter;
    // The picker's count adds to the same counter, hence the new starting value just before it.
    EXPECT_EQ(PerftStaged(pos, 2), 400u);
    EXPECT_EQ(PerftNodeCounter - before, 420u);
}

// One known tree: Expected is the number of positions exactly Depth plies below Fen, so the start
// position at depth 4 gives 197281. Positions at smaller depths are not included.
struct PerftCase {
    const char* Fen;
    int Depth;
    uint64_t Expected;
};

// Counts confirmed by independent move generators. Chosen for the rules that break generators:
// castling through and out of attacks, Chess960 castling, en passant exposing the king along a
// rank or diagonal, en passant that gives or evades check, promotions and underpromotions that
// check or escape check, discovered checks, stalemate and mate at the leaves, unusual material.
const PerftCase CASES[] = {
    {START, 4, 197281},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3, 97862},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 5, 674624},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 4, 422333},
    {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 3, 9467},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 4, 314346},
    {"r3k2r/1b4bq/8/8/8/8/7B/R3K2R w KQkq - 0 1", 3, 27826},
    {"r3k2r/8/3Q4/8/8/5q2/8/R3K2R b KQkq - 0 1", 3, 50509},
    {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", 5, 120330},
    {"3k4/8/8/8/8/8/8/R3K3 w Q - 0 1", 5, 141077},
    {"3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 5, 185429},
    {"8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", 5, 135655},
    {"8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 5, 206379},
    {"1b1k4/8/8/1rPpK3/8/8/8/8 w - d6 0 1", 3, 555},
    {"8/8/8/1k6/3Pp3/8/8/4KQ2 b - d3 0 1", 3, 711},
    {"rnbqk1nr/bb3p1p/1q2r3/2pPp3/3P4/7P/1PP1NpPP/R1BQKBNR w KQkq c6 0 1", 3, 2528},
    {"1k6/8/8/5pP1/4K1P1/8/8/8 w - f6 0 1", 5, 30821},
    {"2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1", 5, 266199},
    {"4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 5, 38983},
    {"8/P1k5/K7/8/8/8/8/8 w - - 0 1", 5, 18135},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", 4, 182838},
    {"8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 4, 31961},
    {"K1k5/8/P7/8/8/8/8/8 w - - 0 1", 5, 382},
    {"8/k1P5/8/1K6/8/8/8/8 w - - 0 1", 5, 10857},
    {"8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 4, 23527},
    {"8/ppp3p1/8/8/3p4/5Q2/1ppp2K1/brk4n w - - 0 1", 4, 134167},
    {"8/6kR/8/8/8/bq6/1rqqqqqq/K1nqnbrq b - - 0 1", 4, 50268},
    {"3R4/8/q4k2/2B5/1NK5/3b4/8/8 w - - 0 1", 3, 2854},
    {"5R2/2P5/8/4k3/8/3rK2r/8/8 w - - 0 1", 3, 1030},
    // Chess960: letters name the castling rook; king and rooks off their standard squares.
    {"rn2k1r1/ppp1pp1p/3p2p1/5bn1/P7/2N2B2/1PPPPP2/2BNK1RR w Gkq - 4 11", 3, 35141},
    {"nrbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/NRBKQBNR w KQkq - 0 1", 4, 164966},
    {"r1k1r2q/p1ppp1pp/8/8/8/8/P1PPP1PP/R1K1R2Q w KQkq - 0 1", 3, 12333},
    {"r1k2r1q/p1ppp1pp/8/8/8/8/P1PPP1PP/R1K2R1Q w KQkq - 0 1", 3, 20218},
    {"8/8/8/4B2b/6nN/8/5P2/2R1K2k w Q - 0 1", 4, 118388},
    {"2r5/8/8/8/8/8/6PP/k2KR3 w K - 0 1", 4, 57700},
    {"4r3/3k4/8/8/8/8/6PP/qR1K1R2 w KQ - 0 1", 4, 405636},
};

TEST_F(PerftTest, GeneratorAndPickerCountTheKnownTrees) {
    for (const PerftCase& c : CASES) {
        Position pos(c.Fen);
        // The constructor gives no result to test, so the board field is read back to show whether
        // the FEN was taken. Without this check a rejected text would show up as a puzzling wrong
        // count. The remaining fields are not compared.
        ASSERT_EQ(pos.Fen().substr(0, pos.Fen().find(' ')),
                  std::string(c.Fen).substr(0, std::string(c.Fen).find(' ')))
            << "rejected: " << c.Fen;
        // Both counts run on the same object, so the generator's count must leave the position as
        // it found it.
        EXPECT_EQ(Perft(pos, c.Depth), c.Expected) << c.Fen;
        const uint64_t staged = PerftStaged(pos, c.Depth);
        // The fault search recounts subtrees at each level with both methods, so it runs only
        // after a mismatch. It compares picker and generator with each other, not with the known
        // count, and returns an empty text when the two agree.
        EXPECT_EQ(staged, c.Expected)
            << c.Fen << "\n"
            << (staged != c.Expected ? perft_fault::LocatePickerFault(pos, c.Depth) : "");
    }
}

// The expected count is the one the table of cases holds for this position at depth 3; the silence
// is checked because the return value alone would not show whether a difference was printed.
TEST_F(PerftTest, VerifyAgreesSilentlyWhenGeneratorAndPickerAgree) {
    Position pos("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(PerftVerify(pos, 3), 97862u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PerftTest, RunPerftTestReportsMatchAndMismatch) {
    // The totals are shared by the whole process, so this copy serves as the base and the test
    // passes whatever ran earlier.
    const PerftTotals before = PerftSuiteTotals;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RunPerftTest(START, 3, 8902));
    std::vector<std::string> lines = test_process::Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u);
    // The elapsed time differs from run to run, so the fixed start of the line is compared exactly
    // and the time only by its unit.
    const std::string head = std::to_string(before.Tests + 1) + "\tOK\t3\t8902\t";
    EXPECT_EQ(lines[0].substr(0, head.size()), head) << lines[0];
    EXPECT_NE(lines[0].find(" ms\t"), std::string::npos) << lines[0];
    // A passed entry prints its position on a second line, after a tab.
    EXPECT_EQ(lines[1], std::string("\t") + START);

    testing::internal::CaptureStdout();
    // 401 is wrong on purpose: the start position has 400 positions at depth 2, so the error line
    // must show both numbers.
    EXPECT_FALSE(RunPerftTest(START, 2, 401));
    lines = test_process::Lines(testing::internal::GetCapturedStdout());
    // Calling back() on an empty vector is undefined, so an empty output has to end the test here.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::to_string(before.Tests + 2) + "\tError\t2\t400\texpected\t401\t" + START);

    EXPECT_EQ(PerftSuiteTotals.Tests, before.Tests + 2);
    // The running total adds the counts that were asked for, not those found: the failed entry
    // adds 401 although 400 were counted.
    EXPECT_EQ(PerftSuiteTotals.Expected, before.Expected + 8902 + 401);
}

TEST_F(PerftTest, RunPerftTestOfDepthZeroCountsOne) {
    testing::internal::CaptureStdout();
    // Depth 0 counts the root alone, and the report must still have its usual form.
    EXPECT_TRUE(RunPerftTest(START, 0, 1));
    const std::vector<std::string> lines = test_process::Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("\tOK\t0\t1\t"), std::string::npos) << lines[0];
}

// Consecutive entries of one FEN form a block.
std::vector<std::vector<PerftTestEntry>> Blocks(std::span<const PerftTestEntry> entries) {
    // Only neighbours are joined, so a position that returns later starts a new block: the order
    // A, A, B, A gives three blocks. The entries are copies, but their Fen pointers still refer to
    // the original text.
    std::vector<std::vector<PerftTestEntry>> blocks;
    for (const PerftTestEntry& entry : entries) {
        // The test for an empty list comes first because back() needs an element. Turning one side
        // into a string makes this a comparison of characters and not of addresses.
        if (blocks.empty() || std::string(blocks.back().back().Fen) != entry.Fen) blocks.emplace_back();
        blocks.back().push_back(entry);
    }
    return blocks;
}

// 768 entries of 129 positions; the standard section repeats one position's block, so it has 124
// blocks of 123 positions.
TEST(PerftSuiteTable, SectionsEntriesAndBlocks) {
    ASSERT_EQ(PERFT_SUITE.size(), 4u);
    const char* titles[] = {"Chess 960 Positions", "Initial Position", "Tanglewick",
                            "Standard Chess positions"};
    // The entries add up to 13 + 6 + 5 + 744 = 768, and 744 is 124 blocks of six depths.
    const size_t entries[] = {13, 6, 5, 744};
    const size_t blocks[] = {4, 1, 1, 124};
    size_t totalEntries = 0;
    std::set<std::string> positions;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(PERFT_SUITE[i].Title, titles[i]);
        EXPECT_EQ(PERFT_SUITE[i].Chess960, i == 0);
        EXPECT_EQ(PERFT_SUITE[i].Entries.size(), entries[i]) << titles[i];
        EXPECT_EQ(Blocks(PERFT_SUITE[i].Entries).size(), blocks[i]) << titles[i];
        totalEntries += PERFT_SUITE[i].Entries.size();
        for (const PerftTestEntry& entry : PERFT_SUITE[i].Entries) positions.insert(entry.Fen);
    }
    EXPECT_EQ(totalEntries, 768u);
    // The sections hold 4 + 1 + 1 + 123 distinct positions, so 129 also shows that no position is
    // shared between two sections.
    EXPECT_EQ(positions.size(), 129u);

    std::set<std::string> distinct;
    for (const auto& block : Blocks(PERFT_SUITE[3].Entries)) {
        distinct.insert(block.front().Fen);
        // The size must hold before the loop below indexes the block by depth, where depth 1 is
        // element 0 and depth 6 is element 5.
        ASSERT_EQ(block.size(), 6u) << block.front().Fen;
        for (int depth = 1; depth <= 6; ++depth)
            EXPECT_EQ(block[depth - 1].Depth, depth) << block.front().Fen;
    }
    EXPECT_EQ(distinct.size(), 123u);
    EXPECT_STREQ(PERFT_SUITE[1].Entries[0].Fen, START);
    EXPECT_EQ(PERFT_SUITE[1].Entries[5].Expected, 119060324u);
    EXPECT_EQ(PERFT_SUITE[2].Entries[4].Expected, 193690690u);
}

// The standard section is the published list (every line of the reference file but the start
// position, the "Tanglewick" position and the final en-passant line).
TEST(PerftSuiteTable, StandardSectionMatchesTheReferenceFile) {
    const auto path = test_process::TestDataDir() / "perft" / "perftsuite.epd";
    std::ifstream file(path);
    // Without the reference file there is nothing to compare, so the test counts as skipped and
    // not as failed.
    if (!file) GTEST_SKIP() << "reference data missing: " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (!line.empty()) lines.push_back(line);
    // Leaving out the first two lines and the last one gives 127 - 3 = 124 lines, one for each
    // block of the standard section.
    ASSERT_EQ(lines.size(), 127u);
    std::vector<PerftTestEntry> expected;
    std::vector<std::string> fens;
    // The expected entries keep pointers into these strings. Reserving room for all of them stops
    // the vector from moving its elements while it grows, which could leave earlier pointers
    // dangling.
    fens.reserve(lines.size());
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        std::string fen, part;
        std::getline(fields, fen, ';');
        // Cuts the blanks between the FEN and the first semicolon; the table's text has none, and
        // the comparison below is exact.
        fens.push_back(fen.substr(0, fen.find_last_not_of(' ') + 1));
        while (std::getline(fields, part, ';')) {
            int depth = 0;
            unsigned long long count = 0;
            // Each part is a depth and a count, so "D1 20" gives depth 1 and count 20. A result
            // other than 2 means that one of the numbers could not be read.
            ASSERT_EQ(std::sscanf(part.c_str(), " D%d %llu", &depth, &count), 2) << part;
            expected.push_back({fens.back().c_str(), depth, count});
        }
    }
    const auto& table = PERFT_SUITE[3].Entries;
    // Equal sizes are needed first, because one index then runs through both lists.
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].Fen, expected[i].Fen) << i;
        EXPECT_EQ(table[i].Depth, expected[i].Depth) << i;
        EXPECT_EQ(table[i].Expected, expected[i].Expected) << i;
    }
}

} // namespace
