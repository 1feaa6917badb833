/*
 * Builds cell colours and grids, clamping out-of-range inputs instead of rejecting them.
 */
#include "capture/cell_grid.hpp"

#include <algorithm>

namespace corvane {

namespace {

// For example, 300 becomes 255 and -4 becomes 0.
std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

CellColor CellColor::fromPalette(int paletteIndex) {
    CellColor color;
    color.kind = Kind::palette;
    color.index = clampByte(paletteIndex);
    return color;
}

CellColor CellColor::fromRgb(int r, int g, int b) {
    CellColor color;
    color.kind = Kind::rgb;
    color.red = clampByte(r);
    color.green = clampByte(g);
    color.blue = clampByte(b);
    return color;
}

// Negative sizes become 0, which gives an empty grid. `cells_` can use `columns_` and `rows_`
// because they are declared before it; it starts as columns × rows blank cells.
CellGrid::CellGrid(int columns, int rows)
    : columns_(std::max(columns, 0)), rows_(std::max(rows, 0)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {}

} // namespace corvane
