#pragma once

// The field tables of a tab's output and capture. Their JSON coding (terminal_output.cpp) and its
// equality (record_equality.cpp, which needs ICU) both read them.

#include "bridge_models/record_fields.hpp"
#include "bridge_models/terminal_output.hpp"

namespace corvane {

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

} // namespace corvane
