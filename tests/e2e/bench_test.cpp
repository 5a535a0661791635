// The benchmark and the tuning-error tool as a developer starts them: from the command line, and the
// "bench" command typed before a protocol is chosen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "temp_folder.h"

namespace {

struct Summary {
    // The value -1 marks a number that was missing or carried the wrong label, which no printed
    // count can be.
    int64_t time = -1, nodes = -1, speed = -1;
};

// The three summary lines that end every benchmark printout, checked for their exact form.
Summary ReadSummary(const std::vector<std::string>& lines) {
    Summary s;
    EXPECT_GE(lines.size(), 5u);
    // The function returns a value, so it cannot use ASSERT; this return keeps the indices below
    // from running under zero on a short printout.
    if (lines.size() < 5) return s;
    const size_t n = lines.size();
    EXPECT_EQ(lines[n - 5], "");
    EXPECT_EQ(lines[n - 4], "===========================");
    // Returns the number after the label, or -1 with a recorded failure when the label differs.
    const auto value = [](const std::string& line, const std::string& label) -> int64_t {
        EXPECT_TRUE(line.starts_with(label)) << line;
        if (!line.starts_with(label)) return -1;
        const std::string digits = line.substr(label.size());
        EXPECT_TRUE(!digits.empty() && std::all_of(digits.begin(), digits.end(), ::isdigit)) << line;
        // The leading zero leaves the value as it is but keeps stoll from throwing when no digits
        // follow the label: "0" alone gives 0, "0123" gives 123.
        return std::stoll("0" + digits);
    };
    s.time = value(lines[n - 3], "Total time (ms) : ");
    s.nodes = value(lines[n - 2], "Nodes searched  : ");
    s.speed = value(lines[n - 1], "Nodes/second    : ");
    return s;
}

// Counts whole lines equal to the text, not lines that merely contain it.
size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return size_t(std::count(lines.begin(), lines.end(), text));
}

// The columns stay text, so that two runs are compared exactly as printed; tests convert them
// where they need sums.
struct Row {
    std::string nr, time, nodes, speed, bf, hits;
    std::vector<std::string> pv;
};

// The position rows of a printout, in order: the lines that start with a row number.
std::vector<Row> Rows(const std::vector<std::string>& lines) {
    std::vector<Row> rows;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        Row row;
        // Lines with fewer than six fields fail the extraction, and headings or summary lines fail
        // the digit check on their first field.
        if (!(fields >> row.nr >> row.time >> row.nodes >> row.speed >> row.bf >> row.hits) ||
            !std::all_of(row.nr.begin(), row.nr.end(), ::isdigit))
            continue;
        // Whatever follows the sixth column is the variation, which may be empty.
        for (std::string move; fields >> move;) row.pv.push_back(move);
        rows.push_back(row);
    }
    return rows;
}

// What a fresh process must repeat: everything but the time and the speed.
std::vector<std::string> Searched(const std::vector<Row>& rows) {
    std::vector<std::string> text;
    for (const Row& row : rows) {
        std::string line = row.nr + " " + row.nodes + " " + row.bf + " " + row.hits;
        for (const std::string& move : row.pv) line += " " + move;
        text.push_back(line);
    }
    return text;
}

