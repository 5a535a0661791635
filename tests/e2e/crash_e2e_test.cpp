// The crash report of the real binary: faults made on purpose through the hidden "--crash-test"
// argument, with the report folder pointed at a temporary one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process.h"

extern char** environ;

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using test_files::ReadFile;

// A fresh empty folder, removed with its contents at the end of the test.
struct TemporaryFolder : test_files::TemporaryFolder {
    TemporaryFolder() : test_files::TemporaryFolder("ostravik_crash_e2e_") {}
};

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

// The engine as a child process: standard input a pipe, standard output and error in files, the
// given environment variables replaced (a missing value unsets one), no core file.
class Engine {
  public:
    Engine(const std::vector<std::string>& arguments,
           const std::map<std::string, std::optional<std::string>>& env)
        : outputFile(folder.Path() / "stdout"), errorFile(folder.Path() / "stderr") {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (value) environment.push_back(name + "=" + *value);
        std::vector<std::string> argv = {OSTRAVIK_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> p;
            for (std::string& t : texts) p.push_back(t.data());
            p.push_back(nullptr);
            return p;
        };
        std::vector<char*> argp = pointers(argv), envp = pointers(environment);

        int input[2];
        if (pipe(input) != 0) return;
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid = fork();
        if (pid == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            dup2(input[0], 0);
            dup2(out, 1);
            dup2(err, 2);
            close(input[1]);
            execve(argp[0], argp.data(), envp.data());
            _exit(127);
        }
        close(input[0]);
        close(out);
        close(err);
        inputFd = input[1];
    }
    ~Engine() {
        if (pid > 0 && !waited) {
            kill(pid, SIGKILL);
            Wait();
        }
        if (inputFd >= 0) close(inputFd);
    }

    pid_t Pid() const { return pid; }
    void Send(const std::string& line) { (void)!write(inputFd, (line + "\n").data(), line.size() + 1); }
    std::string Output() const { return ReadFile(outputFile); }
    std::string Errors() const { return ReadFile(errorFile); }

