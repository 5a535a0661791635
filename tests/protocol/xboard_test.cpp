// The XBoard driver in process: what its commands leave in the game, the clocks and the engine, the
// result claims, and the two threads agreeing on who plays what. What a GUI sees through the real
// binary is checked in e2e/xboard_e2e_test.cpp.

#include "protocol/xboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "eval/parameters.h"
#include "protocol/option_state.h"
#include "search/seams.h"
#include "search/transposition_table.h"

namespace {

using protocol_test::CapturedOutput;
using protocol_test::EngineState;

// Compared with Game().Fen() as a string further down, so it has to be spelled exactly as Fen()
// writes a position, counters included.
const std::string MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"; // Ra8#
// White to move with all castling rights. The analysis test compares it with Game().Fen() too, so
// its spelling matters in the same way.
const std::string ITALIAN = "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 1";

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Parsing works on a copy because pos is const here. Text counts as legal when it parses to a move
// and that move is also in the generated list, so a parser that accepts too much is still caught.
bool IsLegalIn(const Position& pos, const std::string& text) {
    Position copy(pos);
    const Move m = ParseXBoardMove(text, copy);
    // Kept in a named local because the begin and end pointers below must come from the same list.
    const MoveList legalCopy = copy.LegalMoves();
    return m != MOVE_NONE && std::any_of(legalCopy.moves, legalCopy.moves + legalCopy.Size(),
                                         [m](const ValuatedMove& v) { return v.move == m; });
}

// Each test gets its own engine, driver and captured output. A test thread sends commands through
// Dispatch while the driver's engine thread searches, so a test has to wait for a line or for rest
// before it reads what a search leaves behind.
class XBoardTest : public ::testing::Test {
  protected:
    // The members exist before this body runs, so the capture is already active and sees the line
    // the driver prints on construction. Protocol is set first so that the driver is built under
    // the right protocol.
    XBoardTest() {
        Protocol = XBOARD_PROTOCOL;
        xboard.emplace(engine);
    }

