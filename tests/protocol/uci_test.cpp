// The UCI driver in process: what its commands leave behind in the game, the options and the engine.
// What a GUI sees on standard output is checked through the real binary in e2e/uci_e2e_test.cpp.

#include "protocol/uci.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "protocol/option_state.h"

namespace {

using protocol_test::CapturedOutput;
using protocol_test::EngineState;

// Feeds command lines to UCIInterface::Dispatch and checks what they leave in the game, the option
// table, the searcher's timer and the global settings. The fixture joins one Engine and one
// UCIInterface to a capture of the output. Searches report when they finish, so tests wait for the
// bestmove line before they read the timer or the table. Where one test runs several searches,
// most clear the captured output in between, so that a line found later belongs to the later
// command. Tests that need info lines install a UciReport themselves, since only Run does the
// handshake.
const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const std::string MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"; // Ra8#
const std::string STALEMATE = "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";

// Members are destroyed in reverse order: uci goes before the engine it refers to, and the saved
// global state is put back after both are gone. The constructor body runs once the members exist,
// so Protocol is changed only after state has been set up.
class UciTest : public ::testing::Test {
  protected:
    UciTest() { Protocol = UCI_PROTOCOL; }

    // Dispatch returns false when the loop should end, so a test of quit has to call it directly.
    // The ASSERT leaves only this helper when it fails; the calling test goes on.
    void Send(const std::string& line) { ASSERT_TRUE(uci.Dispatch(line)) << line; }
    // Gives "(none)" for a missing game, so a comparison fails with readable text instead of
    // following a null pointer.
    std::string Fen() const { return uci.Game() ? uci.Game()->Fen() : "(none)"; }
    // The move of the "bestmove" line, waiting for it.
    std::string BestMove() {
        // Only the second word is kept: "bestmove e2e4 ponder e7e5" gives e2e4. If the wait ends
        // without a line, the result is an empty string.
        const std::string line = output.WaitForLine("bestmove ");
        std::istringstream words(line);
        std::string bestmove, move;
        words >> bestmove >> move;
        return move;
    }
    // Compares whole lines and does not wait, unlike WaitForLine, which takes a prefix. Call it
    // once the output is known to be there.
    bool Printed(const std::string& line) const {
        const std::vector<std::string> lines = output.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Declared first: put back last.
    EngineState state;
    CapturedOutput output;
    Engine engine;
    UCIInterface uci{engine};
};

// The carriage return counts as white space, so a line ending in CR LF leaves no stray character
// on its last word. A blank line gives an empty list, not a list with one empty word.
TEST(UciTokens, AnyRunOfWhiteSpaceSplits) {
    using Words = std::vector<std::string>;
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"go depth 5", {"go", "depth", "5"}},
        {"  go \t depth\t\t5 \r", {"go", "depth", "5"}},
        {"stop ", {"stop"}},
        {" \t\r", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(UCIInterface::Tokenize(c.line), c.words) << '"' << c.line << '"';
}

TEST_F(UciTest, CommandsTakeAnyWhiteSpaceBetweenAndAroundTheirWords) {
    Send("\tposition\tstartpos  moves\te2e4 \t e7e5\r");
    EXPECT_EQ(Fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1");
    // A blank line must neither end the loop nor disturb the game.
    Send(" \t ");
    Send("go\tdepth\t2");
    EXPECT_NE(BestMove(), "");
    EXPECT_EQ(engine.Searcher().Timer.MaxDepth(), 2);
}

TEST_F(UciTest, PositionWithMovesBuildsTheGameChain) {
    Send("position startpos moves e2e4 e7e5");
    EXPECT_EQ(Fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(GameHistoryPlies, 2);
    int chain = 0;
    const Position* oldest = nullptr;
    // Walks from the newest position back to the first. Two moves make three linked positions,
    // while GameHistoryPlies counts the moves alone; the last pointer kept must be the start
    // position.
    for (const Position* p = uci.Game(); p; p = p->Previous, ++chain) oldest = p;
    EXPECT_EQ(chain, 3);
    EXPECT_EQ(oldest->Fen(), START);

    // A second position command replaces the earlier game, so the ply count is 1 and not 3. The
    // doubled spaces inside the FEN must not shift its fields.
    Send("position fen 8/8/8/8/8/8/8/K6k  w - -  0 1 moves a1a2");
    EXPECT_EQ(Fen(), "8/8/8/8/8/8/K7/7k b - - 1 1");
    EXPECT_EQ(GameHistoryPlies, 1);

    // The fifth letter picks the piece, here a knight, so a parser that always made a queen would
    // fail.
    Send("position fen 8/4P3/8/8/8/8/k7/7K w - - 0 1 moves e7e8n");
    EXPECT_EQ(Fen(), "4N3/8/8/8/8/8/k7/7K b - - 0 1");
}

TEST_F(UciTest, AMoveThatIsNotLegalEndsTheMoveList) {
    struct Case {
        const char* Moves;
        const char* Word;
        const char* Fen;
        int Plies;
    };
    // In the first row d7d5 would be legal for Black, yet it is not played, because reading stops
    // at the repeated e2e4. The moves before the bad word stay in the game. Castling with e1g1
    // fails at the start since f1 and g1 are occupied.
    const Case cases[] = {
        {"e2e4 e2e4 d7d5", "e2e4", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 1},
        {"e2e5", "e2e5", START.c_str(), 0},
        {"g1f3 e8e7", "e8e7", "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1", 1},
        {"e2e4 junk", "junk", "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", 1},
        {"e1g1", "e1g1", START.c_str(), 0},
    };
    for (const Case& c : cases) {
        output.Clear();
        Send(std::string("position startpos moves ") + c.Moves);
        EXPECT_EQ(Fen(), c.Fen) << c.Moves;
        EXPECT_EQ(GameHistoryPlies, c.Plies) << c.Moves;
        // The whole output is compared, so exactly one message is allowed, naming the first word
        // that failed and not the ones after it.
        EXPECT_EQ(output.Lines(),
                  std::vector<std::string>{std::string("info string Illegal move: ") + c.Word});
    }
}

TEST_F(UciTest, PositionWithoutAUsablePositionLeavesNone) {
    for (const char* line : {"position xyz", "position", "position fen", "position fen 8/8/8 w - - 0 1"}) {
        // Sets up a valid game first, so the null check below proves that the bad command dropped
        // it and did not just find none.
        Send("position startpos");
        Send(line);
        EXPECT_EQ(uci.Game(), nullptr) << line;
    }
    EXPECT_TRUE(Printed("info string Illegal FEN: 8/8/8 w - - 0 1"));
    // "go" then searches the start position.
    Send("go depth 1");
    BestMove();
    // The search has stored the start position as the game, where the developer commands further
    // down leave the game null.
    EXPECT_EQ(Fen(), START);
}

TEST_F(UciTest, Chess960CastlingIsKingTakesRook) {
    Send("setoption name UCI_Chess960 value true");
    EXPECT_TRUE(Chess960Notation);
    // Shredder-FEN castling letters; O-O-O for White is the king on b1 taking its rook on a1.
    Send("position fen rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1");
    Send("print"); // looking at the game must not disturb its castling rules
    // The file letters GAga come back as KQkq: the FEN is written in the usual letters even though
    // it was read with rook files.
    EXPECT_EQ(Fen(), "rk4r1/8/8/8/8/8/8/RK4R1 w KQkq - 0 1");
    Send("position fen rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1 moves b1a1");
    // The king lands on c1 and the rook on d1, not on the squares named in b1a1. White's rights
    // are gone while Black keeps both.
    EXPECT_EQ(Fen(), "rk4r1/8/8/8/8/8/8/2KR2R1 b kq - 1 1");
    // O-O with the king on b1 taking its rook on g1, then Black's O-O-O.
    Send("position fen rk5r/8/8/8/8/8/8/RK4R1 w GAha - 0 1 moves b1g1 b8a8");
    EXPECT_EQ(Fen(), "2kr3r/8/8/8/8/8/8/R4RK1 w - - 2 1");
    EXPECT_EQ(GameHistoryPlies, 2);
}

TEST_F(UciTest, SetoptionSpecialCases) {
    // Out of range is refused, not raised to 1, so the helper count stays at 0.
    Send("setoption name Threads value 0");
    EXPECT_EQ(engine.Searcher().HelperThreads, 0);
    Send("setoption name Threads value 3");
    // The searching thread itself counts as one of the Threads, so 3 gives 2 helpers.
    EXPECT_EQ(engine.Searcher().HelperThreads, 2);
    // Without a value word the line is dropped silently, while "lots" is refused with a message;
    // neither changes the count.
    Send("setoption name Threads");
    Send("setoption name Threads value lots");
    EXPECT_EQ(engine.Searcher().HelperThreads, 2);

    Send("setoption name Hash value 4");
    EXPECT_EQ(engine.Table().SizeMB(), 4);
    Send("setoption name Hash"); // no value word: nothing to refuse
    // The number does not fit 32 bits. It has to be refused as a whole, not wrapped or cut to the
    // maximum, and both the table and the option must still say 4.
    Send("setoption name Hash value 99999999999");
    EXPECT_EQ(engine.Table().SizeMB(), 4);
    EXPECT_EQ(engine.Options().GetInt("Hash"), 4);
    // Each refused value is named once.
    EXPECT_EQ(output.Lines(),
              (std::vector<std::string>{
                  "info string Threads value \"0\" refused: not an integer from 1 to 128",
                  "info string Threads value \"lots\" refused: not an integer from 1 to 128",
                  "info string Hash value \"99999999999\" refused: not an integer from 1 to 16384",
              }));
    output.Clear();

    Send("setoption name OwnBook value true");
    Send("setoption name BookFile value");
    // OwnBook reads false although it was just asked for: it does not stay on without a book file.
    EXPECT_FALSE(engine.Options().GetBool("OwnBook"));
    EXPECT_EQ(engine.Options().GetString("BookFile"), "");

    Send("setoption name Ponder value true");
    EXPECT_TRUE(uci.PonderOn());
    Send("setoption name MultiPV value 3");
    EXPECT_EQ(engine.Searcher().MultiPV, 3);
    Send("setoption name UCI_LimitStrength value true");
    EXPECT_TRUE(engine.Searcher().LimitStrength);
    Send("setoption name UCI_Elo value 1750");
    EXPECT_EQ(engine.Searcher().StrengthElo, 1750);
    Send("setoption name SyzygyProbeDepth value 5");
    EXPECT_EQ(TablebaseProbeDepth, 5);
    Send("setoption name MoveOverhead value 250");
    EXPECT_EQ(MoveOverhead.load(), 250);

    // The tunable evaluation parameters are options too.
    const int kingDanger = Parameters.KING_DANGER_SCALE;
    // Adding 7 makes the new value differ from the current one, so the check cannot pass if the
    // command does nothing. The old value is put back by hand below.
    Send("setoption name KING_DANGER_SCALE value " + std::to_string(kingDanger + 7));
    EXPECT_EQ(Parameters.KING_DANGER_SCALE, kingDanger + 7);
    Parameters.KING_DANGER_SCALE = kingDanger;

    // Malformed lines do nothing.
    Send("setoption name");
    Send("setoption nam Hash value 8");
    EXPECT_EQ(engine.Table().SizeMB(), 4);
    // Nothing was printed since the last Clear, so the accepted options above are silent too, not
    // only the malformed lines.
    EXPECT_TRUE(output.Lines().empty()) << output.Text();
}

TEST_F(UciTest, OpponentRatingSetsTheContempt) {
    struct Case {
        const char* Value;
        const char* Line; // "" = no line, contempt unchanged
        int Contempt;
    };
    // Contempt is (2800 - rating) / 10, cut toward zero: 2700 gives 10, 3000 gives -20, and both
    // 2805 and 2791 give 0. For 99999 the result would be about -9719, so it is limited to -1000.
    // The rating is the second word, which is why "2700" alone has none.
    const Case cases[] = {
        {"GM 2700 human Some Player", "info string Contempt set to 10", 10},
        {"none 3000 computer Engine", "info string Contempt set to -20", -20},
        {"none 2805 human X", "info string Contempt set to 0", 0},
        {"none 2791 human X", "info string Contempt set to 0", 0},
        {"none 0 human X", "info string Contempt set to 280", 280},
        {"none 99999 human X", "info string Contempt set to -1000", -1000},
        {"none none computer Engine", "", 55},
        {"2700", "", 55},
    };
    for (const Case& c : cases) {
        // No row computes 55, so it shows whether a value without a rating really left the
        // contempt alone.
        engine.Options().SetValue("Contempt", "55");
        output.Clear();
        Send(std::string("setoption name UCI_Opponent value ") + c.Value);
        EXPECT_EQ(Parameters.Contempt, c.Contempt) << c.Value;
        EXPECT_EQ(output.Lines(), *c.Line ? std::vector<std::string>{c.Line} : std::vector<std::string>{})
            << c.Value;
        // The option keeps the full text even when no rating could be read from it.
        EXPECT_EQ(engine.Options().GetString("UCI_Opponent"), c.Value);
    }
}

TEST_F(UciTest, SettingsReachTheEngineByTheTimeOfReadyOk) {
    // These values go straight into the option table, past the setoption command, so isready
    // itself must pass them on before it answers.
    engine.Options().SetValue("Ponder", "true");
    engine.Options().SetValue("MoveOverhead", "321");
    engine.Options().SetValue("SyzygyProbeDepth", "7");
    Send("isready");
    EXPECT_EQ(output.Lines(), std::vector<std::string>{"readyok"});
    EXPECT_TRUE(uci.PonderOn());
    EXPECT_EQ(MoveOverhead.load(), 321);
    EXPECT_EQ(TablebaseProbeDepth, 7);
}

TEST_F(UciTest, ClearHashEmptiesTheTable) {
    Send("go depth 6");
    BestMove();
    // An entry counts as used as soon as its key or its data is not zero; the scan covers each
    // entry of each cluster.
    auto used = [this] {
        const TTCluster* clusters = engine.Table().Clusters();
        for (int64_t i = 0; i < engine.Table().ClusterCount(); ++i)
            for (const TTEntry& e : clusters[i].entry)
                if (e.key || e.data) return true;
        return false;
    };
    // Without this the check after clearing would prove nothing, as a table that was never filled
    // would pass it.
    ASSERT_TRUE(used());
    Send("setoption name Clear Hash");
    EXPECT_FALSE(used());
}

TEST_F(UciTest, OwnClockKeywordsFollowTheSideToMove) {
    // After e2e4 Black is to move, so btime is the clock that counts in both searches. The
    // variable whiteBudget holds Black's budget too, taken when btime is 1000 and wtime is the
    // large one. Depth 1 ends the search quickly without changing the budget under test.
    Send("position startpos moves e2e4");
    Send("go wtime 1000 btime 60000 depth 1");
    BestMove();
    const int64_t blackBudget = engine.Searcher().Timer.HardLimit() - engine.Searcher().Timer.Start();
    output.Clear();
    Send("go wtime 60000 btime 1000 depth 1");
    BestMove();
    const int64_t whiteBudget = engine.Searcher().Timer.HardLimit() - engine.Searcher().Timer.Start();
    EXPECT_GT(blackBudget, 10000);
    EXPECT_LT(whiteBudget, 1000);
}

TEST_F(UciTest, NodeLimitAloneSelectsNodeMode) {
    Send("go nodes 5000");
    BestMove();
    EXPECT_EQ(engine.Searcher().Timer.Mode(), TM_NODES);
    EXPECT_EQ(engine.Searcher().Timer.NodeLimit(), 5000);
    output.Clear();
    // A clock next to the node count takes over the mode, but the node limit stays in force beside
    // it.
    Send("go nodes 5000 wtime 60000");
    BestMove();
    EXPECT_NE(engine.Searcher().Timer.Mode(), TM_NODES);
    EXPECT_EQ(engine.Searcher().Timer.NodeLimit(), 5000);
}

TEST_F(UciTest, KeywordsWithoutANumberAreIgnored) {
    // The word after depth is no number, so depth is dropped and movetime is still read as a
    // keyword of its own. Were it swallowed as the value, the 100 would be lost. MaxDepth then
    // keeps its default of 128.
    Send("go depth movetime 100");
    BestMove();
    EXPECT_EQ(engine.Searcher().Timer.MaxDepth(), 128);
    EXPECT_EQ(engine.Searcher().Timer.Mode(), TM_MOVE_TIME);
    output.Clear();
    Send("go movetime x depth 2 nodes");
    BestMove();
    EXPECT_EQ(engine.Searcher().Timer.MaxDepth(), 2);
    EXPECT_NE(engine.Searcher().Timer.Mode(), TM_MOVE_TIME);
    // A nodes keyword at the end of the line sets no limit, which the timer holds as INT64_MAX.
    EXPECT_EQ(engine.Searcher().Timer.NodeLimit(), INT64_MAX);
}

// A depth below 1 once evaluated the root only (no move) or searched nothing (an unsearched move).
TEST_F(UciTest, DepthLimitsSearchAtLeastOnePly) {
    const struct {
        const char* go;
        int maxDepth;
    } cases[] = {
        {"go depth 0", 1},
        {"go depth -1", 1},
        {"go depth -99999999999999999999", 1},
        {"go depth 99999999999999999999", 128},
    };
    Position start;
    const MoveList legalStart = start.LegalMoves();
    for (const auto& c : cases) {
        output.Clear();
        Send("position startpos");
        Send(c.go);
        // A search to depth 128 would not end in reasonable time, so it is stopped; the move it
        // has by then must still be legal.
        if (c.maxDepth > 10) Send("stop");
        const std::string move = BestMove();
        EXPECT_EQ(engine.Searcher().Timer.MaxDepth(), c.maxDepth) << c.go;
        EXPECT_TRUE(
            std::any_of(legalStart.moves, legalStart.moves + legalStart.Size(),
                        [&](const ValuatedMove& v) { return MoveToText(v.move, *start.Rules) == move; }))
            << c.go << ": " << move;
    }
    // The depth-1 search finds the mate the static evaluation does not see.
    output.Clear();
    Send("position fen " + MATE_IN_ONE);
    Send("go depth 0");
    EXPECT_EQ(BestMove(), "a1a8");
}

// "go mate n" searches until it has proven a mate in at most n moves; "mate" alone takes any mate.
TEST_F(UciTest, MateLimitIsReadAsMovesToMate) {
    const struct {
        const char* go;
        int mateLimit;
        int maxDepth;
    } cases[] = {
        {"go mate 2", 2, 128},       {"go mate 0", 1, 128},
        {"go mate -3", 1, 128},      {"go mate 99999999999999999999", 64, 128},
        {"go mate", 64, 128},        {"go mate x depth 2", 64, 2},
        {"go depth 5 mate 1", 1, 5},
    };
    for (const auto& c : cases) {
        Send("position fen " + MATE_IN_ONE);
        Send(c.go);
        EXPECT_EQ(BestMove(), "a1a8") << c.go;
        EXPECT_EQ(engine.Searcher().Timer.MateLimit(), c.mateLimit) << c.go;
        EXPECT_EQ(engine.Searcher().Timer.MaxDepth(), c.maxDepth) << c.go;
    }
}

// The search ends by itself once the mate is proven, with its score; a longer mate than asked for
// does not end it, the other limits do.
TEST_F(UciTest, MateSearchEndsWhenTheMateIsProven) {
    const std::string mateInTwo = "8/5B1k/p3p3/5p2/8/1P2qPP1/2P3K1/3r4 b - - 1 34"; // Qd2, Qe2 or Qg1
    const std::string mateInThree = "3qk1r1/5p1p/r1n1b1p1/1R6/3p4/P4PP1/2P4P/4qBKR b - - 3 24"; // Bh3
    const struct {
        std::string fen;
        const char* go;
        std::vector<std::string> moves; // any of them
        const char* score;              // of the last variation
    } cases[] = {
        {mateInTwo, "go mate 2", {"e3d2", "e3e2", "e3g1"}, " score mate 2 "},
        {mateInTwo, "go mate 5", {"e3d2", "e3e2", "e3g1"}, " score mate 2 "},
        {mateInThree, "go mate 3", {"e6h3"}, " score mate 3 "},
        {mateInThree, "go mate", {"e6h3"}, " score mate 3 "},
    };
    UciReport report; // what the handshake installs
    // The listener points to a local object, so it has to be taken away before the test returns;
    // the engine lives longer than this report.
    engine.Searcher().SetListener(&report);
    for (const auto& c : cases) {
        output.Clear();
        Send("position fen " + c.fen);
        Send(c.go);
        const std::string move = BestMove();
        EXPECT_NE(std::find(c.moves.begin(), c.moves.end(), move), c.moves.end()) << c.go << ": " << move;
        std::string last;
        // Each iteration may print several lines, and only the last one must carry the proven
        // score.
        for (const std::string& line : output.Lines())
            if (line.starts_with("info depth ")) last = line;
        EXPECT_NE(last.find(c.score), std::string::npos) << c.go << ": " << last;
    }
    // No mate in one here: the node limit ends the search, past the iteration that found the mate.
    output.Clear();
    Send("position fen " + mateInThree);
    // The shortest mate is three moves, so a limit of one is never met and only the node count can
    // end this search.
    Send("go mate 1 nodes 300000");
    BestMove();
    int64_t nodes = 0;
    for (const std::string& line : output.Lines()) {
        const size_t at = line.find(" nodes ");
        // The offset 7 is the length of " nodes " with both blanks. Later lines overwrite earlier
        // ones, so the final count is the one compared.
        if (line.starts_with("info depth ") && at != std::string::npos)
            nodes = std::stoll(line.substr(at + 7));
    }
    EXPECT_GE(nodes, 300000);
    engine.Searcher().SetListener(nullptr);
}

TEST_F(UciTest, SearchMovesKeepsOnlyLegalMoves) {
    Send("position startpos");
    // Of the three moves only a2a3 is legal, which leaves the search no other answer. The move
    // list ends at depth, which must still be read as a limit.
    Send("go searchmoves a2a3 e2e5 a1a8 depth 4");
    EXPECT_EQ(BestMove(), "a2a3");
    EXPECT_EQ(engine.Searcher().Timer.MaxDepth(), 4);
    output.Clear();
    // None legal: the whole move list.
    Send("go searchmoves e2e5 depth 3");
    const std::string move = BestMove();
    Position start;
    const MoveList legalStart = start.LegalMoves();
    const bool legal =
        std::any_of(legalStart.moves, legalStart.moves + legalStart.Size(),
                    [&](const ValuatedMove& v) { return MoveToText(v.move, *start.Rules) == move; });
    EXPECT_TRUE(legal) << move;
}

TEST_F(UciTest, InfiniteSearchWaitsForStopEvenWhenDone) {
    Send("position fen " + MATE_IN_ONE);
    Send("go depth 3 infinite");
    // Depth 3 is done long before this pause ends, so a missing bestmove means it is being held
    // back. The wait of 0 below only looks at what has been printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(output.WaitForLine("bestmove ", 0), "");
    Send("stop");
    // The lines are read without waiting: stop must not return before the bestmove is out.
    const std::vector<std::string> lines = output.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "info string Trying to stop...");
    EXPECT_EQ(lines.back(), "bestmove a1a8");
}

TEST_F(UciTest, PonderSearchWaitsForPonderHit) {
    Send("go ponder depth 2");
    // This message shows that the search is done and waiting. Only then does the short wait for a
    // bestmove prove that the answer is held back, not just late.
    EXPECT_EQ(output.WaitForLine("info string Waiting for opponent..", 30000),
              "info string Waiting for opponent..");
    EXPECT_EQ(output.WaitForLine("bestmove ", 100), "");
    Send("ponderhit");
    EXPECT_NE(BestMove(), "");
}

TEST_F(UciTest, PonderSearchWithoutAMoveWaitsToo) {
    Send("position fen " + STALEMATE);
    Send("go ponder wtime 1000 btime 1000");
    // With no legal move there is nothing to search, but the answer must still not come before
    // ponderhit.
    EXPECT_EQ(output.WaitForLine("bestmove ", 200), "");
    Send("ponderhit");
    EXPECT_EQ(output.WaitForLine("bestmove "), "bestmove (none)");
}

// A finished game has no move to play: a checkmate scores mate 0, a stalemate 0.
TEST_F(UciTest, NoLegalMoveAnswersNone) {
    const struct {
        std::string fen, info;
    } cases[] = {{STALEMATE, "info depth 0 score cp 0"},
                 {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "info depth 0 score mate 0"}};
    UciReport report; // what the handshake installs
    engine.Searcher().SetListener(&report);
    for (const auto& c : cases) {
        output.Clear();
        Send("position fen " + c.fen);
        Send("go depth 3");
        EXPECT_EQ(output.WaitForLine("bestmove "), "bestmove (none)");
        EXPECT_TRUE(Printed(c.info)) << c.fen;
        EXPECT_TRUE(Printed("info string No valid move!"));
    }
    engine.Searcher().SetListener(nullptr);
}

TEST_F(UciTest, PonderMoveIsALegalReplyAndAbsentAfterMate) {
    Send("setoption name Ponder value true");
    Send("position fen " + MATE_IN_ONE);
    Send("go depth 4");
    // The whole line is compared, so a ponder word after the mating move would fail.
    EXPECT_EQ(output.WaitForLine("bestmove "), "bestmove a1a8");
    output.Clear();
    Send("position startpos");
    Send("go depth 4");
    std::istringstream words(output.WaitForLine("bestmove "));
    std::string bestmove, move, ponder, reply;
    // If the line has no ponder part, the last two words stay empty and the ASSERT below stops the
    // test before the reply is used.
    words >> bestmove >> move >> ponder >> reply;
    ASSERT_EQ(ponder, "ponder");
    Position start;
    Position child(&start);
    ASSERT_TRUE(child.ApplyMove(ParseMove(move, start)));
    // The reply must be legal after the best move, so the list comes from the child position and
    // not from the start.
    const MoveList legalChild = child.LegalMoves();
    const bool legal =
        std::any_of(legalChild.moves, legalChild.moves + legalChild.Size(),
                    [&](const ValuatedMove& v) { return MoveToText(v.move, *child.Rules) == reply; });
    EXPECT_TRUE(legal) << reply;
}

TEST_F(UciTest, QuitStopsTheSearchAndEndsTheLoop) {
    Send("go infinite");
    // Called without Send, which insists on true. The search must have been stopped and answered
    // by the time this returns, as the next line does not wait.
    EXPECT_FALSE(uci.Dispatch("quit"));
    EXPECT_NE(output.WaitForLine("bestmove ", 0), "");
}

TEST_F(UciTest, RunAnswersTheHandshakeFirstAndStopsAtTheEndOfInput) {
    // The input holds neither uci nor quit: the handshake must come unasked, and the end of input
    // must stop the infinite search and still print its bestmove.
    std::istringstream input("isready\ngo infinite\n");
    uci.Run(input);
    const std::vector<std::string> lines = output.Lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "id name Ostravik");
    EXPECT_EQ(lines[1], "id author Velkarin");
    const auto uciok = std::find(lines.begin(), lines.end(), "uciok");
    ASSERT_NE(uciok, lines.end());
    EXPECT_EQ(*(uciok + 1), "readyok");
    EXPECT_TRUE(lines.back().starts_with("bestmove ")) << lines.back();
    EXPECT_NE(engine.Searcher().Listener(), nullptr);
}

TEST_F(UciTest, PerftAndDivide) {
    Send("perft");
    Send("perft 0");
    Send("divide");
    Send("divide 00");
    Send("perft abc");
    // Five commands give four lines, since "perft abc" prints nothing. A zero depth is quoted as
    // it was typed, so 00 stays 00.
    EXPECT_EQ(output.Lines(), (std::vector<std::string>{"No depth specified!", "0 is no valid depth!",
                                                        "No depth specified!", "00 is no valid depth!"}));
    output.Clear();
    Send("perft 3"); // no position yet: the start position
    const std::string result = output.WaitForLine("Result: ", 0);
    // From the start position there are 20, 400 and then 8902 move sequences at depths 1, 2 and 3.
    EXPECT_TRUE(result.starts_with("Result: 8902\t")) << result;
    EXPECT_TRUE(result.ends_with(" ms\t" + START)) << result;

    output.Clear();
    Send("position startpos moves e2e4");
    Send("divide 1");
    const std::vector<std::string> lines = output.Lines();
    // Black has 20 replies to e2e4, one line each, followed by the total and the runtime: 22
    // lines.
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[20], "Total: 20");
    EXPECT_TRUE(lines[21].starts_with("Runtime: ") && lines[21].ends_with(" ms\t")) << lines[21];
}

TEST_F(UciTest, StaticExchange) {
    Send("see e2e4");
    Send("position startpos moves e2e4 f7f5");
    Send("see");
    Send("see e2");
    // After e2e4 the square e2 is empty, as is a3, so neither word names a legal move and both get
    // the same answer as a missing one.
    Send("see e2e5");
    Send("see a3a4");
    EXPECT_EQ(output.Lines(),
              (std::vector<std::string>{"No position specified!", "No move specified!", "No move specified!",
                                        "No move specified!", "No move specified!"}));
    auto see = [&](const std::string& move) {
        output.Clear();
        Send("see " + move);
        const std::string line = output.WaitForLine("SEE: ", 0);
        // Skips the five characters of "SEE: ". The Clear above keeps the result of an earlier
        // call from being read again.
        return std::stoi(line.substr(5));
    };
    EXPECT_GT(see("e4f5"), 0); // a free pawn
    EXPECT_EQ(see("g1f3"), 0);
    Send("position startpos moves e2e4 e7e5 d1h5 b8c6");
    EXPECT_LT(see("h5f7"), 0); // the queen for a pawn the king guards
    EXPECT_LT(see("h5e5"), 0); // and for one the knight guards
}

TEST_F(UciTest, QuiescenceErrorOverTheGame) {
    Send("qscore");
    Send("qscore x");
    EXPECT_TRUE(output.Lines().empty());
    // Seven moves make eight positions. The final one is mate and does not count, which gives the
    // upper limit of 7 below.
    Send("position startpos moves e2e4 e7e5 d1h5 b8c6 f1c4 g8f6 h5f7");
    Send("qscore 1");
    const std::string line = output.WaitForLine("info string error ", 0);
    std::istringstream words(line.substr(std::string("info string error ").size()));
    double error = -1;
    std::string countWord;
    int count = -1;
    words >> error >> countWord >> count;
    EXPECT_EQ(countWord, "count");
    // The last position is mate (in check) and is left out; so may be those whose capture
    // sequences swing the score by more than a pawn.
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 7);
    EXPECT_GT(error, 0.0);
    EXPECT_LT(error, 1.0);
}

