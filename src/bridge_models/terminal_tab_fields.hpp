#pragma once

#include "bridge_models/record_fields.hpp"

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

} // namespace corvane
