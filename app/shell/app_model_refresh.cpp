// AppModel's refresh and status poll: what the bridge reports, published on the main thread.

#include "shell/app_model.hpp"

#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/call_bound.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "bridge_models/tool_result.hpp"
#include "bridge_models/uuid.hpp"

namespace corvane {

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
        coordinator_->listSessions(CallBound::startingNow(CallBound::toolCallLimit), UUID::random(),
                                   clientIdentity(), ListSessionsInput(true, true));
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

} // namespace corvane
