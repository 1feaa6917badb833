#pragma once

#include <filesystem>
#include <sys/types.h>
#include <utility>

namespace corvane {

/// An open file descriptor, closed when the value goes.
class OpenFile {
public:
    /// Opens `path` with the flags and mode of open(2), close-on-exec, again when a signal interrupts the
    /// call; a value that is not open when it fails, with errno telling why.
    static OpenFile open(const std::filesystem::path& path, int flags, mode_t mode = 0);

    OpenFile() = default;
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    OpenFile(OpenFile&& other) noexcept : descriptor_(other.release()) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    ~OpenFile();

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_ = -1;
};

} // namespace corvane
