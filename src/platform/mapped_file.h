#pragma once
// Read-only memory mapping of a whole file (the tablebase files): open + fstat + mmap, shared and
// read-only, so that every process probing the same file shares its pages.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class MappedFile {
  public:
    enum class Status { OK, OPEN_ERROR, STAT_ERROR, VIEW_ERROR };

    MappedFile() = default;
    ~MappedFile() { Unmap(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    // Maps path as a whole. An empty file is mapped with no data (size 0, OK). On failure the
    // object stays unmapped and Error() holds the operating system's error number.
    Status Map(const std::string& path);
    void Unmap();

    const uint8_t* Data() const { return data; }
    size_t Size() const { return size; }
    bool IsMapped() const { return data != nullptr; }
    int Error() const { return error; }

  private:
    const uint8_t* data = nullptr;
    size_t size = 0;
    int error = 0;
};

// Whether path names a file that can be opened for reading.
bool FileReadable(const std::string& path);

} // namespace platform
