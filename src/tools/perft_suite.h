#pragma once
// The built-in perft suite: positions with known leaf counts, run by the command-line argument "perft".

#include <cstdint>
#include <span>

struct PerftTestEntry {
    const char* Fen;
    int Depth;
    uint64_t Expected; // leaf count at Depth
};

struct PerftSuiteSection {
    const char* Title; // the heading line written before the section runs
    bool Chess960;     // whether the section's FEN texts are Chess960 games
    std::span<const PerftTestEntry> Entries;
};

// In running order: Chess960 positions, the initial position, "Tanglewick", the standard positions.
extern const std::span<const PerftSuiteSection> PERFT_SUITE;

// Runs every entry in order with RunPerftTest, stopping at the first failure; writes the totals.
// True when every entry matched.
bool PerftSuite();
