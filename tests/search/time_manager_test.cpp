#include "search/time_manager.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t START = 1000000;
constexpr int CLOCK = 0; // Init type of the clock modes
constexpr int64_t NO_NODE_LIMIT = INT64_MAX;

int64_t fakeNow = START;
int64_t FakeClock() { return fakeNow; }

// A time manager on a settable clock with its own overhead value.
struct Clocked {
    explicit Clocked(int overheadMs) : overhead(overheadMs), tm(FakeClock, &overhead) { fakeNow = START; }
    void Clock(int time, int increment, int movesToGo, bool ponder = false, int nodestime = 0) {
        tm.Init(CLOCK, 128, NO_NODE_LIMIT, time, increment, movesToGo, START, ponder, nodestime);
    }
    // Completes iterations 1..d at the given elapsed times with the given best moves and scores.
    bool Iterate(int depth, Move move, int16_t score, int64_t elapsed, int64_t nodes = 0) {
        return tm.ContinueAfterIteration(depth, ValuatedMove{move, score}, nodes, START + elapsed);
    }
    std::atomic<int> overhead;
    TimeManager tm;
};

const Move M1 = CreateMove(E2, E4), M2 = CreateMove(D2, D4);

TEST(TimeManager, ClockAllocation) {
    struct Case {
        const char* what;
        int overhead, time, increment, movesToGo;
        TimeMode mode;
        int64_t hard, soft; // relative to the start
        int overheadUsed;
    };
    const Case cases[] = {
        // A fifth of the clock; without it the hard limit would be 59900 - 60000 / 3.
        {"worked example", 100, 60000, 0, 30, TM_MOVES_TO_GO, 12000, 2000, 100},
        // Inside the overhead a move takes half the increment, or half the clock when that is less,
        // unless the latency reserve leaves no time at all.
        {"30 ms left", 100, 30, 10, 30, TM_MOVES_TO_GO_INCREMENT, 1, 1, 100},
        {"105 ms left", 100, 105, 40, 30, TM_MOVES_TO_GO_INCREMENT, 20, 10, 100},
        {"5 ms left", 100, 5, 10, 30, TM_MOVES_TO_GO_INCREMENT, 1, 1, 100},
        {"empty clock with increment", 100, 0, 10, 30, TM_MOVES_TO_GO_INCREMENT, 1, 0, 100},
        {"overdrawn clock", 100, -20, 10, 30, TM_MOVES_TO_GO_INCREMENT, 1, 0, 100},
        {"inside the overhead without increment", 100, 50, 0, 0, TM_SUDDEN_DEATH, 1, 1, 100},
        {"one move to go: soft = hard", 100, 10000, 0, 1, TM_MOVES_TO_GO, 2000, 2000, 100},
        {"sudden death: soft = hard", 100, 10000, 0, 0, TM_SUDDEN_DEATH, 2000, 2000, 100},
        {"increment only", 100, 10000, 500, 0, TM_INCREMENT, 2175, 2175, 100},
        // The budget counts the 30 increments: 200000 + 30 * 10000, so the overhead is 500.
        {"automatic overhead from the budget", 0, 200000, 10000, 30, TM_MOVES_TO_GO_INCREMENT, 43500, 16666,
         500},
        {"automatic overhead at least 100", 0, 60000, 0, 30, TM_MOVES_TO_GO, 12000, 2000, 100},
        {"automatic overhead at most 1000", 0, 86400000, 0, 30, TM_MOVES_TO_GO, 17280000, 2880000, 1000},
        // Read as no increment and no moves to go.
        {"negative increment", 100, 10000, -500, 30, TM_MOVES_TO_GO, 2000, 333, 100},
        {"negative moves to go", 100, 10000, 0, -7, TM_SUDDEN_DEATH, 2000, 2000, 100},
        {"both negative, no clock", 100, 0, -500, -7, TM_SUDDEN_DEATH, 1, 1, 100},
    };
    for (const Case& c : cases) {
        Clocked clocked(c.overhead);
        clocked.Clock(c.time, c.increment, c.movesToGo);
        const TimeManager& tm = clocked.tm;
        EXPECT_EQ(tm.Mode(), c.mode) << c.what;
        EXPECT_EQ(tm.HardLimit() - START, c.hard) << c.what;
        EXPECT_EQ(tm.SoftLimit() - START, c.soft) << c.what;
        EXPECT_EQ(tm.Overhead(), c.overheadUsed) << c.what;
        EXPECT_EQ(clocked.overhead.load(), c.overhead) << c.what << ": the setting is left as it was";
        EXPECT_EQ(tm.NodeLimit(), NO_NODE_LIMIT) << c.what;
    }
}

