#include "bridge_core/privacy_settings_store.hpp"

#include "bridge_core/store_files.hpp"
#include "platform/user_folders.hpp"

#include <sys/stat.h>

namespace corvane {

std::filesystem::path PrivacySettingsStore::defaultDirectory() {
    return applicationSupportFolder(currentEnvironment());
}

PrivacySettingsStore::PrivacySettingsStore(std::optional<std::filesystem::path> fileURL,
                                           PrivacyRetentionSettings initial)
    : fileURL_(fileURL ? std::move(*fileURL) : defaultDirectory() / "settings.json"), settings_(initial) {}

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
    if (!somethingExistsAt(fileURL_)) {
        return settings_;
    }
    auto json = parseJSONText(readWholeFile(fileURL_));
    JSONObjectReader document(json, DateForm::secondsSinceReferenceDate, "PrivacySettingsStore.Document");
    auto version = document.required<std::int64_t>("schemaVersion");
    auto loaded = document.required<PrivacyRetentionSettings>("settings");
    if (version != schemaVersion) {
        throw storageError("The settings schema is not supported.");
    }
    loaded.normalize();
    settings_ = loaded;
    confirmed_ = true;
    return settings_;
}

void PrivacySettingsStore::save(const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    PrivacyRetentionSettings normalized = settings.normalized();
    ensureDirectory(fileURL_.parent_path());
    nlohmann::json document = nlohmann::json::object();
    document["schemaVersion"] = schemaVersion;
    document["settings"] = encodeJSON(normalized);
    writeFileAtomically(fileURL_, StoreEncoder::text(document));
    if (::chmod(fileURL_.c_str(), 0600) != 0) {
        throw storageError("Settings file permissions could not be applied.");
    }
    settings_ = normalized;
    confirmed_ = true;
}

} // namespace corvane
