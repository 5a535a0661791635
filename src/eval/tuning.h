#pragma once
// The tuning error: the mean squared difference between game results and a logistic curve of the
// quiet score, over a file of labelled positions. An outside optimiser sets parameters, runs this and
// compares the numbers.
//
// File lines: FEN, the marker " c9 ", then the result from White's side (1, 0.5 or 0). A line without
// the marker, without a number from 0 to 1 after it or with a FEN the reader rejects is skipped and
// counted; blank lines are ignored. Skipped lines, a file without usable lines and a file that cannot
// be read are reported in one line on standard error naming the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TranspositionTable;

// The " c9 " line format's marker.
inline constexpr const char* TUNING_MARKER = " c9 ";

// The logistic curve of a White score s in centipawns: 1 / (1 + 10^(-1.13 s / 400)).
double ExpectedResult(int whiteScore);

// Worker tasks of ComputeTuningError: hardware threads - 1, at least 1.
int TuningGroups();

// Sum of squared errors of lines on a Search of its own over table (which several groups may share);
// skipped (if given) receives the count of
// lines that could not be used.
double TuningErrorOfLines(TranspositionTable& table, const std::vector<std::string>& lines,
                          int64_t* skipped = nullptr);

// Mean squared error over the file, the lines spread round-robin over groups tasks run in parallel.
// Builds the tables first. Empty when the file cannot be read or holds no usable line.
std::optional<double> ComputeTuningError(const std::string& fileName, int groups = TuningGroups());
