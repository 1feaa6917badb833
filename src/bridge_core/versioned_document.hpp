#pragma once

#include "bridge_models/clock.hpp"
#include "bridge_models/json_coding_fwd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace corvane {

class JSONObjectReader;
class StructuredError;

/// Moves a document that exists but failed to load out of the way before anything is written over it:
/// renames it, mode and all, to "<name>.unreadable-<UTC time of `now`>" beside it ("history.json.unreadable-
/// 20261212T201500Z", with "-2", "-3", ... added when that name is taken) and logs it. Returns the new path;
/// throws PlatformError when the rename fails.
std::filesystem::path setAsideUnreadableDocument(const std::filesystem::path& path, Date now);

/// Removes the temporary files that saves of `path` interrupted by the end of the process left beside it,
/// and nothing else, and logs how many there were. Meant for when no save of `path` runs (under the lock
/// that the document's saves take). Throws PlatformError.
void removeStaleTemporaryFiles(const std::filesystem::path& path);

/// One of the stores' versioned documents ({"schemaVersion": <version>, ...}) at its path, and the one rule
/// for a document that is there but cannot be read: it stays untouched until the next write of the
/// document, which first moves it aside (setAsideUnreadableDocument), so that no write replaces what the
/// user had. Not guarded: the store's lock is held around every call.
class VersionedDocument {
public:
    /// `maximumSize` bounds the memory a load takes: a size that no valid document of its kind comes
    /// near, however it is laid out, so that a larger file is refused from its size, unread, and no
    /// document is refused for its form. `now` gives the date that a document moved aside is named after.
    VersionedDocument(std::filesystem::path path, std::int64_t schemaVersion, DateForm dateForm,
                      std::string typeName, std::uint64_t maximumSize, Clock now);

    const std::filesystem::path& path() const { return path_; }

    /// Reads the document and hands its members to `readMembers`; false, without a call, when nothing
    /// stands at the path. Fails, and counts the document as one that cannot be read, when the file cannot
    /// be opened or read, is not a regular file or is larger than the maximum size (PlatformError), when
    /// its text is not a JSON object with an integer "schemaVersion" (the JSON reader's errors), with
    /// `unsupportedSchema` when the version is another (read first: what a newer document holds does not
    /// matter), and with what `readMembers` throws. A load that succeeds, or finds nothing, clears that.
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
    std::uint64_t maximumSize_;
    Clock now_;
    /// The last load found a document that it could not read.
    bool unreadable_ = false;
};

} // namespace corvane
