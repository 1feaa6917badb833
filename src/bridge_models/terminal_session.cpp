#include "bridge_models/terminal_session.hpp"

#include "bridge_models/terminal_tab_fields.hpp"

namespace corvane {

TerminalSession::TerminalSession(UUID sessionId, UUID registryGeneration, const TerminalTabSnapshot& snapshot,
                                 SessionPermission permission, bool bridgeCreated, Date firstSeenAt,
                                 Date lastSeenAt, std::optional<Date> lastRequestAt, SessionValidity validity)
    : sessionId(sessionId), registryGeneration(registryGeneration), tty(snapshot.tty),
      windowId(snapshot.windowId), windowIndex(snapshot.windowIndex), tabIndex(snapshot.tabIndex),
      title(snapshot.title), busy(snapshot.busy), selected(snapshot.selected), validity(validity),
      permission(permission), bridgeCreated(bridgeCreated), firstSeenAt(firstSeenAt), lastSeenAt(lastSeenAt),
      lastRequestAt(lastRequestAt) {}

SessionReference TerminalSession::reference() const {
    return SessionReference(sessionId, title, tty);
}

TerminalTabSnapshot TerminalSession::snapshot() const {
    return TerminalTabSnapshot(tty, windowId, windowIndex, tabIndex, title, busy, selected);
}

template <> struct RecordFields<TerminalSession> {
    static constexpr const char* name = "TerminalSession";
    static constexpr auto fields = std::tuple_cat(
        std::tuple{
            field("sessionId", &TerminalSession::sessionId),
            field("registryGeneration", &TerminalSession::registryGeneration),
        },
        terminalTabFields<TerminalSession>(),
        std::tuple{
            field("validity", &TerminalSession::validity),
            field("permission", &TerminalSession::permission),
            field("bridgeCreated", &TerminalSession::bridgeCreated),
            field("firstSeenAt", &TerminalSession::firstSeenAt),
            field("lastSeenAt", &TerminalSession::lastSeenAt),
            field("lastRequestAt", &TerminalSession::lastRequestAt),
        });
};
template struct RecordCoding<TerminalSession>;

bool operator==(const TerminalSession& a, const TerminalSession& b) {
    return recordsEqual(a, b);
}

} // namespace corvane
