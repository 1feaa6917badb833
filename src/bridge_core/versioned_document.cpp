/*
 * Loads a store's versioned JSON document and tracks whether the copy on disk could not be read.
 * load sets the flag before parsing, so any throw leaves it set. setAsideIfUnreadable, called
 * before a write, then renames that copy away once. The file also removes temporary files left by
 * interrupted writes, and names set-aside copies from a UTC timestamp.
 */
#include "bridge_core/versioned_document.hpp"

#include "bridge_models/date.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_object_reader.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/platform_error.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

namespace corvane {

VersionedDocument::VersionedDocument(std::filesystem::path path, std::int64_t schemaVersion,
                                     DateForm dateForm, std::string typeName, std::uint64_t maximumSize,
                                     Clock now)
    : path_(std::move(path)), schemaVersion_(schemaVersion), dateForm_(dateForm),
      typeName_(std::move(typeName)), maximumSize_(maximumSize), now_(std::move(now)) {}

bool VersionedDocument::load(const StructuredError& unsupportedSchema,
                             const std::function<void(const JSONObjectReader& members)>& readMembers) {
    // Cleared first, so a load that finds nothing forgets an earlier unreadable document.
    unreadable_ = false;
    if (!somethingExistsAt(path_)) {
        return false;
    }
    // Until a write has moved it aside, the document that fails here holds the user's only copy.
    unreadable_ = true;
    // The read is bounded by maximumSize_. A failure to read, to parse or to find an object leaves
    // unreadable_ set.
    const nlohmann::json json = parseJSONText(readWholeFile(path_, maximumSize_));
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
        setAsideUnreadableDocument(path_, now_());
    }
    // Cleared even when nothing stood at the path any more, so later writes do not check again.
    unreadable_ = false;
}

void removeStaleTemporaryFiles(const std::filesystem::path& path) {
    const std::size_t removed = removeInterruptedWrites(path);
    if (removed > 0) {
        logging::core().info("removed {} temporary file(s) of {} that an interrupted save left", removed,
                             path.string());
    }
}

std::filesystem::path setAsideUnreadableDocument(const std::filesystem::path& path, Date now) {
    // For example, 20:15:00 UTC on 12 December 2026 gives the stamp "20261212T201500Z". The
    // 32-byte buffer holds its 16 characters and the terminator.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = path.string() + ".unreadable-" + stamp;
    // Attempt 1 uses the bare name, and attempt n appends "-n". A false result from the rename
    // moves on to the next name.
    for (int attempt = 1;; ++attempt) {
        const std::string aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        if (renameWithoutReplacing(path, aside)) {
            logging::core().warn("{} could not be loaded; kept it as {} before saving a new one",
                                 path.string(), aside);
            return aside;
        }
        // After 100 names, the loop stops with an EEXIST error instead of trying further.
        if (attempt >= 100) {
            throw systemCallError(EEXIST, "move " + path.string() + " aside");
        }
    }
}

} // namespace corvane
