/*
 * Maps a TrueType file read-only and sets it up with stb_truetype. The scale makes the 'M' advance
 * and the ascent-to-descent height both fit the cell. Glyph coverage bitmaps are then rendered on
 * demand and cached by character. The mapping must outlive the font info, which reads from it;
 * release unmaps it on the constructor's failure paths and in the destructor. glyph fills the
 * cache, while keptGlyph only reads it.
 */
#include "capture/font_face.hpp"

#include "capture/capture_error.hpp"
#include "platform/platform_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <stb/stb_truetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace corvane {

struct FontFace::Font {
    stbtt_fontinfo info{};
};

namespace {

// The full block glyph's box serves as the cell outline for all box and block characters.
constexpr char32_t fullBlock = 0x2588;

bool fillsTheCell(char32_t character) {
    return character >= 0x2500 && character <= 0x259F;
}

/// The fractional part, and the whole part as an integer.
std::pair<float, int> split(float value) {
    // For example, -2.25 floors to -3 and gives {0.75, -3}, so the fraction is always in [0, 1).
    const float whole = std::floor(value);
    return {value - whole, static_cast<int>(whole)};
}

} // namespace

FontFace::FontFace(const std::string& path, int cellWidth, int cellHeight)
    : font_(std::make_unique<Font>()), cellWidth_(cellWidth), cellHeight_(cellHeight) {
    // Mapped, not read: the font's parser touches only the few tables a capture needs. Font files are
    // replaced whole when they change, never rewritten in place.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw systemCallError(errno, "open the font " + path);
    struct stat status {};
    const char* failedCall = nullptr;
    int failure = 0;
    // A failed fstat or mmap is recorded rather than thrown, so the descriptor is closed first; a
    // mapping stays valid after the close.
    if (::fstat(descriptor, &status) != 0) {
        failedCall = "stat the font ";
        failure = errno;
    } else if (status.st_size > 0 && status.st_size <= (64 << 20)) {
        void* mapped =
            ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) {
            failedCall = "map the font ";
            failure = errno;
        } else {
            data_ = static_cast<const unsigned char*>(mapped);
            size_ = static_cast<std::size_t>(status.st_size);
        }
    }
    ::close(descriptor);
    if (failedCall != nullptr)
        throw systemCallError(failure, failedCall + path);
    if (data_ == nullptr) // empty, or larger than any font a terminal uses
        throw CaptureError("not a usable font: " + path);
    // The offset is that of the file's first font. A constructor that throws gets no destructor
    // call, so the mapping is released by hand before every throw.
    if (stbtt_GetFontOffsetForIndex(data_, 0) < 0 ||
        !stbtt_InitFont(&font_->info, data_, stbtt_GetFontOffsetForIndex(data_, 0))) {
        release();
        throw CaptureError("not a usable font: " + path);
    }

    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&font_->info, &ascent, &descent, &lineGap);
    int advance = 0, leftBearing = 0;
    stbtt_GetCodepointHMetrics(&font_->info, 'M', &advance, &leftBearing);
    // ascent - descent is the full height, because stb gives the descent as a negative number. A
    // font with no 'M' advance or no height cannot be scaled.
    if (advance <= 0 || ascent - descent <= 0) {
        release();
        throw CaptureError("not a usable font: " + path);
    }
    // For example, a 10×20 cell, an advance of 1000, ascent 1200 and descent -400 give scale =
    // min(0.01, 0.0125) = 0.01. The line height is then 16, and the baseline is round(2 + 12) =
    // 14, which centres the line vertically in the cell.
    scale_ = std::min(static_cast<float>(cellWidth) / static_cast<float>(advance),
                      static_cast<float>(cellHeight) / static_cast<float>(ascent - descent));
    const float lineHeight = static_cast<float>(ascent - descent) * scale_;
    baseline_ = static_cast<int>(std::lround((static_cast<float>(cellHeight) - lineHeight) / 2.0f +
                                             static_cast<float>(ascent) * scale_));
}

FontFace::~FontFace() {
    release();
}

void FontFace::release() {
    if (data_ != nullptr)
        ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
}

bool FontFace::hasGlyph(char32_t character) const {
    // Glyph index 0 is the font's missing glyph.
    return stbtt_FindGlyphIndex(&font_->info, static_cast<int>(character)) != 0;
}

const GlyphBitmap& FontFace::glyph(char32_t character) {
    // std::map references stay valid across inserts, so references returned earlier survive later
    // loads.
    if (const auto found = glyphs_.find(character); found != glyphs_.end())
        return found->second;
    GlyphBitmap bitmap;
    const int index = stbtt_FindGlyphIndex(&font_->info, static_cast<int>(character));
    float scaleX = scale_;
    float scaleY = scale_;
    float shiftX = 0;
    float shiftY = 0;
    int cellOffsetX = 0;
    int cellOffsetY = 0;
    int left = 0, bottom = 0, right = 0, top = 0;
    // Without a full block, or with an empty box, box characters keep the normal scale.
    if (fillsTheCell(character) &&
        stbtt_GetGlyphBox(&font_->info, stbtt_FindGlyphIndex(&font_->info, fullBlock), &left, &bottom, &right,
                          &top) != 0 &&
        right > left && top > bottom) {
        // Font units map so that the full block's box is the cell: x from `left`, y down from `top`.
        scaleX = static_cast<float>(cellWidth_) / static_cast<float>(right - left);
        scaleY = static_cast<float>(cellHeight_) / static_cast<float>(top - bottom);
        int wholeX = 0, wholeY = 0;
        // The whole pixels of each shift go into the cell offsets and the fraction becomes the
        // subpixel shift. Drawn from the pen on the baseline, the full block's left edge then
        // lands on the cell's left edge and its top on the cell's top.
        std::tie(shiftX, wholeX) = split(-static_cast<float>(left) * scaleX);
        std::tie(shiftY, wholeY) = split(static_cast<float>(top) * scaleY);
        cellOffsetX = wholeX;
        cellOffsetY = wholeY - baseline_;
    }
    unsigned char* pixels =
        stbtt_GetGlyphBitmapSubpixel(&font_->info, scaleX, scaleY, shiftX, shiftY, index, &bitmap.width,
                                     &bitmap.height, &bitmap.offsetX, &bitmap.offsetY);
    bitmap.offsetX += cellOffsetX;
    bitmap.offsetY += cellOffsetY;
    // A glyph with no pixels, such as a space, gets width and height zeroed so that its size
    // matches its empty coverage.
    if (pixels != nullptr && bitmap.width > 0 && bitmap.height > 0)
        bitmap.coverage.assign(pixels, pixels + static_cast<std::size_t>(bitmap.width) * bitmap.height);
    else
        bitmap.width = bitmap.height = 0;
    stbtt_FreeBitmap(pixels, nullptr);
    // The key is known to be absent at this point, so emplace always inserts.
    return glyphs_.emplace(character, std::move(bitmap)).first->second;
}

} // namespace corvane
