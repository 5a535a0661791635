#include "platform/crash_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crash_report.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using test_files::ReadFile;

// A fresh empty folder, removed with its contents at the end of the test.
struct TemporaryFolder : test_files::TemporaryFolder {
    TemporaryFolder() : test_files::TemporaryFolder("ostravik_crash_") {}
};

// Sets or unsets an environment variable for the test's duration.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(variable)) saved = old;
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }
    ~ScopedEnvironment() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

  private:
    const char* name;
    std::optional<std::string> saved;
};

std::string PathFor(const char* folder, int64_t seconds) {
    char path[platform::CRASH_DUMP_PATH_SIZE];
    const size_t length = platform::FormatCrashDumpPath(path, folder, seconds);
    EXPECT_EQ(length, strlen(path));
    return path;
}

TEST(CrashDumpPath, NamesTheUtcSecond) {
    struct Case {
        int64_t seconds;
        const char* name;
    };
    const Case cases[] = {
        {0, "CrashDump__19700101_000000.dmp"},
        {951868799, "CrashDump__20000229_235959.dmp"}, // a leap day of a century year
        {1797680655, "CrashDump__20261219_114415.dmp"},
        {4107542400, "CrashDump__21000301_000000.dmp"}, // 2100 has no 29 February
        {253402300799, "CrashDump__99991231_235959.dmp"},
        {253402300800, "CrashDump__100000101_000000.dmp"},
        {-1, "CrashDump__19691231_235959.dmp"},
        {-30610224001, "CrashDump__ 9991231_235959.dmp"}, // the year is space-padded to four
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathFor("/data", c.seconds), std::string("/data/") + c.name) << c.seconds;
}

TEST(CrashDumpPath, CutsPathsBeyondTheBuffer) {
    const std::string name = "/CrashDump__20261219_114415.dmp";
    const size_t longest = platform::CRASH_DUMP_PATH_SIZE - 1;
    // A folder that leaves exactly room for the name, one character more, and far more.
    for (size_t folderLength : {longest - name.size(), longest - name.size() + 1, size_t(1100)}) {
        const std::string folder(folderLength, 'f');
        const std::string full = folder + name;
        EXPECT_EQ(PathFor(folder.c_str(), 1797680655), full.substr(0, longest)) << folderLength;
    }
}

TEST(CrashDumpPath, NumbersFurtherReportsOfTheSecond) {
    char path[platform::CRASH_DUMP_PATH_SIZE];
    for (const auto& [number, name] : {std::pair<int, const char*>{1, "CrashDump__20261219_114415.dmp"},
                                       {2, "CrashDump__20261219_114415_2.dmp"},
                                       {1000, "CrashDump__20261219_114415_1000.dmp"}}) {
        platform::FormatCrashDumpPath(path, "/data", 1797680655, number);
        EXPECT_EQ(std::string(path), std::string("/data/") + name);
    }
}

// Several crashes in one second, with a link planted at the first name and an older report at the
// second: each crash gets a new file of its own, and neither the link's target nor the older report
// is touched.
TEST(CrashDumpFile, EveryReportOfASecondGetsANewFile) {
    TemporaryFolder folder;
    const fs::path target = folder.Path() / "target";
    std::ofstream(target) << "not a report";
    const int64_t second = 1797680655;
    const std::string base = (folder.Path() / "CrashDump__20261219_114415").string();
    fs::create_symlink(target, base + ".dmp");
    std::ofstream(base + "_2.dmp") << "older report";

    std::vector<std::string> names;
    for (int crash = 0; crash < 6; ++crash) {
        char path[platform::CRASH_DUMP_PATH_SIZE];
        const int fd = platform::CreateCrashDumpFile(path, folder.Path().c_str(), second);
        ASSERT_GE(fd, 0) << crash;
        const std::string text = "report " + std::to_string(crash);
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        names.push_back(path);
    }
    for (int crash = 0; crash < 6; ++crash) {
        EXPECT_EQ(names[crash], base + "_" + std::to_string(crash + 3) + ".dmp");
        EXPECT_EQ(ReadFile(names[crash]), "report " + std::to_string(crash));
    }
    EXPECT_TRUE(fs::is_symlink(base + ".dmp"));
    EXPECT_EQ(ReadFile(target), "not a report");
    EXPECT_EQ(ReadFile(base + "_2.dmp"), "older report");
}

