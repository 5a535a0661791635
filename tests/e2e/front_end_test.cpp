// The program before a protocol is chosen, driven through standard input like a user at a console.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "e2e/process.h"

namespace {

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

#ifdef OSTRAVIK_POPCNT
const std::string VERSION = "Ostravik 5.00";
#else
const std::string VERSION = "Ostravik 5.00 (No Popcount)";
#endif

const std::string HELP =
    "Ostravik is a chess engine supporting both UCI and XBoard protocol. To play\n"
    "chess with it you need a GUI (like arena or winboard)\n"
    "\n"
    "\n"
    "uci                 Starts engine in UCI mode\n"
    "xboard              Starts engine in XBoard mode\n"
    "version             Outputs the current version of the engine\n"
    "position <fen>      Sets the engine's position using the FEN-String <fen>\n"
    "perft <depth>       Calculates the Perft count of depth <depth> for the current position\n"
    "divide <depth>      Calculates the Perft count at depth <depth> - 1 for all legal moves\n"
    "bench [<depth>]     Searches a fixed set of position at fixed depth <depth> (default depth is 11)\n"
    "print               Outputs the internal board with some information like evaluation and hash keys\n"
    "setvalue <name> <value> ... Sets the options or tuning parameters <name> to <value>, pair by pair\n"
    "help                Prints out this help lines\n"
    "quit                Exits the program\n";

bool IsInitializationLine(const std::string& line) {
    return line.starts_with("Initialization Time: ") && line.ends_with("ms");
}

// The engine's answer to the input, without the "Initialization Time: " lines; their number goes
// to initializations.
struct Session {
    std::vector<std::string> Lines;
    std::string Text;
    int Initializations = 0;
    int ExitStatus = -1;
};

Session Talk(const std::string& input, const std::string& arguments = "") {
    const test_process::Outcome outcome = test_process::RunEngine(input, arguments);
    Session session;
    session.ExitStatus = outcome.ExitStatus;
    for (const std::string& line : test_process::Lines(outcome.Output)) {
        if (IsInitializationLine(line)) {
            ++session.Initializations;
            continue;
        }
        session.Lines.push_back(line);
        session.Text += line + "\n";
    }
    return session;
}

TEST(FrontEnd, StartsWithTheTablesAndEndsAtTheEndOfInput) {
    const Session session = Talk("");
    EXPECT_EQ(session.ExitStatus, 0);
    EXPECT_EQ(session.Initializations, 1);
    EXPECT_TRUE(session.Lines.empty()) << session.Text;
}

TEST(FrontEnd, Version) {
    const Session session = Talk("version\n");
    EXPECT_EQ(session.ExitStatus, 0);
    EXPECT_EQ(session.Text, VERSION + "\n");
}

TEST(FrontEnd, HelpTextIsExact) {
    const Session session = Talk("help\n");
    EXPECT_EQ(session.Text, HELP);
    EXPECT_EQ(session.Initializations, 1);
}

TEST(FrontEnd, PerftOfDepthZeroCountsTheRoot) {
    EXPECT_EQ(Talk("perft 0\n").Text, "Perft:\t1\t" + START + "\n");
}

TEST(FrontEnd, PerftCountsTheCurrentPositionAndRebuildsTheTables) {
    const Session session = Talk("perft 3\nposition 4k3/8/8/8/8/8/8/4K2R w K - 0 1\nperft 2\n");
    EXPECT_EQ(session.Text, "Perft:\t8902\t" + START + "\nPerft:\t66\t4k3/8/8/8/8/8/8/4K2R w K - 0 1\n");
    EXPECT_EQ(session.Initializations, 4); // start-up, then once per perft and position command
}

TEST(FrontEnd, PositionAloneSetsTheStartPosition) {
    const Session session = Talk("position 8/8/8/8/8/8/8/K6k w - - 0 1\nperft 1\nposition\nperft 1\n");
    EXPECT_EQ(session.Text, "Perft:\t3\t8/8/8/8/8/8/8/K6k w - - 0 1\nPerft:\t20\t" + START + "\n");
}

// A rejected text is named, and the position and its castling rules stay those set before (the
// last text is refused only after its castling field is read: the black king stands in check).
TEST(FrontEnd, RejectedPositionIsReportedAndKeepsThePosition) {
    const std::string chess960 = "1rk2r2/8/8/8/8/8/8/1RK2R2 w KQkq - 0 1";
    const std::string checked = "nrbkqbnr/ppp1pppp/8/8/8/8/PPPRPPPP/N1BKQBNR w KQkq - 0 1";
    const Session session =
        Talk("position " + chess960 + "\nposition 8/8/8 w - - 0 1\nposition " + checked + "\ndivide 1\n");
    ASSERT_GE(session.Lines.size(), 3u) << session.Text;
    EXPECT_EQ(session.Lines[0], "Illegal FEN: 8/8/8 w - - 0 1");
    EXPECT_EQ(session.Lines[1], "Illegal FEN: " + checked);
    // The long castling, the king taking its rook: the short one crosses f1, which the rook on f8 attacks.
    EXPECT_NE(session.Text.find("\nc1b1\t1\t1rk2r2/8/8/8/8/8/8/2KR1R2 b kq - 1 1\n"), std::string::npos)
        << session.Text;
    EXPECT_EQ(session.Lines.back(), "Total: 23") << session.Text;
}

TEST(FrontEnd, NumbersAreReadLikeTheCLibrary) {
    const Session session = Talk("perft abc\nperft -7\nperft   +2xyz\nperft 2 3\n");
    EXPECT_EQ(session.Text, "Perft:\t1\t" + START + "\nPerft:\t1\t" + START + "\nPerft:\t400\t" + START +
                                "\nPerft:\t400\t" + START + "\n");
    EXPECT_EQ(session.ExitStatus, 0);
}

TEST(FrontEnd, DivideListsEveryMoveAndTheTotal) {
    const Session session = Talk("position 4k3/8/8/8/8/8/8/4K2R w K - 0 1\ndivide 2\n");
    ASSERT_EQ(session.Lines.size(), 16u) << session.Text;
    EXPECT_EQ(session.Lines.back(), "Total: 66");
    EXPECT_NE(
        std::find(session.Lines.begin(), session.Lines.end(), "e1g1\t3\t4k3/8/8/8/8/8/8/5RK1 b - - 1 1"),
        session.Lines.end())
        << session.Text;
}

// There is no move to list below depth 1: the total is the root alone, as perft 0 counts it.
TEST(FrontEnd, DivideBelowDepthOneWritesOnlyTheTotal) {
    EXPECT_EQ(Talk("divide 0\ndivide -4\ndivide x\n").Text, "Total: 1\nTotal: 1\nTotal: 1\n");
}

TEST(FrontEnd, UnknownAndIncompleteLinesAreIgnored) {
    const Session session = Talk("hello\n\n \t\nperft\nperftx 3\ndivide\nversio\nPERFT 1\nversion\n");
    EXPECT_EQ(session.Text, VERSION + "\n");
    EXPECT_EQ(session.ExitStatus, 0);
}

// White space around a command and between its words, tabs and '\r' included, is no part of it.
TEST(FrontEnd, CommandsTakeAnyWhiteSpace) {
    const Session session =
        Talk("   version\t\r\n\tperft\t2\nposition\t8/8/8/8/8/8/8/K6k  w - - 0 1\nperft 1\n");
    EXPECT_EQ(session.Text,
              VERSION + "\nPerft:\t400\t" + START + "\nPerft:\t3\t8/8/8/8/8/8/8/K6k w - - 0 1\n");
    // A protocol chosen with a leading space.
    const Session uci = Talk(" uci\nisready\nquit\n");
    ASSERT_FALSE(uci.Lines.empty());
    EXPECT_EQ(uci.Lines.back(), "readyok");
}

TEST(FrontEnd, CommandsAreRecognisedByTheirBeginning) {
    EXPECT_EQ(Talk("versionXYZ\nhelpme\n").Text, VERSION + "\n" + HELP);
}

TEST(FrontEnd, PrintShowsTheBoardAfterRebuildingTheTables) {
    const test_process::Outcome outcome = test_process::RunEngine("print\nprint\n");
    const std::vector<std::string> lines = test_process::Lines(outcome.Output);
    std::vector<size_t> initializations, boards;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsInitializationLine(lines[i])) initializations.push_back(i);
        if (lines[i] == "Fen:             " + START) boards.push_back(i);
    }
    ASSERT_EQ(initializations.size(), 3u) << outcome.Output;
    ASSERT_EQ(boards.size(), 2u) << outcome.Output;
    EXPECT_TRUE(initializations[1] < boards[0] && boards[0] < initializations[2] &&
                initializations[2] < boards[1]);
    EXPECT_NE(outcome.Output.find(" | r | n | b | q | k | b | n | r |\n"), std::string::npos);
    EXPECT_NE(outcome.Output.find("Hash:            463B96181691FC9C\n"), std::string::npos);
    // The picture ends with a line end of its own, and the command adds one.
    EXPECT_TRUE(outcome.Output.ends_with("Material Key:    0000000000039FB2\n\n")) << outcome.Output;
}

