#include "bridge_models/json_number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace corvane {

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

} // namespace corvane