    bool WaitForOutput(const std::string& text) {
        for (int i = 0; i < 1000; ++i) {
            if (Output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The signal that ended the process, 0 when it exited.
    int Wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        waited = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

  private:
    TemporaryFolder folder;
    fs::path outputFile, errorFile;
    pid_t pid = -1;
    int inputFd = -1;
    bool waited = false;
};

std::string UtcName(time_t seconds) {
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char name[40];
    std::strftime(name, sizeof name, "CrashDump__%Y%m%d_%H%M%S.dmp", &parts);
    return name;
}

struct Outcome {
    int signal;
    std::string output, errors;
    pid_t pid;
    time_t started, ended;
};

// The second of the real-time clock the report is named after (time() reads a coarser clock that
// can still show the previous second).
time_t Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

Outcome CrashTest(const std::string& kind, const std::map<std::string, std::optional<std::string>>& env) {
    Outcome outcome{};
    outcome.started = Now();
    Engine engine({"--crash-test", kind}, env);
    outcome.pid = engine.Pid();
    outcome.signal = engine.Wait();
    outcome.ended = Now();
    outcome.output = engine.Output();
    outcome.errors = engine.Errors();
    return outcome;
}

// CrashDump__YYYYMMDD_HHMMSS.dmp, digits where the pattern has '#'.
bool IsReportName(const std::string& name) {
    const std::string pattern = "CrashDump__########_######.dmp";
    if (name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i])
            return false;
    return true;
}

// The single report in folder, named after a second of the run; empty when there is none.
std::string ReportIn(const fs::path& folder, const Outcome& outcome) {
    const std::vector<fs::path> files = FilesIn(folder);
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " files in " << folder;
        return "";
    }
    const std::string name = files[0].filename();
    EXPECT_TRUE(IsReportName(name)) << name;
    EXPECT_TRUE(name >= UtcName(outcome.started) && name <= UtcName(outcome.ended)) << name;
    return ReadFile(files[0]);
}

size_t BacktraceFrames(const std::string& report) {
    const size_t start = report.find("Backtrace:\n"), end = report.find("Memory map:\n");
    if (start == std::string::npos || end == std::string::npos) return 0;
    const std::string frames = report.substr(start, end - start);
    return size_t(std::count(frames.begin(), frames.end(), '\n')) - 1;
}

TEST(CrashReportEndToEnd, EveryFaultIsReportedAndEndsTheProcessWithItsSignal) {
    struct Case {
        const char* kind;
        int signal;
        const char* line; // a line the report must hold
    };
    const Case cases[] = {
        {"segv", SIGSEGV, "Fault address: 0x0000000000000040\n"},
        {"bus", SIGBUS, "Signal: 7 (SIGBUS), code 2 (no such physical address)\n"},
        {"ill", SIGILL, "Signal: 4 (SIGILL), code 2\n"},
        {"fpe", SIGFPE, "Signal: 8 (SIGFPE), code 1 (integer division by zero)\n"},
        {"abort", SIGABRT, "Signal: 6 (SIGABRT), code -6\n"},
        {"stack", SIGSEGV, "Signal: 11 (SIGSEGV), code 1 (address not mapped)\n"},
        {"thread", SIGSEGV, "Fault address: 0x0000000000000040\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TemporaryFolder data;
        const Outcome outcome = CrashTest(c.kind, {{"XDG_DATA_HOME", data.Path().string()}});
        EXPECT_EQ(outcome.signal, c.signal);
        EXPECT_EQ(outcome.output, "");
        EXPECT_EQ(outcome.errors, "");
        const std::string report = ReportIn(data.Path(), outcome);
        EXPECT_NE(report.find(c.line), std::string::npos) << report;
        EXPECT_NE(report.find("Process: " + std::to_string(outcome.pid)), std::string::npos) << report;
        EXPECT_NE(report.find("Executable: " + fs::canonical(OSTRAVIK_BINARY).string()), std::string::npos)
            << report;
        EXPECT_GE(BacktraceFrames(report), 3u) << report;
        if (c.signal == SIGABRT) {
            EXPECT_NE(report.find("Sent by process: " + std::to_string(outcome.pid)), std::string::npos);
        }
    }
}

TEST(CrashReportEndToEnd, DefaultsToTheLocalShareFolderOfHome) {
    for (const std::optional<std::string>& dataHome :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        TemporaryFolder home;
        const Outcome outcome =
            CrashTest("segv", {{"XDG_DATA_HOME", dataHome}, {"HOME", home.Path().string()}});
        EXPECT_EQ(outcome.signal, SIGSEGV);
        EXPECT_NE(ReportIn(home.Path() / ".local" / "share", outcome).find("(SIGSEGV)"), std::string::npos);
    }
}

TEST(CrashReportEndToEnd, ASecondCrashInTheSameSecondOverwritesTheReport) {
    TemporaryFolder data;
    // The stack overflow writes a long backtrace, the abort a short one: no trace of the first
    // report may remain. Retried when the two crashes straddle a second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        fs::remove_all(data.Path());
        fs::create_directories(data.Path());
        const Outcome first = CrashTest("stack", {{"XDG_DATA_HOME", data.Path().string()}});
        const Outcome second = CrashTest("abort", {{"XDG_DATA_HOME", data.Path().string()}});
        if (first.started != second.ended) continue;
        const std::string report = ReportIn(data.Path(), second);
        EXPECT_NE(report.find("(SIGABRT)"), std::string::npos) << report;
        EXPECT_EQ(report.find("SIGSEGV"), std::string::npos) << report;
        EXPECT_EQ(report.find("Fault address"), std::string::npos) << report;
        return;
    }
    GTEST_SKIP() << "every pair of crashes straddled a second";
}

TEST(CrashReportEndToEnd, AFolderTooLongForTheNameCutsTheName) {
    TemporaryFolder data;
    // Nested folders, so that the name keeps only its first twelve characters.
    fs::path folder = data.Path();
    while (folder.string().size() < 860) folder /= std::string(100, 'd');
    folder /= std::string(1010 - folder.string().size() - 1, 'e');
    ASSERT_EQ(folder.string().size(), 1010u);
    fs::create_directories(folder);

    const Outcome outcome = CrashTest("segv", {{"XDG_DATA_HOME", folder.string()}});
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const std::vector<fs::path> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename();
    EXPECT_EQ(name.size(), 1023u - 1011u);
    EXPECT_TRUE(name == UtcName(outcome.started).substr(0, 12) ||
                name == UtcName(outcome.ended).substr(0, 12))
        << name;
    EXPECT_NE(ReadFile(files[0]).find("(SIGSEGV)"), std::string::npos);
}

TEST(CrashReportEndToEnd, AReportThatCannotBeCreatedIsSilent) {
    TemporaryFolder data;
    std::ofstream(data.Path() / "file") << "not a folder";
    // Also for root, whom no permission stops: a folder inside a file cannot be made.
    const Outcome outcome = CrashTest("segv", {{"XDG_DATA_HOME", (data.Path() / "file" / "data").string()}});
    EXPECT_EQ(outcome.signal, SIGSEGV);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(FilesIn(data.Path()).size(), 1u);
}

TEST(CrashReportEndToEnd, ACrashDuringAProtocolSessionAddsNoOutput) {
    TemporaryFolder data;
    Engine engine({}, {{"XDG_DATA_HOME", data.Path().string()}});
    engine.Send("uci");
    engine.Send("isready");
    ASSERT_TRUE(engine.WaitForOutput("readyok\n"));
    const std::string before = engine.Output();
    kill(engine.Pid(), SIGSEGV);
    EXPECT_EQ(engine.Wait(), SIGSEGV);
    EXPECT_EQ(engine.Output(), before);
    EXPECT_EQ(engine.Errors(), "");
    const std::vector<fs::path> files = FilesIn(data.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::string report = ReadFile(files[0]);
    EXPECT_NE(
        report.find("Signal: 11 (SIGSEGV), code 0\nSent by process: " + std::to_string(getpid()) + "\n"),
        std::string::npos)
        << report;
}

TEST(CrashReportEndToEnd, TheCrashTestSwitchIsNotInTheHelp) {
    const test_process::Outcome help = test_process::RunEngine("help\nquit\n");
    EXPECT_NE(help.Output.find("Exits the program"), std::string::npos);
    EXPECT_EQ(help.Output.find("crash"), std::string::npos);
}

} // namespace
