/*
 * Keeps three structures: the session table keyed by id, a map from each tty to the session
 * currently owning it, and a set of retired ids. Every public method takes the mutex, and the
 * Locked helpers assume it is already held. reconcile merges a full listing, registerCreated adds
 * a tab the bridge opened, and validate checks one session against a fresh listing. Each of them
 * retires sessions through markStaleLocked. Retired entries stay in the table, but lookups reject
 * their ids, so a retired id never resolves again.
 */
#include "bridge_core/session_registry.hpp"

#include "bridge_models/error_code.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/tool_name.hpp"

#include <algorithm>

namespace corvane {

namespace {

/// Whether the tab in the session's place is still the tab the session was registered for: the place
/// of a tab that closed goes to the next one, its identity does not.
bool sameTab(const TerminalSession& session, const TerminalTabSnapshot& tab) {
    // The tty is matched by the caller. A tab with that tty in another window, or with another
    // identity, counts as a different tab.
    return session.windowId == tab.windowId && session.identity == tab.identity;
}

// Copies only the display fields. The tty, window id, identity, permission and dates stay as
// registered.
void copyTabFields(TerminalSession& session, const TerminalTabSnapshot& tab) {
    session.windowIndex = tab.windowIndex;
    session.tabIndex = tab.tabIndex;
    session.title = tab.title;
    session.busy = tab.busy;
    session.selected = tab.selected;
}

} // namespace

// An empty generator is replaced by UUID::random, so uuid_ is always callable.
SessionRegistry::SessionRegistry(UUID generation, Clock now, IdGenerator uuid)
    : generation_(generation), now_(std::move(now)),
      uuid_(uuid ? std::move(uuid) : IdGenerator(&UUID::random)) {}

std::vector<TerminalSession> SessionRegistry::reconcile(const std::vector<TerminalTabSnapshot>& tabs,
                                                        SessionPolicy policy) {
    std::lock_guard lock(mutex_);
    // One clock reading serves every session this listing touches.
    const Date now = now_();

    std::unordered_set<std::string> ttys;
    for (const auto& tab : tabs) {
        // The whole list is checked before anything is changed. For example, two tabs reporting
        // the same tty make the second insert fail, and the call throws with the registry
        // untouched.
        if (tab.tty.empty() || !ttys.insert(tab.tty).second) {
            throw StructuredError(ErrorCode::sessionStale,
                                  "Terminal returned an ambiguous or empty TTY identity.",
                                  std::string(rawValue(ToolName::listSessions)), std::nullopt, true,
                                  "Refresh the session list after Terminal.app settles.");
        }
    }

    // Sessions already stale whose tty is gone are marked again. This changes nothing, since the
    // tombstone insert ignores duplicates and their mapping was already removed.
    std::vector<UUID> gone;
    for (const auto& [id, session] : sessions_) {
        if (!ttys.contains(session.tty)) {
            gone.push_back(id);
        }
    }
    for (const auto& id : gone) {
        markStaleLocked(id);
    }

    // Applies only to sessions created in this pass; existing sessions keep whatever permission
    // they have.
    SessionPermission permission =
        policy == SessionPolicy::selective ? SessionPermission::readOnly : SessionPermission::managed;

    for (const auto& tab : tabs) {
        auto mapping = sessionByTTY_.find(tab.tty);
        // A mapping whose id is missing from the table is treated as no mapping, so the tab is
        // registered anew.
        auto stored = mapping == sessionByTTY_.end() ? sessions_.end() : sessions_.find(mapping->second);
        if (stored != sessions_.end()) {
            if (sameTab(stored->second, tab)) {
                copyTabFields(stored->second, tab);
                stored->second.lastSeenAt = now;
                stored->second.validity = SessionValidity::valid;
                continue;
            }
            // Taken before markStaleLocked, which is needed below to choose between skipping the
            // tab and registering it again.
            const bool moved = stored->second.windowId != tab.windowId;
            markStaleLocked(stored->first);
            // Moved to another window: registered under a new id on the next listing. Another tab in
            // the same place is a new tab: the registered one has closed, as one whose tty is gone.
            if (moved) {
                // markStaleLocked removed this tty's mapping, so the next reconcile finds no
                // mapping and registers the tab under a fresh id.
                continue;
            }
        }
        UUID id = uuid_();
        // Ids still in the table or retired are drawn again, so an id, once issued, is never
        // reused.
        while (sessions_.contains(id) || tombstones_.contains(id)) {
            id = uuid_();
        }
        // Not bridge-created; both seen dates are this listing's time, and there is no request
        // yet.
        store(TerminalSession(id, generation_, tab, permission, false, now, now, std::nullopt,
                              SessionValidity::valid));
        sessionByTTY_[tab.tty] = id;
    }
    // Returns the valid sessions, including those retired and re-registered in this pass, in
    // display order.
    return currentSessionsLocked();
}

TerminalSession SessionRegistry::registerCreated(const TerminalTabSnapshot& tab) {
    std::lock_guard lock(mutex_);
    const Date now = now_();
    auto mapping = sessionByTTY_.find(tab.tty);
    if (mapping != sessionByTTY_.end()) {
        auto stored = sessions_.find(mapping->second);
        if (stored != sessions_.end()) {
            if (stored->second.validity == SessionValidity::valid && sameTab(stored->second, tab)) {
                // A listing that ran since the tab was opened registered it already.
                stored->second.permission = SessionPermission::managed;
                stored->second.bridgeCreated = true;
                stored->second.lastSeenAt = now;
                return stored->second;
            }
            // The system hands a closed tab's tty to the next new one at once: the mapping names the
            // closed tab, so retire it as a listing would retire a tab that moved.
            markStaleLocked(stored->first);
        }
    }
    // Created bridge-made and managed whatever the listing policy; its first and last seen dates
    // are both the current time.
    TerminalSession session(uuid_(), generation_, tab, SessionPermission::managed, true, now, now,
                            std::nullopt, SessionValidity::valid);
    store(session);
    sessionByTTY_[tab.tty] = session.sessionId;
    return session;
}

std::vector<TerminalSession> SessionRegistry::currentSessions() const {
    std::lock_guard lock(mutex_);
    return currentSessionsLocked();
}

TerminalSession SessionRegistry::session(const UUID& id) const {
    std::lock_guard lock(mutex_);
    return sessionLocked(id);
}

// Stale entries are skipped. Controllable uses the same two permissions that canSend accepts.
SessionRegistry::SessionCounts SessionRegistry::sessionCounts() const {
    std::lock_guard lock(mutex_);
    SessionCounts counts;
    for (const auto& [id, session] : sessions_) {
        if (session.validity != SessionValidity::valid) {
            continue;
        }
        ++counts.valid;
        if (session.permission == SessionPermission::managed ||
            session.permission == SessionPermission::allowed) {
            ++counts.controllable;
        }
    }
    return counts;
}

std::optional<SessionRegistry::TabPlace> SessionRegistry::placeOf(const UUID& id) const {
    std::lock_guard lock(mutex_);
    // Checked first, because retired sessions stay in the table and would otherwise be found.
    if (tombstones_.contains(id)) {
        return std::nullopt;
    }
    auto stored = sessions_.find(id);
    if (stored == sessions_.end()) {
        return std::nullopt;
    }
    return TabPlace{stored->second.tty, stored->second.windowId};
}

TerminalSession SessionRegistry::validate(const UUID& id, const std::vector<TerminalTabSnapshot>& tabs) {
    std::lock_guard lock(mutex_);
    // An unknown or retired id throws SESSION_NOT_FOUND before the tabs are examined.
    TerminalSession session = sessionLocked(id);

    const TerminalTabSnapshot* match = nullptr;
    // Counted rather than stopping at the first hit, so two tabs sharing the tty also fail.
    std::size_t matches = 0;
    for (const auto& tab : tabs) {
        if (tab.tty == session.tty) {
            match = &tab;
            ++matches;
        }
    }
    // With zero matches, match is null, but the count test short-circuits before it is used.
    if (matches == 1 && sameTab(session, *match)) {
        copyTabFields(session, *match);
        session.lastSeenAt = now_();
        // Writes the refreshed copy back, since sessionLocked returned a copy.
        store(session);
        return session;
    }
    // Any failure retires the id, so a retry with the same id gets SESSION_NOT_FOUND and must list
    // sessions again.
    markStaleLocked(id);
    throw StructuredError(ErrorCode::sessionStale, "The Terminal session is no longer the registered tab.",
                          "session_validate", session.reference(), false,
                          "List sessions and use the newly issued sessionId.");
}

TerminalSession SessionRegistry::setPermission(SessionPermission permission, const UUID& id) {
    std::lock_guard lock(mutex_);
    // Rejects retired ids, so a permission can only be set on a live session.
    TerminalSession session = sessionLocked(id);
    session.permission = permission;
    store(session);
    return session;
}

void SessionRegistry::markRequest(const UUID& id) {
    std::lock_guard lock(mutex_);
    // No tombstone check here, so retired entries still get their request time stamped.
    auto stored = sessions_.find(id);
    if (stored != sessions_.end()) {
        stored->second.lastRequestAt = now_();
    }
}

TerminalSession SessionRegistry::sessionLocked(const UUID& id) const {
    // Retired entries remain in sessions_, so the tombstone check is what makes them unreachable.
    if (tombstones_.contains(id)) {
        throw notFound(id);
    }
    auto stored = sessions_.find(id);
    if (stored == sessions_.end()) {
        throw notFound(id);
    }
    return stored->second;
}

std::vector<TerminalSession> SessionRegistry::currentSessionsLocked() const {
    std::vector<TerminalSession> valid;
    for (const auto& [id, session] : sessions_) {
        if (session.validity == SessionValidity::valid) {
            valid.push_back(session);
        }
    }
    // Sorts by window index, then tab index, so (1,2) lists before (2,1). Ties keep the hash map's
    // unspecified order.
    std::stable_sort(valid.begin(), valid.end(), [](const TerminalSession& a, const TerminalSession& b) {
        if (a.windowIndex != b.windowIndex) {
            return a.windowIndex < b.windowIndex;
        }
        return a.tabIndex < b.tabIndex;
    });
    return valid;
}

void SessionRegistry::markStaleLocked(const UUID& id) {
    auto stored = sessions_.find(id);
    // An unknown id is a no-op, so callers may pass ids without checking them first.
    if (stored == sessions_.end()) {
        return;
    }
    stored->second.validity = SessionValidity::stale;
    auto mapping = sessionByTTY_.find(stored->second.tty);
    // Remove the mapping only when it still names this session; a newer session may own the tty.
    if (mapping != sessionByTTY_.end() && mapping->second == id) {
        sessionByTTY_.erase(mapping);
    }
    // The entry stays in the table with stale validity; only the tombstone hides it from lookups.
    tombstones_.insert(id);
}

void SessionRegistry::store(const TerminalSession& session) {
    // Inserts a new entry or overwrites the one with the same id.
    sessions_[session.sessionId] = session;
}

StructuredError SessionRegistry::notFound(const UUID& id) {
    // Carries only the id as its reference, since no session value exists to name.
    return StructuredError(ErrorCode::sessionNotFound, "The requested Terminal session was not found.",
                           "session_lookup", SessionReference(id), false,
                           "List sessions and select a current sessionId.");
}

} // namespace corvane
