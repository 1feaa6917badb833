#include "mcp_server/json_rpc_line.hpp"

#include "bridge_models/json_coding.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace corvane {

namespace {

/// The UTF-16 code unit of the four hex digits at `at`, if they are four hex digits.
std::optional<unsigned> codeUnitAt(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) {
        return std::nullopt;
    }
    unsigned unit = 0;
    for (std::size_t index = at; index < at + 4; ++index) {
        char digit = text[index];
        unit <<= 4;
        if (digit >= '0' && digit <= '9') {
            unit |= unsigned(digit - '0');
        } else if (digit >= 'a' && digit <= 'f') {
            unit |= unsigned(digit - 'a' + 10);
        } else if (digit >= 'A' && digit <= 'F') {
            unit |= unsigned(digit - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// A line's bytes as the JSON parser takes them, one at a time, with every "\uXXXX" escape of a lone
/// surrogate inside a string read as "\ufffd", as JavaScript's own reader takes them: clients written
/// in JavaScript produce such escapes from ordinary strings cut in the middle of a character. The
/// replacement has the escape's length, so a position in what is read is the same in the line.
class LineReading {
public:
    explicit LineReading(std::string_view line) : line_(line) {
        if (!line_.empty()) {
            arrive();
        }
    }

    bool atEnd() const { return position_ == line_.size(); }
    char current() const { return current_; }
    void advance() {
        if (++position_ < line_.size()) {
            arrive();
        }
    }
    /// How many bytes of the line have been read.
    std::size_t position() const { return position_; }
    std::string_view line() const { return line_; }
    /// Whether a zero byte was read: the parser takes one for the end of the text, which JSON does not.
    bool readZeroByte() const { return readZeroByte_; }

private:
    /// Takes in the byte at the current position: the rest of an escape is read as it stands (or
    /// replaced), and a quotation mark or backslash outside one is looked at.
    void arrive() {
        current_ = line_[position_];
        readZeroByte_ = readZeroByte_ || current_ == '\0';
        if (position_ < escapeEnd_) {
            if (position_ >= replacedFrom_) {
                current_ = "fffd"[position_ - replacedFrom_];
            }
        } else if (current_ == '"') {
            inString_ = !inString_;
        } else if (current_ == '\\' && inString_) {
            beginEscape();
        }
    }
    /// At a backslash inside a string: how far its escape reaches, and whether its digits are replaced.
    void beginEscape() {
        const std::size_t at = position_;
        replacedFrom_ = std::string_view::npos;
        auto unit = line_.size() > at + 1 && line_[at + 1] == 'u' ? codeUnitAt(line_, at + 2) : std::nullopt;
        if (!unit) {
            escapeEnd_ = at + 2; // any other escape: the escaped character cannot end the string
            return;
        }
        escapeEnd_ = at + 6;
        if (isHighSurrogate(*unit) && line_.substr(at + 6, 2) == "\\u") {
            auto next = codeUnitAt(line_, at + 8);
            if (next && isLowSurrogate(*next)) {
                escapeEnd_ = at + 12; // a proper pair
                return;
            }
        }
        if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
            replacedFrom_ = at + 2;
        }
    }

    std::string_view line_;
    std::size_t position_ = 0;
    char current_ = 0;
    bool inString_ = false;
    std::size_t escapeEnd_ = 0;                         ///< the escape being read ends before this byte
    std::size_t replacedFrom_ = std::string_view::npos; ///< its hex digits from here on read "fffd"
    bool readZeroByte_ = false;
};

/// The parser's input: the bytes of a LineReading, read from the first to the end.
class LineIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    /// Without a reading: the end.
    explicit LineIterator(LineReading* reading = nullptr) : reading_(reading) {}

    char operator*() const { return reading_->current(); }
    LineIterator& operator++() {
        reading_->advance();
        return *this;
    }
    LineIterator operator++(int) {
        LineIterator before = *this;
        reading_->advance();
        return before;
    }
    friend bool operator==(const LineIterator& a, const LineIterator& b) { return a.atEnd() == b.atEnd(); }

private:
    bool atEnd() const { return reading_ == nullptr || reading_->atEnd(); }

    LineReading* reading_;
};

/// What the parser reports as it reads a line: builds the parsed value, refuses nesting too deep for
/// the code that walks the value, and picks up the text of the top-level "id" member's value as the
/// client wrote it (the last one, as the parsed object keeps the last of repeated keys) when it is a
/// string or an integer.
class LineHandler {
public:
    using json = nlohmann::json;

    LineHandler(json& message, const LineReading& reading) : built_(message, false), reading_(reading) {}

    /// The "id" member's text, or empty.
    std::string_view idText() const { return idText_; }

    bool null() { return noteValue(false) && built_.null(); }
    bool boolean(bool value) { return noteValue(false) && built_.boolean(value); }
    bool number_integer(json::number_integer_t value) {
        return noteValue(true) && built_.number_integer(value);
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return noteValue(true) && built_.number_unsigned(value);
    }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return noteValue(false) && built_.number_float(value, text);
    }
    bool string(json::string_t& value) { return noteValue(true) && built_.string(value); }
    bool binary(json::binary_t& value) { return noteValue(false) && built_.binary(value); }
    bool start_object(std::size_t elements) {
        return noteValue(false) && open() && built_.start_object(elements);
    }
    bool end_object() {
        --depth_;
        return built_.end_object();
    }
    bool start_array(std::size_t elements) {
        return noteValue(false) && open() && built_.start_array(elements);
    }
    bool end_array() {
        --depth_;
        return built_.end_array();
    }
    bool key(json::string_t& key) {
        if (depth_ == 1 && key == "id") {
            idKeyEnd_ = reading_.position(); // a string is read up to its closing quote, no further
            readingId_ = true;
        }
        return built_.key(key);
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    /// Before each value: the value of an "id" key just read keeps its text, if it may be an id.
    bool noteValue(bool mayBeId) {
        if (readingId_) {
            readingId_ = false;
            idText_ = mayBeId ? valueTextFromIdKey() : std::string_view();
        }
        return true;
    }
    /// The text from after the "id" key to where the value just read ends: past the colon and any
    /// whitespace, and without the byte the parser reads after a number to find its end.
    std::string_view valueTextFromIdKey() const {
        std::string_view text = reading_.line().substr(idKeyEnd_, reading_.position() - idKeyEnd_);
        text.remove_prefix(std::min(text.find_first_not_of(" \t\n\r:"), text.size()));
        if (!text.empty() && text.front() != '"') {
            text = text.substr(0, text.find_last_of("0123456789") + 1);
        }
        return text;
    }
    bool open() { return ++depth_ <= maximumJSONNestingDepth; }

    nlohmann::detail::json_sax_dom_parser<json> built_;
    const LineReading& reading_;
    std::size_t depth_ = 0;
    std::size_t idKeyEnd_ = 0;
    bool readingId_ = false;
    std::string_view idText_;
};

} // namespace

std::optional<JSONRPCLine> JSONRPCLine::parse(std::string_view line) {
    // The parser skips a byte order mark, which JSON text does not have.
    if (line.starts_with("\xEF\xBB\xBF")) {
        return std::nullopt;
    }
    JSONRPCLine parsed;
    LineReading reading(line);
    LineHandler handler(parsed.value, reading);
    if (!nlohmann::json::sax_parse(LineIterator(&reading), LineIterator(), &handler) ||
        reading.readZeroByte()) {
        return std::nullopt;
    }
    parsed.idText = handler.idText();
    return parsed;
}

} // namespace corvane
