/*
 * Serialises text output to std::cout with one mutex and passes engine messages to a replaceable
 * function pointer, or to WriteLine while that is null.
 */
#include "platform/line_writer.h"

#include <atomic>
#include <iostream>

namespace {
// Constant-initialised, so that a sink installed while other files initialise is kept.
std::atomic<MessageSink> Sink{nullptr};
} // namespace

std::mutex& OutputLock() {
    // Built on first use, so initialisers of other files can already print.
    static std::mutex lock;
    return lock;
}

void WriteLine(const std::string& text) {
    std::lock_guard<std::mutex> guard(OutputLock());
    std::cout << text << std::endl;
}

void WriteText(const std::string& text) {
    std::lock_guard<std::mutex> guard(OutputLock());
    std::cout << text << std::flush;
}

void SetMessageSink(MessageSink sink) { Sink.store(sink); }

void LogLine(const std::string& text) {
    // Read once, so the pointer tested is the one called.
    const MessageSink sink = Sink.load();
    if (sink)
        sink(text);
    else
        WriteLine(text);
}
