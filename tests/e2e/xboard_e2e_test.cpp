// The engine under XBoard as a GUI drives it: the real binary on a pair of pipes, speaking CECP. The
// tests keep their own copy of the game (with the engine's board code) to check that every move the
// engine sends is legal where it is played.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "e2e/engine_process.h"
#include "e2e/process.h"

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

const std::string MATE_IN_ONE = "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1"; // Ra8#
const std::string BLACK_MATES = "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1"; // Ra1#
const std::string FIFTY_MOVES = "8/8/8/3qk3/8/8/8/R3K3 w - - 100 1"; // every move draws
const std::string LOSING = "4k3/8/8/8/8/8/qq6/4K3 w - - 0 1";        // White is lost
const std::string WINNING = "4k3/qq6/8/8/8/8/8/4K3 b - - 0 1";       // Black wins
const std::string ITALIAN = "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 1";

// The engine as a child process, started in XBoard mode with one search thread.
class XBoardEngine : public test_process::EngineProcess {
  public:
    XBoardEngine() {
        Send("xboard");
        Await("# Waiting (constructor)");
        Send("cores 1");
    }
    // Everything up to the answer to a ping sent now: all the engine printed for earlier commands.
    Lines Sync() {
        Send("ping " + std::to_string(++pings));
        return ReadUntil("pong " + std::to_string(pings));
    }
    // Sends "quit" and waits for the exit; the status, or -1 when the engine did not end normally.
    int Quit(int timeoutMs = 30000) {
        Send("quit");
        return Finish(timeoutMs);
    }

  private:
    int pings = 0;
};

using test_process::Contains;
int CountPrefix(const Lines& lines, const std::string& prefix) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.starts_with(prefix); }));
}
size_t IndexOf(const Lines& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with(prefix)) return i;
    return lines.size();
}

// The test's own copy of the game, to check and make moves.
class Game {
  public:
    explicit Game(const std::string& fen = "") {
        positions.push_back(fen.empty() ? std::make_unique<Position>() : std::make_unique<Position>(fen));
    }
    Position& Now() { return *positions.back(); }
    // Plays the XBoard text of a move; false when it is not a legal move here.
    bool Play(const std::string& text) {
        const Move m = ParseXBoardMove(text, Now());
        if (!Legal(m)) return false;
        auto child = std::make_unique<Position>(&Now());
        child->ApplyMove(m);
        positions.push_back(std::move(child));
        return true;
    }
    std::vector<std::string> LegalMoves() {
        Position copy(Now());
        const MoveList legalCopy = copy.LegalMoves();
        std::vector<std::string> moves;
        for (int i = 0; i < legalCopy.Size(); ++i)
            moves.push_back(MoveToXBoardText(legalCopy.moves[i].move, *copy.Rules));
        return moves;
    }

  private:
    bool Legal(Move m) {
        Position copy(Now());
        const MoveList legalCopy = copy.LegalMoves();
        return m != MOVE_NONE && std::any_of(legalCopy.moves, legalCopy.moves + legalCopy.Size(),
                                             [m](const ValuatedMove& v) { return v.move == m; });
    }
    std::vector<std::unique_ptr<Position>> positions;
};

// The move text of a "move " line.
std::string MoveOf(const std::string& line) {
    return line.starts_with("move ") ? line.substr(5) : "(" + line + ")";
}

TEST(XBoardE2E, ProtoverGivesExactlyTheFeatureLines) {
    XBoardEngine engine;
    engine.Send("protover 2");
    const Lines lines = engine.ReadUntil("feature done=1");
    const Lines expected = {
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
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(engine.Quit(), 0);
}

TEST(XBoardE2E, PingIsAnsweredAtOnceWhileThinking) {
    XBoardEngine engine;
    engine.Send("new");
    engine.Send("level 0 10 0");
    engine.Send("time 60000"); // ten minutes: a long think
    engine.Send("otim 60000");
    engine.Send("go");
    engine.Await("# Thinking (go)");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = Clock::now();
    engine.Send("ping 12");
    const Lines lines = engine.ReadUntil("pong 12", 5000);
    EXPECT_EQ(lines.back(), "pong 12");
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2));
    EXPECT_EQ(CountPrefix(lines, "move "), 0) << "still thinking";
    engine.Send("?");
    Game game;
    EXPECT_TRUE(game.Play(MoveOf(engine.Await("move ", 10000))));
    EXPECT_EQ(engine.Quit(), 0);
}

