/*
 * Names the nine tools and maps each, through RawValueTable, to its snake_case wire name, which
 * always carries the terminal_ prefix.
 */
#pragma once

#include "bridge_models/raw_value_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

/// The tools, in advertised order.
enum class ToolName {
    // status becomes terminal_status; each other name is its camelCase enumerator in snake_case
    // after the prefix.
    status,
    listSessions,
    getActiveSession,
    createSession,
    sendCommand,
    sendKey,
    readOutput,
    captureScreen,
    focusSession,
};

template <> struct RawValueTable<ToolName> {
    static constexpr std::string_view typeName = "ToolName";
    // Same order as the enumerators; a new tool needs an entry here and an enumerator placed where
    // it should be advertised.
    static constexpr std::array cases{
        std::pair{ToolName::status, std::string_view("terminal_status")},
        std::pair{ToolName::listSessions, std::string_view("terminal_list_sessions")},
        std::pair{ToolName::getActiveSession, std::string_view("terminal_get_active_session")},
        std::pair{ToolName::createSession, std::string_view("terminal_create_session")},
        std::pair{ToolName::sendCommand, std::string_view("terminal_send_command")},
        std::pair{ToolName::sendKey, std::string_view("terminal_send_key")},
        std::pair{ToolName::readOutput, std::string_view("terminal_read_output")},
        std::pair{ToolName::captureScreen, std::string_view("terminal_capture_screen")},
        std::pair{ToolName::focusSession, std::string_view("terminal_focus_session")},
    };
};

} // namespace corvane
