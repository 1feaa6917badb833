#pragma once

#include "capture/cell_grid.hpp"

#include <cstdint>

namespace corvane {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const Rgb&) const = default;
};

namespace palette {

inline constexpr Rgb defaultForeground{229, 229, 229};
inline constexpr Rgb defaultBackground{0, 0, 0};
/// The virtual screen where no terminal window is.
inline constexpr Rgb emptyScreen{40, 44, 52};
inline constexpr Rgb paneBorder{128, 128, 128};
inline constexpr Rgb activePaneBorder{0, 205, 0};

/// The colour of an entry of the 256-colour palette: 16 base colours, a 6×6×6 cube and 24 greys.
Rgb indexed(std::uint8_t index);

/// The colour a cell colour shows, `fallback` standing for the terminal's default.
Rgb resolve(const CellColor& color, Rgb fallback);

} // namespace palette

} // namespace corvane
