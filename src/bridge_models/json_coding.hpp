#pragma once

// JSON forms of the bridge's value types.
//
// Every type with a JSON form specialises `JSONCoding<T>` with
//     static void writeText(const T&, JSONTextWriter&);
//     static T decode(const nlohmann::json&, DateForm);
// and is written as text through `encodeJSONText` (or a JSONTextWriter) and read through
// `decodeJSON` / `decodeJSONText`. Writing goes straight from the values, so that a large value (a
// long tab listing) is written in one pass; objects are written with their keys in ascending order.
// Reading never lets a nlohmann exception escape: every malformed value fails with
// `JSONDecodingError`.

#include "bridge_models/date.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/raw_value_enum.hpp"
#include "bridge_models/uuid.hpp"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Reads `T` from `json`; throws JSONDecodingError on any malformed value.
template <class T>
T decodeJSON(const nlohmann::json& json, DateForm form = DateForm::secondsSinceReferenceDate) {
    try {
        return JSONCoding<T>::decode(json, form);
    } catch (const JSONDecodingError&) {
        throw;
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(error.what());
    }
}

/// The deepest nesting of arrays and objects that outside JSON text may have. Deeper text is refused
/// by JSONScanner before it is parsed, so that hostile input cannot exhaust the stack of the code
/// that walks the value.
inline constexpr std::size_t maximumJSONNestingDepth = 512;

/// Parses JSON text; throws JSONDecodingError when it is not one complete JSON value.
nlohmann::json parseJSONText(std::string_view text);

/// Compact JSON text (indent < 0) or pretty-printed with `indent` spaces. Keys come out sorted.
/// Invalid UTF-8 inside strings is written as U+FFFD rather than failing.
std::string jsonText(const nlohmann::json& json, int indent = -1);

template <class T>
T decodeJSONText(std::string_view text, DateForm form = DateForm::secondsSinceReferenceDate) {
    return decodeJSON<T>(parseJSONText(text), form);
}

/// The longest text writeJSONNumber writes.
inline constexpr std::size_t maximumJSONNumberLength = 32;

/// Writes a finite double as JSON texts carry it: a whole number that a 64-bit signed integer holds
/// as that integer ("100", "818857165"), any other as the shortest digits that read back as the same
/// number ("0.25", "1e-05", "1.5e+300", "1e+19"). Returns the end of what it wrote. This is the one
/// definition of a number's written form: JSONTextWriter writes every number by it, and every check
/// of a written text asks isWrittenJSONNumber.
char* writeJSONNumber(char* out, double value);
/// Writes an integer as JSON texts carry it: its digits, a minus sign before a negative one.
char* writeJSONNumber(char* out, std::int64_t value);

/// Whether a JSON number token stands exactly as the writer writes the number it reads as: a token
/// that a 64-bit signed integer holds as that integer, any other as writeJSONNumber writes its double.
bool isWrittenJSONNumber(std::string_view token);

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
    template <bool escapeSlashes> void quotedString(std::string_view value);
    /// Writes `value` quoted with every escape it needs, each maximal subpart of invalid UTF-8 replaced
    /// by U+FFFD.
    template <bool escapeSlashes> void escapedString(std::string_view value);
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

template <class T>
std::string encodeJSONText(const T& value, DateForm form = DateForm::secondsSinceReferenceDate,
                           int indent = -1) {
    std::string text;
    JSONTextWriter writer(text, form, indent);
    writer.value(value);
    return text;
}

/// A short description of a JSON value's type for error messages ("a string", "null", ...).
std::string jsonTypeDescription(const nlohmann::json& json);

// Scalars.

template <> struct JSONCoding<bool> {
    static void writeText(bool value, JSONTextWriter& writer) { writer.boolean(value); }
    static bool decode(const nlohmann::json& json, DateForm);
};

/// A whole number within the 64-bit signed range; a number written with a fraction or exponent is
/// accepted only when its value is integral and in range.
template <> struct JSONCoding<std::int64_t> {
    static void writeText(std::int64_t value, JSONTextWriter& writer) { writer.integer(value); }
    static std::int64_t decode(const nlohmann::json& json, DateForm);
};

template <> struct JSONCoding<std::int32_t> {
    static void writeText(std::int32_t value, JSONTextWriter& writer) { writer.integer(value); }
    static std::int32_t decode(const nlohmann::json& json, DateForm);
};

template <> struct JSONCoding<std::uint32_t> {
    static void writeText(std::uint32_t value, JSONTextWriter& writer) { writer.unsignedInteger(value); }
    static std::uint32_t decode(const nlohmann::json& json, DateForm);
};

