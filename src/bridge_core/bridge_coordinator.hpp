#pragma once

#include "bridge_core/bridge_status_service.hpp"
#include "bridge_core/capture_service.hpp"
#include "bridge_core/command_service.hpp"
#include "bridge_core/key_service.hpp"
#include "bridge_core/output_service.hpp"
#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/clock.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_result.hpp"
#include "bridge_models/uuid.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace corvane {

class BridgeOperationState;
class CallBound;
struct BridgeStatus;
struct CapturePayload;
struct ClientIdentitySummary;
struct CommandPayload;
struct CreateSessionInput;
struct FocusPayload;
class HistoryStore;
struct KeyPayload;
struct ListSessionsInput;
struct OutputPayload;
class PrivacySettingsStore;
struct ReadOutputInput;
class RequestRecorder;
struct SendCommandInput;
struct SendKeyInput;
struct SessionPayload;
class SessionRegistry;
struct SessionTargetInput;
struct SessionsPayload;
struct StatusPayload;
class TerminalAutomating;
struct TerminalSession;

/// The one entry point of every tool operation. Around each service call it keeps the request history:
/// it begins a record, completes it with the outcome, stores the sensitive content the settings allow,
/// writes the history document after a delivered command, a command that may have run and a finished
/// read, stamps the session after input was sent, and turns every failure into a result with `ok` false.
/// No tool operation throws.
///
/// The coordinator keeps no state of its own beyond the services it built, so operations of different
/// callers interleave wherever one of them waits on a component or the terminal.
class BridgeCoordinator {
public:
    /// The shared components must outlive the coordinator. `now` is the clock of the coordinator and of
    /// every service it builds that stamps a date (the sessions take the registry's, which the
    /// application gives the same clock); `statusDeadline` bounds the status service's runtime status
    /// call.
    BridgeCoordinator(TerminalAutomating& automation, SessionRegistry& registry,
                      BridgeOperationState& operationState, RequestRecorder& recorder,
                      PrivacySettingsStore& settingsStore, HistoryStore& historyStore, Clock now,
                      std::chrono::milliseconds statusDeadline = BridgeStatusService::defaultDeadline);

    BridgeCoordinator(const BridgeCoordinator&) = delete;
    BridgeCoordinator& operator=(const BridgeCoordinator&) = delete;

    // Changes that leave no record.

    /// Pauses (true) or resumes (false) the change operations.
    void setPaused(bool paused);
    /// The policy for tabs registered from now on.
    void setSessionPolicy(SessionPolicy policy);
    /// Sets a registered session's permission; throws "SESSION_NOT_FOUND" for an unknown or retired id.
    TerminalSession setPermission(SessionPermission permission, const UUID& sessionId);
    /// The same as `setPermission`.
    TerminalSession changeSessionPermission(SessionPermission permission, const UUID& sessionId);

    // The tool operations. Each but the status runs within its call's bound (`call`): the terminal is
    // waited for, and reached, only for what is left of it, and not at all once its caller has gone.

    ToolResult<StatusPayload> status(const UUID& requestId, const ClientIdentitySummary& client);
    ToolResult<SessionsPayload> listSessions(const CallBound& call, const UUID& requestId,
                                             const ClientIdentitySummary& client,
                                             const ListSessionsInput& input);
    ToolResult<SessionPayload> activeSession(const CallBound& call, const UUID& requestId,
                                             const ClientIdentitySummary& client);
    ToolResult<SessionPayload> createSession(const CallBound& call, const UUID& requestId,
                                             const ClientIdentitySummary& client,
                                             const CreateSessionInput& input);
    ToolResult<FocusPayload> focusSession(const CallBound& call, const UUID& requestId,
                                          const ClientIdentitySummary& client,
                                          const SessionTargetInput& input);
    ToolResult<CommandPayload> sendCommand(const CallBound& call, const UUID& requestId,
                                           const ClientIdentitySummary& client,
                                           const SendCommandInput& input);
    ToolResult<KeyPayload> sendKey(const CallBound& call, const UUID& requestId,
                                   const ClientIdentitySummary& client, const SendKeyInput& input);
    ToolResult<OutputPayload> readOutput(const CallBound& call, const UUID& requestId,
                                         const ClientIdentitySummary& client, const ReadOutputInput& input);
    ToolResult<CapturePayload> captureScreen(const CallBound& call, const UUID& requestId,
                                             const ClientIdentitySummary& client,
                                             const SessionTargetInput& input);

    /// The bridge status as it stands, for the application's poll; makes no record and no note.
    BridgeStatus statusSnapshot();

    /// The status service, for the socket server's tracking of connected clients.
    BridgeStatusService& statusService() { return statusService_; }

private:
    /// The settings for one operation's bookkeeping, and whether they may touch the saved history.
    struct HistorySettings {
        PrivacyRetentionSettings settings;
        bool confirmed = false;
    };

    /// Begins the request's record, then runs `work`, which completes it; a failure becomes the result
    /// (see `failure`). `command` is the text a command request sends.
    template <class Payload, class Work>
    ToolResult<Payload> run(const UUID& requestId, const ClientIdentitySummary& client, ToolName tool,
                            const std::optional<UUID>& sessionId, Work work,
                            const std::optional<std::string>& command = std::nullopt);
    /// Completes the record with the mapped error, notes it and logs the terminal's failures. When a
    /// `command` failed after its paste began, its record is kept with the command and written to the
    /// history document first, as a delivered command's is.
    template <class Payload>
    ToolResult<Payload> failure(const std::exception_ptr& error, const UUID& requestId, ToolName tool,
                                const std::optional<std::string>& command);

    HistorySettings historySettings() const;
    /// Writes the history document under confirmed settings; a failure carries its cause and, after
    /// input reached the terminal (`afterDelivery`), is not retryable.
    void writeHistory(const HistorySettings& settings, ToolName tool, bool afterDelivery);

    SessionRegistry& registry_;
    BridgeOperationState& operationState_;
    BridgeStatusService statusService_;
    TerminalSessionService sessionService_;
    SessionPermissionService permissionService_;
    CommandService commandService_;
    KeyService keyService_;
    OutputService outputService_;
    CaptureService captureService_;
    RequestRecorder& recorder_;
    PrivacySettingsStore& settingsStore_;
    HistoryStore& historyStore_;
    const Clock now_;
};

} // namespace corvane
