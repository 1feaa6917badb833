#include "bridge_core/privacy_settings_store.hpp"

#include "bridge_core/store_files.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/json_coding.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/user_folders.hpp"

#include <sys/stat.h>

namespace corvane {

std::filesystem::path PrivacySettingsStore::defaultDirectory() {
    return applicationSupportFolder(currentEnvironment());
}

PrivacySettingsStore::PrivacySettingsStore(std::optional<std::filesystem::path> filePath,
                                           PrivacyRetentionSettings initial)
    : filePath_(filePath ? std::move(*filePath) : defaultDirectory() / "settings.json"), settings_(initial) {}

PrivacyRetentionSettings PrivacySettingsStore::current() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

bool PrivacySettingsStore::settingsConfirmed() const {
    std::lock_guard lock(mutex_);
    return confirmed_;
}

std::optional<PrivacyRetentionSettings> PrivacySettingsStore::confirmedSettings() const {
    std::lock_guard lock(mutex_);
    if (!confirmed_) {
        return std::nullopt;
    }
    return settings_;
}

PrivacyRetentionSettings PrivacySettingsStore::load() {
    std::lock_guard lock(mutex_);
    unreadableDocument_ = false;
    if (!somethingExistsAt(filePath_)) {
        return settings_;
    }
    // Until a save has moved it aside, the document that failed here holds the user's only copy.
    unreadableDocument_ = true;
    auto json = parseJSONText(readWholeFile(filePath_));
    JSONObjectReader document(json, DateForm::secondsSinceReferenceDate, "PrivacySettingsStore.Document");
    // The version decides how the rest reads, so a newer document is told apart from a broken one.
    if (document.required<std::int64_t>("schemaVersion") != schemaVersion) {
        throw storageError("The settings schema is not supported.");
    }
    auto loaded = document.required<PrivacyRetentionSettings>("settings");
    unreadableDocument_ = false;
    loaded.normalize();
    settings_ = loaded;
    confirmed_ = true;
    return settings_;
}

void PrivacySettingsStore::save(const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    PrivacyRetentionSettings normalized = settings.normalized();
    ensureDirectory(filePath_.parent_path());
    if (unreadableDocument_) {
        if (somethingExistsAt(filePath_)) {
            setAsideUnreadableDocument(filePath_);
        }
        unreadableDocument_ = false;
    }
    std::string document;
    JSONTextWriter writer(document, StoreEncoder::dateForm, StoreEncoder::indent);
    writer.beginObject();
    writer.key("schemaVersion");
    writer.integer(schemaVersion);
    writer.key("settings");
    writer.value(normalized);
    writer.endObject();
    writeFileAtomically(filePath_, document);
    if (::chmod(filePath_.c_str(), 0600) != 0) {
        throw storageError("Settings file permissions could not be applied.");
    }
    settings_ = normalized;
    confirmed_ = true;
}

void PrivacySettingsStore::removeStaleTemporaryFiles() {
    std::lock_guard lock(mutex_);
    corvane::removeStaleTemporaryFiles(filePath_);
}

} // namespace corvane
