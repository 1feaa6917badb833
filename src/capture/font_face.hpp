#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

/// The coverage bitmap of one glyph, placed relative to the pen on the baseline.
struct GlyphBitmap {
    int width = 0;
    int height = 0;
    int offsetX = 0;
    int offsetY = 0;
    std::vector<std::uint8_t> coverage;
};

/// One TrueType font scaled so that its advance and line height fit a terminal cell.
class FontFace {
public:
    /// Loads the font file; fails with the failed call's `PlatformError` when it cannot be opened or
    /// mapped, and with `CaptureError` when it is not a font (or is empty or larger than 64 MiB).
    FontFace(const std::string& path, int cellWidth, int cellHeight);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    bool hasGlyph(char32_t character) const;
    /// The glyph of a character the font has (see `hasGlyph`); kept for later calls. Box-drawing and
    /// block characters (U+2500 to U+259F) are stretched so that the full block fills the cell exactly:
    /// their lines then meet those of the neighbouring cells without a gap.
    const GlyphBitmap& glyph(char32_t character);
    /// The glyph of a character that `glyph` has loaded before; only reads, so several threads may ask at
    /// once while no glyph is loaded.
    const GlyphBitmap& keptGlyph(char32_t character) const { return glyphs_.at(character); }
    /// How many glyphs are kept.
    std::size_t keptGlyphs() const { return glyphs_.size(); }
    /// Distance from a cell's top to the baseline.
    int baseline() const { return baseline_; }

private:
    struct Font;

    void release();

    const unsigned char* data_ = nullptr; ///< the font file, mapped
    std::size_t size_ = 0;
    std::unique_ptr<Font> font_;
    float scale_ = 0;
    int baseline_ = 0;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    std::map<char32_t, GlyphBitmap> glyphs_;
};

} // namespace corvane
