// The engine on a short clock as a GUI runs it: positions in which the search fails low again and
// again once it is deep, so that the iteration in progress runs on until the hard limit. With 9.19 s
// and 0.3 s a move that limit once was the whole clock but 100 ms (moves of 9 s, and of 3 to 5 s on
// this position, with 0.39 s left); now one move takes at most a fifth of the clock beyond two
// increments plus three quarters of the increment. The engine's own time report is what is checked,
// not the test's clock.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "e2e/engine_process.h"
#include "e2e/process.h"

namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr int CLOCK_MS = 9190, INCREMENT_MS = 300;
constexpr int BOUND_MS = CLOCK_MS / 5 + INCREMENT_MS; // generous: the hard limit is 1718 + 225

// An opening and the moves that lead to a position where Black's search fails low at depth 14.
const std::string OPENING = "r1bqkbnr/pp3ppp/2n5/2ppp3/2P5/1P4P1/PB1PPP1P/RN1QKBNR w KQkq - 0 5";
const std::string MOVES = "f1g2 d5d4 b1a3 c8g4 g2c6 b7c6 g1f3 f8d6 h2h3 g4d7 d1c2 g8f6 e1c1 e5e4 f3g5";
const std::string REACHED = "r2qk2r/p2b1ppp/2pb1n2/2p3N1/2Ppp3/NP4PP/PBQPPP2/2KR3R b kq - 1 12";
// One that fails low under XBoard's defaults.
const std::string XBOARD_POSITION = "2kr1bnr/1ppq1ppp/p1n1b3/8/8/P1N1PN2/1P1PB1PP/R1BQ1RK1 b - - 1 11";

using test_process::Words;

bool IsLegalIn(const std::string& fen, const std::string& text) {
    Position pos(fen);
    const Move m = ParseMove(text, pos);
    const MoveList legal = pos.LegalMoves();
    for (int i = 0; i < legal.Size(); ++i)
        if (m != MOVE_NONE && legal.moves[i].move == m) return true;
    return false;
}

struct Answer {
    std::string move;        // empty when none came
    long long engineMs = -1; // the time of the engine's last report
    long long wallMs = 0;    // from the request to the move, as the test saw it
};

Answer UciAnswer() {
    test_process::EngineProcess engine;
    engine.Handshake();
    engine.Send("setoption name Threads value 1");
    engine.Send("setoption name Hash value 16");
    engine.Send("ucinewgame");
    engine.Send("position fen " + OPENING + " moves " + MOVES);
    engine.Send("isready");
    engine.Await("readyok");
    const auto sent = Clock::now();
    engine.Send("go wtime 424 btime " + std::to_string(CLOCK_MS) + " winc 300 binc " +
                std::to_string(INCREMENT_MS));
    const Lines lines = engine.ReadUntil("bestmove", 60000);
    Answer answer;
    answer.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    for (const std::string& line : lines) {
        const std::vector<std::string> w = Words(line);
        for (size_t i = 0; i + 1 < w.size(); ++i)
            if (w[0] == "info" && w[i] == "time") answer.engineMs = std::stoll(w[i + 1]);
        if (!w.empty() && w[0] == "bestmove" && w.size() > 1) answer.move = w[1];
    }
    engine.Send("quit");
    engine.Finish();
    return answer;
}

Answer XBoardAnswer() {
    test_process::EngineProcess engine;
    engine.Send("xboard");
    engine.Send("protover 2");
    engine.Send("cores 1");
    engine.Send("new");
    engine.Send("force");
    engine.Send("setboard " + XBOARD_POSITION);
    engine.Send("level 0 2 0.3"); // the increment; the clock comes with "time"
    engine.Send("post");
    engine.Send("time " + std::to_string(CLOCK_MS / 10));
    engine.Send("otim 42");
    engine.Send("ping 1");
    engine.Await("pong 1");
    const auto sent = Clock::now();
    engine.Send("go");
    const Lines lines = engine.ReadUntil("move ", 60000);
    Answer answer;
    answer.wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    for (const std::string& line : lines) {
        // "depth score time nodes pv", the time in centiseconds.
        const std::vector<std::string> w = Words(line);
        if (w.size() >= 5 && std::isdigit(static_cast<unsigned char>(w[0][0])))
            answer.engineMs = 10 * std::stoll(w[2]);
        if (w.size() == 2 && w[0] == "move") answer.move = w[1];
    }
    engine.Send("quit");
    engine.Finish();
    return answer;
}

TEST(ClockE2E, AMoveTakesABoundedShareOfTheClockWhateverTheFailLows) {
    struct Case {
        const char* protocol;
        Answer (*ask)();
        std::string fen; // where the move is played
    };
    const Case cases[] = {{"UCI", UciAnswer, REACHED}, {"XBoard", XBoardAnswer, XBOARD_POSITION}};
    for (const Case& c : cases) {
        const Answer answer = c.ask();
        std::cout << c.protocol << ": " << answer.move << " after " << answer.engineMs
                  << " ms by the engine's report, " << answer.wallMs << " ms by the test's clock\n";
        ASSERT_FALSE(answer.move.empty()) << c.protocol;
        EXPECT_TRUE(IsLegalIn(c.fen, answer.move)) << c.protocol << " " << answer.move;
        ASSERT_GE(answer.engineMs, 0) << c.protocol << ": no time in the reports";
        EXPECT_LE(answer.engineMs, BOUND_MS) << c.protocol;
        EXPECT_LT(answer.wallMs, CLOCK_MS) << c.protocol << ": lost on time";
    }
}

} // namespace
