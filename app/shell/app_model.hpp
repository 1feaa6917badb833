#pragma once

#include "bridge_models/clock.hpp"
#include "kit/app_model_interface.hpp"
#include "platform/user_folders.hpp"
#include "shell/settings_save_queue.hpp"
#include "shell/startup_permission_prompter.hpp"
#include "shell/status_poll.hpp"

#include <QObject>
#include <QSettings>
#include <QThreadPool>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

struct ClientIdentitySummary;
class TerminalAutomating;

class BridgeCoordinator;
class BridgeOperationState;
class HistoryStore;
class LocalControlServer;
class PrivacySettingsStore;
class RequestRecorder;
class SessionRegistry;

/// Where the model finds the outside world; the application passes its own, tests their folders.
struct AppModelContext {
    /// `clock` dates everything the bridge and the socket server stamp: the application gives
    /// `currentDate`, tests a clock of their own.
    explicit AppModelContext(Clock clock) : clock(std::move(clock)) {}

    /// The environment that names the socket path and the Application Support folder.
    Environment environment = currentEnvironment();
    /// The user defaults ("onboardingCompleted").
    QSettings* defaults = nullptr;
    /// The automation adapter; none: the terminal script's, or the unavailable one when it does not load.
    std::shared_ptr<TerminalAutomating> automation;
    /// The consent handlers of a given adapter, for the start-up permission requests; with no adapter
    /// given, those of the script the model loads.
    AutomationConsent automationConsent;
    /// The pause between two rounds of the status poll.
    std::chrono::milliseconds pollInterval = std::chrono::seconds(1);
    /// The clock of the registry, the recorder, the coordinator and its services, and the socket server.
    Clock clock;
};

/// The application's composition root and the one model every page reads. It builds the bridge and
/// its socket server, runs the start-up sequence and the status poll, and publishes the status, the
/// sessions, the history and the settings. It lives on the main thread; every wait on the bridge runs
/// on a worker and comes back with a queued call to publish.
class AppModel : public AppModelInterface {
    Q_OBJECT
public:
    /// The identity under which the application's own requests are recorded.
    static ClientIdentitySummary clientIdentity();

    AppModel(StartupPermissionPrompter permissionPrompter, AppModelContext context,
             QObject* parent = nullptr);
    /// Stops the poll and the socket server and waits for the workers.
    ~AppModel() override;

    BridgeCoordinator& coordinator() { return *coordinator_; }
    std::filesystem::path historyFilePath() const { return historyFilePath_; }

    /// The start-up sequence, under the saved settings and history that the constructor loaded: request
    /// the start-up permissions (once per process), refresh, then poll until the model goes away. `refreshed`
    /// runs on the main thread once the first refresh is published.
    void start(Completion refreshed = {});

    void refreshAll(Completion done = {}) override;
    void pauseOrResume(Completion done = {}) override;
    void setPermission(SessionPermission permission, const UUID& sessionId, Completion done = {}) override;
    void focus(const UUID& sessionId, Completion done = {}) override;
    /// Normalizes, publishes and saves the settings; on success applies their session policy and
    /// scrubs the history under them. Saves run one after another in the order they were asked for; a
    /// save still waiting when a newer one comes is dropped for it, and `done` runs once the newer one
    /// has been made.
    void updateSettings(const PrivacyRetentionSettings& settings, Completion done = {});
    void saveSettingsFromUI(const PrivacyRetentionSettings& settings, Completion done = {}) override;
    void clearHistory(Completion done = {}) override;
    /// When the settings say so, empties the history and deletes its file before returning.
    void prepareForTermination();

signals:
    /// One round of the status poll has been published.
    void polled();

private:
    /// Runs the work on a worker, then `done` on the main thread.
    void runInBackground(std::function<void()> work, Completion done = {});
    /// Runs the work and then a refresh on a worker, then `done` on the main thread.
    void runThenRefresh(std::function<void()> work, Completion done);
    void onMainThread(std::function<void()> work);
    void removeWhatInterruptedWritesLeft();
    /// Writes the records kept since the last write, when the confirmed settings keep a history.
    void keepHistoryAtExit();
    /// What loadLocalState() read, for the main thread to publish.
    struct SavedState {
        std::optional<PrivacyRetentionSettings> settings;
        std::optional<std::vector<MCPRequestRecord>> records;
    };
    /// Loads the saved settings and applies their session policy; when the settings in force keep the
    /// history, loads it into the recorder. A load that fails is logged and leaves what is in force. Runs
    /// once, when the model is made.
    SavedState loadLocalState();
    void publish(SavedState state);
    /// Saves the queued settings, and those queued meanwhile, until none are left.
    void saveQueuedSettings();
    void saveSettings(const PrivacyRetentionSettings& settings);
    void requestStartupPermissions();
    void refreshAllNow();
    /// Publishes the poll's rounds until the model goes away.
    void poll();

    std::shared_ptr<TerminalAutomating> automation_;
    AutomationConsent automationConsent_;
    StartupPermissionPrompter permissionPrompter_;
    AppModelContext context_;
    std::filesystem::path historyFilePath_;

    std::unique_ptr<SessionRegistry> registry_;
    std::unique_ptr<BridgeOperationState> operationState_;
    std::unique_ptr<RequestRecorder> recorder_;
    std::unique_ptr<PrivacySettingsStore> settingsStore_;
    std::unique_ptr<HistoryStore> historyStore_;
    std::unique_ptr<BridgeCoordinator> coordinator_;
    std::unique_ptr<LocalControlServer> localServer_;
    std::unique_ptr<StatusPoll> statusPoll_;

    SettingsSaveQueue settingsSaves_;

    std::atomic<bool> didRequestStartupPermissions_ = false;
    QThreadPool workers_;
};

} // namespace corvane
