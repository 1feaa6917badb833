/*
 * Serves the screen-capture tool. It validates the call's session and tab through the session
 * service, requires read permission, then asks the automation adapter to capture the tab. Errors
 * the adapter already classified, and ended calls, pass on as thrown. Any other failure becomes a
 * screen-capture-unavailable error that carries the original as its cause. The payload pairs the
 * session id and the image path with a clock reading.
 */
#include "bridge_core/capture_service.hpp"

#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/tool_payloads.hpp"

namespace corvane {

CaptureService::CaptureService(TerminalAutomating& automation, TerminalSessionService& sessions,
                               SessionPermissionService& permissions, Clock now)
    : automation_(automation), sessions_(sessions), permissions_(permissions), now_(std::move(now)) {}

CapturePayload CaptureService::capture(const CallBound& call, const SessionTargetInput& input) {
    const std::string operation(rawValue(ToolName::captureScreen));
    // A session that fails validation never reaches the permission check.
    auto [session, tab] = sessions_.validate(call, input.sessionId, ToolName::captureScreen);
    if (!permissions_.canRead(session)) {
        throw SessionPermissionService::notAllowed(operation, session);
    }

    // Declared outside the try so that the result outlives it for the return.
    TerminalScreenCapture capture;
    try {
        capture = automation_.captureScreen(call, tab);
    } catch (const StructuredError&) {
        // Already structured, so its own code and message reach the caller.
        throw;
    } catch (const CallEndedError&) {
        throw;
    } catch (...) {
        // The terminal's failure travels as the error's cause, for the coordinator to log with the request.
        throwWithCause(StructuredError(ErrorCode::screenCaptureUnavailable,
                                       "Terminal screen capture is unavailable.", operation,
                                       session.reference(), true,
                                       "Allow Screen Recording for Corvane in System Settings, keep the "
                                       "Terminal window visible, then retry."),
                       describeCaughtFailure());
    }
    return CapturePayload(session.sessionId, capture.imagePath, now_());
}

} // namespace corvane
