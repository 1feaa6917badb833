#pragma once

#include "capture/rgb_image.hpp"

#include <string>

namespace corvane {

/// Writes the picture as a PNG file at `path`, whole or not at all: it is written to a temporary file
/// in the same folder and renamed into place. Fails with `CaptureError` for a picture without pixels,
/// and with the failed call's `PlatformError` when the file cannot be made, written or renamed.
void writePngFile(const std::string& path, const RgbImage& image);

} // namespace corvane
