/*
 * Writes JSON text by appending to the caller's string, one call per token. Each value method
 * first calls separate(), which writes a comma after an earlier sibling and, in pretty text, a
 * line break; it then sets needsComma_ so the next sibling gets one. beginObject and beginArray
 * raise depth_ and clear needsComma_, and the matching end calls lower it. A member is written as
 * key(), or as string() plus a colon, then endKey(), which keeps the value on the key's line.
 * json() walks a parsed value through these same calls.
 */
#include "bridge_models/json_text_writer.hpp"

#include "bridge_models/json_number.hpp"
#include "bridge_models/json_string_escaping.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

namespace corvane {

// json() never reads the date form, so the one passed here does not change the text.
std::string jsonText(const nlohmann::json& json, int indent) {
    std::string text;
    JSONTextWriter(text, DateForm::secondsSinceReferenceDate, indent).json(json);
    return text;
}

void JSONTextWriter::null() {
    separate();
    text_.append("null");
    needsComma_ = true;
}

void JSONTextWriter::boolean(bool value) {
    separate();
    text_.append(value ? "true" : "false");
    needsComma_ = true;
}

void JSONTextWriter::integer(std::int64_t value) {
    separate();
    char digits[maximumJSONNumberLength];
    text_.append(digits, writeJSONNumber(digits, value));
    needsComma_ = true;
}

void JSONTextWriter::unsignedInteger(std::uint64_t value) {
    separate();
    // The largest uint64 has 20 digits, so 24 bytes always hold what to_chars writes.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, written.ptr);
    needsComma_ = true;
}

void JSONTextWriter::real(double value) {
    separate();
    if (!std::isfinite(value)) {
        text_.append("null");
    } else {
        char digits[maximumJSONNumberLength];
        text_.append(digits, writeJSONNumber(digits, value));
    }
    needsComma_ = true;
}

void JSONTextWriter::string(std::string_view value) {
    separate();
    appendJSONString(text_, value);
    needsComma_ = true;
}

void JSONTextWriter::stringWithEscapedSlashes(std::string_view value) {
    separate();
    appendJSONString(text_, value, JSONSlashes::escaped);
    needsComma_ = true;
}

void JSONTextWriter::writtenTextAsString(std::string_view writtenText) {
    separate();
    appendJSONString(text_, writtenText, JSONSlashes::escaped, JSONStringBytes::wellFormedUTF8);
    needsComma_ = true;
}

void JSONTextWriter::json(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        beginObject();
        // Kept in ascending order of their keys, as the members of a record are written.
        for (const auto& [key, member] : value.items()) {
            // Keys of a parsed value may hold any bytes, so they are escaped through string()
            // rather than written by key(); endKey then clears the comma flag that string() set,
            // so no comma comes between the colon and the value.
            string(key);
            text_.push_back(':');
            endKey();
            json(member);
        }
        endObject();
        break;
    case nlohmann::json::value_t::array:
        beginArray();
        for (const nlohmann::json& element : value) {
            json(element);
        }
        endArray();
        break;
    case nlohmann::json::value_t::string:
        string(value.get_ref<const std::string&>());
        break;
    case nlohmann::json::value_t::boolean:
        boolean(value.get<bool>());
        break;
    case nlohmann::json::value_t::number_integer:
        integer(value.get<std::int64_t>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        unsignedInteger(value.get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        real(value.get<double>());
        break;
    default:
        null();
        break;
    }
}

void JSONTextWriter::written(std::string_view text) {
    separate();
    text_.append(text);
    needsComma_ = true;
}

void JSONTextWriter::breakLine() {
    // The first value of the text and each value after a key stay on the current line; every other
    // call starts a new line indented by depth_ levels.
    if (sameLine_) {
        sameLine_ = false;
    } else {
        text_.push_back('\n');
        text_.append(std::size_t(depth_) * std::size_t(indent_), ' ');
    }
}

void JSONTextWriter::endKey() {
    if (indent_ >= 0) {
        text_.push_back(' ');
        sameLine_ = true;
    }
    needsComma_ = false;
}

void JSONTextWriter::beginObject() {
    separate();
    text_.push_back('{');
    ++depth_;
    needsComma_ = false;
}

void JSONTextWriter::key(std::string_view key) {
    separate();
    // A short key is assembled in the stack buffer and appended at once: a 61-byte key fills all
    // 64 bytes with its quotes and colon, while a 62-byte key takes the three-append path.
    char quoted[64];
    if (key.size() + 3 > sizeof quoted) {
        text_.push_back('"');
        text_.append(key);
        text_.append("\":");
    } else {
        quoted[0] = '"';
        std::memcpy(quoted + 1, key.data(), key.size());
        quoted[key.size() + 1] = '"';
        quoted[key.size() + 2] = ':';
        text_.append(quoted, key.size() + 3);
    }
    endKey();
}

void JSONTextWriter::endObject() {
    // depth_ drops before the line break, so the closing brace lines up with its container. With
    // no member written, needsComma_ is still false and an empty object stays "{}". With indent 2,
    // {"a":1} comes out as "{\n  \"a\": 1\n}".
    --depth_;
    if (indent_ >= 0 && needsComma_) {
        breakLine();
    }
    text_.push_back('}');
    needsComma_ = true;
}

void JSONTextWriter::beginArray() {
    separate();
    text_.push_back('[');
    ++depth_;
    needsComma_ = false;
}

void JSONTextWriter::endArray() {
    --depth_;
    if (indent_ >= 0 && needsComma_) {
        breakLine();
    }
    text_.push_back(']');
    needsComma_ = true;
}

} // namespace corvane
