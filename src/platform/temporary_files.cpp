#include "platform/temporary_files.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane {

namespace {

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
    if (name.size() != prefix.size() + randomCharacters || !name.starts_with(prefix))
        return false;
    const std::string_view random = name.substr(prefix.size());
    return std::all_of(random.begin(), random.end(), isLetterOrDigit);
}

std::size_t removeTemporaryFiles(const std::filesystem::path& folder, std::string_view prefix) {
    OpenFolder open{::opendir(folder.c_str())};
    if (open.folder == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        throw std::system_error(errno, std::generic_category(), "read the folder " + folder.string());
    }
    // Each entry is examined and removed through the open folder, so that a name swapped for a link to
    // another folder meanwhile leads nowhere else.
    const int descriptor = ::dirfd(open.folder);
    std::size_t removed = 0;
    int failure = 0;
    std::string failedName;
    errno = 0;
    while (const dirent* entry = ::readdir(open.folder)) {
        const std::string_view name = entry->d_name;
        struct stat info {};
        if (!isTemporaryFileName(name, prefix) ||
            ::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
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
        throw std::system_error(errno, std::generic_category(), "read the folder " + folder.string());
    if (failure != 0)
        throw std::system_error(failure, std::generic_category(), "remove " + (folder / failedName).string());
    return removed;
}

} // namespace corvane
