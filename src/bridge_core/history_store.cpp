#include "bridge_core/history_store.hpp"

#include "bridge_core/store_files.hpp"
#include "platform/user_folders.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

nlohmann::json encodeRecord(const MCPRequestRecord& record) {
    nlohmann::json json = encodeJSON(record, DateForm::iso8601);
    json["receivedAt"] = StoreEncoder::date(record.receivedAt);
    if (record.completedAt) {
        json["completedAt"] = StoreEncoder::date(*record.completedAt);
    }
    return json;
}

MCPRequestRecord keptForStorage(MCPRequestRecord record, const PrivacyRetentionSettings& settings) {
    if (!settings.storeCommandBody) {
        record.commandBody.reset();
        record.commandSummary.reset();
    }
    if (!settings.storeOutputPreview) {
        record.outputPreview.reset();
    }
    if (record.outputPreview) {
        // Also shortens a preview kept under an earlier, larger maximum.
        record.outputPreview = graphemePrefix(*record.outputPreview, settings.outputPreviewMaxCharacters);
    }
    return record;
}

} // namespace

std::filesystem::path HistoryStore::defaultLocation() {
    return applicationSupportFolder(currentEnvironment()) / "history.json";
}

HistoryStore::HistoryStore(std::optional<std::filesystem::path> fileURL)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultLocation()) {}

std::vector<MCPRequestRecord> HistoryStore::load() {
    std::lock_guard lock(mutex_);
    if (!somethingExistsAt(fileURL_)) {
        return {};
    }
    std::int64_t version = 0;
    std::vector<MCPRequestRecord> records;
    try {
        auto json = parseJSONText(readWholeFile(fileURL_));
        JSONObjectReader document(json, DateForm::iso8601, "HistoryStore.Document");
        version = document.required<std::int64_t>("schemaVersion");
        records = document.required<std::vector<MCPRequestRecord>>("records");
    } catch (...) {
        throw storageError("Stored history could not be read.");
    }
    if (version != schemaVersion) {
        throw storageError("The history schema is not supported.");
    }
    return records;
}

void HistoryStore::save(const std::vector<MCPRequestRecord>& records,
                        const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    if (!settings.persistentHistoryEnabled) {
        deleteFile(fileURL_);
        return;
    }
    std::vector<MCPRequestRecord> kept;
    kept.reserve(records.size());
    for (const auto& record : records) {
        kept.push_back(keptForStorage(record, settings));
    }

    ensureDirectory(fileURL_.parent_path());

    try {
        nlohmann::json encoded = nlohmann::json::array();
        for (const auto& record : kept) {
            encoded.push_back(encodeRecord(record));
        }
        nlohmann::json document = nlohmann::json::object();
        document["schemaVersion"] = schemaVersion;
        document["records"] = std::move(encoded);
        writeFileAtomically(fileURL_, StoreEncoder::text(document));
    } catch (...) {
        throw storageError("History could not be saved locally.");
    }
    if (::chmod(fileURL_.c_str(), 0600) != 0) {
        throw storageError("History file permissions could not be applied.");
    }
}

void HistoryStore::deleteFile() {
    std::lock_guard lock(mutex_);
    deleteFile(fileURL_);
}

void HistoryStore::deleteFile(const std::filesystem::path& fileURL) {
    if (!somethingExistsAt(fileURL)) {
        return;
    }
    if (::unlink(fileURL.c_str()) != 0 && errno != ENOENT) {
        throw storageError("History could not be deleted.");
    }
}

} // namespace corvane
