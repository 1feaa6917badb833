/*
 * Encodes an RGB picture as PNG and writes it through a temporary file that is then renamed over
 * the target path. Readers of the path therefore see either the old state or the whole new file.
 * The encoded head, each compressed band and the tail are gathered as byte views in file order and
 * passed to a single write.
 */
#include "capture/png_file.hpp"

#include "capture/capture_error.hpp"
#include "capture/png_encoding.hpp"
#include "capture_protocol/capture_exchange.hpp"
#include "platform/temporary_files.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

/// The bytes of a piece of the file as the writer takes them.
std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace

void writePngFile(const std::string& path, const RgbImage& image) {
    // A picture with no pixels is refused before any encoding or file work is done.
    if (image.width() < 1 || image.height() < 1)
        throw CaptureError("cannot encode the picture for " + path);
    const EncodedPng encoded = encodePng(image);

    const std::filesystem::path target(path);
    // The temporary name's prefix is built from the target's file name.
    TemporaryFile temporary(target, capture_exchange::unfinishedCapturePrefixFor(target));
    std::vector<std::string_view> pieces;
    // One piece for the head, one per band and one for the tail.
    pieces.reserve(encoded.bands().size() + 2);
    pieces.push_back(bytesOf(encoded.head.data(), encoded.head.size()));
    for (const CompressedBand& band : encoded.bands())
        pieces.push_back(bytesOf(band.bytes, band.size));
    pieces.push_back(bytesOf(encoded.tail.data(), encoded.tail.size()));
    temporary.write(pieces);
    temporary.renameIntoPlace();
}

} // namespace corvane
