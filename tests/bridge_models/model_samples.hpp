/*
 * Builds fixed sample values of the bridge models for the model tests. Two helpers make a UUID
 * from text and a date from seconds and microseconds after the reference date. The samples build
 * on each other: sampleError refers to sampleSession, sampleStatus holds sampleClient and
 * sampleError, and sampleRecord takes sampleSession's id. The writer test pins exact text from
 * sampleSession, so changing a value here changes expected texts there.
 */
#pragma once

// Sample values of the bridge models shared by the model tests.

#include "bridge_models/bridge_status.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/error_code.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"
#include "bridge_models/tool_name.hpp"
#include "bridge_models/uuid.hpp"

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvane::test {

inline UUID uuid(const char* text) {
    // The text must be a well-formed UUID, because the parsed value is dereferenced directly.
    return *UUID::parse(text);
}

inline Date dateAt(std::int64_t secondsSinceReference, std::int64_t microseconds = 0) {
    // Seconds may be negative: dateAt(-1, 500000) is half a second before the reference date.
    return referenceDate() + std::chrono::seconds(secondsSinceReference) +
           std::chrono::microseconds(microseconds);
}

inline TerminalTabSnapshot sampleSnapshot() {
    return TerminalTabSnapshot("/dev/ttys004", 4711, 1, 2, "zsh — 80×24", true, false);
}

inline TerminalSession sampleSession(std::optional<Date> lastRequestAt = std::nullopt) {
    return TerminalSession(uuid("1E2D3C4B-5A69-4788-9A0B-1C2D3E4F5061"),
                           uuid("0F1E2D3C-4B5A-4978-8A9B-0C1D2E3F4051"), sampleSnapshot(),
                           SessionPermission::readOnly, true, dateAt(700000000, 123456),
                           dateAt(700000100, 654321), lastRequestAt, SessionValidity::valid);
}

inline StructuredError sampleError(bool withSession = true) {
    std::optional<SessionReference> session;
    if (withSession) {
        session = sampleSession().reference();
    }
    return StructuredError(ErrorCode::sessionBusy, "The Terminal session is busy.", "terminal_send_command",
                           session, true, "Wait for the current process to finish and retry.");
}

inline ClientIdentity sampleClient() {
    // The sample includes a negative value and the unsigned 32-bit maximum, at the edges of the
    // 32-bit members the readers check.
    return ClientIdentity(uuid("A1B2C3D4-E5F6-4708-8192-A3B4C5D6E7F8"), "claude", "1.2.3", -42, 4294967295u,
                          dateAt(700000000, 1), dateAt(700000500, 999999));
}

inline BridgeStatus sampleStatus() {
    return BridgeStatus(MCPState::paused, TerminalState::available, AutomationPermission::granted,
                        {sampleClient()}, 3, 5, 2, uuid("11111111-2222-4333-8444-555555555555"),
                        sampleError(), dateAt(700000900, 500000));
}

inline MCPRequestRecord sampleRecord() {
    MCPRequestRecord record(uuid("22222222-3333-4444-8555-666666666666"), dateAt(700001000, 250),
                            ClientIdentitySummary("MCP stdio client", "0.9"), ToolName::readOutput,
                            SessionReference(sampleSession().sessionId), RequestStatus::failed);
    // These members are set so that the written tree holds keys such as outputTruncated and error,
    // which the read-failure cases replace.
    record.completedAt = dateAt(700001001, 750);
    record.commandBody = "ls -la";
    record.commandSummary = "ls -la";
    record.durationMilliseconds = 1000;
    record.outputCharacterCount = 12;
    record.outputTruncated = false;
    record.outputPreview = "e\xCC\x81t\xC3\xA9";
    record.error = sampleError(false);
    return record;
}

} // namespace corvane::test