// The clocks of games lost on time, and the usual ones: a move never takes more than a fifth of the
// clock beyond two increments plus three quarters of the increment, nor more than half the clock,
// and stays 50 ms + 1/50 of the clock off the flag.
TEST(TimeManager, HardLimitIsABoundedShareOfTheClock) {
    struct Case {
        const char* what;
        int overhead, time, increment, movesToGo;
        int64_t hard, soft; // relative to the start
    };
    const Case cases[] = {
        // (9190 - 600) / 5 + 225; the whole clock but the overhead (9090) before.
        {"9.19 s + 0.3 s", 0, 9190, 300, 30, 1943, 606},
        // Below two increments the fifth is negative: -35 + 225.
        {"0.424 s + 0.3 s", 0, 424, 300, 30, 190, 162},
        {"2.39 s, XBoard sudden death", 0, 2390, 0, 30, 478, 79},
        {"53 s, XBoard sudden death", 0, 53000, 0, 30, 10600, 1766},
        {"10 s + 0.1 s", 0, 10000, 100, 30, 2035, 433},
        {"60 s + 0.6 s", 0, 60000, 600, 30, 12210, 2600},
        {"last move before the control", 0, 30000, 0, 1, 6000, 6000},
        // An increment larger than the clock: the automatic overhead (100) binds first...
        {"0.2 s + 1 s", 0, 200, 1000, 30, 100, 50},
        // ... a small one set by hand leaves half the clock (the reserve would allow 200 - 50 - 4)...
        {"0.2 s + 1 s, overhead 10", 10, 200, 1000, 30, 100, 95},
        // ... and on a clock this short the reserve binds: 60 - 50 - 1.
        {"0.06 s + 1 s, overhead 10", 10, 60, 1000, 30, 9, 9},
    };
    for (const Case& c : cases) {
        Clocked clocked(c.overhead);
        clocked.Clock(c.time, c.increment, c.movesToGo);
        EXPECT_EQ(clocked.tm.HardLimit() - START, c.hard) << c.what;
        EXPECT_EQ(clocked.tm.SoftLimit() - START, c.soft) << c.what;
        // Fail lows move the iteration decisions, never the hard limit.
        clocked.Iterate(1, M1, 0, 1);
        clocked.tm.ReportFailLow();
        EXPECT_FALSE(clocked.Iterate(2, M1, -200, c.hard)) << c.what;
        EXPECT_TRUE(clocked.tm.LimitReached(0, START + c.hard)) << c.what;
    }

    // Over a grid of clocks, increments, moves to go and overheads.
    for (const int time : {1, 40, 99, 100, 101, 250, 1000, 9190, 60000, 3600000})
        for (const int increment : {0, 10, 100, 300, 1000, 30000})
            for (const int movesToGo : {0, 1, 2, 30})
                for (const int overhead : {0, 1, 10, 100, 1000}) {
                    Clocked clocked(overhead);
                    clocked.Clock(time, increment, movesToGo);
                    const int64_t hard = clocked.tm.HardLimit() - START;
                    const std::string what = std::to_string(time) + "+" + std::to_string(increment) + "/" +
                                             std::to_string(movesToGo) + " overhead " +
                                             std::to_string(overhead);
                    EXPECT_LE(hard, std::max<int64_t>(1, time / 5 + int64_t(increment) * 3 / 4)) << what;
                    EXPECT_LE(hard, std::max<int64_t>(1, time / 2)) << what;
                    EXPECT_LE(hard, std::max<int64_t>(1, time - 50 - time / 50)) << what;
                    EXPECT_LE(clocked.tm.SoftLimit() - START, hard) << what;
                }
}

