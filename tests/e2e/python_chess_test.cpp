// The engine under XBoard as python-chess's chess.engine drives it (python_chess/xboard_client.py
// holds the checks; each test runs one of them on the real binary and shows what it printed).

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;

// python-chess 1.11 beside the repository, pure Python: put on PYTHONPATH, nothing installed.
using test_process::PythonChessDir;

class PythonChessXBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test_process::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
        if (!fs::exists(PythonChessDir() / "chess" / "engine.py"))
            GTEST_SKIP() << "python-chess not found at " << PythonChessDir().string();
    }
    // Runs one check of the script; its output goes to the test log.
    void RunCheck(const std::string& check, const std::string& argument = "") {
        const fs::path script =
            fs::path(OSTRAVIK_SOURCE_DIR) / "tests" / "e2e" / "python_chess" / "xboard_client.py";
        const std::string command = "PYTHONPATH='" + PythonChessDir().string() + "' python3 '" +
                                    script.string() + "' " + check + " '" + OSTRAVIK_BINARY + "' " +
                                    argument + " 2>&1";
        const test_process::Outcome outcome = test_process::Run(command, "");
        std::cout << outcome.Output;
        EXPECT_EQ(outcome.ExitStatus, 0) << outcome.Output;
    }
};

TEST_F(PythonChessXBoard, TwentyStartsParseEveryFeatureAndOption) { RunCheck("handshake", "20"); }

TEST_F(PythonChessXBoard, AnalysisKeepsToTheRootMovesGiven) { RunCheck("root-moves"); }

TEST_F(PythonChessXBoard, PlayWithoutALegalMoveReturnsAtOnce) { RunCheck("finished"); }

TEST_F(PythonChessXBoard, EgtpathLoadsTheTablebases) {
    const fs::path tables = test_process::TestDataDir() / "syzygy";
    if (!fs::exists(tables)) GTEST_SKIP() << "no tablebases at " << tables.string();
    RunCheck("egtpath", "'" + tables.string() + "'");
}

} // namespace
