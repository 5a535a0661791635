#pragma once
// An XBoard session: the driver reads any sequence of lines without crashing, hanging or leaking,
// its engine thread thinking, pondering and analysing meanwhile. Every input starts from the
// default options.

#include <sstream>

#include "protocol/output.h"
#include "protocol/xboard.h"
#include "session_support.h"

namespace fuzz {

// Lines left out of a session, for the reasons of the UCI session: tablebase and book paths, the
// hash size beyond 64 MB, more than four threads.
inline bool ExcludedFromXBoard(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    const std::string& command = words[0];
    if (command == "egtpath") return true;
    if (command == "memory") return NumberAt(words, 1) > 64;
    if (command == "cores") return NumberAt(words, 1) > 4;
    if (command == "option") return line.find("BookFile") != std::string::npos;
    return false;
}

inline int FuzzXBoard(const uint8_t* data, size_t size) {
    SetUp();
    ResetParameters();
    std::istringstream lines(Text(data, size));
    std::string session;
    for (std::string line; std::getline(lines, line);)
        if (!ExcludedFromXBoard(line)) session += line + "\n";

    Protocol = XBOARD_PROTOCOL;
    {
        Engine engine;
        UseTwoThreads(engine);
        cecp::XBoard driver(engine);
        std::istringstream input(session);
        driver.Run(input);
    }
    Protocol = NO_PROTOCOL;
    return 0;
}

} // namespace fuzz
