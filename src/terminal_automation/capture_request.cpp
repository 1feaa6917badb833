#include "terminal_automation/capture_request.hpp"

#include "platform/platform_error.hpp"
#include "terminal_automation/script_reply.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>
#include <utility>

namespace corvane {

namespace {

namespace domains = platform_error_domains;
namespace codes = platform_error_codes;

constexpr std::size_t boundsLength = 4;

/// The rectangle of the bounds "captureBounds" gave: left, top, right, bottom; a side shorter than 1
/// becomes 1.
ScreenRect captureRectangle(const ScriptValue& bounds) {
    const std::int64_t left = script_reply::integer(bounds, 1);
    const std::int64_t top = script_reply::integer(bounds, 2);
    return {left, top, std::max<std::int64_t>(script_reply::integer(bounds, 3) - left, 1),
            std::max<std::int64_t>(script_reply::integer(bounds, 4) - top, 1)};
}

/// The number that `text` is whole, or none.
std::optional<long long> wholeNumber(std::string_view text) {
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

/// The screen that "captureBounds" read with the bounds, under its reply's item "screen": the reading's
/// marker and its output, when there is one.
std::optional<screen_reading::ScreenReading> screenOfBounds(const ScriptValue& reply) {
    const ScriptValue* screen = reply.isList() ? reply.namedItem("screen") : nullptr;
    const ScriptValue* marker = screen ? screen->namedItem("marker") : nullptr;
    const ScriptValue* text = screen ? screen->namedItem("text") : nullptr;
    if (!marker || !text || marker->kind != ScriptValue::Kind::text || text->kind != ScriptValue::Kind::text)
        return std::nullopt;
    return screen_reading::split(text->text, marker->text);
}

} // namespace

std::optional<screen_reading::TabIdentity> tabIdentity(std::string_view identity) {
    const std::size_t first = identity.find('.');
    const std::size_t second = first == std::string_view::npos ? first : identity.find('.', first + 1);
    if (second == std::string_view::npos || identity.substr(second + 1, 1) != "@")
        return std::nullopt;
    const std::optional<long long> pid = wholeNumber(identity.substr(0, first));
    const std::optional<long long> started = wholeNumber(identity.substr(first + 1, second - first - 1));
    const std::optional<long long> window = wholeNumber(identity.substr(second + 2));
    if (!pid || !started || !window)
        return std::nullopt;
    const screen_reading::TabIdentity tab{*pid, *started, *window};
    if (!capture_exchange::isTab(tab))
        return std::nullopt;
    return tab;
}

capture_exchange::Request captureRequest(const ScriptValue& reply, const TerminalTabAddress& tab) {
    if (script_reply::itemCount(reply) < boundsLength) {
        throw PlatformError(domains::screenCapture, codes::noSuchObject);
    }
    capture_exchange::Request request;
    request.rect = captureRectangle(reply);
    // The window's tmux session lets the capture program read the screen with one tmux call; the screen
    // that the script read with the bounds, while it finds that it still shows the window in its place,
    // spares it that call. The tab's identity makes the program draw the window only while it still
    // holds the tab, whichever screen it draws.
    if (tab.windowId >= 0) {
        request.window = tab.windowId;
        request.tab = tabIdentity(tab.identity);
        if (script_reply::boolean(reply, boundsLength + 1))
            request.reading = screenOfBounds(reply);
    }
    return request;
}

} // namespace corvane
