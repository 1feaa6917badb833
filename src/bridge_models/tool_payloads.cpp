/*
 * Defines the field tables of the tool result records and instantiates their JSON coding, with one
 * RecordCoding explicit instantiation after each table. Every key here is read with field, and
 * none uses fieldOrDefault. Each initial() builds a record from default or empty values for the
 * coding to start from. Since these tables live only in this file, code elsewhere reaches them
 * only through the instantiations.
 */
#include "bridge_models/tool_payloads.hpp"

#include "bridge_models/record_fields.hpp"

namespace corvane {

template <> struct RecordFields<StatusPayload> {
    static constexpr const char* name = "StatusPayload";
    static constexpr auto fields = std::tuple{field("status", &StatusPayload::status)};
    // BridgeStatus() is value-initialized; the payload nests it under the single key status.
    static StatusPayload initial() { return StatusPayload(BridgeStatus()); }
};
template struct RecordCoding<StatusPayload>;

template <> struct RecordFields<SessionsPayload> {
    static constexpr const char* name = "SessionsPayload";
    static constexpr auto fields = std::tuple{field("sessions", &SessionsPayload::sessions)};
    static SessionsPayload initial() { return SessionsPayload({}); }
};
template struct RecordCoding<SessionsPayload>;

template <> struct RecordFields<SessionPayload> {
    static constexpr const char* name = "SessionPayload";
    static constexpr auto fields = std::tuple{field("session", &SessionPayload::session)};
    // Nests a whole TerminalSession, coded through its own fifteen-key table, so the tab identity
    // does not appear here either.
    static SessionPayload initial() { return SessionPayload(TerminalSession()); }
};
template struct RecordCoding<SessionPayload>;

template <> struct RecordFields<CommandPayload> {
    static constexpr const char* name = "CommandPayload";
    static constexpr auto fields = std::tuple{
        field("sessionId", &CommandPayload::sessionId),
        field("deliveryStatus", &CommandPayload::deliveryStatus),
        field("deliveredAt", &CommandPayload::deliveredAt),
    };
    // Two arguments for three keys: deliveryStatus is not passed, so its starting value comes from
    // the CommandPayload constructor.
    static CommandPayload initial() { return CommandPayload(UUID(), Date()); }
};
template struct RecordCoding<CommandPayload>;

template <> struct RecordFields<KeyPayload> {
    static constexpr const char* name = "KeyPayload";
    static constexpr auto fields = std::tuple{
        field("sessionId", &KeyPayload::sessionId),     field("key", &KeyPayload::key),
        field("repeatCount", &KeyPayload::repeatCount), field("deliveryStatus", &KeyPayload::deliveryStatus),
        field("deliveredAt", &KeyPayload::deliveredAt),
    };
    // repeatCount starts at 0 and key at upArrow, the first TerminalKey; here both are plain field
    // entries, unlike repeatCount in SendKeyInput.
    static KeyPayload initial() { return KeyPayload(UUID(), TerminalKey(), 0, Date()); }
};
template struct RecordCoding<KeyPayload>;

template <> struct RecordFields<OutputPayload> {
    static constexpr const char* name = "OutputPayload";
    static constexpr auto fields = std::tuple{
        field("sessionId", &OutputPayload::sessionId),
        field("source", &OutputPayload::source),
        field("text", &OutputPayload::text),
        field("returnedCharacters", &OutputPayload::returnedCharacters),
        field("truncated", &OutputPayload::truncated),
    };
    static OutputPayload initial() { return OutputPayload(UUID(), OutputSource::visible, "", 0, false); }
};
template struct RecordCoding<OutputPayload>;

template <> struct RecordFields<CapturePayload> {
    static constexpr const char* name = "CapturePayload";
    static constexpr auto fields = std::tuple{
        field("sessionId", &CapturePayload::sessionId),
        field("imagePath", &CapturePayload::imagePath),
        field("mimeType", &CapturePayload::mimeType),
        field("capturedAt", &CapturePayload::capturedAt),
    };
    // Three arguments for four keys: mimeType is not passed, so the constructor sets it.
    static CapturePayload initial() { return CapturePayload(UUID(), "", Date()); }
};
template struct RecordCoding<CapturePayload>;

template <> struct RecordFields<FocusPayload> {
    static constexpr const char* name = "FocusPayload";
    static constexpr auto fields = std::tuple{
        field("sessionId", &FocusPayload::sessionId),
        field("focusedAt", &FocusPayload::focusedAt),
    };
    static FocusPayload initial() { return FocusPayload(UUID(), Date()); }
};
template struct RecordCoding<FocusPayload>;

} // namespace corvane
