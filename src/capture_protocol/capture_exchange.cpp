/*
 * Encodes and decodes the two messages of the capture exchange, a request and an answer. Each is
 * one header line of decimal numbers followed by raw byte fields, whose lengths the header gives
 * in a fixed order. The readers work on a buffer that may hold only part of a message. They report
 * incomplete until every byte is there, and malformed for a header that cannot be read or whose
 * numbers are out of range. On complete they set `used` to the message's size, so the caller can
 * drop those bytes. The file also builds tmux session targets and the name prefix for unfinished
 * capture files.
 */
#include "capture_protocol/capture_exchange.hpp"

#include <array>
#include <charconv>
#include <climits>

namespace corvane::capture_exchange {

namespace {

/// The six letters and digits that follow a temporary file's prefix.
constexpr std::size_t temporaryNameSuffix = 6;

/// The longest header line either message may have.
constexpr std::size_t longestHeader = 512;

/// The numbers of a header line: decimal, a minus sign allowed, one space between them, a newline
/// after the last. Exactly `Count` of them, or the line is malformed.
template <std::size_t Count> struct Header {
    // Stays incomplete only while no newline has been found within the header's limit.
    Reading reading = Reading::incomplete;
    std::array<long long, Count> numbers{};
    std::size_t length = 0; ///< the line's bytes, its newline included
};

// Example with Count 2: "0 5\nhello" gives 0 and 5 and a length of 4. "0  5\n", "0 5 \n" and "0\n"
// are malformed. "0 5" with no newline stays incomplete until the buffer passes longestHeader
// bytes.
template <std::size_t Count> Header<Count> readHeader(std::string_view buffer) {
    Header<Count> header;
    const std::size_t end = buffer.find('\n');
    if (end == std::string_view::npos) {
        header.reading = buffer.size() > longestHeader ? Reading::malformed : Reading::incomplete;
        return header;
    }
    header.reading = Reading::malformed;
    if (end > longestHeader)
        return header;
    const char* position = buffer.data();
    const char* const last = buffer.data() + end;
    for (std::size_t index = 0; index < Count; ++index) {
        if (index > 0) {
            if (position == last || *position != ' ')
                return header;
            ++position;
        }
        // from_chars accepts a leading minus but no plus sign or spaces, and it fails on a value
        // outside long long's range.
        const auto [next, error] = std::from_chars(position, last, header.numbers[index]);
        if (error != std::errc{} || next == position)
            return header;
        position = next;
    }
    if (position != last)
        return header;
    header.reading = Reading::complete;
    header.length = end + 1;
    return header;
}

void appendNumber(std::string& text, long long number) {
    // 24 bytes hold any long long in decimal with its sign, which takes at most 20 characters.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, end);
}

} // namespace

bool isTab(const screen_reading::TabIdentity& tab) {
    return tab.serverPid > 0 && tab.serverPid <= largestPid && tab.serverStarted >= 0 &&
           tab.tmuxWindow >= 0 && tab.tmuxWindow <= largestWindow;
}

std::string windowTarget(long long window) {
    // Appended, not "$" + text: GCC 12 at -O3 takes inserting at the front for an overlapping copy.
    std::string target = "$";
    appendNumber(target, window);
    return target;
}

std::string encodeRequest(const Request& request) {
    static const screen_reading::ScreenReading none;
    const screen_reading::ScreenReading& reading = request.reading ? *request.reading : none;
    // No tab is sent as three -1 values, which readRequest reads back as no tab.
    const screen_reading::TabIdentity noTab{-1, -1, -1};
    const screen_reading::TabIdentity& tab = request.tab ? *request.tab : noTab;
    std::string text;
    text.reserve(160 + request.outputPath.size() + reading.listing.size() + reading.paneId.size() +
                 reading.paneText.size() + reading.windowTabs.size());
    // The header order is the rectangle, the window (-1 for none), the tab, and then the byte
    // lengths of the path and of the four reading fields, which follow the newline in that same
    // order.
    for (const long long number :
         {request.rect.left, request.rect.top, request.rect.width, request.rect.height,
          request.window.value_or(-1), tab.serverPid, tab.serverStarted, tab.tmuxWindow,
          static_cast<long long>(request.outputPath.size()), static_cast<long long>(reading.listing.size()),
          static_cast<long long>(reading.paneId.size()), static_cast<long long>(reading.paneText.size()),
          static_cast<long long>(reading.windowTabs.size())}) {
        if (!text.empty())
            text += ' ';
        appendNumber(text, number);
    }
    text += '\n';
    text += request.outputPath;
    text += reading.listing;
    text += reading.paneId;
    text += reading.paneText;
    text += reading.windowTabs;
    return text;
}

std::string encodeAnswer(const Answer& answer) {
    std::string text;
    // Example: status 0 with the message "ok" encodes as "0 2\nok".
    appendNumber(text, answer.status);
    text += ' ';
    appendNumber(text, static_cast<long long>(answer.message.size()));
    text += '\n';
    text += answer.message;
    return text;
}

Reading readRequest(std::string_view buffer, Request& request, std::size_t& used) {
    const Header<13> header = readHeader<13>(buffer);
    if (header.reading != Reading::complete)
        return header.reading;
    const auto& [left, top, width, height, window, serverPid, serverStarted, tmuxWindow, path, listing,
                 paneId, paneText, windowTabs] = header.numbers;
    constexpr long long most = static_cast<long long>(longestReading);
    const bool noTab = serverPid == -1 && serverStarted == -1 && tmuxWindow == -1;
    const screen_reading::TabIdentity tab{serverPid, serverStarted, tmuxWindow};
    // Rejected here: a window below -1 or above the largest, any path or field length out of
    // range, reading fields without a window, and a tab that is neither all -1 nor a valid tab
    // with a window.
    if (window < -1 || window > largestWindow || path < 0 || path > static_cast<long long>(longestPath) ||
        listing < 0 || paneId < 0 || paneText < 0 || windowTabs < 0 || listing > most || paneId > most ||
        paneText > most || windowTabs > most || listing + paneId + paneText + windowTabs > most ||
        (window < 0 && listing + paneId + paneText + windowTabs > 0) ||
        !(noTab || (isTab(tab) && window >= 0)))
        return Reading::malformed;
    // total is only computed after these checks, so every length in it is known to be non-negative
    // and bounded.
    const std::size_t total =
        header.length + static_cast<std::size_t>(path + listing + paneId + paneText + windowTabs);
    // The buffer may end in the middle of a message; `request` is left untouched until every byte
    // is there.
    if (buffer.size() < total)
        return Reading::incomplete;
    std::size_t at = header.length;
    // next hands out the fields in the order encodeRequest wrote them, moving `at` past each one.
    const auto next = [&](long long length) {
        const std::string_view text = buffer.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        return std::string(text);
    };
    request.rect = {left, top, width, height};
    request.outputPath = next(path);
    request.window = window < 0 ? std::nullopt : std::optional(window);
    request.reading.reset();
    // Braced initialisation evaluates the next calls from left to right, which the field order
    // depends on; all four are read even when the reading is dropped.
    screen_reading::ScreenReading reading{next(listing), next(paneId), next(paneText), next(windowTabs)};
    // A reading without a pane id counts as no reading, which matches what encodeRequest sends for
    // none.
    if (!reading.paneId.empty())
        request.reading = std::move(reading);
    request.tab = noTab ? std::nullopt
                        : std::optional(screen_reading::TabIdentity{serverPid, serverStarted, tmuxWindow});
    used = total;
    return Reading::complete;
}

Reading readAnswer(std::string_view buffer, Answer& answer, std::size_t& used) {
    const Header<2> header = readHeader<2>(buffer);
    if (header.reading != Reading::complete)
        return header.reading;
    const auto [status, length] = header.numbers;
    // A status outside 0 to 255, or a message length out of range, is malformed.
    if (status < 0 || status > 255 || length < 0 || length > static_cast<long long>(longestMessage))
        return Reading::malformed;
    if (buffer.size() < header.length + static_cast<std::size_t>(length))
        return Reading::incomplete;
    answer.status = static_cast<int>(status);
    answer.message.assign(buffer.substr(header.length, static_cast<std::size_t>(length)));
    used = header.length + static_cast<std::size_t>(length);
    return Reading::complete;
}

std::string unfinishedCapturePrefixFor(const std::filesystem::path& capture) {
    std::string name = capture.filename().string();
    // This is the room NAME_MAX leaves after the prefix, the dot and the six suffix characters. A
    // longer file name is cut, so the temporary file's name still fits.
    const std::size_t room = NAME_MAX - unfinishedCapturePrefix.size() - 1 - temporaryNameSuffix;
    if (name.size() > room)
        name.resize(room);
    std::string prefix(unfinishedCapturePrefix);
    prefix += name;
    prefix += '.';
    return prefix;
}

} // namespace corvane::capture_exchange
