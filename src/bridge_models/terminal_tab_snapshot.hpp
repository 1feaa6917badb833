#pragma once

#include "bridge_models/json_coding_fwd.hpp"

#include <cstdint>
#include <string>

namespace corvane {

/// One Terminal tab as the automation adapter reads it; `tty` with `windowId` places it, and `identity`
/// tells it from an earlier tab that had the same place.
struct TerminalTabSnapshot {
    std::string tty;
    std::int64_t windowId = 0;
    std::int64_t windowIndex = 0;
    std::int64_t tabIndex = 0;
    std::string title;
    bool busy = false;
    bool selected = false;
    /// The terminal's own name for this tab, which no other tab that has lived meanwhile shares (a
    /// closed tab's tty and window id may pass to the next new tab; its identity never does); empty
    /// where the terminal has none. Only compared, never shown: it has no JSON form and does not take
    /// part in `==`.
    std::string identity;

    TerminalTabSnapshot() = default;
    TerminalTabSnapshot(std::string tty, std::int64_t windowId, std::int64_t windowIndex,
                        std::int64_t tabIndex, std::string title, bool busy, bool selected,
                        std::string identity = {})
        : tty(std::move(tty)), windowId(windowId), windowIndex(windowIndex), tabIndex(tabIndex),
          title(std::move(title)), busy(busy), selected(selected), identity(std::move(identity)) {}

    friend bool operator==(const TerminalTabSnapshot& a, const TerminalTabSnapshot& b);
};

CORVANE_DECLARE_JSON_CODING(TerminalTabSnapshot)

} // namespace corvane