TEST_F(UciTest, DeveloperCommandsUseTheStartPositionWithoutAGame) {
    Send("print");
    // The command prints the start position, yet it must not store it as the game; the null check
    // below covers both print and eval.
    EXPECT_NE(output.Text().find("Fen:             " + START), std::string::npos) << output.Text();
    output.Clear();
    Send("eval");
    EXPECT_FALSE(output.Text().empty());
    EXPECT_EQ(uci.Game(), nullptr);

    // The process id in the name keeps test runs at the same time from sharing a file.
    const auto file = std::filesystem::temp_directory_path() / ("ostravik_dump_" + std::to_string(getpid()));
    Send("dumpTT " + file.string());
    std::ifstream dump(file, std::ios::binary);
    std::string header(96, '\0');
    ASSERT_TRUE(dump.read(header.data(), 96));
    // Only the FEN at the beginning of the 96 bytes is compared; what follows it in the header is
    // left open.
    EXPECT_EQ(header.substr(0, START.size()), START);
    std::filesystem::remove(file);
}

// A dump in place of the settings file would be read as settings at the next "uci".
TEST_F(UciTest, DumpTTRefusesTheSettingsFile) {
    // The last part of the path must be exactly ostravik.ini, so the process id goes into a
    // directory of its own.
    const auto file = std::filesystem::temp_directory_path() /
                      ("ostravik_dump_ini_" + std::to_string(getpid())) / "ostravik.ini";
    std::filesystem::create_directories(file.parent_path());
    Send("dumpTT " + file.string());
    EXPECT_EQ(output.Text(), "info string dumpTT: " + file.string() + " is the settings file; not written\n");
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove_all(file.parent_path());
}

