/*
 * Probes for a tmux server by listing sessions with tmux_invocation's noServerStart option. A zero
 * exit, or any failure that tmuxErrorCode does not read as a missing server, counts as answering.
 */
#include "terminal_automation/tmux_server_probe.hpp"

#include "platform/child_process.hpp"
#include "platform/platform_error.hpp"
#include "platform/tmux_invocation.hpp"
#include "terminal_automation/tmux_error.hpp"

#include <optional>

namespace corvane {

namespace domains = platform_error_domains;
namespace codes = platform_error_codes;

bool tmuxServerAnswers(std::chrono::milliseconds deadline) {
    ChildProcessResult result;
    try {
        result = runChildProcess(tmux_invocation::commandLine({tmux_invocation::Option::noServerStart},
                                                              {"list-sessions", "-F", "#{session_id}"}),
                                 std::nullopt, deadline);
    } catch (const ChildProcessStartError&) {
        // A tmux that cannot be started counts as no server.
        return false;
    } catch (const ChildProcessTimeout&) {
        // A hung tmux is an operation failure, not an absent server.
        throw PlatformError(domains::scriptEngine, codes::generalScriptError,
                            platform_error_descriptions::scriptOperationFailed);
    }
    if (result.exitStatus == 0) {
        return true;
    }
    return tmuxErrorCode(result.standardError) != codes::applicationNotRunning;
}

} // namespace corvane
