#include "search/time_manager.h"

#include <algorithm>

#include "eval/score.h"

std::atomic<int> MoveOverhead{0};

namespace {

// The GUI's own latency: a fixed part and a share of the clock (1 / LATENCY_SHARE).
constexpr int64_t LATENCY_RESERVE_MS = 50;
constexpr int64_t LATENCY_SHARE = 50;

// The automatic overhead: a thousandth of the time a search is given, within these bounds (the
// GUI's latency does not grow with the clock).
constexpr int64_t AUTOMATIC_OVERHEAD_MIN = 100;
constexpr int64_t AUTOMATIC_OVERHEAD_MAX = 1000;

// The overhead of one search: the set value, or while that is 0 the automatic one from its time.
int OverheadFor(const std::atomic<int>& overhead, int64_t time) {
    const int value = overhead.load(std::memory_order_relaxed);
    if (value > 0) return value;
    return int(std::clamp(time / 1000, AUTOMATIC_OVERHEAD_MIN, AUTOMATIC_OVERHEAD_MAX));
}

} // namespace

int64_t MoveTimeBound(int64_t time, int increment) {
    // The fifth is of the clock beyond two increments: a side that keeps spending its bound then
    // settles at 3.25 increments on the clock (a fifth of all of it would settle at 1.25, which one
    // stall of the machine can overrun). Half the clock at most: where the increment dwarfs the
    // clock, the clock then settles near twice the increment instead of near the latency reserve.
    const int64_t share =
        std::min((time - 2 * int64_t(increment)) / 5 + int64_t(increment) * 3 / 4, time / 2);
    const int64_t margin = LATENCY_RESERVE_MS + time / LATENCY_SHARE;
    return std::max<int64_t>(1, std::min(share, time - margin));
}

TimeManager::TimeManager(TimeSource clockSource, std::atomic<int>* overheadValue)
    : start(clockSource()), clock(clockSource), overhead(overheadValue) {}

void TimeManager::Init(int type, int depthLimit, int64_t nodes, int clockTime, int clockIncrement, int moves,
                       int64_t startTime, bool ponder, int nodesPerMs) {
    std::lock_guard<std::mutex> guard(recordLock);
    start = startTime;
    time = clockTime;
    increment = clockIncrement;
    movesToGo = std::max(0, moves); // a negative count is read as none
    reserve = OverheadFor(*overhead, 0);
    nodeLimit.store(nodes, std::memory_order_relaxed);
    nodestime = nodesPerMs;
    mode.store(TM_NONE, std::memory_order_relaxed);
    maxDepth = depthLimit < MAX_ITERATIONS ? depthLimit : MAX_ITERATIONS;
    mateLimit = 0;
    hardLimit.store(TIME_NO_LIMIT, std::memory_order_relaxed);
    softLimit.store(TIME_NO_LIMIT, std::memory_order_relaxed);
    switch (type) {
    case TM_MOVE_TIME:
        // No lower bound here: a move time below the overhead puts the deadline before the start.
        mode.store(TM_MOVE_TIME, std::memory_order_relaxed);
        reserve = OverheadFor(*overhead, time);
        hardLimit.store(start + time - reserve, std::memory_order_relaxed);
        break;
    case TM_INFINITE:
    case TM_DEPTH:
    case TM_NODES:
        mode.store(type, std::memory_order_relaxed);
        break;
    default:
        ClockAllocation();
        break;
    }
    // Kept also without ponder, so that a stray ponder hit leaves the limits as they are.
    savedHard = hardLimit.load(std::memory_order_relaxed);
    savedSoft = softLimit.load(std::memory_order_relaxed);
    if (ponder) {
        hardLimit.store(TIME_NO_LIMIT, std::memory_order_relaxed);
        softLimit.store(TIME_NO_LIMIT, std::memory_order_relaxed);
    }
}

void TimeManager::ClockAllocation() {
    // No clock means infinite; an empty clock with an increment still has to move (at once).
    if (time == 0 && increment == 0) {
        mode.store(TM_INFINITE, std::memory_order_relaxed);
        return;
    }
    // A negative increment adds nothing (but is a clock: the move is made at once).
    increment = std::max(0, increment);
    failLowMarker = 0;
    const bool hasIncrement = increment > 0;
    mode.store(movesToGo > 0 ? (hasIncrement ? TM_MOVES_TO_GO_INCREMENT : TM_MOVES_TO_GO)
                             : (hasIncrement ? TM_INCREMENT : TM_SUDDEN_DEATH),
               std::memory_order_relaxed);
    const int64_t budget = time + int64_t(increment) * movesToGo; // up to the next time control
    reserve = OverheadFor(*overhead, budget);
    // Inside the overhead a move takes half the increment (never more than half the clock, at least
    // 1 ms), so that the clock grows back to the overhead instead of running out.
    int64_t hard = std::max(start + time - reserve, start + std::max(1, std::min(time, increment) / 2));
    const int64_t soft = movesToGo <= 1 ? hard : std::min((hard + start) / 2, start + budget / movesToGo);
    // Without increment the clock must last the remaining moves: keep a third of it in reserve.
    // This applies after the soft limit is taken, which it does not affect.
    if (increment == 0 && movesToGo > 1) hard -= time / 3;
    // Whatever the rules above allow, one move takes no more than its bounded share of the clock
    // (with one move to go as well); the soft limit never lies beyond the hard one.
    hard = std::min(hard, start + MoveTimeBound(time, increment));
    hardLimit.store(hard, std::memory_order_relaxed);
    softLimit.store(std::min(soft, hard), std::memory_order_relaxed);
    if (nodestime > 0) nodeLimit.store(NodeBudget(hard), std::memory_order_relaxed);
}

