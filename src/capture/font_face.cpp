#include "capture/font_face.hpp"

#include "capture/capture_error.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stb/stb_truetype.h>

namespace corvane {

struct FontFace::Font {
    stbtt_fontinfo info{};
};

FontFace::FontFace(const std::string& path, int cellWidth, int cellHeight) : font_(std::make_unique<Font>()) {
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
    unsigned char* pixels = stbtt_GetGlyphBitmap(&font_->info, scale_, scale_, index, &bitmap.width,
                                                 &bitmap.height, &bitmap.offsetX, &bitmap.offsetY);
    if (pixels != nullptr && bitmap.width > 0 && bitmap.height > 0)
        bitmap.coverage.assign(pixels, pixels + static_cast<std::size_t>(bitmap.width) * bitmap.height);
    else
        bitmap.width = bitmap.height = 0;
    stbtt_FreeBitmap(pixels, nullptr);
    return glyphs_.emplace(character, std::move(bitmap)).first->second;
}

} // namespace corvane
