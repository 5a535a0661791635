// The engine under the real XBoard GUI: XBoard's match mode, headless under Xvfb, ten games against
// Fairy-Max at a fast time control, pondering on in half of them, with the Syzygy tables of the
// test data offered when they are there (run_match.sh plays them, check_games.py judges the saved games and
// XBoard's log).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "e2e/process.h"

namespace {

TEST(LongXBoardGui, TenGamesAgainstFairyMax) {
    for (const char* program : {"xboard", "xvfb-run", "fairymax", "python3"})
        if (test_process::FindProgram(program).empty())
            GTEST_SKIP() << program << " is not installed (apt-get install xboard xvfb fairymax python3)";

    namespace fs = std::filesystem;
    const fs::path script = fs::path(OSTRAVIK_SOURCE_DIR) / "tests" / "e2e" / "xboard_gui" / "run_match.sh";
    const fs::path work = fs::temp_directory_path() / ("ostravik_xboard_gui_" + std::to_string(getpid()));
    // Without the test data the games are played without tables.
    const fs::path tables = test_process::TestDataDir() / "syzygy";
    const std::string tablesArgument = fs::exists(tables) ? "'" + fs::canonical(tables).string() + "'" : "";
    const test_process::Outcome outcome =
        test_process::Run("bash '" + script.string() + "' '" + OSTRAVIK_BINARY + "' '" + work.string() +
                              "' 5 " + tablesArgument + " 2>&1",
                          "");
    std::cout << outcome.Output;
    ASSERT_NE(outcome.ExitStatus, 77) << outcome.Output;
    EXPECT_EQ(outcome.ExitStatus, 0) << "games, logs and XBoard's output are kept in " << work.string();
    if (outcome.ExitStatus == 0) fs::remove_all(work);
}

} // namespace
