#pragma once

#include "bridge_models/clock.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/uuid.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class StructuredError;
struct TerminalTabSnapshot;

/// Turns the tabs the terminal reports into sessions with stable ids. A tab is identified by its tty
/// together with its window id, and by its identity where the terminal gives one: a tab in a session's
/// place with another identity is a new tab, and the session's own has closed. An id is drawn once, and
/// once its session goes stale the id is retired for good. Nothing is ever removed from the session table. Every operation runs whole under the
/// registry's lock.
class SessionRegistry {
public:
    using IdGenerator = std::function<UUID()>;

    /// `now` dates every stamp the registry makes (first and last seen, last request); `uuid` draws the
    /// ids of new sessions, a fresh random UUID per call when none is given.
    SessionRegistry(UUID generation, Clock now, IdGenerator uuid = {});

    /// Stamped into every session this registry creates.
    const UUID& generation() const { return generation_; }

    /// Merges one complete tab list: retires the sessions whose tty is gone, moved to another window or
    /// shows another tab, refreshes the others, registers new tabs under `policy` (one that moved only on
    /// the next listing), all seen at one reading of the clock. Returns the valid sessions in
    /// display order. An ambiguous or empty tty fails with "SESSION_STALE" and changes nothing.
    std::vector<TerminalSession> reconcile(const std::vector<TerminalTabSnapshot>& tabs,
                                           SessionPolicy policy);

    /// Registers a tab the bridge has just opened, managed and bridge-created; takes over the session
    /// when a reconcile registered the same tab first. Seen at the clock's time.
    TerminalSession registerCreated(const TerminalTabSnapshot& tab);

    /// The valid sessions, by window index, then tab index.
    std::vector<TerminalSession> currentSessions() const;

    /// The stored session; fails with "SESSION_NOT_FOUND" for an id that is not registered or retired.
    TerminalSession session(const UUID& id) const;

    /// How many sessions currentSessions() would list, and how many of them are managed or allowed.
    struct SessionCounts {
        std::int64_t valid = 0;
        std::int64_t controllable = 0;
    };
    SessionCounts sessionCounts() const;

    /// Where a registered session's tab was last seen.
    struct TabPlace {
        std::string tty;
        std::int64_t windowId = 0;
    };
    /// The place of a registered, unretired session; none otherwise. Never fails.
    std::optional<TabPlace> placeOf(const UUID& id) const;

    /// Checks one session against a freshly read tab list: exactly one tab with its tty, in its window,
    /// with its identity. Refreshes it (lastSeenAt from the registry's clock), or marks it stale and
    /// fails with "SESSION_STALE".
    TerminalSession validate(const UUID& id, const std::vector<TerminalTabSnapshot>& tabs);

    /// Fails as `session(id)` does.
    TerminalSession setPermission(SessionPermission permission, const UUID& id);

    /// Stamps lastRequestAt of any stored session, stale ones too, with the clock's time; does nothing
    /// for an unknown id.
    void markRequest(const UUID& id);

private:
    TerminalSession sessionLocked(const UUID& id) const;
    std::vector<TerminalSession> currentSessionsLocked() const;
    void markStaleLocked(const UUID& id);
    void store(const TerminalSession& session);
    static StructuredError notFound(const UUID& id);

    const UUID generation_;
    const Clock now_;
    IdGenerator uuid_;
    mutable std::mutex mutex_;
    std::unordered_map<UUID, TerminalSession> sessions_;
    std::unordered_map<std::string, UUID> sessionByTTY_;
    std::unordered_set<UUID> tombstones_;
};

} // namespace corvane