TEST(CommandLineBench, SearchesBothListsOnOneThreadAndSummarises) {
    // The first argument is the engine's standard input and the second its command line. Two
    // separate processes run the same search, so that they can be compared below.
    const test_process::Outcome first = test_process::RunEngine("", "bench 4");
    const test_process::Outcome second = test_process::RunEngine("", "bench 4");
    ASSERT_EQ(first.ExitStatus, 0);
    ASSERT_EQ(second.ExitStatus, 0);
    const std::vector<std::string> lines = test_process::Lines(first.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("Initialization Time: ")) << lines[0];
    EXPECT_EQ(Count(lines, "Benchmark"), 2u);
    const std::vector<Row> rows = Rows(lines);
    ASSERT_EQ(rows.size(), 130u);
    // List A (rows 0 to 29), then list B (rows 0 to 99).
    EXPECT_EQ(rows[29].nr, "29");
    EXPECT_EQ(rows[30].nr, "0");
    EXPECT_EQ(rows[129].nr, "99");

    const Summary s = ReadSummary(lines);
    int64_t nodes = 0, time = 0;
    for (const Row& row : rows) {
        time += std::stoll(row.time);
        nodes += std::stoll(row.nodes);
    }
    EXPECT_EQ(s.nodes, nodes);
    EXPECT_EQ(s.time, time);
    // Integer arithmetic as the engine must print it: 5000 nodes in 20 ms give 250000. A total of
    // 0 ms counts as 1, which avoids a division by zero.
    EXPECT_EQ(s.speed, nodes * 1000 / std::max<int64_t>(1, time));
    // A fresh process searches the same tree: node counts and principal variations agree.
    EXPECT_EQ(Searched(Rows(test_process::Lines(second.Output))), Searched(rows));
    EXPECT_EQ(ReadSummary(test_process::Lines(second.Output)).nodes, s.nodes);
}

TEST(CommandLineBench, FileArgumentSearchesItsPositions) {
    const auto file =
        std::filesystem::temp_directory_path() / ("ostravik_e2e_bench_" + std::to_string(getpid()));
    // One FEN on each line. The temporary stream is closed at the end of the statement, so the
    // file is complete before the engine starts.
    std::ofstream(file)
        << "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1\nr1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w "
           "KQkq - 2 3\n";
    const test_process::Outcome run = test_process::RunEngine("", "bench 5 '" + file.string() + "'");
    // Removed before the checks, so that no failure leaves it behind.
    std::filesystem::remove(file);
    EXPECT_EQ(run.ExitStatus, 0);
    const std::vector<std::string> lines = test_process::Lines(run.Output);
    // A file counts as one list and prints one heading, where the built-in positions print two.
    EXPECT_EQ(Count(lines, "Benchmark"), 1u);
    EXPECT_EQ(Rows(lines).size(), 2u);
    EXPECT_GT(ReadSummary(lines).nodes, 0);
}

TEST(FrontEndBench, CommandRunsTheBuiltInListsAtTheGivenDepth) {
    const test_process::Outcome run = test_process::RunEngine("bench 2\nquit\n");
    EXPECT_EQ(run.ExitStatus, 0);
    const std::vector<std::string> lines = test_process::Lines(run.Output);
    // Once at start-up, once for the command.
    size_t initialisations = 0;
    for (const std::string& line : lines) initialisations += line.starts_with("Initialization Time: ");
    EXPECT_EQ(initialisations, 2u);
    EXPECT_EQ(Count(lines, "Benchmark"), 2u);
    const std::vector<Row> rows = Rows(lines);
    ASSERT_EQ(rows.size(), 130u);
    size_t longest = 0;
    for (const Row& row : rows) longest = std::max(longest, row.pv.size());
    // Equality also catches variations that are all cut shorter than the depth.
    EXPECT_EQ(longest, 2u); // the variations stop at the depth
    EXPECT_GT(ReadSummary(lines).nodes, 0);
}

TEST(CommandLineTuning, PrintsTheErrorOrFailsForAMissingFile) {
    const auto file =
        std::filesystem::temp_directory_path() / ("ostravik_e2e_tuning_" + std::to_string(getpid()));
    std::ofstream(file) << "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 c9 1\n"
                           "rnbqkb1r/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1 c9 0\n";
    const test_process::Outcome run = test_process::RunEngine("", "-q '" + file.string() + "'");
    std::filesystem::remove(file);
    EXPECT_EQ(run.ExitStatus, 0);
    const std::vector<std::string> lines = test_process::Lines(run.Output);
    ASSERT_EQ(lines.size(), 2u) << run.Output;
    EXPECT_TRUE(lines[0].starts_with("Initialization Time: "));
    // A White win at the start (about 0.23) and a Black win a knight up for White (about 0.8).
    const double error = std::stod(lines[1]);
    // The two errors average about 0.52, well inside these bounds, while their sum of about 1.03
    // would fall outside.
    EXPECT_GT(error, 0.3);
    EXPECT_LT(error, 0.7);
    // A stream prints six significant digits by default, so printing the parsed value again must
    // give the same text; extra digits or trailing words in the line would differ.
    std::ostringstream shortest;
    shortest << error;
    EXPECT_EQ(lines[1], shortest.str()); // six significant digits at most
}