    // Dispatch returns false for "quit", so that command cannot go through here. A failed ASSERT
    // leaves this helper alone and the calling test goes on.
    void Send(const std::string& line) { ASSERT_TRUE(xboard->Dispatch(line)) << line; }
    cecp::XBoard& X() { return *xboard; }
    // Matches by prefix, so "move " with its blank counts engine moves whatever the move is. The
    // lines are taken once, which keeps both iterators in one vector.
    int Count(const std::string& prefix) const {
        const std::vector<std::string> lines = output.Lines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    // Needs the whole line to be equal, where Count is content with its beginning.
    bool Printed(const std::string& line) const {
        const std::vector<std::string> lines = output.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The callers take an empty result to mean that no such line came within the timeout, and
    // assert on that before they use it.
    std::string Awaited(const std::string& prefix, int timeoutMs = 30000) {
        return output.WaitForLine(prefix, timeoutMs);
    }
    // A legal move of the game position other than avoid, in XBoard notation.
    std::string OtherMove(Move avoid) {
        // A copy, because generating moves needs a position that is not const and the game itself
        // must stay untouched.
        Position pos(X().Game());
        const MoveList legal = pos.LegalMoves();
        for (int i = 0; i < legal.Size(); ++i)
            if (legal.moves[i].move != avoid) return MoveToXBoardText(legal.moves[i].move, *pos.Rules);
        // Reached when avoid is the one legal move or there is none at all; the caller asserts
        // that the text is not empty.
        return "";
    }
    // Waits up to 30 s for the engine thread, so that the game, the root moves and the table can
    // be read without racing a search.
    void ExpectIdle() { ASSERT_TRUE(X().WaitUntilIdle(30000)) << "the engine did not come to rest"; }

    // Declared first: put back last.
    EngineState state;
    // Declared before the driver, so that it captures from the driver's first line to its last.
    CapturedOutput output;
    Engine engine;
    // Declared after the engine it works on, so it is destroyed before it. The optional lets a
    // test drop the driver and build a new one on the same engine.
    std::optional<cecp::XBoard> xboard;
};

// White is to move at the start and the engine has Black, hence the waiting state. The depth of
// 128 is what a driver has before any "sd", and a later test sends "sd 128" to return to it.
TEST_F(XBoardTest, ConstructionWaitsAsBlackInPlayMode) {
    EXPECT_EQ(output.Lines().at(0), "# Waiting (constructor)");
    EXPECT_EQ(X().CurrentState(), cecp::WAITING);
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_PLAY);
    EXPECT_EQ(X().EngineSide(), BLACK);
    EXPECT_EQ(X().DepthLimitValue(), 128);
    EXPECT_EQ(X().Game().Fen(), Position().Fen());
}

TEST_F(XBoardTest, ProtoverAnnouncesTheFeatureLines) {
    output.Clear();
    Send("protover 2");
    // Compared with the complete output, so an extra line or another order fails as well. "feature
    // done=1" has to be last because it ends the announcement.
    const std::vector<std::string> expected = {
        "feature ping=1 setboard=1 usermove=1 time=1 draw=1 sigint=0 sigterm=0 reuse=0 "
        "myname=\"Ostravik 5.00\" variants=\"normal,fischerandom\" colors=0 ics=1 name=1 exclude=1 "
        "memory=1 smp=1 egt=\"syzygy\"",
        "feature option=\"Clear Hash -button\"",
        "feature option=\"MultiPV -spin 1 1 216\"",
        "feature option=\"UCI_LimitStrength -check 0\"",
        "feature option=\"UCI_Elo -spin 1500 1000 2800\"",
        "feature option=\"Contempt -spin 10 -1000 1000\"",
        "feature option=\"BookFile -file book.bin\"",
        "feature option=\"OwnBook -check 0\"",
        "feature done=1",
    };
    EXPECT_EQ(output.Lines(), expected);

    // The option lines show the current values.
    Send("option MultiPV=4");
    Send("option OwnBook=1");
    output.Clear();
    Send("protover 2");
    // A spin option lists its value, minimum and maximum in that order: the first number went from
    // 1 to 4 while the range stayed 1 to 216.
    EXPECT_TRUE(Printed("feature option=\"MultiPV -spin 4 1 216\""));
    EXPECT_TRUE(Printed("feature option=\"OwnBook -check 1\""));
}

TEST_F(XBoardTest, PingIsAnsweredWithItsSecondLetterChanged) {
    output.Clear();
    Send("ping 12");
    Send("ping");
    // Tabs separate words like blanks do, and the carriage return of a CRLF line must not end up
    // in the answer. The bare "ping" before it is answered without a trailing blank.
    Send(" \tping\t13 \r");
    EXPECT_EQ(output.Lines(), (std::vector<std::string>{"pong 12", "pong", "pong 13"}));
}

TEST_F(XBoardTest, CommandsTakeAnyWhiteSpaceBetweenAndAroundTheirWords) {
    output.Clear();
    Send("\tforce ");
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_FORCE);
    Send("  usermove\te2e4\r");
    EXPECT_EQ(X().Moves().size(), 1u);
    // The FEN arrives with double blanks and a tab between its fields. It can only equal
    // MATE_IN_ONE afterwards if the fields are taken one by one and not as raw text.
    Send("setboard\t" + std::string("6k1/5ppp/8/8/8/8/8/R5K1  w\t-  - 0 1"));
    EXPECT_EQ(X().Game().Fen(), MATE_IN_ONE);
    Send("level\t40  5\t1.5");
    EXPECT_EQ(X().MovesPerSessionValue(), 40);
    // The increment is given in seconds and held in milliseconds: 1.5 becomes 1500.
    EXPECT_EQ(X().IncrementValue(), 1500);
    EXPECT_EQ(Count("Error"), 0);
    EXPECT_EQ(Count("tellusererror"), 0);
}

// Each change is checked where the engine reads it, in the searcher, a global or the option store,
// because an option that is stored but not applied would look right from the outside.
TEST_F(XBoardTest, OptionsChangeTheEngine) {
    Send("option MultiPV=3");
    EXPECT_EQ(X().Searcher().MultiPV, 3);
    Send("option MultiPV=abc"); // no number: unchanged
    EXPECT_EQ(X().Searcher().MultiPV, 3);
    Send("option UCI_LimitStrength=1");
    EXPECT_TRUE(X().Searcher().LimitStrength);
    Send("option UCI_Elo=1234");
    EXPECT_EQ(X().Searcher().StrengthElo, 1234);
    // The announced range is 1000 to 2800, so 999 is just below it and 1234 stays.
    Send("option UCI_Elo=999"); // below the range: unchanged
    EXPECT_EQ(X().Searcher().StrengthElo, 1234);
    Send("option UCI_LimitStrength=0");
    EXPECT_FALSE(X().Searcher().LimitStrength);
    Send("option Contempt=-25");
    EXPECT_EQ(Parameters.Contempt, -25);
    EXPECT_EQ(engine.Options().GetInt("Contempt"), -25) << "the option holds what the engine uses";
    // This option and SyzygyProbeDepth are accepted although "protover" does not announce them.
    Send("option MoveOverhead=250");
    EXPECT_EQ(MoveOverhead.load(), 250);
    Send("option SyzygyProbeDepth=4");
    EXPECT_EQ(TablebaseProbeDepth, 4);

    Send("option OwnBook=1");
    EXPECT_TRUE(engine.Options().GetBool("OwnBook"));
    // The value is everything after the equals sign, blanks included, so a path with a space
    // survives.
    Send("option BookFile=/tmp/some book.bin");
    EXPECT_EQ(engine.Options().GetString("BookFile"), "/tmp/some book.bin");
    EXPECT_TRUE(engine.Options().GetBool("OwnBook"));
    // "new" hands the book to the search, as the UCI new game does.
    Send("new");
    EXPECT_TRUE(X().Searcher().OwnBook);
    // value_or turns a missing book into a failed comparison instead of an exception.
    EXPECT_EQ(X().Searcher().BookFile.value_or(""), "/tmp/some book.bin");

    // An empty file name also switches OwnBook off; a name that is not empty, as above, leaves it
    // on. The search learns of it with the next "new".
    Send("option BookFile=");
    EXPECT_EQ(engine.Options().GetString("BookFile"), "");
    EXPECT_FALSE(engine.Options().GetBool("OwnBook"));
    Send("new");
    EXPECT_FALSE(X().Searcher().OwnBook);
    EXPECT_FALSE(X().Searcher().BookFile.has_value());

    Send("option Unknown Thing=5"); // ignored
}

TEST_F(XBoardTest, ClearHashEmptiesTheTable) {
    // From force mode, "go" gives the engine the side to move, so it searches the start position
    // itself and stores a move for it.
    Send("force");
    Send("sd 4");
    Send("go");
    Awaited("move ");
    ExpectIdle();
    const uint64_t start = Position().Hash;
    // Without this the last check would prove nothing, since a table that never held the position
    // looks the same as an emptied one.
    ASSERT_NE(engine.Table().LookupMove(start), MOVE_NONE);
    Send("option Clear Hash");
    EXPECT_EQ(engine.Table().LookupMove(start), MOVE_NONE);
}

// Contempt is a tenth of the engine's rating minus the opponent's, held within -1000 to 1000. A
// rating of 0 stands for unknown and is replaced by 2700 for the engine and 2000 for the opponent:
// "rating 2800 0" gives (2800 - 2000) / 10 = 80.
TEST_F(XBoardTest, RatingSetsContempt) {
    struct Case {
        const char* line;
        int contempt;
    } cases[] = {
        {"rating 0 0", 70},        // 2700 against 2000
        {"rating 2500 2600", -10}, //
        {"rating 2000 1995", 0},   // truncated toward zero
        {"rating 1995 2000", 0},   //
        {"rating 2800 0", 80},     //
        {"rating x 2000", 80},     // not a number: ignored
        {"rating 2700", 80},       // missing word: ignored
        // Beyond any rating: the difference once overflowed.
        {"rating 9223372036854775807 -9223372036854775807", 1000},
        {"rating -99999999999999999999 99999999999999999999", -1000},
        {"rating 2147483647 2147483647", 0},
    };
    // The rows share one driver and run in order: the two ignored lines expect the 80 left by the
    // row before them, so moving rows changes what they check.
    for (const Case& c : cases) {
        Send(c.line);
        EXPECT_EQ(Parameters.Contempt, c.contempt) << c.line;
    }
}

TEST_F(XBoardTest, VariantSwitchesChess960) {
    Send("variant fischerandom");
    EXPECT_TRUE(Chess960Notation);
    Send("variant normal");
    EXPECT_FALSE(Chess960Notation);
    Send("variant fischerrandom"); // the common misspelling is taken as well
    EXPECT_TRUE(Chess960Notation);
    // Without a name the notation goes back to normal chess, here from the Chess960 setting of the
    // line before.
    Send("variant");
    EXPECT_FALSE(Chess960Notation);
}

// Each sequence starts from the start position; the moves left out afterwards.
TEST_F(XBoardTest, ExcludeAndIncludeChangeTheMovesLeftOut) {
    const Position start;
    // Builds an expected list in the order given. The lists are compared element by element, so
    // excluded moves must be kept in the order in which they were sent.
    const auto moves = [&](std::vector<std::string> texts) {
        std::vector<Move> list;
        for (const std::string& t : texts) list.push_back(ParseMove(t, start));
        return list;
    };
    // "exclude all" is expected to list the moves in the order in which LegalMoves generates them.
    std::vector<Move> all;
    {
        Position pos;
        const MoveList legal = pos.LegalMoves();
        for (int i = 0; i < legal.Size(); ++i) all.push_back(legal.moves[i].move);
    }
    // Taking single moves back in must keep the order of those that stay excluded.
    std::vector<Move> allButTwo = all;
    std::erase_if(allButTwo,
                  [&](Move m) { return m == ParseMove("e2e4", start) || m == ParseMove("d2d4", start); });
    struct Case {
        std::vector<std::string> lines;
        std::vector<Move> excluded;
    } cases[] = {
        {{"exclude e2e4"}, moves({"e2e4"})},
        {{"exclude e2e4 d2d4 e2e5"}, moves({"e2e4", "d2d4"})}, // an illegal move is left out
        {{"exclude e2e4", "exclude e2e4"}, moves({"e2e4"})},
        {{"exclude e2e4 d2d4", "include e2e4"}, moves({"d2d4"})},
        {{"include e2e4"}, {}},
        {{"exclude all"}, all},
        {{"exclude all", "include e2e4", "include d2d4"}, allButTwo},
        {{"exclude all", "include all"}, {}},
        {{"exclude e2e4", "exclude"}, moves({"e2e4"})},
    };
    Send("force");
    for (const Case& c : cases) {
        // Empties the list left by the row before. It also leaves force mode, which is why "force"
        // follows each time.
        Send("new");
        Send("force");
        for (const std::string& line : c.lines) Send(line);
        EXPECT_EQ(X().ExcludedRootMoves(), c.excluded) << c.lines.back();
    }
    // They belong to the position: every change of it, and the end of the analysis, forgets them.
    for (const std::string& change :
         std::vector<std::string>{"usermove e7e5", "undo", "setboard " + ITALIAN, "new", "exit"}) {
        Send("force");
        // With one move made Black is to move, so "usermove e7e5" is legal and "undo" has
        // something to take back.
        Send("usermove g1f3");
        Send("exclude all");
        // Guards against an empty list that would make the check after the change pass by itself.
        ASSERT_FALSE(X().ExcludedRootMoves().empty());
        Send(change);
        EXPECT_TRUE(X().ExcludedRootMoves().empty()) << change;
        // Back to the start position, where g1f3 is legal again for the next round.
        Send("new");
    }
}

// A depth-limited analysis ends by itself and leaves its root moves in the search.
TEST_F(XBoardTest, AnalysisSearchesOnlyTheIncludedMoves) {
    // Waits for rest first, because the engine thread fills the root moves during the search.
    // Sorting makes the result independent of the order in which the search ranked them.
    const auto analysedMoves = [&] {
        ExpectIdle();
        std::vector<std::string> moves;
        for (int i = 0; i < X().Searcher().RootMoveCount; ++i)
            moves.push_back(MoveToText(X().Searcher().RootMoves[i].move, *X().Game().Rules));
        std::sort(moves.begin(), moves.end());
        return moves;
    };
    Position mateInOne(MATE_IN_ONE);
    const MoveList legalMateInOne = mateInOne.LegalMoves();
    const int legal = legalMateInOne.Size();
    Send("force");
    Send("setboard " + MATE_IN_ONE);
    // A depth of 3 lets each analysis finish, so that ExpectIdle can return while the mode stays
    // analysis.
    Send("sd 3");
    Send("exclude all");
    // Several moves may follow one command. The move left out, a1a8, is the mate, so a search that
    // ignored the list would be free to pick it.
    Send("include g1f1 a1a2");
    Send("analyze");
    EXPECT_EQ(analysedMoves(), (std::vector<std::string>{"a1a2", "g1f1"}));
    EXPECT_EQ(Count("move "), 0);

    // A change during the analysis starts it again on the new set.
    output.Clear();
    Send("include a1a8");
    // Printed before Dispatch returns, so it needs no wait. Exactly one line means that the change
    // restarted the analysis once.
    EXPECT_EQ(Count("# Thinking (go)"), 1);
    EXPECT_EQ(analysedMoves(), (std::vector<std::string>{"a1a2", "a1a8", "g1f1"}));
    output.Clear();
    Send("include all");
    EXPECT_EQ(Count("# Thinking (go)"), 1);
    EXPECT_EQ(int(analysedMoves().size()), legal);

    // Nothing left to analyse: no search at all.
    output.Clear();
    Send("exclude all");
    ExpectIdle();
    // The command still announces thinking once; the engine thread then finds no move to search
    // and goes to waiting by itself, which is the line counted here.
    EXPECT_EQ(Count("# Waiting (run2)"), 1);
    EXPECT_EQ(Count("# Thinking (go)"), 1);

    // A new analysis of the same position takes every move again.
    Send("exit");
    Send("analyze");
    EXPECT_EQ(int(analysedMoves().size()), legal);
    Send("exit");
}

TEST_F(XBoardTest, ClockAndTimeControlCommands) {
    // "time" belongs to the engine's clock and "otim" to the opponent's, so with the engine on
    // Black they land on Black and White. 12345 centiseconds are 123450 ms.
    Send("time 12345");
    EXPECT_EQ(X().ClockOf(BLACK), 123450) << "centiseconds to ms, the engine's colour";
    Send("otim 500");
    EXPECT_EQ(X().ClockOf(WHITE), 5000);
    Send("level 40 5 1.5");
    EXPECT_EQ(X().MovesPerSessionValue(), 40);
    EXPECT_EQ(X().IncrementValue(), 1500);
    EXPECT_EQ(X().StTimeValue(), 0);
    // A fixed time per move replaces the session control: it clears the increment and the moves
    // per session that "level" set just before.
    Send("st 3");
    EXPECT_EQ(X().StTimeValue(), 3000);
    EXPECT_EQ(X().IncrementValue(), 0);
    EXPECT_EQ(X().MovesPerSessionValue(), 0);
    // The base time may be minutes and seconds, and the 0 in front means no moves per session. The
    // increment of 0.25 s becomes 250 ms.
    Send("level 0 2:30 0.25");
    EXPECT_EQ(X().MovesPerSessionValue(), 0);
    EXPECT_EQ(X().IncrementValue(), 250);
    Send("sd 7");
    EXPECT_EQ(X().DepthLimitValue(), 7);
}

TEST_F(XBoardTest, CommandsWithoutTheirNumberAreIgnored) {
    // Values other than the defaults, so that a bad command that resets something shows as clearly
    // as one that sets something.
    Send("time 100");
    Send("level 40 5 1");
    Send("sd 9");
    const int helpers = engine.Searcher().HelperThreads;
    // "level" must take all of its words or none: "level 30 5 x" has a good first number, yet the
    // 40 stays. The nan rows are there because common number parsers accept that word as a
    // floating point value.
    for (const char* line :
         {"time", "time x", "otim", "level 30", "level a 5 1", "level 30 5 x", "level 30 5 nan",
          "level 30 5 -NaN", "st", "st y", "sd", "sd z", "cores", "cores q", "memory", "memory many"}) {
        Send(line);
        EXPECT_EQ(X().ClockOf(BLACK), 1000) << line;
        EXPECT_EQ(X().MovesPerSessionValue(), 40) << line;
        EXPECT_EQ(X().IncrementValue(), 1000) << line;
        EXPECT_EQ(X().DepthLimitValue(), 9) << line;
        EXPECT_EQ(engine.Searcher().HelperThreads, helpers) << line;
    }
}

// A number outside the range of the option it sets is refused with one message; nothing changes.
TEST_F(XBoardTest, ValuesOutsideTheirRangeAreRefused) {
    // The thread that searches counts as one core, so n cores mean n - 1 helpers: 4 gives 3, and
    // the limit of 128 gives 127.
    Send("cores 4");
    EXPECT_EQ(engine.Searcher().HelperThreads, 3);
    Send("cores 1");
    EXPECT_EQ(engine.Searcher().HelperThreads, 0);
    Send("cores 128");
    EXPECT_EQ(engine.Searcher().HelperThreads, 127);
    // From here on the lines set the state that each refused command must leave as it is: 1
    // helper, 8 MB, MultiPV 5 and so on.
    Send("cores 2");
    Send("memory 8");
    Send("option MultiPV=5");
    Send("option Contempt=-25");
    Send("option MoveOverhead=250");
    Send("option SyzygyProbeDepth=4");
    struct Case {
        const char* line;
        const char* message;
    } cases[] = {
        {"cores 0", "# cores value \"0\" refused: not an integer from 1 to 128"},
        {"cores -3", "# cores value \"-3\" refused: not an integer from 1 to 128"},
        {"cores 500", "# cores value \"500\" refused: not an integer from 1 to 128"},
        {"memory 99999999999", "# Hash value \"99999999999\" refused: not an integer from 1 to 16384"},
        {"memory 0", "# Hash value \"0\" refused: not an integer from 1 to 16384"},
        {"option MultiPV=217", "# MultiPV value \"217\" refused: not an integer from 1 to 216"},
        {"option MultiPV=abc", "# MultiPV value \"abc\" refused: not an integer from 1 to 216"},
        {"option Contempt=1001", "# Contempt value \"1001\" refused: not an integer from -1000 to 1000"},
        {"option MoveOverhead=60001",
         "# MoveOverhead value \"60001\" refused: not an integer from 0 to 60000"},
        {"option SyzygyProbeDepth=-1",
         "# SyzygyProbeDepth value \"-1\" refused: not an integer from 0 to 129"},
    };
    for (const Case& c : cases) {
        output.Clear();
        Send(c.line);
        // The complete output is compared, so a refusal that also printed a second error line
        // would fail.
        EXPECT_EQ(output.Lines(), std::vector<std::string>{c.message}) << c.line;
        EXPECT_EQ(engine.Searcher().HelperThreads, 1) << c.line;
        EXPECT_EQ(engine.Table().SizeMB(), 8) << c.line;
        EXPECT_EQ(X().Searcher().MultiPV, 5) << c.line;
        EXPECT_EQ(Parameters.Contempt, -25) << c.line;
        EXPECT_EQ(MoveOverhead.load(), 250) << c.line;
        EXPECT_EQ(TablebaseProbeDepth, 4) << c.line;
    }
}

TEST_F(XBoardTest, UndoAndRemoveTakeBackWhatThereIs) {
    Send("force");
    Send("undo"); // nothing to take back
    EXPECT_EQ(X().Game().Fen(), Position().Fen());
    Send("usermove e2e4");
    // "remove" takes back two plies, one of each side. With a single move in the game it takes
    // that one and stops at the start position.
    Send("remove"); // only one move there
    EXPECT_EQ(X().Game().Fen(), Position().Fen());
    EXPECT_TRUE(X().Moves().empty());
    for (const char* m : {"e2e4", "e7e5", "g1f3"}) Send(std::string("usermove ") + m);
    // Three plies less two leaves e2e4 with Black to move, and the history counter has to follow
    // the move list down to 1.
    Send("remove");
    EXPECT_EQ(X().Moves().size(), 1u);
    EXPECT_EQ(X().Game().Side(), BLACK);
    EXPECT_EQ(GameHistoryPlies, 1);
    Send("undo");
    EXPECT_TRUE(X().Moves().empty());
    EXPECT_EQ(X().Game().Fen(), Position().Fen());
}

TEST_F(XBoardTest, IllegalMovesAndPositionsKeepTheGame) {
    // Sent in play mode, where a legal move would start the engine's search at once.
    Send("usermove e2e5");
    EXPECT_TRUE(Printed("Illegal move: e2e5"));
    EXPECT_EQ(X().CurrentState(), cecp::WAITING) << "an illegal move starts no search";
    EXPECT_TRUE(X().Moves().empty());

    Send("force");
    Send("usermove e2e4");
    const std::string before = X().Game().Fen();
    // A board without kings is refused before the game is touched. Both a debug line and the
    // message for the user are expected.
    Send("setboard 8/8/8/8/8/8/8/8 w - - 0 1");
    EXPECT_TRUE(Printed("# Illegal FEN: 8/8/8/8/8/8/8/8 w - - 0 1"));
    EXPECT_TRUE(Printed("tellusererror Illegal position"));
    EXPECT_EQ(X().Game().Fen(), before);
    // The position before e2e4 is still linked. An accepted "setboard", checked below, starts a
    // game with no earlier position.
    ASSERT_NE(X().Game().Previous, nullptr) << "the history stays too";

    Send("setboard " + MATE_IN_ONE);
    EXPECT_EQ(X().Game().Fen(), MATE_IN_ONE);
    EXPECT_EQ(X().Game().Previous, nullptr);
    EXPECT_TRUE(X().Moves().empty()) << "the move list starts again";
}

// CECP: "new" leaves force mode with the engine on Black, "playother" leaves it with the engine on
// the side not to move; an analysis stays one, of the start position.
TEST_F(XBoardTest, NewAndPlayotherLeaveForceMode) {
    Send("force");
    Send("new");
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_PLAY);
    EXPECT_EQ(X().EngineSide(), BLACK);

