/*
 * Checks JSON text for well-formedness without building a value. It also tracks whether the text
 * stands exactly as the writer writes it: no whitespace, unescaped object keys in ascending byte
 * order, numbers in writeJSONNumber's form, and only the escapes the writer uses. scanValue walks
 * nested arrays and objects with an explicit stack of OpenLevel entries, so deep input cannot grow
 * the call stack, and it refuses nesting beyond depthLimit_. value scans the whole text as one
 * value. members splits a top-level object into keys and member spans and hands them to a visitor.
 * Every error throws JSONDecodingError naming a byte offset.
 */
#include "bridge_models/json_scanner.hpp"

#include "bridge_models/json_coding.hpp"
#include "bridge_models/json_number.hpp"
#include "bridge_models/json_string_escaping.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

/// Bytes a string holds as they stand: everything from 0x20 up but the quote and the backslash.
constexpr std::array<bool, 256> plainStringBytes = [] {
    // Bytes below 0x20 stay false, so a control character stops the scan and stringEnd refuses it.
    std::array<bool, 256> table{};
    for (std::size_t byte = 0x20; byte < 256; ++byte) {
        table[byte] = byte != '"' && byte != '\\';
    }
    return table;
}();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// The first byte from `at` on that is below 0x20, a quotation mark or a backslash, or `end`.
/// Eight bytes are looked at a time: in each, the lowest byte that the masks flag is such a byte
/// (a false flag can only follow a true one).
const char* nextStringSpecial(const char* at, const char* end) {
    // The word method needs the lowest-addressed byte in the lowest bits, which holds only on
    // little-endian machines. Elsewhere the byte table alone is used.
    if constexpr (std::endian::native == std::endian::little) {
        while (end - at >= 8) {
            std::uint64_t word;
            // memcpy loads the eight bytes without any alignment requirement.
            std::memcpy(&word, at, sizeof word);
            const std::uint64_t flagged = jsonEscapedBytes(word);
            if (flagged != 0) {
                // countr_zero gives the lowest flagged bit, and dividing by 8 turns it into a byte
                // index: a lowest flagged bit of 23 gives byte 2.
                return at + std::countr_zero(flagged) / 8;
            }
            at += 8;
        }
    }
    // Finishes the last bytes that do not fill a word, or the whole text on big-endian machines.
    while (at != end && plainStringBytes[static_cast<unsigned char>(*at)]) {
        ++at;
    }
    return at;
}

/// Whether the escape \uXXXX at `at` is one the writer writes: lowercase \u00xx for the control
/// characters that have no two-letter escape.
bool isWrittenUnicodeEscape(const char* at) {
    if (at[2] != '0' || at[3] != '0' || (at[4] != '0' && at[4] != '1') ||
        !(isDigit(at[5]) || (at[5] >= 'a' && at[5] <= 'f'))) {
        return false;
    }
    const std::string_view code(at + 4, 2);
    return code != "08" && code != "09" && code != "0a" && code != "0c" && code != "0d";
}

/// One open array or object, and for an object the last key read in it.
struct OpenLevel {
    bool object = false;
    // Points into the scanned text, so it is valid only as long as that text is. Null means no key
    // has been read yet at this level.
    const char* key = nullptr;
    std::size_t keyLength = 0;
};

/// Whether `key` sorts after the level's last key byte by byte, as the keys of a written object do.
/// Keys are short and most often differ in their first bytes: compared here, without a call.
bool sortsAfter(const OpenLevel& level, const char* key, std::size_t keyLength) {
    // The first key of an object sorts after nothing.
    if (level.key == nullptr) {
        return true;
    }
    const std::size_t common = std::min(level.keyLength, keyLength);
    for (std::size_t index = 0; index < common; ++index) {
        const auto before = static_cast<unsigned char>(level.key[index]);
        const auto after = static_cast<unsigned char>(key[index]);
        if (before != after) {
            return before < after;
        }
    }
    // When one key is a prefix of the other, the shorter sorts first. Equal keys give false, so a
    // duplicate key also marks the text as not written.
    return level.keyLength < keyLength;
}

} // namespace

ScannedJSONValue JSONScanner::value() const {
    bool written = true;
    const char* at = skipWhitespace(text_.data(), written);
    ScannedJSONValue scanned = scanValue(std::size_t(at - text_.data()), 0);
    expectEnd(text_.data() + scanned.end);
    // The text counts as written only when the value spans all of it, so leading or trailing
    // whitespace rules that out.
    scanned.written = scanned.written && scanned.begin == 0 && scanned.end == text_.size();
    return scanned;
}

