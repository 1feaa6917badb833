#include "bridge_models/terminal_output.hpp"

#include "bridge_models/unicode_text.hpp"

namespace corvane {

bool operator==(const TerminalOutput& a, const TerminalOutput& b) {
    return canonicallyEquivalent(a.text, b.text) && a.source == b.source &&
           a.originalCharacterCount == b.originalCharacterCount;
}

bool operator==(const TerminalScreenCapture& a, const TerminalScreenCapture& b) {
    return canonicallyEquivalent(a.imagePath, b.imagePath);
}

nlohmann::json JSONCoding<TerminalOutput>::encode(const TerminalOutput& value, DateForm form) {
    return JSONObjectWriter(form)
        .write("text", value.text)
        .write("source", value.source)
        .write("originalCharacterCount", value.originalCharacterCount)
        .take();
}

TerminalOutput JSONCoding<TerminalOutput>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "TerminalOutput");
    return TerminalOutput(reader.required<std::string>("text"), reader.required<OutputSource>("source"),
                          reader.required<std::int64_t>("originalCharacterCount"));
}

nlohmann::json JSONCoding<TerminalScreenCapture>::encode(const TerminalScreenCapture& value, DateForm form) {
    return JSONObjectWriter(form).write("imagePath", value.imagePath).take();
}

TerminalScreenCapture JSONCoding<TerminalScreenCapture>::decode(const nlohmann::json& json, DateForm form) {
    const JSONObjectReader reader(json, form, "TerminalScreenCapture");
    return TerminalScreenCapture(reader.required<std::string>("imagePath"));
}

} // namespace corvane