// A file of other text is named once in an engine message; its lines are not echoed.
TEST_F(UciTest, BenchOfAFileThatIsNoListOfPositionsSaysSoOnce) {
    const auto file =
        std::filesystem::temp_directory_path() / ("ostravik_bench_ini_" + std::to_string(getpid()));
    std::ofstream(file) << "Hash=64\nBookFile=secret.bin\n";
    Send("bench " + file.string());
    // Comparing the whole output shows that the second line was not reported and that no content
    // of the file leaked into the message.
    EXPECT_EQ(output.Text(), "info string Bench file " + file.string() + ": line 1 is not a FEN position\n");
    std::filesystem::remove(file);
}

TEST_F(UciTest, BenchTakesTheWordsAfterItAsTheFileName) {
    const auto file = std::filesystem::temp_directory_path() / ("ostravik bench " + std::to_string(getpid()));
    // The temporary stream closes at the end of this statement, so the position is on disk before
    // bench opens the file.
    std::ofstream(file) << "8/8/8/8/8/8/8/K6k w - - 0 1\n";
    // The blanks inside the name belong to it, while the three after the command do not.
    Send("bench   " + file.string());
    EXPECT_NE(output.Text().find("Nodes searched  : "), std::string::npos) << output.Text();
    std::filesystem::remove(file);
}

} // namespace