// A short game: the test plays the first legal move of each of its turns, sending the clocks
// before each move as XBoard does.
struct Played {
    int engineMoves = 0;
    bool allLegal = true;
    std::string failure;
};
Played PlayGame(XBoardEngine& engine, Game& game, bool engineWhite, int moves) {
    Played played;
    for (int ply = 0; ply < 2 * moves; ++ply) {
        const bool engineToMove = (ply % 2 == 0) == engineWhite;
        if (!engineToMove) {
            const std::vector<std::string> legal = game.LegalMoves();
            if (legal.empty()) break;
            const std::string mine = legal[size_t(ply) % legal.size()];
            engine.Send("time 3000");
            engine.Send("otim 3000");
            engine.Send("usermove " + mine);
            game.Play(mine);
            continue;
        }
        if (ply == 0) engine.Send("go");
        const std::string line = engine.Await("move ", 30000);
        if (!game.Play(MoveOf(line))) {
            played.allLegal = false;
            played.failure = "not a legal move: " + line;
            break;
        }
        ++played.engineMoves;
    }
    return played;
}

TEST(XBoardE2E, PlaysAGameAsBlackAndOneAsWhite) {
    XBoardEngine engine;
    engine.Send("new");
    engine.Send("level 0 1 0");
    engine.Send("sd 4");
    {
        Game game;
        const Played played = PlayGame(engine, game, false, 8);
        EXPECT_TRUE(played.allLegal) << played.failure;
        EXPECT_EQ(played.engineMoves, 8);
    }
    engine.Send("new");
    engine.Send("time 3000");
    engine.Send("otim 3000");
    {
        Game game;
        const Played played = PlayGame(engine, game, true, 8);
        EXPECT_TRUE(played.allLegal) << played.failure;
        EXPECT_EQ(played.engineMoves, 8);
    }
    EXPECT_EQ(engine.Quit(), 0);
}

TEST(XBoardE2E, FixedTimePerMoveAndClockPlay) {
    XBoardEngine engine;
    engine.Send("new");
    engine.Send("st 1");
    engine.Send("time 100"); // XBoard's clock holds the time for the move
    engine.Send("otim 100");
    engine.Send("usermove e2e4");
    const auto sent = Clock::now();
    Game game;
    game.Play("e2e4");
    EXPECT_TRUE(game.Play(MoveOf(engine.Await("move ", 20000))));
    // A fixed second per move (less the reserve); far below the ten seconds it would take otherwise.
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(10));

    // Sudden death with increment from "level": a few quick moves from a low clock.
    engine.Send("new");
    engine.Send("level 0 0:05 0.1");
    Game second;
    const Played played = PlayGame(engine, second, false, 4);
    EXPECT_TRUE(played.allLegal) << played.failure;
    EXPECT_EQ(played.engineMoves, 4);
    EXPECT_EQ(engine.Quit(), 0);
}

TEST(XBoardE2E, ForceUndoRemoveSetboardAndPlayother) {
    XBoardEngine engine;
    engine.Send("new");
    engine.Send("sd 3");
    engine.Send("force");
    engine.Send("usermove e2e4");
    engine.Send("usermove e7e5");
    EXPECT_EQ(CountPrefix(engine.Sync(), "move "), 0) << "force mode only records moves";

    // undo: Black to move again after e2e4; the engine plays Black's move.
    engine.Send("undo");
    engine.Send("go");
    Game afterE4;
    afterE4.Play("e2e4");
    EXPECT_TRUE(afterE4.Play(MoveOf(engine.Await("move "))));
    engine.Sync();

    // remove: the engine's reply and e2e4 are taken back; White to move at the start.
    engine.Send("force");
    engine.Send("remove");
    engine.Send("go");
    Game start;
    EXPECT_TRUE(start.Play(MoveOf(engine.Await("move "))));
    engine.Sync();

    // setboard: the engine plays from the position given.
    engine.Send("force");
    engine.Send("setboard " + ITALIAN);
    engine.Send("go");
    Game italian(ITALIAN);
    EXPECT_TRUE(italian.Play(MoveOf(engine.Await("move "))));
    engine.Sync();

    // An invalid position is refused and the game kept: Black is to move in the Italian game now.
    engine.Send("force");
    engine.Send("setboard 8/8/8/8 w - - 0 1");
    const Lines refused = engine.Sync();
    EXPECT_TRUE(Contains(refused, "tellusererror Illegal position"));
    engine.Send("go");
    EXPECT_TRUE(italian.Play(MoveOf(engine.Await("move "))));
    engine.Sync();

    // playother: the engine leaves force mode and takes the side not to move, White after e2e4,
    // so "time" sets White's clock and the opponent's move is answered. With only the opponent's
    // clock set the engine would think without limit.
    engine.Send("new");
    engine.Send("sd 128");
    engine.Send("level 0 1 0");
    engine.Send("force");
    engine.Send("usermove e2e4");
    engine.Send("playother");
    engine.Send("time 50");
    engine.Send("otim 100000");
    EXPECT_EQ(CountPrefix(engine.Sync(), "move "), 0) << "the opponent is to move";
    engine.Send("usermove e7e5");
    Game fresh;
    fresh.Play("e2e4");
    fresh.Play("e7e5");
    EXPECT_TRUE(fresh.Play(MoveOf(engine.Await("move ", 10000))));
    EXPECT_EQ(engine.Quit(), 0);
}

