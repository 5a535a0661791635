// Speed of move generation and move making: perft counts (leaves per second), the move-making paths
// on their own (moves per second) and the generation of all moves (lists per second).

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "board/initialize.h"
#include "board/makemove.h"
#include "board/position.h"
#include "tools/perft.h"

namespace {

const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
const char* const TANGLEWICK = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

// Middlegames and endgames of every kind of move: castling, en passant, promotions, checks.
const char* const MIXED[] = {
    START,
    TANGLEWICK,
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - - 0 7",
    "2rq1rk1/pp1bppbp/3p1np1/4n3/3NP2P/1BN1BP2/PPPQ2P1/2KR3R b - - 0 12",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "rnbqkb1r/pp1p1ppp/2p5/4P3/2B5/8/PPP1NnPP/RNBQK2R w KQkq - 0 6",
    "8/5pk1/6p1/3R4/8/1r4P1/5PK1/8 w - - 0 40",
};

void EnsureTables() {
    static std::once_flag once;
    std::call_once(once, [] { InitializeTables(); });
}

void PerftOf(benchmark::State& state, const char* fen) {
    EnsureTables();
    Position pos(fen);
    const int depth = int(state.range(0));
    uint64_t leaves = 0;
    for (auto _ : state) leaves += Perft(pos, depth);
    state.counters["leaves/s"] = benchmark::Counter(double(leaves), benchmark::Counter::kIsRate);
}

void BM_PerftStart(benchmark::State& state) { PerftOf(state, START); }
void BM_PerftTanglewick(benchmark::State& state) { PerftOf(state, TANGLEWICK); }

std::vector<Position> MixedPositions() {
    EnsureTables();
    std::vector<Position> positions;
    positions.reserve(std::size(MIXED));
    for (const char* fen : MIXED) positions.emplace_back(fen);
    return positions;
}

// Every pseudo-legal move of the positions made on a fresh child, with ApplyMove (the full
// move-making path of the search: board, keys, material and pawn entries, attack maps, pins,
// legality) or with ApplyLeafMove (perft's last ply: board, keys and legality).
template <bool Leaf> void MakeEachMove(benchmark::State& state) {
    std::vector<Position> positions = MixedPositions();
    std::vector<MoveList> lists(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i].GenerateAll(lists[i]);
    uint64_t made = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < positions.size(); ++i)
            for (const ValuatedMove* entry = lists[i].moves; entry->move != MOVE_NONE; ++entry) {
                const Position& pos = positions[i];
                Position child(&pos);
                benchmark::DoNotOptimize(Leaf ? child.ApplyLeafMove(entry->move)
                                              : child.ApplyMove(entry->move));
                ++made;
            }
    }
    state.counters["moves/s"] = benchmark::Counter(double(made), benchmark::Counter::kIsRate);
}

void BM_ApplyMove(benchmark::State& state) { MakeEachMove<false>(state); }
void BM_ApplyLeafMove(benchmark::State& state) { MakeEachMove<true>(state); }

void BM_GenerateAll(benchmark::State& state) {
    std::vector<Position> positions = MixedPositions();
    MoveList list;
    uint64_t lists = 0;
    for (auto _ : state) {
        for (Position& pos : positions) benchmark::DoNotOptimize(pos.GenerateAll(list));
        lists += positions.size();
    }
    state.counters["lists/s"] = benchmark::Counter(double(lists), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PerftStart)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerftTanglewick)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyMove);
BENCHMARK(BM_ApplyLeafMove);
BENCHMARK(BM_GenerateAll);
