#pragma once

namespace corvane {

/// A rectangle of the virtual screen, in pixels.
struct ScreenRect {
    long long left = 0;
    long long top = 0;
    long long width = 0;
    long long height = 0;

    bool meets(const ScreenRect& other) const {
        return left < other.left + other.width && other.left < left + width &&
               top < other.top + other.height && other.top < top + height;
    }

    bool operator==(const ScreenRect&) const = default;
};

} // namespace corvane
