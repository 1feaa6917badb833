#include "bridge_core/file_reading.hpp"

#include "bridge_core/open_file.hpp"
#include "bridge_core/store_errors.hpp"
#include "platform/platform_error.hpp"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

bool somethingExistsAt(const std::filesystem::path& path) {
    struct stat info {};
    // A file standing where a folder of the path should be means there is nothing at the path either.
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string readWholeFile(const std::filesystem::path& path) {
    // Opening a FIFO for reading waits for a writer, for ever: the file is opened without waiting, and
    // read only when it is a regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        throw posixError(errno, "open " + path.string());
    }
    const OpenFile opened(descriptor);
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        throw posixError(errno, "stat " + path.string());
    }
    if (!S_ISREG(info.st_mode)) {
        throw PlatformError("POSIX", EINVAL, "read " + path.string() + ": not a regular file");
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw posixError(errno, "read " + path.string());
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

} // namespace corvane
