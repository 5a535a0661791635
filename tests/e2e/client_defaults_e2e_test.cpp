// What a client that sets few options relies on: the defaults the engine lists are the values it
// starts with, and clearing "SyzygyPath" the way python-chess does unloads the tables.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/engine_process.h"
#include "e2e/process.h"

namespace {

using Lines = std::vector<std::string>;

// "setoption" lines that set every option of a "uci" listing to its listed default; buttons have
// none. A string without a listed default is set to the empty value.
Lines DefaultSettings(const Lines& listing) {
    Lines settings;
    for (const std::string& line : listing) {
        if (!line.starts_with("option name ")) continue;
        const size_t type = line.find(" type ");
        const std::string name = line.substr(12, type - 12);
        if (line.compare(type, 12, " type button") == 0) continue;
        const size_t at = line.find(" default ");
        std::string value;
        if (at != std::string::npos) {
            const size_t from = at + 9;
            value = line.substr(from, line.find(" min ", from) - from);
        }
        settings.push_back("setoption name " + name + " value " + value);
    }
    return settings;
}

// The reports of a fixed-depth search, without the fields that depend on the clock.
Lines SearchReports(test_process::EngineProcess& engine) {
    engine.Send("ucinewgame");
    engine.Send("position startpos moves e2e4 c7c5 g1f3");
    engine.Send("isready");
    engine.Await("readyok");
    engine.Send("go depth 9");
    Lines reports;
    for (const std::string& line : engine.ReadUntil("bestmove", 120000)) {
        if (!line.starts_with("info depth") && !line.starts_with("bestmove")) continue;
        std::istringstream words(line);
        std::string kept;
        for (std::string word; words >> word;) {
            if (word == "time" || word == "nps") {
                words >> word;
                continue;
            }
            kept += (kept.empty() ? "" : " ") + word;
        }
        reports.push_back(kept);
    }
    return reports;
}

// A GUI that sets every option to the default it was shown gets the engine it had before: the same
// search, node for node. Contempt was once listed as 0 while the engine played with 10, and Threads
// as the number of cores, which made the search differ from run to run.
TEST(ClientDefaultsE2E, SettingEveryOptionToItsListedDefaultChangesNothing) {
    test_process::EngineProcess untouched;
    const Lines listing = untouched.Handshake();
    const Lines alone = SearchReports(untouched);
    ASSERT_FALSE(alone.empty());
    EXPECT_TRUE(alone.back().starts_with("bestmove")) << alone.back();

    test_process::EngineProcess configured;
    configured.Handshake();
    const Lines settings = DefaultSettings(listing);
    EXPECT_GE(settings.size(), 10u);
    for (const std::string& line : settings) configured.Send(line);
    EXPECT_EQ(SearchReports(configured), alone);

    untouched.Send("quit");
    configured.Send("quit");
    EXPECT_EQ(untouched.Finish(), 0);
    EXPECT_EQ(configured.Finish(), 0);
}

TEST(ClientDefaultsE2E, PythonChessClearsTheSyzygyPath) {
    namespace fs = std::filesystem;
    const fs::path library = test_process::PythonChessDir();
    const fs::path tables = test_process::TestDataDir() / "syzygy";
    if (test_process::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    if (!fs::is_directory(library / "chess")) GTEST_SKIP() << "no python-chess at " << library.string();
    if (!fs::is_directory(tables)) GTEST_SKIP() << "no tablebases at " << tables.string();

    const fs::path script =
        fs::path(OSTRAVIK_SOURCE_DIR) / "tests" / "e2e" / "python_chess" / "syzygy_path.py";
    const test_process::Outcome outcome =
        test_process::Run("PYTHONPATH='" + library.string() + "' python3 '" + script.string() + "' '" +
                              OSTRAVIK_BINARY + "' '" + fs::canonical(tables).string() + "' 2>&1",
                          "");
    std::cout << outcome.Output;
    if (outcome.ExitStatus == 77) GTEST_SKIP() << "python-chess cannot be imported";
    EXPECT_EQ(outcome.ExitStatus, 0) << outcome.Output;
}

} // namespace
