// The engine under UCI as a GUI drives it: the real binary on a pair of pipes, one command at a
// time, reading each answer before the next command goes out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/chessops_folder.h"
#include "e2e/engine_process.h"
#include "e2e/process.h"

namespace {

using test_process::EngineProcess;
using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::string MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"; // Ra8#
const std::set<std::string> START_MOVES = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3",
                                           "d2d4", "e2e3", "e2e4", "f2f3", "f2f4", "g2g3", "g2g4",
                                           "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"};

const auto MoveOf = test_process::BestMoveOf;

// A numeric field of an "info" line ("nodes", "time", ...); -1 when absent.
long long InfoField(const std::string& line, const std::string& name) {
    std::istringstream words(line);
    for (std::string word; words >> word;)
        if (word == name && words >> word) return std::stoll(word);
    return -1;
}

// Positions from the opening to the endgame, for the tests that search many.
const std::string VARIED[] = {
    START,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R b KQ - 3 8",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1P3NP1/PB1NPPBP/R2Q1RK1 w - - 0 11",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1",
    "8/2k5/3p4/p2P1p2/P2P1P2/8/3K4/8 w - - 0 1",
    "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
    "8/8/4kpp1/3p1b2/p6P/2B5/6P1/6K1 b - - 2 48",
};

// The last "info depth" line that is no current-move line, "" when there is none.
std::string LastVariation(const Lines& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->starts_with("info depth ") && line->find(" currmove ") == std::string::npos) return *line;
    return "";
}

// The first move of an info line's variation.
std::string FirstPvMove(const std::string& line) {
    const size_t pv = line.find(" pv ");
    if (pv == std::string::npos) return "";
    const std::string rest = line.substr(pv + 4);
    return rest.substr(0, rest.find(' '));
}

// A fresh engine in UCI mode with one search thread.
class UciSession : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.Handshake();
        engine.Send("setoption name Threads value 1");
        engine.Send("isready");
        ASSERT_EQ(engine.Await("readyok"), "readyok");
    }
    // The board printout's FEN.
    std::string Fen() {
        engine.Send("print");
        const std::string line = engine.Await("Fen:");
        return line.substr(line.find_first_not_of(' ', 4));
    }
    EngineProcess engine;
};

TEST(UciHandshake, IdentifiesTheEngineAndListsTheOptionsExactly) {
    EngineProcess engine;
    const Lines expected = {
        "id name Ostravik",
        "id author Velkarin",
        "option name BookFile type string default book.bin",
        "option name Clear Hash type button",
        "option name Contempt type spin default 10 min -1000 max 1000",
        "option name Hash type spin default 32 min 1 max 16384",
        "option name MoveOverhead type spin default 0 min 0 max 60000",
        "option name MultiPV type spin default 1 min 1 max 216",
        "option name OwnBook type check default false",
        "option name Ponder type check default false",
        "option name SyzygyPath type string",
        "option name SyzygyProbeDepth type spin default 1 min 0 max 129",
        "option name Threads type spin default 1 min 1 max 128",
        "option name UCI_Chess960 type check default false",
        "option name UCI_Elo type spin default 1500 min 1000 max 2800",
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Opponent type string",
        "option name UCI_ShowWDL type check default false",
        "uciok",
    };
    EXPECT_EQ(engine.Handshake(), expected);
    // Asked again, the handshake is repeated whole; the listing keeps the built-in defaults.
    engine.Send("setoption name Hash value 64");
    EXPECT_EQ(engine.Handshake(), expected);
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
}

TEST(UciHandshake, TuningParametersFollowTheOptionsWithMinusE) {
    // -e is a command-line switch; the tuning lines come between the options and "uciok".
    const std::string command = std::string("printf 'uci\\nquit\\n' | '") + OSTRAVIK_BINARY + "' -e";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    Lines lines;
    char text[4096];
    while (fgets(text, sizeof text, pipe)) lines.emplace_back(text, strcspn(text, "\n"));
    EXPECT_EQ(pclose(pipe), 0);
    const auto last =
        std::find(lines.begin(), lines.end(), "option name UCI_ShowWDL type check default false");
    ASSERT_NE(last, lines.end());
    ASSERT_NE(last + 1, lines.end());
    EXPECT_TRUE((last + 1)->starts_with("option name KING_DANGER_SCALE type spin")) << *(last + 1);
    EXPECT_EQ(lines.back(), "uciok");
}

