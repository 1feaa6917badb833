/*
 * Turns cell colours into RGB. Palette indexes go through a fixed table for entries 0 to 15 and
 * are computed for the 6×6×6 cube and the grey ramp. Direct RGB colours pass through unchanged,
 * and the terminal default gives way to the caller's fallback.
 */
#include "capture/color_palette.hpp"

#include <array>

namespace corvane::palette {

namespace {

constexpr std::array<Rgb, 16> baseColors{{{0, 0, 0},
                                          {205, 0, 0},
                                          {0, 205, 0},
                                          {205, 205, 0},
                                          {0, 0, 238},
                                          {205, 0, 205},
                                          {0, 205, 205},
                                          {229, 229, 229},
                                          {127, 127, 127},
                                          {255, 0, 0},
                                          {0, 255, 0},
                                          {255, 255, 0},
                                          {92, 92, 255},
                                          {255, 0, 255},
                                          {0, 255, 255},
                                          {255, 255, 255}}};

// The channel value of each cube level from 0 to 5.
constexpr std::array<std::uint8_t, 6> cubeLevels{0, 95, 135, 175, 215, 255};

} // namespace

Rgb indexed(std::uint8_t index) {
    if (index < 16)
        return baseColors[index];
    if (index < 232) {
        // Red is the base-6 digit for 36, green for 6 and blue for 1. For example, index 196 gives
        // cube 180: 180/36 = 5 → 255, (180/6)%6 = 0 → 0 and 180%6 = 0 → 0, so the result is (255,
        // 0, 0).
        const int cube = index - 16;
        return {cubeLevels[cube / 36], cubeLevels[(cube / 6) % 6], cubeLevels[cube % 6]};
    }
    // Indexes 232 to 255 step by 10 from 8 up to 238, so the value always fits in a byte.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

Rgb resolve(const CellColor& color, Rgb fallback) {
    switch (color.kind) {
    case CellColor::Kind::palette:
        return indexed(color.index);
    case CellColor::Kind::rgb:
        return {color.red, color.green, color.blue};
    case CellColor::Kind::terminalDefault:
        // The terminal default, like any kind not listed, gives the caller's fallback.
        break;
    }
    return fallback;
}

} // namespace corvane::palette
