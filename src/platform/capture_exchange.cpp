/*
 * Encodes and parses the length-prefixed request and answer messages exchanged with a serving
 * capture program. Both readers first parse the header line with `readHeader` and check its
 * numbers against the limits before they look at the body. They return incomplete until the whole
 * message is buffered. Only on complete do they write into the output objects and `used`.
 */
#include "platform/capture_exchange.hpp"

#include <charconv>

namespace corvane::capture_exchange {

namespace {

/// The longest header line either message may have.
constexpr std::size_t longestHeader = 512;

/// The numbers of a header line: decimal, one space between them, a newline after the last.
struct Header {
    Reading reading = Reading::incomplete;
    std::vector<std::size_t> numbers;
    std::size_t length = 0; ///< the line's bytes, its newline included
};

Header readHeader(std::string_view buffer) {
    Header header;
    const std::size_t end = buffer.find('\n');
    if (end == std::string_view::npos) {
        // With no newline yet, a buffer over 512 bytes can never become a valid header, so it is
        // malformed; a shorter one waits for more bytes.
        header.reading = buffer.size() > longestHeader ? Reading::malformed : Reading::incomplete;
        return header;
    }
    header.reading = Reading::malformed;
    // end is the newline's index, so up to 512 bytes before the newline are accepted.
    if (end > longestHeader)
        return header;
    const char* position = buffer.data();
    const char* const last = buffer.data() + end;
    while (position < last) {
        // Every number after the first needs exactly one space before it, so a leading, doubled or
        // trailing space is malformed.
        if (!header.numbers.empty()) {
            if (*position != ' ')
                return header;
            ++position;
        }
        std::size_t number = 0;
        // For an unsigned target, from_chars rejects a sign and any value past size_t's range, so
        // "-1" or a 30-digit number is malformed.
        const auto [next, error] = std::from_chars(position, last, number);
        if (error != std::errc{} || next == position)
            return header;
        header.numbers.push_back(number);
        position = next;
    }
    // An empty line arrives here with no numbers; each reader's count check rejects it.
    header.reading = Reading::complete;
    // For "2 3 0 1\n", end is 7 and length is 8.
    header.length = end + 1;
    return header;
}

void appendNumber(std::string& text, std::size_t number) {
    // 24 characters are more than the 20 decimal digits of the largest 64-bit value.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, end);
}

} // namespace

std::string encodeRequest(const Request& request) {
    std::string text;
    // The reserve is an estimate: 32 bytes for the counts and newline plus 8 per argument, so the
    // appends rarely reallocate.
    std::size_t size = 32 + request.input.size();
    for (const std::string& argument : request.arguments)
        size += argument.size() + 8;
    text.reserve(size);
    // For example, arguments {"abc", ""} and input "x" give "2 3 0 1\n" followed by "abcx".
    appendNumber(text, request.arguments.size());
    for (const std::string& argument : request.arguments) {
        text += ' ';
        appendNumber(text, argument.size());
    }
    text += ' ';
    appendNumber(text, request.input.size());
    text += '\n';
    // Arguments are joined without separators; the header's lengths are what split them apart
    // again.
    for (const std::string& argument : request.arguments)
        text += argument;
    text += request.input;
    return text;
}

std::string encodeAnswer(const Answer& answer) {
    std::string text;
    // For example, status 0 with the message "ok" encodes as "0 2\nok".
    appendNumber(text, static_cast<std::size_t>(answer.status));
    text += ' ';
    appendNumber(text, answer.message.size());
    text += '\n';
    text += answer.message;
    return text;
}

Reading readRequest(std::string_view buffer, Request& request, std::size_t& used) {
    const Header header = readHeader(buffer);
    if (header.reading != Reading::complete)
        return header.reading;
    const std::vector<std::size_t>& numbers = header.numbers;
    // The header must hold the count, one length per argument and the input length, so "2 3 0 1"
    // passes and "2 3 1" does not. The count is checked against mostArguments first, which keeps
    // numbers[0] + 2 from overflowing.
    if (numbers.size() < 2 || numbers[0] > mostArguments || numbers.size() != numbers[0] + 2 ||
        numbers.back() > longestInput)
        return Reading::malformed;
    // Each piece is capped before it is added: a 513-byte header, 16 arguments of 64 KiB and 2 GiB
    // of input. So the total cannot overflow size_t.
    std::size_t total = header.length + numbers.back();
    for (std::size_t index = 1; index <= numbers[0]; ++index) {
        if (numbers[index] > longestArgument)
            return Reading::malformed;
        total += numbers[index];
    }
    // Nothing is written to request until every body byte is buffered, so the same buffer can be
    // read again after more bytes arrive.
    if (buffer.size() < total)
        return Reading::incomplete;
    request.arguments.clear();
    std::size_t at = header.length;
    for (std::size_t index = 1; index <= numbers[0]; ++index) {
        request.arguments.emplace_back(buffer.substr(at, numbers[index]));
        at += numbers[index];
    }
    request.input.assign(buffer.substr(at, numbers.back()));
    // used covers the header and body together, so the caller can drop that prefix; any bytes
    // after it begin the next message.
    used = total;
    return Reading::complete;
}

Reading readAnswer(std::string_view buffer, Answer& answer, std::size_t& used) {
    const Header header = readHeader(buffer);
    if (header.reading != Reading::complete)
        return header.reading;
    // The message must have exactly two numbers. A status above 255 or a message over 64 KiB is
    // malformed even before the body arrives.
    if (header.numbers.size() != 2 || header.numbers[0] > 255 || header.numbers[1] > longestMessage)
        return Reading::malformed;
    if (buffer.size() < header.length + header.numbers[1])
        return Reading::incomplete;
    // The cast loses nothing, since the status was checked to be at most 255.
    answer.status = static_cast<int>(header.numbers[0]);
    answer.message.assign(buffer.substr(header.length, header.numbers[1]));
    used = header.length + header.numbers[1];
    return Reading::complete;
}

} // namespace corvane::capture_exchange
