#pragma once

#include "bridge_models/terminal_tab_address.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "capture_protocol/capture_exchange.hpp"

#include <optional>
#include <string>

namespace corvane {

/// Where tmux showed a tab when it was looked up: an action on the tab addresses tmux by these ids, and
/// acts only while the tab's pane is still the shown pane of that window in that session of that server.
struct TmuxPlace {
    /// The server's pid and start time, one space between them.
    std::string server;
    /// tmux's ids of the tab's window ("@3"), of the session that lists it ("$1") and of its shown pane
    /// ("%4").
    std::string window;
    std::string session;
    std::string pane;
    /// The most recently active attached client, which a focus switches to the tab; empty: none.
    std::string client;

    friend bool operator==(const TmuxPlace&, const TmuxPlace&) = default;
};

/// A tab as a lookup found it, which the action that follows acts on: the tab as listed, where tmux
/// showed it, and, when the lookup was for a capture of the tab's window and read the screen in the same
/// read, the capture request made ready from that reading (all but the picture's path).
struct FoundTab {
    TerminalTabSnapshot tab;
    TmuxPlace place;
    std::optional<capture_exchange::Request> capture = std::nullopt;

    /// The tab's address: its tty, window id and identity.
    TerminalTabAddress address() const { return TerminalTabAddress(tab); }

    friend bool operator==(const FoundTab&, const FoundTab&) = default;
};

} // namespace corvane
