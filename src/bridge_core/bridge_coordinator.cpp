/*
 * Routes each tool request from a client through a request record, the matching service and, on
 * failure, one mapped error. The constructor wires every service to the same automation, registry,
 * operation state and settings store, so a pause set here or a permission changed here is what the
 * other services see. Every tool except status goes through run, which begins the record and sends
 * any exception to failure. Each work lambda must complete the record itself, and commands and
 * reads write the history before their answer goes back. failure records the request as rejected
 * or failed, logs it when that is warranted, and notes the error for the next status snapshot.
 */
#include "bridge_core/bridge_coordinator.hpp"

#include "bridge_core/bridge_operation_state.hpp"
#include "bridge_core/history_store.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "bridge_core/request_recorder.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_core/structured_error_mapper.hpp"
#include "bridge_models/bridge_status.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_payloads.hpp"
#include "platform/log.hpp"
#include "platform/platform_error.hpp"

namespace corvane {

namespace {

// Copies the raw value so that it can be passed to the error mapper and to the log formatter as a
// std::string.
std::string toolString(ToolName tool) {
    return std::string(rawValue(tool));
}

/// Whether the failure carries the cause it was made from (see throwWithCause).
bool carriesCause(const std::exception_ptr& error) {
    // Rethrows to inspect the type: true only for a failure derived from std::nested_exception
    // that holds a non-null captured pointer; any other failure, or one nested around nothing,
    // gives false.
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        return nested.nested_ptr() != nullptr;
    } catch (...) {
        return false;
    }
}

/// Whether the failure came after an action on the tab began, so that the action may have been done.
bool mayHaveActed(const std::exception_ptr& error) {
    // Only an UnconfirmedActionError, or a type derived from it, counts; every other failure is
    // taken to have stopped before the tab was touched.
    try {
        std::rethrow_exception(error);
    } catch (const UnconfirmedActionError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// commandService_, keyService_, outputService_ and captureService_ take sessionService_ and
// permissionService_ by reference, and now is copied into the services before it is moved into
// now_; members are built in declaration order, so both rely on that order in the class. Sessions
// start under SessionPolicy::safe until setSessionPolicy changes it.
BridgeCoordinator::BridgeCoordinator(TerminalAutomating& automation, SessionRegistry& registry,
                                     BridgeOperationState& operationState, RequestRecorder& recorder,
                                     PrivacySettingsStore& settingsStore, HistoryStore& historyStore,
                                     Clock now, std::chrono::milliseconds statusDeadline)
    : registry_(registry), operationState_(operationState),
      statusService_(automation, operationState, registry, now, statusDeadline),
      sessionService_(automation, registry, SessionPolicy::safe), permissionService_(registry),
      commandService_(automation, sessionService_, permissionService_, operationState, settingsStore, now),
      keyService_(automation, sessionService_, permissionService_, operationState, settingsStore, now),
      outputService_(automation, sessionService_, permissionService_),
      captureService_(automation, sessionService_, permissionService_, now), recorder_(recorder),
      settingsStore_(settingsStore), historyStore_(historyStore), now_(std::move(now)) {}

void BridgeCoordinator::setPaused(bool paused) {
    // true maps to MCPState::paused and false to active; the services check this state through
    // requireMutationAllowed before they act.
    operationState_.set(paused ? MCPState::paused : MCPState::active);
}

void BridgeCoordinator::setSessionPolicy(SessionPolicy policy) {
    sessionService_.setPolicy(policy);
}

TerminalSession BridgeCoordinator::setPermission(SessionPermission permission, const UUID& sessionId) {
    return permissionService_.set(permission, sessionId);
}

TerminalSession BridgeCoordinator::changeSessionPermission(SessionPermission permission,
                                                           const UUID& sessionId) {
    // Same as setPermission; returns the session as the permission service leaves it.
    return setPermission(permission, sessionId);
}

BridgeStatus BridgeCoordinator::statusSnapshot() {
    // Unlike status(), this creates no request record and notes nothing.
    return statusService_.snapshot();
}

// begin runs before the work so that any later failure has a record to complete. catch (...) turns
// every exception from the work into a failed result, so only failures raised inside failure
// itself escape. Only sendCommand passes a command.
template <class Payload, class Work>
ToolResult<Payload> BridgeCoordinator::run(const UUID& requestId, const ClientIdentitySummary& client,
                                           ToolName tool, const std::optional<UUID>& sessionId, Work work,
                                           const std::optional<std::string>& command) {
    // The record names the session by the id the request gave; title and tty stay absent.
    std::optional<SessionReference> session;
    if (sessionId)
        session.emplace(*sessionId);
    recorder_.begin(requestId, client, tool, session);
    try {
        return work();
    } catch (...) {
        return failure<Payload>(std::current_exception(), requestId, tool, command);
    }
}

template <class Payload>
ToolResult<Payload> BridgeCoordinator::failure(const std::exception_ptr& error, const UUID& requestId,
                                               ToolName tool, const std::optional<std::string>& command) {
    // Mapped with the tool's name and no session; the code decides both the record's status and
    // the answer.
    const StructuredError mapped = StructuredErrorMapper::map(error, toolString(tool), std::nullopt);
    // Example: scriptExecutionFailed or internalError gives RequestStatus::failed; any other code,
    // such as a denial of the input or the session, gives rejected.
    const bool failed =
        mapped.code == ErrorCode::scriptExecutionFailed || mapped.code == ErrorCode::internalError;
    const RequestStatus status = failed ? RequestStatus::failed : RequestStatus::rejected;
    // The history is where a user looks for what a client did to the terminal: a command that may have
    // run is kept like a delivered one, with its text, and on disk before its answer. Its answer stays
    // the terminal's failure, which says that it may have run, also when the write fails.
    std::string unwritten;
    // The settings are read once, so the same snapshot decides both what content is kept and
    // whether the document is written. A failed write is caught here and only appended to the log
    // line, so it never replaces the terminal's error in the answer.
    if (command && mayHaveActed(error)) {
        const HistorySettings history = historySettings();
        recorder_.setSensitiveContent(requestId, *command, std::nullopt, history.settings);
        recorder_.complete(requestId, status, std::nullopt, std::nullopt, mapped);
        try {
            writeHistory(history, tool, true);
        } catch (...) {
            unwritten = "; its record could not be written: " + describeCaughtFailure();
        }
    } else {
        recorder_.complete(requestId, status, std::nullopt, std::nullopt, mapped);
    }
    // The terminal's, the script's or the history's failure, or a fault of the program, is logged here,
    // once, with the request and its cause (tmux's message, say); a rejection is the caller's to read in
    // the result.
    if (StructuredErrorMapper::isInternalFault(error)) {
        // A fault of the program is logged at error level and takes precedence, even when the
        // failure also carries a cause or the history write failed.
        logging::core().error("{} {} failed: {}", toolString(tool), requestId.uuidString(),
                              describeFailure(error));
    } else if (StructuredErrorMapper::isPlatformFailure(error) || carriesCause(error) || !unwritten.empty()) {
        // Warn-level log only for a platform failure, a failure built with a cause, or a history
        // record that could not be written; a plain rejection is not logged.
        logging::core().warn("{} {} failed: {}{}", toolString(tool), requestId.uuidString(),
                             describeFailure(error), unwritten);
    }
    // Stores the mapped error against the request so that the next status snapshot reports it as
    // the latest outcome.
    statusService_.note(requestId, mapped);
    return ToolResult<Payload>::failure(requestId, mapped);
}

BridgeCoordinator::HistorySettings BridgeCoordinator::historySettings() const {
    // Confirmed settings win; the false flag marks settings that are only the store's current,
    // possibly default, values, which writeHistory must not persist.
    if (auto confirmed = settingsStore_.confirmedSettings())
        return {*confirmed, true};
    return {settingsStore_.current(), false};
}

void BridgeCoordinator::writeHistory(const HistorySettings& history, ToolName tool, bool afterDelivery) {
    // The branch depends only on whether the settings were confirmed: a confirmed snapshot is
    // written to the store, any other only prunes the records in memory.
    if (history.confirmed) {
        try {
            // On failure the error is remapped under this tool; throwWithCause keeps the store's
            // failure as the cause, which makes carriesCause true when failure later decides how
            // to log it.
            recorder_.persist(historyStore_, history.settings);
        } catch (...) {
            StructuredError mapped =
                StructuredErrorMapper::map(std::current_exception(), toolString(tool), std::nullopt);
            // The request fails although the terminal has its input: sending it again would send it twice.
            if (afterDelivery)
                mapped = mayHaveRun(std::move(mapped));
            throwWithCause(mapped, "writing the request history: " + describeCaughtFailure());
        }
        // Returning here skips the in-memory prune below, which applies only when the settings are
        // unconfirmed.
        return;
    }
    // Until the saved settings are loaded (or new ones saved), the settings in force are only the
    // defaults, under which the store would delete a saved history. Keep the document; prune in memory.
    recorder_.prune(history.settings);
}

ToolResult<StatusPayload> BridgeCoordinator::status(const UUID& requestId,
                                                    const ClientIdentitySummary& client) {
    recorder_.begin(requestId, client, ToolName::status, std::nullopt);
    // The snapshot shows the request before this one; this call then notes itself with no error.
    BridgeStatus snapshot = statusService_.snapshot();
    recorder_.complete(requestId, RequestStatus::readComplete, std::nullopt, std::nullopt, std::nullopt);
    statusService_.note(requestId, std::nullopt);
    return ToolResult<StatusPayload>::success(requestId, StatusPayload(std::move(snapshot)));
}

ToolResult<SessionsPayload> BridgeCoordinator::listSessions(const CallBound& call, const UUID& requestId,
                                                            const ClientIdentitySummary& client,
                                                            const ListSessionsInput& input) {
    // A pure read: no pause check and no history write; the record completes as readComplete once
    // the list is built.
    return run<SessionsPayload>(requestId, client, ToolName::listSessions, std::nullopt, [&] {
        SessionsPayload payload(sessionService_.list(call, input));
        recorder_.complete(requestId, RequestStatus::readComplete, std::nullopt, std::nullopt, std::nullopt);
        return ToolResult<SessionsPayload>::success(requestId, std::move(payload));
    });
}

ToolResult<SessionPayload> BridgeCoordinator::activeSession(const CallBound& call, const UUID& requestId,
                                                            const ClientIdentitySummary& client) {
    return run<SessionPayload>(requestId, client, ToolName::getActiveSession, std::nullopt, [&] {
        SessionPayload payload(sessionService_.active(call));
        recorder_.complete(requestId, RequestStatus::readComplete, std::nullopt, std::nullopt, std::nullopt);
        return ToolResult<SessionPayload>::success(requestId, std::move(payload));
    });
}

ToolResult<SessionPayload> BridgeCoordinator::createSession(const CallBound& call, const UUID& requestId,
                                                            const ClientIdentitySummary& client,
                                                            const CreateSessionInput& input) {
    // The record names no session, also when the input names one.
    return run<SessionPayload>(requestId, client, ToolName::createSession, std::nullopt, [&] {
        // Checked before anything is created, with no session reference, so a paused bridge
        // rejects the call without touching the terminal.
        operationState_.requireMutationAllowed(toolString(ToolName::createSession), std::nullopt);
        SessionPayload payload(sessionService_.create(call, input));
        recorder_.complete(requestId, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
        return ToolResult<SessionPayload>::success(requestId, std::move(payload));
    });
}

ToolResult<FocusPayload> BridgeCoordinator::focusSession(const CallBound& call, const UUID& requestId,
                                                         const ClientIdentitySummary& client,
                                                         const SessionTargetInput& input) {
    return run<FocusPayload>(requestId, client, ToolName::focusSession, input.sessionId, [&] {
        const SessionReference reference(input.sessionId);
        // The pause check names the target session; the focus goes through the permission service,
        // and the payload is stamped with now_() when the answer is built.
        operationState_.requireMutationAllowed(toolString(ToolName::focusSession), reference);
        const TerminalSession session = sessionService_.focus(call, input.sessionId, permissionService_);
        recorder_.complete(requestId, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
        return ToolResult<FocusPayload>::success(requestId, FocusPayload(session.sessionId, now_()));
    });
}

ToolResult<CommandPayload> BridgeCoordinator::sendCommand(const CallBound& call, const UUID& requestId,
                                                          const ClientIdentitySummary& client,
                                                          const SendCommandInput& input) {
    // The pause is the command service's to check, after the input and the session.
    return run<CommandPayload>(
        requestId, client, ToolName::sendCommand, input.sessionId,
        [&] {
            // Order matters: the command is sent first, then its text is recorded, the record
            // completed as delivered and written to disk, and only then is the session marked and
            // success returned. If the write throws, markRequest is skipped and run turns the call
            // into a failure, with writeHistory marking the error as one that may have run.
            CommandPayload payload = commandService_.send(call, input);
            const HistorySettings history = historySettings();
            recorder_.setSensitiveContent(requestId, input.command, std::nullopt, history.settings);
            recorder_.complete(requestId, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
            writeHistory(history, ToolName::sendCommand, true);
            registry_.markRequest(input.sessionId);
            return ToolResult<CommandPayload>::success(requestId, std::move(payload));
        },
        input.command);
}

ToolResult<KeyPayload> BridgeCoordinator::sendKey(const CallBound& call, const UUID& requestId,
                                                  const ClientIdentitySummary& client,
                                                  const SendKeyInput& input) {
    return run<KeyPayload>(requestId, client, ToolName::sendKey, input.sessionId, [&] {
        // A key is recorded as delivered with no sensitive content and no history write, then
        // marks the session as the command does.
        KeyPayload payload = keyService_.send(call, input);
        recorder_.complete(requestId, RequestStatus::delivered, std::nullopt, std::nullopt, std::nullopt);
        registry_.markRequest(input.sessionId);
        return ToolResult<KeyPayload>::success(requestId, std::move(payload));
    });
}

ToolResult<OutputPayload> BridgeCoordinator::readOutput(const CallBound& call, const UUID& requestId,
                                                        const ClientIdentitySummary& client,
                                                        const ReadOutputInput& input) {
    return run<OutputPayload>(requestId, client, ToolName::readOutput, input.sessionId, [&] {
        // The text read becomes the record's sensitive content, with its character count and
        // truncation flag. writeHistory runs with afterDelivery false, so a failed write is not
        // marked as possibly run. The service's warnings pass through to the result.
        OutputRead read = outputService_.read(call, input);
        const HistorySettings history = historySettings();
        recorder_.setSensitiveContent(requestId, std::nullopt, read.payload.text, history.settings);
        recorder_.complete(requestId, RequestStatus::readComplete, read.payload.returnedCharacters,
                           read.payload.truncated, std::nullopt);
        writeHistory(history, ToolName::readOutput, false);
        return ToolResult<OutputPayload>::success(requestId, std::move(read.payload),
                                                  std::move(read.warnings));
    });
}

ToolResult<CapturePayload> BridgeCoordinator::captureScreen(const CallBound& call, const UUID& requestId,
                                                            const ClientIdentitySummary& client,
                                                            const SessionTargetInput& input) {
    return run<CapturePayload>(requestId, client, ToolName::captureScreen, input.sessionId, [&] {
        // Recorded as readComplete with no content and no history write; the captured screen goes
        // only into the answer.
        CapturePayload payload = captureService_.capture(call, input);
        recorder_.complete(requestId, RequestStatus::readComplete, std::nullopt, std::nullopt, std::nullopt);
        return ToolResult<CapturePayload>::success(requestId, std::move(payload));
    });
}

} // namespace corvane
