#pragma once

// How a text is written as a JSON string: which bytes are escaped, and how.

#include "platform/utf8.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// The bytes of `word` (eight bytes of text loaded as one number) that a JSON string holds only
/// escaped, flagged by their high bit: a byte below 0x20, a quotation mark or a backslash. A flag may
/// only be false above a true one, so the lowest flag and whether there is any are always right.
constexpr std::uint64_t jsonEscapedBytes(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    return ((word - ones * 0x20) & ~word & highs) | bytesEqualTo(word, '"') | bytesEqualTo(word, '\\');
}

/// Whether a "/" in the string is written as it stands or with a backslash before it.
enum class JSONSlashes { plain, escaped };

/// Whether the bytes of a string are checked for UTF-8 before they are written, or are known to be
/// well-formed UTF-8 already (text this system wrote, or a frame whose check they passed).
enum class JSONStringBytes { unchecked, wellFormedUTF8 };

/// Appends `value` to `text` quoted as a JSON string, as the JSON library escapes it: a backslash
/// before each quotation mark and backslash, the two-letter escapes and lowercase "\u00xx" for
/// control characters, every other byte as it stands, and each maximal subpart of invalid UTF-8 as
/// U+FFFD. With escaped slashes the string holds `value` with a backslash before each "/", as text
/// written with escaped slashes holds it: each "/" is written as the three characters `\\/`.
/// With `wellFormedUTF8` the caller vouches for the bytes: they are not checked, and invalid UTF-8 in
/// them would be written as it stands.
void appendJSONString(std::string& text, std::string_view value, JSONSlashes slashes = JSONSlashes::plain,
                      JSONStringBytes bytes = JSONStringBytes::unchecked);

} // namespace corvane
