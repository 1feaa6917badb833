#pragma once

#include "bridge_models/error_code.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

#include <optional>
#include <set>
#include <string>

namespace corvane {

/// What the history page searches for. The default value matches every record.
struct HistoryFilter {
    /// Free text looked for in several fields of a record; an empty query matches everything.
    std::string query;
    std::optional<ToolName> tool;
    std::optional<UUID> sessionId;
    /// Matched by containment, so a present but empty name matches nothing.
    std::optional<std::string> clientName;
    /// The empty set means every status.
    std::set<RequestStatus> statuses;
    std::optional<ErrorCode> errorCode;

    bool operator==(const HistoryFilter&) const = default;
};

} // namespace corvane
