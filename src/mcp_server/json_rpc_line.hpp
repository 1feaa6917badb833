#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace corvane {

/// One line of input as JSON text, parsed in a single pass: its value, and the text of its id as the
/// client wrote it.
struct JSONRPCLine {
    nlohmann::json value;
    /// The text of the top-level "id" member's value inside the line (the last one, as the parsed
    /// object keeps the last of repeated keys) when it is a string or an integer; empty otherwise.
    std::string_view idText;

    /// Parses the line once, each "\uXXXX" escape of a lone UTF-16 surrogate inside a string read as
    /// U+FFFD. None when the line is not JSON text: a byte order mark, a zero byte, nesting deeper
    /// than `maximumJSONNestingDepth`, or anything the parser refuses. `idText` points into `line`.
    static std::optional<JSONRPCLine> parse(std::string_view line);
};

} // namespace corvane
