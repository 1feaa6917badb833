#include "bridge_models/tool_inputs.hpp"

namespace corvane {

void CreateSessionInput::validate() const {
    if (kind == SessionCreationKind::tab) {
        throw ToolValidationError(validation_messages::tabCreationUnsupported);
    }
    if (inSessionId) {
        throw ToolValidationError(validation_messages::inSessionIdNotValid);
    }
}

void SendCommandInput::validate() const {
    if (command.empty()) {
        throw ToolValidationError(validation_messages::commandEmpty);
    }
    if (command.size() > maximumCommandBytes) {
        throw ToolValidationError(validation_messages::commandTooLong);
    }
}

void SendKeyInput::validate() const {
    if (repeatCount < minimumRepeatCount || repeatCount > maximumRepeatCount) {
        throw ToolValidationError(validation_messages::repeatCountOutOfRange);
    }
}

void ReadOutputInput::validate() const {
    if (maxCharacters < minimumMaxCharacters || maxCharacters > maximumMaxCharacters) {
        throw ToolValidationError(validation_messages::maxCharactersOutOfRange);
    }
}

nlohmann::json JSONCoding<SessionTargetInput>::encode(const SessionTargetInput& value, DateForm form) {
    return JSONObjectWriter(form).write("sessionId", value.sessionId).take();
}

SessionTargetInput JSONCoding<SessionTargetInput>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "SessionTargetInput");
    return SessionTargetInput(reader.required<UUID>("sessionId"));
}

nlohmann::json JSONCoding<ListSessionsInput>::encode(const ListSessionsInput& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("includeReadOnly", value.includeReadOnly)
        .write("includeBusy", value.includeBusy)
        .take();
}

ListSessionsInput JSONCoding<ListSessionsInput>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "ListSessionsInput");
    const bool includeReadOnly = reader.value("includeReadOnly", ListSessionsInput::defaultIncludeReadOnly);
    const bool includeBusy = reader.value("includeBusy", ListSessionsInput::defaultIncludeBusy);
    return ListSessionsInput(includeReadOnly, includeBusy);
}

nlohmann::json JSONCoding<CreateSessionInput>::encode(const CreateSessionInput& value, DateForm form) {
    return JSONObjectWriter(form).write("kind", value.kind).write("inSessionId", value.inSessionId).take();
}

CreateSessionInput JSONCoding<CreateSessionInput>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "CreateSessionInput");
    const auto kind = reader.value("kind", CreateSessionInput::defaultKind);
    const auto inSessionId = reader.optional<UUID>("inSessionId");
    return CreateSessionInput(kind, inSessionId);
}

nlohmann::json JSONCoding<SendCommandInput>::encode(const SendCommandInput& value, DateForm form) {
    return JSONObjectWriter(form).write("sessionId", value.sessionId).write("command", value.command).take();
}

SendCommandInput JSONCoding<SendCommandInput>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "SendCommandInput");
    const auto sessionId = reader.required<UUID>("sessionId");
    auto command = reader.required<std::string>("command");
    return SendCommandInput(sessionId, std::move(command));
}

nlohmann::json JSONCoding<SendKeyInput>::encode(const SendKeyInput& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("key", value.key)
        .write("repeatCount", value.repeatCount)
        .take();
}

SendKeyInput JSONCoding<SendKeyInput>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "SendKeyInput");
    const auto sessionId = reader.required<UUID>("sessionId");
    const auto key = reader.required<TerminalKey>("key");
    const auto repeatCount = reader.value("repeatCount", SendKeyInput::defaultRepeatCount);
    return SendKeyInput(sessionId, key, repeatCount);
}

nlohmann::json JSONCoding<ReadOutputInput>::encode(const ReadOutputInput& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("sessionId", value.sessionId)
        .write("source", value.source)
        .write("maxCharacters", value.maxCharacters)
        .take();
}

ReadOutputInput JSONCoding<ReadOutputInput>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "ReadOutputInput");
    const auto sessionId = reader.required<UUID>("sessionId");
    const auto source = reader.value("source", ReadOutputInput::defaultSource);
    const auto maxCharacters = reader.value("maxCharacters", ReadOutputInput::defaultMaxCharacters);
    return ReadOutputInput(sessionId, source, maxCharacters);
}

} // namespace corvane