    Send("force");
    Send("usermove e2e4");
    // Black is to move after e2e4, so the engine gets White and has to wait.
    Send("playother");
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_PLAY);
    EXPECT_EQ(X().EngineSide(), WHITE);
    EXPECT_EQ(X().CurrentState(), cecp::WAITING) << "the opponent is to move";
    // "time" follows the engine's colour: after "playother" it sets White's clock, where it set
    // Black's in a new game.
    Send("time 100");
    EXPECT_EQ(X().ClockOf(WHITE), 1000);
    Send("sd 2");
    Send("usermove e7e5");
    const std::string move = Awaited("move ");
    Position afterE5("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2");
    // substr(5) drops "move " and leaves the move text. It is checked against a position written
    // out by hand and not against the driver's own game.
    EXPECT_TRUE(IsLegalIn(afterE5, move.substr(5))) << move;
    ExpectIdle();

    // Lifts the limit of 2, with which the analysis could end before its state is checked.
    Send("sd 128");
    Send("analyze");
    Send("new");
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_ANALYZE);
    EXPECT_EQ(X().CurrentState(), cecp::THINKING);
    EXPECT_EQ(X().Game().Fen(), Position().Fen());
    Send("exit");
}

// The moves to the next time control count from the new game's start: after a game of six moves a
// first move budgeted as the 37th of 40 once took the time of the 4th.
TEST_F(XBoardTest, NewAndSetboardStartTheCountToTheControl) {
    MoveOverhead.store(100);
    for (const std::string& reset : {std::string("new"), "setboard " + ITALIAN}) {
        Send("new");
        Send("force");
        // Six plies are three moves of each side, which would leave 37 of 40 to the control if the
        // count went on.
        for (const char* m : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6"})
            Send(std::string("usermove ") + m);
        Send(reset);
        EXPECT_TRUE(X().Moves().empty()) << reset;
        // "new" has put the driver back into play mode and "setboard" has not, so this makes both
        // cases alike before the clock is started.
        Send("force");
        Send("level 40 5 0");
        Send("time 6000");
        // Called directly, so that the budget can be read from the timer without running a search.
        X().StartClock(false);
        // 6000 centiseconds are 60000 ms, and 60000 / 40 = 1500. A count carried over from the old
        // game would give 60000 / 37 = 1621.
        EXPECT_EQ(X().Searcher().Timer.SoftLimit() - X().Searcher().Timer.Start(), 60000 / 40) << reset;
    }
}

// The soft limit shows the moves to go: time 60000 ms, no increment, overhead 100.
TEST_F(XBoardTest, StartClockCountsTheEnginesOwnMovesToTheControl) {
    MoveOverhead.store(100);
    Send("level 40 5 0");
    Send("time 6000");
    Send("force");
    // The limit is a point in time, so the start is subtracted to get the budget in milliseconds.
    auto softBudget = [&](bool ponder) {
        X().StartClock(ponder);
        return X().Searcher().Timer.SoftLimit() - X().Searcher().Timer.Start();
    };
    EXPECT_EQ(softBudget(false), 60000 / 40);
    for (const char* m : {"e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6"}) Send(std::string("usermove ") + m);
    // The division is in integers: 60000 / 37 = 1621 ms, against 1500 with all 40 moves to go.
    EXPECT_EQ(softBudget(false), 60000 / 37) << "three moves of each side made";
    Send("usermove e1g1");
    // Pondering after White's fourth move on Black's fourth: still three made.
    X().StartClock(true);
    // While pondering the engine is not on its own clock, so nothing may cut the search off.
    EXPECT_EQ(X().Searcher().Timer.HardLimit(), TIME_NO_LIMIT);

    Send("st 2");
    Send("time 250");
    X().StartClock(false);
    EXPECT_EQ(X().Searcher().Timer.Mode(), TM_MOVE_TIME);
    // "time 250" leaves 2500 ms on the clock. The limit comes from that and not from the 2000 ms
    // of "st 2", less the overhead of 100, so 2400.
    EXPECT_EQ(X().Searcher().Timer.HardLimit() - X().Searcher().Timer.Start(), 2500 - 100)
        << "the clock holds the time for the move";

    Send("analyze");
    Send("exit");
    Send("analyze");
    // In analysis the timer has no limit even though "st" and "time" were given before.
    X().StartClock(false);
    EXPECT_EQ(X().Searcher().Timer.Mode(), TM_INFINITE);
    Send("exit");
}

// Positions are reached with the moves given, so that the game chain holds the history.
TEST_F(XBoardTest, CheckGameEndClaimsResults) {
    // The counter in the FEN is the one before the move. A quiet move from 99 reaches 100 and can
    // be claimed; from 98 it reaches 99 and cannot. In the repetition rows the start position
    // stands at plies 0, 4 and 8, so eight moves make three occurrences and four make two.
    struct Case {
        const char* fen;
        std::vector<std::string> moves;
        int contempt;
        Value score;
        const char* line; // "" = no line
        bool goesOn;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", {"a1a8"}, 10, 0, "1-0 {White mates}", false},
        {"r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", {"a8a1"}, 10, 0, "0-1 {Black mates}", false},
        {"7k/8/6K1/5Q2/8/8/8/8 w - - 0 1", {"f5f7"}, 10, 0, "1/2-1/2 {Stalemate}", false},
        // Mate and stalemate end the game whatever the draw counter says.
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 120 1", {"a1a8"}, 10, 0, "1-0 {White mates}", false},
        {"7k/8/6K1/5Q2/8/8/8/8 w - - 99 1", {"f5f7"}, 10, 0, "1/2-1/2 {Stalemate}", false},
        {"8/8/8/4k3/8/8/4r3/4K3 w - - 0 1", {"e1e2"}, 10, 0, "1/2-1/2 {No mating material}", false},
        {"8/8/8/3qk3/8/8/8/R3K3 w - - 100 1", {"a1a2"}, 10, -11, "1/2-1/2 {50-move rule}", false},
        {"8/8/8/3qk3/8/8/8/R3K3 w - - 100 1", {"a1a2"}, 10, -10, "", true},
        {"8/8/8/3qk3/8/8/8/R3K3 w - - 99 1", {"a1a2"}, 10, -11, "1/2-1/2 {50-move rule}", false},
        {"8/8/8/3qk3/8/8/8/R3K3 w - - 98 1", {"a1a2"}, 10, -11, "", true},
        {"8/8/8/3qk3/8/8/8/R3K3 w - - 99 1", {"a1a2"}, -50, 0, "1/2-1/2 {50-move rule}", false},
        // Twice back to the start: the third occurrence.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"},
         10,
         -11,
         "1/2-1/2 {3-fold Repetition}",
         false},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8"},
         10,
         -10,
         "",
         true},
        // Once back: a draw for the search, not a claim.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
         {"g1f3", "g8f6", "f3g1", "f6g8"},
         10,
         -11,
         "",
         true},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {"e2e4"}, 10, -500, "", true},
    };
    // In force mode the moves below are made without starting a search, so CheckGameEnd is called
    // from this thread alone.
    Send("force");
    for (const Case& c : cases) {
        Send(std::string("setboard ") + c.fen);
        for (const std::string& m : c.moves) Send("usermove " + m);
        Parameters.Contempt = Value(c.contempt);
        // Cleared after the setup, so that what remains is what CheckGameEnd prints.
        output.Clear();
        EXPECT_EQ(X().CheckGameEnd(c.score), c.goesOn) << c.fen;
        const std::vector<std::string> lines = output.Lines();
        // An empty string begins with its terminating zero, so this tells the rows with a claim
        // from those without.
        if (*c.line)
            EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.fen;
        else
            EXPECT_TRUE(lines.empty()) << c.fen << ": " << (lines.empty() ? "" : lines[0]);
    }
}

