#pragma once

// The bridge's small closed vocabularies of state. Each case's string value is its own name.

#include "bridge_models/raw_value_enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

/// Whether the bridge accepts change operations.
enum class MCPState { active, paused };

/// The terminal's availability as the status reports it.
enum class TerminalState { notRunning, noWindows, available, unavailable };

/// What is known of the permission to automate the terminal.
enum class AutomationPermission { unknown, granted, denied };

/// What the bridge may do with one registered session.
enum class SessionPermission { managed, allowed, readOnly, blocked };

/// Whether a registered session still stands for its tab.
enum class SessionValidity { valid, stale, closed };

/// How a tab seen for the first time is registered.
enum class SessionPolicy { safe, selective };

/// Which text of a tab a read returns.
enum class OutputSource { visible, history };

/// The life state of one request record.
enum class RequestStatus { received, processing, delivered, readComplete, rejected, failed, cancelled };

template <> struct RawValueTable<MCPState> {
    static constexpr std::string_view typeName = "MCPState";
    static constexpr std::array cases{
        std::pair{MCPState::active, std::string_view("active")},
        std::pair{MCPState::paused, std::string_view("paused")},
    };
};

template <> struct RawValueTable<TerminalState> {
    static constexpr std::string_view typeName = "TerminalState";
    static constexpr std::array cases{
        std::pair{TerminalState::notRunning, std::string_view("notRunning")},
        std::pair{TerminalState::noWindows, std::string_view("noWindows")},
        std::pair{TerminalState::available, std::string_view("available")},
        std::pair{TerminalState::unavailable, std::string_view("unavailable")},
    };
};

template <> struct RawValueTable<AutomationPermission> {
    static constexpr std::string_view typeName = "AutomationPermission";
    static constexpr std::array cases{
        std::pair{AutomationPermission::unknown, std::string_view("unknown")},
        std::pair{AutomationPermission::granted, std::string_view("granted")},
        std::pair{AutomationPermission::denied, std::string_view("denied")},
    };
};

template <> struct RawValueTable<SessionPermission> {
    static constexpr std::string_view typeName = "SessionPermission";
    static constexpr std::array cases{
        std::pair{SessionPermission::managed, std::string_view("managed")},
        std::pair{SessionPermission::allowed, std::string_view("allowed")},
        std::pair{SessionPermission::readOnly, std::string_view("readOnly")},
        std::pair{SessionPermission::blocked, std::string_view("blocked")},
    };
};

template <> struct RawValueTable<SessionValidity> {
    static constexpr std::string_view typeName = "SessionValidity";
    static constexpr std::array cases{
        std::pair{SessionValidity::valid, std::string_view("valid")},
        std::pair{SessionValidity::stale, std::string_view("stale")},
        std::pair{SessionValidity::closed, std::string_view("closed")},
    };
};

template <> struct RawValueTable<SessionPolicy> {
    static constexpr std::string_view typeName = "SessionPolicy";
    static constexpr std::array cases{
        std::pair{SessionPolicy::safe, std::string_view("safe")},
        std::pair{SessionPolicy::selective, std::string_view("selective")},
    };
};

template <> struct RawValueTable<OutputSource> {
    static constexpr std::string_view typeName = "OutputSource";
    static constexpr std::array cases{
        std::pair{OutputSource::visible, std::string_view("visible")},
        std::pair{OutputSource::history, std::string_view("history")},
    };
};

template <> struct RawValueTable<RequestStatus> {
    static constexpr std::string_view typeName = "RequestStatus";
    static constexpr std::array cases{
        std::pair{RequestStatus::received, std::string_view("received")},
        std::pair{RequestStatus::processing, std::string_view("processing")},
        std::pair{RequestStatus::delivered, std::string_view("delivered")},
        std::pair{RequestStatus::readComplete, std::string_view("readComplete")},
        std::pair{RequestStatus::rejected, std::string_view("rejected")},
        std::pair{RequestStatus::failed, std::string_view("failed")},
        std::pair{RequestStatus::cancelled, std::string_view("cancelled")},
    };
};

} // namespace corvane
