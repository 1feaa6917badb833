/*
 * Serves read-output requests. It validates the input, resolves the session and its tab, checks
 * the right to read, then asks the adapter for the text. It cuts the text to the requested number
 * of characters and adds a warning when any part was left out. Adapter failures other than
 * structured errors and ended calls become one OUTPUT_UNAVAILABLE error, which carries the
 * original failure as its cause.
 */
#include "bridge_core/output_service.hpp"

#include "bridge_core/output_limiter.hpp"
#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/structured_error_mapper.hpp"
#include "bridge_core/terminal_session_service.hpp"
#include "bridge_models/caught_failure.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"

namespace corvane {

OutputService::OutputService(TerminalAutomating& automation, TerminalSessionService& sessions,
                             SessionPermissionService& permissions)
    : automation_(automation), sessions_(sessions), permissions_(permissions) {}

OutputRead OutputService::read(const CallBound& call, const ReadOutputInput& input) {
    const std::string operation(rawValue(ToolName::readOutput));
    // The input is checked first, before any session lookup or permission check.
    input.validate();
    auto [session, tab] = sessions_.validate(call, input.sessionId, ToolName::readOutput);
    // Only the right to read is asked for, so a read-only session passes here.
    if (!permissions_.canRead(session)) {
        throw SessionPermissionService::notAllowed(operation, session);
    }

    TerminalOutput output;
    try {
        output =
            automation_.readOutput(call, input.source, input.maxCharacters, tab);
    } catch (const StructuredError&) {
        // An error that is already structured, or a call that has ended, passes on unchanged so
        // that the generic mapping below does not hide it.
        throw;
    } catch (const CallEndedError&) {
        throw;
    } catch (...) {
        // The terminal's failure travels as the error's cause, for the coordinator to log with the request.
        throwWithCause(StructuredError(ErrorCode::outputUnavailable, "Terminal output is unavailable.",
                                       operation, session.reference(), true,
                                       "Check the Terminal tab and retry with visible output."),
                       describeCaughtFailure());
    }

    // The text is cut again here to the requested maximum, whatever length the adapter returned.
    // For example, 10 clusters with a maximum of 4 keep the last 4.
    LimitedOutput kept = OutputLimiter::suffix(output.text, input.maxCharacters);
    // Judged against the count the adapter reported for the whole text, not the text it handed back.
    bool truncated = kept.characterCount < output.originalCharacterCount;
    OutputRead result{
        OutputPayload(session.sessionId, input.source, std::move(kept.text), kept.characterCount, truncated),
        {}};
    // Suppose the adapter reported 500 characters but returned 200, and the maximum is 300. Then
    // 200 < 500, so the read still counts as truncated and carries the warning.
    if (truncated) {
        result.warnings.push_back(
            StructuredErrorMapper::warningForTruncation(operation, session.reference()));
    }
    return result;
}

} // namespace corvane
