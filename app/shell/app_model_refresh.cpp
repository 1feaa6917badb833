// AppModel's refresh and status poll: what the bridge reports, published on the main thread.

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
#include "shell/app_model.hpp"

namespace corvane {

void AppModel::refreshAll(Completion done) {
    runInBackground([this] { refreshAllNow(); }, std::move(done));
}

void AppModel::refreshAllNow() {
    // The status goes out as soon as it is known, before the session list is asked for.
    const ToolResult<StatusPayload> status = coordinator_->status(UUID::random(), clientIdentity());
    // When the status call carries no data, a placeholder status is published instead, so a failed
    // call still replaces the shown status.
    onMainThread([this, published = status.data ? status.data->status : placeholderStatus()]() mutable {
        publishStatus(std::move(published));
    });
    const ToolResult<SessionsPayload> sessions =
        coordinator_->listSessions(CallBound::startingNow(CallBound::toolCallLimit), UUID::random(),
                                   clientIdentity(), ListSessionsInput(true, true));
    std::optional<std::vector<TerminalSession>> listed;
    // A failed listing leaves `listed` empty and the published sessions untouched. A successful
    // call without data publishes an empty list.
    if (sessions.ok) {
        listed = sessions.data ? sessions.data->sessions : std::vector<TerminalSession>{};
    }
    // Records and settings are snapshotted on the worker; the main thread only moves them into the
    // published properties.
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

void AppModel::poll() {
    // Each round is handed to the main thread. Records replace the published ones only when the
    // round carries them, and `polled` is emitted after the round is published.
    statusPoll_->run([this](StatusPoll::Round round) {
        onMainThread([this, round = std::move(round)]() mutable {
            publishStatus(std::move(round.status));
            if (round.records) {
                publishRecords(std::move(*round.records));
            }
            emit polled();
        });
    });
}

} // namespace corvane