TEST(UciSettingsFile, IsReadAtEveryUciBeforeTheListing) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("ostravik_ini_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "ostravik.ini") << "; Hash=8\n"
                                           "Hash=4\n"
                                           "OwnBook=true\r\n"
                                           "BookFile=C:\\books\\main.bin\n"
                                           "Threads=3\n"
                                           "MultiPV = 4\n"
                                           "MoveOverhead=70 ms\n"
                                           "UCI_Opponent=GM 2700 human Some Player\n"
                                           "Clear Hash=now\n"
                                           "Unknown=1\n";
    EngineProcess engine(dir.string());
    const Lines handshake = engine.Handshake();
    ASSERT_FALSE(handshake.empty());
    EXPECT_EQ(handshake.back(), "uciok");
    EXPECT_EQ(handshake.size(), 19u); // the file prints nothing: one value word, no contempt line
    engine.Send("setoption name Print Options");
    engine.Send("isready");
    const Lines values = engine.ReadUntil("readyok");
    const Lines expected = {
        "info string BookFile C:\\books\\main.bin",
        "info string Clear Hash ",
        "info string Contempt 10",
        "info string Hash 4",
        "info string MoveOverhead 70",
        "info string MultiPV 1",
        "info string Nodestime 0",
        "info string OwnBook 1",
        "info string Ponder 0",
        "info string Print Options ",
        "info string SyzygyPath ",
        "info string SyzygyProbeDepth 1",
        "info string Threads 3",
        "info string UCI_Chess960 0",
        "info string UCI_Elo 1500",
        "info string UCI_LimitStrength 0",
        "info string UCI_Opponent GM 2700 human Some Player",
        "info string UCI_ShowWDL 0",
        "readyok",
    };
    EXPECT_EQ(values, expected);

    // "uci" again reads the file again.
    engine.Send("setoption name Threads value 1");
    engine.Handshake();
    engine.Send("setoption name Print Options");
    const Lines again = engine.ReadUntil("info string UCI_ShowWDL");
    EXPECT_NE(std::find(again.begin(), again.end(), "info string Threads 3"), again.end());
    engine.Send("quit");
    EXPECT_EQ(engine.Finish(), 0);
    fs::remove_all(dir);
}

TEST_F(UciSession, PrintOptionsShowsEveryOptionWithItsValue) {
    engine.Send("setoption name Print Options");
    engine.Send("isready");
    const Lines lines = engine.ReadUntil("readyok");
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[1], "info string Clear Hash ");
    EXPECT_EQ(lines[2], "info string Contempt 10");
    EXPECT_EQ(lines[6], "info string Nodestime 0");
    EXPECT_EQ(lines[9], "info string Print Options ");
    EXPECT_EQ(lines[12], "info string Threads 1");
}

TEST_F(UciSession, GoWithoutPositionSearchesTheStartPosition) {
    engine.Send("go depth 5");
    const Lines lines = engine.ReadUntil("bestmove ");
    EXPECT_TRUE(START_MOVES.count(MoveOf(lines.back()))) << lines.back();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("info depth 5 "); }),
              lines.end());
    EXPECT_EQ(Fen(), START);
}

