// Time to reach depth 14 on one thread from an empty transposition table and fresh ordering tables,
// on middlegames of the benchmark's list A. Nodes are reported as a counter beside the (wall) time:
// the search runs on a thread of its own.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include "board/initialize.h"
#include "board/position.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "tools/benchmark.h"

namespace {

constexpr int DEPTH = 14;
// Middlegames of list A (after the start position and the two set-ups).
constexpr int POSITIONS[] = {3, 6, 9, 11, 14};

void TimeToDepth(benchmark::State& state) {
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeTables();
        HelperThreads = 0;
    });
    const Position pos(BenchmarkListA()[size_t(state.range(0))]);
    int64_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TT.Clear();
        auto search = std::make_unique<Search>();
        search->ReportCurrentMove = false;
        search->NewGameReset();
        state.ResumeTiming();
        // On a thread with the search stack, as the engine thread runs.
        Thread thread([&] {
            search->Timer.Init(TM_DEPTH, DEPTH, TIME_NO_LIMIT, 0, 0, 0, NowMilliseconds(), false, 0);
            search->Think(pos);
        });
        thread.Join();
        nodes = search->Nodes;
    }
    state.counters["nodes"] = double(nodes);
    state.counters["nps"] =
        benchmark::Counter(double(nodes) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(TimeToDepth)
    ->ArgName("listA")
    ->Arg(POSITIONS[0])
    ->Arg(POSITIONS[1])
    ->Arg(POSITIONS[2])
    ->Arg(POSITIONS[3])
    ->Arg(POSITIONS[4])
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
