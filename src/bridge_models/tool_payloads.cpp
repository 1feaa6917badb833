#include "bridge_models/tool_payloads.hpp"

#include "bridge_models/grapheme.hpp"

namespace corvane {

OutputPayload::OutputPayload(UUID sessionId, OutputSource source, std::string text, bool truncated)
    : sessionId(sessionId), source(source), text(std::move(text)),
      returnedCharacters(graphemeCount(this->text)), truncated(truncated) {}

nlohmann::json JSONCoding<StatusPayload>::encode(const StatusPayload& value, DateForm form) {
    return JSONObjectWriter(form).write("status", value.status).take();
}

StatusPayload JSONCoding<StatusPayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "StatusPayload");
    return StatusPayload(reader.required<BridgeStatus>("status"));
}

nlohmann::json JSONCoding<SessionsPayload>::encode(const SessionsPayload& value, DateForm form) {
    return JSONObjectWriter(form).write("sessions", value.sessions).take();
}

SessionsPayload JSONCoding<SessionsPayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "SessionsPayload");
    return SessionsPayload(reader.required<std::vector<TerminalSession>>("sessions"));
}

nlohmann::json JSONCoding<SessionPayload>::encode(const SessionPayload& value, DateForm form) {
    return JSONObjectWriter(form).write("session", value.session).take();
}

SessionPayload JSONCoding<SessionPayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "SessionPayload");
    return SessionPayload(reader.required<TerminalSession>("session"));
}

nlohmann::json JSONCoding<CommandPayload>::encode(const CommandPayload& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("deliveryStatus", value.deliveryStatus)
        .write("deliveredAt", value.deliveredAt)
        .take();
}

CommandPayload JSONCoding<CommandPayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "CommandPayload");
    CommandPayload payload(reader.required<UUID>("sessionId"), reader.required<Date>("deliveredAt"));
    payload.deliveryStatus = reader.required<std::string>("deliveryStatus");
    return payload;
}

nlohmann::json JSONCoding<KeyPayload>::encode(const KeyPayload& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("key", value.key)
        .write("repeatCount", value.repeatCount)
        .write("deliveryStatus", value.deliveryStatus)
        .write("deliveredAt", value.deliveredAt)
        .take();
}

KeyPayload JSONCoding<KeyPayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "KeyPayload");
    const auto sessionId = reader.required<UUID>("sessionId");
    const auto key = reader.required<TerminalKey>("key");
    const auto repeatCount = reader.required<std::int64_t>("repeatCount");
    auto deliveryStatus = reader.required<std::string>("deliveryStatus");
    KeyPayload payload(sessionId, key, repeatCount, reader.required<Date>("deliveredAt"));
    payload.deliveryStatus = std::move(deliveryStatus);
    return payload;
}

nlohmann::json JSONCoding<OutputPayload>::encode(const OutputPayload& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("source", value.source)
        .write("text", value.text)
        .write("returnedCharacters", value.returnedCharacters)
        .write("truncated", value.truncated)
        .take();
}

OutputPayload JSONCoding<OutputPayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "OutputPayload");
    const auto sessionId = reader.required<UUID>("sessionId");
    const auto source = reader.required<OutputSource>("source");
    auto text = reader.required<std::string>("text");
    const auto returnedCharacters = reader.required<std::int64_t>("returnedCharacters");
    const auto truncated = reader.required<bool>("truncated");
    OutputPayload payload(sessionId, source, std::move(text), truncated);
    payload.returnedCharacters = returnedCharacters; // taken as written, not counted again
    return payload;
}

nlohmann::json JSONCoding<CapturePayload>::encode(const CapturePayload& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("imagePath", value.imagePath)
        .write("mimeType", value.mimeType)
        .write("capturedAt", value.capturedAt)
        .take();
}

CapturePayload JSONCoding<CapturePayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "CapturePayload");
    const auto sessionId = reader.required<UUID>("sessionId");
    auto imagePath = reader.required<std::string>("imagePath");
    auto mimeType = reader.required<std::string>("mimeType");
    CapturePayload payload(sessionId, std::move(imagePath), reader.required<Date>("capturedAt"));
    payload.mimeType = std::move(mimeType);
    return payload;
}

nlohmann::json JSONCoding<FocusPayload>::encode(const FocusPayload& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("focusedAt", value.focusedAt)
        .take();
}

FocusPayload JSONCoding<FocusPayload>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "FocusPayload");
    const auto sessionId = reader.required<UUID>("sessionId");
    return FocusPayload(sessionId, reader.required<Date>("focusedAt"));
}

} // namespace corvane