TEST_F(UciSession, PositionTextsAndMoves) {
    engine.Send("position startpos moves e2e4 e7e5");
    EXPECT_EQ(Fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1");
    engine.Send("position fen 8/8/8/8/8/8/8/K6k  w - -  0 1 moves a1a2");
    EXPECT_EQ(Fen(), "8/8/8/8/8/8/K7/7k b - - 1 1");
    engine.Send("position startpos moves e2e4 e7e4 d7d5");
    EXPECT_EQ(engine.Await("info string Illegal move: "), "info string Illegal move: e7e4");
    EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    engine.Send("position fen nonsense w - - 0 1");
    EXPECT_EQ(engine.Await("info string Illegal FEN: "), "info string Illegal FEN: nonsense w - - 0 1");
}

// Any run of spaces and tabs separates the words, and white space around a command is no part of it:
// a leading space or tabs once made the command vanish.
TEST_F(UciSession, AnyWhiteSpaceSeparatesTheWords) {
    engine.Send(" isready");
    EXPECT_EQ(engine.Await("readyok", 10000), "readyok");
    engine.Send("position\tstartpos  moves\te2e4 \r");
    EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
    engine.Send("\tgo\tdepth\t3");
    const Lines lines = engine.ReadUntil("bestmove ", 30000);
    EXPECT_TRUE(lines.back().starts_with("bestmove ")) << lines.back();
    EXPECT_TRUE(LastVariation(lines).starts_with("info depth 3 ")) << LastVariation(lines);
}

// Depths below 1 once answered "bestmove (none)" (depth 0) or a move no search had seen (depth -1).
// A mate search with no mate to find ends by its other limits. Each answers a move searched to its depth.
TEST_F(UciSession, DepthAndMateLimitsAnswerASearchedMove) {
    const struct {
        const char* go;
        int depth; // of the last variation
    } cases[] = {
        {"go depth 0", 1},         {"go depth -1", 1},       {"go mate 0 depth 2", 2},
        {"go mate -2 depth 0", 1}, {"go mate 2 depth 3", 3},
    };
    for (const auto& c : cases) {
        engine.Send("position startpos");
        engine.Send(c.go);
        const Lines lines = engine.ReadUntil("bestmove ", 30000);
        EXPECT_TRUE(START_MOVES.count(MoveOf(lines.back()))) << c.go << ": " << lines.back();
        const std::string variation = LastVariation(lines);
        EXPECT_TRUE(variation.starts_with("info depth " + std::to_string(c.depth) + " "))
            << c.go << ": " << variation;
        EXPECT_EQ(FirstPvMove(variation), MoveOf(lines.back())) << c.go;
    }
}

// Values no GUI sends, at and beyond the ends of the number range, negative or no number at all:
// each request still ends by itself in a legal move, and quickly, as its clock asks.
TEST_F(UciSession, OutOfRangeGoValuesStillAnswerALegalMove) {
    const char* const requests[] = {
        "go wtime -5000 btime -5000",
        "go wtime 0 winc -100",
        "go wtime 1000 winc -99999999999999999999",
        "go wtime 100 winc 9223372036854775807",
        "go wtime 1000 movestogo -3",
        "go wtime 1000 movestogo 99999999999999999999",
        "go wtime 1000 movestogo 0",
        "go movetime -100",
        "go movetime 0",
        "go movetime -99999999999999999999",
        "go nodes -5",
        "go nodes 0",
        "go nodes -99999999999999999999",
        "go wtime x winc y movetime z nodes n depth 2",
        "go depth 2 wtime",
    };
    for (const char* go : requests) {
        engine.Send("position startpos");
        engine.Send(go);
        const std::string answer = engine.Await("bestmove ", 30000);
        EXPECT_TRUE(START_MOVES.count(MoveOf(answer))) << go << ": " << answer;
    }
}

// A day on the clock or the longest move time once fixed the automatic overhead (86 s, 2147 s)
// until the next "isready", so that a later 60 s clock moved after one iteration.
TEST_F(UciSession, AHugeClockLeavesTheNextSearchItsTime) {
    for (const char* huge : {"go wtime 86400000 btime 86400000", "go movetime 9223372036854775807"}) {
        engine.Send("position startpos");
        engine.Send(huge);
        engine.Await("info depth 3 ", 30000);
        engine.Send("stop");
        EXPECT_TRUE(START_MOVES.count(MoveOf(engine.Await("bestmove ", 30000)))) << huge;
        engine.Send("position startpos moves e2e4");
        engine.Send("go wtime 60000 btime 60000");
        const Lines lines = engine.ReadUntil("bestmove ", 30000);
        const std::string variation = LastVariation(lines);
        EXPECT_GE(InfoField(variation, "depth"), 4) << huge << ": " << variation;
    }
}

TEST_F(UciSession, UnknownPositionKindLeavesNoneAndGoTakesTheStart) {
    engine.Send("position startpos moves e2e4");
    engine.Send("position xyz");
    engine.Send("see e7e5");
    EXPECT_EQ(engine.Await("No "), "No position specified!");
    engine.Send("go depth 3");
    EXPECT_TRUE(START_MOVES.count(MoveOf(engine.Await("bestmove ")))) << "after position xyz";
}

TEST_F(UciSession, OwnClockFollowsTheSideToMove) {
    // The other side's huge clock must not be taken for the engine's own.
    engine.Send("position startpos moves e2e4");
    auto start = Clock::now();
    engine.Send("go wtime 100000000 btime 300");
    EXPECT_NE(MoveOf(engine.Await("bestmove ", 10000)), "");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    engine.Send("position startpos");
    start = Clock::now();
    engine.Send("go btime 100000000 wtime 300");
    EXPECT_TRUE(START_MOVES.count(MoveOf(engine.Await("bestmove ", 10000))));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UciSession, AnEmptyClockWithAnIncrementMovesAtOnce) {
    engine.Send("position fen 6k1/2q1p2p/6n1/3p4/3r4/P5p1/1P2Q3/5R1K w - - 0 44");
    engine.Send("go wtime 0 btime 300 winc 10 binc 10");
    const std::vector<std::string> lines = engine.ReadUntil("bestmove ", 30000);
    ASSERT_TRUE(lines.back().starts_with("bestmove ")) << "no move";
    EXPECT_NE(MoveOf(lines.back()), "");
    // By the engine's own clock, which a loaded machine does not stretch as it stretches the pipe:
    // half the increment, at most the first iteration.
    int64_t ms = -1;
    for (const std::string& line : lines)
        if (const size_t at = line.find(" time "); line.starts_with("info depth ") && at != std::string::npos)
            ms = std::stoll(line.substr(at + 6));
    EXPECT_GE(ms, 0) << "no search line";
    EXPECT_LT(ms, 1000);
}

TEST_F(UciSession, NodeLimitEndsTheSearchByItself) {
    for (const char* go : {"go nodes 5000", "go nodes 5000 wtime 600000"}) {
        engine.Send("position startpos");
        engine.Send(go);
        const Lines lines = engine.ReadUntil("bestmove ", 20000);
        EXPECT_TRUE(START_MOVES.count(MoveOf(lines.back()))) << go << ": " << lines.back();
        // The last line with a node count (a cancelled iteration may end without one).
        const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                       [](const std::string& l) { return InfoField(l, "nodes") > 0; });
        ASSERT_NE(last, lines.rend()) << go;
        EXPECT_LT(InfoField(*last, "nodes"), 5000 + 2 * 1024) << go << ": " << *last;
    }
}

