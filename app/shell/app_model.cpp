#include "shell/app_model.hpp"

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/bridge_status_service.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/tool_result.hpp"
#include "bridge_models/unavailable_terminal_automation.hpp"
#include "bridge_models/uuid.hpp"
#include "local_control/bridge_status_client_tracking.hpp"
#include "local_control/local_control_router.hpp"
#include "local_control/local_control_server.hpp"
#include "local_control/unix_socket_endpoint.hpp"
#include "onboarding/first_run_controller.hpp"
#include "platform/log.hpp"
#include "shell/caught_failure_log.hpp"
#include "terminal_automation/capture_folder.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <QMetaObject>
#include <fcntl.h>
#include <optional>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

/// The terminal script's adapter with its consent handlers, or the unavailable adapter with none.
std::pair<std::shared_ptr<TerminalAutomating>, AutomationConsent> scriptAdapterOrUnavailable() {
    try {
        auto executor = std::make_shared<LuaScriptExecutor>(bundledScriptSource());
        return {executor, AutomationConsent::ofScript(executor)};
    } catch (...) {
        logCaughtFailure("loading the terminal script (no terminal can be controlled)", spdlog::level::err);
    }
    return {std::make_shared<UnavailableTerminalAutomation>(), AutomationConsent()};
}

/// A script that starts the application names a file in CORVANE_SOCKET_REPORT_FILE to learn the control
/// socket's path, written there once the socket serves.
void reportServingSocket(const Environment& environment, const std::filesystem::path& socket) {
    const auto found = environment.find("CORVANE_SOCKET_REPORT_FILE");
    if (found == environment.end() || found->second.empty()) {
        return;
    }
    const int descriptor = ::open(found->second.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        logging::app().warn("the control socket could not be reported in {}", found->second);
        return;
    }
    const std::string line = socket.string() + "\n";
    if (::write(descriptor, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        logging::app().warn("the control socket could not be reported in {}", found->second);
    }
    ::close(descriptor);
}

} // namespace

ClientIdentitySummary AppModel::clientIdentity() {
    return ClientIdentitySummary("Corvane.app");
}

AppModel::AppModel(StartupPermissionPrompter permissionPrompter, AppModelContext context, QObject* parent)
    : AppModelInterface(parent), permissionPrompter_(std::move(permissionPrompter)),
      context_(std::move(context)) {
    const std::filesystem::path supportFolder = applicationSupportFolder(context_.environment);
    historyFilePath_ = supportFolder / "history.json";
    settingsFilePath_ = supportFolder / "settings.json";

    if (context_.automation) {
        automation_ = context_.automation;
        automationConsent_ = context_.automationConsent;
    } else {
        std::tie(automation_, automationConsent_) = scriptAdapterOrUnavailable();
    }

    registry_ =
        std::make_unique<SessionRegistry>(UUID::random(), context_.clock, [] { return UUID::random(); });
    operationState_ = std::make_unique<BridgeOperationState>(MCPState::active);
    recorder_ = std::make_unique<RequestRecorder>(context_.clock);
    settingsStore_ = std::make_unique<PrivacySettingsStore>(settingsFilePath_, PrivacyRetentionSettings());
    historyStore_ = std::make_unique<HistoryStore>(historyFilePath_);
    coordinator_ = std::make_unique<BridgeCoordinator>(*automation_, *registry_, *operationState_, *recorder_,
                                                       *settingsStore_, *historyStore_, context_.clock);

    removeWhatInterruptedWritesLeft();
    // Saved settings and history are in force before anyone is served, so that an early request
    // neither runs under the defaults nor replaces the saved history.
    publish(loadLocalState());

    try {
        auto router = std::make_shared<LocalControlRouter>(*coordinator_);
        auto clients = std::make_shared<BridgeStatusClientTracking>(coordinator_->statusService());
        const std::filesystem::path socket = UnixSocketEndpoint::defaultPath(context_.environment);
        localServer_ = std::make_unique<LocalControlServer>(router, socket, context_.clock, clients);
        localServer_->start();
        reportServingSocket(context_.environment, socket);
    } catch (...) {
        logCaughtFailure("starting the control socket server (MCP clients cannot connect)",
                         spdlog::level::err);
        localServer_.reset();
    }

    workers_.setMaxThreadCount(8);
    const bool onboardingCompleted =
        context_.defaults &&
        context_.defaults->value(QString::fromLatin1(FirstRunController::onboardingCompletedKey), false)
            .toBool();
    if (onboardingCompleted) {
        start();
    }
}

