#pragma once

// The one definition of a number's written form in JSON text.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

/// The longest text writeJSONNumber writes.
inline constexpr std::size_t maximumJSONNumberLength = 32;

/// Writes a finite double as JSON texts carry it: a whole number that a 64-bit signed integer holds
/// as that integer ("100", "818857165"), any other as the shortest digits that read back as the same
/// number ("0.25", "1e-05", "1.5e+300", "1e+19"). Returns the end of what it wrote. This is the one
/// definition of a number's written form: JSONTextWriter writes every number by it, and every check
/// of a written text asks isWrittenJSONNumber.
char* writeJSONNumber(char* out, double value);
/// Writes an integer as JSON texts carry it: its digits, a minus sign before a negative one.
char* writeJSONNumber(char* out, std::int64_t value);

/// Whether a JSON number token stands exactly as the writer writes the number it reads as: a token
/// that a 64-bit signed integer holds as that integer, any other as writeJSONNumber writes its double.
bool isWrittenJSONNumber(std::string_view token);

} // namespace corvane
