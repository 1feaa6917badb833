/*
 * Holds the permission rules as pure checks on a session value, plus a setter that hands the
 * change to the registry. canSend is narrower than canRead. A readOnly session passes canRead and
 * canFocus but fails canSend, and a blocked one fails all three. notAllowed only builds the
 * refusal; the caller decides when to throw it.
 */
#include "bridge_core/session_permission_service.hpp"

#include "bridge_core/session_registry.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/uuid.hpp"

namespace corvane {

SessionPermissionService::SessionPermissionService(SessionRegistry& registry) : registry_(registry) {}

TerminalSession SessionPermissionService::set(SessionPermission permission, const UUID& sessionId) {
    // The registry applies the change under its own lock and returns the updated copy. An unknown
    // or retired id fails there.
    return registry_.setPermission(permission, sessionId);
}

bool SessionPermissionService::canRead(const TerminalSession& session) const {
    // Every value other than blocked passes, readOnly included.
    return session.permission != SessionPermission::blocked;
}

bool SessionPermissionService::canFocus(const TerminalSession& session) const {
    // Focus simply follows read, so any change to canRead changes canFocus as well.
    return canRead(session);
}

bool SessionPermissionService::canSend(const TerminalSession& session) const {
    // Names its permissions explicitly, so any other value, such as readOnly, is refused.
    return session.permission == SessionPermission::managed ||
           session.permission == SessionPermission::allowed;
}

StructuredError SessionPermissionService::notAllowed(const std::string& operation,
                                                     const TerminalSession& session) {
    // Returned rather than thrown, so each caller raises it with its own operation name.
    return StructuredError(
        ErrorCode::sessionNotAllowed, "This Terminal session is not allowed for the requested operation.",
        operation, session.reference(), false, "Allow the session in Corvane or choose a managed session.");
}

} // namespace corvane
