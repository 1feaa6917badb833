#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane {

/// The end of the JSON value that starts at `begin` in `text`, when that value is already written
/// exactly as parsing it and writing it again compact would write it: no whitespace, object keys
/// unique and in ascending byte order, strings escaped as the serializer escapes them, and numbers
/// as written after applyJSONValueNumberRules (integers in 64 bits, doubles in their shortest
/// form). Nullopt for any other value, and for anything that is not JSON; so is a key that holds an
/// escape, and a value with more than `depthLimit` arrays and objects open at once (its
/// `jsonNestingDepth`). `text` must be well-formed UTF-8: bytes of 0x80 and above are taken
/// as they stand.
std::optional<std::size_t> canonicalJSONValueEnd(std::string_view text, std::size_t begin,
                                                 std::size_t depthLimit);

} // namespace corvane
