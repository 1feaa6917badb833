#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

/// Where one JSON value stands in a scanned text, and whether it is already in the written form.
struct ScannedJSONValue {
    std::size_t begin = 0;
    std::size_t end = 0;
    /// True when the value is written exactly as JSONTextWriter writes the value it reads as: no
    /// whitespace, object keys without escapes, unique and in ascending byte order, the writer's string
    /// escapes, and numbers as isWrittenJSONNumber has them. Its bytes may then be taken as they stand.
    bool written = false;

    std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
};

/// Reads JSON text in one pass without building a value: checks that it is JSON with at most
/// `depthLimit` arrays and objects open at once, and finds where each value stands and whether it is
/// in the written form. Bytes of 0x80 and above are taken as they stand: `written` holds only for
/// well-formed UTF-8, which the caller checks. Every failure throws JSONDecodingError, naming the
/// byte where the text stops being JSON or nests too deep.
class JSONScanner {
public:
    /// Called for each member of an object in order, with its key as written between the quotes
    /// (escapes as they stand, see unescapedKey) and its value.
    using MemberVisitor = std::function<void(std::string_view key, const ScannedJSONValue& value)>;

    JSONScanner(std::string_view text, std::size_t depthLimit) : text_(text), depthLimit_(depthLimit) {}

    /// Scans the one value that the text holds, whitespace around it allowed (and not written).
    ScannedJSONValue value() const;

    /// Scans the one object that the text holds, whitespace around it allowed, and visits its members;
    /// throws when the text holds anything but an object.
    void members(const MemberVisitor& visit) const;

    /// A key as members() reports it, with its escapes resolved.
    static std::string unescapedKey(std::string_view key);

private:
    /// Scans the value that starts at `begin` (no whitespace before it) with `openAround` arrays and
    /// objects already open around it.
    ScannedJSONValue scanValue(std::size_t begin, std::size_t openAround) const;
    /// The end of the string whose opening quote is just before `at`; clears `written` for an
    /// escape the writer does not write, and `plain` for any escape.
    const char* stringEnd(const char* at, bool& written, bool& plain) const;
    /// The first byte from `at` on that is not whitespace; clears `written` when there is any.
    const char* skipWhitespace(const char* at, bool& written) const;
    /// Throws unless only whitespace follows `at`.
    void expectEnd(const char* at) const;
    [[noreturn]] void fail(const char* at, const char* what) const;

    std::string_view text_;
    std::size_t depthLimit_;
};

} // namespace corvane
