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
    static void writeText(const nlohmann::json& value, JSONTextWriter& writer) { writer.json(value); }
    static nlohmann::json decode(const nlohmann::json& json, DateForm);
};

/// Any JSON value kept as the compact text this system writes (keys sorted), such as a tool's payload
/// on its way from the router to the relay's answer: written as it stands; reading takes any value,
/// applies the number rules and writes it.
struct WrittenJSON {
    /// The text of null.
    WrittenJSON() = default;
    /// `value` with the number rules applied, written.
    explicit WrittenJSON(nlohmann::json value);
    /// Text written as this system writes JSON values, taken as it stands.
    static WrittenJSON fromWrittenText(std::string text);

    std::string text = "null";

    friend bool operator==(const WrittenJSON&, const WrittenJSON&) = default;
};

template <> struct JSONCoding<WrittenJSON> {
    static void writeText(const WrittenJSON& value, JSONTextWriter& writer) { writer.written(value.text); }
    static WrittenJSON decode(const nlohmann::json& json, DateForm) { return WrittenJSON(json); }
};

} // namespace corvane