// A side that spends its whole bound on every move (fail lows, say) keeps more than three
// increments on its clock, so that a stall of the machine of an increment does not cost the game.
// A game at 10 s + 0.1 s was lost so: the bound let the clock settle at 0.125 s.
TEST(TimeManager, SpendingTheBoundEveryMoveKeepsThreeIncrements) {
    for (const auto& [time, increment] : {std::pair{10000, 100}, {60000, 600}, {3000, 300}, {180000, 2000}}) {
        int64_t clock = time;
        for (int move = 0; move < 500; ++move) clock += increment - MoveTimeBound(clock, increment);
        EXPECT_GE(clock, 3 * increment) << time << "+" << increment;
        EXPECT_LE(clock, 4 * increment) << time << "+" << increment << ": the clock is still spent";
    }
}

TEST(TimeManager, ClockUpdateWhilePonderingCapsTheHardLimit) {
    Clocked c(100);
    c.Clock(60000, 0, 30, true);
    EXPECT_EQ(c.tm.HardLimit(), TIME_NO_LIMIT);
    // The clock sent with the opponent's move: a fifth of it beyond two increments from now on.
    c.tm.CapToClock(START + 500, 20000, 200);
    EXPECT_EQ(c.tm.HardLimit(), START + 500 + 3920 + 150);
    c.tm.CapToClock(START + 600, 30000, 200); // never raised
    EXPECT_EQ(c.tm.HardLimit(), START + 500 + 4070);

    // A move time keeps the whole clock but the overhead.
    c.tm.Init(TM_MOVE_TIME, 128, NO_NODE_LIMIT, 10000, 0, 1, START, true, 0);
    c.tm.CapToClock(START + 500, 8000, 0);
    EXPECT_EQ(c.tm.HardLimit(), START + 500 + 7900);
}

TEST(TimeManager, NoClockMeansInfinite) {
    Clocked c(0);
    c.tm.Init(CLOCK, 6, NO_NODE_LIMIT, 0, 0, 30, START, false, 0);
    EXPECT_EQ(c.tm.Mode(), TM_INFINITE);
    EXPECT_EQ(c.tm.MaxDepth(), 6); // the depth limit ends such a search
    EXPECT_EQ(c.tm.HardLimit(), TIME_NO_LIMIT);
    EXPECT_EQ(c.tm.SoftLimit(), TIME_NO_LIMIT);
    EXPECT_EQ(c.overhead.load(), 0); // no timed search, no automatic overhead
    EXPECT_TRUE(c.Iterate(6, M1, 0, 1000000000));

    c.tm.Init(TM_INFINITE, 200, NO_NODE_LIMIT, INT32_MAX, 0, 1, START, false, 0);
    EXPECT_EQ(c.tm.Mode(), TM_INFINITE);
    EXPECT_EQ(c.tm.MaxDepth(), 128);
    EXPECT_FALSE(c.tm.LimitReached(1ll << 40, START + 1000000000));
}

TEST(TimeManager, MoveTime) {
    Clocked c(0);
    c.tm.Init(TM_MOVE_TIME, 128, NO_NODE_LIMIT, 500, 0, 1, START, false, 0);
    EXPECT_EQ(c.tm.Mode(), TM_MOVE_TIME);
    EXPECT_EQ(c.tm.HardLimit(), START + 400);
    EXPECT_EQ(c.tm.SoftLimit(), TIME_NO_LIMIT);
    EXPECT_EQ(c.tm.Overhead(), 100);
    EXPECT_TRUE(c.Iterate(1, M1, 0, 399));
    EXPECT_FALSE(c.Iterate(2, M1, 0, 400));
    EXPECT_FALSE(c.tm.LimitReached(0, START + 399));
    EXPECT_TRUE(c.tm.LimitReached(0, START + 400));

    // Each search takes the automatic overhead from its own time.
    c.tm.Init(TM_MOVE_TIME, 128, NO_NODE_LIMIT, 900000, 0, 1, START, false, 0);
    EXPECT_EQ(c.tm.HardLimit(), START + 899100);

    // Shorter than the overhead: the deadline lies before the start and the search stops at once.
    c.tm.Init(TM_MOVE_TIME, 128, NO_NODE_LIMIT, 50, 0, 1, START, false, 0);
    EXPECT_EQ(c.tm.HardLimit(), START - 50);
    EXPECT_TRUE(c.tm.LimitReached(0, START));
    EXPECT_FALSE(c.Iterate(1, M1, 0, 0));
}

