/*
 * Builds a session from a tab snapshot and turns it back into its reference, its snapshot and its
 * JSON coding.
 */
#include "bridge_models/terminal_session.hpp"

#include "bridge_models/terminal_session_fields.hpp"

namespace corvane {

// validity comes last among the parameters, but its member sits after selected and identity, and
// the initializer list follows member order.
TerminalSession::TerminalSession(UUID sessionId, UUID registryGeneration, const TerminalTabSnapshot& snapshot,
                                 SessionPermission permission, bool bridgeCreated, Date firstSeenAt,
                                 Date lastSeenAt, std::optional<Date> lastRequestAt, SessionValidity validity)
    : sessionId(sessionId), registryGeneration(registryGeneration), tty(snapshot.tty),
      windowId(snapshot.windowId), windowIndex(snapshot.windowIndex), tabIndex(snapshot.tabIndex),
      title(snapshot.title), busy(snapshot.busy), selected(snapshot.selected), identity(snapshot.identity),
      validity(validity), permission(permission), bridgeCreated(bridgeCreated), firstSeenAt(firstSeenAt),
      lastSeenAt(lastSeenAt), lastRequestAt(lastRequestAt) {}

SessionReference TerminalSession::reference() const {
    return SessionReference(sessionId, title, tty);
}

// Passes identity back, so snapshot() returns the same eight fields the constructor took from its
// snapshot.
TerminalTabSnapshot TerminalSession::snapshot() const {
    return TerminalTabSnapshot(tty, windowId, windowIndex, tabIndex, title, busy, selected, identity);
}

template struct RecordCoding<TerminalSession>;

} // namespace corvane