void JSONScanner::members(const MemberVisitor& visit) const {
    const char* const end = text_.data() + text_.size();
    bool written = true;
    const char* at = skipWhitespace(text_.data(), written);
    if (at == end || *at != '{') {
        fail(at, "expected an object");
    }
    // The object itself is one level, so a limit of 0 refuses it. Its members are scanned with
    // openAround 1 to count that level.
    if (depthLimit_ == 0) {
        fail(at, "nesting is too deep");
    }
    at = skipWhitespace(at + 1, written);
    // An empty object calls the visitor not at all.
    if (at != end && *at == '}') {
        expectEnd(at + 1);
        return;
    }
    while (true) {
        if (at == end || *at != '"') {
            fail(at, "expected a key");
        }
        bool plainKey = true;
        const char* keyEnd = stringEnd(at + 1, written, plainKey);
        // The key view leaves out both quotes and keeps escapes as they stand; unescapedKey
        // resolves them.
        const std::string_view key(at + 1, std::size_t(keyEnd - at - 2));
        at = skipWhitespace(keyEnd, written);
        if (at == end || *at != ':') {
            fail(at, "expected a colon");
        }
        at = skipWhitespace(at + 1, written);
        const ScannedJSONValue member = scanValue(std::size_t(at - text_.data()), 1);
        // Each member goes to the visitor as soon as it is scanned. If the visitor throws, the
        // rest of the object is never checked.
        visit(key, member);
        at = skipWhitespace(text_.data() + member.end, written);
        if (at != end && *at == ',') {
            at = skipWhitespace(at + 1, written);
        } else if (at != end && *at == '}') {
            expectEnd(at + 1);
            return;
        } else {
            fail(at, "expected a comma or the end of the object");
        }
    }
}

// Wraps the raw key in quotes again and lets the JSON parser resolve its escapes. A key without a
// backslash is returned unchanged.
std::string JSONScanner::unescapedKey(std::string_view key) {
    if (key.find('\\') == std::string_view::npos) {
        return std::string(key);
    }
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted.push_back('"');
    quoted.append(key);
    quoted.push_back('"');
    return parseJSONText(quoted).get<std::string>();
}

ScannedJSONValue JSONScanner::scanValue(std::size_t begin, std::size_t openAround) const {
    const char* const start = text_.data();
    const char* const end = start + text_.size();
    const char* at = start + begin;
    bool written = true;
    std::vector<OpenLevel> open;
    // value expects any value and key expects a quoted key. afterValue expects a comma or the
    // closing bracket of the innermost open level.
    enum class Next { value, key, afterValue };
    Next next = Next::value;
    while (true) {
        if (next == Next::afterValue) {
            if (open.empty()) {
                // With no level open, the value just finished is the whole value. Its end is where
                // scanning stopped, and no whitespace after it is consumed.
                return ScannedJSONValue{begin, std::size_t(at - start), written};
            }
            at = skipWhitespace(at, written);
            if (at == end) {
                fail(at, "unexpected end");
            }
            OpenLevel& level = open.back();
            if (*at == ',') {
                at = skipWhitespace(at + 1, written);
                next = level.object ? Next::key : Next::value;
            } else if (*at == (level.object ? '}' : ']')) {
                // Closing a level completes a value of the level around it, so next stays
                // afterValue.
                ++at;
                open.pop_back();
            } else {
                fail(at, "expected a comma or the end of an array or object");
            }
            continue;
        }
        if (at == end) {
            fail(at, "unexpected end");
        }
        if (next == Next::key) {
            if (*at != '"') {
                fail(at, "expected a key");
            }
            const char* key = at + 1;
            bool plainKey = true;
            at = stringEnd(key, written, plainKey);
            // at is already past the closing quote, so the length leaves out both quotes.
            const auto keyLength = std::size_t(at - 1 - key);
            OpenLevel& level = open.back();
            // A key with an escape is left to be written again, though it may be written already.
            if (!plainKey || !sortsAfter(level, key, keyLength)) {
                written = false;
            }
            level.key = key;
            level.keyLength = keyLength;
            at = skipWhitespace(at, written);
            if (at == end || *at != ':') {
                fail(at, "expected a colon");
            }
            at = skipWhitespace(at + 1, written);
            next = Next::value;
            continue;
        }
        next = Next::afterValue;
        switch (*at) {
        case '{':
        case '[': {
            // openAround counts the levels around this scan, such as the object whose members
            // members() scans. A new level is refused once the levels open here and around reach
            // depthLimit_, so at most depthLimit_ are open at once.
            if (open.size() + openAround >= depthLimit_) {
                fail(at, "nesting is too deep");
            }
            const bool object = *at == '{';
            at = skipWhitespace(at + 1, written);
            // An empty array or object is passed over without a level, since nothing inside it
            // needs tracking.
            if (at != end && *at == (object ? '}' : ']')) {
                ++at; // empty
            } else {
                open.push_back(OpenLevel{object});
                next = object ? Next::key : Next::value;
            }
            break;
        }
        case '"': {
            bool plain = true;
            at = stringEnd(at + 1, written, plain);
            break;
        }
        case 't':
        case 'f':
        case 'n': {
            const std::string_view word = *at == 't' ? "true" : *at == 'f' ? "false" : "null";
            // substr keeps the comparison inside the text when fewer bytes remain than the word
            // needs.
            if (std::string_view(at, std::size_t(end - at)).substr(0, word.size()) != word) {
                fail(at, "unknown literal");
            }
            at += word.size();
            break;
        }
        default: {
            // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
            const char* token = at;
            if (*at == '-') {
                ++at;
            }
            if (at == end || !isDigit(*at)) {
                fail(at, "expected a value");
            }
            // A leading 0 takes no further digits. The 1 of "01" is then left to be refused as
            // unexpected text or a missing comma.
            if (*at++ != '0') {
                while (at != end && isDigit(*at)) {
                    ++at;
                }
            }
            if (at != end && *at == '.') {
                ++at;
                if (at == end || !isDigit(*at)) {
                    fail(at, "expected a digit");
                }
                while (at != end && isDigit(*at)) {
                    ++at;
                }
            }
            if (at != end && (*at == 'e' || *at == 'E')) {
                ++at;
                if (at != end && (*at == '+' || *at == '-')) {
                    ++at;
                }
                if (at == end || !isDigit(*at)) {
                    fail(at, "expected a digit");
                }
                while (at != end && isDigit(*at)) {
                    ++at;
                }
            }
            // A token is compared with the writer's form only while the text still counts as
            // written, which saves the conversions afterwards. "1.0" fails this check, as the
            // writer writes 1.
            if (written && !isWrittenJSONNumber(std::string_view(token, std::size_t(at - token)))) {
                written = false;
            }
            break;
        }
        }
    }
}