// A day's clock or the longest move time once left its automatic overhead (86 s, 2147 s) to every
// later search, so that a 60 s clock had no time beyond it and moved after one iteration.
TEST(TimeManager, AutomaticOverheadIsBoundedAndLastsOneSearch) {
    struct Case {
        const char* what;
        int type, time;
        int64_t hard; // relative to the start
    };
    const Case cases[] = {
        {"one day on the clock", CLOCK, 86400000, 17280000},
        {"the longest move time", TM_MOVE_TIME, INT32_MAX, int64_t(INT32_MAX) - 1000},
    };
    for (const Case& c : cases) {
        Clocked clocked(0);
        clocked.tm.Init(c.type, 128, NO_NODE_LIMIT, c.time, 0, 30, START, false, 0);
        EXPECT_EQ(clocked.tm.Overhead(), 1000) << c.what;
        EXPECT_EQ(clocked.tm.HardLimit() - START, c.hard) << c.what;
        clocked.Clock(60000, 0, 30);
        EXPECT_EQ(clocked.tm.Overhead(), 100) << c.what;
        EXPECT_EQ(clocked.tm.HardLimit() - START, 12000) << c.what;
        EXPECT_EQ(clocked.tm.SoftLimit() - START, 2000) << c.what;
        EXPECT_TRUE(clocked.Iterate(1, M1, 0, 5)) << c.what << ": the next iteration fits";
        EXPECT_EQ(clocked.overhead.load(), 0) << c.what;
    }

    // Pondering and a clock update keep the overhead of their own search.
    Clocked pondering(0);
    pondering.tm.Init(CLOCK, 128, NO_NODE_LIMIT, 86400000, 0, 30, START, true, 0);
    pondering.tm.CapToClock(START + 10, 60000, 0);
    EXPECT_EQ(pondering.tm.HardLimit(), START + 10 + 12000);
    pondering.Clock(60000, 0, 30, true);
    pondering.tm.PonderHit(START + 300);
    EXPECT_EQ(pondering.tm.HardLimit(), START + 12000 + 300 - 100);
}

// Requests no GUI sends, at the ends of the int range: limits in order, no arithmetic overflow.
TEST(TimeManager, ExtremeClocksGiveLimitsInOrder) {
    for (const int time : {INT32_MIN, -1, 1, INT32_MAX})
        for (const int increment : {INT32_MIN, -1, 0, 1, INT32_MAX})
            for (const int movesToGo : {INT32_MIN, 0, 1, INT32_MAX})
                for (const int overhead : {0, 60000}) {
                    Clocked clocked(overhead);
                    clocked.Clock(time, increment, movesToGo, false, 1000);
                    const std::string what = std::to_string(time) + "+" + std::to_string(increment) + "/" +
                                             std::to_string(movesToGo) + " overhead " +
                                             std::to_string(overhead);
                    const int64_t hard = clocked.tm.HardLimit() - START;
                    EXPECT_GE(hard, 1) << what;
                    EXPECT_LE(hard, std::max<int64_t>(
                                        1, std::min<int64_t>(
                                               time / 2, time / 5 + int64_t(std::max(0, increment)) * 3 / 4)))
                        << what;
                    EXPECT_LE(clocked.tm.SoftLimit() - START, hard) << what;
                    EXPECT_EQ(clocked.tm.NodeLimit(), hard * 1000) << what;
                    clocked.tm.CapToClock(START + 1, int64_t(time) * 1000, increment);
                    clocked.tm.PonderHit(START + 2);
                    EXPECT_LE(clocked.tm.HardLimit() - START, hard) << what;
                }
}

