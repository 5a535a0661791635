#pragma once
// The search clock: turns the limits of a search request into a hard deadline (stop at once), a soft
// deadline (start no new iteration after it) and a node limit, and decides after every iteration
// whether the next one may start. Times are milliseconds of the monotonic clock.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "board/types.h"
#include "platform/clock.h"

enum TimeMode : int {
    TM_NONE = 0,
    TM_SUDDEN_DEATH = 1,          // no increment, no moves to go
    TM_INCREMENT = 2,             // increment, no moves to go
    TM_MOVES_TO_GO = 3,           // moves to go, no increment
    TM_MOVES_TO_GO_INCREMENT = 4, // moves to go and increment
    TM_MOVE_TIME = 5,             // fixed time per move
    TM_INFINITE = 6,              // also analysis, and a clock request without time
    TM_DEPTH = 7,
    TM_NODES = 8
};

constexpr int64_t TIME_NO_LIMIT = INT64_MAX;
constexpr int MAX_ITERATIONS = MAX_PLY;

// Milliseconds kept in reserve per move, from the "MoveOverhead" option. While 0 each timed search
// keeps a thousandth of its time (of the budget to the next control on a clock), from 100 to at
// most 1000 ms, for itself alone.
extern std::atomic<int> MoveOverhead;

using TimeSource = int64_t (*)();

// The longest a move may take on a clock of time ms with this increment, whatever the search meets
// (fail lows included): a fifth of the clock beyond two increments plus three quarters of the
// increment, at most half the clock, and never closer to the flag than a reserve for the GUI's
// latency, which applies also where no "MoveOverhead" is set. At least 1 ms: an empty clock still
// has to move.
int64_t MoveTimeBound(int64_t time, int increment);

class TimeManager {
  public:
    // clock and overhead are injectable so that callers other than the engine (tests) control them.
    explicit TimeManager(TimeSource clock = NowMilliseconds, std::atomic<int>* overhead = &MoveOverhead);

    // type: 0 clock, TM_MOVE_TIME, TM_INFINITE, TM_DEPTH or TM_NODES. time and increment are those of the
    // side to move; in TM_MOVE_TIME time is the time for the move. nodestime: nodes per virtual ms, 0 = off.
    void Init(int type, int maxDepth, int64_t nodeLimit, int time, int increment, int movesToGo,
              int64_t start, bool ponder, int nodestime);
    // After Init (which clears it): the search ends with the first iteration that proves a mate in at
    // most moves moves for the side to move ("go mate"); 0 is no such limit.
    void SetMateLimit(int moves) { mateLimit = std::max(0, moves); }
    int MateLimit() const { return mateLimit; }
    // The predicted move was played: the held-back limits take effect.
    void PonderHit() { PonderHit(Now()); }
    void PonderHit(int64_t now);
    // After iteration depth (and after every MultiPV line): may the next iteration start?
    bool ContinueAfterIteration(int depth, ValuatedMove best, int64_t nodes, int64_t now);
    // An aspiration search failed low (not while pondering): iteration-start factors are halved.
    void ReportFailLow();

    // The search's stop test, made every 1024 nodes.
    bool LimitReached(int64_t nodes, int64_t now) const {
        return now >= hardLimit.load(std::memory_order_relaxed) ||
               nodes >= nodeLimit.load(std::memory_order_relaxed);
    }
    // Lowers the node limit to at most nodes.
    void CapNodeLimit(int64_t nodes) {
        if (nodes < nodeLimit.load(std::memory_order_relaxed))
            nodeLimit.store(nodes, std::memory_order_relaxed);
    }
    // Lowers the hard deadline to at most deadline.
    void CapHardLimit(int64_t deadline);
    // A clock update while pondering: the move may take at most what this clock allows from now on.
    void CapToClock(int64_t now, int64_t clockTime, int clockIncrement);
    // Switches a running search to infinite mode (analysis).
    void SetMode(TimeMode m) { mode.store(m, std::memory_order_relaxed); }

    int64_t Now() const { return clock(); }
    TimeMode Mode() const { return TimeMode(mode.load(std::memory_order_relaxed)); }
    int64_t Start() const { return start; }
    int MaxDepth() const { return maxDepth; }
    int64_t NodeLimit() const { return nodeLimit.load(std::memory_order_relaxed); }
    int64_t HardLimit() const { return hardLimit.load(std::memory_order_relaxed); }
    int64_t SoftLimit() const { return softLimit.load(std::memory_order_relaxed); }
    int FailLowMarker() const { return failLowMarker; }
    // The overhead this search keeps (ms).
    int Overhead() const { return reserve; }
    int LastDepth() const { return lastDepth; }

  private:
    void ClockAllocation();
    // Time growth expected of the next iteration: 3 when the best move is stable, else 2; halved after
    // a fail low. Needs the record lock.
    double IterationFactor() const;
    // Nodes of virtual time from start to deadline (nodestime > 0).
    int64_t NodeBudget(int64_t deadline) const;

    // mode and nodeLimit are atomic as well: the protocol thread changes them (analysis, ponder hit)
    // while the engine thread reads them.
    std::atomic<int> mode{TM_NONE};
    int time = 0;
    int increment = 0;
    int movesToGo = 0;
    int64_t start = 0;
    int maxDepth = MAX_ITERATIONS;
    int mateLimit = 0;
    std::atomic<int64_t> nodeLimit{TIME_NO_LIMIT};
    int lastDepth = 0;
    int64_t lastIterationEnd = 0;
    int nodestime = 0;
    int reserve = 0; // the overhead of this search, fixed by Init
    std::atomic<int64_t> hardLimit{TIME_NO_LIMIT};
    std::atomic<int64_t> softLimit{TIME_NO_LIMIT};
    int64_t savedHard = TIME_NO_LIMIT;
    int64_t savedSoft = TIME_NO_LIMIT;
    int failLowMarker = 0;
    int64_t elapsedAt[MAX_ITERATIONS] = {};
    ValuatedMove bestAt[MAX_ITERATIONS] = {};
    int64_t nodesAt[MAX_ITERATIONS] = {};

    TimeSource clock;
    std::atomic<int>* overhead;
    // Guards the iteration record, which the engine thread writes and a ponder hit reads.
    mutable std::mutex recordLock;
};
