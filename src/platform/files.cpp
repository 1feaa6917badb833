/*
 * Wraps POSIX calls on paths and open files. Status queries map a missing path (ENOENT or ENOTDIR)
 * to no value and throw systemCallError for other failures; the file also covers removal, renaming
 * without replacing, folder listing, link reading, locking and bounded reads. replaceFile writes a
 * temporary file whose name starts with the target's prefix, syncs its data, can keep a duplicate
 * of its descriptor, then renames it into place. removeInterruptedWrites later finds leftovers by
 * that same prefix.
 */
#include "platform/files.hpp"

#include "platform/platform_error.hpp"
#include "platform/temporary_files.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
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
    // The prefix is the one removeInterruptedWrites searches for, so a temporary file left by a
    // process that died here can be found again.
    TemporaryFile temporary(path, temporaryFilePrefix(path));
    if (mode != 0600) {
        temporary.setMode(mode);
    }
    temporary.write(pieces);
    // The data and the size, which a reader needs, before the rename can make the file the new one.
    temporary.syncData();
    // Without keepOpen this stays a default OpenFile, which the writeFileAtomically overloads
    // discard.
    OpenFile kept;
    if (keepOpen) {
        // Taken before the rename, while the temporary still exists under its own name.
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

namespace {

FileStatus statusFrom(const struct stat& info) {
    FileStatus status;
    // A FIFO, a device or any other kind falls to other.
    status.type = S_ISREG(info.st_mode)    ? FileType::regular
                  : S_ISDIR(info.st_mode)  ? FileType::folder
                  : S_ISLNK(info.st_mode)  ? FileType::symbolicLink
                  : S_ISSOCK(info.st_mode) ? FileType::socket
                                           : FileType::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    // Keeps the setuid, setgid and sticky bits with rwx, and drops the type bits.
    status.permissions = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    return status;
}

/// Nothing stands at the path: it is missing, or a file stands where a folder of it should be.
bool isNothingThere(int errorNumber) {
    return errorNumber == ENOENT || errorNumber == ENOTDIR;
}

} // namespace

std::optional<FileStatus> linkStatus(const std::filesystem::path& path) {
    struct stat info {};
    // lstat reports a link itself, so a dangling link still has a status here, while fileStatus
    // gives none for it.
    if (::lstat(path.c_str(), &info) != 0) {
        if (isNothingThere(errno)) {
            return std::nullopt;
        }
        throw systemCallError(errno, "lstat " + path.string());
    }
    return statusFrom(info);
}

std::optional<FileStatus> fileStatus(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (isNothingThere(errno)) {
            return std::nullopt;
        }
        throw systemCallError(errno, "stat " + path.string());
    }
    return statusFrom(info);
}

FileStatus fileStatus(const OpenFile& file) {
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0) {
        throw systemCallError(errno, "fstat descriptor " + std::to_string(file.descriptor()));
    }
    return statusFrom(info);
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

void setMode(const std::filesystem::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) {
        throw systemCallError(errno, "chmod " + path.string());
    }
}

void createFolders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw systemCallError(error.value(), "create " + folder.string());
    }
}

bool removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    if (isNothingThere(errno)) {
        return false;
    }
    throw systemCallError(errno, "remove " + path.string());
}

bool removeAll(const std::filesystem::path& path) {
    // Checked without following links, so a link to a folder is unlinked rather than having its
    // target emptied.
    const std::optional<FileStatus> status = linkStatus(path);
    if (!status) {
        return false;
    }
    if (status->type != FileType::folder) {
        // Its result is unused: true reports what the lstat saw.
        removeFile(path);
        return true;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        throw systemCallError(error.value(), "remove " + path.string() + " with what it holds");
    }
    return true;
}

bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_NOREPLACE makes the check and the rename one step, so nothing appearing at `to` in
    // between is overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw systemCallError(errno, "rename " + from.string() + " to " + to.string());
}

std::vector<std::filesystem::path> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        entries.push_back(entry->path());
    }
    return entries;
}

std::optional<std::string> linkTarget(const std::filesystem::path& path) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminator and truncates silently, so a result filling the whole buffer is
    // treated as unreadable rather than returned cut short.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return std::nullopt;
    }
    return std::string(target, static_cast<std::size_t>(length));
}

std::optional<std::filesystem::path> resolvedPath(const std::filesystem::path& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(resolved);
}

FileLock lockExclusively(const OpenFile& file) {
    int result;
    do {
        // Retried only when a signal interrupted it; EWOULDBLOCK means another open file holds the
        // lock.
        result = ::flock(file.descriptor(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return FileLock::acquired;
    }
    return errno == EWOULDBLOCK ? FileLock::heldElsewhere : FileLock::failed;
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
        throw systemCallError(EFBIG, "read " + path.string() + " (larger than " +
                                         std::to_string(maximumSize) + " bytes, the most it can hold)");
    };
    // Refused from the measured size before any byte is read.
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
            // With maximumSize 100, a file measured at 90 that grew to 150 passes the size check
            // and is refused here once more than 100 bytes are held.
            tooLarge();
        }
    }
    return bytes;
}

std::optional<std::size_t> readFileStart(const std::filesystem::path& path, std::span<char> into) {
    // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal.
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
        // A read error other than EINTR ends the loop, and the bytes read so far are returned
        // rather than no value.
        if (count <= 0) {
            break;
        }
        length += static_cast<std::size_t>(count);
    }
    // The count of bytes read, from 0 up to into.size().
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
    // A one-piece span over `bytes`.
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
    // A bare name such as "history.json" has an empty parent, so its temporary files are looked
    // for in the current folder.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    try {
        return removeTemporaryFiles(folder, temporaryFilePrefix(path));
    } catch (const PlatformError& error) {
        // Rethrown with the same error code and a description naming the file whose leftovers were
        // being removed.
        throw systemCallError(static_cast<int>(error.code), "remove the temporary files of " + path.string());
    }
}

} // namespace corvane
