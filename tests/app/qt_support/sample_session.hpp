#pragma once

#include "bridge_models/terminal_session.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace corvane::testing {

/// A session as the bridge lists it, with a fresh id, for the pages to show.
inline TerminalSession sampleSession(std::string title, std::string tty, std::int64_t window,
                                     std::int64_t tab, bool busy = false,
                                     SessionPermission permission = SessionPermission::managed) {
    TerminalSession session;
    session.sessionId = UUID::random();
    session.title = std::move(title);
    session.tty = std::move(tty);
    session.windowIndex = window;
    session.tabIndex = tab;
    session.busy = busy;
    session.permission = permission;
    return session;
}

} // namespace corvane::testing
