#include "capture/screen_capture.hpp"

#include "capture/capture_error.hpp"
#include "capture/tmux_screen_source.hpp"

namespace corvane {

RgbImage renderScreen(const ScreenRect& rect, const std::vector<WindowSnapshot>& windows,
                      WindowRenderer& renderer) {
    RgbImage screen(static_cast<int>(rect.width), static_cast<int>(rect.height), palette::emptyScreen);
    bool drewWindow = false;
    for (const WindowSnapshot& window : windows) {
        const ScreenRect area = windowArea(window.windowNumber, window.columns, window.rows);
        if (!area.meets(rect))
            continue;
        screen.draw(renderer.render(window), area.left - rect.left, area.top - rect.top);
        drewWindow = true;
    }
    if (!drewWindow)
        throw CaptureError("no terminal window in the rectangle");
    return screen;
}

} // namespace corvane
