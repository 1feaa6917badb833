#include "bridge_models/privacy_retention_settings.hpp"

#include <algorithm>

namespace corvane {

void PrivacyRetentionSettings::normalize() {
    retentionDays = std::clamp(retentionDays, minimumRetentionDays, maximumRetentionDays);
    maximumRecordCount = std::clamp(maximumRecordCount, minimumRecordCountBound, maximumRecordCountBound);
    outputPreviewMaxCharacters = std::clamp(outputPreviewMaxCharacters, minimumOutputPreviewCharacters,
                                            maximumOutputPreviewCharacters);
    if (!persistentHistoryEnabled) {
        storeCommandBody = false;
        storeOutputPreview = false;
    }
}

nlohmann::json JSONCoding<PrivacyRetentionSettings>::encode(const PrivacyRetentionSettings& value,
                                                            DateForm form) {
    return JSONObjectWriter(form)
        .write("persistentHistoryEnabled", value.persistentHistoryEnabled)
        .write("storeCommandBody", value.storeCommandBody)
        .write("storeOutputPreview", value.storeOutputPreview)
        .write("maskSensitivePatterns", value.maskSensitivePatterns)
        .write("deleteOnAppExit", value.deleteOnAppExit)
        .write("allowBusySessionInput", value.allowBusySessionInput)
        .write("retentionDays", value.retentionDays)
        .write("maximumRecordCount", value.maximumRecordCount)
        .write("outputPreviewMaxCharacters", value.outputPreviewMaxCharacters)
        .write("sessionPolicy", value.sessionPolicy)
        .write("menuBarEnabled", value.menuBarEnabled)
        .write("launchAtLoginEnabled", value.launchAtLoginEnabled)
        .take();
}

PrivacyRetentionSettings JSONCoding<PrivacyRetentionSettings>::decode(const nlohmann::json& json,
                                                                      DateForm form) {
    const JSONObjectReader reader(json, form, "PrivacyRetentionSettings");
    const PrivacyRetentionSettings defaults;
    PrivacyRetentionSettings settings;
    settings.persistentHistoryEnabled =
        reader.value("persistentHistoryEnabled", defaults.persistentHistoryEnabled);
    settings.storeCommandBody = reader.value("storeCommandBody", defaults.storeCommandBody);
    settings.storeOutputPreview = reader.value("storeOutputPreview", defaults.storeOutputPreview);
    settings.maskSensitivePatterns = reader.value("maskSensitivePatterns", defaults.maskSensitivePatterns);
    settings.deleteOnAppExit = reader.value("deleteOnAppExit", defaults.deleteOnAppExit);
    settings.allowBusySessionInput = reader.value("allowBusySessionInput", defaults.allowBusySessionInput);
    settings.retentionDays = reader.value("retentionDays", defaults.retentionDays);
    settings.maximumRecordCount = reader.value("maximumRecordCount", defaults.maximumRecordCount);
    settings.outputPreviewMaxCharacters =
        reader.value("outputPreviewMaxCharacters", defaults.outputPreviewMaxCharacters);
    settings.sessionPolicy = reader.value("sessionPolicy", defaults.sessionPolicy);
    settings.menuBarEnabled = reader.value("menuBarEnabled", defaults.menuBarEnabled);
    settings.launchAtLoginEnabled = reader.value("launchAtLoginEnabled", defaults.launchAtLoginEnabled);
    return settings;
}

} // namespace corvane