AppModel::~AppModel() {
    {
        const std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    workers_.waitForDone();
    if (localServer_) {
        localServer_->keepSocketFile();
        localServer_->stop();
    }
}

void AppModel::runInBackground(std::function<void()> work, Completion done) {
    workers_.start([this, work = std::move(work), done = std::move(done)] {
        work();
        if (done) {
            onMainThread(done);
        }
    });
}

void AppModel::runThenRefresh(std::function<void()> work, Completion done) {
    runInBackground(
        [this, work = std::move(work)] {
            work();
            refreshAllNow();
        },
        std::move(done));
}

void AppModel::onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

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
    runInBackground([this, refreshed = std::move(refreshed)] {
        onMainThread([this, state = loadLocalState()]() mutable { publish(std::move(state)); });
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
    if (persistent && !savedHistoryLoaded_.exchange(true)) {
        try {
            std::vector<MCPRequestRecord> saved = historyStore_->load();
            recorder_->replace(saved);
            state.records = std::move(saved);
        } catch (...) {
            logCaughtFailure("loading the saved request history");
            savedHistoryLoaded_ = false;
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

void AppModel::refreshAll(Completion done) {
    runInBackground([this] { refreshAllNow(); }, std::move(done));
}

void AppModel::refreshAllNow() {
    // The status goes out as soon as it is known, before the session list is asked for.
    const ToolResult<StatusPayload> status = coordinator_->status(UUID::random(), clientIdentity());
    onMainThread([this, published = status.data ? status.data->status : placeholderStatus()]() mutable {
        publishStatus(std::move(published));
    });
    const ToolResult<SessionsPayload> sessions =
        coordinator_->listSessions(UUID::random(), clientIdentity(), ListSessionsInput(true, true));
    std::optional<std::vector<TerminalSession>> listed;
    if (sessions.ok) {
        listed = sessions.data ? sessions.data->sessions : std::vector<TerminalSession>{};
    }
    std::vector<MCPRequestRecord> records = recorder_->snapshot();
    PrivacyRetentionSettings settings = settingsStore_->current();
    onMainThread([this, listed = std::move(listed), records = std::move(records),
                  settings = std::move(settings)]() mutable {
        if (listed) {
            publishSessions(std::move(*listed));
        }
        publishRecords(std::move(records));
        publishSettings(std::move(settings));
    });
}

bool AppModel::sleepUnlessStopping() {
    std::unique_lock lock(stopMutex_);
    stopSignal_.wait_for(lock, context_.pollInterval, [this] { return stopping_; });
    return !stopping_;
}

void AppModel::poll() {
    // The records are copied and published only when the recorder has changed since the last round.
    std::optional<std::uint64_t> publishedRevision;
    while (sleepUnlessStopping()) {
        BridgeStatus status = coordinator_->statusSnapshot();
        std::optional<std::vector<MCPRequestRecord>> records;
        const std::uint64_t revision = recorder_->revision();
        if (revision != publishedRevision) {
            records = recorder_->snapshot();
            publishedRevision = revision;
        }
        onMainThread([this, status = std::move(status), records = std::move(records)]() mutable {
            publishStatus(std::move(status));
            if (records) {
                publishRecords(std::move(*records));
            }
            emit polled();
        });
    }
}

void AppModel::pauseOrResume(Completion done) {
    const bool pause = status().mcpState == MCPState::active;
    runThenRefresh([this, pause] { coordinator_->setPaused(pause); }, std::move(done));
}

void AppModel::setPermission(SessionPermission permission, const UUID& sessionId, Completion done) {
    runThenRefresh(
        [this, permission, sessionId] {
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
            coordinator_->focusSession(UUID::random(), clientIdentity(), SessionTargetInput(sessionId));
        },
        std::move(done));
}

void AppModel::updateSettings(const PrivacyRetentionSettings& wanted, Completion done) {
    const PrivacyRetentionSettings normalized = wanted.normalized();
    publishSettings(normalized);
    bool startSaving = false;
    {
        const std::lock_guard lock(settingsSaveMutex_);
        // Saves run one at a time, so that an older value never lands after a newer one; a value still
        // waiting has been overtaken and is not saved at all.
        queuedSettings_ = normalized;
        if (done) {
            queuedSettingsCompletions_.push_back(std::move(done));
        }
        startSaving = !std::exchange(savingSettings_, true);
    }
    if (startSaving) {
        runInBackground([this] { saveQueuedSettings(); });
    }
}

void AppModel::saveQueuedSettings() {
    for (;;) {
        PrivacyRetentionSettings settings;
        std::vector<Completion> completions;
        {
            const std::lock_guard lock(settingsSaveMutex_);
            if (!queuedSettings_) {
                savingSettings_ = false;
                return;
            }
            settings = *std::exchange(queuedSettings_, std::nullopt);
            completions = std::exchange(queuedSettingsCompletions_, {});
        }
        saveSettings(settings);
        for (Completion& done : completions) {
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
        recorder_->replace({});
        try {
            historyStore_->deleteFile();
        } catch (...) {
            logCaughtFailure("deleting the history file while clearing the history");
        }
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
    publishRecords({});
    try {
        HistoryStore::deleteFile(historyFilePath_);
    } catch (...) {
        logCaughtFailure("deleting the history file at exit");
    }
    recorder_->replace({});
}

} // namespace corvane
