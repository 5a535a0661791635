#include "tools/benchmark.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>

#include "board/position.h"
#include "platform/clock.h"
#include "platform/line_writer.h"
#include "platform/thread.h"
#include "search/search.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

namespace {

const std::string RULE(72, '-');

struct Totals {
    int64_t Time = 0; // ms
    int64_t Nodes = 0;
    int64_t QNodes = 0;
    double WeightedBF = 0; // sum of (nodes - quiescence nodes) x BF, over the rows with a BF
    int64_t BFNodes = 0;   // sum of (nodes - quiescence nodes) over the same rows
};

struct Row {
    int64_t Elapsed = 0;
    int64_t Nodes = 0;
    int64_t QNodes = 0;
    double BF = 0;
    std::string PV;
};

// One position: a fresh Search, fixed depth, on a thread with the search stack (the main thread's
// stack is not sized for the deepest lines); on this thread if no thread can be had.
Row SearchPosition(TranspositionTable& table, const std::string& fen, int depth, int helperThreads) {
    const Position pos(fen);
    auto search = std::make_unique<Search>(table);
    search->ReportCurrentMove = false;
    search->HelperThreads = helperThreads;
    search->NewGameReset();
    Row row;
    const auto think = [&] {
        const int64_t start = NowMilliseconds();
        search->Timer.Init(TM_DEPTH, depth >= MAX_ITERATIONS ? MAX_ITERATIONS : depth, TIME_NO_LIMIT, 0, 0, 0,
                           start, false, 0);
        search->Think(pos);
        row.Elapsed = NowMilliseconds() - start;
    };
    Thread thread(think);
    if (thread.Joinable())
        thread.Join();
    else
        think();
    // With helpers (the UCI bench under Threads > 1) the nodes of every thread; the quiescence
    // nodes and the branching factor are the main thread's.
    row.Nodes = search->TotalNodes();
    row.QNodes = search->QNodes;
    row.BF = BranchingFactor(search->IterationNodes, search->IterationDepth);
    row.PV = search->PrincipalVariationText(pos, depth);
    return row;
}

// A statistic without data (a branching factor below three iterations, the hit rate of a table
// that counted nothing) is shown as "n/a", not as the stream's rendering of 0 / 0.
std::string Statistic(double value, int precision) {
    if (!std::isfinite(value)) return "n/a";
    std::ostringstream text;
    text << std::setprecision(precision) << value;
    return text.str();
}

// FEN text is short; a longer line, as a binary file or /dev/zero gives, ends the reading.
constexpr size_t MAX_FEN_LINE = 256;

enum LineRead { LINE_READ, LINE_TOO_LONG, END_OF_FILE };

LineRead ReadShortLine(std::istream& in, std::string& line) {
    line.clear();
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        if (c == '\n') return LINE_READ;
        if (line.size() == MAX_FEN_LINE) return LINE_TOO_LONG;
        line += char(c);
    }
    return line.empty() ? END_OF_FILE : LINE_READ;
}

void PrintSummary(int64_t time, int64_t nodes) {
    const int64_t divisor = time == 0 ? 1 : time;
    WriteText("\n" + std::string(27, '=') + "\nTotal time (ms) : " + std::to_string(time) +
              "\nNodes searched  : " + std::to_string(nodes) +
              "\nNodes/second    : " + std::to_string(nodes * 1000 / divisor) + "\n");
}

} // namespace

double BranchingFactor(const int64_t* nodes, int depth) {
    double weighted = 0;
    double sum = 0;
    for (int j = 0; j + 2 < depth; ++j) {
        weighted += std::sqrt(double(nodes[j + 2]) / double(nodes[j])) * double(nodes[j + 1]);
        sum += double(nodes[j + 1]);
    }
    return weighted / sum;
}

