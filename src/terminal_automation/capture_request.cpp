#include "terminal_automation/capture_request.hpp"

#include "platform/platform_error.hpp"
#include "terminal_automation/script_reply.hpp"

#include <algorithm>
#include <cstddef>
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

/// The tab that "captureBounds" gave the bounds for, under its reply's item "tab": the server's pid and
/// start time and the number of tmux's window id; none when the reply holds no such numbers.
std::optional<screen_reading::TabIdentity> tabOfBounds(const ScriptValue& reply) {
    const ScriptValue* tab = reply.isList() ? reply.namedItem("tab") : nullptr;
    if (!tab || !tab->isList() || tab->items.size() < 3)
        return std::nullopt;
    for (std::size_t index = 0; index < 3; ++index) {
        if (tab->items[index].kind != ScriptValue::Kind::integer)
            return std::nullopt;
    }
    const screen_reading::TabIdentity identity{tab->items[0].integer, tab->items[1].integer,
                                               tab->items[2].integer};
    if (!capture_exchange::isTab(identity))
        return std::nullopt;
    return identity;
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

capture_exchange::Request captureRequest(const ScriptValue& reply, std::int64_t windowId) {
    if (script_reply::itemCount(reply) < boundsLength) {
        throw PlatformError(domains::screenCapture, codes::noSuchObject);
    }
    capture_exchange::Request request;
    request.rect = captureRectangle(reply);
    // The window's tmux session lets the capture program read the screen with one tmux call; the screen
    // that the script read with the bounds, while it finds that it still shows the window in its place,
    // spares it that call. The tab's identity makes the program draw the window only while it still
    // holds the tab, whichever screen it draws.
    if (windowId >= 0) {
        request.window = windowId;
        request.tab = tabOfBounds(reply);
        if (script_reply::boolean(reply, boundsLength + 1))
            request.reading = screenOfBounds(reply);
    }
    return request;
}

} // namespace corvane
