#pragma once

#include "bridge_models/date.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_tab_address.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// A tab registered under a stable session id.
struct TerminalSession {
    UUID sessionId;
    UUID registryGeneration;
    std::string tty;
    std::int64_t windowId = 0;
    std::int64_t windowIndex = 0;
    std::int64_t tabIndex = 0;
    std::string title;
    bool busy = false;
    bool selected = false;
    /// The tab's identity as the snapshot that registered it gave it; kept with the session, as the
    /// snapshot keeps it, outside its JSON form and `==`.
    std::string identity;
    SessionValidity validity = SessionValidity::valid;
    SessionPermission permission = SessionPermission::managed;
    bool bridgeCreated = false;
    Date firstSeenAt{};
    Date lastSeenAt{};
    std::optional<Date> lastRequestAt;

    TerminalSession() = default;
    /// Takes the tab fields and the identity from `snapshot`.
    TerminalSession(UUID sessionId, UUID registryGeneration, const TerminalTabSnapshot& snapshot,
                    SessionPermission permission, bool bridgeCreated, Date firstSeenAt, Date lastSeenAt,
                    std::optional<Date> lastRequestAt, SessionValidity validity);

    const UUID& id() const { return sessionId; }

    /// The full reference: id, title and tty, all present (an empty title stays present).
    SessionReference reference() const;

    /// The tab fields as a snapshot.
    TerminalTabSnapshot snapshot() const;

    /// The session's tab, as an action on it takes it.
    TerminalTabAddress tab() const { return TerminalTabAddress(tty, windowId, identity); }

    friend bool operator==(const TerminalSession& a, const TerminalSession& b);
};

CORVANE_DECLARE_JSON_CODING(TerminalSession)

} // namespace corvane
