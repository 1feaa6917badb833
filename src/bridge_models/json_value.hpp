#pragma once

#include "bridge_models/json_coding.hpp"

namespace corvane {

/// Applies the number reading rules to a parsed value in place, keeping its parsed form: an unsigned
/// integer that a 64-bit signed integer holds, or a float with such an integral value, becomes a
/// signed integer; a larger unsigned integer becomes a double. A number thus reads as an integer when
/// a 64-bit signed integer holds its value exactly (7, 7.0, 7e2) and as a double otherwise (7.5, 1e20,
/// 18446744073709551615).
void applyJSONValueNumberRules(nlohmann::json& json);

/// A free-form JSON object kept in parsed form, such as a tool call's arguments on their way from the
/// caller's text to the tool's input: written as it is; reading fails for anything but an object and
/// applies the number rules.
template <> struct JSONCoding<nlohmann::json> {
    static nlohmann::json encode(const nlohmann::json& value, DateForm) { return value; }
    static void writeText(const nlohmann::json& value, JSONTextWriter& writer) { writer.json(value); }
    static nlohmann::json decode(const nlohmann::json& json, DateForm);
};

/// Any JSON value kept in parsed form, such as a tool's payload on its way from the router to the
/// relay's answer: written as it is; reading takes any value and applies the number rules.
struct ParsedJSON {
    /// Takes `value` with the number rules applied.
    explicit ParsedJSON(nlohmann::json value = nullptr);

    nlohmann::json json;

    friend bool operator==(const ParsedJSON&, const ParsedJSON&) = default;
};

template <> struct JSONCoding<ParsedJSON> {
    static nlohmann::json encode(const ParsedJSON& value, DateForm) { return value.json; }
    static void writeText(const ParsedJSON& value, JSONTextWriter& writer) { writer.json(value.json); }
    static ParsedJSON decode(const nlohmann::json& json, DateForm);
};

} // namespace corvane
