/*
 * Declares in one header the field tables of nine record types: the two client identity forms, the
 * request record, the session reference, the structured error, tab output and capture, the
 * registered session and the tab snapshot. Each entry pairs a JSON key with a member pointer. The
 * session table is built with tuple_cat, placing its own entries around the seven shared tab
 * fields from terminalTabFields. No table lists identity, so identity stays out of the JSON form
 * and out of the equality that these tables drive.
 */
#pragma once

// The field tables of the records whose equality compares their texts under canonical equivalence.
// Their JSON coding (corvane_models) and their equality (corvane_models_unicode, which needs ICU) both
// read them, so the relay links the coding without ICU.

#include "bridge_models/client_identity.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/record_fields.hpp"
#include "bridge_models/session_reference.hpp"
#include "bridge_models/structured_error.hpp"
#include "bridge_models/terminal_output.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/terminal_tab_fields.hpp"
#include "bridge_models/terminal_tab_snapshot.hpp"

namespace corvane {

// Only name and version, the two keys it shares with ClientIdentity, which adds the connection,
// process, user and time fields.
template <> struct RecordFields<ClientIdentitySummary> {
    static constexpr const char* name = "ClientIdentitySummary";
    static constexpr auto fields = std::tuple{
        field("name", &ClientIdentitySummary::name),
        field("version", &ClientIdentitySummary::version),
    };
};

template <> struct RecordFields<ClientIdentity> {
    static constexpr const char* name = "ClientIdentity";
    static constexpr auto fields = std::tuple{
        field("connectionId", &ClientIdentity::connectionId),
        field("name", &ClientIdentity::name),
        field("version", &ClientIdentity::version),
        field("processId", &ClientIdentity::processId),
        field("effectiveUserId", &ClientIdentity::effectiveUserId),
        field("connectedAt", &ClientIdentity::connectedAt),
        field("lastSeenAt", &ClientIdentity::lastSeenAt),
    };
};

// Fourteen keys; a member added to MCPRequestRecord stays out of its JSON form and its equality
// until it gets an entry here.
template <> struct RecordFields<MCPRequestRecord> {
    static constexpr const char* name = "MCPRequestRecord";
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

// The same three fields that TerminalSession::reference() fills, so a reference made from a
// session carries its id, title and tty.
template <> struct RecordFields<SessionReference> {
    static constexpr const char* name = "SessionReference";
    static constexpr auto fields = std::tuple{
        field("sessionId", &SessionReference::sessionId),
        field("title", &SessionReference::title),
        field("tty", &SessionReference::tty),
    };
};

template <> struct RecordFields<StructuredError> {
    static constexpr const char* name = "StructuredError";
    static constexpr auto fields = std::tuple{
        field("code", &StructuredError::code),
        field("message", &StructuredError::message),
        field("operation", &StructuredError::operation),
        field("session", &StructuredError::session),
        field("retryable", &StructuredError::retryable),
        field("recoverySuggestion", &StructuredError::recoverySuggestion),
    };
};

// Three keys; originalCharacterCount is coded as its own number, apart from the length of text.
template <> struct RecordFields<TerminalOutput> {
    static constexpr const char* name = "TerminalOutput";
    static constexpr auto fields = std::tuple{
        field("text", &TerminalOutput::text),
        field("source", &TerminalOutput::source),
        field("originalCharacterCount", &TerminalOutput::originalCharacterCount),
    };
};

template <> struct RecordFields<TerminalScreenCapture> {
    static constexpr const char* name = "TerminalScreenCapture";
    static constexpr auto fields = std::tuple{field("imagePath", &TerminalScreenCapture::imagePath)};
};

// Keys run sessionId and registryGeneration, then tty through selected from terminalTabFields,
// then validity through lastRequestAt: fifteen in all.
template <> struct RecordFields<TerminalSession> {
    static constexpr const char* name = "TerminalSession";
    static constexpr auto fields = std::tuple_cat(
        std::tuple{
            field("sessionId", &TerminalSession::sessionId),
            field("registryGeneration", &TerminalSession::registryGeneration),
        },
        terminalTabFields<TerminalSession>(),
        std::tuple{
            field("validity", &TerminalSession::validity),
            field("permission", &TerminalSession::permission),
            field("bridgeCreated", &TerminalSession::bridgeCreated),
            field("firstSeenAt", &TerminalSession::firstSeenAt),
            field("lastSeenAt", &TerminalSession::lastSeenAt),
            field("lastRequestAt", &TerminalSession::lastRequestAt),
        });
};

// The seven shared tab fields alone; TerminalSession's table reuses them, so a field added to
// terminalTabFields reaches both records, and both structs then need that member.
template <> struct RecordFields<TerminalTabSnapshot> {
    static constexpr const char* name = "TerminalTabSnapshot";
    static constexpr auto fields = terminalTabFields<TerminalTabSnapshot>();
};

} // namespace corvane
