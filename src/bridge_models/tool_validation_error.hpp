#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

/// An input that fails its tool's rule; the message is one of the six fixed texts.
class ToolValidationError : public std::runtime_error {
public:
    explicit ToolValidationError(const std::string& message) : std::runtime_error(message) {}

    std::string message() const { return what(); }

    friend bool operator==(const ToolValidationError& a, const ToolValidationError& b) {
        return std::string_view(a.what()) == std::string_view(b.what());
    }
};

/// The six validation messages.
namespace validation_messages {
inline constexpr const char* commandEmpty = "Command must not be empty.";
inline constexpr const char* commandTooLong = "Command exceeds 65536 UTF-8 bytes.";
inline constexpr const char* repeatCountOutOfRange = "repeatCount must be between 1 and 50.";
inline constexpr const char* maxCharactersOutOfRange = "maxCharacters must be between 1 and 50000.";
inline constexpr const char* tabCreationUnsupported =
    "Terminal.app's scripting dictionary cannot create tabs; create a window instead.";
inline constexpr const char* inSessionIdNotValid = "inSessionId is not valid for window creation.";
} // namespace validation_messages

} // namespace corvane