TEST_F(XBoardTest, PlaysAsBlackAfterTheUsersMove) {
    Send("sd 3");
    Send("usermove e2e4");
    // The line is there as soon as Send returns: the command itself starts the thinking and the
    // engine thread takes over from there.
    EXPECT_TRUE(Printed("# Thinking (go)"));
    const std::string move = Awaited("move ");
    ASSERT_FALSE(move.empty());
    ExpectIdle();
    EXPECT_TRUE(Printed("# Waiting (run2)"));
    ASSERT_EQ(X().Moves().size(), 2u);
    // The move announced and the move entered in the game must be the same one, or the GUI and the
    // engine would play on from different positions.
    EXPECT_EQ(move, "move " + MoveToXBoardText(X().Moves()[1], *X().Game().Rules));
    EXPECT_EQ(X().Game().Side(), WHITE);
    EXPECT_EQ(GameHistoryPlies, 2);
}

// The engine to move in a finished game says so at once instead of waiting: after "go", and when the
// opponent's move ended the game.
TEST_F(XBoardTest, TurnWithoutALegalMoveGivesTheResult) {
    struct Case {
        std::string fen, move; // the opponent's move, or "" for "go" on the position
        const char* result;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", "1-0 {White mates}"},
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "", "1-0 {White mates}"},
        {"6k1/8/8/8/8/8/5PPP/r5K1 w - - 0 1", "", "0-1 {Black mates}"},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "", "1/2-1/2 {Stalemate}"},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 130 1", "", "1/2-1/2 {Stalemate}"},
        {"7k/8/6K1/5Q2/8/8/8/8 w - - 0 1", "f5f7", "1/2-1/2 {Stalemate}"},
    };
    // Play mode throughout: a move received starts the engine's turn.
    for (const Case& c : cases) {
        // Play mode with the engine on Black. "setboard" keeps both, so White's mating move makes
        // it the engine's turn, while "go" gives the engine whichever side is to move.
        Send("new");
        Send("setboard " + c.fen);
        output.Clear();
        Send(c.move.empty() ? "go" : "usermove " + c.move);
        ExpectIdle();
        const std::vector<std::string> lines = output.Lines();
        // Makes the index of the last line but one valid.
        ASSERT_GE(lines.size(), 2u) << c.fen;
        // The result has to come directly before the engine goes back to waiting. Lines before
        // these two are not checked.
        EXPECT_EQ(lines[lines.size() - 2], c.result) << c.fen;
        EXPECT_EQ(lines.back(), "# Waiting (run2)") << c.fen;
        EXPECT_EQ(Count("move "), 0) << c.fen;
    }
}

