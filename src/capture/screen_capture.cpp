/*
 * Finds the one window whose area meets the requested rectangle and renders it. When the rectangle
 * is exactly that area, the window's picture is returned as it is. Otherwise the window is drawn
 * onto a background of the rectangle's size, offset by the window's position relative to the
 * rectangle.
 */
#include "capture/screen_capture.hpp"

#include "capture/capture_error.hpp"

#include <optional>

namespace corvane {

RgbImage renderScreen(const ScreenRect& rect, const std::vector<WindowSnapshot>& windows,
                      WindowRenderer& renderer) {
    const WindowSnapshot* shown = nullptr;
    std::optional<ScreenRect> shownArea;
    for (const WindowSnapshot& window : windows) {
        const std::optional<ScreenRect> area =
            virtual_screen::windowArea(window.slot, window.columns, window.rows);
        if (!area || !area->meets(rect))
            continue;
        // A second window meeting the rectangle fails the capture, even when the first one already
        // covers the rectangle.
        if (shown != nullptr)
            throw CaptureError("more than one terminal window is in the rectangle's area");
        shown = &window;
        shownArea = area;
    }
    if (shown == nullptr)
        throw CaptureError("no terminal window in the rectangle");
    if (*shownArea == rect)
        return renderer.render(*shown); // the usual capture: exactly the window's bounds
    RgbImage screen(static_cast<int>(rect.width), static_cast<int>(rect.height), palette::emptyScreen);
    // Example: a window area with left 8192 and a rectangle with left 8182 puts the window 10
    // pixels in from the picture's left edge.
    screen.draw(renderer.render(*shown), shownArea->left - rect.left, shownArea->top - rect.top);
    return screen;
}

} // namespace corvane