// "new" leaves force mode: the engine, now Black, answers White's first move.
TEST(XBoardE2E, NewLeavesForceModeWithTheEngineOnBlack) {
    XBoardEngine engine;
    engine.Send("force");
    engine.Send("new");
    engine.Send("sd 3");
    engine.Send("usermove e2e4");
    Game game;
    game.Play("e2e4");
    EXPECT_TRUE(game.Play(MoveOf(engine.Await("move ", 30000))));
    EXPECT_EQ(engine.Quit(), 0);
}

// A "result" ends the game: the search running for the engine's move ends without it, and so does
// a ponder search.
TEST(XBoardE2E, ResultDuringASearchSendsNoMove) {
    XBoardEngine engine;
    engine.Send("post");
    for (const bool ponder : {false, true}) {
        const std::string what = ponder ? "pondering" : "thinking";
        engine.Send("new");
        engine.Send(ponder ? "hard" : "easy");
        engine.Send(ponder ? "st 1" : "st 3");
        if (ponder) {
            engine.Send("usermove e2e4");
            engine.Await("# Pondering", 60000);
        } else {
            engine.Send("go");
        }
        // A thinking line (from depth 5): the search is under way.
        ASSERT_TRUE(engine.Await("5 ", 60000).starts_with("5 ")) << what;
        engine.Send("result 1/2-1/2 {Draw agreed}");
        const Lines stopped = engine.ReadUntil("# Waiting (result)", 30000);
        EXPECT_EQ(stopped.back(), "# Waiting (result)") << what;
        EXPECT_EQ(CountPrefix(stopped, "move "), 0) << what;
        if (ponder) continue;
        // The move the search was for would have come within its 3 s.
        const Lines later = engine.ReadUntil("move ", 4000);
        EXPECT_EQ(CountPrefix(later, "move "), 0) << what << ": " << later.back();
    }
    EXPECT_EQ(engine.Quit(), 0);
}

// Words apart by any run of spaces and tabs, and lines with white space around them.
TEST(XBoardE2E, CommandsTakeAnyWhiteSpace) {
    XBoardEngine engine;
    engine.Send(" \tnew\r");
    engine.Send("sd\t2");
    engine.Send("  usermove \t e2e4\t");
    Game game;
    game.Play("e2e4");
    EXPECT_TRUE(game.Play(MoveOf(engine.Await("move ", 30000))));
    engine.Send("\tping\t7");
    EXPECT_EQ(engine.Await("pong"), "pong 7");
    EXPECT_EQ(CountPrefix(engine.Sync(), "Error"), 0);
    EXPECT_EQ(engine.Quit(), 0);
}

