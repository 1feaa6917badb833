#pragma once

// How a text is written as a JSON string: which bytes are escaped, and how.

#include <string>
#include <string_view>

namespace corvane {

/// Whether a "/" in the string is written as it stands or with a backslash before it.
enum class JSONSlashes { plain, escaped };

/// Appends `value` to `text` quoted as a JSON string, as the JSON library escapes it: a backslash
/// before each quotation mark and backslash, the two-letter escapes and lowercase "\u00xx" for
/// control characters, every other byte as it stands, and each maximal subpart of invalid UTF-8 as
/// U+FFFD. With escaped slashes the string holds `value` with a backslash before each "/", as text
/// written with escaped slashes holds it: each "/" is written as the three characters `\\/`.
void appendJSONString(std::string& text, std::string_view value, JSONSlashes slashes = JSONSlashes::plain);

} // namespace corvane
