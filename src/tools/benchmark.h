#pragma once
// The fixed-depth benchmark: searches a list of positions one after the other and prints per position
// the time, nodes, speed, effective branching factor, table hit rate and principal variation.
//
// With one search thread the node counts are deterministic, so the "Nodes searched" figure tells at a
// glance whether a change altered the search. Each position gets a fresh Search (no ordering tables
// carry over); the caller's transposition table is kept as it is, and its hit counters run on from its
// last resize.

#include <cstdint>
#include <string>
#include <vector>

class TranspositionTable;

// The built-in positions: list A (30 positions, full FEN) and list B (100 positions, four FEN fields).
const std::vector<std::string>& BenchmarkListA();
const std::vector<std::string>& BenchmarkListB();

// Effective branching factor of one search from its node counts after each iteration (nodes[j] after
// iteration j + 1), depth = iterations completed. Below depth 3 there is no complete pair of
// iterations and the result is 0.0 / 0.0 (printed as "n/a").
double BranchingFactor(const int64_t* nodes, int depth);

// Searches every position of fens to depth (on one search object each, on a thread with the search
// stack, with helperThreads helpers) and prints the table. Returns the nodes; totalTime receives the
// milliseconds.
int64_t BenchmarkList(TranspositionTable& table, const std::vector<std::string>& fens, int depth,
                      int64_t& totalTime, int helperThreads = 0);

// List A, then list B, then the summary over both.
void RunBenchmark(TranspositionTable& table, int depth, int helperThreads = 0);
// The FEN lines of the file (blank lines skipped), then the summary. A file that cannot be read,
// holds no position or has a line that is not FEN text is searched not at all: the returned text
// says why (empty when the file was searched), and nothing is printed.
std::string RunBenchmarkFile(TranspositionTable& table, const std::string& fileName, int depth,
                             int helperThreads = 0);
