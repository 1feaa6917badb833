#include "bridge_models/json_coding.hpp"

#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace corvane {

namespace {

/// The value of an integral JSON number within [minimum, maximum], or a decoding error.
std::int64_t integerInRange(const nlohmann::json& json, std::int64_t minimum, std::int64_t maximum,
                            const char* widthName) {
    const auto outOfRange = [&]() -> JSONDecodingError {
        return JSONDecodingError(std::string("number ") + json.dump() + " does not fit a " + widthName);
    };
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(maximum)) {
            throw outOfRange();
        }
        return static_cast<std::int64_t>(value);
    }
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
        if (value < -9223372036854775808.0 || value >= 9223372036854775808.0) {
            throw outOfRange();
        }
        const auto integral = static_cast<std::int64_t>(value);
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
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& error) {
        throw JSONDecodingError(std::string("malformed JSON text: ") + error.what());
    }
}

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
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, written.ptr);
    needsComma_ = true;
}

char* writeJSONNumber(char* out, std::int64_t value) {
    return std::to_chars(out, out + maximumJSONNumberLength, value).ptr;
}

char* writeJSONNumber(char* out, double value) {
    // A whole number is written as the integer it is, as a reader that takes such a number for an
    // integer writes it again; any other as the shortest digits that read back as the same number,
    // taken from the scientific form "d.ddde±xx": plain decimals for decimal exponents from -5 to
    // 14, else "d.ddde+xx".
    if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        return std::to_chars(out, out + maximumJSONNumberLength, static_cast<std::int64_t>(value)).ptr;
    }
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-4 && magnitude < 1e15) {
        return std::to_chars(out, out + maximumJSONNumberLength, value, std::chars_format::fixed).ptr;
    }
    char scientific[32];
    const auto converted =
        std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
    const char* at = scientific;
    if (*at == '-') {
        *out++ = '-';
        ++at;
    }
    char digits[20];
    int count = 0;
    for (; *at != 'e'; ++at) {
        if (*at != '.') {
            digits[count++] = *at;
        }
    }
    int exponent = 0;
    std::from_chars(at + (at[1] == '+' ? 2 : 1), converted.ptr, exponent);
    // value = 0.d1d2...dn * 10^point, and not whole where point <= 15
    const int point = exponent + 1;
    if (0 < point && point <= 15) {
        out = std::copy(digits, digits + point, out);
        *out++ = '.';
        out = std::copy(digits + point, digits + count, out);
    } else if (-4 < point && point <= 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -point, '0');
        out = std::copy(digits, digits + count, out);
    } else {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy(digits + 1, digits + count, out);
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int exponentMagnitude = exponent < 0 ? -exponent : exponent;
        if (exponentMagnitude < 10) {
            *out++ = '0';
        }
        out = std::to_chars(out, out + 3, exponentMagnitude).ptr;
    }
    return out;
}

