// A game at a limited strength as python-chess plays it against Fairy-Max
// (tests/e2e/python_chess/limited_strength_game.py): every move legal, the last line shown the move
// played, the game played out to its end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;

TEST(PythonChessStrength, ALimitedGameAgainstFairyMaxEndsLegally) {
    const fs::path library = test_process::PythonChessDir();
    if (test_process::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is needed";
    if (!fs::exists(library / "chess" / "engine.py")) GTEST_SKIP() << "python-chess missing at " << library;
    const std::string fairyMax = test_process::FindProgram("fairymax");
    if (fairyMax.empty()) GTEST_SKIP() << "fairymax is needed (Debian package fairymax)";
    const std::string script =
        std::string(OSTRAVIK_SOURCE_DIR) + "/tests/e2e/python_chess/limited_strength_game.py";
    const test_process::Outcome outcome =
        test_process::Run("PYTHONPATH='" + library.string() + "' python3 '" + script + "' '" +
                              OSTRAVIK_BINARY + "' '" + fairyMax + "' 1500 2>&1",
                          "");
    const std::vector<std::string> lines = test_process::Lines(outcome.Output);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("ok game: ")) << outcome.Output;
    EXPECT_EQ(outcome.ExitStatus, 0) << outcome.Output;
}

} // namespace