int64_t BenchmarkList(TranspositionTable& table, const std::vector<std::string>& fens, int depth,
                      int64_t& totalTime, int helperThreads) {
    std::ostringstream header;
    header << std::left << "Benchmark\n"
           << RULE << '\n'
           << std::setw(4) << "Nr" << std::setw(7) << "Time" << std::setw(10) << "Nodes" << std::setw(6)
           << "Speed" << std::setw(6) << "BF" << std::setw(6) << "TT[%]" << std::setw(40) << "PV" << '\n';
    WriteText(header.str());

    Totals totals;
    for (size_t i = 0; i < fens.size(); ++i) {
        const Row row = SearchPosition(table, fens[i], depth, helperThreads);
        const int64_t speed = row.Nodes / (row.Elapsed == 0 ? 1 : row.Elapsed); // kN/s
        // The counters of the single-thread discipline: the lock-free table (helpers searched)
        // counts nothing.
        const double hitRate = table.Discipline() == TT_LOCK_FREE
                                   ? std::nan("")
                                   : 100.0 * double(table.Hits()) / double(table.Probes());
        std::ostringstream line;
        line << std::left << std::setw(4) << i << std::setw(7) << row.Elapsed << std::setw(10) << row.Nodes
             << std::setw(6) << speed << std::setw(6) << Statistic(row.BF, 3) << std::setw(6)
             << Statistic(hitRate, 3) << std::setw(40) << row.PV << '\n';
        WriteText(line.str());
        totals.Time += row.Elapsed;
        totals.Nodes += row.Nodes;
        totals.QNodes += row.QNodes;
        if (std::isfinite(row.BF)) {
            totals.WeightedBF += double(row.Nodes - row.QNodes) * row.BF;
            totals.BFNodes += row.Nodes - row.QNodes;
        }
    }

    std::ostringstream total;
    total << std::left << std::setprecision(5) << RULE << "\nTotal:  Time: " << double(totals.Time) / 1000
          << " s  Nodes: " << double(totals.Nodes) / 1e6 << " - " << double(totals.QNodes) / 1e6
          << " MNodes  Speed: " << totals.Nodes / (totals.Time == 0 ? 1 : totals.Time)
          << " kN/s  BF: " << Statistic(totals.WeightedBF / double(totals.BFNodes), 3) << '\n';
    WriteText(total.str());
    totalTime = totals.Time;
    return totals.Nodes;
}

void RunBenchmark(TranspositionTable& table, int depth, int helperThreads) {
    int64_t timeA = 0, timeB = 0;
    const int64_t nodesA = BenchmarkList(table, BenchmarkListA(), depth, timeA, helperThreads); // A first
    const int64_t nodesB = BenchmarkList(table, BenchmarkListB(), depth, timeB, helperThreads);
    PrintSummary(timeA + timeB, nodesA + nodesB);
}

std::string RunBenchmarkFile(TranspositionTable& table, const std::string& fileName, int depth,
                             int helperThreads) {
    // A folder opens as a stream that reads nothing.
    std::error_code error;
    std::ifstream file;
    if (!std::filesystem::is_directory(fileName, error)) file.open(fileName, std::ios::binary);
    if (!file.is_open()) return "Bench file " + fileName + " cannot be read";
    std::vector<std::string> fens;
    std::string line;
    Position check;
    for (int number = 1;; ++number) {
        const LineRead read = ReadShortLine(file, line);
        if (read == END_OF_FILE) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (read == LINE_READ && line.find_first_not_of(" \t") == std::string::npos) continue;
        // Checked before anything is searched, and without echoing the text.
        if (read == LINE_TOO_LONG || !check.LoadFen(line))
            return "Bench file " + fileName + ": line " + std::to_string(number) + " is not a FEN position";
        fens.push_back(line);
    }
    if (file.bad()) return "Bench file " + fileName + " cannot be read";
    if (fens.empty()) return "Bench file " + fileName + " holds no FEN position";
    int64_t time = 0;
    const int64_t nodes = BenchmarkList(table, fens, depth, time, helperThreads);
    PrintSummary(time, nodes);
    return "";
}
