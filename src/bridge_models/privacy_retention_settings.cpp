/*
 * Brings settings within their bounds and defines their JSON coding, in which any key may be
 * missing. Decoding never calls normalize, so values stay as read until normalize runs.
 */
#include "bridge_models/privacy_retention_settings.hpp"

#include "bridge_models/record_fields.hpp"

#include <algorithm>

namespace corvane {

void PrivacyRetentionSettings::normalize() {
    // std::clamp to [1, 365]: for example 0 becomes 1 and 400 becomes 365.
    retentionDays = std::clamp(retentionDays, minimumRetentionDays, maximumRetentionDays);
    // Clamps to [1, 10000]; a negative count becomes 1.
    maximumRecordCount = std::clamp(maximumRecordCount, minimumRecordCountBound, maximumRecordCountBound);
    // Clamps to [0, 10000]: 0 is allowed, and 12000 becomes 10000.
    outputPreviewMaxCharacters = std::clamp(outputPreviewMaxCharacters, minimumOutputPreviewCharacters,
                                            maximumOutputPreviewCharacters);
    // This only switches options off. With history off, both store switches end false whatever was
    // read; with history on, they keep their values. A second run therefore changes nothing.
    if (!persistentHistoryEnabled) {
        storeCommandBody = false;
        storeOutputPreview = false;
    }
}

// Every key is optional: a missing or null one reads as the default setting.
template <> struct RecordFields<PrivacyRetentionSettings> {
    static constexpr const char* name = "PrivacyRetentionSettings";
    // fieldOrDefault keeps each member's initializer when its key is missing or null, so an empty
    // object reads as the default settings.
    static constexpr auto fields = std::tuple{
        fieldOrDefault("persistentHistoryEnabled", &PrivacyRetentionSettings::persistentHistoryEnabled),
        fieldOrDefault("storeCommandBody", &PrivacyRetentionSettings::storeCommandBody),
        fieldOrDefault("storeOutputPreview", &PrivacyRetentionSettings::storeOutputPreview),
        fieldOrDefault("maskSensitivePatterns", &PrivacyRetentionSettings::maskSensitivePatterns),
        fieldOrDefault("deleteOnAppExit", &PrivacyRetentionSettings::deleteOnAppExit),
        fieldOrDefault("allowBusySessionInput", &PrivacyRetentionSettings::allowBusySessionInput),
        fieldOrDefault("retentionDays", &PrivacyRetentionSettings::retentionDays),
        fieldOrDefault("maximumRecordCount", &PrivacyRetentionSettings::maximumRecordCount),
        fieldOrDefault("outputPreviewMaxCharacters", &PrivacyRetentionSettings::outputPreviewMaxCharacters),
        fieldOrDefault("sessionPolicy", &PrivacyRetentionSettings::sessionPolicy),
        fieldOrDefault("menuBarEnabled", &PrivacyRetentionSettings::menuBarEnabled),
        fieldOrDefault("launchAtLoginEnabled", &PrivacyRetentionSettings::launchAtLoginEnabled),
    };
};
// Instantiates RecordCoding's writing and reading from the table above.
template struct RecordCoding<PrivacyRetentionSettings>;

} // namespace corvane