template <> struct JSONCoding<double> {
    static void writeText(double value, JSONTextWriter& writer) { writer.real(value); }
    static double decode(const nlohmann::json& json, DateForm);
};

template <> struct JSONCoding<std::string> {
    static void writeText(const std::string& value, JSONTextWriter& writer) { writer.string(value); }
    static std::string decode(const nlohmann::json& json, DateForm);
};

template <> struct JSONCoding<UUID> {
    static void writeText(const UUID& value, JSONTextWriter& writer);
    static UUID decode(const nlohmann::json& json, DateForm);
};

template <> struct JSONCoding<Date> {
    static void writeText(Date value, JSONTextWriter& writer);
    static Date decode(const nlohmann::json& json, DateForm form);
};

template <class T> struct JSONCoding<std::vector<T>> {
    static void writeText(const std::vector<T>& values, JSONTextWriter& writer) {
        writer.beginArray();
        for (const auto& value : values) {
            writer.value(value);
        }
        writer.endArray();
    }
    static std::vector<T> decode(const nlohmann::json& json, DateForm form) {
        if (!json.is_array()) {
            throw JSONDecodingError("expected an array, found " + jsonTypeDescription(json));
        }
        std::vector<T> values;
        values.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            try {
                values.push_back(JSONCoding<T>::decode(json[index], form));
            } catch (const JSONDecodingError& error) {
                throw JSONDecodingError("[" + std::to_string(index) + "]: " + error.what());
            }
        }
        return values;
    }
};

/// An optional outside a record: null when absent, and null reads as absent.
template <class T> struct JSONCoding<std::optional<T>> {
    static void writeText(const std::optional<T>& value, JSONTextWriter& writer) {
        if (value) {
            writer.value(*value);
        } else {
            writer.null();
        }
    }
    static std::optional<T> decode(const nlohmann::json& json, DateForm form) {
        if (json.is_null()) {
            return std::nullopt;
        }
        return JSONCoding<T>::decode(json, form);
    }
};

/// A closed vocabulary (see raw_value_enum.hpp) as its string value.
template <RawValueEnum E> struct JSONCoding<E> {
    static void writeText(E value, JSONTextWriter& writer) { writer.string(rawValue(value)); }
    static E decode(const nlohmann::json& json, DateForm) {
        if (!json.is_string()) {
            throw JSONDecodingError(std::string("expected a ") + std::string(RawValueTable<E>::typeName) +
                                    " string, found " + jsonTypeDescription(json));
        }
        const auto& text = json.get_ref<const std::string&>();
        if (auto value = fromRawValue<E>(text)) {
            return *value;
        }
        throw JSONDecodingError("\"" + text + "\" is not a " + std::string(RawValueTable<E>::typeName) +
                                " value");
    }
};

/// Reads the members of one JSON object for a record's decoder. Missing keys and keys holding null
/// count as absent; unknown keys are ignored.
class JSONObjectReader {
public:
    /// Throws JSONDecodingError when `json` is not an object.
    JSONObjectReader(const nlohmann::json& json, DateForm form, std::string_view typeName);

    /// The member `key`; missing or null fails.
    template <class T> T required(const char* key) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            fail(key, "missing required key");
        }
        return decodeMember<T>(key, *member);
    }

    /// The member `key`, or no value when missing or null.
    template <class T> std::optional<T> optional(const char* key) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            return std::nullopt;
        }
        return decodeMember<T>(key, *member);
    }

    /// The member `key`, or `fallback` when missing or null.
    template <class T> T value(const char* key, T fallback) const {
        const nlohmann::json* member = find(key);
        if (member == nullptr) {
            return fallback;
        }
        return decodeMember<T>(key, *member);
    }

    DateForm dateForm() const { return form_; }

private:
    /// The member, or nullptr when it is missing or null.
    const nlohmann::json* find(const char* key) const;
    [[noreturn]] void fail(const char* key, const std::string& message) const;

    template <class T> T decodeMember(const char* key, const nlohmann::json& member) const {
        try {
            return JSONCoding<T>::decode(member, form_);
        } catch (const JSONDecodingError& error) {
            fail(key, error.what());
        } catch (const nlohmann::json::exception& error) {
            fail(key, error.what());
        }
    }

    const nlohmann::json& json_;
    DateForm form_;
    std::string typeName_;
};

template <class T> void JSONTextWriter::value(const T& value) {
    static_assert(HasJSONTextWriter<T>, "the JSONCoding of this type has no writeText");
    JSONCoding<T>::writeText(value, *this);
}

} // namespace corvane
