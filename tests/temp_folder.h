#pragma once
// Files for tests: a fresh folder that is removed with its contents afterwards, and whole-file reads.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_files {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A fresh empty folder named after the prefix, removed with its contents at the end of the test.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string& prefix) {
        path = std::filesystem::temp_directory_path() /
               (prefix + std::to_string(getpid()) + "_" + std::to_string(++count));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& Path() const { return path; }

  private:
    std::filesystem::path path;
    static inline int count = 0;
};

} // namespace test_files
