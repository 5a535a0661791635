// The crash report of the real binary: faults made on purpose through the hidden "--crash-test"
// argument, with the report folder pointed at a temporary one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/process.h"

// Starts the engine binary as a child process, lets it die by a signal, and checks that signal,
// the child's output and the report file it leaves. CrashTest covers the usual case: it runs one
// Engine to its end and returns an Outcome, whose start and end times ReportIn uses to check the
// name of the single report. Tests that need a live session or several children at once drive
// Engine directly. Each child gets its own environment, and XDG_DATA_HOME or HOME in it decides
// which temporary folder receives the report, so a test has to create that folder first.
extern char** environ;

#include "platform/crash_report.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using test_files::ReadFile;

// A fresh empty folder, removed with its contents at the end of the test.
struct TemporaryFolder : test_files::TemporaryFolder {
    TemporaryFolder() : test_files::TemporaryFolder("ostravik_crash_e2e_") {}
};

// A folder that does not exist gives an empty list instead of an exception, so a missing report
// shows up as a wrong file count. The order of the entries is unspecified.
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
            // Inherited variables named in env are dropped here, whatever their new value is. The
            // next loop adds back those that have one, so a missing value unsets the variable
            // while an empty string leaves it set as "NAME=".
            if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (value) environment.push_back(name + "=" + *value);
        std::vector<std::string> argv = {OSTRAVIK_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // Builds the null-terminated pointer array that execve expects. The pointers lead into the
        // strings themselves, so argv and environment must stay alive and unchanged until the
        // child has called execve. All of this is done before the fork, which leaves the child
        // only plain system calls to make.
        auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> p;
            for (std::string& t : texts) p.push_back(t.data());
            p.push_back(nullptr);
            return p;
        };
        std::vector<char*> argp = pointers(argv), envp = pointers(environment);

        int input[2];
        // On failure pid and inputFd keep their -1, which tells the destructor that there is
        // nothing to kill or close.
        if (pipe(input) != 0) return;
        // With files instead of pipes the child cannot block on output nobody reads, and a test
        // can read the text both while the engine runs and after it has died.
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid = fork();
        if (pid == 0) {
            // The limit is set in the child and survives execve, so the test process keeps its
            // own.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            dup2(input[0], 0);
            dup2(out, 1);
            dup2(err, 2);
            // Without this the child would itself hold a writing end of its standard input and
            // could never see the end of it.
            close(input[1]);
            execve(argp[0], argp.data(), envp.data());
            // Reached only when execve fails. _exit skips the exit handlers and stream buffers
            // copied from the test process, which exit would run a second time. Wait then gives 0,
            // as for any process that exits.
            _exit(127);
        }
        close(input[0]);
        close(out);
        close(err);
        inputFd = input[1];
    }
    ~Engine() {
        // A failed ASSERT leaves a test early with the engine still running, so it is killed and
        // reaped here. After a Wait the process number may already belong to another process and
        // must not be signalled.
        if (pid > 0 && !waited) {
            kill(pid, SIGKILL);
            Wait();
        }
        if (inputFd >= 0) close(inputFd);
    }

    pid_t Pid() const { return pid; }
    // The added 1 counts the newline. The "!" is there because GCC still warns about an ignored
    // result of write under a plain cast to void.
    void Send(const std::string& line) { (void)!write(inputFd, (line + "\n").data(), line.size() + 1); }
    std::string Output() const { return ReadFile(outputFile); }
    std::string Errors() const { return ReadFile(errorFile); }

    bool WaitForOutput(const std::string& text) {
        // Reads the whole file again every 10 ms and gives up after 1000 tries, so after ten
        // seconds at the least.
        for (int i = 0; i < 1000; ++i) {
            if (Output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The signal that ended the process, 0 when it exited.
    int Wait() {
        int status = 0;
        // Blocks without a time limit and reaps the child. A second call would find no child,
        // which is why waited is set for the destructor.
        waitpid(pid, &status, 0);
        waited = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }

  private:
    // Declared before the two paths because they are built from it. It is also destroyed after the
    // destructor's body has run, so the folder goes only once the child has ended.
    TemporaryFolder folder;
    fs::path outputFile, errorFile;
    pid_t pid = -1;
    int inputFd = -1;
    bool waited = false;
};

// The report name without a number for a given second, in UTC. Every field has a fixed width and
// the largest unit comes first, so comparing two names as strings compares their times; the range
// checks below rely on this.
std::string UtcName(time_t seconds) {
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char name[40];
    std::strftime(name, sizeof name, "CrashDump__%Y%m%d_%H%M%S.dmp", &parts);
    return name;
}

// What is left of a finished run. started and ended enclose the child's whole life, so the second
// in the report's name must lie between them, both included.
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
    // The output files lie in the engine's own folder, which is removed when engine goes out of
    // scope, so they are read before the return.
    outcome.output = engine.Output();
    outcome.errors = engine.Errors();
    return outcome;
}

// CrashDump__YYYYMMDD_HHMMSS.dmp, digits where the pattern has '#'; a further report of the same
// second adds "_N" before ".dmp".
bool IsReportName(std::string name) {
    const std::string pattern = "CrashDump__########_######.dmp";
    // The underscore between date and time is at index 19, so a search from 20 finds only one that
    // starts a number. In "CrashDump__YYYYMMDD_HHMMSS_2.dmp", 32 characters long, it is at 26; the
    // digits are 32 - 26 - 5 = 1 character, "2", and erasing two characters leaves the plain name
    // of 30. An empty number or one with a leading zero is refused.
    if (const size_t number = name.find('_', 20); number != std::string::npos && name.ends_with(".dmp")) {
        const std::string digits = name.substr(number + 1, name.size() - number - 5);
        if (digits.empty() || digits[0] == '0' || !std::all_of(digits.begin(), digits.end(), ::isdigit))
            return false;
        name.erase(number, digits.size() + 1);
    }
    // Equal lengths keep the index below within both strings.
    if (name.size() != pattern.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i])
            return false;
    return true;
}

