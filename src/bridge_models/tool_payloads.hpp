/*
 * Defines the records that a successful tool result carries, one per kind of operation: bridge
 * status, session list, one session, a sent command, a sent key, read output, a screen capture and
 * a focus. Each is a plain value record with member-wise defaulted equality. The command, key and
 * capture records fill their fixed string fields from the two constants below, so callers never
 * pass those texts. The output record either counts its own text's grapheme clusters or takes a
 * count from the caller. The declarations at the end give each record its JSON coding, so any of
 * them can serve as a ToolResult payload.
 */
#pragma once

// The data of a successful tool result. Reading requires every key and takes the fixed strings and
// the character count as they stand.

#include "bridge_models/bridge_status.hpp"
#include "bridge_models/date.hpp"
#include "bridge_models/grapheme.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

/// "delivered_to_terminal": handed to the terminal, never that a command ran or succeeded.
inline constexpr const char* deliveredToTerminal = "delivered_to_terminal";
// Used only by CapturePayload's constructor, which fixes `mimeType` to this value.
inline constexpr const char* pngMimeType = "image/png";

// The constructor is explicit, so a bare BridgeStatus never turns into a payload by implicit
// conversion.
struct StatusPayload {
    BridgeStatus status;

    explicit StatusPayload(BridgeStatus status) : status(std::move(status)) {}
    friend bool operator==(const StatusPayload&, const StatusPayload&) = default;
};

struct SessionsPayload {
    std::vector<TerminalSession> sessions;

    explicit SessionsPayload(std::vector<TerminalSession> sessions) : sessions(std::move(sessions)) {}
    friend bool operator==(const SessionsPayload&, const SessionsPayload&) = default;
};

struct SessionPayload {
    TerminalSession session;

    explicit SessionPayload(TerminalSession session) : session(std::move(session)) {}
    friend bool operator==(const SessionPayload&, const SessionPayload&) = default;
};

// Equality compares `deliveryStatus` too, but every constructed value holds the same constant
// there.
struct CommandPayload {
    UUID sessionId;
    std::string deliveryStatus;
    Date deliveredAt;

    /// Sets `deliveryStatus` to "delivered_to_terminal".
    CommandPayload(UUID sessionId, Date deliveredAt)
        : sessionId(sessionId), deliveryStatus(deliveredToTerminal), deliveredAt(deliveredAt) {}
    friend bool operator==(const CommandPayload&, const CommandPayload&) = default;
};

struct KeyPayload {
    UUID sessionId;
    TerminalKey key;
    // Stored exactly as the caller passed it; this record applies no range check.
    std::int64_t repeatCount;
    std::string deliveryStatus;
    Date deliveredAt;

    /// Sets `deliveryStatus` to "delivered_to_terminal".
    KeyPayload(UUID sessionId, TerminalKey key, std::int64_t repeatCount, Date deliveredAt)
        : sessionId(sessionId), key(key), repeatCount(repeatCount), deliveryStatus(deliveredToTerminal),
          deliveredAt(deliveredAt) {}
    friend bool operator==(const KeyPayload&, const KeyPayload&) = default;
};

struct OutputPayload {
    UUID sessionId;
    OutputSource source;
    std::string text;
    // Declared after `text` on purpose: members are initialised in declaration order, so the
    // counting constructor can read `this->text` after the parameter has been moved into it.
    std::int64_t returnedCharacters;
    bool truncated;

    /// Sets `returnedCharacters` to the grapheme-cluster count of `text` (graphemeCount, in
    /// corvane_models_unicode).
    OutputPayload(UUID sessionId, OutputSource source, std::string text, bool truncated)
        : sessionId(sessionId), source(source), text(std::move(text)),
          returnedCharacters(graphemeCount(this->text)), truncated(truncated) {}
    /// Takes `returnedCharacters`, the grapheme-cluster count of `text`, from a caller that has
    /// already counted it.
    OutputPayload(UUID sessionId, OutputSource source, std::string text, std::int64_t returnedCharacters,
                  bool truncated)
        : sessionId(sessionId), source(source), text(std::move(text)), returnedCharacters(returnedCharacters),
          truncated(truncated) {}
    // Equality includes `returnedCharacters`, so two payloads with the same text differ if one was
    // given a count that does not match its text.
    friend bool operator==(const OutputPayload&, const OutputPayload&) = default;
};

struct CapturePayload {
    UUID sessionId;
    std::string imagePath;
    std::string mimeType;
    Date capturedAt;

    /// Sets `mimeType` to "image/png".
    CapturePayload(UUID sessionId, std::string imagePath, Date capturedAt)
        : sessionId(sessionId), imagePath(std::move(imagePath)), mimeType(pngMimeType),
          capturedAt(capturedAt) {}
    friend bool operator==(const CapturePayload&, const CapturePayload&) = default;
};

struct FocusPayload {
    UUID sessionId;
    Date focusedAt;

    FocusPayload(UUID sessionId, Date focusedAt) : sessionId(sessionId), focusedAt(focusedAt) {}
    friend bool operator==(const FocusPayload&, const FocusPayload&) = default;
};

// Declares JSON coding for each of the eight payload records above.
CORVANE_DECLARE_JSON_CODING(StatusPayload)
CORVANE_DECLARE_JSON_CODING(SessionsPayload)
CORVANE_DECLARE_JSON_CODING(SessionPayload)
CORVANE_DECLARE_JSON_CODING(CommandPayload)
CORVANE_DECLARE_JSON_CODING(KeyPayload)
CORVANE_DECLARE_JSON_CODING(OutputPayload)
CORVANE_DECLARE_JSON_CODING(CapturePayload)
CORVANE_DECLARE_JSON_CODING(FocusPayload)

} // namespace corvane
