/*
 * Checks tool arguments and instantiates their JSON coding. Each validate() throws
 * ToolValidationError at the first failed check. The field tables, with their initial() records,
 * feed the RecordCoding instantiated right after each, and fieldOrDefault marks the arguments
 * whose initial() value stands when they are absent. Because these specializations are defined in
 * this .cpp file, only code compiled here sees them.
 */
#include "bridge_models/tool_inputs.hpp"

#include "bridge_models/record_fields.hpp"

namespace corvane {

void CreateSessionInput::validate() const {
    // Kind is checked first, so a tab request that also carries inSessionId reports
    // tabCreationUnsupported, not inSessionIdNotValid.
    if (kind == SessionCreationKind::tab) {
        throw ToolValidationError(validation_messages::tabCreationUnsupported);
    }
    if (inSessionId) {
        throw ToolValidationError(validation_messages::inSessionIdNotValid);
    }
}

void SendCommandInput::validate() const {
    // Empty is checked before length; a command of only spaces has a size above zero and passes.
    if (command.empty()) {
        throw ToolValidationError(validation_messages::commandEmpty);
    }
    // size() counts bytes, not characters: 65536 bytes pass and 65537 fail, and 30000 three-byte
    // UTF-8 characters (90000 bytes) fail.
    if (command.size() > maximumCommandBytes) {
        throw ToolValidationError(validation_messages::commandTooLong);
    }
}

void SendKeyInput::validate() const {
    // Both ends are inclusive: 1 and 50 pass, while 0, 51 and any negative count fail.
    if (repeatCount < minimumRepeatCount || repeatCount > maximumRepeatCount) {
        throw ToolValidationError(validation_messages::repeatCountOutOfRange);
    }
}

void ReadOutputInput::validate() const {
    // Inclusive too: 1 and 50000 pass, 0 and 50001 fail, and the 12000 default passes.
    if (maxCharacters < minimumMaxCharacters || maxCharacters > maximumMaxCharacters) {
        throw ToolValidationError(validation_messages::maxCharactersOutOfRange);
    }
}

// Always writes the empty object {}, whatever the value.
void JSONCoding<EmptyInput>::writeText(const EmptyInput&, JSONTextWriter& writer) {
    writer.beginObject();
    writer.endObject();
}

EmptyInput JSONCoding<EmptyInput>::decode(const nlohmann::json&, DateForm) {
    return {};
}

template <> struct RecordFields<SessionTargetInput> {
    static constexpr const char* name = "SessionTargetInput";
    static constexpr auto fields = std::tuple{field("sessionId", &SessionTargetInput::sessionId)};
    // UUID() is only the starting id; sessionId is read with field, not fieldOrDefault.
    static SessionTargetInput initial() { return SessionTargetInput(UUID()); }
};
template struct RecordCoding<SessionTargetInput>;

template <> struct RecordFields<ListSessionsInput> {
    static constexpr const char* name = "ListSessionsInput";
    static constexpr auto fields = std::tuple{
        fieldOrDefault("includeReadOnly", &ListSessionsInput::includeReadOnly),
        fieldOrDefault("includeBusy", &ListSessionsInput::includeBusy),
    };
    // Starts both flags at true, which is what an absent flag keeps.
    static ListSessionsInput initial() {
        return ListSessionsInput(ListSessionsInput::defaultIncludeReadOnly,
                                 ListSessionsInput::defaultIncludeBusy);
    }
};
template struct RecordCoding<ListSessionsInput>;

template <> struct RecordFields<CreateSessionInput> {
    static constexpr const char* name = "CreateSessionInput";
    static constexpr auto fields = std::tuple{
        fieldOrDefault("kind", &CreateSessionInput::kind),
        field("inSessionId", &CreateSessionInput::inSessionId),
    };
    static CreateSessionInput initial() {
        return CreateSessionInput(CreateSessionInput::defaultKind, std::nullopt);
    }
};
template struct RecordCoding<CreateSessionInput>;

template <> struct RecordFields<SendCommandInput> {
    static constexpr const char* name = "SendCommandInput";
    static constexpr auto fields = std::tuple{
        field("sessionId", &SendCommandInput::sessionId),
        field("command", &SendCommandInput::command),
    };
    static SendCommandInput initial() { return SendCommandInput(UUID(), ""); }
};
template struct RecordCoding<SendCommandInput>;

template <> struct RecordFields<SendKeyInput> {
    static constexpr const char* name = "SendKeyInput";
    static constexpr auto fields = std::tuple{
        field("sessionId", &SendKeyInput::sessionId),
        field("key", &SendKeyInput::key),
        fieldOrDefault("repeatCount", &SendKeyInput::repeatCount),
    };
    static SendKeyInput initial() {
        // TerminalKey() is upArrow, the first enumerator, and key is read with field; only
        // repeatCount takes its default of 1.
        return SendKeyInput(UUID(), TerminalKey(), SendKeyInput::defaultRepeatCount);
    }
};
template struct RecordCoding<SendKeyInput>;

template <> struct RecordFields<ReadOutputInput> {
    static constexpr const char* name = "ReadOutputInput";
    static constexpr auto fields = std::tuple{
        field("sessionId", &ReadOutputInput::sessionId),
        fieldOrDefault("source", &ReadOutputInput::source),
        fieldOrDefault("maxCharacters", &ReadOutputInput::maxCharacters),
    };
    static ReadOutputInput initial() {
        // source and maxCharacters start at visible and 12000, the values an absent argument
        // keeps; sessionId has no default.
        return ReadOutputInput(UUID(), ReadOutputInput::defaultSource, ReadOutputInput::defaultMaxCharacters);
    }
};
template struct RecordCoding<ReadOutputInput>;

} // namespace corvane
