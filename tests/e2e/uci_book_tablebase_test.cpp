// The opening book and the endgame tablebases as a UCI GUI uses them: options set over the
// protocol, moves played by the real binary.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/notation.h"
#include "board/position.h"
#include "e2e/engine_process.h"
#include "e2e/process.h"
#include "temp_folder.h"

namespace {

using test_process::EngineProcess;

std::string DataFile(const std::string& name) { return (test_process::TestDataDir() / name).string(); }

const auto MoveOf = test_process::BestMoveOf;

void StartUci(EngineProcess& engine) {
    engine.Handshake();
    engine.Send("setoption name Threads value 1");
    engine.Send("isready");
    ASSERT_EQ(engine.Await("readyok"), "readyok");
}

TEST(UciBook, OwnBookAnswersAtOnceWithABookMove) {
    const std::string book = DataFile("books/performance.bin");
    if (!std::filesystem::exists(book)) GTEST_SKIP() << "book not found: " << book;
    EngineProcess engine;
    StartUci(engine);
    engine.Send("setoption name OwnBook value true");
    engine.Send("setoption name BookFile value " + book);
    engine.Send("ucinewgame");
    engine.Send("position startpos");
    engine.Send("go wtime 60000 btime 60000");
    const std::vector<std::string> lines = engine.ReadUntil("bestmove", 5000);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info string Book move"), lines.end());
    EXPECT_NE(MoveOf(lines.back()), "");
    EXPECT_EQ(lines.back().find(" ponder "), lines.back().rfind(" ponder ")) << lines.back();

    // Without the book the engine searches.
    engine.Send("setoption name OwnBook value false");
    engine.Send("ucinewgame");
    engine.Send("position startpos");
    engine.Send("go depth 6");
    const std::vector<std::string> searched = engine.ReadUntil("bestmove", 60000);
    EXPECT_EQ(std::find(searched.begin(), searched.end(), "info string Book move"), searched.end());
    EXPECT_TRUE(std::any_of(searched.begin(), searched.end(),
                            [](const std::string& l) { return l.starts_with("info depth 6 "); }));
}

// "go searchmoves" limits the book as it limits the search: a book move outside the list is not
// played, one inside it is.
TEST(UciBook, BookMovesKeepToTheSearchMoves) {
    const test_files::TemporaryFolder folder("ostravik_book_searchmoves_");
    const std::string book = (folder.Path() / "e4.bin").string();
    {
        // One entry for the start position (its published Polyglot key): e2e4, weight 1.
        const uint64_t key = 0x463b96181691fc9cull;
        std::string entry;
        for (int i = 7; i >= 0; --i) entry += char(key >> (8 * i));
        const uint16_t e2e4 = 12 << 6 | 28;
        entry += {char(e2e4 >> 8), char(e2e4 & 0xFF), 0, 1, 0, 0, 0, 0};
        std::ofstream(book, std::ios::binary) << entry;
    }
    EngineProcess engine;
    StartUci(engine);
    engine.Send("setoption name OwnBook value true");
    engine.Send("setoption name BookFile value " + book);
    engine.Send("ucinewgame");
    struct Case {
        const char* go;
        bool bookMove;
        const char* move;
    };
    const Case cases[] = {
        {"go depth 3", true, "e2e4"},
        {"go depth 3 searchmoves d2d4", false, "d2d4"},
        {"go depth 3 searchmoves g1f3 b1c3", false, ""},
        {"go depth 3 searchmoves d2d4 e2e4", true, "e2e4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go);
        engine.Send("position startpos");
        engine.Send(c.go);
        const std::vector<std::string> lines = engine.ReadUntil("bestmove", 30000);
        const bool fromBook = std::find(lines.begin(), lines.end(), "info string Book move") != lines.end();
        EXPECT_EQ(fromBook, c.bookMove);
        const std::string move = MoveOf(lines.back());
        if (*c.move)
            EXPECT_EQ(move, c.move);
        else
            EXPECT_TRUE(move == "g1f3" || move == "b1c3") << lines.back();
    }
}

class UciTablebases : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(DataFile("syzygy/KQvK.rtbw")))
            GTEST_SKIP() << "no tables in " << DataFile("syzygy");
        StartUci(engine);
        engine.Send("setoption name SyzygyPath value " + DataFile("syzygy"));
        ASSERT_EQ(engine.Await("info string Found"), "info string Found 35 tablebases");
        engine.Send("isready");
        ASSERT_EQ(engine.Await("readyok"), "readyok");
    }
    EngineProcess engine;
};

// Plays the engine against itself from fen until the game ends; returns the final position's FEN
// and its result, with the number of plies played.
struct GameEnd {
    std::string fen;
    Result result = UNKNOWN;
    int plies = 0;
    int longestWithoutProgress = 0;
};