TEST_F(UciSession, SearchMovesRestrictTheRoot) {
    engine.Send("position startpos");
    engine.Send("go searchmoves a2a3 h2h3 depth 6");
    const Lines lines = engine.ReadUntil("bestmove ");
    const std::string move = MoveOf(lines.back());
    EXPECT_TRUE(move == "a2a3" || move == "h2h3") << move;
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("info depth 6 "); }),
              lines.end());
    // Words that are no legal move are dropped; none left means every move.
    engine.Send("go searchmoves e2e5 depth 2");
    EXPECT_TRUE(START_MOVES.count(MoveOf(engine.Await("bestmove "))));
}

TEST_F(UciSession, InfiniteSearchAnswersOnlyAfterStop) {
    engine.Send("position fen " + MATE_IN_ONE);
    engine.Send("go infinite");
    // The mate is found at once, yet the engine keeps quiet until "stop".
    const Lines quiet = engine.ReadFor(700);
    EXPECT_EQ(std::count_if(quiet.begin(), quiet.end(),
                            [](const std::string& l) { return l.starts_with("bestmove"); }),
              0);
    engine.Send("stop");
    const Lines lines = engine.ReadUntil("bestmove ");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "bestmove a1a8");
    const auto trying = std::find(lines.begin(), lines.end(), "info string Trying to stop...");
    EXPECT_NE(trying, lines.end());

    engine.Send("position startpos");
    engine.Send("go infinite");
    EXPECT_NE(engine.Await("info depth 3 "), "");
    engine.Send("stop");
    // Iterations finished before the stop arrived may still report ahead of the acknowledgement.
    const Lines stopped = engine.ReadUntil("bestmove ");
    EXPECT_NE(std::find(stopped.begin(), stopped.end(), "info string Trying to stop..."), stopped.end());
    EXPECT_TRUE(START_MOVES.count(MoveOf(stopped.back())));
}

