// Time from starting the engine process to its "uciok", as a GUI sees it (GUIs give an engine a few
// seconds for the handshake). The engine is the ostravik binary beside this benchmark program.
// Every repetition is one start; the aggregates give the minimum, median and maximum of the starts,
// and the counter init_ms the first "Initialization Time" the engine reported (whole milliseconds).

#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string EngineBinary() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ostravik").string();
}

struct Start {
    double seconds = -1; // to "uciok"; negative when the engine could not be started or never answered
    double initializationMs = -1;
};

// Starts the engine, sends "uci" and waits for "uciok".
Start StartToUciok(const std::string& binary) {
    Start result;
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(toChild[0]), close(toChild[1]), close(fromChild[0]), close(fromChild[1]);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    const char command[] = "uci\n";
    if (write(toChild[1], command, sizeof command - 1) == ssize_t(sizeof command - 1)) {
        std::string text;
        char chunk[4096];
        pollfd fd{fromChild[0], POLLIN, 0};
        while (text.find("uciok\n") == std::string::npos && poll(&fd, 1, 10000) > 0) {
            const ssize_t n = read(fromChild[0], chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, size_t(n));
        }
        if (text.find("uciok\n") != std::string::npos)
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string label = "Initialization Time: ";
        if (const size_t at = text.find(label); at != std::string::npos)
            result.initializationMs = std::atof(text.c_str() + at + label.size());
    }
    const char quit[] = "quit\n";
    if (write(toChild[1], quit, sizeof quit - 1) < 0) {
        // The engine is gone already; waitpid below collects it.
    }
    close(toChild[1]);
    close(fromChild[0]);
    waitpid(pid, nullptr, 0);
    return result;
}

void BM_StartToUciok(benchmark::State& state) {
    const std::string binary = EngineBinary();
    for (auto _ : state) {
        const Start start = StartToUciok(binary);
        if (start.seconds < 0) {
            state.SkipWithError(("no uciok from " + binary).c_str());
            break;
        }
        state.SetIterationTime(start.seconds);
        state.counters["init_ms"] = start.initializationMs;
    }
}

double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_StartToUciok)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(30)
    ->ComputeStatistics("min", Minimum)
    ->ComputeStatistics("max", Maximum)
    ->ReportAggregatesOnly();

} // namespace
