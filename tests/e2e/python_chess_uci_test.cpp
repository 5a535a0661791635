// The engine under UCI as python-chess, the most used Python client, drives it
// (tests/e2e/python_chess/uci_client.py): the end of a game, a single legal move, pondering and
// tablebase roots, mate searches, win/draw/loss odds, each read back by the client.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;

TEST(PythonChessUci, TheClientReadsEveryAnswer) {
    const fs::path library = test_process::PythonChessDir();
    if (test_process::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is needed";
    if (!fs::exists(library / "chess" / "engine.py")) GTEST_SKIP() << "python-chess missing at " << library;
    const fs::path tables = test_process::TestDataDir() / "syzygy";
    const std::string script = std::string(OSTRAVIK_SOURCE_DIR) + "/tests/e2e/python_chess/uci_client.py";
    const test_process::Outcome outcome = test_process::Run(
        "PYTHONPATH='" + library.string() + "' python3 '" + script + "' '" + OSTRAVIK_BINARY + "' '" +
            (fs::exists(tables) ? tables.string() : "") + "' 2>&1",
        "");
    int passed = 0;
    for (const std::string& line : test_process::Lines(outcome.Output)) {
        if (line.starts_with("ok "))
            ++passed;
        else if (!line.starts_with("mate in 3 searches: "))
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(passed, 8) << outcome.Output;
    EXPECT_EQ(outcome.ExitStatus, 0);
}

} // namespace
