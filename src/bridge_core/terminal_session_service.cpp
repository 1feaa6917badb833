/*
 * Handles session operations by reading the terminal through the automation adapter and passing
 * what it returns to the registry. The registry then reconciles, registers or validates sessions.
 * Listing and finding the active session go through one fresh listing in reconcileFreshTabs.
 * Validation asks only for the tabs with the session's tty when the registry knows where the
 * session lives. Focus chains validate, a permission check and the adapter's focus call, in that
 * order.
 */
#include "bridge_core/terminal_session_service.hpp"

#include "bridge_core/session_permission_service.hpp"
#include "bridge_core/session_registry.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

#include <stdexcept>

namespace corvane {

TerminalSessionService::TerminalSessionService(TerminalAutomating& automation, SessionRegistry& registry,
                                               SessionPolicy policy)
    : automation_(automation), registry_(registry), policy_(policy) {}

void TerminalSessionService::setPolicy(SessionPolicy policy) {
    // Taken only to copy the policy, so a change never waits for a terminal call in progress.
    std::lock_guard lock(mutex_);
    policy_ = policy;
}

SessionPolicy TerminalSessionService::policy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

std::vector<TerminalSession> TerminalSessionService::reconcileFreshTabs(const CallBound& call) {
    auto tabs = automation_.listSessions(call);
    // The policy (and, in the registry, the time) are read only once the terminal has answered.
    SessionPolicy current = policy();
    return registry_.reconcile(tabs, current);
}

std::vector<TerminalSession> TerminalSessionService::list(const CallBound& call,
                                                          const ListSessionsInput& input) {
    std::vector<TerminalSession> listed;
    for (auto& session : reconcileFreshTabs(call)) {
        // Only read-only and busy sessions are filtered out; every other permission, blocked
        // included, passes.
        if (!input.includeReadOnly && session.permission == SessionPermission::readOnly) {
            continue;
        }
        if (!input.includeBusy && session.busy) {
            continue;
        }
        listed.push_back(std::move(session));
    }
    return listed;
}

TerminalSession TerminalSessionService::active(const CallBound& call) {
    // The first selected session in the order the registry returns wins. Later selected tabs are
    // ignored.
    for (auto& session : reconcileFreshTabs(call)) {
        if (session.selected) {
            return session;
        }
    }
    // Retryable, and it carries no session, because no session was found.
    throw StructuredError(ErrorCode::noTerminalWindows, "Terminal.app has no selected tab.",
                          std::string(rawValue(ToolName::getActiveSession)), std::nullopt, true,
                          "Open a Terminal window and retry.");
}

TerminalSession TerminalSessionService::create(const CallBound& call, const CreateSessionInput& input) {
    // Validation comes first, so invalid input opens no window.
    input.validate();
    auto tab = automation_.createWindow(call);
    return registry_.registerCreated(tab);
}

FoundSession TerminalSessionService::validate(const CallBound& call, const UUID& sessionId, ToolName tool) {
    // Only the tabs with the session's tty decide its validity; a session the registry does not know
    // still fails only after the terminal has been read, as any other validation does.
    const std::optional<SessionRegistry::TabPlace> place = registry_.placeOf(sessionId);
    std::vector<FoundTab> found;
    std::vector<TerminalTabSnapshot> tabs;
    if (!place) {
        // With no known place, the whole listing is read so that the registry can decide. In this
        // branch found stays empty.
        tabs = automation_.listSessions(call);
    } else {
        // Only a capture narrows the lookup to the session's window; every other tool searches all
        // windows for the tty.
        found = automation_.findTabs(call, place->tty,
                                     tool == ToolName::captureScreen ? std::optional(place->windowId)
                                                                     : std::nullopt);
        for (const FoundTab& tab : found)
            tabs.push_back(tab.tab);
    }
    TerminalSession session = registry_.validate(sessionId, tabs);
    // A valid session has exactly one tab with its tty among those found.
    for (FoundTab& tab : found) {
        if (tab.tab.tty == session.tty)
            return {std::move(session), std::move(tab)};
    }
    throw std::logic_error("a session was validated without its tab");
}

TerminalSession TerminalSessionService::focus(const CallBound& call, const UUID& sessionId,
                                              SessionPermissionService& permissionService) {
    auto [session, tab] = validate(call, sessionId, ToolName::focusSession);
    // The permission is checked only after validation has read the terminal, and before any focus
    // is attempted.
    if (!permissionService.canFocus(session)) {
        throw SessionPermissionService::notAllowed(std::string(rawValue(ToolName::focusSession)), session);
    }
    automation_.focus(call, tab);
    return session;
}

} // namespace corvane