// The single report in folder, named after a second of the run; empty when there is none.
std::string ReportIn(const fs::path& folder, const Outcome& outcome) {
    const std::vector<fs::path> files = FilesIn(folder);
    // ADD_FAILURE does not end the test; the empty string returned makes the caller's searches in
    // the report fail as well.
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " files in " << folder;
        return "";
    }
    const std::string name = files[0].filename();
    EXPECT_TRUE(IsReportName(name)) << name;
    EXPECT_TRUE(name >= UtcName(outcome.started) && name <= UtcName(outcome.ended)) << name;
    return ReadFile(files[0]);
}

TEST(CrashReportEndToEnd, EveryFaultIsReportedAndEndsTheProcessWithItsSignal) {
    struct Case {
        const char* kind;
        int signal;
        const char* line;     // a line the report must hold
        const char* function; // a function of the engine on the crashed thread's stack
    };
    // A code of -6 is what Linux gives a signal sent with tgkill, which is how abort raises its
    // own. Such a signal has a sender, so the report must also name the process itself, as checked
    // at the end of the loop.
    const Case cases[] = {
        {"segv", SIGSEGV, "Fault address: 0x0000000000000040\n", "CrashOnPurpose"},
        {"bus", SIGBUS, "Signal: 7 (SIGBUS), code 2 (no such physical address)\n", "CrashOnPurpose"},
        {"ill", SIGILL, "Signal: 4 (SIGILL), code 2\n", "CrashOnPurpose"},
        {"fpe", SIGFPE, "Signal: 8 (SIGFPE), code 1 (integer division by zero)\n", "CrashOnPurpose"},
        {"abort", SIGABRT, "Signal: 6 (SIGABRT), code -6\n", "CrashOnPurpose"},
        {"stack", SIGSEGV, "Signal: 11 (SIGSEGV), code 1 (address not mapped)\n", "Recurse"},
        {"thread", SIGSEGV, "Fault address: 0x0000000000000040\n", "Thread::Run"},
    };
    // Function names are checked only where addr2line is available; the other checks run
    // everywhere.
    const bool resolve = crash_report::HaveAddr2line();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new folder for each case, since ReportIn accepts exactly one file.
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
        EXPECT_GE(crash_report::Backtrace(report).size(), 3u) << report;
        if (resolve) {
            // Each frame of the engine resolves to a function name, one of them the expected one.
            const std::vector<std::string> lines =
                test_process::Lines(crash_report::ResolvedFrames(report, fs::canonical(OSTRAVIK_BINARY)));
            ASSERT_FALSE(lines.empty()) << report;
            bool found = false;
            // The frames come as pairs of lines, and the first of each pair is the function's
            // name.
            for (size_t i = 0; i < lines.size(); i += 2) {
                EXPECT_NE(lines[i], "??") << report;
                // Accepts the bare name, the name followed by its parameters, and the same behind
                // a namespace or class, as in "x::Recurse(int)". The "(" keeps a longer name that
                // merely begins with "Recurse" from matching.
                found |= lines[i] == c.function || lines[i].find(std::string(c.function) + "(") == 0 ||
                         lines[i].find("::" + std::string(c.function) + "(") != std::string::npos;
            }
            EXPECT_TRUE(found) << c.function << " not among\n"
                               << crash_report::ResolvedFrames(report, fs::canonical(OSTRAVIK_BINARY));
        }
        if (c.signal == SIGABRT) {
            EXPECT_NE(report.find("Sent by process: " + std::to_string(outcome.pid)), std::string::npos);
        }
    }
}

