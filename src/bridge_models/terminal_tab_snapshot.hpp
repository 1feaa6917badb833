#pragma once

#include "bridge_models/json_coding_fwd.hpp"

#include <cstdint>
#include <string>

namespace corvane {

/// One Terminal tab as the automation adapter reads it; `tty` with `windowId` identifies it.
struct TerminalTabSnapshot {
    std::string tty;
    std::int64_t windowId = 0;
    std::int64_t windowIndex = 0;
    std::int64_t tabIndex = 0;
    std::string title;
    bool busy = false;
    bool selected = false;

    TerminalTabSnapshot() = default;
    TerminalTabSnapshot(std::string tty, std::int64_t windowId, std::int64_t windowIndex,
                        std::int64_t tabIndex, std::string title, bool busy, bool selected)
        : tty(std::move(tty)), windowId(windowId), windowIndex(windowIndex), tabIndex(tabIndex),
          title(std::move(title)), busy(busy), selected(selected) {}

    friend bool operator==(const TerminalTabSnapshot& a, const TerminalTabSnapshot& b);
};

CORVANE_DECLARE_JSON_CODING(TerminalTabSnapshot)

} // namespace corvane
