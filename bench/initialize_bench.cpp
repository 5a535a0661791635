// Cost of the material table build, the larger part of the start-up tables, and of building them
// again unchanged, as the front end does before many of its commands.

#include <benchmark/benchmark.h>

#include <mutex>

#include "board/initialize.h"
#include "eval/material_table.h"

namespace {

void EnsureTables() {
    static std::once_flag once;
    std::call_once(once, [] { InitializeTables(); });
}

// A tablebase size of 1 marks no entry, but it is another input, so every iteration builds.
void BM_BuildMaterialTable(benchmark::State& state) {
    EnsureTables();
    const int saved = TablebasePieceCount();
    int size = 0;
    for (auto _ : state) {
        size = 1 - size;
        SetTablebasePieceCount(size);
        BuildMaterialTable();
    }
    SetTablebasePieceCount(saved);
    BuildMaterialTable();
}
BENCHMARK(BM_BuildMaterialTable)->Unit(benchmark::kMillisecond);

void BM_BuildMaterialTableUnchanged(benchmark::State& state) {
    EnsureTables();
    for (auto _ : state) BuildMaterialTable();
}
BENCHMARK(BM_BuildMaterialTableUnchanged);

} // namespace
