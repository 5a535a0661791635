#pragma once
// The crash handler: a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) writes a text report to
// <folder>/CrashDump__YYYYMMDD_HHMMSS.dmp (UTC) in the user's data folder, silently, and the process
// then dies of the same signal as it would have without the handler. Further reports of the same
// second are named CrashDump__YYYYMMDD_HHMMSS_2.dmp, _3 and so on.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Room for the whole path of a report, terminator included; longer paths are cut to fit.
constexpr size_t CRASH_DUMP_PATH_SIZE = 1024;

// $XDG_DATA_HOME, or $HOME/.local/share when that is unset, empty or relative; empty when neither
// is known.
std::string CrashDumpFolder();

// Reports of one second that get names of their own; later ones are not written.
constexpr int MAX_REPORTS_PER_SECOND = 1000;

// Writes folder + "/CrashDump__YYYYMMDD_HHMMSS.dmp" for the UTC time utcSeconds (seconds since
// 1970) into path, with "_" + number before ".dmp" when number is above 1, cut to
// CRASH_DUMP_PATH_SIZE - 1 characters; returns the length written. The year is space-padded to four
// places. Async-signal-safe.
size_t FormatCrashDumpPath(char (&path)[CRASH_DUMP_PATH_SIZE], const char* folder, int64_t utcSeconds,
                           int number = 1);

// Creates the report file of the second in folder, as a new file only and never through a link:
// when a name is taken the next number is tried. Its descriptor, with its name in path, or -1.
// Async-signal-safe.
int CreateCrashDumpFile(char (&path)[CRASH_DUMP_PATH_SIZE], const char* folder, int64_t utcSeconds);

// Writes the report of signal (its name, code, fault address or sender, the backtrace of the
// calling thread) to fd. info and context may be null. Async-signal-safe once InstallCrashHandler
// has run (the first backtrace loads the unwinder, which allocates).
void WriteCrashReport(int fd, int signal, const siginfo_t* info, const void* context);

// Installs the handlers for the whole process and gives the calling thread an alternate signal
// stack, so that a stack overflow is reported too. The report folder is read from the environment
// here, once. Call it first thing in main.
void InstallCrashHandler();

// Gives the calling thread an alternate signal stack of its own (signal stacks are per thread),
// released when the thread ends. Threads that can overflow their stack call it when they start.
void AttachCrashStack();

} // namespace platform
