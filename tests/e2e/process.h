#pragma once
// Helpers of the tests that drive programs through their standard input and output.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_process {

struct Outcome {
    std::string Output;  // everything written to standard output
    int ExitStatus = -1; // -1 when the program did not exit normally
};

// Runs a shell command with the given text as its standard input (written to a temporary file
// first, so the program sees a real end of input) and collects its standard output.
inline Outcome Run(const std::string& command, const std::string& input) {
    namespace fs = std::filesystem;
    static int runs = 0;
    const fs::path inputFile = fs::temp_directory_path() / ("ostravik_input_" + std::to_string(getpid()) +
                                                            "_" + std::to_string(++runs) + ".txt");
    {
        std::ofstream file(inputFile, std::ios::binary);
        file << input;
    }
    Outcome outcome;
    FILE* pipe = popen((command + " < '" + inputFile.string() + "'").c_str(), "r");
    if (pipe) {
        char buffer[65536];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.Output.append(buffer, n);
        const int status = pclose(pipe);
        if (status != -1 && WIFEXITED(status)) outcome.ExitStatus = WEXITSTATUS(status);
    }
    fs::remove(inputFile);
    return outcome;
}

// The engine built beside the tests.
inline Outcome RunEngine(const std::string& input, const std::string& arguments = "") {
    return Run(std::string("'") + OSTRAVIK_BINARY + "' " + arguments, input);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Full path of an executable found on PATH (or in /usr/games, where Debian puts engines); empty if none.
inline std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/games";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The reference data: $OSTRAVIK_TEST_DATA, else tests/data in the repository.
inline std::filesystem::path TestDataDir() {
    if (const char* dir = std::getenv("OSTRAVIK_TEST_DATA"); dir && *dir) return dir;
    return std::filesystem::path(OSTRAVIK_SOURCE_DIR) / "tests" / "data";
}

} // namespace test_process
