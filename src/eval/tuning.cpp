/*
 * Deals the labelled positions of a file out to parallel tasks and averages the squared gap
 * between each game result and the result predicted from a quiet score. The tasks share one
 * transposition table, but each has its own Search and Position. Tables are built and contempt is
 * zeroed before any task starts. Each task counts its rejected lines, and the mean is taken over
 * the rest.
 */
#include "eval/tuning.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "board/initialize.h"
#include "board/position.h"
#include "eval/evaluation.h"
#include "platform/thread.h"
#include "search/search.h"
#include "search/transposition_table.h"

namespace {

void Report(const std::string& text) { std::cerr << text << std::endl; }

} // namespace

// A score of 0 gives 0.5, 100 gives about 0.66 and -100 about 0.34.
double ExpectedResult(int whiteScore) { return 1.0 / (std::pow(10.0, -0.002825 * whiteScore) + 1.0); }

int TuningGroups() { return std::max(1, HardwareThreads() - 1); }

double TuningErrorOfLines(TranspositionTable& table, const std::vector<std::string>& lines,
                          int64_t* skipped) {
    auto search = std::make_unique<Search>(table);
    auto pos = std::make_unique<Position>();
    double sum = 0;
    int64_t bad = 0;
    for (const std::string& line : lines) {
        const size_t marker = line.find(TUNING_MARKER);
        if (marker == std::string::npos) {
            ++bad;
            continue;
        }
        double result = 0;
        try {
            // The 4 is the length of TUNING_MARKER and must change with it. stod stops at the
            // first character that cannot continue the number, so trailing text is ignored.
            result = std::stod(line.substr(marker + 4));
        } catch (const std::invalid_argument&) {
            ++bad;
            continue;
        } catch (const std::out_of_range&) {
            ++bad;
            continue;
        }
        // A game result: nan, inf or 7 would poison the sum or outweigh every other line.
        if (!(result >= 0.0 && result <= 1.0)) {
            ++bad;
            continue;
        }
        if (!pos->LoadFen(line.substr(0, marker))) {
            ++bad;
            continue;
        }
        const int q = search->QScore(*pos);
        // The score is turned to White's side, as the result is: with Black to move, q = 100
        // counts as -100.
        const double error = result - ExpectedResult(pos->Side() == WHITE ? q : -q);
        sum += error * error;
    }
    if (skipped) *skipped = bad;
    return sum;
}

std::optional<double> ComputeTuningError(const std::string& fileName, int groups) {
    InitializeTables();
    // A fresh table and no contempt: the score of a position must not depend on what ran before.
    TranspositionTable table(DEFAULT_HASH_MB);
    ContemptEval = EVAL_ZERO;

    // A folder opens as a stream that reads nothing.
    std::error_code error;
    std::ifstream file;
    if (!std::filesystem::is_directory(fileName, error)) file.open(fileName);
    if (!file.is_open()) {
        Report("Tuning file " + fileName + " cannot be read");
        return std::nullopt;
    }
    groups = std::max(1, groups);
    std::vector<std::vector<std::string>> work(static_cast<size_t>(groups));
    int64_t lines = 0;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        // Five lines over two groups go 0, 2, 4 and 1, 3.
        work[static_cast<size_t>(lines++ % groups)].push_back(std::move(line));
    }
    if (file.bad()) {
        Report("Tuning file " + fileName + " cannot be read");
        return std::nullopt;
    }

    // Never resized once the tasks run: each holds a pointer to its own element.
    std::vector<int64_t> skipped(work.size(), 0);
    std::vector<std::future<double>> tasks;
    for (size_t g = 0; g < work.size(); ++g)
        tasks.push_back(std::async(std::launch::async, TuningErrorOfLines, std::ref(table),
                                   std::cref(work[g]), &skipped[g]));
    double sum = 0;
    // Waits for every task, so the skipped counts below are final; an exception from a task is
    // rethrown here.
    for (auto& task : tasks) sum += task.get();

    int64_t bad = 0;
    for (const int64_t n : skipped) bad += n;
    const int64_t used = lines - bad;
    if (lines == 0)
        Report("Tuning file " + fileName + " holds no labelled position");
    else if (bad > 0)
        Report("Tuning file " + fileName + ": " + std::to_string(bad) +
               " lines skipped (no \" c9 \" marker, no result from 0 to 1 after it or an illegal FEN), " +
               std::to_string(used) + " positions used");
    // Also keeps the division from dividing by zero.
    if (used == 0) return std::nullopt;
    return sum / double(used);
}