TEST_F(UciSession, NoLegalMoveAnswersNone) {
    engine.Send("position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    engine.Send("go wtime 1000 btime 1000");
    const Lines lines = engine.ReadUntil("bestmove ");
    EXPECT_EQ(lines.back(), "bestmove (none)");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info depth 0 score cp 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info string No valid move!"), lines.end());
}

TEST_F(UciSession, OpponentRatingSetsContempt) {
    engine.Send("setoption name UCI_Opponent value GM 2700 human Some Player");
    EXPECT_EQ(engine.Await("info string"), "info string Contempt set to 10");
    engine.Send("setoption name UCI_Opponent value none 3000 computer Other Engine");
    EXPECT_EQ(engine.Await("info string"), "info string Contempt set to -20");
    engine.Send("setoption name UCI_Opponent value none none computer Other Engine");
    engine.Send("isready");
    EXPECT_EQ(engine.ReadUntil("readyok"), Lines{"readyok"});
}

TEST_F(UciSession, ClearHashStartsTheNextSearchAfresh) {
    auto nodes = [this] {
        engine.Send("go depth 9");
        const Lines lines = engine.ReadUntil("bestmove ");
        return lines.size() >= 2 ? InfoField(lines[lines.size() - 2], "nodes") : -1;
    };
    engine.Send("position startpos moves e2e4 e7e5 g1f3");
    const long long fresh = nodes();
    const long long warm = nodes();
    engine.Send("ucinewgame");
    engine.Send("setoption name Clear Hash");
    engine.Send("position startpos moves e2e4 e7e5 g1f3");
    const long long cleared = nodes();
    EXPECT_GT(fresh, 0);
    EXPECT_LT(warm, fresh);    // the table helps the second search...
    EXPECT_EQ(cleared, fresh); // ...and after clearing there is nothing left to help
}

// After "ucinewgame" nothing of the earlier searches is left: the same search prints the same
// lines, aside from what the clock decides (the time and speed fields, and the current-move lines
// that a slow build reaches).
TEST_F(UciSession, NewGameRepeatsASearchExactly) {
    const auto search = [this] {
        engine.Send("ucinewgame");
        engine.Send("position startpos moves e2e4 c7c5 g1f3 d7d6");
        engine.Send("go nodes 200000");
        Lines lines = engine.ReadUntil("bestmove ");
        std::erase_if(lines, [](const std::string& l) { return l.find(" currmove ") != std::string::npos; });
        for (std::string& line : lines) {
            std::istringstream words(line);
            std::string kept;
            for (std::string word; words >> word;) {
                if (word == "time" || word == "nps")
                    words >> word;
                else
                    kept += word + " ";
            }
            line = kept;
        }
        return lines;
    };
    const Lines first = search();
    ASSERT_GE(first.size(), 6u);
    ASSERT_TRUE(first.back().starts_with("bestmove ")) << first.back();
    EXPECT_EQ(search(), first);
    EXPECT_EQ(search(), first);
}

// A "stop" right after "go" lets the first iteration finish: the move played is the first of the
// last variation reported, and when that is of depth 1 it is the move "go depth 1" plays, never a
// move no search has looked at.
TEST_F(UciSession, AStopRightAfterGoPlaysASearchedMove) {
    std::vector<std::string> depthOne;
    for (const std::string& fen : VARIED) {
        engine.Send("ucinewgame");
        engine.Send("position fen " + fen);
        engine.Send("go depth 1");
        depthOne.push_back(MoveOf(engine.Await("bestmove ")));
    }
    const int positions = int(depthOne.size());
    for (int round = 0; round < 200; ++round) {
        const int k = round % positions;
        engine.Send("ucinewgame");
        engine.Send("position fen " + VARIED[k]);
        engine.Send("go");
        engine.Send("stop");
        const Lines lines = engine.ReadUntil("bestmove ");
        const std::string last = LastVariation(lines);
        ASSERT_FALSE(last.empty()) << "round " << round << ": " << lines.back() << " with no variation";
        const std::string played = MoveOf(lines.back());
        EXPECT_EQ(played, FirstPvMove(last)) << "round " << round << ": " << last;
        if (InfoField(last, "depth") == 1) {
            EXPECT_EQ(played, depthOne[k]) << "round " << round << ": " << VARIED[k];
        }
    }
}

TEST_F(UciSession, PerftDepthErrors) {
    engine.Send("perft 0");
    engine.Send("perft");
    engine.Send("perft 2");
    const Lines lines = engine.ReadUntil("Result: ");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0 is no valid depth!");
    EXPECT_EQ(lines[1], "No depth specified!");
    EXPECT_TRUE(lines[2].starts_with("Result: 400\t")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" ms\t" + START)) << lines[2];
}