bool isWrittenJSONNumber(std::string_view token) {
    const char* const end = token.data() + token.size();
    char written[maximumJSONNumberLength];
    if (token.find_first_of(".eE") == std::string_view::npos) {
        // An integer token: as the writer writes the integer it reads as, when 64 bits hold it.
        std::int64_t integer = 0;
        const auto read = std::from_chars(token.data(), end, integer);
        return read.ec == std::errc() && read.ptr == end &&
               std::string_view(written, writeJSONNumber(written, integer)) == token;
    }
    double value = 0;
    const auto read = std::from_chars(token.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) {
        return false;
    }
    return std::string_view(written, writeJSONNumber(written, value)) == token;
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

namespace {

/// What a byte of a string asks of its quoting: a backslash before it (two more bytes for a slash
/// written escaped inside the string), or the complete pass.
enum ByteClass : unsigned char {
    plainByte = 0,
    escapedByte = 1,
    controlByte = 2,
    nonASCIIByte = 4,
    escapedSlashByte = 8,
};

template <bool escapeSlashes>
constexpr std::array<unsigned char, 256> byteClasses = [] {
    std::array<unsigned char, 256> classes{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
        classes[byte] = byte < 0x20 ? controlByte : byte >= 0x80 ? nonASCIIByte : plainByte;
    }
    classes['"'] = escapedByte;
    classes['\\'] = escapedByte;
    if (escapeSlashes) {
        classes['/'] = escapedSlashByte;
    }
    return classes;
}();

/// Whether any of the eight bytes of `word` is below 0x20, a quotation mark, a backslash, outside
/// ASCII or, when slashes are escaped, a slash: the bytes that a JSON string cannot take as they
/// stand or that need a UTF-8 check.
template <bool escapeSlashes> bool needsAttention(std::uint64_t word) {
    std::uint64_t flagged = jsonStringSpecialBytes(word) | word;
    if constexpr (escapeSlashes) {
        flagged |= bytesEqualTo(word, '/');
    }
    return flagged & 0x8080808080808080;
}

/// Copies `size` bytes to `out`, a backslash before each quotation mark and backslash and, when
/// slashes are escaped, "\\\\" before each slash, without a branch for each byte; collects the
/// classes of the bytes in `seen`. Returns the end of what it wrote.
template <bool escapeSlashes>
char* copyEscapingQuotes(const char* bytes, std::size_t size, char* out, unsigned char& seen) {
    for (std::size_t index = 0; index < size; ++index) {
        const unsigned char byteClass = byteClasses<escapeSlashes>[static_cast<unsigned char>(bytes[index])];
        seen |= byteClass;
        out[0] = '\\';
        if constexpr (escapeSlashes) {
            out[1] = '\\';
            out += (byteClass & escapedByte) + ((byteClass & escapedSlashByte) >> 2);
        } else {
            out += byteClass & escapedByte;
        }
        *out++ = bytes[index];
    }
    return out;
}

} // namespace

void JSONTextWriter::string(std::string_view value) {
    quotedString<false>(value);
}

void JSONTextWriter::stringWithEscapedSlashes(std::string_view value) {
    quotedString<true>(value);
}

template <bool escapeSlashes> void JSONTextWriter::quotedString(std::string_view value) {
    separate();
    // Well-formed UTF-8 without control characters needs only its quotation marks and backslashes
    // (and slashes) escaped, which is done in one pass, eight plain bytes at a time; any other text
    // takes the complete pass.
    const std::size_t start = text_.size();
    text_.resize(start + (escapeSlashes ? 3 : 2) * value.size() + 2);
    char* out = text_.data() + start;
    *out++ = '"';
    unsigned char seen = 0;
    std::size_t index = 0;
    for (; index + 8 <= value.size(); index += 8) {
        std::uint64_t word;
        std::memcpy(&word, value.data() + index, sizeof word);
        if (needsAttention<escapeSlashes>(word)) {
            out = copyEscapingQuotes<escapeSlashes>(value.data() + index, 8, out, seen);
        } else {
            std::memcpy(out, &word, sizeof word);
            out += 8;
        }
    }
    out = copyEscapingQuotes<escapeSlashes>(value.data() + index, value.size() - index, out, seen);
    *out++ = '"';
    text_.resize(std::size_t(out - text_.data()));
    if ((seen & controlByte) || ((seen & nonASCIIByte) && !isWellFormedUTF8(value))) {
        text_.resize(start);
        escapedString<escapeSlashes>(value);
    }
    needsComma_ = true;
}

template <bool escapeSlashes> void JSONTextWriter::escapedString(std::string_view value) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    text_.push_back('"');
    std::size_t plain = 0; // the start of the bytes not yet written
    std::size_t index = 0;
    while (index < value.size()) {
        if (index + 8 <= value.size()) {
            std::uint64_t word;
            std::memcpy(&word, value.data() + index, sizeof word);
            if (!needsAttention<escapeSlashes>(word)) {
                index += 8;
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(value[index]);
        if (byte >= 0x80) {
            const UTF8Sequence sequence = firstUTF8Sequence(value.substr(index));
            if (sequence.valid) {
                index += sequence.length;
            } else {
                text_.append(value.data() + plain, index - plain);
                text_.append("\xEF\xBF\xBD");
                index += maximalSubpartLength(value.substr(index));
                plain = index;
            }
            continue;
        }
        if (byteClasses<escapeSlashes>[byte] == plainByte) {
            ++index;
            continue;
        }
        text_.append(value.data() + plain, index - plain);
        plain = ++index;
        switch (byte) {
        case '"':
            text_.append("\\\"");
            break;
        case '\\':
            text_.append("\\\\");
            break;
        case '/':
            text_.append("\\\\/");
            break;
        case '\b':
            text_.append("\\b");
            break;
        case '\f':
            text_.append("\\f");
            break;
        case '\n':
            text_.append("\\n");
            break;
        case '\r':
            text_.append("\\r");
            break;
        case '\t':
            text_.append("\\t");
            break;
        default:
            text_.append("\\u00");
            text_.push_back(hexDigits[byte >> 4]);
            text_.push_back(hexDigits[byte & 0x0F]);
            break;
        }
    }
    text_.append(value.data() + plain, value.size() - plain);
    text_.push_back('"');
    needsComma_ = true;
}

void JSONTextWriter::json(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        beginObject();
        // Kept in ascending order of their keys, as the members of a record are written.
        for (const auto& [key, member] : value.items()) {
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
    return static_cast<std::int32_t>(integerInRange(json, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max(),
                                                    "32-bit signed integer"));
}

std::uint32_t JSONCoding<std::uint32_t>::decode(const nlohmann::json& json, DateForm) {
    return static_cast<std::uint32_t>(
        integerInRange(json, 0, std::numeric_limits<std::uint32_t>::max(), "32-bit unsigned integer"));
}

double JSONCoding<double>::decode(const nlohmann::json& json, DateForm) {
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
    const auto& text = json.get_ref<const std::string&>();
    if (auto uuid = UUID::parse(text)) {
        return *uuid;
    }
    throw JSONDecodingError("\"" + text + "\" is not a UUID");
}

void JSONCoding<UUID>::writeText(const UUID& value, JSONTextWriter& writer) {
    char text[UUID::textLength];
    value.writeText(text);
    writer.string(std::string_view(text, sizeof text));
}

namespace {

std::string iso8601String(Date value, DateForm form) {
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
    if (auto date = dateFromSecondsSinceReferenceDate(json.get<double>())) {
        return *date;
    }
    throw JSONDecodingError("date " + json.dump() + " is out of range");
}

JSONObjectReader::JSONObjectReader(const nlohmann::json& json, DateForm form, std::string_view typeName)
    : json_(json), form_(form), typeName_(typeName) {
    if (!json.is_object()) {
        throw JSONDecodingError(typeName_ + ": expected an object, found " + jsonTypeDescription(json));
    }
}

const nlohmann::json* JSONObjectReader::find(const char* key) const {
    const auto member = json_.find(key);
    if (member == json_.end() || member->is_null()) {
        return nullptr;
    }
    return &*member;
}

void JSONObjectReader::fail(const char* key, const std::string& message) const {
    throw JSONDecodingError(typeName_ + "." + key + ": " + message);
}

} // namespace corvane
