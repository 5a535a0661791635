#pragma once
// The chessops referee scripts in a folder of the build tree, with the locked package installed there
// on first use and again whenever the lock file changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/process.h"

namespace test_process {

// True when node and npm are there to run the scripts.
inline bool HasNode() { return !FindProgram("node").empty() && !FindProgram("npm").empty(); }

// Fills dir with the scripts and the installed package; a failed installation is recorded as a test
// failure and gives false.
inline bool PrepareChessopsFolder(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(OSTRAVIK_SOURCE_DIR) / "tests" / "e2e" / "chessops";
    fs::create_directories(dir);
    auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const bool lockChanged = read(source / "package-lock.json") != read(dir / "package-lock.json");
    for (const fs::directory_entry& entry : fs::directory_iterator(source))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    if (lockChanged || !fs::exists(dir / "node_modules" / "chessops" / "package.json")) {
        const Outcome install = Run("cd '" + dir.string() + "' && npm ci --no-audit --no-fund 2>&1", "");
        EXPECT_EQ(install.ExitStatus, 0) << install.Output;
        return install.ExitStatus == 0;
    }
    return true;
}

} // namespace test_process
