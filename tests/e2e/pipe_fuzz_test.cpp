// The pipe fuzzer (fuzz/pipe_fuzz.py): a short run of each protocol on the built engine, and a run on
// a stand-in engine that crashes on one command, to show that a crash is found, saved and replayed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;

// Runs the Python fuzzer as a child process and judges it by its exit status and printed text. The
// tests expect status 0 when nothing is found and 1 when there is a finding. Fuzz builds the shell
// command, echoes the captured output to the test log and returns it for the checks. Without
// python3 the fixture skips its tests before any command runs.
class LongPipeFuzz : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test_process::FindProgram("python3").empty()) GTEST_SKIP() << "python3 is not installed";
    }
    static test_process::Outcome Fuzz(const std::string& engine, const std::string& arguments) {
        // Run captures standard output alone, so 2>&1 brings the script's error text into Output
        // too. The arguments are pasted in unquoted, so callers put quotes around their own paths.
        const std::string command = "python3 '" + std::string(OSTRAVIK_SOURCE_DIR) + "/fuzz/pipe_fuzz.py' '" +
                                    engine + "' " + arguments + " 2>&1";
        test_process::Outcome outcome = test_process::Run(command, "");
        std::cout << outcome.Output;
        return outcome;
    }
    static fs::path Findings() { return fs::path(OSTRAVIK_BINARY).parent_path() / "pipe-fuzz-findings"; }
};

TEST_F(LongPipeFuzz, TwentySecondsOfEachProtocolFindNothing) {
    for (const char* protocol : {"uci", "xboard"}) {
        const test_process::Outcome outcome =
            Fuzz(OSTRAVIK_BINARY, std::string("--protocol ") + protocol + " --seed 1 --seconds 20 " +
                                      "--findings '" + Findings().string() + "'");
        EXPECT_EQ(outcome.ExitStatus, 0) << protocol << ": findings in " << Findings();
        // Status 0 is not enough: the protocol's own line must also appear, which shows that this
        // protocol was reported on.
        EXPECT_NE(outcome.Output.find(std::string(protocol) + ": "), std::string::npos) << outcome.Output;
    }
}

// A UCI engine that answers the handshake and "isready", and dies of SIGSEGV on the lines of one
// pattern (a shell "case" pattern).
fs::path StandIn(const fs::path& folder, const std::string& crashPattern) {
    const fs::path script = folder / "engine.sh";
    // The shell takes the first matching branch, so crashPattern wins over the handshake answers
    // but not over quit. The temporary stream closes at the end of this statement, so the script
    // is complete before it is run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "while read -r line; do\n"
                             "  case \"$line\" in\n"
                             "    quit*) exit 0 ;;\n"
                          << "    " << crashPattern << ") kill -SEGV $$ ;;\n"
                          << "    uci*) echo uciok ;;\n"
                             "    isready*) echo readyok ;;\n"
                             "  esac\n"
                             "done\n";
    // A newly created stream file has no execute permission, which the script needs to be started
    // as a program.
    chmod(script.c_str(), 0755);
    return script;
}

TEST_F(LongPipeFuzz, ACrashIsFoundSavedAndReplayed) {
    // The process id keeps test processes running at the same time apart.
    const fs::path folder = fs::temp_directory_path() / ("ostravik_pipefuzz_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path engine = StandIn(folder, "eval*");
    const fs::path findings = folder / "findings";
    const test_process::Outcome outcome =
        Fuzz(engine.string(), "--seed 3 --seconds 60 --findings '" + findings.string() + "'");
    EXPECT_NE(outcome.Output.find("FINDING: crash: signal 11"), std::string::npos) << outcome.Output;
    EXPECT_EQ(outcome.ExitStatus, 1);
    fs::path saved;
    for (const auto& entry : fs::directory_iterator(findings))
        if (entry.path().extension() == ".in") saved = entry.path();
    ASSERT_FALSE(saved.empty()) << outcome.Output;
    // The replay starts the same script again, so the folder must stay until this run is over.
    const test_process::Outcome again = Fuzz(engine.string(), "--replay '" + saved.string() + "'");
    EXPECT_EQ(again.ExitStatus, 1);
    EXPECT_NE(again.Output.find("FINDING: crash: signal 11"), std::string::npos) << again.Output;
    fs::remove_all(folder);
}

} // namespace
