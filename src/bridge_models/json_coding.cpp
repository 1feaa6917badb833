/*
 * Decodes the scalar JSON forms and writes those that take more than one writer call.
 * integerInRange serves all three integer widths. It accepts nlohmann's unsigned, signed and
 * floating number kinds and checks each against the requested range, so an out-of-range value
 * fails with JSONDecodingError instead of being narrowed. Dates follow the DateForm: they are
 * written and read either as a number of seconds since the reference date or as an ISO 8601
 * string.
 */
#include "bridge_models/json_coding.hpp"

#include <cmath>
#include <limits>

namespace corvane {

namespace {

/// The value of an integral JSON number within [minimum, maximum], or a decoding error.
std::int64_t integerInRange(const nlohmann::json& json, std::int64_t minimum, std::int64_t maximum,
                            const char* widthName) {
    // The message is built only when a check fails, so the value is dumped only then.
    const auto outOfRange = [&]() -> JSONDecodingError {
        return JSONDecodingError(std::string("number ") + json.dump() + " does not fit a " + widthName);
    };
    // nlohmann reports is_number_integer as true for unsigned values too, so this branch must come
    // first. It compares in unsigned terms, so 9223372036854775808 fails here before any cast to
    // int64_t.
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(maximum)) {
            throw outOfRange();
        }
        return static_cast<std::int64_t>(value);
    }
    // Signed values can lie below the minimum: -1 fails here for the 32-bit unsigned decoder.
    if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (value < minimum || value > maximum) {
            throw outOfRange();
        }
        return value;
    }
    if (json.is_number_float()) {
        const double value = json.get<double>();
        // 2^63 is exactly representable; every double below it in magnitude converts exactly.
        if (!std::isfinite(value) || std::trunc(value) != value) {
            throw JSONDecodingError("expected a whole number, found " + json.dump());
        }
        // This is checked before the cast, since converting a double outside the int64_t range is
        // undefined. The upper bound is exclusive because 2^63 itself does not fit.
        if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
            throw outOfRange();
        }
        const auto integral = static_cast<std::int64_t>(value);
        // 5e9 passes the 64-bit check but fails here for either 32-bit width.
        if (integral < minimum || integral > maximum) {
            throw outOfRange();
        }
        return integral;
    }
    throw JSONDecodingError("expected a whole number, found " + jsonTypeDescription(json));
}

} // namespace

nlohmann::json parseJSONText(std::string_view text) {
    try {
        // Parses from iterators over the view. Any library error is rethrown as JSONDecodingError
        // with its message kept.
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(std::string("malformed JSON text: ") + error.what());
    }
}

std::string jsonTypeDescription(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "a number";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::object:
        return "an object";
    // nlohmann's discarded and binary kinds end here.
    default:
        return "an unsupported value";
    }
}

bool JSONCoding<bool>::decode(const nlohmann::json& json, DateForm) {
    if (!json.is_boolean()) {
        throw JSONDecodingError("expected a boolean, found " + jsonTypeDescription(json));
    }
    return json.get<bool>();
}

std::int64_t JSONCoding<std::int64_t>::decode(const nlohmann::json& json, DateForm) {
    return integerInRange(json, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max(), "64-bit signed integer");
}

std::int32_t JSONCoding<std::int32_t>::decode(const nlohmann::json& json, DateForm) {
    // After the range check, this narrowing cast is exact.
    return static_cast<std::int32_t>(integerInRange(json, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max(),
                                                    "32-bit signed integer"));
}

std::uint32_t JSONCoding<std::uint32_t>::decode(const nlohmann::json& json, DateForm) {
    return static_cast<std::uint32_t>(
        integerInRange(json, 0, std::numeric_limits<std::uint32_t>::max(), "32-bit unsigned integer"));
}

double JSONCoding<double>::decode(const nlohmann::json& json, DateForm) {
    // Integer kinds pass too, and get converts them to double.
    if (!json.is_number()) {
        throw JSONDecodingError("expected a number, found " + jsonTypeDescription(json));
    }
    return json.get<double>();
}

std::string JSONCoding<std::string>::decode(const nlohmann::json& json, DateForm) {
    if (!json.is_string()) {
        throw JSONDecodingError("expected a string, found " + jsonTypeDescription(json));
    }
    return json.get<std::string>();
}

UUID JSONCoding<UUID>::decode(const nlohmann::json& json, DateForm) {
    if (!json.is_string()) {
        throw JSONDecodingError("expected a UUID string, found " + jsonTypeDescription(json));
    }
    // Takes a reference to the stored string instead of copying it.
    const auto& text = json.get_ref<const std::string&>();
    if (auto uuid = UUID::parse(text)) {
        return *uuid;
    }
    throw JSONDecodingError("\"" + text + "\" is not a UUID");
}

void JSONCoding<UUID>::writeText(const UUID& value, JSONTextWriter& writer) {
    // The whole buffer of UUID::textLength bytes is passed to the writer; it has no terminator.
    char text[UUID::textLength];
    value.writeText(text);
    writer.string(std::string_view(text, sizeof text));
}

namespace {

std::string iso8601String(Date value, DateForm form) {
    // Only the iso8601 form keeps the fraction of a second. writeText never passes the seconds
    // form here.
    return iso8601String(value, form == DateForm::iso8601 ? ISOFraction::kept : ISOFraction::dropped);
}

} // namespace

void JSONCoding<Date>::writeText(Date value, JSONTextWriter& writer) {
    if (writer.dateForm() == DateForm::secondsSinceReferenceDate) {
        writer.real(secondsSinceReferenceDate(value));
    } else {
        writer.string(iso8601String(value, writer.dateForm()));
    }
}

Date JSONCoding<Date>::decode(const nlohmann::json& json, DateForm form) {
    // Both ISO forms read alike, as any string dateFromISO8601 accepts; only the seconds form
    // expects a number.
    if (form != DateForm::secondsSinceReferenceDate) {
        if (!json.is_string()) {
            throw JSONDecodingError("expected an ISO 8601 date string, found " + jsonTypeDescription(json));
        }
        const auto& text = json.get_ref<const std::string&>();
        if (auto date = dateFromISO8601(text)) {
            return *date;
        }
        throw JSONDecodingError("\"" + text + "\" is not an ISO 8601 date");
    }
    if (!json.is_number()) {
        throw JSONDecodingError("expected a date as a number of seconds, found " + jsonTypeDescription(json));
    }
    // A count of seconds that gives no date fails, and the message quotes the number.
    if (auto date = dateFromSecondsSinceReferenceDate(json.get<double>())) {
        return *date;
    }
    throw JSONDecodingError("date " + json.dump() + " is out of range");
}

} // namespace corvane
