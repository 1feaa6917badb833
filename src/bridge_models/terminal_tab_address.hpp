#pragma once

#include "bridge_models/terminal_tab_snapshot.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace corvane {

/// The tab an action acts on, handed to the action with it: `tty` with `windowId` places the tab, and
/// `identity` tells it from a later tab that took its place. An action never reaches a tab of another
/// identity; with an empty identity (a terminal that has none) it acts on the tab at that place.
struct TerminalTabAddress {
    std::string tty;
    std::int64_t windowId = 0;
    std::string identity;

    TerminalTabAddress() = default;
    TerminalTabAddress(std::string tty, std::int64_t windowId, std::string identity = {})
        : tty(std::move(tty)), windowId(windowId), identity(std::move(identity)) {}
    /// The tab that `tab` describes.
    explicit TerminalTabAddress(const TerminalTabSnapshot& tab)
        : tty(tab.tty), windowId(tab.windowId), identity(tab.identity) {}

    friend bool operator==(const TerminalTabAddress&, const TerminalTabAddress&) = default;
};

} // namespace corvane
