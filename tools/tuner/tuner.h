#pragma once
// Fits the evaluation parameters to game results: each labelled position is resolved once to the
// leaf of its capture-only quiescence line, the leaves are evaluated statically under trial
// parameters, and a local search moves one number at a time while the mean squared difference
// between the results and 1 / (1 + 10^(-K s / 400)) falls (s the leaf's White score).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "board/position.h"

namespace tuner {

// What must be rebuilt after a change of a number.
enum class Effect { NONE, MATERIAL, PAWNS };

// One tuned number: a half of an Eval or a whole int of Parameters. A piece-square value of White
// has its Black mirror, which holds the negated value.
struct TunedValue {
    std::string name;
    Value* half = nullptr;
    int* whole = nullptr;
    Value* mirror = nullptr;
    int low = 0, high = 0;
    int step = 1;
    Effect effect = Effect::NONE;

    int Get() const { return whole ? *whole : *half; }
    void Set(int value) const;
};

// Every tuned number of Parameters, field by field in the order of the table in tuner.cpp, but
// those whose names start with one of the fixed prefixes ("PIECEVAL", "KING_TABLE_MG", ...).
std::vector<TunedValue> TunedValues(const std::vector<std::string>& fixed = {});

struct Sample {
    Position leaf; // loaded from FEN: no parent, its material entry in the shared table
    float result;  // White's game result, 0..1
};

// Reads the " c9 " lines of fileName; the last holdOutTenths tenths of the lines go to heldOut.
// Unreadable lines are counted in skipped. False when the file cannot be read.
bool LoadLines(const std::string& fileName, std::vector<std::string>& training,
               std::vector<std::string>& heldOut, int holdOutTenths, int64_t& skipped);

// Resolves each line's position to its quiescence leaf under the current parameters, on `threads`
// threads. Lines whose FEN is rejected or whose leaf has material outside the table are skipped.
std::vector<Sample> Resolve(const std::vector<std::string>& lines, int threads, int64_t& skipped);

// Mean squared error of the samples' static leaf values under the current parameters.
double MeanSquaredError(std::vector<Sample>& samples, double k, int threads);

// The K (to 0.001) that minimises the error under the current parameters.
double FitK(std::vector<Sample>& samples, int threads);

struct SearchLimits {
    int maxPasses = 100;
    // A value that weighs in fewer samples (moves their score by at least a quarter of its own
    // change) is left as it is: its error change is noise, and the search would drive it to the end
    // of its range.
    size_t minSupport = 0;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool verbose = true;
};

struct SearchResult {
    int passes = 0;
    int64_t errorEvaluations = 0;
    double error = 0;
    bool outOfTime = false;
};

// Texel's local search: each number in turn goes one step up and, if that does not lower the
// error, one step down; a direction that helps is followed further while it keeps helping. A pass
// without a change ends the search, as does the deadline (checked before every trial; accepted
// changes stay).
SearchResult LocalSearch(std::vector<Sample>& samples, const std::vector<TunedValue>& values, double k,
                         int threads, const SearchLimits& limits);

// The tuned fields as statements of MakeDefaults in src/eval/parameters.cpp (tools/tuner/apply.py
// puts them there), and as "setvalue NAME VALUE" lines for the exported tuning options.
std::string DefaultsText();
std::string SetValueText();

} // namespace tuner