TEST(TimeManager, FixedDepthAndFixedNodes) {
    Clocked c(100);
    c.tm.Init(TM_DEPTH, 3, NO_NODE_LIMIT, 0, 0, 0, START, false, 0);
    EXPECT_EQ(c.tm.Mode(), TM_DEPTH);
    EXPECT_TRUE(c.Iterate(1, M1, 0, 100000));
    EXPECT_TRUE(c.Iterate(2, M1, 0, 200000));
    EXPECT_FALSE(c.Iterate(3, M1, 0, 300000));

    c.tm.Init(TM_NODES, 128, 5000, 0, 0, 0, START, false, 0);
    EXPECT_EQ(c.tm.Mode(), TM_NODES);
    EXPECT_FALSE(c.tm.LimitReached(4999, START + 100000));
    EXPECT_TRUE(c.tm.LimitReached(5000, START)); // mid-iteration stop test
    EXPECT_TRUE(c.Iterate(1, M1, 0, 100000, 4999));
    EXPECT_FALSE(c.Iterate(2, M1, 0, 100000, 5000));
}

// With the worked example's limits (soft = start + 2000) the next iteration starts only when
// factor x elapsed fits: 3 after three equal best moves with the last two scores equal, else 2,
// halved after a fail low.
TEST(TimeManager, IterationStartFactors) {
    struct Case {
        const char* what;
        Move moves[4];
        int16_t scores[4];
        int depth;
        bool failLow;
        int64_t lastFits, firstTooLate; // elapsed ms at the last iteration
    };
    const Case cases[] = {
        {"three iterations are never stable", {M1, M1, M1}, {10, 10, 10}, 3, false, 1000, 1001},
        {"stable from the fourth", {M1, M1, M1, M1}, {5, 10, 10, 10}, 4, false, 666, 667},
        {"last two scores differ", {M1, M1, M1, M1}, {10, 10, 10, 11}, 4, false, 1000, 1001},
        {"move changed two iterations back", {M1, M2, M1, M1}, {10, 10, 10, 10}, 4, false, 1000, 1001},
        {"stable after a fail low", {M1, M1, M1, M1}, {10, 10, 10, 10}, 4, true, 1333, 1334},
        // Factor 1: elapsed itself must stay below the soft limit.
        {"unstable after a fail low", {M1, M2, M1, M1}, {10, 10, 10, 10}, 4, true, 1999, 2000},
    };
    for (const Case& c : cases) {
        for (const int64_t elapsed : {c.lastFits, c.firstTooLate}) {
            Clocked clocked(100);
            clocked.Clock(60000, 0, 30);
            for (int d = 1; d < c.depth; ++d) clocked.Iterate(d, c.moves[d - 1], c.scores[d - 1], d);
            if (c.failLow) {
                clocked.tm.ReportFailLow();
                EXPECT_EQ(clocked.tm.FailLowMarker(), c.depth);
            }
            EXPECT_EQ(clocked.Iterate(c.depth, c.moves[c.depth - 1], c.scores[c.depth - 1], elapsed),
                      elapsed == c.lastFits)
                << c.what << ", elapsed " << elapsed;
        }
    }
}

TEST(TimeManager, FailLowMarkerLastsUntilTheNextClockAllocation) {
    Clocked c(100);
    c.Clock(60000, 0, 30);
    c.Iterate(1, M1, 0, 1);
    c.Iterate(2, M1, 0, 2);
    c.tm.ReportFailLow();
    EXPECT_EQ(c.tm.FailLowMarker(), 3);
    c.tm.Init(TM_DEPTH, 5, NO_NODE_LIMIT, 0, 0, 0, START, false, 0);
    EXPECT_EQ(c.tm.FailLowMarker(), 3);
    c.Clock(60000, 0, 30);
    EXPECT_EQ(c.tm.FailLowMarker(), 0);
}

