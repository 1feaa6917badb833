#pragma once

#include "bridge_models/state_enumerations.hpp"

#include <string>

namespace corvane {

class SessionRegistry;
class StructuredError;
struct TerminalSession;
class UUID;

/// What the bridge may do with a session, by its permission; and changing a session's permission.
/// The rules judge the session value they are handed, as its caller last validated it. Holds no state
/// of its own: a permission change runs whole on the registry.
class SessionPermissionService {
public:
    explicit SessionPermissionService(SessionRegistry& registry);

    /// Sets the permission of a registered session; fails with "SESSION_NOT_FOUND".
    TerminalSession set(SessionPermission permission, const UUID& sessionId);

    /// Every permission but blocked.
    bool canRead(const TerminalSession& session) const;
    /// Every permission but blocked.
    bool canFocus(const TerminalSession& session) const;
    /// Managed and allowed only.
    bool canSend(const TerminalSession& session) const;

    /// The refusal a service raises when a rule says no: "SESSION_NOT_ALLOWED" for `operation`, naming
    /// the session.
    static StructuredError notAllowed(const std::string& operation, const TerminalSession& session);

private:
    SessionRegistry& registry_;
};

} // namespace corvane
