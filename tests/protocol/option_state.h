#pragma once
// Test helpers of the protocol tests: the engine-wide settings the option table drives are
// process-wide, so every test puts them back as it found them; and std::cout can be read while an
// engine thread writes to it.

#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "eval/material_table.h"
#include "eval/parameters.h"
#include "protocol/engine.h"
#include "protocol/output.h"
#include "search/seams.h"
#include "search/search.h"
#include "search/time_manager.h"
#include "search/transposition_table.h"

namespace protocol_test {

class EngineState {
  public:
    EngineState()
        : notation(Chess960Notation), probeDepth(TablebaseProbeDepth), overhead(MoveOverhead.load()),
          protocol(Protocol), parameters(Parameters) {}
    ~EngineState() {
        Chess960Notation = notation;
        TablebaseProbeDepth = probeDepth;
        MoveOverhead.store(overhead);
        Protocol = protocol;
        if (!(Parameters == parameters)) {
            Parameters = parameters;
            BuildMaterialTable();
        }
    }

  private:
    bool notation;
    int probeDepth;
    int overhead;
    int protocol;
    EvalParameters parameters;
};

// Redirects std::cout into a buffer for its lifetime; the buffer is read under the output lock.
class CapturedOutput {
  public:
    CapturedOutput() {
        std::lock_guard<std::mutex> guard(OutputLock());
        saved = std::cout.rdbuf(buffer.rdbuf());
    }
    ~CapturedOutput() {
        std::lock_guard<std::mutex> guard(OutputLock());
        std::cout.rdbuf(saved);
    }
    std::string Text() const {
        std::lock_guard<std::mutex> guard(OutputLock());
        return buffer.str();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream text(Text());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // Waits until a line starts with prefix; returns it, or "" after the timeout.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 30000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            for (const std::string& line : Lines())
                if (line.starts_with(prefix)) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return "";
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(OutputLock());
        buffer.str("");
    }

  private:
    std::stringstream buffer;
    std::streambuf* saved;
};

} // namespace protocol_test
