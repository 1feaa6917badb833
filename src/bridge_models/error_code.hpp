/*
 * Lists the codes a structured error carries and, in RawValueTable, the upper snake case string
 * each is written as; the table pairs every case with its text, in the enum's order.
 */
#pragma once

#include "bridge_models/raw_value_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

/// The codes of a structured error; written as upper snake case strings.
enum class ErrorCode {
    mcpPaused,
    bridgeUnavailable,
    unsupportedMacOSVersion,
    terminalNotRunning,
    terminalNotAvailable,
    automationPermissionDenied,
    noTerminalWindows,
    sessionNotFound,
    sessionStale,
    sessionBusy,
    sessionNotAllowed,
    invalidArgument,
    scriptExecutionFailed,
    outputUnavailable,
    outputTruncated,
    screenCaptureUnavailable,
    historyStorageFailed,
    internalError,
};

// A string is not always its case's name in upper snake case: scriptExecutionFailed is written
// APPLESCRIPT_EXECUTION_FAILED, so a case's text is read from this table, not derived from its
// name.
template <> struct RawValueTable<ErrorCode> {
    static constexpr std::string_view typeName = "ErrorCode";
    // The longest strings, AUTOMATION_PERMISSION_DENIED and APPLESCRIPT_EXECUTION_FAILED, both
    // have 28 characters; widestCase keeps the earlier on a tie, so widestCase<ErrorCode>() is
    // automationPermissionDenied.
    static constexpr std::array cases{
        std::pair{ErrorCode::mcpPaused, std::string_view("MCP_PAUSED")},
        std::pair{ErrorCode::bridgeUnavailable, std::string_view("BRIDGE_UNAVAILABLE")},
        std::pair{ErrorCode::unsupportedMacOSVersion, std::string_view("UNSUPPORTED_MACOS_VERSION")},
        std::pair{ErrorCode::terminalNotRunning, std::string_view("TERMINAL_NOT_RUNNING")},
        std::pair{ErrorCode::terminalNotAvailable, std::string_view("TERMINAL_NOT_AVAILABLE")},
        std::pair{ErrorCode::automationPermissionDenied, std::string_view("AUTOMATION_PERMISSION_DENIED")},
        std::pair{ErrorCode::noTerminalWindows, std::string_view("NO_TERMINAL_WINDOWS")},
        std::pair{ErrorCode::sessionNotFound, std::string_view("SESSION_NOT_FOUND")},
        std::pair{ErrorCode::sessionStale, std::string_view("SESSION_STALE")},
        std::pair{ErrorCode::sessionBusy, std::string_view("SESSION_BUSY")},
        std::pair{ErrorCode::sessionNotAllowed, std::string_view("SESSION_NOT_ALLOWED")},
        std::pair{ErrorCode::invalidArgument, std::string_view("INVALID_ARGUMENT")},
        std::pair{ErrorCode::scriptExecutionFailed, std::string_view("APPLESCRIPT_EXECUTION_FAILED")},
        std::pair{ErrorCode::outputUnavailable, std::string_view("OUTPUT_UNAVAILABLE")},
        std::pair{ErrorCode::outputTruncated, std::string_view("OUTPUT_TRUNCATED")},
        std::pair{ErrorCode::screenCaptureUnavailable, std::string_view("SCREEN_CAPTURE_UNAVAILABLE")},
        std::pair{ErrorCode::historyStorageFailed, std::string_view("HISTORY_STORAGE_FAILED")},
        std::pair{ErrorCode::internalError, std::string_view("INTERNAL_ERROR")},
    };
};

} // namespace corvane