TEST_F(XBoardTest, UnknownCommandsAreReportedAndTheIgnoredOnesNot) {
    // An unknown command is reported by its first word alone, and names are case sensitive. The
    // lines with an empty reply must print nothing at all, since a GUI may send them at any time.
    struct Case {
        const char* line;
        const char* reply; // "" = none
    } cases[] = {
        {"foo", "Error (unknown command): foo"},
        {"foo bar baz", "Error (unknown command): foo"},
        {"e2e4", "Error (unknown command): e2e4"}, // moves come as "usermove"
        {"edit", "Error (unknown command): edit"},
        {"nps 1000", "Error (unknown command): nps"},
        {"Usermove e2e4", "Error (unknown command): Usermove"},
        {"accepted egt", ""},
        {"rejected reuse", ""},
        {"xboard", ""},
        {"random", ""},
        {"computer", ""},
        {"name Some Opponent", ""},
        {"ics -", ""},
        {"result 1-0 {White mates}", ""},
        {"hint", ""},
        {"bk", ""},
        {"white", ""},
        {"black", ""},
        {"", ""},
        {" ", ""},
        {"hard", ""},
        {"easy", ""},
        {"otim 100", ""},
        {"nopost", ""},
        {"include all", ""},
    };
    for (const Case& c : cases) {
        output.Clear();
        Send(c.line);
        const std::vector<std::string> lines = output.Lines();
        // Tests the first character: a reply that is not empty must be the complete output.
        if (*c.reply)
            EXPECT_EQ(lines, std::vector<std::string>{c.reply}) << c.line;
        else
            EXPECT_TRUE(lines.empty()) << c.line << ": " << lines.front();
    }
}

