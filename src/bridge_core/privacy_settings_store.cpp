/*
 * Holds the privacy settings in memory and in a versioned JSON document. Load and save each take
 * the store's lock. Each changes the settings in force, and marks them confirmed, only after its
 * document step has succeeded, and the getters read under the same lock. A save normalizes first,
 * then ensures the folder, moves aside a document that failed to load, writes atomically and
 * finally restricts the file's mode.
 */
#include "bridge_core/privacy_settings_store.hpp"

#include "bridge_core/store_document_form.hpp"
#include "bridge_core/store_errors.hpp"
#include "bridge_core/store_folder.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/json_object_reader.hpp"
#include "bridge_models/structured_error.hpp"
#include "platform/files.hpp"
#include "platform/platform_error.hpp"
#include "platform/user_folders.hpp"

namespace corvane {

namespace {

// Builds the document text with the schema version first and then the settings, in the store's
// shared date form and indent.
std::string documentText(const PrivacyRetentionSettings& settings) {
    std::string document;
    JSONTextWriter writer(document, storeDocumentDateForm, storeDocumentIndent);
    writer.beginObject();
    writer.key("schemaVersion");
    writer.integer(PrivacySettingsStore::schemaVersion);
    writer.key("settings");
    writer.value(settings);
    writer.endObject();
    return document;
}

} // namespace

std::filesystem::path PrivacySettingsStore::defaultDirectory() {
    return applicationSupportFolder(currentEnvironment());
}

// With no path, the document is settings.json in the Application Support folder. The initial
// settings stay unconfirmed until a load finds a document or a save succeeds.
PrivacySettingsStore::PrivacySettingsStore(std::optional<std::filesystem::path> filePath, Clock now,
                                           PrivacyRetentionSettings initial)
    : document_(filePath ? std::move(*filePath) : defaultDirectory() / "settings.json", schemaVersion,
                DateForm::secondsSinceReferenceDate, "PrivacySettingsStore.Document", maximumDocumentSize,
                std::move(now)),
      settings_(initial) {}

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
    // Unlike the history's, the reader's own failures pass as they are.
    std::optional<PrivacyRetentionSettings> loaded;
    // The callback fills `loaded`. When it does not run, `loaded` stays empty and the settings in
    // force are returned unchanged.
    document_.load(storageError("The settings schema is not supported."),
                   [&](const JSONObjectReader& members) {
                       loaded = members.required<PrivacyRetentionSettings>("settings");
                   });
    if (!loaded) {
        return settings_;
    }
    // Settings taken from a file are normalized before they are put in force.
    loaded->normalize();
    settings_ = *loaded;
    confirmed_ = true;
    return settings_;
}

void PrivacySettingsStore::save(const PrivacyRetentionSettings& settings) {
    std::lock_guard lock(mutex_);
    PrivacyRetentionSettings normalized = settings.normalized();
    ensureDirectory(filePath().parent_path());
    // Runs before the write, so a document that failed to load is kept under another name rather
    // than overwritten.
    document_.setAsideIfUnreadable();
    writeFileAtomically(filePath(), documentText(normalized));
    try {
        // If the write succeeded but the mode could not be set, the platform failure becomes a
        // storage error that carries it as its cause.
        setMode(filePath(), 0600);
    } catch (const PlatformError&) {
        throwWithCause(storageError("Settings file permissions could not be applied."),
                       describeCaughtFailure());
    }
    // The settings are adopted only after both file steps, so any throw above leaves `current()`
    // and the confirmation as they were.
    settings_ = normalized;
    confirmed_ = true;
}

// Runs under the lock so that it cannot run at the same time as this store's own save of the same
// document.
void PrivacySettingsStore::removeStaleTemporaryFiles() {
    std::lock_guard lock(mutex_);
    corvane::removeStaleTemporaryFiles(filePath());
}

} // namespace corvane