TEST(TimeManager, PonderRunsUnlimitedUntilPonderHit) {
    Clocked c(100);
    c.Clock(60000, 0, 30, true);
    EXPECT_EQ(c.tm.HardLimit(), TIME_NO_LIMIT);
    EXPECT_EQ(c.tm.SoftLimit(), TIME_NO_LIMIT);
    EXPECT_TRUE(c.Iterate(1, M1, 0, 100000)); // far beyond the clock's soft limit

    // Ponder hit 300 ms after the start, on the injected clock: the hard limit moves by the time
    // pondered, the soft limit does not. The last iteration ended long ago: no early stop.
    Clocked fresh(100);
    fresh.Clock(60000, 0, 30, true);
    fakeNow = START + 300;
    fresh.tm.PonderHit();
    EXPECT_EQ(fresh.tm.HardLimit(), START + 12000 + 300 - 100);
    EXPECT_EQ(fresh.tm.SoftLimit(), START + 2000);
}

TEST(TimeManager, PonderHitStopsWhenTheNextIterationCannotFit) {
    struct Case {
        const char* what;
        int64_t lastIterationEnd, now; // relative to the start
        bool stopsAtOnce;
    };
    const Case cases[] = {
        // 2 x 1500 >= soft limit 2000 and the iteration ended recently (100 < 2 x 1500).
        {"iteration too long", 1500, 1600, true},
        {"next iteration fits", 500, 600, false},
        {"last iteration long ago", 1500, 5000, false},
    };
    for (const Case& c : cases) {
        Clocked clocked(100);
        clocked.Clock(60000, 0, 30, true);
        clocked.Iterate(1, M1, 0, c.lastIterationEnd);
        clocked.tm.PonderHit(START + c.now);
        EXPECT_EQ(clocked.tm.SoftLimit(), START + 2000) << c.what;
        EXPECT_EQ(clocked.tm.HardLimit(), c.stopsAtOnce ? START + c.now : START + 12000 + c.now - 100)
            << c.what;
    }
}

TEST(TimeManager, PonderHitOfAnUnlimitedSearchStaysUnlimited) {
    for (const int type : {int(TM_INFINITE), int(TM_DEPTH)}) {
        Clocked c(100);
        c.tm.Init(type, 12, NO_NODE_LIMIT, INT32_MAX, 0, 1, START, true, 50);
        c.tm.PonderHit(START + 5000);
        EXPECT_EQ(c.tm.HardLimit(), TIME_NO_LIMIT) << type;
        EXPECT_EQ(c.tm.NodeLimit(), NO_NODE_LIMIT) << type;
        EXPECT_FALSE(c.tm.LimitReached(1ll << 40, START + 10000000)) << type;
    }
}

TEST(TimeManager, Nodestime) {
    // Clock mode: the node limit is the hard limit's span in virtual time.
    Clocked c(100);
    c.Clock(60000, 0, 30, false, 10);
    EXPECT_EQ(c.tm.NodeLimit(), 12000 * 10);
    // Iterations are judged on nodes (virtual ms x 10), whatever the real time: budget 2000 x 10.
    EXPECT_TRUE(c.Iterate(1, M1, 0, 11000, 10000));
    EXPECT_FALSE(c.Iterate(2, M1, 0, 1, 10001));
    EXPECT_FALSE(c.Iterate(3, M1, 0, 1, 20000));
    EXPECT_TRUE(c.tm.LimitReached(120000, START));

    // Move time: the hard limit's span in virtual time.
    c.tm.Init(TM_MOVE_TIME, 128, NO_NODE_LIMIT, 500, 0, 1, START, false, 10);
    EXPECT_TRUE(c.Iterate(1, M1, 0, 1, 3999));
    EXPECT_FALSE(c.Iterate(2, M1, 0, 1, 4000));

    // Ponder hit: the node limit follows the new hard limit.
    c.Clock(60000, 0, 30, true, 10);
    c.tm.PonderHit(START + 300);
    EXPECT_EQ(c.tm.NodeLimit(), (12000 + 300 - 100) * 10);
}

TEST(TimeManager, CapHardLimitOnlyLowers) {
    Clocked c(100);
    c.Clock(60000, 0, 30);
    c.tm.CapHardLimit(START + 50000);
    EXPECT_EQ(c.tm.HardLimit(), START + 12000);
    c.tm.CapHardLimit(START + 700);
    EXPECT_EQ(c.tm.HardLimit(), START + 700);
    c.tm.SetMode(TM_INFINITE);
    EXPECT_EQ(c.tm.Mode(), TM_INFINITE);
}

} // namespace
