/*
 * Creates, writes and renames temporary files beside a target, and removes leftovers by name. A
 * TemporaryFile is used in order: construction creates the file with mkostemp, write and syncData
 * fill it, and renameIntoPlace closes it and renames it over the target. Any failure throws, and
 * the destructor then removes a file that was not renamed. removeTemporaryFiles recognises
 * leftovers by the same six-character template that temporaryFileTemplate makes.
 */
#include "platform/temporary_files.hpp"

#include "platform/platform_error.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The number of X characters mkstemp requires at the end of a template, and so the length of the
// random part that isTemporaryFileName expects.
constexpr std::size_t randomCharacters = 6;

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/// Closes the folder when it goes.
struct OpenFolder {
    DIR* folder = nullptr;
    ~OpenFolder() {
        if (folder != nullptr)
            ::closedir(folder);
    }
};

} // namespace

std::string temporaryFileTemplate(const std::filesystem::path& folder, std::string_view prefix) {
    return (folder / (std::string(prefix) + std::string(randomCharacters, 'X'))).string();
}

bool isTemporaryFileName(std::string_view name, std::string_view prefix) {
    // With prefix ".tmp-", ".tmp-a1B2c3" is 11 characters (5 plus 6) and passes; ".tmp-a1B2c" and
    // ".tmp-a1B2c3.old" fail on length alone.
    if (name.size() != prefix.size() + randomCharacters || !name.starts_with(prefix))
        return false;
    const std::string_view random = name.substr(prefix.size());
    return std::all_of(random.begin(), random.end(), isLetterOrDigit);
}

std::size_t removeTemporaryFiles(const std::filesystem::path& folder, std::string_view prefix) {
    return removeTemporaryFiles(
        folder, [prefix](std::string_view name) { return isTemporaryFileName(name, prefix); });
}

std::size_t removeTemporaryFiles(const std::filesystem::path& folder,
                                 const std::function<bool(std::string_view name)>& isTemporary) {
    OpenFolder open{::opendir(folder.c_str())};
    if (open.folder == nullptr) {
        // A missing folder, or a path that is not a folder, counts as holding nothing rather than
        // as a failure.
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        throw systemCallError(errno, "read the folder " + folder.string());
    }
    // Each entry is examined and removed through the open folder, so that a name swapped for a link to
    // another folder meanwhile leads nowhere else.
    const int descriptor = ::dirfd(open.folder);
    std::size_t removed = 0;
    int failure = 0;
    std::string failedName;
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // and checked after the loop to tell the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(open.folder)) {
        const std::string_view name = entry->d_name;
        struct stat info {};
        // With AT_SYMLINK_NOFOLLOW a link is examined as itself, so a link with a matching name is
        // not S_ISREG and stays in place.
        if (!isTemporary(name) || ::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            errno = 0;
            continue;
        }
        if (::unlinkat(descriptor, entry->d_name, 0) == 0) {
            ++removed;
        } else if (errno != ENOENT && failure == 0) {
            failure = errno;
            failedName = name;
        }
        errno = 0;
    }
    if (errno != 0)
        throw systemCallError(errno, "read the folder " + folder.string());
    if (failure != 0)
        throw systemCallError(failure, "remove " + (folder / failedName).string());
    return removed;
}

TemporaryFile::TemporaryFile(std::filesystem::path target, std::string_view prefix)
    : target_(std::move(target)) {
    // A bare file name has no parent path, so the file is created in the current folder, on the
    // same file system as the target, as rename needs.
    const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    std::string name = temporaryFileTemplate(folder, prefix);
    // mkostemp creates the file with mode 0600.
    descriptor_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0)
        throw systemCallError(errno, "create a temporary file in " + folder.string());
    path_ = std::move(name);
}

TemporaryFile::~TemporaryFile() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    // Unless the rename succeeded, the temporary name is removed, also after a failed close or
    // rename.
    if (!renamed_)
        ::unlink(path_.c_str());
}

void TemporaryFile::setMode(mode_t mode) {
    if (::fchmod(descriptor_, mode) != 0)
        throw systemCallError(errno, "chmod " + path_.string());
}

void TemporaryFile::write(std::span<const std::string_view> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        if (!piece.empty())
            vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
    }
    std::size_t next = 0;
    while (next < vectors.size()) {
        // writev takes at most IOV_MAX vectors per call, so longer lists go in batches, each
        // resumed where the last write stopped.
        const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        ssize_t written = ::writev(descriptor_, vectors.data() + next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw systemCallError(errno, "write " + path_.string());
        }
        // Past the pieces written whole, then into the one written in part.
        while (next < vectors.size() && static_cast<std::size_t>(written) >= vectors[next].iov_len) {
            written -= static_cast<ssize_t>(vectors[next].iov_len);
            ++next;
        }
        // For pieces of 10 and 20 bytes and a write of 15, the loop passes the first piece with 5
        // left over; the second then starts 5 bytes in, with 15 to go.
        if (written > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + written;
            vectors[next].iov_len -= static_cast<std::size_t>(written);
        }
    }
}

void TemporaryFile::syncData() {
    if (::fdatasync(descriptor_) != 0)
        throw systemCallError(errno, "fdatasync " + path_.string());
}

int TemporaryFile::duplicateDescriptor() const {
    const int duplicate = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        throw systemCallError(errno, "dup " + path_.string());
    return duplicate;
}

void TemporaryFile::renameIntoPlace() {
    // A failure that only the close reports (a full disk on some file systems) fails the write too.
    const int closed = ::close(std::exchange(descriptor_, -1));
    if (closed != 0)
        throw systemCallError(errno, "close " + path_.string());
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        throw systemCallError(errno, "rename " + path_.string() + " to " + target_.string());
    renamed_ = true;
}

} // namespace corvane