TEST(XBoardE2E, AnalysisReportsStatusRestartsAndExits) {
    XBoardEngine engine;
    engine.Send("new");
    engine.Send("post");
    engine.Send("analyze");
    engine.Await("# Thinking (go)");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    engine.Send(".");
    const std::string status = engine.Await("stat01: ", 5000);
    EXPECT_TRUE(status.starts_with("stat01: ")) << status;
    // "stat01: time nodes depth moves-left total-moves move"
    std::istringstream words(status.substr(8));
    long time = -1, nodes = -1, depth = -1, left = -1, total = -1;
    std::string move;
    words >> time >> nodes >> depth >> left >> total >> move;
    EXPECT_GE(nodes, 0);
    EXPECT_GE(depth, 1);
    EXPECT_EQ(total, 21) << "20 moves at the start, plus one";
    EXPECT_TRUE(Game().Play(move)) << move;

    // Every change of the position starts the analysis again.
    for (const std::string& command : Lines{"usermove e2e4", "undo", "setboard " + ITALIAN}) {
        engine.Send(command);
        const Lines lines = engine.ReadUntil("# Thinking (go)", 5000);
        EXPECT_EQ(lines.back(), "# Thinking (go)") << command;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    engine.Send("exit");
    const Lines lines = engine.ReadUntil("# Waiting (exit)", 5000);
    EXPECT_EQ(lines.back(), "# Waiting (exit)");
    EXPECT_EQ(CountPrefix(lines, "move "), 0) << "analysis never moves";
    EXPECT_EQ(CountPrefix(engine.ReadFor(300), "move "), 0);
    EXPECT_EQ(engine.Quit(), 0);
}

// A posted line is "depth score time nodes" and the variation, every word of it a move, fail highs
// and fail lows included.
TEST(XBoardE2E, PostedVariationsArePlainMoves) {
    // Its search fails high and low on the way to depth 11.
    const std::string fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";
    XBoardEngine engine;
    engine.Send("new");
    engine.Send("force");
    engine.Send("setboard " + fen);
    engine.Send("post");
    engine.Send("sd 11");
    engine.Send("go");
    const Lines lines = engine.ReadUntil("move ", 60000);
    int posted = 0;
    for (const std::string& line : lines) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        ++posted;
        std::istringstream words(line);
        std::string depth, score, time, nodes;
        words >> depth >> score >> time >> nodes;
        Game game(fen);
        int moves = 0;
        for (std::string move; words >> move; ++moves) {
            const bool plain = move.size() == 4 ||
                               (move.size() == 5 && std::string("qrbn").find(move[4]) != std::string::npos);
            ASSERT_TRUE(plain && game.Play(move)) << move << " in " << line;
        }
        EXPECT_GT(moves, 0) << line;
    }
    EXPECT_GE(posted, 7); // depths 5 to 11
    EXPECT_EQ(engine.Quit(), 0);
}

// An analysis at a tablebase root posts its thinking like any other.
TEST(XBoardE2E, AnalysisAtATablebaseRootPostsLines) {
    const std::string tables = (test_process::TestDataDir() / "syzygy").string();
    if (!std::filesystem::exists(tables + "/KQvK.rtbw")) GTEST_SKIP() << "no tables in " << tables;
    XBoardEngine engine;
    engine.Send("egtpath syzygy " + tables);
    engine.Send("new");
    engine.Send("force");
    engine.Send("setboard 8/8/8/4k3/8/8/3QK3/8 w - - 0 1");
    engine.Send("post");
    engine.Send("analyze");
    const Lines lines = engine.ReadUntil("8 ", 60000);
    EXPECT_TRUE(lines.back().starts_with("8 ")) << lines.back();
    engine.Send("exit");
    EXPECT_EQ(engine.Quit(), 0);
}

// "?" right after "go" lets the first iteration finish: the move is that of a shallow search, and
// when a thinking line (of depth 5 or more) came before it, the first move of the last one.
TEST(XBoardE2E, MoveNowRightAfterGoPlaysASearchedMove) {
    const std::string fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
                                "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
                                "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R b KQ - 3 8",
                                "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
                                "8/2k5/3p4/p2P1p2/P2P1P2/8/3K4/8 w - - 0 1"};
    XBoardEngine engine;
    engine.Send("post");
    const auto search = [&](const std::string& fen, const std::string& depth, bool moveNow) {
        engine.Send("new");
        engine.Send("force");
        engine.Send("setboard " + fen);
        engine.Send("sd " + depth);
        engine.Send("level 0 5 0");
        engine.Send("go");
        if (moveNow) engine.Send("?");
        return engine.ReadUntil("move ", 30000);
    };
    // The moves of searches of depth 1 to 4, which print no thinking line.
    std::vector<std::vector<std::string>> shallow;
    for (const std::string& fen : fens) {
        shallow.emplace_back();
        for (const char* depth : {"1", "2", "3", "4"})
            shallow.back().push_back(MoveOf(search(fen, depth, false).back()));
    }
    const int positions = int(shallow.size());
    for (int round = 0; round < 200; ++round) {
        const int k = round % positions;
        const Lines lines = search(fens[k], "128", true);
        const std::string played = MoveOf(lines.back());
        std::string thought;
        for (const std::string& line : lines)
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) thought = line;
        if (thought.empty()) {
            EXPECT_NE(std::find(shallow[k].begin(), shallow[k].end(), played), shallow[k].end())
                << "round " << round << ": " << played << " in " << fens[k];
        } else {
            std::istringstream words(thought);
            std::string depth, score, time, nodes, first;
            words >> depth >> score >> time >> nodes >> first;
            EXPECT_EQ(played, first) << "round " << round << ": " << thought;
        }
    }
    EXPECT_EQ(engine.Quit(), 0);
}

