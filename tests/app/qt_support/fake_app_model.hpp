#pragma once

#include "kit/app_model_interface.hpp"

#include <utility>
#include <vector>

namespace corvane {

/// An application model whose published values the test sets; it counts the actions the pages start.
class FakeAppModel : public AppModelInterface {
    Q_OBJECT
public:
    int refreshCount = 0;
    int pauseOrResumeCount = 0;
    /// Every settings value handed to saveSettingsFromUI, as given.
    std::vector<PrivacyRetentionSettings> savedSettings;
    int clearHistoryCount = 0;
    std::vector<std::pair<SessionPermission, UUID>> permissionChanges;
    std::vector<UUID> focused;

    void refreshAll(Completion done = {}) override {
        ++refreshCount;
        if (done) {
            done();
        }
    }
    void pauseOrResume(Completion done = {}) override {
        ++pauseOrResumeCount;
        if (done) {
            done();
        }
    }

    /// Publishes the normalized settings at once, as the application model does.
    void saveSettingsFromUI(const PrivacyRetentionSettings& settings, Completion done = {}) override {
        savedSettings.push_back(settings);
        publishSettings(settings.normalized());
        if (done) {
            done();
        }
    }
    /// While set, a permission change waits, as on the bridge, until the test calls its completion.
    bool holdPermissionChanges = false;
    std::vector<Completion> heldPermissionChanges;

    /// Records the change; the bridge's answer is whatever the test publishes afterwards.
    void setPermission(SessionPermission permission, const UUID& sessionId, Completion done = {}) override {
        permissionChanges.emplace_back(permission, sessionId);
        if (holdPermissionChanges) {
            heldPermissionChanges.push_back(std::move(done));
            return;
        }
        refreshAll(std::move(done));
    }
    void focus(const UUID& sessionId, Completion done = {}) override {
        focused.push_back(sessionId);
        refreshAll(std::move(done));
    }
    void clearHistory(Completion done = {}) override {
        ++clearHistoryCount;
        publishRecords({});
        if (done) {
            done();
        }
    }

    using AppModelInterface::publishRecords;
    using AppModelInterface::publishSessions;
    using AppModelInterface::publishSettings;
    using AppModelInterface::publishStatus;
};

} // namespace corvane