TEST(CrashReportEndToEnd, DefaultsToTheLocalShareFolderOfHome) {
    // The first value unsets XDG_DATA_HOME, the second sets it to nothing; both must lead to HOME.
    // The home folder starts empty, so the engine has to create ".local/share" itself.
    for (const std::optional<std::string>& dataHome :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        TemporaryFolder home;
        const Outcome outcome =
            CrashTest("segv", {{"XDG_DATA_HOME", dataHome}, {"HOME", home.Path().string()}});
        EXPECT_EQ(outcome.signal, SIGSEGV);
        EXPECT_NE(ReportIn(home.Path() / ".local" / "share", outcome).find("(SIGSEGV)"), std::string::npos);
    }
}

// Engines that crash together, as in a match runner whose engines share one fault, each leave a
// report: names of the same second are numbered, none is overwritten.
TEST(CrashReportEndToEnd, CrashesInTheSameSecondLeaveAReportEach) {
    TemporaryFolder data;
    const std::map<std::string, std::optional<std::string>> env = {{"XDG_DATA_HOME", data.Path().string()}};
    // An Engine owns a process and a descriptor, so a copy would kill and close them twice; the
    // pointers let the vector grow without copying. All engines are started before the first Wait,
    // so they run side by side and their process numbers differ.
    std::vector<std::unique_ptr<Engine>> engines;
    for (const char* kind : {"segv", "abort", "fpe"})
        engines.push_back(std::make_unique<Engine>(std::vector<std::string>{"--crash-test", kind}, env));
    std::set<std::string> processes;
    for (auto& engine : engines) {
        EXPECT_NE(engine->Wait(), 0);
        processes.insert("Process: " + std::to_string(engine->Pid()) + ",");
    }
    const std::vector<fs::path> files = FilesIn(data.Path());
    ASSERT_EQ(files.size(), engines.size());
    std::set<std::string> reported;
    for (const fs::path& file : files) {
        EXPECT_TRUE(IsReportName(file.filename())) << file;
        const std::string report = ReadFile(file);
        const size_t at = report.find("Process: ");
        ASSERT_NE(at, std::string::npos) << report;
        // Cuts out "Process: N," with its comma, the form stored above. Sets are compared because
        // the files come in no particular order, and equality shows that each engine left its own
        // report.
        reported.insert(report.substr(at, report.find(',', at) - at + 1));
    }
    EXPECT_EQ(reported, processes);
}

