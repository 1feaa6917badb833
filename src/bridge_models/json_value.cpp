/*
 * Normalizes parsed numbers so that any value a 64-bit signed integer holds exactly is stored as
 * one. Decode and the WrittenJSON constructor apply this first, so 7 and 7.0 give the same result.
 */
#include "bridge_models/json_value.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

namespace corvane {

namespace {

/// A double that a 64-bit signed integer holds exactly.
std::optional<std::int64_t> exactInteger(double value) {
    // The range is -2^63 included and 2^63 excluded, since 2^63 exceeds INT64_MAX; these checks
    // must come before the cast, because casting a non-finite or out-of-range double is undefined.
    if (!std::isfinite(value) || std::trunc(value) != value || value < -9223372036854775808.0 ||
        value >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

void applyJSONValueNumberRules(nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::number_unsigned: {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
            json = static_cast<std::int64_t>(value);
        } else {
            // For example, 18446744073709551615 becomes the double 1.8446744073709552e19 and loses
            // its exact value.
            json = static_cast<double>(value);
        }
        return;
    }
    case nlohmann::json::value_t::number_float:
        if (auto integer = exactInteger(json.get<double>())) {
            json = *integer;
        }
        return;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object:
        // Iterating an object visits its member values, so nested numbers are changed in place.
        for (auto& member : json) {
            applyJSONValueNumberRules(member);
        }
        return;
    default:
        return;
    }
}

nlohmann::json JSONCoding<nlohmann::json>::decode(const nlohmann::json& json, DateForm) {
    if (!json.is_object()) {
        throw JSONDecodingError("expected an object");
    }
    nlohmann::json object = json;
    applyJSONValueNumberRules(object);
    return object;
}

WrittenJSON::WrittenJSON(nlohmann::json value) {
    applyJSONValueNumberRules(value);
    text = jsonText(value);
}

WrittenJSON WrittenJSON::fromWrittenText(std::string text) {
    WrittenJSON written;
    written.text = std::move(text);
    return written;
}

} // namespace corvane
