#include "bridge_core/store_files.hpp"

#include "bridge_models/error_code.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/platform_error.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/log.hpp"
#include "platform/system_error_text.hpp"
#include "platform/temporary_files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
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

VersionedDocument::VersionedDocument(std::filesystem::path path, std::int64_t schemaVersion,
                                     DateForm dateForm, std::string typeName)
    : path_(std::move(path)), schemaVersion_(schemaVersion), dateForm_(dateForm),
      typeName_(std::move(typeName)) {}

bool VersionedDocument::load(const StructuredError& unsupportedSchema,
                             const std::function<void(const JSONObjectReader& members)>& readMembers) {
    unreadable_ = false;
    if (!somethingExistsAt(path_)) {
        return false;
    }
    // Until a write has moved it aside, the document that fails here holds the user's only copy.
    unreadable_ = true;
    const nlohmann::json json = parseJSONText(readWholeFile(path_));
    const JSONObjectReader members(json, dateForm_, typeName_);
    // The version decides how the rest reads, so a newer document is told apart from a broken one.
    if (members.required<std::int64_t>("schemaVersion") != schemaVersion_) {
        throw unsupportedSchema;
    }
    readMembers(members);
    unreadable_ = false;
    return true;
}

void VersionedDocument::setAsideIfUnreadable() {
    if (!unreadable_) {
        return;
    }
    if (somethingExistsAt(path_)) {
        setAsideUnreadableDocument(path_);
    }
    unreadable_ = false;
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
    try {
        TemporaryFile temporary(path, temporaryFilePrefix(path));
        if (mode != 0600) {
            temporary.setMode(mode);
        }
        temporary.write(pieces);
        // The data and the size, which a reader needs, before the rename can make the file the document.
        temporary.syncData();
        OpenFile kept;
        if (keepOpen) {
            kept = OpenFile(temporary.duplicateDescriptor());
        }
        // The folder is not synced: the new name reaches the disk with the file system's next commit, and
        // a power loss before then leaves the old document in place, whole.
        temporary.renameIntoPlace();
        return kept;
    } catch (const std::system_error& error) {
        throw PlatformError("POSIX", error.code().value(), error.what());
    }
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
