#pragma once
// The files this process holds open, as the kernel lists its descriptors.

#include <filesystem>
#include <string>
#include <system_error>

namespace book_test {

// Descriptors of this process open on file; with replaced, on the file that stood at that path
// before another was moved over it.
inline int DescriptorsOn(const std::filesystem::path& file, bool replaced = false) {
    const std::string target =
        std::filesystem::weakly_canonical(file).string() + (replaced ? " (deleted)" : "");
    int count = 0;
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path link = std::filesystem::read_symlink(descriptor.path(), error);
        if (!error && link.string() == target) ++count;
    }
    return count;
}

} // namespace book_test
