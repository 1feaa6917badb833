#include "bridge_models/mcp_request_record.hpp"

#include "bridge_models/unicode_text.hpp"

namespace corvane {

bool operator==(const MCPRequestRecord& a, const MCPRequestRecord& b) {
    return a.requestId == b.requestId && a.receivedAt == b.receivedAt && a.completedAt == b.completedAt &&
           a.client == b.client && a.toolName == b.toolName && a.sessionSnapshot == b.sessionSnapshot &&
           canonicallyEquivalent(a.commandBody, b.commandBody) &&
           canonicallyEquivalent(a.commandSummary, b.commandSummary) && a.status == b.status &&
           a.durationMilliseconds == b.durationMilliseconds &&
           a.outputCharacterCount == b.outputCharacterCount && a.outputTruncated == b.outputTruncated &&
           canonicallyEquivalent(a.outputPreview, b.outputPreview) && a.error == b.error;
}

nlohmann::json JSONCoding<MCPRequestRecord>::encode(const MCPRequestRecord& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("requestId", value.requestId)
        .write("receivedAt", value.receivedAt)
        .write("completedAt", value.completedAt)
        .write("client", value.client)
        .write("toolName", value.toolName)
        .write("sessionSnapshot", value.sessionSnapshot)
        .write("commandBody", value.commandBody)
        .write("commandSummary", value.commandSummary)
        .write("status", value.status)
        .write("durationMilliseconds", value.durationMilliseconds)
        .write("outputCharacterCount", value.outputCharacterCount)
        .write("outputTruncated", value.outputTruncated)
        .write("outputPreview", value.outputPreview)
        .write("error", value.error)
        .take();
}

MCPRequestRecord JSONCoding<MCPRequestRecord>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "MCPRequestRecord");
    MCPRequestRecord record;
    record.requestId = reader.required<UUID>("requestId");
    record.receivedAt = reader.required<Date>("receivedAt");
    record.completedAt = reader.optional<Date>("completedAt");
    record.client = reader.required<ClientIdentitySummary>("client");
    record.toolName = reader.required<ToolName>("toolName");
    record.sessionSnapshot = reader.optional<SessionReference>("sessionSnapshot");
    record.commandBody = reader.optional<std::string>("commandBody");
    record.commandSummary = reader.optional<std::string>("commandSummary");
    record.status = reader.required<RequestStatus>("status");
    record.durationMilliseconds = reader.optional<std::int64_t>("durationMilliseconds");
    record.outputCharacterCount = reader.optional<std::int64_t>("outputCharacterCount");
    record.outputTruncated = reader.optional<bool>("outputTruncated");
    record.outputPreview = reader.optional<std::string>("outputPreview");
    record.error = reader.optional<StructuredError>("error");
    return record;
}

} // namespace corvane