// A link planted at every name the report could take in the next minute: the report goes to a new
// file beside it, and the file the links point to is not touched.
TEST(CrashReportEndToEnd, ALinkAtTheReportsNameIsNotFollowed) {
    TemporaryFolder data, elsewhere;
    const fs::path target = elsewhere.Path() / "target";
    std::ofstream(target) << "not a report";
    const time_t now = Now();
    for (time_t t = now - 1; t <= now + 60; ++t) fs::create_symlink(target, data.Path() / UtcName(t));
    const Outcome outcome = CrashTest("segv", {{"XDG_DATA_HOME", data.Path().string()}});
    EXPECT_EQ(outcome.signal, SIGSEGV);
    EXPECT_EQ(ReadFile(target), "not a report");
    std::vector<fs::path> reports;
    for (const fs::path& file : FilesIn(data.Path()))
        if (!fs::is_symlink(file)) reports.push_back(file);
    ASSERT_EQ(reports.size(), 1u);
    const std::string name = reports[0].filename();
    // The plain name has 26 characters before ".dmp", so "_2" goes right there. Numbering starts
    // at 2, the link having taken the plain name.
    const auto numbered = [](time_t t) { return UtcName(t).insert(26, "_2"); };
    EXPECT_TRUE(name >= numbered(outcome.started) && name <= numbered(outcome.ended)) << name;
    EXPECT_TRUE(IsReportName(name)) << name;
    EXPECT_NE(ReadFile(reports[0]).find("(SIGSEGV)"), std::string::npos);
}

TEST(CrashReportEndToEnd, AFolderTooLongForTheNameCutsTheName) {
    TemporaryFolder data;
    // Nested folders, so that the name keeps only its first twelve characters.
    fs::path folder = data.Path();
    while (folder.string().size() < 860) folder /= std::string(100, 'd');
    // The extra 1 is for the separator. The loop adds 101 characters at a time and stops between
    // 860 and 960, so this last part has 49 to 149 characters, well within the usual limit of 255
    // for one name.
    folder /= std::string(1010 - folder.string().size() - 1, 'e');
    ASSERT_EQ(folder.string().size(), 1010u);
    fs::create_directories(folder);

    const Outcome outcome = CrashTest("segv", {{"XDG_DATA_HOME", folder.string()}});
    EXPECT_EQ(outcome.signal, SIGSEGV);
    const std::vector<fs::path> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename();
    // The folder's 1010 characters and a separator make 1011, which leaves 12 of 1023 for the
    // name: "CrashDump__" and the first digit of the year.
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
    // The one entry is "file" itself.
    EXPECT_EQ(FilesIn(data.Path()).size(), 1u);
}

TEST(CrashReportEndToEnd, ACrashDuringAProtocolSessionAddsNoOutput) {
    TemporaryFolder data;
    Engine engine({}, {{"XDG_DATA_HOME", data.Path().string()}});
    engine.Send("uci");
    engine.Send("isready");
    // Once "readyok" is there the engine has answered everything sent, so the output read next is
    // complete and any later addition would come from the crash. The input pipe stays open, so the
    // session does not end by itself.
    ASSERT_TRUE(engine.WaitForOutput("readyok\n"));
    const std::string before = engine.Output();
    kill(engine.Pid(), SIGSEGV);
    EXPECT_EQ(engine.Wait(), SIGSEGV);
    EXPECT_EQ(engine.Output(), before);
    EXPECT_EQ(engine.Errors(), "");
    const std::vector<fs::path> files = FilesIn(data.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::string report = ReadFile(files[0]);
    // A signal sent with kill has code 0, and its sender is this test process, not the engine.
    EXPECT_NE(
        report.find("Signal: 11 (SIGSEGV), code 0\nSent by process: " + std::to_string(getpid()) + "\n"),
        std::string::npos)
        << report;
}

TEST(CrashReportEndToEnd, TheCrashTestSwitchIsNotInTheHelp) {
    const test_process::Outcome help = test_process::RunEngine("help\nquit\n");
    // Shows that the help was printed at all; without it the next check would also pass on empty
    // output.
    EXPECT_NE(help.Output.find("Exits the program"), std::string::npos);
    EXPECT_EQ(help.Output.find("crash"), std::string::npos);
}

} // namespace
