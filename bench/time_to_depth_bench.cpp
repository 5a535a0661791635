// Thread scaling: time to complete depth 14 with Threads 1 and Threads 4 over the 30 positions of
// the benchmark's list A. Every search starts from a cleared transposition table and pawn table
// (the same Hash size for both) and cleared ordering tables, on a thread with the search stack, as
// the engine thread runs. Each thread count keeps one Search, as a protocol driver does for a whole
// run, so its helper threads are started once and wait between searches as they do in a game. Each
// iteration searches the position with both thread counts, alternating which goes first, so that a
// change of machine load falls on both alike.
//
// TimeToDepth/listA:i reports the Threads 4 time as its time, with the medians of both counts and
// their ratio as counters. TimeToDepthSummary (registered last; it reads what the others recorded)
// prints a table per position and the min/median/max of the per-position ratios. Compare times:
// with helpers the node count is the main thread's alone. The table splits the speed-up into the
// main thread's node saving (helpers filling the table) and its node rate (threads slowing each
// other down).
//
//   ostravik_bench --benchmark_filter=TimeToDepth
// Environment: OSTRAVIK_TTD_RUNS (runs per position and thread count, default 3), OSTRAVIK_TTD_HASH
// (Hash in MB for both thread counts, default the engine's default).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/position.h"
#include "eval/bitbases.h"
#include "eval/pawns.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "tools/benchmark.h"

namespace {

constexpr int DEPTH = 14;
constexpr int MANY_THREADS = 4;
constexpr int POSITIONS = 30; // list A

struct Run {
    double ms;    // from the start of Think to its return (depth DEPTH done, helpers joined)
    double nodes; // main thread's
};

struct Runs {
    std::vector<Run> one, many;
};
std::map<int, Runs> Recorded; // by list-A index

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F> std::vector<double> Each(const std::vector<Run>& runs, F f) {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(f(r));
    return v;
}
double MedianMs(const std::vector<Run>& runs) {
    return Median(Each(runs, [](const Run& r) { return r.ms; }));
}
double MedianNodes(const std::vector<Run>& runs) {
    return Median(Each(runs, [](const Run& r) { return r.nodes; }));
}
// Main-thread nodes per ms.
double MedianRate(const std::vector<Run>& runs) {
    return Median(Each(runs, [](const Run& r) { return r.nodes / std::max(r.ms, 0.001); }));
}

// The one table of every search here ("Hash" 32 MB, or OSTRAVIK_TTD_HASH).
TranspositionTable& Table() {
    static TranspositionTable table(DEFAULT_HASH_MB);
    return table;
}

Run SearchToDepth(const Position& pos, int threads) {
    Table().Clear();
    ClearPawnTable();
    static std::map<int, std::unique_ptr<Search>> kept; // by thread count
    std::unique_ptr<Search>& search = kept[threads];
    if (!search) search = std::make_unique<Search>(Table());
    search->HelperThreads = threads - 1;
    search->ReportCurrentMove = false;
    search->NewGameReset();
    double ms = 0;
    Thread thread([&] {
        search->Timer.Init(TM_DEPTH, DEPTH, TIME_NO_LIMIT, 0, 0, 0, NowMilliseconds(), false, 0);
        const auto start = std::chrono::steady_clock::now();
        search->Think(pos);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    });
    thread.Join();
    if (search->IterationDepth != DEPTH) ms = -1; // stopped before the depth
    return {ms, double(search->Nodes)};
}

void TimeToDepth(benchmark::State& state) {
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeTables();
        WaitForBitbases(); // generated beside the start-up: not inside the first timed search
        if (const char* mb = std::getenv("OSTRAVIK_TTD_HASH")) Table().Resize(std::atoi(mb));
    });
    const int index = int(state.range(0));
    const Position pos(BenchmarkListA()[size_t(index)]);
    Runs& runs = Recorded[index];
    runs = {};
    bool manyFirst = false;
    for (auto _ : state) {
        Run one, many;
        if (manyFirst) {
            many = SearchToDepth(pos, MANY_THREADS);
            one = SearchToDepth(pos, 1);
        } else {
            one = SearchToDepth(pos, 1);
            many = SearchToDepth(pos, MANY_THREADS);
        }
        manyFirst = !manyFirst;
        if (one.ms < 0 || many.ms < 0) {
            state.SkipWithError("the search ended before the depth");
            break;
        }
        runs.one.push_back(one);
        runs.many.push_back(many);
        state.SetIterationTime(many.ms / 1000);
    }
    const double one = MedianMs(runs.one), many = MedianMs(runs.many);
    state.counters["t1_ms"] = one;
    state.counters["t4_ms"] = many;
    state.counters["speedup"] = many > 0 ? one / many : 0;
}

