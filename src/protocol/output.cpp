#include "protocol/output.h"

#include <iostream>

int Protocol = NO_PROTOCOL;
bool ShowTuningOptions = false;

std::mutex& OutputLock() {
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

void LogLine(const std::string& text) {
    const char* prefix = Protocol == UCI_PROTOCOL ? "info string " : Protocol == XBOARD_PROTOCOL ? "# " : "";
    WriteLine(prefix + text);
}