TEST_F(UciSession, PonderMoveIsOmittedAfterAMatingMove) {
    engine.Send("setoption name Ponder value true");
    engine.Send("position fen " + MATE_IN_ONE);
    engine.Send("go depth 5");
    EXPECT_EQ(engine.Await("bestmove "), "bestmove a1a8");
    engine.Send("position startpos");
    engine.Send("go depth 5");
    std::istringstream words(engine.Await("bestmove "));
    std::string bestmove, move, ponder, reply;
    words >> bestmove >> move >> ponder >> reply;
    EXPECT_TRUE(START_MOVES.count(move)) << move;
    EXPECT_EQ(ponder, "ponder");
    EXPECT_EQ(reply.size(), 4u);
}

TEST_F(UciSession, PonderHitTurnsThePonderSearchIntoTheRealOne) {
    engine.Send("setoption name Ponder value true");
    engine.Send("position startpos moves e2e4 e7e5");
    engine.Send("go ponder wtime 2000 btime 2000");
    const Lines pondering = engine.ReadFor(500);
    EXPECT_EQ(std::count_if(pondering.begin(), pondering.end(),
                            [](const std::string& l) { return l.starts_with("bestmove"); }),
              0);
    const auto hit = Clock::now();
    engine.Send("ponderhit");
    EXPECT_NE(MoveOf(engine.Await("bestmove ", 10000)), "");
    EXPECT_LT(Clock::now() - hit, std::chrono::seconds(3));

    // A ponder search that the GUI abandons ends with "stop".
    engine.Send("position startpos moves e2e4 e7e5 g1f3");
    engine.Send("go ponder wtime 2000 btime 2000");
    engine.ReadFor(200);
    engine.Send("stop");
    EXPECT_NE(MoveOf(engine.Await("bestmove ", 10000)), "");
}

// Start, ponder, hit and stop in quick succession on four threads, the way a GUI's clicks and a fast
// game race the search: every "go" gets exactly one legal "bestmove", and nothing comes after it.
TEST_F(UciSession, ThreadedSearchCyclesAnswerEveryGoExactlyOnce) {
    engine.Send("setoption name Threads value 4");
    engine.Send("setoption name Ponder value true");
    engine.Send("position startpos");
    for (int cycle = 0; cycle < 24; ++cycle) {
        const bool ponder = cycle % 2 == 1;
        engine.Send(ponder ? "go ponder wtime 3000 btime 3000" : "go infinite");
        engine.ReadFor(cycle % 4 * 15); // from right away to a few iterations in
        engine.Send(ponder && cycle % 3 ? "ponderhit" : "stop");
        if (ponder && cycle % 3) engine.Send("stop");
        const Lines lines = engine.ReadUntil("bestmove ", 20000);
        EXPECT_TRUE(START_MOVES.count(MoveOf(lines.back()))) << "cycle " << cycle << ": " << lines.back();
        engine.Send("isready");
        EXPECT_EQ(engine.ReadUntil("readyok").size(), 1u) << "cycle " << cycle;
    }
}

