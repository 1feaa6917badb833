#include "local_control/canonical_json.hpp"

#include "bridge_models/json_coding.hpp"
#include "platform/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace corvane {

namespace {

/// Bytes a string holds as they stand: everything from 0x20 up but the quote and the backslash.
constexpr std::array<bool, 256> plainStringBytes = [] {
    std::array<bool, 256> table{};
    for (std::size_t byte = 0x20; byte < 256; ++byte) {
        table[byte] = byte != '"' && byte != '\\';
    }
    return table;
}();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLowerHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

/// The first byte from `at` on that is below 0x20, a quotation mark or a backslash, or `end`.
/// Eight bytes are looked at a time: in each, the lowest byte that the masks flag is such a byte
/// (a false flag can only follow a true one).
const char* nextStringSpecial(const char* at, const char* end) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            const std::uint64_t flagged = jsonStringSpecialBytes(word);
            if (flagged != 0) {
                return at + std::countr_zero(flagged) / 8;
            }
            at += 8;
        }
    }
    while (at != end && plainStringBytes[static_cast<unsigned char>(*at)]) {
        ++at;
    }
    return at;
}

/// The end of the string whose opening quote is just before `at`, when its escapes are the
/// serializer's: the two-letter ones it has, and \u00xx (lowercase) only for the other control
/// characters. Null otherwise.
const char* stringEnd(const char* at, const char* end) {
    while (true) {
        at = nextStringSpecial(at, end);
        if (at == end) {
            return nullptr;
        }
        const auto byte = static_cast<unsigned char>(*at);
        if (byte == '"') {
            return at + 1;
        }
        if (byte != '\\' || end - at < 2) {
            return nullptr; // a control character, or a backslash at the end
        }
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
        case 'u': {
            if (end - at < 6 || at[2] != '0' || at[3] != '0' || (at[4] != '0' && at[4] != '1') ||
                !isLowerHexDigit(at[5])) {
                return nullptr;
            }
            const std::string_view code(at + 4, 2);
            if (code == "08" || code == "09" || code == "0a" || code == "0c" || code == "0d") {
                return nullptr; // written with its two-letter escape
            }
            at += 6;
            break;
        }
        default:
            return nullptr;
        }
    }
}

/// Whether a number token stands as the serializer writes the number it reads as: an integer that
/// 64 bits hold, without leading zeros or a negative zero, or a double that is not integral, in its
/// shortest form.
bool isWrittenNumber(std::string_view token, bool integral) {
    if (integral) {
        const bool negative = token.front() == '-';
        const std::string_view digits = token.substr(negative ? 1 : 0);
        if (negative && digits == "0") {
            return false;
        }
        if (digits.size() != 19) {
            return digits.size() < 19;
        }
        return digits <=
               (negative ? std::string_view("9223372036854775808") : std::string_view("9223372036854775807"));
    }
    double value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size() || !std::isfinite(value)) {
        return false;
    }
    if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        return false; // reads as an integer, and is written as one
    }
    // The writer's own conversion, as it writes a double.
    std::array<char, maximumJSONNumberLength> written;
    const char* writtenEnd = writeJSONNumber(written.data(), value);
    return std::string_view(written.data(), std::size_t(writtenEnd - written.data())) == token;
}

/// One open array or object, and for an object the last key read in it.
struct OpenLevel {
    bool object = false;
    const char* key = nullptr;
    std::size_t keyLength = 0;
};

/// Whether `key` sorts after the level's last key byte by byte, as the keys of a written object do.
/// Keys are short and most often differ in their first bytes: compared here, without a call.
bool sortsAfter(const OpenLevel& level, const char* key, std::size_t keyLength) {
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
    return level.keyLength < keyLength;
}

} // namespace

std::optional<std::size_t> canonicalJSONValueEnd(std::string_view text, std::size_t begin,
                                                 std::size_t depthLimit) {
    if (begin > text.size()) {
        return std::nullopt;
    }
    const char* const start = text.data();
    const char* const end = start + text.size();
    const char* at = start + begin;
    std::vector<OpenLevel> open;
    enum class Next { value, key, afterValue };
    Next next = Next::value;
    while (true) {
        if (next == Next::afterValue) {
            if (open.empty()) {
                return std::size_t(at - start);
            }
            if (at == end) {
                return std::nullopt;
            }
            OpenLevel& level = open.back();
            if (*at == ',') {
                ++at;
                next = level.object ? Next::key : Next::value;
            } else if (*at == (level.object ? '}' : ']')) {
                ++at;
                open.pop_back();
            } else {
                return std::nullopt;
            }
            continue;
        }
        if (at == end) {
            return std::nullopt;
        }
        if (next == Next::key) {
            if (*at != '"') {
                return std::nullopt;
            }
            const char* key = at + 1;
            const char* keyEnd = nextStringSpecial(key, end);
            if (keyEnd == end || *keyEnd != '"' || end - keyEnd < 2 || keyEnd[1] != ':') {
                return std::nullopt; // a key with an escape, or no colon right after it
            }
            OpenLevel& level = open.back();
            const auto keyLength = std::size_t(keyEnd - key);
            if (!sortsAfter(level, key, keyLength)) {
                return std::nullopt;
            }
            level.key = key;
            level.keyLength = keyLength;
            at = keyEnd + 2;
            next = Next::value;
            continue;
        }
        next = Next::afterValue;
        switch (*at) {
        case '{':
        case '[': {
            if (open.size() == depthLimit) {
                return std::nullopt;
            }
            const bool object = *at == '{';
            ++at;
            if (at != end && *at == (object ? '}' : ']')) {
                ++at; // empty
            } else {
                open.push_back(OpenLevel{object});
                next = object ? Next::key : Next::value;
            }
            break;
        }
        case '"':
            at = stringEnd(at + 1, end);
            if (at == nullptr) {
                return std::nullopt;
            }
            break;
        case 't':
        case 'f':
        case 'n': {
            const std::string_view word = *at == 't' ? "true" : *at == 'f' ? "false" : "null";
            if (std::string_view(at, std::size_t(end - at)).substr(0, word.size()) != word) {
                return std::nullopt;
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
                return std::nullopt;
            }
            if (*at++ != '0') {
                while (at != end && isDigit(*at)) {
                    ++at;
                }
            }
            bool integral = true;
            if (at != end && *at == '.') {
                integral = false;
                ++at;
                if (at == end || !isDigit(*at)) {
                    return std::nullopt;
                }
                while (at != end && isDigit(*at)) {
                    ++at;
                }
            }
            if (at != end && (*at == 'e' || *at == 'E')) {
                integral = false;
                ++at;
                if (at != end && (*at == '+' || *at == '-')) {
                    ++at;
                }
                if (at == end || !isDigit(*at)) {
                    return std::nullopt;
                }
                while (at != end && isDigit(*at)) {
                    ++at;
                }
            }
            if (!isWrittenNumber(std::string_view(token, std::size_t(at - token)), integral)) {
                return std::nullopt;
            }
            break;
        }
        }
    }
}

} // namespace corvane