TEST(FrontEnd, QuitEndsTheProgram) {
    const Session session = Talk("quit\nversion\n");
    EXPECT_EQ(session.ExitStatus, 0);
    EXPECT_TRUE(session.Lines.empty()) << session.Text;
}

TEST(FrontEnd, WindowsLineEndsAreAccepted) {
    EXPECT_EQ(Talk("perft 1\r\nversion\r\n").Text, "Perft:\t20\t" + START + "\n" + VERSION + "\n");
}

// The Unix switches print their text and exit before any table is built or any input is read: the
// commands waiting on standard input produce nothing.
TEST(FrontEnd, HelpAndVersionSwitchesAnswerAndExit) {
    for (const auto& [argument, expected] :
         {std::pair<std::string, std::string>{"--help", HELP},
          std::pair<std::string, std::string>{"--version", VERSION + "\n"}}) {
        const test_process::Outcome outcome = test_process::RunEngine("version\nhelp\nperft 1\n", argument);
        EXPECT_EQ(outcome.Output, expected) << argument;
        EXPECT_EQ(outcome.ExitStatus, 0) << argument;
    }
}

// Only the exact switches: anything else as the first argument is ignored and the console starts.
TEST(FrontEnd, NearMissesOfTheSwitchesStartTheConsole) {
    for (const char* argument : {"-help", "--HELP", "--helpme", "-v", "--version=1", "help", "version"}) {
        const Session session = Talk("version\n", argument);
        EXPECT_EQ(session.Initializations, 1) << argument;
        EXPECT_EQ(session.Text, VERSION + "\n") << argument;
        EXPECT_EQ(session.ExitStatus, 0) << argument;
    }
}

} // namespace
