#pragma once

// The argument records of the tools. Reading applies the defaults of optional arguments and never
// validates; `validate()` throws ToolValidationError with one of the six fixed messages.

#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_key.hpp"
#include "bridge_models/tool_validation_error.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

/// Arguments of a tool without arguments; reading accepts any JSON value and looks at none of it.
struct EmptyInput {
    friend bool operator==(const EmptyInput&, const EmptyInput&) = default;
};

/// "terminal_capture_screen", "terminal_focus_session".
struct SessionTargetInput {
    UUID sessionId;

    explicit SessionTargetInput(UUID sessionId) : sessionId(sessionId) {}
    friend bool operator==(const SessionTargetInput&, const SessionTargetInput&) = default;
};

/// "terminal_list_sessions"; both flags read as true when absent.
struct ListSessionsInput {
    static constexpr bool defaultIncludeReadOnly = true;
    static constexpr bool defaultIncludeBusy = true;

    bool includeReadOnly;
    bool includeBusy;

    ListSessionsInput(bool includeReadOnly, bool includeBusy)
        : includeReadOnly(includeReadOnly), includeBusy(includeBusy) {}
    friend bool operator==(const ListSessionsInput&, const ListSessionsInput&) = default;
};

/// "terminal_create_session"; `kind` reads as window when absent.
struct CreateSessionInput {
    static constexpr SessionCreationKind defaultKind = SessionCreationKind::window;

    SessionCreationKind kind;
    std::optional<UUID> inSessionId;

    CreateSessionInput(SessionCreationKind kind, std::optional<UUID> inSessionId)
        : kind(kind), inSessionId(inSessionId) {}

    /// Only a window request without `inSessionId` passes.
    void validate() const;

    friend bool operator==(const CreateSessionInput&, const CreateSessionInput&) = default;
};

/// "terminal_send_command".
struct SendCommandInput {
    static constexpr std::size_t maximumCommandBytes = 65536;

    UUID sessionId;
    std::string command;

    SendCommandInput(UUID sessionId, std::string command)
        : sessionId(sessionId), command(std::move(command)) {}

    /// Not empty and at most 65536 UTF-8 bytes; no trimming.
    void validate() const;

    friend bool operator==(const SendCommandInput&, const SendCommandInput&) = default;
};

/// "terminal_send_key"; `repeatCount` reads as 1 when absent.
struct SendKeyInput {
    static constexpr std::int64_t defaultRepeatCount = 1;
    static constexpr std::int64_t minimumRepeatCount = 1;
    static constexpr std::int64_t maximumRepeatCount = 50;

    UUID sessionId;
    TerminalKey key;
    std::int64_t repeatCount;

    SendKeyInput(UUID sessionId, TerminalKey key, std::int64_t repeatCount)
        : sessionId(sessionId), key(key), repeatCount(repeatCount) {}

    /// `repeatCount` within 1...50.
    void validate() const;

    friend bool operator==(const SendKeyInput&, const SendKeyInput&) = default;
};

/// "terminal_read_output"; `source` reads as visible and `maxCharacters` as 12000 when absent.
struct ReadOutputInput {
    static constexpr OutputSource defaultSource = OutputSource::visible;
    static constexpr std::int64_t defaultMaxCharacters = 12000;
    static constexpr std::int64_t minimumMaxCharacters = 1;
    static constexpr std::int64_t maximumMaxCharacters = 50000;

    UUID sessionId;
    OutputSource source;
    std::int64_t maxCharacters;

    ReadOutputInput(UUID sessionId, OutputSource source, std::int64_t maxCharacters)
        : sessionId(sessionId), source(source), maxCharacters(maxCharacters) {}

    /// `maxCharacters` within 1...50000.
    void validate() const;

    friend bool operator==(const ReadOutputInput&, const ReadOutputInput&) = default;
};

template <> struct JSONCoding<EmptyInput> {
    static void writeText(const EmptyInput&, JSONTextWriter& writer);
    static EmptyInput decode(const nlohmann::json&, DateForm);
};

CORVANE_DECLARE_JSON_CODING(SessionTargetInput)

CORVANE_DECLARE_JSON_CODING(ListSessionsInput)

CORVANE_DECLARE_JSON_CODING(CreateSessionInput)

CORVANE_DECLARE_JSON_CODING(SendCommandInput)

CORVANE_DECLARE_JSON_CODING(SendKeyInput)

CORVANE_DECLARE_JSON_CODING(ReadOutputInput)

} // namespace corvane