// What cannot give a result fails with one line on standard error; standard output holds no number.
TEST(CommandLineTools, InputWithoutAResultFailsWithAMessage) {
    const test_files::TemporaryFolder folder("ostravik_e2e_tools_");
    const auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder.Path() / name) << text;
        return (folder.Path() / name).string();
    };
    const std::string start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
    const std::string dir = folder.Path().string();
    const std::string empty = write("empty.txt", "");
    // Each of the three results reads as a number yet lies outside 0 to 1, so every line must be
    // skipped and no position is left to average.
    const std::string results =
        write("results.txt", start + " c9 nan\n" + start + " c9 inf\n" + start + " c9 1e308\n");
    const std::string settings = write("ostravik.ini", "Hash=64\nOwnBook=true\n");
    struct Case {
        std::string arguments;
        std::string error;
    };
    const Case cases[] = {
        {"-q /nonexistent/ostravik/tuning.txt",
         "Tuning file /nonexistent/ostravik/tuning.txt cannot be read"},
        {"-q " + dir, "Tuning file " + dir + " cannot be read"},
        {"-q " + empty, "Tuning file " + empty + " holds no labelled position"},
        {"-q " + results,
         "Tuning file " + results +
             ": 3 lines skipped (no \" c9 \" marker, no result from 0 to 1 after it or an illegal "
             "FEN), 0 positions used"},
        {"bench 5 /nonexistent/x.fen", "Bench file /nonexistent/x.fen cannot be read"},
        {"bench 5 " + dir, "Bench file " + dir + " cannot be read"},
        {"bench 5 " + empty, "Bench file " + empty + " holds no FEN position"},
        {"bench 5 " + settings, "Bench file " + settings + ": line 1 is not a FEN position"},
        {"bench 0", "Bench depth \"0\" is not a number from 1 up"},
        {"bench " + empty, "Bench depth \"" + empty + "\" is not a number from 1 up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The shell sends standard error to a file of its own, so Output holds standard output
        // alone. The file is overwritten for each case and shows only that case's message.
        const test_process::Outcome run =
            test_process::RunEngine("", c.arguments + " 2>'" + dir + "/stderr'");
        EXPECT_EQ(run.ExitStatus, 1);
        const std::vector<std::string> lines = test_process::Lines(run.Output);
        // The start-up line is the only one allowed, which proves that no result was printed
        // besides the error.
        ASSERT_EQ(lines.size(), 1u) << run.Output;
        EXPECT_TRUE(lines[0].starts_with("Initialization Time: ")) << lines[0];
        EXPECT_EQ(test_files::ReadFile(folder.Path() / "stderr"), c.error + "\n");
    }
}

TEST(FrontEndBench, ADepthBelowOneSearchesNothingAndSaysSo) {
    // Three bad depths in a row show that the engine refuses each one and still reads the next
    // command. It leaves with status 0 here, while the same mistake on the command line ends with
    // 1.
    const test_process::Outcome run = test_process::RunEngine("bench 0\nbench x\nbench -3\nquit\n");
    EXPECT_EQ(run.ExitStatus, 0);
    std::vector<std::string> lines = test_process::Lines(run.Output);
    // How often the engine initialises is not the point here, so those lines are dropped. The
    // comparison then covers everything else, and a "Benchmark" heading or a row would break it.
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("Initialization Time: "); });
    const std::vector<std::string> expected = {"Bench depth \"0\" is not a number from 1 up",
                                               "Bench depth \"x\" is not a number from 1 up",
                                               "Bench depth \"-3\" is not a number from 1 up"};
    EXPECT_EQ(lines, expected);
}

} // namespace
