/*
 * Declares one request-history record, a constructor for a newly received request, its identity
 * accessor, and its JSON coding and equality, both built from its field table.
 */
#pragma once

#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// One entry of the request history; its identity is `requestId`.
struct MCPRequestRecord {
    UUID requestId;
    Date receivedAt{};
    // Absent until the request ends; writing leaves an absent optional out of the JSON, and
    // reading turns a missing or null key back into absent.
    std::optional<Date> completedAt;
    ClientIdentitySummary client;
    ToolName toolName = ToolName::status;
    std::optional<SessionReference> sessionSnapshot;
    std::optional<std::string> commandBody;
    std::optional<std::string> commandSummary;
    // Starts at received; the later life states are the other RequestStatus cases.
    RequestStatus status = RequestStatus::received;
    std::optional<std::int64_t> durationMilliseconds;
    std::optional<std::int64_t> outputCharacterCount;
    std::optional<bool> outputTruncated;
    std::optional<std::string> outputPreview;
    std::optional<StructuredError> error;

    // decodeRecord needs this, because the field table has no initial() and reading starts from a
    // default-constructed record.
    MCPRequestRecord() = default;
    /// The other fields start absent.
    MCPRequestRecord(UUID requestId, Date receivedAt, ClientIdentitySummary client, ToolName toolName,
                     std::optional<SessionReference> sessionSnapshot, RequestStatus status)
        : requestId(requestId), receivedAt(receivedAt), client(std::move(client)), toolName(toolName),
          sessionSnapshot(std::move(sessionSnapshot)), status(status) {}

    const UUID& id() const { return requestId; }

    // Defined in record_equality.cpp: member by member, with text members compared under canonical
    // equivalence, so differently normalized but equivalent strings compare equal.
    friend bool operator==(const MCPRequestRecord& a, const MCPRequestRecord& b);
};

CORVANE_DECLARE_JSON_CODING(MCPRequestRecord)

} // namespace corvane