// Starts just past the opening quote and returns the position past the closing one. plain turns
// false at any escape, and written turns false at any escape the writer does not use.
const char* JSONScanner::stringEnd(const char* at, bool& written, bool& plain) const {
    const char* const end = text_.data() + text_.size();
    while (true) {
        at = nextStringSpecial(at, end);
        if (at == end) {
            fail(at, "unterminated string");
        }
        if (*at == '"') {
            return at + 1;
        }
        if (*at != '\\') {
            fail(at, "control character in a string");
        }
        // A backslash must be followed by at least one more byte for any escape to be read.
        if (end - at < 2) {
            fail(at, "unterminated string");
        }
        plain = false;
        switch (at[1]) {
        case '"':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            at += 2;
            break;
        case '/':
            // The writer never escapes the solidus, so "\/" marks the text as not written.
            written = false;
            at += 2;
            break;
        case 'u':
            // All four hex digits must be present and valid before the escape is judged or passed
            // over.
            if (end - at < 6 || !isHexDigit(at[2]) || !isHexDigit(at[3]) || !isHexDigit(at[4]) ||
                !isHexDigit(at[5])) {
                fail(at, "invalid \\u escape");
            }
            if (!isWrittenUnicodeEscape(at)) {
                written = false;
            }
            at += 6;
            break;
        default:
            fail(at, "invalid escape");
        }
    }
}

const char* JSONScanner::skipWhitespace(const char* at, bool& written) const {
    const char* const end = text_.data() + text_.size();
    const char* const from = at;
    while (at != end && isWhitespace(*at)) {
        ++at;
    }
    if (at != from) {
        // Any whitespace at all breaks the written form, since the writer writes none.
        written = false;
    }
    return at;
}

void JSONScanner::expectEnd(const char* at) const {
    // Uses a local flag: whitespace after the value is allowed here, and value() judges the
    // written form by the value's span instead.
    bool written = true;
    at = skipWhitespace(at, written);
    if (at != text_.data() + text_.size()) {
        fail(at, "unexpected text after the value");
    }
}

void JSONScanner::fail(const char* at, const char* what) const {
    // The byte offset is counted from the start of the whole text, not from the value being
    // scanned.
    throw JSONDecodingError("malformed JSON text at byte " + std::to_string(at - text_.data()) + ": " + what);
}

} // namespace corvane