TEST_F(XBoardTest, MateIsAnnouncedAfterTheMove) {
    Send("force");
    Send("setboard " + MATE_IN_ONE);
    Send("sd 4");
    Send("go");
    // The result follows the move, so waiting for it ensures that both lines are there.
    Awaited("1-0 {White mates}");
    ExpectIdle();
    const std::vector<std::string> lines = output.Lines();
    const auto move = std::find(lines.begin(), lines.end(), "move a1a8");
    ASSERT_NE(move, lines.end());
    // The next line is read below, so there has to be one.
    ASSERT_NE(move + 1, lines.end());
    // The two must be neighbours, with the move first: a GUI that got the result first would not
    // yet know the mating position.
    EXPECT_EQ(*(move + 1), "1-0 {White mates}");
    EXPECT_EQ(X().CurrentState(), cecp::WAITING);
}

TEST_F(XBoardTest, PonderHitPlaysWithoutANewSearch) {
    Send("hard");
    Send("sd 3");
    Send("usermove e2e4");
    // Printed once the engine has made its own move and begun to search on the expected reply, so
    // ExpectedReply can be read from here on.
    ASSERT_FALSE(Awaited("# Pondering (run1)").empty());
    const Move expected = X().ExpectedReply();
    ASSERT_NE(expected, MOVE_NONE);
    EXPECT_EQ(X().CurrentState(), cecp::PONDERING);
    // Two moves have been played, and the expected reply is counted as a third ply although it is
    // not in the move list.
    EXPECT_EQ(GameHistoryPlies, 3) << "the ponder search counts the expected reply";

    output.Clear();
    Send("usermove " + MoveToXBoardText(expected, *X().Game().Rules));
    // On a hit the command itself turns the running ponder search into the thinking one.
    EXPECT_TRUE(Printed("# Thinking (usermove)"));
    const std::string move = Awaited("move ");
    ASSERT_FALSE(move.empty());
    // "(go)" marks a search started by a command and "(run6)" the one after a missed guess.
    // Neither may appear, as the ponder search goes on to give the move.
    EXPECT_EQ(Count("# Thinking (go)"), 0);
    EXPECT_EQ(Count("# Thinking (run6)"), 0);
    // It ponders again on its next expected reply.
    ASSERT_FALSE(Awaited("# Pondering (run4)").empty());
    EXPECT_EQ(X().Moves().size(), 4u);
    EXPECT_EQ(move, "move " + MoveToXBoardText(X().Moves()[3], *X().Game().Rules));

    Send("easy");
    Send("force");
    ExpectIdle();
    // Four moves are in the game and pondering had counted a fifth ply. Were it not given back,
    // the counter would drift by one with every stopped ponder search.
    EXPECT_EQ(GameHistoryPlies, 4) << "a stopped ponder search gives its ply back";
}

