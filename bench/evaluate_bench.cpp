// Cost of one static evaluation with an empty cache (the game state is determined afresh as well),
// and of building every precomputed table at start-up.

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "board/initialize.h"
#include "board/position.h"
#include "eval/evaluation.h"

namespace {

// EvaluateEach cycles through these in order, so the reported time is a mean over the set, not the
// cost of any one position.
const char* const MIDDLEGAMES[] = {
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7",
    "r2q1rk1/pp1bbppp/2nppn2/8/3NPP2/2N1B3/PPPQB1PP/R4RK1 w - - 3 10",
    "r1bq1rk1/pp3pbp/2np1np1/2p1p3/2P1P3/2NP1NP1/PP3PBP/R1BQ1RK1 w - - 0 9",
    "2rq1rk1/pp1bppbp/3p1np1/4n3/3NP2P/1BN1BP2/PPPQ2P1/2KR3R b - - 0 12",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 w - - 1 13",
};

const char* const ENDGAMES[] = {
    "8/5pk1/6p1/3R4/8/1r4P1/5PK1/8 w - - 0 40",    "8/2k5/3p4/p2P1p2/P2P1P2/8/4K3/8 w - - 0 50",
    "6k1/5ppp/8/8/8/2B5/5PPP/3b2K1 w - - 0 35",    "8/8/4kp2/8/3K4/4P3/5N2/2b5 b - - 0 45",
    "4r1k1/5pp1/7p/8/8/6P1/5P1P/2R3K1 w - - 0 30", "8/1p6/p1p2k2/2P5/1P1K4/P7/8/8 w - - 0 48",
};

// The library may call a benchmark function several times while it settles on an iteration count;
// the flag keeps those calls from building the tables again.
void EnsureTables() {
    static std::once_flag once;
    std::call_once(once, [] { InitializeTables(); });
}

// N is deduced from the array passed in, so a FEN can be added to a list without changing a count
// elsewhere.
template <size_t N> std::vector<Position> Load(const char* const (&fens)[N]) {
    EnsureTables();
    std::vector<Position> positions;
    positions.reserve(N);
    for (const char* fen : fens) positions.emplace_back(fen);
    return positions;
}

// Takes the positions by mutable reference because the loop writes to them. The list must not be
// empty, since positions[0] is read first.
void EvaluateEach(benchmark::State& state, std::vector<Position>& positions) {
    ContemptEval = EVAL_ZERO;
    size_t i = 0;
    for (auto _ : state) {
        Position& pos = positions[i];
        // Wraps by comparison, which spares the timed loop a division: with six positions, i runs
        // 0 to 5 and then returns to 0.
        i = i + 1 == positions.size() ? 0 : i + 1;
        // The same objects come round again on each lap, so a result left from the lap before has
        // to be wiped.
        pos.Result = UNKNOWN;
        benchmark::DoNotOptimize(Evaluate(pos));
    }
    // One iteration is one call: the reported time per iteration is the time per Evaluate.
    state.SetItemsProcessed(state.iterations());
}

// Loading comes before the timed loop, so table building and FEN reading are not measured.
void BM_EvaluateMiddlegame(benchmark::State& state) {
    std::vector<Position> positions = Load(MIDDLEGAMES);
    EvaluateEach(state, positions);
}
BENCHMARK(BM_EvaluateMiddlegame);

void BM_EvaluateEndgame(benchmark::State& state) {
    std::vector<Position> positions = Load(ENDGAMES);
    EvaluateEach(state, positions);
}
BENCHMARK(BM_EvaluateEndgame);

// Calls InitializeTables directly: through EnsureTables, at most one iteration would do any work.
void BM_InitializeTables(benchmark::State& state) {
    for (auto _ : state) InitializeTables();
}
BENCHMARK(BM_InitializeTables)->Unit(benchmark::kMillisecond);

} // namespace
