#pragma once
// Reading a crash report back: its backtrace lines, and its frames resolved to function names with
// the addr2line command the report prints.

#include <sstream>
#include <string>
#include <vector>

#include "e2e/process.h"

namespace crash_report {

// The lines of backtrace_symbols, one a frame.
inline std::vector<std::string> Backtrace(const std::string& report) {
    std::vector<std::string> frames;
    const size_t start = report.find("Backtrace:\n");
    if (start == std::string::npos) return frames;
    std::istringstream lines(report.substr(start + 11));
    for (std::string line; std::getline(lines, line) && line != "Frames (module +offset):";)
        frames.push_back(line);
    return frames;
}

// What the report's addr2line command for the module prints (a function name and a source line a
// frame, and one such pair an inlined call), or empty when the report has no command for it.
inline std::string ResolvedFrames(const std::string& report, const std::string& module) {
    const size_t at = report.find("\naddr2line -e " + module + " -f -C -i 0x");
    if (at == std::string::npos) return "";
    return test_process::Run(report.substr(at + 1, report.find('\n', at + 1) - at - 1), "").Output;
}

inline bool HaveAddr2line() { return !test_process::FindProgram("addr2line").empty(); }

} // namespace crash_report
