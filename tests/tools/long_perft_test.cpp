// The full built-in suite, run the way a user runs it (the command-line argument "perft"), and the
// generator-driven count of the suite entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "board/initialize.h"
#include "board/position.h"
#include "e2e/process.h"
#include "tools/perft.h"
#include "tools/perft_suite.h"

namespace {

// The suite counts with the move picker; together these show both counters agree on every entry.
// The depth-6 counts are two thirds of the suite's time, so the generator check stops at depth 5.
constexpr int GENERATOR_CHECK_DEPTH = 5;

bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// number, "OK", depth, count, milliseconds " ms", [speed " kNodes/s"], each followed by a tab.
bool IsPassedLine(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    if (!line.ends_with("\t") || fields.size() < 5 || fields.size() > 6) return false;
    const bool timed = fields[4].ends_with(" ms") && IsNumber(fields[4].substr(0, fields[4].size() - 3));
    const bool speed = fields.size() == 5 || (fields[5].ends_with(" kNodes/s") &&
                                              IsNumber(fields[5].substr(0, fields[5].size() - 9)));
    return IsNumber(fields[0]) && fields[1] == "OK" && IsNumber(fields[2]) && IsNumber(fields[3]) && timed &&
           speed;
}

// prefix, a number in the stream's general notation, suffix.
bool IsFigureLine(const std::string& line, const std::string& prefix, const std::string& suffix) {
    if (!line.starts_with(prefix) || !line.ends_with(suffix) || line.size() <= prefix.size() + suffix.size())
        return false;
    const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    size_t used = 0;
    try {
        std::stod(number, &used);
    } catch (...) {
        return false;
    }
    return used == number.size();
}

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
    for (const std::string& line : suite) {
        if (line.find("\tError\t") != std::string::npos) ADD_FAILURE() << line;
        if (IsPassedLine(line)) ++passed;
    }
    EXPECT_EQ(passed, 768);
    for (const char* title :
         {"Chess 960 Positions", "Initial Position", "Tanglewick", "Standard Chess positions"})
        EXPECT_NE(std::find(suite.begin(), suite.end(), title), suite.end()) << title;

    const size_t n = suite.size();
    EXPECT_EQ(suite[n - 5], "Done OK");
    EXPECT_TRUE(IsFigureLine(suite[n - 4], "Runtime: ", " s")) << suite[n - 4];
    EXPECT_TRUE(IsFigureLine(suite[n - 3], "Count:   ", " MNodes")) << suite[n - 3];
    EXPECT_TRUE(IsFigureLine(suite[n - 2], "Leafs: ", " MNodes/s")) << suite[n - 2];
    EXPECT_TRUE(IsFigureLine(suite[n - 1], "Nodes: ", " MNodes/s")) << suite[n - 1];
    for (size_t i = n - 4; i < n; ++i) std::cout << suite[i] << "\n";
}

TEST(LongPerft, GeneratorCountsTheSuiteEntriesToDepthFive) {
    InitializeTables();
    for (const PerftSuiteSection& section : PERFT_SUITE) {
        for (const PerftTestEntry& entry : section.Entries) {
            if (entry.Depth > GENERATOR_CHECK_DEPTH) continue;
            Position pos(entry.Fen);
            EXPECT_EQ(Perft(pos, entry.Depth), entry.Expected) << entry.Fen << " depth " << entry.Depth;
        }
    }
}

} // namespace
