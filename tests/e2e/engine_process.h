#pragma once
// The engine as a child process on a pair of pipes, driven one command at a time as a GUI does.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace test_process {

// The engine as a child process. Reading waits at most a deadline, so a hang fails the test
// instead of stalling it.
class EngineProcess {
  public:
    explicit EngineProcess(const std::string& workingDirectory = "") {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(toChild[0]), close(toChild[1]), close(fromChild[0]), close(fromChild[1]);
            if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(127);
            execl(OSTRAVIK_BINARY, OSTRAVIK_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
    }
    ~EngineProcess() {
        if (input >= 0) close(input);
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(input, text.data(), text.size()), ssize_t(text.size())) << line;
    }
    // Every line up to and including the first that starts with prefix; the last line is not the
    // awaited one when the deadline passed or the engine ended first.
    std::vector<std::string> ReadUntil(const std::string& prefix, int timeoutMs = 60000) {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (std::string line; NextLine(line, deadline);) {
            lines.push_back(line);
            if (line.starts_with(prefix)) return lines;
        }
        lines.push_back("(no line starting with \"" + prefix + "\")");
        return lines;
    }
    std::string Await(const std::string& prefix, int timeoutMs = 60000) {
        return ReadUntil(prefix, timeoutMs).back();
    }
    // The lines that arrive within the time.
    std::vector<std::string> ReadFor(int ms) {
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (std::string line; NextLine(line, deadline);) lines.push_back(line);
        return lines;
    }
    // std::vector<std::string> answered to "uci" (from the "id" lines to "uciok").
    std::vector<std::string> Handshake() {
        Send("uci");
        std::vector<std::string> lines = ReadUntil("uciok");
        lines.erase(
            std::remove_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("Initialization Time: "); }),
            lines.end());
        return lines;
    }
    // Closes standard input and waits for the exit; the status, or -1 when the engine did not end
    // normally within the time.
    int Finish(int timeoutMs = 30000) {
        if (input >= 0) close(input);
        input = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    std::string Remaining() const { return buffer; }

  private:
    bool NextLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd fd{output, POLLIN, 0};
            if (poll(&fd, 1, int(left)) <= 0) return false;
            char chunk[4096];
            const ssize_t n = read(output, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer.append(chunk, size_t(n));
        }
    }

    pid_t pid = -1;
    int input = -1;
    int output = -1;
    bool exited = false;
    std::string buffer;
};

} // namespace test_process
