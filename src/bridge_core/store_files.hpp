#pragma once

// What the history and settings stores share: the folder preparation, the store encoder, the reading of
// a versioned document, the atomic document write and the storage errors.

#include "bridge_models/json_coding_fwd.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

class JSONObjectReader;
class PlatformError;
class StructuredError;

/// Creates `directory` with any missing parents and sets it (only it, on every call) to mode 0700. A
/// failed creation throws the platform's error (PlatformError, domain "POSIX"); a failed chmod throws
/// "HISTORY_STORAGE_FAILED" with "Application Support permissions could not be applied.".
void ensureDirectory(const std::filesystem::path& directory);

/// The encoder of both store documents: dates as ISO 8601 in UTC with whole seconds
/// ("2026-01-02T03:04:05Z"), text pretty-printed with the keys of every object sorted.
class StoreEncoder {
public:
    StoreEncoder() = delete;

    /// The date form of the documents; fractions of a second are dropped.
    static constexpr DateForm dateForm = DateForm::iso8601WholeSeconds;
    /// The spaces a level of the documents' text is indented by.
    static constexpr int indent = 2;
};

/// A "HISTORY_STORAGE_FAILED" error of the stores with the given message.
StructuredError storageError(const std::string& message);

/// The platform's error value for a failed system call: domain "POSIX", the errno value and its text.
PlatformError posixError(int errorNumber, const std::string& what);

/// True unless nothing at all exists at `path` (a dangling link counts as something; a path through a
/// file holds nothing).
bool somethingExistsAt(const std::filesystem::path& path);

/// The whole file. Throws PlatformError, also for anything that is not a regular file (a FIFO, a folder,
/// a device), which it refuses without waiting on it.
std::string readWholeFile(const std::filesystem::path& path);

/// Moves a document that exists but failed to load out of the way before anything is written over it:
/// renames it, mode and all, to "<name>.unreadable-<UTC time>" beside it ("history.json.unreadable-
/// 20261212T201500Z", with "-2", "-3", ... added when that name is taken) and logs it. Returns the new path;
/// throws PlatformError when the rename fails.
std::filesystem::path setAsideUnreadableDocument(const std::filesystem::path& path);

/// One of the stores' versioned documents ({"schemaVersion": <version>, ...}) at its path, and the one rule
/// for a document that is there but cannot be read: it stays untouched until the next write of the
/// document, which first moves it aside (setAsideUnreadableDocument), so that no write replaces what the
/// user had. Not guarded: the store's lock is held around every call.
class VersionedDocument {
public:
    VersionedDocument(std::filesystem::path path, std::int64_t schemaVersion, DateForm dateForm,
                      std::string typeName);

    const std::filesystem::path& path() const { return path_; }

    /// Reads the document and hands its members to `readMembers`; false, without a call, when nothing
    /// stands at the path. Fails, and counts the document as one that cannot be read, when the file cannot
    /// be opened or read or is not a regular file (PlatformError), when its text is not a JSON object with
    /// an integer "schemaVersion" (the JSON reader's errors), with `unsupportedSchema` when the version is
    /// another (read first: what a newer document holds does not matter), and with what `readMembers`
    /// throws. A load that succeeds, or finds nothing, clears that.
    bool load(const StructuredError& unsupportedSchema,
              const std::function<void(const JSONObjectReader& members)>& readMembers);

    /// For a write of the document, once its folder exists: moves the document that the last load could
    /// not read aside, if it is still there. Throws PlatformError when the move fails.
    void setAsideIfUnreadable();

    /// The document is gone (deleted): nothing is left to move aside.
    void forget() { unreadable_ = false; }

private:
    std::filesystem::path path_;
    std::int64_t schemaVersion_;
    DateForm dateForm_;
    std::string typeName_;
    /// The last load found a document that it could not read.
    bool unreadable_ = false;
};

/// Replaces the file whole: writes a temporary file in the same folder, flushes its data to disk and
/// renames it over `path`, so a reader sees the old document or the new one, never a part, and after a
/// crash or power loss the path holds one of the two whole. The folder is not flushed: the rename
/// reaches the disk with the file system's next commit, so a power loss right after the call may bring
/// back the old document. The file gets `mode`. Throws PlatformError and leaves no temporary file behind.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0600);

/// As above, with the document given as pieces that are written one after the other.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                         mode_t mode = 0600);

/// Removes the temporary files that writeFileAtomically leaves beside `path` when the process dies in
/// the middle of a write (".<name>.XXXXXX"), and nothing else. Meant for when no write of `path` runs
/// (under the lock that the document's writes take): a write that runs meanwhile fails at its rename.
/// Throws PlatformError.
void removeStaleTemporaryFiles(const std::filesystem::path& path);

/// An open file descriptor, closed when the value goes.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int descriptor) : descriptor_(descriptor) {}
    OpenFile(OpenFile&& other) noexcept : descriptor_(other.release()) {}
    OpenFile& operator=(OpenFile&& other) noexcept;
    ~OpenFile();

    bool isOpen() const { return descriptor_ >= 0; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_ = -1;
};

/// As writeFileAtomically, and keeps the new document open. While it is open, replacing or deleting the
/// document does not free its blocks on the disk; the last close does, so that the caller can close it
/// where nobody waits for it (see DeferredCloser).
OpenFile writeFileAtomicallyKeepingOpen(const std::filesystem::path& path,
                                        std::span<const std::string_view> pieces, mode_t mode = 0600);

/// Closes files on a thread of its own, started with the first file handed over. Every file handed over
/// is closed by the time the closer goes.
class DeferredCloser {
public:
    DeferredCloser() = default;
    ~DeferredCloser();
    DeferredCloser(const DeferredCloser&) = delete;
    DeferredCloser& operator=(const DeferredCloser&) = delete;

    void close(OpenFile file);

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<OpenFile> pending_;
    std::jthread thread_;
};

} // namespace corvane