std::string RunTimes(const std::vector<Run>& runs) {
    std::string s;
    for (const Run& r : runs) s += (s.empty() ? "" : " ") + std::to_string(int64_t(r.ms + 0.5));
    return s;
}

void TimeToDepthSummary(benchmark::State& state) {
    std::vector<double> speedups, ones, manys, nodeSavings, rateRatios;
    std::string table = "\nlistA   t1_ms (runs)                 t4_ms (runs)                 speedup  "
                        "main nodes t1/t4  main kN/s t1    t4\n";
    for (const auto& [index, runs] : Recorded) {
        if (runs.one.empty()) continue;
        const double one = MedianMs(runs.one), many = MedianMs(runs.many);
        const double saving = MedianNodes(runs.one) / MedianNodes(runs.many);
        const double rateOne = MedianRate(runs.one), rateMany = MedianRate(runs.many);
        char line[240];
        std::snprintf(line, sizeof line, "%5d  %6.0f (%-20s)  %6.0f (%-20s)  %6.2f  %16.2f  %12.0f  %4.0f\n",
                      index, one, RunTimes(runs.one).c_str(), many, RunTimes(runs.many).c_str(), one / many,
                      saving, rateOne, rateMany);
        table += line;
        speedups.push_back(one / many);
        ones.push_back(one);
        manys.push_back(many);
        nodeSavings.push_back(saving);
        rateRatios.push_back(rateMany / rateOne);
    }
    for (auto _ : state) benchmark::DoNotOptimize(speedups.data());
    if (speedups.empty()) {
        state.SkipWithError("no TimeToDepth/listA result recorded before the summary");
        return;
    }
    const double low = *std::min_element(speedups.begin(), speedups.end());
    const double high = *std::max_element(speedups.begin(), speedups.end());
    const double median = Median(speedups);
    // Lazy-SMP times vary widely from run to run; the geometric mean of the per-position
    // speed-ups moves less than their median when comparing two versions.
    double logSum = 0;
    for (double s : speedups) logSum += std::log(s);
    const double geometricMean = std::exp(logSum / double(speedups.size()));
    const double ofMedians = Median(ones) / Median(manys);
    char line[400];
    std::snprintf(line, sizeof line,
                  "positions %zu, Threads %d vs 1, depth %d, Hash %lld MB: per-position speedup min %.2f "
                  "median %.2f max %.2f, geometric mean %.2f; ratio of median times %.2f; median "
                  "main-thread node saving %.2f, node rate t4/t1 %.2f\n",
                  speedups.size(), MANY_THREADS, DEPTH, (long long)Table().SizeMB(), low, median, high,
                  geometricMean, ofMedians, Median(nodeSavings), Median(rateRatios));
    table += line;
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
    state.counters["positions"] = double(speedups.size());
    state.counters["speedup_min"] = low;
    state.counters["speedup_median"] = median;
    state.counters["speedup_max"] = high;
    state.counters["speedup_geomean"] = geometricMean;
    state.counters["ratio_of_medians"] = ofMedians;
}

const bool Registered = [] {
    const char* text = std::getenv("OSTRAVIK_TTD_RUNS");
    const int runs = text && std::atoi(text) > 0 ? std::atoi(text) : 3;
    benchmark::RegisterBenchmark("TimeToDepth", TimeToDepth)
        ->ArgName("listA")
        ->DenseRange(0, POSITIONS - 1)
        ->Iterations(runs)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TimeToDepthSummary", TimeToDepthSummary)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
