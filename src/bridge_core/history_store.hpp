#pragma once

#include "bridge_core/versioned_document.hpp"
#include "bridge_models/clock.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/uuid.hpp"
#include "platform/deferred_closer.hpp"
#include "platform/open_file.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace corvane {

struct PrivacyRetentionSettings;

/// Keeps the request history on disk as the document "history.json" ({"records": [...],
/// "schemaVersion": 1}, dates ISO 8601 in whole seconds). Whether anything is kept, and which
/// sensitive fields, follows the settings each save receives. Load, save and delete each run whole
/// under the store's lock.
class HistoryStore {
public:
    static constexpr std::int64_t schemaVersion = 1;

    /// The Application Support folder plus "history.json".
    static std::filesystem::path defaultLocation();

    /// The size of the largest document the store writes, with as many records as the settings allow at
    /// most and each as large as it can be (every byte of every text escaped to six); a larger file is
    /// refused as one that cannot be read, unread. Records of the texts a history holds, however they
    /// are laid out, stay far below it.
    static std::uint64_t largestDocumentSize();

    /// Reads and creates nothing; no `filePath` is `defaultLocation()`. `now` dates the name of a document
    /// that failed to load when a save moves it aside.
    HistoryStore(std::optional<std::filesystem::path> filePath, Clock now);

    const std::filesystem::path& filePath() const { return document_.path(); }

    /// The saved records as they stand in the file; an empty list when there is no file. Fails with
    /// "Stored history could not be read." (also for a FIFO, a folder or anything else that is not a
    /// regular file, without waiting on it, and for a file larger than `largestDocumentSize()`, without
    /// reading it) or "The history schema is not supported."; the next save
    /// that writes a document then first moves the one that failed aside (VersionedDocument), so that
    /// its records are never lost.
    std::vector<MCPRequestRecord> load();

    /// Writes the records (without the fields the settings do not allow, previews cut to their
    /// maximum, any text cut to the longest a command may be) atomically with mode 0600 in a 0700 folder; with persistent history off, deletes the
    /// document instead and creates nothing. The given list is not changed.
    void save(const std::vector<MCPRequestRecord>& records, const PrivacyRetentionSettings& settings);

    /// As above, with records that are never changed once made (the recorder's): a record that an
    /// earlier save was given at the same address is written from the text made then, without looking
    /// at it again.
    void saveShared(std::span<const std::shared_ptr<const MCPRequestRecord>> records,
                    const PrivacyRetentionSettings& settings);

    /// Deletes this store's document.
    void deleteFile();

    /// Removes whatever stands at `filePath` (a folder with its contents too), and the temporary files
    /// that saves interrupted by the end of the process left beside it, which hold records too; nothing
    /// there is no failure. Takes no lock.
    static void deleteFile(const std::filesystem::path& filePath);

    /// Removes the temporary files that saves interrupted by the end of the process left beside the
    /// document, and nothing else; for start-up, before anything is loaded or saved. Throws PlatformError.
    void removeStaleTemporaryFiles();

private:
    /// The document's text as pieces to write one after the other. They point into `encoded_`, and into
    /// `uncached` for texts not kept for the next save (one of two different records with the same id).
    std::vector<std::string_view>
    documentPieces(std::span<const std::shared_ptr<const MCPRequestRecord>> records,
                   const PrivacyRetentionSettings& settings, std::deque<std::string>& uncached);

    VersionedDocument document_;
    std::mutex mutex_;
    // The document this store last wrote, kept open so that replacing it frees its blocks on the disk
    // only when the closer closes it, not in the rename that a tool call waits for.
    OpenFile written_;
    DeferredCloser closer_;
    // Each record as a save was given it, with its text as the document holds it (the fields the
    // settings allow, indented to its place), so that a save encodes only the records that are new or
    // changed since the last one; the document's bytes are the same either way.
    struct EncodedRecord {
        std::shared_ptr<const MCPRequestRecord> record;
        std::string text;
        std::uint64_t lastSave = 0;
    };
    std::unordered_map<UUID, EncodedRecord> encoded_;
    // The entries of `encoded_` in the order of the last save's list.
    std::vector<EncodedRecord*> order_;
    std::uint64_t saveCount_ = 0;
    // The settings that decide which fields a text holds, as the texts in `encoded_` were made under.
    std::optional<std::tuple<bool, bool, std::int64_t>> encodedUnder_;
};

} // namespace corvane