// The reply the engine expects, and so ponders on: the second move of the last thinking line
// before its move (the lines of a search to depth 5 or more).
std::string ExpectedReply(const Lines& lines) {
    std::string reply;
    for (const std::string& line : lines) {
        if (line.empty() || !std::isdigit(static_cast<unsigned char>(line[0]))) continue;
        std::istringstream words(line);
        std::string depth, score, time, nodes, move;
        words >> depth >> score >> time >> nodes >> move >> reply;
    }
    return reply;
}

TEST(XBoardE2E, PonderHitAndPonderMiss) {
    XBoardEngine engine;
    engine.Send("new");
    engine.Send("hard");
    engine.Send("sd 7");
    engine.Send("time 100000");
    engine.Send("otim 100000");
    Game game;
    game.Play("e2e4");
    engine.Send("usermove e2e4");
    Lines lines = engine.ReadUntil("move ");
    ASSERT_TRUE(game.Play(MoveOf(lines.back())));
    const std::string predicted = ExpectedReply(lines);
    engine.Await("# Pondering (run1)");

    // Hit: the predicted move comes; the running search becomes the real one.
    ASSERT_TRUE(game.Play(predicted)) << predicted;
    engine.Send("time 100000");
    engine.Send("otim 100000");
    engine.Send("usermove " + predicted);
    lines = engine.ReadUntil("move ");
    EXPECT_TRUE(Contains(lines, "# Thinking (usermove)"));
    EXPECT_FALSE(Contains(lines, "# Thinking (run6)"));
    ASSERT_TRUE(game.Play(MoveOf(lines.back()))) << lines.back();
    const std::string expected = ExpectedReply(lines);
    engine.Await("# Pondering (run4)");

    // Miss: another move comes; the ponder search stops and a new one thinks on the real position.
    std::string other;
    for (const std::string& m : game.LegalMoves())
        if (m != expected) other = m;
    ASSERT_FALSE(other.empty());
    ASSERT_TRUE(game.Play(other));
    engine.Send("easy"); // no pondering after this move
    engine.Send("usermove " + other);
    lines = engine.ReadUntil("move ");
    EXPECT_TRUE(Contains(lines, "# Thinking (run6)"));
    ASSERT_TRUE(game.Play(MoveOf(lines.back()))) << lines.back();
    EXPECT_EQ(engine.Await("# "), "# Waiting (run2)");
    EXPECT_EQ(engine.Quit(), 0);
}

TEST(XBoardE2E, ResultLinesFollowTheDecidingMove) {
    XBoardEngine engine;
    engine.Send("sd 4");
    struct Case {
        std::string setup, fen, move, result;
    } cases[] = {
        {"", MATE_IN_ONE, "move a1a8", "1-0 {White mates}"},
        {"", BLACK_MATES, "move a8a1", "0-1 {Black mates}"},
        // A weaker engine (contempt -70) claims the draw the fifty-move rule gives it.
        {"rating 2000 2700", FIFTY_MOVES, "move ", "1/2-1/2 {50-move rule}"},
    };
    for (const Case& c : cases) {
        engine.Send("force");
        if (!c.setup.empty()) engine.Send(c.setup);
        engine.Send("setboard " + c.fen);
        engine.Send("go");
        const Lines lines = engine.ReadUntil("# Waiting");
        const size_t move = IndexOf(lines, c.move);
        ASSERT_LT(move + 1, lines.size()) << c.fen;
        EXPECT_EQ(lines[move + 1], c.result) << c.fen;
    }
    // With a contempt of 10 the drawn position is no draw worth claiming: the game goes on.
    engine.Send("force");
    engine.Send("rating 2700 2600");
    engine.Send("setboard " + FIFTY_MOVES);
    engine.Send("go");
    const Lines lines = engine.ReadUntil("# Waiting");
    const size_t move = IndexOf(lines, "move ");
    ASSERT_LT(move + 1, lines.size());
    EXPECT_EQ(lines[move + 1], "# Waiting (run2)");
    EXPECT_EQ(engine.Quit(), 0);
}

