// The full built-in suite, run the way a user runs it (the command-line argument "perft"), and the
// generator-driven count on every suite entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/position.h"
#include "e2e/process.h"
#include "tools/perft.h"
#include "tools/perft_suite.h"

namespace {

// The suite counts with the move picker; together these show both counters agree on every entry.
// Depth 6 of the standard section alone is most of the suite's time, so the generator check takes
// the entries up to depth 5 of that section and every entry of the others.
constexpr int GENERATOR_CHECK_STANDARD_DEPTH = 5;

TEST(LongPerft, SuiteFromTheCommandLineEndsDoneOk) {
    const test_process::Outcome outcome = test_process::RunEngine("", "perft");
    EXPECT_EQ(outcome.ExitStatus, 0);
    const std::vector<std::string> lines = test_process::Lines(outcome.Output);

    std::vector<std::string> suite; // the suite's own lines
    for (const std::string& line : lines)
        if (!line.starts_with("Initialization Time: ")) suite.push_back(line);
    ASSERT_GE(suite.size(), 7u) << outcome.Output;
    EXPECT_EQ(suite.front(), "Starting Perft Suite in Mode 3");

    int passed = 0;
    const std::regex ok(R"(\d+\tOK\t\d\t\d+\t\d+ ms\t(\d+ kNodes/s\t)?)");
    for (const std::string& line : suite) {
        if (line.find("\tError\t") != std::string::npos) ADD_FAILURE() << line;
        if (std::regex_match(line, ok)) ++passed;
    }
    EXPECT_EQ(passed, 768);
    for (const char* title :
         {"Chess 960 Positions", "Initial Position", "Tanglewick", "Standard Chess positions"})
        EXPECT_NE(std::find(suite.begin(), suite.end(), title), suite.end()) << title;

    const size_t n = suite.size();
    EXPECT_EQ(suite[n - 5], "Done OK");
    EXPECT_TRUE(std::regex_match(suite[n - 4], std::regex(R"(Runtime: [0-9.e+]+ s)"))) << suite[n - 4];
    EXPECT_TRUE(std::regex_match(suite[n - 3], std::regex(R"(Count:   [0-9.e+]+ MNodes)"))) << suite[n - 3];
    EXPECT_TRUE(std::regex_match(suite[n - 2], std::regex(R"(Leafs: [0-9.e+]+ MNodes/s)"))) << suite[n - 2];
    EXPECT_TRUE(std::regex_match(suite[n - 1], std::regex(R"(Nodes: [0-9.e+]+ MNodes/s)"))) << suite[n - 1];
    for (size_t i = n - 4; i < n; ++i) std::cout << suite[i] << "\n";
}

TEST(LongPerft, GeneratorCountsEverySuiteEntry) {
    InitializeTables();
    for (const PerftSuiteSection& section : PERFT_SUITE) {
        for (const PerftTestEntry& entry : section.Entries) {
            if (&section == &PERFT_SUITE.back() && entry.Depth > GENERATOR_CHECK_STANDARD_DEPTH) continue;
            Chess960Mode = section.Chess960;
            Position pos(entry.Fen);
            EXPECT_EQ(Perft(pos, entry.Depth), entry.Expected) << entry.Fen << " depth " << entry.Depth;
        }
    }
    Chess960Mode = false;
}

} // namespace
