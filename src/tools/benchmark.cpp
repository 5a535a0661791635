#include "tools/benchmark.h"

#include <cmath>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>

#include "board/position.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "protocol/output.h"
#include "search/search.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

namespace {

const std::string RULE(72, '-');

struct Totals {
    int64_t Time = 0; // ms
    int64_t Nodes = 0;
    int64_t QNodes = 0;
    double WeightedBF = 0; // sum of (nodes - quiescence nodes) x BF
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
Row SearchPosition(const std::string& fen, int depth) {
    const Position pos(fen);
    auto search = std::make_unique<Search>();
    search->ReportCurrentMove = false;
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

int64_t BenchmarkList(const std::vector<std::string>& fens, int depth, int64_t& totalTime) {
    std::ostringstream header;
    header << std::left << "Benchmark\n"
           << RULE << '\n'
           << std::setw(4) << "Nr" << std::setw(7) << "Time" << std::setw(10) << "Nodes" << std::setw(6)
           << "Speed" << std::setw(6) << "BF" << std::setw(6) << "TT[%]" << std::setw(40) << "PV" << '\n';
    WriteText(header.str());

    Totals totals;
    for (size_t i = 0; i < fens.size(); ++i) {
        const Row row = SearchPosition(fens[i], depth);
        const int64_t speed = row.Nodes / (row.Elapsed == 0 ? 1 : row.Elapsed); // kN/s
        // The counters of the single-thread discipline; 0 / 0 renders as the stream renders it.
        const double hitRate = 100.0 * double(TT.Hits()) / double(TT.Probes());
        std::ostringstream line;
        line << std::left << std::setprecision(3) << std::setw(4) << i << std::setw(7) << row.Elapsed
             << std::setw(10) << row.Nodes << std::setw(6) << speed << std::setw(6) << row.BF << std::setw(6)
             << hitRate << std::setw(40) << row.PV << '\n';
        WriteText(line.str());
        totals.Time += row.Elapsed;
        totals.Nodes += row.Nodes;
        totals.QNodes += row.QNodes;
        totals.WeightedBF += double(row.Nodes - row.QNodes) * row.BF;
    }

    std::ostringstream total;
    total << std::left << std::setprecision(5) << RULE << "\nTotal:  Time: " << double(totals.Time) / 1000
          << " s  Nodes: " << double(totals.Nodes) / 1e6 << " - " << double(totals.QNodes) / 1e6
          << " MNodes  Speed: " << totals.Nodes / (totals.Time == 0 ? 1 : totals.Time)
          << " kN/s  BF: " << std::setprecision(3) << totals.WeightedBF / double(totals.Nodes - totals.QNodes)
          << '\n';
    WriteText(total.str());
    totalTime = totals.Time;
    return totals.Nodes;
}

void RunBenchmark(int depth) {
    int64_t timeA = 0, timeB = 0;
    const int64_t nodesA = BenchmarkList(BenchmarkListA(), depth, timeA); // A is printed first
    const int64_t nodesB = BenchmarkList(BenchmarkListB(), depth, timeB);
    PrintSummary(timeA + timeB, nodesA + nodesB);
}

void RunBenchmarkFile(const std::string& fileName, int depth) {
    std::ifstream file(fileName);
    if (!file) return;
    std::vector<std::string> fens;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        fens.push_back(line);
    }
    int64_t time = 0;
    const int64_t nodes = BenchmarkList(fens, depth, time);
    PrintSummary(time, nodes);
}
