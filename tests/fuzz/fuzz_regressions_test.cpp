// The inputs the fuzz targets start from, and every input that once made one fail, fed to the same
// entry functions the libFuzzer programs call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/book_target.h"
#include "../../fuzz/fen_target.h"
#include "../../fuzz/syzygy_target.h"
#include "../../fuzz/uci_target.h"
#include "../../fuzz/xboard_target.h"
#include "e2e/process.h"

namespace {

namespace fs = std::filesystem;

using Entry = int (*)(const uint8_t*, size_t);

// One case for an entry function: name only labels a failure message, bytes is the exact content
// handed over, NUL bytes included.
struct Input {
    std::string name;
    std::string bytes;
};

// A folder that does not exist is skipped, so a target without a regressions folder still runs on
// its corpus. directory_iterator gives the files in no fixed order, and the failures come out in
// that same order.
std::vector<Input> InputsIn(const std::vector<fs::path>& folders) {
    std::vector<Input> inputs;
    for (const fs::path& folder : folders) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& file : fs::directory_iterator(folder)) {
            std::ifstream stream(file.path(), std::ios::binary);
            inputs.push_back({file.path().string(), std::string(std::istreambuf_iterator<char>(stream), {})});
        }
    }
    return inputs;
}

// Reads from the source tree, so a new file in either folder is picked up at the next run without
// a change or a rebuild here.
std::vector<Input> RepositoryInputs(const std::string& target) {
    const fs::path fuzz = fs::path(OSTRAVIK_SOURCE_DIR) / "fuzz";
    return InputsIn({fuzz / "corpus" / target, fuzz / "regressions" / target});
}

// Runs each input in a child process of its own, with standard output silenced (the protocol
// output of a session), and returns the failures: a broken invariant or anything else thrown, a
// fatal signal, or no end within 20 s (a hung session).
std::vector<std::string> Failures(Entry entry, const std::vector<Input>& inputs) {
    std::vector<std::string> failures;
    fuzz::SetUp(); // once here rather than in every child
    // fork copies whatever is still buffered, so both buffers are emptied first to keep pending
    // text out of the children.
    std::cout.flush();
    fflush(stdout);
    for (const Input& input : inputs) {
        // Carries the text of an exception back to the parent: the child writes to report[1], the
        // parent reads from report[0].
        int report[2];
        if (pipe(report) != 0) {
            failures.push_back("no pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            const int null = open("/dev/null", O_WRONLY);
            // Replacing descriptor 1 itself silences std::cout and printf alike, while standard
            // error stays visible.
            dup2(null, 1);
            std::string message;
            try {
                entry(reinterpret_cast<const uint8_t*>(input.bytes.data()), input.bytes.size());
            } catch (const std::exception& e) {
                message = e.what();
            }
            (void)!write(report[1], message.data(), message.size());
            // _exit skips atexit handlers, static destructors and buffer flushing, and keeps the
            // child from returning into its copy of the test runner.
            _exit(message.empty() ? 0 : 1);
        }
        // The read loop below stops at end of file, which comes only once no write end is open,
        // the parent's own copy included.
        close(report[1]);
        int status = 0;
        bool ended = false;
        // With WNOHANG waitpid returns 0 while the child runs and its pid once it has ended. 2000
        // rounds of 10 ms make the 20 s.
        for (int waited = 0; waited < 20000 && !ended; waited += 10) {
            ended = waitpid(child, &status, WNOHANG) == child;
            if (!ended) usleep(10000);
        }
        std::string message;
        char buffer[512];
        if (!ended) {
            kill(child, SIGKILL);
            // SIGKILL cannot be caught or ignored, so a blocking wait is fine here; it reaps the
            // child, which would otherwise stay behind as a zombie.
            waitpid(child, &status, 0);
            message = "no end within 20 s";
        } else if (WIFSIGNALED(status)) {
            message = std::string("killed by ") + strsignal(WTERMSIG(status));
        } else {
            for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
                message.append(buffer, size_t(n));
            // A nonzero status with an empty pipe did not come from the catch above: something in
            // the child ended the process itself, and the status is all there is to report.
            if (message.empty() && WEXITSTATUS(status) != 0)
                message = "exit status " + std::to_string(WEXITSTATUS(status));
        }
        close(report[0]);
        if (!message.empty()) failures.push_back(input.name + ": " + message);
    }
    return failures;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(FuzzRegressions, SeedsAndFormerFindingsPass) {
    const struct {
        const char* target;
        Entry entry;
    } targets[] = {{"fen", fuzz::FuzzFen},
                   {"uci", fuzz::FuzzUci},
                   {"xboard", fuzz::FuzzXBoard},
                   {"book", fuzz::FuzzBook}};
    for (const auto& t : targets) {
        const std::vector<Input> inputs = RepositoryInputs(t.target);
        // Without this a wrong path or an empty folder would let the target pass with nothing run.
        // It does not stop the loop, so the remaining targets still get their turn.
        EXPECT_FALSE(inputs.empty()) << "no inputs for " << t.target;
        const std::vector<std::string> failures = Failures(t.entry, inputs);
        EXPECT_TRUE(failures.empty()) << Joined(failures);
    }
}

// The table target's inputs are real tables from the reference data, behind their selector byte,
// and the tables that once made it fail.
TEST(FuzzRegressions, RealTablesAndFormerFindingsPassTheTableTarget) {
    const fs::path tables = test_process::TestDataDir() / "syzygy";
    if (!fs::is_directory(tables)) GTEST_SKIP() << "no tablebases at " << tables;
    std::vector<Input> inputs = RepositoryInputs("syzygy");
    const std::vector<std::string>& codes = fuzz::TableMaterials();
    for (size_t i = 0; i < codes.size(); ++i) {
        for (const char* extension : {".rtbw", ".rtbz"}) {
            std::ifstream stream(tables / (codes[i] + extension), std::ios::binary);
            if (!stream) continue;
            std::string bytes(std::istreambuf_iterator<char>(stream), {});
            const char selector = char(i | (extension[3] == 'z' ? 0x80 : 0));
            // The selector byte stands in place of the file's first four bytes, the table's magic
            // number. substr throws for a file shorter than that.
            inputs.push_back({codes[i] + extension, selector + bytes.substr(4)});
        }
    }
    // Tables that cannot be opened are skipped silently above, so this count is what reveals a
    // folder that is largely empty. The repository inputs count towards it too.
    ASSERT_GE(inputs.size(), 70u);
    const std::vector<std::string> failures = Failures(fuzz::FuzzSyzygy, inputs);
    EXPECT_TRUE(failures.empty()) << Joined(failures);
}

} // namespace
