#pragma once
// Standard output shared by every thread: each line is written whole, with its newline and flush,
// while holding the process-wide output lock.

#include <mutex>
#include <string>

// 0 before a protocol is chosen, 1 UCI, 2 XBoard.
enum ProtocolKind : int { NO_PROTOCOL = 0, UCI_PROTOCOL = 1, XBOARD_PROTOCOL = 2 };
extern int Protocol;
// When set, the UCI driver lists the tunable evaluation parameters after its own options.
extern bool ShowTuningOptions;

std::mutex& OutputLock();
// Writes text (which may span several lines) and a final line end, then flushes.
void WriteLine(const std::string& text);
// Writes text as it is (no line end added) and flushes; the caller supplies the line ends.
void WriteText(const std::string& text);
// An engine message: "info string " under UCI, "# " under XBoard, bare otherwise.
void LogLine(const std::string& text);