TEST_F(XBoardTest, PonderMissThinksOnTheRealPosition) {
    Send("hard");
    Send("sd 3");
    Send("usermove e2e4");
    ASSERT_FALSE(Awaited("# Pondering (run1)").empty());
    const Move expected = X().ExpectedReply();
    // Any legal move but the guess makes the ponder search useless.
    const std::string other = OtherMove(expected);
    ASSERT_FALSE(other.empty());

    Send("easy"); // no pondering after the next move
    output.Clear();
    Send("usermove " + other);
    // The tag shows that the ponder search was dropped and a new one begun on the position with
    // the real move.
    ASSERT_FALSE(Awaited("# Thinking (run6)").empty());
    const std::string move = Awaited("move ");
    ASSERT_FALSE(move.empty());
    ExpectIdle();
    EXPECT_TRUE(Printed("# Waiting (run2)"));
    ASSERT_EQ(X().Moves().size(), 4u);
    // The third move has to be the one the user made and not the expected reply that was being
    // searched.
    EXPECT_EQ(MoveToXBoardText(X().Moves()[2], *X().Game().Rules), other);
    EXPECT_EQ(move, "move " + MoveToXBoardText(X().Moves()[3], *X().Game().Rules));
    // The ply counted for the wrong guess is gone: two moves of each side make 4, where a leftover
    // would make 5.
    EXPECT_EQ(GameHistoryPlies, 4);
}

// A search stopped to change the game never plays into the changed game: a long search for Black's
// first move, stopped by each command that changes the game or the mode.
TEST_F(XBoardTest, StoppedSearchNeverPlaysIntoTheChangedGame) {
    struct Case {
        std::string command;
        size_t moves; // game moves afterwards ("new" and "setboard" start a new list)
    } cases[] = {
        {"force", 1},          {"exit", 1},   {"new", 0},
        {"undo", 0},           {"remove", 0}, {"setboard " + MATE_IN_ONE, 0},
        {"variant normal", 1}, {"go", 1},     {"result 1-0 {White resigns}", 1},
    };
    for (const Case& c : cases) {
        xboard.reset();
        // A fresh driver for each command, so that neither mode nor clock carries over from the
        // last one. The engine is shared by all rounds.
        xboard.emplace(engine);
        // With 60 s for the move and 100 s on the clock, the search cannot end by itself within
        // the test, so any move printed would come from the stop.
        Send("st 60");
        Send("time 10000");
        Send("usermove e2e4");
        // Lets the search get under way, so that the command meets it running.
        Sleep(50);
        output.Clear();
        Send(c.command);
        // Time for a move that is played late to show up before it is counted.
        Sleep(200);
        EXPECT_EQ(Count("move "), 0) << c.command;
        EXPECT_EQ(X().Moves().size(), c.moves) << c.command;
        if (c.command == "go") {
            // Thinking again, now for White: the stopped search for Black is not played.
            EXPECT_EQ(X().CurrentState(), cecp::THINKING);
            // "go" takes the side to move, which is Black after e2e4.
            EXPECT_EQ(X().EngineSide(), BLACK);
            // Stops the new search, so that the waiting check below holds for this row as for the
            // others.
            Send("force");
        }
        EXPECT_EQ(X().CurrentState(), cecp::WAITING) << c.command;
        ExpectIdle();
        // Counted again once the engine thread is at rest, when it can no longer play.
        EXPECT_EQ(Count("move "), 0) << c.command;
    }
}

