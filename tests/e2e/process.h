#pragma once
// Helpers of the tests that drive programs through their standard input and output.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The words of a line, split at white space.
inline std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The move of a "bestmove" line; empty for any other line.
inline std::string BestMoveOf(const std::string& line) {
    std::istringstream words(line);
    std::string word, move;
    words >> word >> move;
    return word == "bestmove" ? move : "";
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

// python-chess 1.11, pure Python, in the shared tools beside the repository: put on PYTHONPATH.
inline std::filesystem::path PythonChessDir() {
    return std::filesystem::path(OSTRAVIK_SOURCE_DIR) / ".." / "shared" / "tools" / "python-chess";
}

} // namespace test_process
