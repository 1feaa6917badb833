#pragma once

#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/state_enumerations.hpp"

#include <cstdint>

namespace corvane {

/// The user's privacy, retention and application settings. Default-constructed = the default settings.
struct PrivacyRetentionSettings {
    static constexpr std::int64_t minimumRetentionDays = 1;
    static constexpr std::int64_t maximumRetentionDays = 365;
    static constexpr std::int64_t minimumRecordCountBound = 1;
    static constexpr std::int64_t maximumRecordCountBound = 10000;
    static constexpr std::int64_t minimumOutputPreviewCharacters = 0;
    static constexpr std::int64_t maximumOutputPreviewCharacters = 10000;

    bool persistentHistoryEnabled = false;
    bool storeCommandBody = false;
    bool storeOutputPreview = false;
    bool maskSensitivePatterns = true;
    bool deleteOnAppExit = true;
    bool allowBusySessionInput = false;
    std::int64_t retentionDays = 7;
    std::int64_t maximumRecordCount = 1000;
    std::int64_t outputPreviewMaxCharacters = 2000;
    SessionPolicy sessionPolicy = SessionPolicy::safe;
    bool menuBarEnabled = true;
    bool launchAtLoginEnabled = false;

    /// Clamps the three integers to their bounds and turns the two store switches off while
    /// persistent history is off. Never fails; idempotent.
    void normalize();

    /// A normalized copy.
    PrivacyRetentionSettings normalized() const {
        PrivacyRetentionSettings copy = *this;
        copy.normalize();
        return copy;
    }

    friend bool operator==(const PrivacyRetentionSettings&, const PrivacyRetentionSettings&) = default;
};

/// Writes every key; reads every missing or null key as its default; does not normalize.
CORVANE_DECLARE_JSON_CODING(PrivacyRetentionSettings)

} // namespace corvane
