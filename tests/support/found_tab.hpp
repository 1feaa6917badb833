#pragma once

#include "bridge_models/found_tab.hpp"
#include "bridge_models/terminal_automating.hpp"
#include "support/call_bounds.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane::testing {

/// `tab` as a lookup of `adapter` finds it now, as the bridge looks a tab up before it acts on it; with
/// `captureWindow`, the lookup for a capture of that window. Throws when the lookup finds no tab with
/// that address.
inline FoundTab foundTab(TerminalAutomating& adapter, const TerminalTabAddress& tab,
                         std::optional<std::int64_t> captureWindow = std::nullopt) {
    for (FoundTab& found : adapter.findTabs(patientCall(), tab.tty, captureWindow)) {
        if (found.address() == tab)
            return std::move(found);
    }
    throw std::runtime_error("the lookup found no tab " + tab.tty + " in window " + std::to_string(tab.windowId));
}

inline FoundTab foundTab(TerminalAutomating& adapter, const TerminalTabSnapshot& tab,
                         std::optional<std::int64_t> captureWindow = std::nullopt) {
    return foundTab(adapter, TerminalTabAddress(tab), captureWindow);
}

} // namespace corvane::testing
