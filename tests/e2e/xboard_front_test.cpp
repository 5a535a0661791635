// Fairy-Max, which speaks only XBoard, behind the UCI front of tools/xboard_uci.py that the match
// runner plays it through (tests/e2e/python_chess/xboard_front_game.py): two games against the
// engine on a clock, every move of the front legal and scored.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;

TEST(XBoardFront, FairyMaxPlaysLegallyAsAUciEngine) {
    const fs::path library = test_process::PythonChessDir();
    if (test_process::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is needed";
    if (!fs::exists(library / "chess" / "engine.py")) GTEST_SKIP() << "python-chess missing at " << library;
    const std::string fairyMax = test_process::FindProgram("fairymax");
    if (fairyMax.empty()) GTEST_SKIP() << "fairymax is needed (Debian package fairymax)";
    const std::string source = OSTRAVIK_SOURCE_DIR;
    const test_process::Outcome outcome =
        test_process::Run("PYTHONPATH='" + library.string() + "' python3 '" + source +
                              "/tests/e2e/python_chess/xboard_front_game.py' '" + source +
                              "/tools/xboard_uci.py' '" + OSTRAVIK_BINARY + "' '" + fairyMax + "' 2>&1",
                          "");
    const std::vector<std::string> lines = test_process::Lines(outcome.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("ok front: ")) << outcome.Output;
    EXPECT_EQ(outcome.ExitStatus, 0) << outcome.Output;
}

} // namespace
