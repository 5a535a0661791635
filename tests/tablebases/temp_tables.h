/*
 * Copies chosen table files into a new directory at construction, lets a test read, rewrite or
 * shorten them there, and deletes the directory at destruction, leaving the reference tables
 * untouched.
 */
#pragma once
// A temporary directory holding copies of some reference tables, which a test may damage.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "syzygy_data.h"

namespace syzygy_test {

class TempTables {
  public:
    explicit TempTables(const std::vector<std::string>& files) {
        static int count = 0;
        // The process id separates test programs running at once, and the counter separates
        // objects within one; clearing first drops leftovers under a reused id.
        path = std::filesystem::temp_directory_path() /
               ("ostravik-tables-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        for (const std::string& file : files)
            std::filesystem::copy_file(std::filesystem::path(SyzygyDirectory()) / file, path / file);
    }
    ~TempTables() { std::filesystem::remove_all(path); }
    // A copy would delete the directory while the other object still uses it.
    TempTables(const TempTables&) = delete;
    TempTables& operator=(const TempTables&) = delete;

    std::string Path() const { return path.string(); }
    std::string File(const std::string& name) const { return (path / name).string(); }

    std::vector<char> Read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the whole content, so shorter bytes leave no old tail.
    void Write(const std::string& name, const std::vector<char>& bytes) const {
        std::ofstream out(path / name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    void Truncate(const std::string& name, size_t size) const {
        std::filesystem::resize_file(path / name, size);
    }

  private:
    std::filesystem::path path;
};

} // namespace syzygy_test
