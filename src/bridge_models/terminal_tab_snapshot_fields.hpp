#pragma once

// The fields of a terminal tab. The snapshot's JSON coding (terminal_tab_snapshot.cpp) and its
// equality (record_equality.cpp, which needs ICU) both read them, and so does the registered session's
// table.

#include "bridge_models/record_fields.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"

namespace corvane {

/// The fields of a terminal tab, shared by the snapshot and the registered session.
template <class Tab> constexpr auto terminalTabFields() {
    return std::tuple{
        field("tty", &Tab::tty),
        field("windowId", &Tab::windowId),
        field("windowIndex", &Tab::windowIndex),
        field("tabIndex", &Tab::tabIndex),
        field("title", &Tab::title),
        field("busy", &Tab::busy),
        field("selected", &Tab::selected),
    };
}

template <> struct RecordFields<TerminalTabSnapshot> {
    static constexpr const char* name = "TerminalTabSnapshot";
    static constexpr auto fields = terminalTabFields<TerminalTabSnapshot>();
};

} // namespace corvane
