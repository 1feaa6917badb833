#include "bridge_core/store_files.hpp"

#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/platform_error.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/log.hpp"
#include "platform/system_error_text.hpp"
#include "platform/temporary_files.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

/// What the names of a document's temporary files begin with: ".history.json." for "history.json".
std::string temporaryFilePrefix(const std::filesystem::path& document) {
    // Appended, not "." + name: GCC 12 at -O3 takes inserting at the front for an overlapping copy.
    std::string prefix = ".";
    prefix += document.filename().string();
    prefix += '.';
    return prefix;
}

/// Closes the descriptor and removes the temporary file unless the write went through.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
        auto pattern = temporaryFileTemplate(folder, temporaryFilePrefix(target));
        name_.assign(pattern.begin(), pattern.end());
        name_.push_back('\0');
        // mkostemp creates the file with mode 0600.
        descriptor_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (descriptor_ < 0) {
            throw posixError(errno, "create a temporary file");
        }
    }
    ~TemporaryFile() {
        closeDescriptor();
        if (!committed_) {
            ::unlink(name_.data());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void setMode(mode_t mode) {
        if (::fchmod(descriptor_, mode) != 0) {
            throw posixError(errno, "chmod");
        }
    }

    /// Writes the pieces in order and flushes the file's data to the disk. With `keepOpen`, returns the
    /// file still open.
    OpenFile write(std::span<const std::string_view> pieces, bool keepOpen) {
        std::vector<iovec> vectors;
        vectors.reserve(pieces.size());
        for (std::string_view piece : pieces) {
            if (!piece.empty()) {
                vectors.push_back(iovec{const_cast<char*>(piece.data()), piece.size()});
            }
        }
        std::size_t next = 0;
        while (next < vectors.size()) {
            const int count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
            ssize_t written = ::writev(descriptor_, vectors.data() + next, count);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw posixError(errno, "write");
            }
            // Past the pieces written whole, then into the one written in part.
            while (next < vectors.size() && static_cast<std::size_t>(written) >= vectors[next].iov_len) {
                written -= static_cast<ssize_t>(vectors[next].iov_len);
                ++next;
            }
            if (written > 0) {
                vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + written;
                vectors[next].iov_len -= static_cast<std::size_t>(written);
            }
        }
        // The data and the size, which a reader needs, before the rename can make the file the document.
        if (::fdatasync(descriptor_) != 0) {
            throw posixError(errno, "fdatasync");
        }
        // The descriptor written through is closed either way, so that a failure a close reports is
        // thrown as before; the one kept is another descriptor of the same file.
        OpenFile kept;
        if (keepOpen) {
            const int duplicate = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
            if (duplicate < 0) {
                throw posixError(errno, "dup");
            }
            kept = OpenFile(duplicate);
        }
        if (closeDescriptor() != 0) {
            throw posixError(errno, "close");
        }
        return kept;
    }

    void renameTo(const std::filesystem::path& target) {
        if (::rename(name_.data(), target.c_str()) != 0) {
            throw posixError(errno, "rename");
        }
        committed_ = true;
    }

private:
    int closeDescriptor() {
        int result = 0;
        if (descriptor_ >= 0) {
            result = ::close(descriptor_);
            descriptor_ = -1;
        }
        return result;
    }

    std::vector<char> name_;
    int descriptor_ = -1;
    bool committed_ = false;
};

} // namespace

void ensureDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw posixError(error.value(), "create " + directory.string());
    }
    if (::chmod(directory.c_str(), 0700) != 0) {
        throw storageError("Application Support permissions could not be applied.");
    }
}

StructuredError storageError(const std::string& message) {
    return StructuredError(ErrorCode::historyStorageFailed, message, "history_storage", std::nullopt, true,
                           "Check local disk permissions and available space, then retry.");
}

PlatformError posixError(int errorNumber, const std::string& what) {
    return PlatformError("POSIX", errorNumber, what + ": " + systemErrorText(errorNumber));
}

bool somethingExistsAt(const std::filesystem::path& path) {
    struct stat info {};
    // A file standing where a folder of the path should be means there is nothing at the path either.
    return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string readWholeFile(const std::filesystem::path& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw posixError(errno, "open " + path.string());
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            int saved = errno;
            ::close(descriptor);
            throw posixError(saved, "read " + path.string());
        }
        if (count == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return bytes;
}

std::filesystem::path setAsideUnreadableDocument(const std::filesystem::path& path) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = path.string() + ".unreadable-" + stamp;
    for (int attempt = 1;; ++attempt) {
        const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            logging::core().warn("{} could not be loaded; kept it as {} before saving a new one",
                                 path.string(), aside);
            return aside;
        }
        if (errno != EEXIST || attempt >= 100) {
            throw posixError(errno, "move " + path.string() + " aside");
        }
    }
}

namespace {

OpenFile replaceFile(const std::filesystem::path& path, std::span<const std::string_view> pieces, mode_t mode,
                     bool keepOpen) {
    TemporaryFile temporary(path);
    if (mode != 0600) {
        temporary.setMode(mode);
    }
    OpenFile kept = temporary.write(pieces, keepOpen);
    // The folder is not synced: the new name reaches the disk with the file system's next commit, and a
    // power loss before then leaves the old document in place, whole.
    temporary.renameTo(path);
    return kept;
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         mode_t mode) {
    replaceFile(path, pieces, mode, false);
}

OpenFile writeFileAtomicallyKeepingOpen(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces, mode_t mode) {
    return replaceFile(path, pieces, mode, true);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        OpenFile closing(release());
        descriptor_ = other.release();
    }
    return *this;
}

OpenFile::~OpenFile() {
    // The files kept open were written and synced before: a failed close here loses nothing.
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

DeferredCloser::~DeferredCloser() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void DeferredCloser::close(OpenFile file) {
    if (!file.isOpen()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(file));
        if (!thread_.joinable()) {
            thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        }
    }
    wake_.notify_one();
}

void DeferredCloser::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return !pending_.empty(); });
        std::vector<OpenFile> closing = std::move(pending_);
        pending_.clear();
        if (closing.empty() && stop.stop_requested()) {
            return;
        }
        lock.unlock();
        closing.clear();
        lock.lock();
    }
}

void removeStaleTemporaryFiles(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    try {
        const std::size_t removed = removeTemporaryFiles(folder, temporaryFilePrefix(path));
        if (removed > 0) {
            logging::core().info("removed {} temporary file(s) of {} that an interrupted save left", removed,
                                 path.string());
        }
    } catch (const std::system_error& error) {
        throw posixError(error.code().value(), "remove the temporary files of " + path.string());
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    writeFileAtomically(path, std::span<const std::string_view>(&bytes, 1), mode);
}

} // namespace corvane
