// A short run of the soak script (tests/e2e/chessops/soak.mjs): the engine against itself on the
// same two processes for several games over UCI, one side pondering, then over CECP, refereed by
// chessops under real clocks, with the resident-memory check. The full soak is run by hand:
//   node soak.mjs ENGINE --uci-games 200 --cecp-games 50
// Needs node and npm; the package is installed with its locked version into the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "e2e/chessops_folder.h"
#include "e2e/process.h"

namespace {

TEST(LongSoak, FourUciAndTwoCecpGamesOnTheSameProcesses) {
    namespace fs = std::filesystem;
    if (!test_process::HasNode()) GTEST_SKIP() << "node and npm are needed (Debian packages nodejs and npm)";
    // A folder of its own: the match test installs into another one, and both may run at once.
    const fs::path dir = fs::path(OSTRAVIK_BINARY).parent_path() / "chessops-soak";
    if (!test_process::PrepareChessopsFolder(dir)) return;
    const test_process::Outcome soak =
        test_process::Run("cd '" + dir.string() + "' && node soak.mjs '" + OSTRAVIK_BINARY +
                              "' --uci-games 4 --cecp-games 2 2>&1",
                          "");
    std::cout << soak.Output;
    EXPECT_EQ(soak.ExitStatus, 0);
    for (const char* line :
         {"\nUCI: 4 of 4 games played", "\nCECP: 2 of 2 games played", "\nSoak verdict: PASS\n"})
        EXPECT_NE(soak.Output.find(line), std::string::npos) << line;
    // Both protocols report clean games and a memory figure for both processes.
    size_t clean = 0, memory = 0;
    for (const std::string& line : test_process::Lines(soak.Output)) {
        clean += line.find("crashes or hangs 0, illegal moves 0, time losses 0") != std::string::npos &&
                 line.find("protocol faults 0") != std::string::npos;
        memory += line.find(": VmRSS after game ") != std::string::npos;
    }
    EXPECT_EQ(clean, 2u);
    EXPECT_EQ(memory, 4u);
}

} // namespace
