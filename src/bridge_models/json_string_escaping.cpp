#include "bridge_models/json_string_escaping.hpp"

#include "platform/utf8.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace corvane {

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
    std::uint64_t flagged = jsonEscapedBytes(word) | word;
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

/// Appends `value` quoted with every escape it needs, each maximal subpart of invalid UTF-8 replaced
/// by U+FFFD.
template <bool escapeSlashes> void appendEscapedString(std::string& text, std::string_view value) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    text.push_back('"');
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
                text.append(value.data() + plain, index - plain);
                text.append("\xEF\xBF\xBD");
                index += maximalSubpartLength(value.substr(index));
                plain = index;
            }
            continue;
        }
        if (byteClasses<escapeSlashes>[byte] == plainByte) {
            ++index;
            continue;
        }
        text.append(value.data() + plain, index - plain);
        plain = ++index;
        switch (byte) {
        case '"':
            text.append("\\\"");
            break;
        case '\\':
            text.append("\\\\");
            break;
        case '/':
            text.append("\\\\/");
            break;
        case '\b':
            text.append("\\b");
            break;
        case '\f':
            text.append("\\f");
            break;
        case '\n':
            text.append("\\n");
            break;
        case '\r':
            text.append("\\r");
            break;
        case '\t':
            text.append("\\t");
            break;
        default:
            text.append("\\u00");
            text.push_back(hexDigits[byte >> 4]);
            text.push_back(hexDigits[byte & 0x0F]);
            break;
        }
    }
    text.append(value.data() + plain, value.size() - plain);
    text.push_back('"');
}

template <bool escapeSlashes>
void appendQuotedString(std::string& text, std::string_view value, JSONStringBytes bytes) {
    // Well-formed UTF-8 without control characters needs only its quotation marks and backslashes
    // (and slashes) escaped, which is done in one pass, eight plain bytes at a time; any other text
    // takes the complete pass. Text known to be well-formed UTF-8 is not checked again.
    const std::size_t start = text.size();
    text.resize(start + (escapeSlashes ? 3 : 2) * value.size() + 2);
    char* out = text.data() + start;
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
    text.resize(std::size_t(out - text.data()));
    if ((seen & controlByte) ||
        ((seen & nonASCIIByte) && bytes == JSONStringBytes::unchecked && !isWellFormedUTF8(value))) {
        text.resize(start);
        appendEscapedString<escapeSlashes>(text, value);
    }
}

} // namespace

void appendJSONString(std::string& text, std::string_view value, JSONSlashes slashes, JSONStringBytes bytes) {
    if (slashes == JSONSlashes::escaped) {
        appendQuotedString<true>(text, value, bytes);
    } else {
        appendQuotedString<false>(text, value, bytes);
    }
}

} // namespace corvane
