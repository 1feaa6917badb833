#pragma once

namespace corvane {

/// The number of terminal cells a character takes: 0 for combining marks and other zero-width
/// characters, 2 for wide (East Asian wide and full-width) characters, 1 otherwise. Characters that
/// cannot be printed count as one cell so that they show as a fallback box.
int characterWidth(char32_t character);

} // namespace corvane
