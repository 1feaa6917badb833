#pragma once

// Character counts and cuts by user-perceived characters (extended grapheme clusters, Unicode
// UAX #29, via ICU). A letter with combining marks, a flag, an emoji sequence and CR LF each count
// as one. Texts are UTF-8; cuts fall on cluster boundaries and return byte ranges of the input
// (ill-formed bytes are kept and count as one character each).

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// The number of extended grapheme clusters of `text`.
std::int64_t graphemeCount(std::string_view text);

/// The first `maximumCharacters` clusters of `text` (the whole text when it has no more; empty for 0
/// or less).
std::string graphemePrefix(std::string_view text, std::int64_t maximumCharacters);

/// The last `maximumCharacters` clusters of `text` (the whole text when it has no more; empty for 0 or
/// less).
std::string graphemeSuffix(std::string_view text, std::int64_t maximumCharacters);

} // namespace corvane
