#pragma once

// JSON forms of the bridge's value types.
//
// Every type with a JSON form specialises `JSONCoding<T>` with
//     static void writeText(const T&, JSONTextWriter&);
//     static T decode(const nlohmann::json&, DateForm);
// and is written as text through `encodeJSONText` (or a JSONTextWriter) and read through
// `decodeJSON` / `decodeJSONText`. Writing goes straight from the values (json_text_writer.hpp), so
// that a large value (a long tab listing) is written in one pass; objects are written with their keys
// in ascending order. Reading never lets a nlohmann exception escape: every malformed value fails with
// `JSONDecodingError`. This file holds the forms of the scalars, the containers and the closed
// vocabularies; a record's form is described by its field table (record_fields.hpp).

#include "bridge_models/date.hpp"
#include "bridge_models/json_coding_fwd.hpp"
#include "bridge_models/json_text_writer.hpp"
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
/// before its value is built (by JSONScanner before parsing, or by the relay's line reader as it
/// parses), so that hostile input cannot exhaust the stack of the code that walks the value.
inline constexpr std::size_t maximumJSONNestingDepth = 512;

/// Parses JSON text; throws JSONDecodingError when it is not one complete JSON value.
nlohmann::json parseJSONText(std::string_view text);

template <class T>
T decodeJSONText(std::string_view text, DateForm form = DateForm::secondsSinceReferenceDate) {
    return decodeJSON<T>(parseJSONText(text), form);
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

} // namespace corvane