GameEnd PlaySelf(EngineProcess& engine, const std::string& fen, int maxPlies) {
    InitializeTables();
    std::vector<std::unique_ptr<Position>> game;
    game.push_back(std::make_unique<Position>(fen));
    std::string moves;
    GameEnd end;
    while (end.plies < maxPlies) {
        Position& pos = *game.back();
        end.longestWithoutProgress = std::max(end.longestWithoutProgress, int(pos.DrawPlyCount));
        if (pos.GetResult() != OPEN) break;
        engine.Send("position fen " + fen + (moves.empty() ? "" : " moves" + moves));
        engine.Send("go wtime 20000 btime 20000 winc 100 binc 100");
        const std::string move = MoveOf(engine.Await("bestmove", 30000));
        if (move.empty()) break;
        auto child = std::make_unique<Position>(&pos);
        if (!child->ApplyMove(ParseMove(move, pos))) break;
        moves += " " + move;
        game.push_back(std::move(child));
        ++end.plies;
    }
    Position& last = *game.back();
    end.fen = last.Fen();
    end.result = last.GetResult();
    return end;
}

TEST_F(UciTablebases, TableEndingsAreWonAsTheTablesPromise) {
    struct Case {
        const char* fen;
        int maxPlies;
    } cases[] = {
        {"8/8/8/4k3/8/8/8/3QK3 w - - 0 1", 40},  // mate in at most 10
        {"8/8/8/4k3/8/8/8/R3K3 w - - 0 1", 60},  // at most 16
        {"8/8/8/4k3/8/8/8/2BNK3 w - - 0 1", 90}, // at most 33
        {"8/8/8/8/3K4/8/4P3/6k1 w - - 0 1", 80}, // promotes, then mates
    };
    for (const Case& c : cases) {
        const GameEnd end = PlaySelf(engine, c.fen, c.maxPlies);
        EXPECT_EQ(end.result, MATE) << c.fen << " ended in " << end.fen << " after " << end.plies << " plies";
        // The mated side is to move in the final position: White, the strong side, won.
        EXPECT_NE(end.fen.find(" b "), std::string::npos) << c.fen;
        EXPECT_LT(end.longestWithoutProgress, 100) << c.fen;
        EXPECT_GE(end.plies, 5) << c.fen; // none of them is a mate in two
        std::cout << c.fen << ": mate after " << end.plies << " plies\n";
    }
}

TEST_F(UciTablebases, SearchBelowTheRootCountsTablebaseHits) {
    engine.Send("position fen 8/8/8/3k4/8/2r5/1Q5P/3K4 w - - 0 1");
    engine.Send("go depth 6");
    const std::vector<std::string> lines = engine.ReadUntil("bestmove", 60000);
    EXPECT_EQ(MoveOf(lines.back()), "b2c3");
    const std::string& last = lines[lines.size() - 2];
    ASSERT_TRUE(last.starts_with("info depth 6 ")) << last;
    EXPECT_EQ(last.find(" tbhits 0 "), std::string::npos) << last;
}

// An analysis at a tablebase root searches the ranked moves: it reports its iterations, the win as
// a tablebase score rather than a mate of unknown length, and the mate once the search has seen it.
TEST_F(UciTablebases, AnalysisAtATablebaseRootShowsTheSearch) {
    engine.Send("position fen 8/8/8/4k3/8/8/3QK3/8 w - - 0 1");
    engine.Send("go infinite");
    // The search sees the mate from depth 10 on; depth 14 takes well under a second in a release
    // build, and the deadline leaves room for a sanitizer build on a loaded machine.
    const std::vector<std::string> lines = engine.ReadUntil("info depth 14 ", 300000);
    engine.Send("stop");
    EXPECT_NE(MoveOf(engine.Await("bestmove")), "");
    ASSERT_TRUE(lines.back().starts_with("info depth 14 ")) << lines.back();
    int mates = 0;
    for (const std::string& line : lines) {
        if (!line.starts_with("info depth ") || line.find(" score ") == std::string::npos) continue;
        std::istringstream words(line.substr(line.find(" score ") + 7));
        std::string kind;
        int value = 0;
        words >> kind >> value;
        if (kind == "mate") {
            ++mates;
            EXPECT_GT(value, 0) << line;
            EXPECT_LE(value, 10) << line; // KQ v K mates in ten moves at most
        } else {
            EXPECT_GT(value, 500) << line;
        }
    }
    EXPECT_GT(mates, 0) << lines.back();
}

TEST(UciTablebasePath, PathWithoutTablesIsReportedAndPlayContinues) {
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "ostravik_no_tables";
    std::filesystem::create_directories(empty);
    EngineProcess engine;
    StartUci(engine);
    engine.Send("setoption name SyzygyPath value " + empty.string());
    engine.Send("isready");
    const std::vector<std::string> lines = engine.ReadUntil("readyok", 10000);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info string Couldn't find any Tablebase files!!"),
              lines.end());
    EXPECT_EQ(lines.back(), "readyok");
    engine.Send("position fen 8/8/8/4k3/8/8/8/3QK3 w - - 0 1");
    engine.Send("go depth 4");
    EXPECT_NE(MoveOf(engine.Await("bestmove", 30000)), "");
    EXPECT_EQ(engine.Finish(), 0);
}

} // namespace
