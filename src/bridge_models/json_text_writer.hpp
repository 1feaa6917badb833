#pragma once

// The one JSON text writer: every value's text is written through it.

#include "bridge_models/json_coding_fwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// Whether the JSONCoding of `T` writes its text straight from values.
template <class T>
concept HasJSONTextWriter = requires(const T& value, JSONTextWriter& writer) {
    JSONCoding<T>::writeText(value, writer);
};

/// JSON text written straight from values: keys in ascending order, nlohmann's number forms and
/// string escapes, invalid UTF-8 as U+FFFD. Compact, or pretty as stored documents are written: each
/// member and element on a line of its own, indented a level deeper than its container, and a space
/// after each key's colon. Each value goes through its JSONCoding's `writeText`: a type without one
/// cannot be written.
class JSONTextWriter {
public:
    /// Appends compact text to `text`.
    JSONTextWriter(std::string& text, DateForm form) : text_(text), form_(form) {}
    /// Appends pretty text to `text` with `indent` spaces a level, the first value taken to stand
    /// `depth` levels in: its lines after the first are indented as such.
    JSONTextWriter(std::string& text, DateForm form, int indent, int depth = 0)
        : text_(text), form_(form), indent_(indent), depth_(depth) {}

    DateForm dateForm() const { return form_; }

    template <class T> void value(const T& value);

    void null();
    void boolean(bool value);
    void integer(std::int64_t value);
    void unsignedInteger(std::uint64_t value);
    /// A non-finite number is written as null.
    void real(double value);
    void string(std::string_view value);
    /// The string `value` with a backslash before each "/" in it, as text written with escaped
    /// slashes holds it.
    void stringWithEscapedSlashes(std::string_view value);
    /// JSON text already written as this writer writes it (and so well-formed UTF-8, which is not
    /// checked again), as a string with a backslash before each "/" in it.
    void writtenTextAsString(std::string_view writtenText);
    /// A value already in parsed form.
    void json(const nlohmann::json& value);
    /// A value already written as this writer writes it, copied as it stands.
    void written(std::string_view text);

    void beginObject();
    /// The key of the object's next member, whose value follows: printable ASCII without quotation
    /// marks or backslashes, as every key of a field table is, written as it stands.
    void key(std::string_view key);
    void endObject();
    void beginArray();
    void endArray();

private:
    /// Writes the comma that goes before a value or key following another, and in pretty text the
    /// line break before a member or element.
    void separate() {
        if (needsComma_) {
            text_.push_back(',');
        }
        if (indent_ >= 0) {
            breakLine();
        }
    }
    /// The line break and indentation before a member or element of pretty text.
    void breakLine();
    /// After a key and its colon: in pretty text a space, the value following on the same line.
    void endKey();

    std::string& text_;
    DateForm form_;
    int indent_ = -1; ///< negative for compact text
    int depth_ = 0;   ///< the containers open around the next value, in pretty text
    bool needsComma_ = false;
    /// In pretty text: the next value goes on from the current line, as the first value and each
    /// member's value after its key do.
    bool sameLine_ = true;
};

template <class T> void JSONTextWriter::value(const T& value) {
    static_assert(HasJSONTextWriter<T>, "the JSONCoding of this type has no writeText");
    JSONCoding<T>::writeText(value, *this);
}

template <class T>
std::string encodeJSONText(const T& value, DateForm form = DateForm::secondsSinceReferenceDate,
                           int indent = -1) {
    std::string text;
    JSONTextWriter writer(text, form, indent);
    writer.value(value);
    return text;
}

/// Compact JSON text (indent < 0) or pretty-printed with `indent` spaces. Keys come out sorted.
/// Invalid UTF-8 inside strings is written as U+FFFD rather than failing.
std::string jsonText(const nlohmann::json& json, int indent = -1);

} // namespace corvane
