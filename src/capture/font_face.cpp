#include "capture/font_face.hpp"

#include "capture/capture_error.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stb/stb_truetype.h>
#include <tuple>
#include <utility>

namespace corvane {

struct FontFace::Font {
    stbtt_fontinfo info{};
};

namespace {

constexpr char32_t fullBlock = 0x2588;

bool fillsTheCell(char32_t character) {
    return character >= 0x2500 && character <= 0x259F;
}

/// The fractional part, and the whole part as an integer.
std::pair<float, int> split(float value) {
    const float whole = std::floor(value);
    return {value - whole, static_cast<int>(whole)};
}

} // namespace

FontFace::FontFace(const std::string& path, int cellWidth, int cellHeight)
    : font_(std::make_unique<Font>()), cellWidth_(cellWidth), cellHeight_(cellHeight) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size <= 0 || size > (64 << 20))
        throw CaptureError("cannot read the font " + path);
    data_.resize(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(data_.data()), size))
        throw CaptureError("cannot read the font " + path);
    if (data_.empty() || stbtt_GetFontOffsetForIndex(data_.data(), 0) < 0 ||
        !stbtt_InitFont(&font_->info, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0)))
        throw CaptureError("not a usable font: " + path);

    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&font_->info, &ascent, &descent, &lineGap);
    int advance = 0, leftBearing = 0;
    stbtt_GetCodepointHMetrics(&font_->info, 'M', &advance, &leftBearing);
    if (advance <= 0 || ascent - descent <= 0)
        throw CaptureError("not a usable font: " + path);
    scale_ = std::min(static_cast<float>(cellWidth) / static_cast<float>(advance),
                      static_cast<float>(cellHeight) / static_cast<float>(ascent - descent));
    const float lineHeight = static_cast<float>(ascent - descent) * scale_;
    baseline_ = static_cast<int>(std::lround((static_cast<float>(cellHeight) - lineHeight) / 2.0f +
                                             static_cast<float>(ascent) * scale_));
}

FontFace::~FontFace() = default;

bool FontFace::hasGlyph(char32_t character) const {
    return stbtt_FindGlyphIndex(&font_->info, static_cast<int>(character)) != 0;
}

const GlyphBitmap& FontFace::glyph(char32_t character) {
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
    if (fillsTheCell(character) &&
        stbtt_GetGlyphBox(&font_->info, stbtt_FindGlyphIndex(&font_->info, fullBlock), &left, &bottom, &right,
                          &top) != 0 &&
        right > left && top > bottom) {
        // Font units map so that the full block's box is the cell: x from `left`, y down from `top`.
        scaleX = static_cast<float>(cellWidth_) / static_cast<float>(right - left);
        scaleY = static_cast<float>(cellHeight_) / static_cast<float>(top - bottom);
        int wholeX = 0, wholeY = 0;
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
    if (pixels != nullptr && bitmap.width > 0 && bitmap.height > 0)
        bitmap.coverage.assign(pixels, pixels + static_cast<std::size_t>(bitmap.width) * bitmap.height);
    else
        bitmap.width = bitmap.height = 0;
    stbtt_FreeBitmap(pixels, nullptr);
    return glyphs_.emplace(character, std::move(bitmap)).first->second;
}

} // namespace corvane