int64_t TimeManager::NodeBudget(int64_t deadline) const {
    if (deadline == TIME_NO_LIMIT) return TIME_NO_LIMIT;
    int64_t nodes;
    if (__builtin_mul_overflow(deadline - start, int64_t(nodestime), &nodes)) return TIME_NO_LIMIT;
    return nodes;
}

double TimeManager::IterationFactor() const {
    const int d = lastDepth;
    const bool stable = d > 3 && d <= MAX_ITERATIONS && bestAt[d - 1].move == bestAt[d - 2].move &&
                        bestAt[d - 1].move == bestAt[d - 3].move &&
                        bestAt[d - 1].score == bestAt[d - 2].score;
    const double factor = stable ? 3.0 : 2.0;
    return failLowMarker > 0 ? factor / 2 : factor;
}

bool TimeManager::ContinueAfterIteration(int depth, ValuatedMove best, int64_t nodes, int64_t now) {
    std::lock_guard<std::mutex> guard(recordLock);
    lastDepth = depth;
    lastIterationEnd = now;
    if (depth >= 1 && depth <= MAX_ITERATIONS) {
        bestAt[depth - 1] = best;
        nodesAt[depth - 1] = nodes;
        elapsedAt[depth - 1] = now - start;
    }
    if (mateLimit > 0 && best.score > 0 && IsMateScore(best.score) && MateMoves(best.score) <= mateLimit)
        return false;
    const int64_t hard = hardLimit.load(std::memory_order_relaxed);
    const int64_t soft = softLimit.load(std::memory_order_relaxed);
    if (now >= hard || nodes >= nodeLimit.load(std::memory_order_relaxed)) return false;
    switch (mode.load(std::memory_order_relaxed)) {
    case TM_MOVE_TIME:
        return nodestime <= 0 || nodes < NodeBudget(hard);
    case TM_INFINITE:
        return true;
    case TM_DEPTH:
        return depth < maxDepth;
    default:
        break;
    }
    // The next iteration is expected to take about factor times the time spent so far.
    const double factor = IterationFactor();
    if (nodestime > 0) {
        // Node-based time: nodes are the elapsed virtual time, the soft limit its budget.
        const int64_t budget = NodeBudget(soft);
        return nodes < budget && double(nodes) * factor <= double(budget);
    }
    return now < soft && start + int64_t(double(now - start) * factor) <= soft;
}

void TimeManager::PonderHit(int64_t now) {
    std::lock_guard<std::mutex> guard(recordLock);
    // An unlimited saved deadline (pondering in infinite, depth or nodes mode) stays unlimited.
    if (savedHard != TIME_NO_LIMIT) CapHardLimit(savedHard + (now - start) - reserve);
    softLimit.store(savedSoft, std::memory_order_relaxed);
    if (mode.load(std::memory_order_relaxed) != TM_MOVE_TIME &&
        now - lastIterationEnd < 2 * (lastIterationEnd - start)) {
        // The ponder search already used what the next iteration would need: stop at the next check.
        const double factor = IterationFactor();
        if (start + int64_t(double(lastIterationEnd - start) * factor) >= savedSoft)
            hardLimit.store(now, std::memory_order_relaxed);
    }
    if (nodestime > 0)
        nodeLimit.store(NodeBudget(hardLimit.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

void TimeManager::ReportFailLow() {
    std::lock_guard<std::mutex> guard(recordLock);
    failLowMarker = lastDepth + 1;
}

void TimeManager::CapToClock(int64_t now, int64_t clockTime, int clockIncrement) {
    clockTime = std::clamp<int64_t>(clockTime, INT32_MIN, INT32_MAX); // as Init takes it
    int64_t deadline = now + clockTime - reserve;
    if (mode.load(std::memory_order_relaxed) != TM_MOVE_TIME)
        deadline = std::min(deadline, now + MoveTimeBound(clockTime, clockIncrement));
    CapHardLimit(deadline);
}

void TimeManager::CapHardLimit(int64_t deadline) {
    int64_t current = hardLimit.load(std::memory_order_relaxed);
    while (deadline < current &&
           !hardLimit.compare_exchange_weak(current, deadline, std::memory_order_relaxed)) {
    }
}
