#pragma once
// A UCI session: the driver reads any sequence of lines without crashing, hanging or leaking, with
// searches started and stopped at any point. Every input starts from the default options.

#include <memory>
#include <sstream>

#include "protocol/output.h"
#include "protocol/uci.h"
#include "session_support.h"

namespace fuzz {

// Lines left out of a session, because they do what a fuzzer must not: run for minutes (a
// benchmark, deep perft), write files, read arbitrary paths, reserve gigabytes or hundreds of
// threads. Everything else goes to the driver as it is.
inline bool ExcludedFromUci(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    const std::string& command = words[0];
    if (command == "bench" || command == "dumpTT") return true;
    if (command == "perft" || command == "divide") return NumberAt(words, 1) > 2;
    if (command == "setoption" && words.size() > 2 && words[1] == "name") {
        const std::string& name = words[2];
        if (name == "SyzygyPath" || name == "BookFile") return true;
        if (name == "Hash") return NumberAt(words, 4) > 64;
        if (name == "Threads") return NumberAt(words, 4) > 4;
    }
    return false;
}

inline int FuzzUci(const uint8_t* data, size_t size) {
    SetUp();
    ResetParameters();
    std::istringstream lines(Text(data, size));
    std::string session;
    for (std::string line; std::getline(lines, line);)
        if (!ExcludedFromUci(line)) session += line + "\n";

    Protocol = UCI_PROTOCOL;
    {
        Engine engine;
        UseTwoThreads(engine);
        UCIInterface driver(engine);
        std::istringstream input(session);
        driver.Run(input);
    }
    Protocol = NO_PROTOCOL;
    return 0;
}

} // namespace fuzz
