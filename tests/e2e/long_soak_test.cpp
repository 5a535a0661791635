// A short run of the soak script (tests/e2e/chessops/soak.mjs): the engine against itself on the
// same two processes for several games over UCI, one side pondering, then over CECP, refereed by
// chessops under real clocks, with the resident-memory check. The full soak is run by hand:
//   node soak.mjs ENGINE --uci-games 200 --cecp-games 50
// Needs node and npm; the package is installed with its locked version into the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "e2e/process.h"

namespace {

TEST(LongSoak, FourUciAndTwoCecpGamesOnTheSameProcesses) {
    namespace fs = std::filesystem;
    if (test_process::FindProgram("node").empty() || test_process::FindProgram("npm").empty())
        GTEST_SKIP() << "node and npm are needed (Debian packages nodejs and npm)";
    const fs::path source = fs::path(OSTRAVIK_SOURCE_DIR) / "tests" / "e2e" / "chessops";
    // A folder of its own: the match test installs into another one, and both may run at once.
    const fs::path dir = fs::path(OSTRAVIK_BINARY).parent_path() / "chessops-soak";
    fs::create_directories(dir);
    auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const bool lockChanged = read(source / "package-lock.json") != read(dir / "package-lock.json");
    for (const char* file : {"referee.mjs", "soak.mjs", "package.json", "package-lock.json"})
        fs::copy_file(source / file, dir / file, fs::copy_options::overwrite_existing);
    if (lockChanged || !fs::exists(dir / "node_modules" / "chessops" / "package.json")) {
        const test_process::Outcome install =
            test_process::Run("cd '" + dir.string() + "' && npm ci --no-audit --no-fund 2>&1", "");
        ASSERT_EQ(install.ExitStatus, 0) << install.Output;
    }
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
