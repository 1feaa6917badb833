// AppModel as the composition root: the bridge and its socket server, built once, and the workers that
// every wait on the bridge runs on.

#include "shell/app_model.hpp"

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/bridge_status_service.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/unavailable_terminal_automation.hpp"
#include "bridge_models/uuid.hpp"
#include "kit/caught_failure_log.hpp"
#include "local_control/local_control_router.hpp"
#include "local_control/local_control_server.hpp"
#include "local_control/unix_socket_endpoint.hpp"
#include "onboarding/first_run_controller.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "terminal_automation/lua_script_executor.hpp"
#include "terminal_automation/terminal_script_source.hpp"

#include <QMetaObject>
#include <optional>
#include <tuple>
#include <utility>

namespace corvane {

namespace {

/// The terminal script's adapter with its consent handlers, or the unavailable adapter with none. The
/// script dates its window order by `clock`.
std::pair<std::shared_ptr<TerminalAutomating>, AutomationConsent>
scriptAdapterOrUnavailable(const Clock& clock) {
    try {
        auto executor = std::make_shared<LuaScriptExecutor>(bundledScriptSource(), clock);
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
    try {
        // Whole or not at all: the script may read the file as soon as it appears.
        writeFileAtomically(found->second, socket.string() + "\n");
    } catch (...) {
        logCaughtFailure("reporting the control socket in " + found->second);
    }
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
    const std::filesystem::path settingsFilePath = supportFolder / "settings.json";

    if (context_.automation) {
        automation_ = context_.automation;
        automationConsent_ = context_.automationConsent;
    } else {
        std::tie(automation_, automationConsent_) = scriptAdapterOrUnavailable(context_.clock);
    }

    registry_ =
        std::make_unique<SessionRegistry>(UUID::random(), context_.clock, [] { return UUID::random(); });
    operationState_ = std::make_unique<BridgeOperationState>(MCPState::active);
    recorder_ = std::make_unique<RequestRecorder>(context_.clock);
    settingsStore_ =
        std::make_unique<PrivacySettingsStore>(settingsFilePath, context_.clock, PrivacyRetentionSettings());
    historyStore_ = std::make_unique<HistoryStore>(historyFilePath_, context_.clock);
    coordinator_ = std::make_unique<BridgeCoordinator>(*automation_, *registry_, *operationState_, *recorder_,
                                                       *settingsStore_, *historyStore_, context_.clock);
    statusPoll_ = std::make_unique<StatusPoll>(*coordinator_, *recorder_, context_.pollInterval);

    removeWhatInterruptedWritesLeft();
    // Saved settings and history are in force before anyone is served, so that an early request
    // neither runs under the defaults nor replaces the saved history.
    publish(loadLocalState());

    try {
        auto router = std::make_shared<LocalControlRouter>(*coordinator_);
        const std::filesystem::path socket = UnixSocketEndpoint::defaultPath(context_.environment);
        localServer_ = std::make_unique<LocalControlServer>(router, socket, context_.clock,
                                                            &coordinator_->statusService());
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
    // Calls that wait for the terminal are answered at once without running, and a tmux or capture
    // program still running is stopped, so that quitting waits for no terminal.
    if (auto* executor = dynamic_cast<LuaScriptExecutor*>(automation_.get())) {
        executor->close();
    }
    statusPoll_->stop();
    workers_.waitForDone();
    if (localServer_) {
        localServer_->keepSocketFile();
        localServer_->stop();
    }
    keepHistoryAtExit();
}

void AppModel::keepHistoryAtExit() {
    // The records of the calls since the last write, those answered while quitting among them. Only
    // confirmed settings may touch the document, and a history deleted at exit stays deleted.
    const auto confirmed = settingsStore_->confirmedSettings();
    if (!confirmed || confirmed->deleteOnAppExit) {
        return;
    }
    try {
        recorder_->persist(*historyStore_, *confirmed);
    } catch (...) {
        logCaughtFailure("writing the request history at exit");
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

} // namespace corvane
