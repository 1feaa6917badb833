#include "bridge_models/terminal_output.hpp"

#include "bridge_models/record_fields.hpp"

namespace corvane {

template <> struct RecordFields<TerminalOutput> {
    static constexpr const char* name = "TerminalOutput";
    static constexpr auto fields = std::tuple{
        field("text", &TerminalOutput::text),
        field("source", &TerminalOutput::source),
        field("originalCharacterCount", &TerminalOutput::originalCharacterCount),
    };
};
template struct RecordCoding<TerminalOutput>;

template <> struct RecordFields<TerminalScreenCapture> {
    static constexpr const char* name = "TerminalScreenCapture";
    static constexpr auto fields = std::tuple{field("imagePath", &TerminalScreenCapture::imagePath)};
};
template struct RecordCoding<TerminalScreenCapture>;

bool operator==(const TerminalOutput& a, const TerminalOutput& b) {
    return recordsEqual(a, b);
}

bool operator==(const TerminalScreenCapture& a, const TerminalScreenCapture& b) {
    return recordsEqual(a, b);
}

} // namespace corvane
