#pragma once

#include "bridge_core/versioned_document.hpp"
#include "bridge_models/clock.hpp"
#include "bridge_models/privacy_retention_settings.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace corvane {

/// Holds the settings in force and keeps them on disk as the document "settings.json"
/// ({"schemaVersion": 1, "settings": {...}}). What it loads from a document and what it saves is
/// normalized. Every operation runs whole under the store's lock, so a reader sees either the earlier
/// or the later settings.
class PrivacySettingsStore {
public:
    static constexpr std::int64_t schemaVersion = 1;

    /// The most bytes a settings document may have; a larger file is refused as one that cannot be read,
    /// unread. It guards memory, not form: the largest document the store writes is under 1 KiB, so a
    /// document laid out by hand (indented otherwise, keys reordered, a final newline) stays far below it.
    static constexpr std::uint64_t maximumDocumentSize = 64 * 1024;

    /// The Application Support folder; creates nothing.
    static std::filesystem::path defaultDirectory();

    /// Reads and creates nothing. No `filePath` is `defaultDirectory()` plus "settings.json"; `now` dates
    /// the name of a document that failed to load when a save moves it aside; `initial` is taken as it
    /// is, not normalized.
    PrivacySettingsStore(std::optional<std::filesystem::path> filePath, Clock now,
                         PrivacyRetentionSettings initial = {});

    const std::filesystem::path& filePath() const { return document_.path(); }

    /// A copy of the settings in force.
    PrivacyRetentionSettings current() const;

    /// True once the settings in force were loaded from the settings document or saved in this run;
    /// false while they are still the ones the store was created with (also after a load that found
    /// no document or failed). A saved history must not be deleted or overwritten on the strength of
    /// settings that are not confirmed.
    bool settingsConfirmed() const;

    /// The settings in force when they are confirmed, read in the same step as the confirmation; no
    /// value otherwise.
    std::optional<PrivacyRetentionSettings> confirmedSettings() const;

    /// Adopts the document's settings, normalized, and returns them. With no document, returns the
    /// settings in force unchanged. A file that cannot be read (or is not a regular file, which is not
    /// waited on, or is larger than `maximumDocumentSize`, which is not read) fails with PlatformError, one
    /// that does not decode with JSONDecodingError, a schema other than 1 with "The settings schema is not
    /// supported."; the settings in force then stay as they were, and the next save first moves the document
    /// that failed aside (VersionedDocument).
    PrivacyRetentionSettings load();

    /// Writes the normalized settings atomically with mode 0600 in a 0700 folder, then adopts them.
    /// On any failure the settings in force stay as they were.
    void save(const PrivacyRetentionSettings& settings);

    /// Removes the temporary files that saves interrupted by the end of the process left beside the
    /// document, and nothing else; for start-up, before the document is loaded. Throws PlatformError.
    void removeStaleTemporaryFiles();

private:
    VersionedDocument document_;
    mutable std::mutex mutex_;
    PrivacyRetentionSettings settings_;
    bool confirmed_ = false;
};

} // namespace corvane
