#include "eval/tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board/position.h"
#include "e2e/process.h"
#include "eval/evaluation.h"
#include "search/search.h"
#include "search/transposition_table.h"
#include "tools/benchmark.h"

namespace {

const std::string START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
// White is a knight up and Black is to move: the quiet score is clearly negative for the mover.
const std::string KNIGHT_DOWN = "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1";

// The curve of the tool, written out independently: 1 / (1 + 10^(-1.13 s / 400)).
double Curve(double whiteScore) { return 1.0 / (1.0 + std::pow(10.0, -1.13 * whiteScore / 400.0)); }

// On an empty table, so that no entry the tool stored answers for it.
int QuietScore(const std::string& fen) {
    TranspositionTable table(DEFAULT_HASH_MB);
    auto search = std::make_unique<Search>(table);
    return search->QScore(Position(fen));
}

class TuningTest : public ::testing::Test {
  protected:
    // The scores computed beside the tool's must see what it sees: no contempt.
    void SetUp() override { ContemptEval = EVAL_ZERO; }

    std::string WriteFile(const std::string& name, const std::string& text) {
        const auto path = std::filesystem::temp_directory_path() /
                          ("ostravik_tuning_" + std::to_string(getpid()) + "_" + name);
        std::ofstream(path, std::ios::binary) << text;
        files.push_back(path);
        return path.string();
    }
    ~TuningTest() override {
        for (const auto& f : files) std::filesystem::remove(f);
    }

    // Runs the tool and keeps the report line (the one naming the file, on standard error), if any;
    // standard output is left to the number the caller prints.
    std::optional<double> Run(const std::string& file, int groups = TuningGroups()) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::optional<double> error = ComputeTuningError(file, groups);
        const std::string errors = testing::internal::GetCapturedStderr();
        for (const std::string& line : test_process::Lines(testing::internal::GetCapturedStdout()))
            EXPECT_TRUE(line.starts_with("Initialization Time: ")) << line;
        report.clear();
        for (const std::string& line : test_process::Lines(errors)) {
            EXPECT_EQ(report, "") << "a second report line: " << line;
            report = line;
        }
        return error;
    }

    std::vector<std::filesystem::path> files;
    std::string report;
};

TEST_F(TuningTest, StartPositionDrawIsTheSquaredDistanceFromTheCurve) {
    const std::string file = WriteFile("start.txt", START + " c9 0.5\n");
    ContemptEval = Eval(40, 20); // as a search leaves it; the tool must not score with it
    const std::optional<double> error = Run(file);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(report, "");
    ContemptEval = EVAL_ZERO; // as in a process where no search has run
    const int s = QuietScore(START);
    EXPECT_NE(s, 0); // the tempo bonus
    const double expected = std::pow(0.5 - Curve(s), 2);
    EXPECT_NEAR(*error, expected, 1e-12);
    EXPECT_GT(*error, 0.0);
}

TEST_F(TuningTest, BlackToMoveIsScoredFromWhitesSide) {
    const std::string file = WriteFile("black.txt", KNIGHT_DOWN + " c9 1\n");
    const std::optional<double> error = Run(file, 1);
    ASSERT_TRUE(error.has_value());
    const int q = QuietScore(KNIGHT_DOWN);
    ASSERT_LT(q, -200);
    const double expected = std::pow(1.0 - Curve(-q), 2);
    EXPECT_NEAR(*error, expected, 1e-12);
    EXPECT_GT(std::pow(1.0 - Curve(q), 2) - expected, 0.5); // the wrong sign would be far off
}

TEST_F(TuningTest, ResultDoesNotDependOnTheNumberOfGroups) {
    const std::vector<std::string>& positions = BenchmarkListB();
    const char* const results[] = {"1", "0.5", "0"};
    std::string text;
    std::vector<std::string> lines;
    for (size_t i = 0; i < 13; ++i) {
        lines.push_back(positions[i * 7] + " c9 " + results[i % 3]);
        text += lines.back() + "\n";
    }
    const std::string file = WriteFile("groups.txt", text);

    // The mean of the lines' errors, each one on its own.
    double sum = 0;
    for (const std::string& line : lines) {
        TranspositionTable table(DEFAULT_HASH_MB);
        sum += TuningErrorOfLines(table, {line});
    }
    const double mean = sum / double(lines.size());

    for (const int groups : {1, 2, 3, 5, 13, 20}) {
        const std::optional<double> error = Run(file, groups);
        ASSERT_TRUE(error.has_value());
        EXPECT_NEAR(*error, mean, 1e-9) << groups << " groups";
    }
}

struct BadInput {
    const char* name;
    std::string text;
    int skipped;
    int used;
};

TEST_F(TuningTest, UnusableLinesAreSkippedCountedAndReported) {
    const std::string good = START + " c9 0.5";
    const BadInput cases[] = {
        {"no_marker", good + "\n" + START + " 0.5\n", 1, 1},
        {"no_number", good + "\n" + START + " c9 draw\n" + START + " c9 \n" + START + " c9", 3, 1},
        {"out_of_range", good + "\n" + START + " c9 1e999\n", 1, 1},
        // Numbers that are no game result: each would poison or swamp the mean.
        {"not_a_result",
         good + "\n" + START + " c9 nan\n" + START + " c9 inf\n" + START + " c9 -inf\n" + START +
             " c9 1e308\n" + START + " c9 2\n" + START + " c9 -0.5\n",
         6, 1},
        {"illegal_fen", good + "\n" + "8/8/8/8/8/8/8/8 w - - 0 1 c9 1\n", 1, 1},
        {"blank_lines_only_ignored", "\n" + good + "\r\n\n   \n", 0, 1},
        {"nothing_usable", "hello\nworld c9 x\n" + START + " c9 nan\n", 3, 0},
    };
    const double goodError = std::pow(0.5 - Curve(QuietScore(START)), 2);
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteFile(std::string(c.name) + ".txt", c.text);
        const std::optional<double> error = Run(file);
        // The mean over the usable lines only; none is no result at all.
        if (c.used > 0) {
            ASSERT_TRUE(error.has_value());
            EXPECT_NEAR(*error, goodError, 1e-12);
        } else {
            EXPECT_FALSE(error.has_value());
        }
        if (c.skipped == 0) {
            EXPECT_EQ(report, "");
        } else {
            EXPECT_EQ(report, "Tuning file " + file + ": " + std::to_string(c.skipped) +
                                  " lines skipped (no \" c9 \" marker, no result from 0 to 1 after it or an "
                                  "illegal FEN), " +
                                  std::to_string(c.used) + " positions used");
        }
    }
}

TEST_F(TuningTest, AFileWithoutLinesGivesNoResultAndSaysSo) {
    for (const std::string& text : {std::string(), std::string("\n  \n\r\n")}) {
        const std::string file = WriteFile("empty.txt", text);
        EXPECT_FALSE(Run(file).has_value());
        EXPECT_EQ(report, "Tuning file " + file + " holds no labelled position");
    }
}

TEST_F(TuningTest, AFileThatCannotBeReadGivesNoResultAndSaysSo) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    for (const std::string& file : {std::string("/nonexistent/ostravik/tuning.txt"), folder}) {
        EXPECT_FALSE(Run(file).has_value());
        EXPECT_EQ(report, "Tuning file " + file + " cannot be read");
    }
}

} // namespace
