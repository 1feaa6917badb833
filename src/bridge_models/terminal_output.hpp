#pragma once

#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/state_enumerations.hpp"

#include <cstdint>
#include <string>

namespace corvane {

/// The text the adapter read from a tab; `originalCharacterCount` is the count of the whole text
/// before any bounding, as the adapter reports it (not tied to `text`).
struct TerminalOutput {
    std::string text;
    OutputSource source = OutputSource::visible;
    std::int64_t originalCharacterCount = 0;

    TerminalOutput() = default;
    TerminalOutput(std::string text, OutputSource source, std::int64_t originalCharacterCount)
        : text(std::move(text)), source(source), originalCharacterCount(originalCharacterCount) {}

    friend bool operator==(const TerminalOutput& a, const TerminalOutput& b);
};

/// Where the adapter put a window capture: the absolute path of a PNG file.
struct TerminalScreenCapture {
    std::string imagePath;

    TerminalScreenCapture() = default;
    explicit TerminalScreenCapture(std::string imagePath) : imagePath(std::move(imagePath)) {}

    friend bool operator==(const TerminalScreenCapture& a, const TerminalScreenCapture& b);
};

CORVANE_DECLARE_JSON_CODING(TerminalOutput)

CORVANE_DECLARE_JSON_CODING(TerminalScreenCapture)

} // namespace corvane
