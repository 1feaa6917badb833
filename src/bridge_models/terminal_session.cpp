#include "bridge_models/terminal_session.hpp"

#include "bridge_models/unicode_text.hpp"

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

bool operator==(const TerminalSession& a, const TerminalSession& b) {
    return a.sessionId == b.sessionId && a.registryGeneration == b.registryGeneration &&
           canonicallyEquivalent(a.tty, b.tty) && a.windowId == b.windowId &&
           a.windowIndex == b.windowIndex && a.tabIndex == b.tabIndex &&
           canonicallyEquivalent(a.title, b.title) && a.busy == b.busy && a.selected == b.selected &&
           a.validity == b.validity && a.permission == b.permission && a.bridgeCreated == b.bridgeCreated &&
           a.firstSeenAt == b.firstSeenAt && a.lastSeenAt == b.lastSeenAt &&
           a.lastRequestAt == b.lastRequestAt;
}

nlohmann::json JSONCoding<TerminalSession>::encode(const TerminalSession& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("registryGeneration", value.registryGeneration)
        .write("tty", value.tty)
        .write("windowId", value.windowId)
        .write("windowIndex", value.windowIndex)
        .write("tabIndex", value.tabIndex)
        .write("title", value.title)
        .write("busy", value.busy)
        .write("selected", value.selected)
        .write("validity", value.validity)
        .write("permission", value.permission)
        .write("bridgeCreated", value.bridgeCreated)
        .write("firstSeenAt", value.firstSeenAt)
        .write("lastSeenAt", value.lastSeenAt)
        .write("lastRequestAt", value.lastRequestAt)
        .take();
}

TerminalSession JSONCoding<TerminalSession>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "TerminalSession");
    TerminalSession session;
    session.sessionId = reader.required<UUID>("sessionId");
    session.registryGeneration = reader.required<UUID>("registryGeneration");
    session.tty = reader.required<std::string>("tty");
    session.windowId = reader.required<std::int64_t>("windowId");
    session.windowIndex = reader.required<std::int64_t>("windowIndex");
    session.tabIndex = reader.required<std::int64_t>("tabIndex");
    session.title = reader.required<std::string>("title");
    session.busy = reader.required<bool>("busy");
    session.selected = reader.required<bool>("selected");
    session.validity = reader.required<SessionValidity>("validity");
    session.permission = reader.required<SessionPermission>("permission");
    session.bridgeCreated = reader.required<bool>("bridgeCreated");
    session.firstSeenAt = reader.required<Date>("firstSeenAt");
    session.lastSeenAt = reader.required<Date>("lastSeenAt");
    session.lastRequestAt = reader.optional<Date>("lastRequestAt");
    return session;
}

} // namespace corvane
