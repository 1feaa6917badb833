/*
 * Lists each request-record member with its JSON key, so writing, reading and equality all cover
 * the same members.
 */
#pragma once

// The field table of a request record. Its JSON coding (mcp_request_record.cpp) and its equality
// (record_equality.cpp, which needs ICU) both read it.

#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/record_fields.hpp"

namespace corvane {

template <> struct RecordFields<MCPRequestRecord> {
    // Used as the prefix of decoding errors, as in "MCPRequestRecord.requestId: missing required
    // key".
    static constexpr const char* name = "MCPRequestRecord";
    // Every entry uses field, not fieldOrDefault, so each non-optional member (requestId,
    // receivedAt, client, toolName, status) must be present when read. Writing sorts by key, so
    // this order only sets the reading order and the order equality compares in.
    static constexpr auto fields = std::tuple{
        field("requestId", &MCPRequestRecord::requestId),
        field("receivedAt", &MCPRequestRecord::receivedAt),
        field("completedAt", &MCPRequestRecord::completedAt),
        field("client", &MCPRequestRecord::client),
        field("toolName", &MCPRequestRecord::toolName),
        field("sessionSnapshot", &MCPRequestRecord::sessionSnapshot),
        field("commandBody", &MCPRequestRecord::commandBody),
        field("commandSummary", &MCPRequestRecord::commandSummary),
        field("status", &MCPRequestRecord::status),
        field("durationMilliseconds", &MCPRequestRecord::durationMilliseconds),
        field("outputCharacterCount", &MCPRequestRecord::outputCharacterCount),
        field("outputTruncated", &MCPRequestRecord::outputTruncated),
        field("outputPreview", &MCPRequestRecord::outputPreview),
        field("error", &MCPRequestRecord::error),
    };
};

} // namespace corvane
