#include "platform/files.hpp"

#include "platform/platform_error.hpp"
#include "platform/temporary_files.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

/// What the names of a file's temporary files begin with: ".history.json." for "history.json".
std::string temporaryFilePrefix(const std::filesystem::path& file) {
    // Appended, not "." + name: GCC 12 at -O3 takes inserting at the front for an overlapping copy.
    std::string prefix = ".";
    prefix += file.filename().string();
    prefix += '.';
    return prefix;
}

OpenFile replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces, mode_t mode,
                     bool keepOpen) {
    TemporaryFile temporary(path, temporaryFilePrefix(path));
    if (mode != 0600) {
        temporary.setMode(mode);
    }
    temporary.write(pieces);
    // The data and the size, which a reader needs, before the rename can make the file the new one.
    temporary.syncData();
    OpenFile kept;
    if (keepOpen) {
        kept = OpenFile(temporary.duplicateDescriptor());
    }
    // The folder is not synced: the new name reaches the disk with the file system's next commit, and a
    // power loss before then leaves the old file in place, whole.
    temporary.renameIntoPlace();
    return kept;
}

} // namespace

bool somethingExistsAt(const std::filesystem::path& path) {
    struct stat info {};
    // A file standing where a folder of the path should be means there is nothing at the path either.
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string readWholeFile(const std::filesystem::path& path, std::uint64_t maximumSize) {
    // Opening a FIFO for reading waits for a writer, for ever: the file is opened without waiting, and
    // read only when it is a regular file.
    const OpenFile opened = OpenFile::open(path, O_RDONLY | O_NONBLOCK);
    if (!opened.isOpen()) {
        throw systemCallError(errno, "open " + path.string());
    }
    const int descriptor = opened.descriptor();
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        throw systemCallError(errno, "stat " + path.string());
    }
    if (!S_ISREG(info.st_mode)) {
        throw systemCallError(EINVAL, "read " + path.string() + ": not a regular file");
    }
    const auto tooLarge = [&] {
        throw systemCallError(EFBIG, "read " + path.string() + " (larger than " + std::to_string(maximumSize) +
                                    " bytes, the most it can hold)");
    };
    if (static_cast<std::uint64_t>(info.st_size) > maximumSize) {
        tooLarge();
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw systemCallError(errno, "read " + path.string());
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        // The file may have grown since it was measured.
        if (bytes.size() > maximumSize) {
            tooLarge();
        }
    }
    return bytes;
}

std::optional<std::size_t> readFileStart(const std::filesystem::path& path, std::span<char> into) {
    const OpenFile opened = OpenFile::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!opened.isOpen()) {
        return std::nullopt;
    }
    std::size_t length = 0;
    while (length < into.size()) {
        const ssize_t count = ::read(opened.descriptor(), into.data() + length, into.size() - length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        length += static_cast<std::size_t>(count);
    }
    return length;
}

std::optional<std::string> readFileStart(const std::filesystem::path& path, std::size_t maximumBytes) {
    const OpenFile opened = OpenFile::open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (!opened.isOpen()) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    while (contents.size() < maximumBytes) {
        const ssize_t count =
            ::read(opened.descriptor(), buffer, std::min(sizeof buffer, maximumBytes - contents.size()));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    writeFileAtomically(path, std::span<const std::string_view>(&bytes, 1), mode);
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         mode_t mode) {
    replaceFile(path, pieces, mode, false);
}

OpenFile writeFileAtomicallyKeepingOpen(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces, mode_t mode) {
    return replaceFile(path, pieces, mode, true);
}

std::size_t removeInterruptedWrites(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    try {
        return removeTemporaryFiles(folder, temporaryFilePrefix(path));
    } catch (const PlatformError& error) {
        throw systemCallError(static_cast<int>(error.code), "remove the temporary files of " + path.string());
    }
}

} // namespace corvane
