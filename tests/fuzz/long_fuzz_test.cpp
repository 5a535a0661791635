// A short run of every libFuzzer target (built with clang beside this build), all at once.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/process.h"

namespace {

TEST(LongFuzz, EveryTargetRunsThirtySecondsWithoutAFinding) {
    if (test_process::FindProgram("clang++").empty())
        GTEST_SKIP() << "clang++ not found: the fuzz targets need clang";
    // The fuzz programs and their findings go into a folder beside the tested binary, outside the
    // source tree's fuzz folder that holds the script.
    const std::filesystem::path build = std::filesystem::path(OSTRAVIK_BINARY).parent_path() / "fuzz";
    const std::string command = std::string("'") + OSTRAVIK_SOURCE_DIR + "/fuzz/run.sh' --build '" +
                                build.string() + "' --seconds 30";
    const int status = std::system(command.c_str());
    // system returns a wait status rather than an exit code, so WEXITSTATUS below has a meaning
    // only after WIFEXITED holds.
    ASSERT_TRUE(WIFEXITED(status)) << command;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "clang++ cannot build libFuzzer programs (libclang-rt-14-dev)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "findings in " << build / "findings";
}

} // namespace
