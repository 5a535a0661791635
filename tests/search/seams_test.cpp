// The search plays from the opening book and from the tablebases when they are there.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "board/notation.h"
#include "book/open_files.h"
#include "eval/material_table.h"
#include "platform/clock.h"
#include "protocol/output.h"
#include "protocol/search_report.h"
#include "search/seams.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "tablebases/probe.h"
#include "tablebases/syzygy_data.h"

namespace {

// Thinks on fen to the given depth on one thread with Protocol UCI; returns the move and the
// printed text.
std::pair<Move, std::string> Think(Search& search, const std::string& fen, int depth) {
    Position pos(fen);
    UciReport uci;
    search.SetListener(&uci);
    search.Timer.Init(TM_DEPTH, depth, INT64_MAX, 0, 0, 0, NowMilliseconds(), false, 0);
    const int protocol = Protocol;
    Protocol = UCI_PROTOCOL;
    ::testing::internal::CaptureStdout();
    const Move move = search.Think(pos).move;
    std::string output = ::testing::internal::GetCapturedStdout();
    Protocol = protocol;
    search.SetListener(nullptr);
    search.EndOfSearchReset();
    return {move, output};
}

class TablebaseSearch : public syzygy_test::LoadedTables {
  protected:
    // The material entries learn which material fits the loaded tables, and forget it afterwards.
    static void SetUpTestSuite() {
        syzygy_test::LoadedTables::SetUpTestSuite();
        BuildMaterialTable();
    }
    static void TearDownTestSuite() {
        syzygy_test::LoadedTables::TearDownTestSuite();
        SetTablebasePieceCount(0);
        BuildMaterialTable();
    }
};

TEST_F(TablebaseSearch, RootInTheTablesIsPlayedFromTheRanking) {
    ASSERT_EQ(MaxTablebasePieces(), 4);
    TranspositionTable table(DEFAULT_HASH_MB);
    auto search = std::make_unique<Search>(table);
    // KQ v K: every move but the queen's blunders wins; the ranking picks a winning one at once.
    const auto [move, output] = Think(*search, "8/8/8/4k3/8/8/8/3QK3 w - - 0 1", 20);
    EXPECT_NE(output.find(" tbhits 1 "), std::string::npos) << output;
    EXPECT_NE(output.find("info depth 1 "), std::string::npos) << output;
    EXPECT_NE(output.find(" pv " + MoveToText(move, STANDARD_CASTLING)), std::string::npos) << output;
    EXPECT_EQ(output.find("depth 2 "), std::string::npos) << "no iterative deepening: " << output;
    Position pos("8/8/8/4k3/8/8/8/3QK3 w - - 0 1");
    Position child(&pos);
    ASSERT_TRUE(child.ApplyMove(move));
    const std::optional<WDLResult> after = ProbeWDL(child);
    ASSERT_TRUE(after.has_value()) << MoveToText(move, *pos.Rules);
    EXPECT_EQ(after->wdl, WDL_LOSS) << MoveToText(move, *pos.Rules);
}

// A limited strength weakens searched moves only: the tables' ranking is played as it is.
TEST_F(TablebaseSearch, ALimitedStrengthPlaysTheRankingToo) {
    TranspositionTable table(DEFAULT_HASH_MB);
    auto search = std::make_unique<Search>(table);
    const std::string fen = "8/8/8/4k3/8/8/8/3QK3 w - - 0 1";
    const Move full = Think(*search, fen, 6).first;
    search->LimitStrength = true;
    search->StrengthElo = STRENGTH_ELO_MIN;
    for (int i = 0; i < 10; ++i) {
        const auto [move, output] = Think(*search, fen, 6);
        EXPECT_EQ(move, full) << output;
        EXPECT_EQ(output.find("depth 2 "), std::string::npos) << "the ranking is not searched: " << output;
    }
}

TEST_F(TablebaseSearch, SearchBelowTheRootProbesTheTables) {
    TranspositionTable table(DEFAULT_HASH_MB);
    auto search = std::make_unique<Search>(table);
    // Five men at the root: the tables (four men) are probed after the capture.
    const auto [move, output] = Think(*search, "8/8/8/3k4/8/2r5/1Q5P/3K4 w - - 0 1", 6);
    EXPECT_EQ(MoveToText(move, STANDARD_CASTLING), "b2c3") << output;
    const size_t last = output.rfind("info depth 6 ");
    ASSERT_NE(last, std::string::npos) << output;
    const std::string line = output.substr(last, output.find('\n', last) - last);
    EXPECT_EQ(line.find(" tbhits 0 "), std::string::npos) << line;
    EXPECT_NE(line.find(" tbhits "), std::string::npos) << line;
}

std::string BookPath() { return syzygy_test::DataDirectory() + "/books/performance.bin"; }

TEST(BookSearch, PlaysABookMoveWithItsReply) {
    if (!std::filesystem::exists(BookPath())) GTEST_SKIP() << "book not found: " << BookPath();
    TranspositionTable table(DEFAULT_HASH_MB);
    auto search = std::make_unique<Search>(table);
    search->OwnBook = true;
    search->BookFile = BookPath();
    const auto [move, output] =
        Think(*search, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 10);
    EXPECT_NE(move, MOVE_NONE);
    EXPECT_NE(output.find("info string Book move"), std::string::npos) << output;
    EXPECT_EQ(output.find("depth 2 "), std::string::npos) << "a book move is not searched: " << output;
    // The book's reply to its own move is the move to ponder on.
    EXPECT_NE(search->PonderMove, MOVE_NONE) << output;
}

// A limited strength weakens searched moves only: the book move is the book's.
TEST(BookSearch, ALimitedStrengthPlaysTheBookToo) {
    if (!std::filesystem::exists(BookPath())) GTEST_SKIP() << "book not found: " << BookPath();
    TranspositionTable table(DEFAULT_HASH_MB);
    auto search = std::make_unique<Search>(table);
    search->OwnBook = true;
    search->BookFile = BookPath();
    search->LimitStrength = true;
    search->StrengthElo = STRENGTH_ELO_MIN;
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    for (int i = 0; i < 10; ++i) {
        const auto [move, output] = Think(*search, start, 10);
        EXPECT_NE(output.find("info string Book move"), std::string::npos) << output;
        EXPECT_EQ(output.find("depth 2 "), std::string::npos) << "a book move is not searched: " << output;
        EXPECT_NE(move, MOVE_NONE);
    }
}

TEST(BookSearch, AnotherBookFileIsOpenedInPlaceOfTheFirst) {
    const std::string lasker = syzygy_test::DataDirectory() + "/books/lasker-trap.bin";
    if (!std::filesystem::exists(lasker)) GTEST_SKIP() << "book not found: " << lasker;
    TranspositionTable table(DEFAULT_HASH_MB);
    auto search = std::make_unique<Search>(table);
    search->OwnBook = true;
    search->BookFile = BookPath();
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    EXPECT_NE(Think(*search, start, 4).second.find("Book move"), std::string::npos);
    // The trap book holds only Black's moves: from the start position it has nothing.
    search->BookFile = lasker;
    EXPECT_EQ(Think(*search, start, 4).second.find("Book move"), std::string::npos);
    EXPECT_EQ(book_test::DescriptorsOn(BookPath()), 0) << "the first book is closed";
    EXPECT_EQ(book_test::DescriptorsOn(lasker), 1);
    search.reset();
    EXPECT_EQ(book_test::DescriptorsOn(lasker), 0) << "the book is closed with its search";
}

} // namespace
