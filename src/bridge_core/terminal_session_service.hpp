#pragma once

#include "bridge_models/call_bound.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/terminal_session.hpp"

#include <mutex>
#include <vector>

namespace corvane {

struct CreateSessionInput;
struct ListSessionsInput;
class SessionPermissionService;
class SessionRegistry;
class UUID;
enum class ToolName;

/// A session validated against its tab, and that tab as the lookup found it.
struct FoundSession {
    TerminalSession session;
    FoundTab tab;
};

/// Joins the automation adapter to the session registry: lists, finds the active session, creates a
/// window, validates and focuses one session. Every operation reads the terminal afresh; nothing the
/// adapter or the registry raises is caught here. The lock guards only the policy and is never held
/// while the adapter or the registry works.
class TerminalSessionService {
public:
    /// The registry's clock dates the sessions.
    TerminalSessionService(TerminalAutomating& automation, SessionRegistry& registry, SessionPolicy policy);

    /// Applies to tabs registered by later listings; changes nothing in the registry.
    void setPolicy(SessionPolicy policy);
    SessionPolicy policy() const;

    /// The reconciled sessions, without read-only ones unless `includeReadOnly` and without busy ones
    /// unless `includeBusy`; blocked sessions are always listed.
    std::vector<TerminalSession> list(const CallBound& call, const ListSessionsInput& input);

    /// The first selected session in display order; fails with "NO_TERMINAL_WINDOWS" when none is.
    TerminalSession active(const CallBound& call);

    /// Validates the input, opens a window and registers its tab as a managed, bridge-created session.
    TerminalSession create(const CallBound& call, const CreateSessionInput& input);

    /// Looks up the tabs with the session's tty and validates the session against them in the registry,
    /// for `tool`, whose action on the session's tab follows at once: the session and its tab as found.
    /// The lookup for a capture reads the screen of the session's window in the same read.
    FoundSession validate(const CallBound& call, const UUID& sessionId, ToolName tool);

    /// Validates the session, checks that it may be focused and brings its tab to the front. Returns
    /// the session as validated, before the focus.
    TerminalSession focus(const CallBound& call, const UUID& sessionId,
                          SessionPermissionService& permissionService);

private:
    std::vector<TerminalSession> reconcileFreshTabs(const CallBound& call);

    TerminalAutomating& automation_;
    SessionRegistry& registry_;
    mutable std::mutex mutex_;
    SessionPolicy policy_;
};

} // namespace corvane