TEST_F(UciSession, Chess960CastlingIsWrittenAsKingTakesRook) {
    engine.Send("setoption name UCI_Chess960 value true");
    engine.Send("position fen rk5r/8/8/8/8/8/8/RK4R1 w GAha - 0 1");
    engine.Send("go searchmoves b1a1 depth 3");
    EXPECT_EQ(engine.Await("bestmove "), "bestmove b1a1");
    // X-FEN letters: White castles short at once (king f1 takes rook g1), then Black may too.
    engine.Send("position fen bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w KQkq - 0 1 moves f1g1");
    EXPECT_EQ(Fen(), "bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRRKN b kq - 1 1");
    engine.Send("go searchmoves f8g8 depth 3");
    EXPECT_EQ(engine.Await("bestmove "), "bestmove f8g8");
}

// A FEN whose castling needs Chess960 rules sets them for its own game only: the start position
// that follows castles e1g1 again. Castling is written as "UCI_Chess960" says, in either game, and
// read in both forms. The 960 game: rooks b1 and g1, so the long castling is e1c1 or e1b1.
TEST_F(UciSession, Chess960FenRulesLastOneGameAndTheOptionChoosesTheText) {
    struct Case {
        const char* option;
        const char* searched;  // the long castling of the 960 game, as sent
        const char* written;   // ... as the engine writes it
        const char* castling;  // White's castling in the start-position game, as sent
        const char* blackMove; // Black's castling there, as the engine writes it
    };
    const Case cases[] = {
        {"false", "e1b1", "e1c1", "e1g1", "e8g8"},
        {"false", "e1c1", "e1c1", "e1h1", "e8g8"},
        {"true", "e1c1", "e1b1", "e1g1", "e8h8"},
        {"true", "e1b1", "e1b1", "e1h1", "e8h8"},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("UCI_Chess960 ") + c.option + ", " + c.castling;
        engine.Send(std::string("setoption name UCI_Chess960 value ") + c.option);
        engine.Send("position fen 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq - 0 1");
        engine.Send(std::string("go depth 1 searchmoves ") + c.searched);
        EXPECT_EQ(engine.Await("bestmove "), std::string("bestmove ") + c.written) << what;

        engine.Send(std::string("position startpos moves e2e4 e7e5 g1f3 g8f6 f1c4 f8c5 ") + c.castling);
        EXPECT_EQ(Fen(), "rnbqk2r/pppp1ppp/5n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 1") << what;
        engine.Send("go depth 1 searchmoves e8g8");
        const Lines lines = engine.ReadUntil("bestmove ");
        EXPECT_EQ(lines.back(), std::string("bestmove ") + c.blackMove) << what;
        EXPECT_EQ(FirstPvMove(LastVariation(lines)), c.blackMove) << what;
    }
}

TEST_F(UciSession, QuitEndsTheProgram) {
    engine.Send("go infinite");
    engine.Send("quit");
    EXPECT_NE(MoveOf(engine.Await("bestmove ", 10000)), "");
    EXPECT_EQ(engine.Finish(), 0);
}

TEST_F(UciSession, EndOfInputStopsTheSearchAndEndsTheProgram) {
    engine.Send("go infinite");
    EXPECT_EQ(engine.Finish(), 0);
}

// Twenty games between two engine processes, refereed by the chessops rules library under real
// clocks (tests/e2e/chessops/match.mjs). Needs node and npm; the package is installed with its
// locked version into the build folder on first use.
TEST(LongUciMatch, TwentyRefereedGames) {
    namespace fs = std::filesystem;
    if (!test_process::HasNode()) GTEST_SKIP() << "node and npm are needed (Debian packages nodejs and npm)";
    const fs::path dir = fs::path(OSTRAVIK_BINARY).parent_path() / "chessops-match";
    if (!test_process::PrepareChessopsFolder(dir)) return;
    const test_process::Outcome match = test_process::Run(
        "cd '" + dir.string() + "' && node match.mjs '" + OSTRAVIK_BINARY + "' 20 2>&1", "");
    std::cout << match.Output;
    EXPECT_EQ(match.ExitStatus, 0);
    EXPECT_NE(match.Output.find("\nTime losses: 0\n"), std::string::npos);
    EXPECT_NE(match.Output.find("\nGames finished: 20 of 20\n"), std::string::npos);
}

} // namespace
