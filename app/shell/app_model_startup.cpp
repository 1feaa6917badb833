// AppModel's start-up: what interrupted writes left, the saved settings and history, the
// start-up permissions, and the sequence that starts the refresh and the poll.

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "kit/caught_failure_log.hpp"
#include "shell/app_model.hpp"
#include "terminal_automation/capture_folder.hpp"

namespace corvane {

void AppModel::removeWhatInterruptedWritesLeft() {
    // A process ended in the middle of a write leaves the file it was writing under a temporary name;
    // the stores' copies hold command texts. Nothing of this process writes yet.
    try {
        settingsStore_->removeStaleTemporaryFiles();
    } catch (...) {
        logCaughtFailure("removing the settings' unfinished saves");
    }
    try {
        historyStore_->removeStaleTemporaryFiles();
    } catch (...) {
        logCaughtFailure("removing the history's unfinished saves");
    }
    try {
        removeUnfinishedCaptures(context_.environment);
    } catch (...) {
        logCaughtFailure("removing unfinished captures");
    }
}

void AppModel::start(Completion refreshed) {
    // The saved documents were read when the model was made, once: what they hold is in force.
    runInBackground([this, refreshed = std::move(refreshed)] {
        requestStartupPermissions();
        refreshAllNow();
        if (refreshed) {
            onMainThread(refreshed);
        }
        poll();
    });
}

AppModel::SavedState AppModel::loadLocalState() {
    SavedState state;
    try {
        state.settings = settingsStore_->load();
        coordinator_->setSessionPolicy(state.settings->sessionPolicy);
    } catch (...) {
        logCaughtFailure("loading the saved settings");
    }
    // The settings as they now stand: the loaded ones, or those in force so far.
    const bool persistent = state.settings ? state.settings->persistentHistoryEnabled
                                           : settingsStore_->current().persistentHistoryEnabled;
    if (persistent) {
        try {
            std::vector<MCPRequestRecord> saved = historyStore_->load();
            recorder_->replace(saved);
            state.records = std::move(saved);
        } catch (...) {
            logCaughtFailure("loading the saved request history");
        }
    }
    return state;
}

void AppModel::publish(SavedState state) {
    if (state.settings) {
        publishSettings(std::move(*state.settings));
    }
    if (state.records) {
        publishRecords(std::move(*state.records));
    }
}

void AppModel::requestStartupPermissions() {
    if (didRequestStartupPermissions_.exchange(true)) {
        return;
    }
    permissionPrompter_.requestTerminalAutomation(automationConsent_);
    permissionPrompter_.requestSystemEventsAutomation(automationConsent_);
    permissionPrompter_.requestScreenCapture();
    permissionPrompter_.requestAccessibility();
}

} // namespace corvane