TEST_F(XBoardTest, StoppedPonderSearchNeverPlays) {
    for (const std::string& command :
         std::vector<std::string>{"force", "new", "undo", "setboard " + MATE_IN_ONE}) {
        xboard.reset();
        xboard.emplace(engine);
        Send("hard");
        // A shallow limit brings the engine's own move, and with it the ponder search, quickly.
        Send("sd 2");
        Send("usermove e2e4");
        ASSERT_FALSE(Awaited("# Pondering (run1)").empty());
        Send("sd 128"); // (the running ponder search keeps its depth)
        output.Clear();
        Send(command);
        ExpectIdle();
        Sleep(100);
        EXPECT_EQ(Count("move "), 0) << command;
        EXPECT_EQ(X().CurrentState(), cecp::WAITING) << command;
        // The ply the ponder search counted for the expected reply is given back.
        EXPECT_EQ(GameHistoryPlies, command == "force" ? 2 : command == "undo" ? 1 : 0) << command;
    }
}

TEST_F(XBoardTest, QuitEndsTheEngineThreadWithoutAMove) {
    Send("st 60");
    Send("time 10000");
    Send("usermove e2e4");
    Sleep(50);
    output.Clear();
    // Calls Dispatch directly, because here false is the expected answer: it tells the caller to
    // stop reading commands.
    EXPECT_FALSE(xboard->Dispatch("quit"));
    EXPECT_EQ(X().CurrentState(), cecp::QUIT);
    EXPECT_EQ(Count("move "), 0);
    // Just the user's e2e4: the search that was cut off adds nothing to the game.
    EXPECT_EQ(X().Moves().size(), 1u);
}

// Interrupts at random moments around a quick move: each move printed is in the game, none comes
// after the interrupt, and the engine always comes to rest.
TEST_F(XBoardTest, InterruptsRacingTheMoveKeepTheGameConsistent) {
    // A fixed seed gives the same delays and commands in each run; the timing of the threads still
    // varies.
    std::mt19937 random(12345);
    const char* interrupts[] = {"force", "new", "undo"};
    for (int round = 0; round < 60; ++round) {
        // The old driver goes before the output is cleared, so none of its lines can count in this
        // round.
        xboard.reset();
        output.Clear();
        xboard.emplace(engine);
        Send("st 1");
        Send("time 3"); // 30 ms: the move comes after a few ms
        Send("usermove e2e4");
        // 0 to 11 ms, so that the interrupt falls before, during or after the move.
        Sleep(int(random() % 12));
        const std::string command = interrupts[random() % 3];
        Send(command);
        // Either 0 or 1, depending on who won the race. Both are right, as long as the game agrees
        // with it and the number does not grow.
        const int printed = Count("move ");
        // Asserted here and not through ExpectIdle, so that a hang ends the test and names its
        // round.
        ASSERT_TRUE(X().WaitUntilIdle(10000)) << round;
        Sleep(5);
        EXPECT_EQ(Count("move "), printed) << "a move after " << command;
        EXPECT_EQ(X().CurrentState(), cecp::WAITING);
        if (command == "force") {
            // The user's move plus the reply, if one was printed before the interrupt.
            EXPECT_EQ(X().Moves().size(), size_t(1 + printed)) << round;
            EXPECT_EQ(GameHistoryPlies, 1 + printed) << round;
        } else if (command == "undo") {
            // One ply is taken back: with a reply printed 2 - 1 = 1 is left, without one 1 - 1 =
            // 0, so the size equals the number printed.
            EXPECT_EQ(X().Moves().size(), size_t(printed)) << round;
            EXPECT_EQ(GameHistoryPlies, printed) << round;
        } else {
            EXPECT_EQ(X().Game().Fen(), Position().Fen()) << round;
            EXPECT_EQ(GameHistoryPlies, 0) << round;
        }
    }
}

TEST_F(XBoardTest, MoveNowPlaysTheBestMoveSoFar) {
    Send("st 60");
    Send("time 10000");
    Send("usermove e2e4");
    // Gives the search time to find a move before it is told to play.
    Sleep(200);
    const auto start = std::chrono::steady_clock::now();
    Send("?");
    ASSERT_FALSE(Awaited("move ", 10000).empty());
    // The limits given allow far more than 10 s, so a move within that time is owed to "?" and not
    // to the clock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ExpectIdle();
    EXPECT_EQ(X().Moves().size(), 2u);
}

TEST_F(XBoardTest, AnalysisRestartsOnEveryChangeAndNeverMoves) {
    Send("post");
    Send("analyze");
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_ANALYZE);
    EXPECT_EQ(X().CurrentState(), cecp::THINKING);
    Sleep(300);
    output.Clear();
    // Asks for the state of the analysis without stopping it; the answer is a single "stat01"
    // line.
    Send(".");
    const std::vector<std::string> status = output.Lines();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].starts_with("stat01: ")) << status[0];

    // The commands build on each other: e7e5 answers e2e4 and "undo" takes it back. Each has to
    // restart the analysis exactly once, and the pause lets the new search get going before the
    // next one.
    for (const std::string& command : std::vector<std::string>{"usermove e2e4", "usermove e7e5", "undo",
                                                               "setboard " + ITALIAN, "option MultiPV=2"}) {
        output.Clear();
        Send(command);
        EXPECT_EQ(Count("# Thinking (go)"), 1) << command;
        EXPECT_EQ(X().CurrentState(), cecp::THINKING) << command;
        Sleep(100);
    }
    EXPECT_EQ(X().Searcher().MultiPV, 2);
    Send("exit");
    // "exit" leads to force mode and not to play mode, so the engine does not start a game from
    // the analysed position.
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_FORCE);
    ExpectIdle();
    EXPECT_EQ(Count("move "), 0);
    // The last position set outlives the option change and the end of the analysis.
    EXPECT_EQ(X().Game().Fen(), ITALIAN);
}

TEST_F(XBoardTest, AnalysisOfAFinishedPositionWaits) {
    Send("force");
    Send("setboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"); // stalemate
    Send("analyze");
    // With no legal move there is nothing to search, so the engine thread comes to rest without a
    // depth limit. The mode stays analysis, as the last check shows.
    ExpectIdle();
    EXPECT_EQ(Count("move "), 0);
    EXPECT_EQ(X().CurrentMode(), cecp::MODE_ANALYZE);
}

} // namespace
