// What the user asks of AppModel: pausing, a session's permission and focus, saving the settings,
// clearing the history, and the history's deletion at exit.

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_models/call_bound.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/uuid.hpp"
#include "kit/caught_failure_log.hpp"
#include "shell/app_model.hpp"

namespace corvane {

// The choice rests on the last published status, not on what the bridge reports now. An active
// state pauses and any other state resumes. The refresh afterwards publishes the state the
// coordinator actually holds.
void AppModel::pauseOrResume(Completion done) {
    const bool pause = status().mcpState == MCPState::active;
    runThenRefresh([this, pause] { coordinator_->setPaused(pause); }, std::move(done));
}

void AppModel::setPermission(SessionPermission permission, const UUID& sessionId, Completion done) {
    runThenRefresh(
        [this, permission, sessionId] {
            // A failure is only logged. The refresh and `done` still run, so the UI shows the
            // permission that is actually in force.
            try {
                coordinator_->setPermission(permission, sessionId);
            } catch (...) {
                logCaughtFailure("changing a session's permission");
            }
        },
        std::move(done));
}

void AppModel::focus(const UUID& sessionId, Completion done) {
    runThenRefresh(
        [this, sessionId] {
            // Focus goes through the same tool call a client makes, bounded by the tool-call
            // limit, with a fresh request id and the application's own client identity.
            coordinator_->focusSession(CallBound::startingNow(CallBound::toolCallLimit), UUID::random(),
                                       clientIdentity(), SessionTargetInput(sessionId));
        },
        std::move(done));
}

void AppModel::updateSettings(const PrivacyRetentionSettings& wanted, Completion done) {
    const PrivacyRetentionSettings normalized = wanted.normalized();
    // Publishing before the save lets the UI show the new values at once, even if the save later
    // fails.
    publishSettings(normalized);
    // A worker is started only when enqueue returns true. Otherwise the batch waits for next() in
    // a saveQueuedSettings loop, and no extra worker is started for it.
    if (settingsSaves_.enqueue(normalized, std::move(done))) {
        runInBackground([this] { saveQueuedSettings(); });
    }
}

void AppModel::saveQueuedSettings() {
    // Each batch carries one set of settings and the completions waiting on it. The loop ends only
    // when next() returns nothing, so settings queued during a save are still handled.
    while (std::optional<SettingsSaveQueue::Batch> batch = settingsSaves_.next()) {
        saveSettings(batch->settings);
        for (Completion& done : batch->completions) {
            onMainThread(std::move(done));
        }
    }
}

void AppModel::saveSettings(const PrivacyRetentionSettings& settings) {
    try {
        settingsStore_->save(settings);
    } catch (...) {
        logCaughtFailure("saving the settings");
        return; // the policy is not applied and nothing is scrubbed
    }
    // The policy changes only after the document is saved. A failed save therefore never leaves a
    // policy in force that disk does not hold.
    coordinator_->setSessionPolicy(settings.sessionPolicy);
    try {
        recorder_->scrub(*historyStore_, settings);
    } catch (...) {
        logCaughtFailure("applying the new settings to the request history");
    }
}

void AppModel::saveSettingsFromUI(const PrivacyRetentionSettings& wanted, Completion done) {
    const PrivacyRetentionSettings normalized = wanted.normalized();
    publishSettings(normalized);
    updateSettings(normalized, std::move(done));
}

void AppModel::clearHistory(Completion done) {
    runInBackground([this, done = std::move(done)] {
        // The in-memory records are emptied first, so the next refresh publishes an empty history
        // even if deleting the file fails.
        recorder_->replace({});
        try {
            historyStore_->deleteFile();
        } catch (...) {
            logCaughtFailure("deleting the history file while clearing the history");
        }
        // The empty list is published on the main thread after the deletion attempt, whether that
        // attempt succeeded or not.
        onMainThread([this, done] {
            publishRecords({});
            if (done) {
                done();
            }
        });
    });
}

void AppModel::prepareForTermination() {
    // Default settings that no saved document has confirmed (none loaded yet, or the saved one
    // failed to load) must not delete a history the user chose to keep.
    const auto confirmed = settingsStore_->confirmedSettings();
    if (!confirmed || !confirmed->deleteOnAppExit) {
        return;
    }
    // This runs on the calling thread, unlike clearHistory, so the file is gone before the method
    // returns.
    publishRecords({});
    try {
        HistoryStore::deleteFile(historyFilePath_);
    } catch (...) {
        logCaughtFailure("deleting the history file at exit");
    }
    recorder_->replace({});
}

} // namespace corvane
