#pragma once

// The one coordinate system shared by the terminal script (window bounds) and the capture program:
// every terminal window (a tmux session) owns its own area of a virtual screen, side by side.

namespace corvane::virtual_screen {

/// Size of one terminal cell in pixels.
inline constexpr int cellWidth = 10;
inline constexpr int cellHeight = 20;

/// Horizontal distance between the left edges of two neighbouring windows.
inline constexpr long long windowStride = 8192;

/// Left edge of the area of the window with the given number (the tmux session id without '$').
inline constexpr long long windowLeft(long long windowNumber) {
    return windowNumber * windowStride;
}
inline constexpr long long windowTop(long long) {
    return 0;
}

} // namespace corvane::virtual_screen