TEST(CrashDumpFolder, FollowsTheDataHomeConvention) {
    struct Case {
        const char* dataHome;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data"},
        {"", "/home/u", "/home/u/.local/share"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"relative/data", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(platform::CrashDumpFolder(), c.folder);
    }
}

// The report of a signal, read back from a file.
std::string ReportOf(int signal, const siginfo_t* info) {
    TemporaryFolder folder;
    const fs::path path = folder.Path() / "report.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    platform::WriteCrashReport(fd, signal, info, nullptr);
    close(fd);
    return ReadFile(path);
}

TEST(CrashReport, NamesTheFaultAndItsAddress) {
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    info.si_addr = reinterpret_cast<void*>(uintptr_t(0x1234));
    const std::string report = ReportOf(SIGSEGV, &info);
    EXPECT_NE(report.find("Signal: 11 (SIGSEGV), code 1 (address not mapped)\n"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Fault address: 0x0000000000001234\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Process: " + std::to_string(getpid())), std::string::npos) << report;
    EXPECT_NE(report.find("Executable: " + fs::read_symlink("/proc/self/exe").string() + "\n"),
              std::string::npos);
    // This test and the runner above it at least; the memory map locates them.
    EXPECT_GE(crash_report::Backtrace(report).size(), 3u) << report;
    EXPECT_NE(report.find("Memory map:\n"), std::string::npos);
    EXPECT_NE(report.find("[stack]"), std::string::npos);
}

// The report's own frames resolve to the functions that wrote it, with the command it prints.
TEST(CrashReport, ItsAddr2lineCommandNamesTheFunctionsOfTheFrames) {
    if (!crash_report::HaveAddr2line()) GTEST_SKIP() << "addr2line not found";
    siginfo_t info{};
    info.si_signo = SIGSEGV;
    info.si_code = SEGV_MAPERR;
    const std::string report = ReportOf(SIGSEGV, &info);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const size_t frames = crash_report::Backtrace(report).size();
    for (size_t i = 0; i < frames; ++i)
        EXPECT_NE(report.find("\n#" + std::to_string(i) + " /"), std::string::npos) << i << "\n" << report;
    const std::string resolved = crash_report::ResolvedFrames(report, self);
    EXPECT_NE(resolved.find("platform::WriteCrashReport("), std::string::npos) << resolved << report;
}

TEST(CrashReport, NamesTheSenderOfASentSignal) {
    siginfo_t info{};
    info.si_signo = SIGABRT;
    info.si_code = SI_USER;
    info.si_pid = 4242;
    const std::string report = ReportOf(SIGABRT, &info);
    EXPECT_NE(report.find("Signal: 6 (SIGABRT), code 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Sent by process: 4242\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("Fault address"), std::string::npos) << report;
}

// Endless recursion on the stack of the calling thread.
volatile bool EndRecursion = false;
[[gnu::noinline]] int Recurse(volatile char* parent) {
    volatile char frame[512];
    frame[0] = char(parent[0] + 1);
    if (EndRecursion) return frame[0];
    return Recurse(frame) + frame[1];
}

void* OverflowWithCrashStack(void*) {
    platform::AttachCrashStack();
    volatile char start[1] = {0};
    Recurse(start);
    return nullptr;
}

// Only a thread with a signal stack of its own can report the overflow of its stack.
[[noreturn]] void CrashAndExit() {
    platform::InstallCrashHandler();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, size_t(1) << 20);
    pthread_t thread;
    pthread_create(&thread, &attributes, OverflowWithCrashStack, nullptr);
    pthread_join(thread, nullptr);
    std::_Exit(0);
}

TEST(CrashHandler, ReportsTheStackOverflowOfAThreadWithACrashStack) {
    TemporaryFolder folder;
    const fs::path data = folder.Path() / "missing" / "data";
    ScopedEnvironment dataHome("XDG_DATA_HOME", data.c_str());
    EXPECT_EXIT(CrashAndExit(), testing::KilledBySignal(SIGSEGV), "");

    // The folder is created as needed.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(data)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].filename().string().starts_with("CrashDump__")) << files[0];
    const std::string report = ReadFile(files[0]);
    EXPECT_NE(report.find("Signal: 11 (SIGSEGV)"), std::string::npos) << report;
    // The recursion fills the backtrace, up to its limit.
    EXPECT_GE(crash_report::Backtrace(report).size(), 32u) << report;
}

} // namespace
