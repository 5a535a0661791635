// Win/draw/loss probes of the Syzygy tables on random four-man positions (the tables of
// $OSTRAVIK_TEST_DATA/syzygy, default tests/data/syzygy in the repository).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/position.h"
#include "tablebases/probe.h"
#include "tablebases/registry.h"

namespace {

std::string SyzygyDirectory() {
    const char* data = std::getenv("OSTRAVIK_TEST_DATA");
    return (data && *data ? std::string(data) : std::string(OSTRAVIK_SOURCE_DIR "/tests/data")) + "/syzygy";
}

// Random legal positions of two kings and two other men (no pawns on the back ranks), either side
// to move; the FEN reader turns away the illegal ones.
std::vector<Position> RandomFourMen(int count) {
    std::mt19937 random(2026);
    const char others[] = "QRBNPqrbnp";
    std::vector<Position> positions;
    while (int(positions.size()) < count) {
        char board[64];
        std::fill(std::begin(board), std::end(board), '1');
        const char men[4] = {'K', 'k', others[random() % 10], others[random() % 10]};
        bool placed = true;
        for (char man : men) {
            const int s = int(random() % 64);
            if (board[s] != '1' || ((man == 'P' || man == 'p') && (s < 8 || s >= 56))) placed = false;
            board[s] = man;
        }
        if (!placed) continue;
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            for (int file = 0; file < 8; ++file) fen += board[8 * rank + file];
            if (rank) fen += '/';
        }
        fen += random() % 2 ? " w - - 0 1" : " b - - 0 1";
        Position pos;
        if (pos.LoadFen(fen)) positions.push_back(pos);
    }
    return positions;
}

void WdlProbes(benchmark::State& state) {
    static std::once_flag once;
    std::call_once(once, [] {
        InitializeTables();
        InitTablebases(SyzygyDirectory());
    });
    if (Tablebases.TBLargest < 4) {
        state.SkipWithError(("no four-man tables in " + SyzygyDirectory()).c_str());
        return;
    }
    const std::vector<Position> positions = RandomFourMen(4096);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProbeWDL(positions[i++ % positions.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WdlProbes);

} // namespace
