#pragma once
// Standard output shared by every thread: each line is written whole, with its newline and flush,
// while holding the process-wide output lock.

#include <mutex>
#include <string>

std::mutex& OutputLock();
// Writes text (which may span several lines) and a final line end, then flushes.
void WriteLine(const std::string& text);
// Writes text as it is (no line end added) and flushes; the caller supplies the line ends.
void WriteText(const std::string& text);

// Where engine messages go; the protocol layer installs one that marks them as its comments.
using MessageSink = void (*)(const std::string& text);
void SetMessageSink(MessageSink sink);
// An engine message: handed to the installed sink, a bare line while there is none.
void LogLine(const std::string& text);