TEST(XBoardE2E, DrawOfferIsAcceptedOnlyWhenTheScoreIsBad) {
    XBoardEngine engine;
    engine.Send("sd 4");
    engine.Send("force");
    engine.Send("setboard " + WINNING);
    engine.Send("draw");
    engine.Send("go");
    Lines lines = engine.ReadUntil("move ");
    EXPECT_FALSE(Contains(lines, "offer draw")) << "a winning engine plays on";
    engine.Sync();

    // The offer is still pending: in a lost position the engine accepts it before its move.
    engine.Send("force");
    engine.Send("setboard " + LOSING);
    engine.Send("go");
    lines = engine.ReadUntil("move ");
    const size_t offer = IndexOf(lines, "offer draw");
    ASSERT_LT(offer, lines.size());
    EXPECT_EQ(offer + 1, lines.size() - 1) << "the answer comes just before the move";
    Game lost(LOSING);
    EXPECT_TRUE(lost.Play(MoveOf(lines.back())));

    // Answered once: the next bad move comes without one.
    engine.Sync();
    engine.Send("force");
    engine.Send("setboard " + LOSING);
    engine.Send("go");
    EXPECT_FALSE(Contains(engine.ReadUntil("move "), "offer draw"));
    EXPECT_EQ(engine.Quit(), 0);
}

// What XBoard sends for the "egt" feature; every message comes as an XBoard comment.
TEST(XBoardE2E, EgtpathLoadsTheTablebases) {
    const std::string tables = (test_process::TestDataDir() / "syzygy").string();
    if (!std::filesystem::exists(tables)) GTEST_SKIP() << "no tablebases at " << tables;
    const test_process::Outcome outcome =
        test_process::RunEngine("xboard\nprotover 2\negtpath syzygy " + tables + "\nping 1\nquit\n");
    const Lines lines = test_process::Lines(outcome.Output);
    EXPECT_TRUE(Contains(lines, "# Found 35 tablebases")) << outcome.Output;
    for (const std::string& line : lines) {
        EXPECT_FALSE(line.starts_with("info ")) << line;
        // Only the start-up time comes before the protocol is chosen.
        if (!line.starts_with("Initialization Time: ")) {
            const bool xboardForm =
                line.starts_with("# ") || line.starts_with("feature ") || line == "pong 1";
            EXPECT_TRUE(xboardForm) << line;
        }
    }
    EXPECT_EQ(CountPrefix(lines, "Initialization Time: "), 1) << outcome.Output;
    EXPECT_EQ(outcome.ExitStatus, 0);
}

// The commands a GUI sends around a game that need no answer stay unanswered; anything else the
// engine does not know is reported, so that the GUI learns it.
TEST(XBoardE2E, OnlyUnknownCommandsGetAnError) {
    XBoardEngine engine;
    for (const char* line :
         {"protover 2", "accepted egt", "accepted memory", "rejected reuse", "rejected sigterm", "new",
          "random", "computer", "name Fairy-Max 5.0b", "ics -", "rating 2000 2000", "level 40 5 0", "post",
          "hard", "easy", "force", "result 1/2-1/2 {Draw}"})
        engine.Send(line);
    Lines lines = engine.Sync();
    EXPECT_EQ(IndexOf(lines, "Error"), lines.size()) << lines[IndexOf(lines, "Error")];
    engine.Send("frobnicate now");
    engine.Send("e2e4");
    lines = engine.Sync();
    EXPECT_EQ(lines,
              (Lines{"Error (unknown command): frobnicate", "Error (unknown command): e2e4", "pong 2"}));
    EXPECT_EQ(engine.Quit(), 0);
}

TEST(XBoardE2E, EndOfInputEndsTheEngine) {
    const test_process::Outcome outcome = test_process::RunEngine("xboard\nnew\nsd 3\nusermove e2e4\n");
    EXPECT_EQ(outcome.ExitStatus, 0);
    EXPECT_NE(outcome.Output.find("# Waiting (constructor)"), std::string::npos);
}

} // namespace
