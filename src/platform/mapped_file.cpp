/*
 * Owns a read-only mapping of one regular file. Map sets data and size together, only after mmap
 * succeeds, and closes its descriptor on every path. Unmap clears both fields, so it can be
 * repeated; the destructor, Map and move assignment rely on that.
 */
#include "platform/mapped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

// The source is left unmapped, so its destructor cannot release the pages taken over here; its
// error code is only copied.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)), error(other.error) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Unmap();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        error = other.error;
    }
    return *this;
}

MappedFile::Status MappedFile::Map(const std::string& path) {
    // Goes first, so a failed Map leaves no data of the earlier file behind.
    Unmap();
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return Status::OPEN_ERROR;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = errno;
        ::close(fd);
        return Status::STAT_ERROR;
    }
    // mmap refuses a length of 0; an empty file simply has no data.
    if (info.st_size == 0) {
        ::close(fd);
        return Status::OK;
    }
    void* view = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        // Saved before close, which may overwrite errno.
        error = errno;
        ::close(fd);
        return Status::VIEW_ERROR;
    }
    ::close(fd); // the mapping keeps the file open
    data = static_cast<const uint8_t*>(view);
    size = size_t(info.st_size);
    return Status::OK;
}

void MappedFile::Unmap() {
    if (data) ::munmap(const_cast<uint8_t*>(data), size);
    data = nullptr;
    size = 0;
}

bool FileReadable(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // A directory also opens with O_RDONLY, so a successful open alone proves too little.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

} // namespace platform
