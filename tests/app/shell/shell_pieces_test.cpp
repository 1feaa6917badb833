/*
 * Tests the shell's sidebar sections, the hyphen joining used in page text, and the symbol icon
 * theme. The sidebar test fixes the order, raw values and symbol names of allAppSections, and
 * checks that looking up a raw value needs an exact match. The icon tests use regexes to scan the
 * application's sources for every symbol name they use. They check that each name maps to an icon
 * in the theme. They then render icons into images to check that each is an outline, is drawn in
 * one colour at every slot size and scale, and fills its slot. Each icon test calls
 * testing::testApplication() and useSymbolIconTheme() before it asks for any icon.
 */
#include "kit/app_section.hpp"
#include "kit/page_style.hpp"
#include "kit/symbol_icon.hpp"
#include "qt_support/qt_test_support.hpp"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace corvane {
namespace {

// Row i of the table must match index i of allAppSections. Looking each raw value back up proves
// that appSectionFromRawValue inverts rawValue.
TEST(AppSectionTest, SidebarOrderRawValuesAndSymbols) {
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"Dashboard", "gauge"},    {"Sessions", "terminal"},        {"History", "clock.arrow.circlepath"},
        {"Settings", "gearshape"}, {"Help", "questionmark.circle"},
    };
    ASSERT_EQ(allAppSections.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(rawValue(allAppSections[index]), expected[index].first);
        EXPECT_EQ(symbolName(allAppSections[index]), expected[index].second);
        EXPECT_EQ(appSectionFromRawValue(expected[index].first), allAppSections[index]);
    }
    // The lookup is exact, so a different case, empty text, a trailing space or a trailing newline
    // each give nullopt.
    for (std::string_view text : {"dashboard", "", "Dashboard ", "Sessions\n"}) {
        EXPECT_EQ(appSectionFromRawValue(text), std::nullopt) << text;
    }
}

/// Symbol names as the application's sources write them: passed to symbolIcon(), given after a text
/// argument (a status row, an onboarding step), or any dotted name that is not a file name.
std::set<std::string> symbolNamesInSources() {
    // Group 1 is the name in all three patterns. The first matches the quoted argument of
    // symbolIcon("..."). The second matches a lowercase plain or dotted literal right after "), ".
    // The third matches any quoted lowercase name with at least one dot.
    const std::regex patterns[] = {
        std::regex(R"re(symbolIcon\("([^"]+)"\))re"),
        std::regex(R"re(\), "([a-z][a-z0-9]*(?:\.[a-z0-9]+)*)")re"),
        std::regex(R"re("([a-z]+(?:\.[a-z0-9]+)+)")re"),
    };
    // A name whose last dotted part is one of these is treated as a file name, such as
    // "settings.json", and is dropped.
    const std::set<std::string> fileExtensions = {"json", "lock",    "sock", "lua",
                                                  "png",  "desktop", "ini",  "txt"};
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(CORVANE_APP_SOURCE_DIR)) {
        const std::filesystem::path& path = entry.path();
        // Only regular .cpp and .hpp files are read, and symbol_icon.cpp is left out of the scan.
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp") ||
            path.filename() == "symbol_icon.cpp") {
            continue;
        }
        std::ifstream file(path);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        for (const std::regex& pattern : patterns) {
            for (auto match = std::sregex_iterator(text.begin(), text.end(), pattern);
                 match != std::sregex_iterator(); ++match) {
                const std::string name = (*match)[1].str();
                // For a name with no dot, rfind gives npos and npos + 1 wraps to 0, so the whole
                // name is compared. "gauge" is kept and "state.lock" is dropped.
                if (!fileExtensions.contains(name.substr(name.rfind('.') + 1))) {
                    names.insert(name);
                }
            }
        }
    }
    // The sidebar's symbols are always added, even if no pattern matched them.
    for (AppSection section : allAppSections) {
        names.insert(std::string(symbolName(section)));
    }
    return names;
}

/// The bounding box of the pixels an icon paints into a transparent square of the given side.
QRect paintedArea(const QIcon& icon, int side) {
    // The image is filled transparent, so any pixel the icon touches has an alpha above zero.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it ends before the pixels are read.
        QPainter painter(&image);
        icon.paint(&painter, image.rect());
    }
    QRect area;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                // Each touched pixel is united into the box. If nothing is painted, area stays a
                // null QRect with width and height 0.
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

TEST(PageStyleTest, HyphenatedWordsAreJoinedAndOtherHyphensLeftAlone) {
    // U+2060 is the word joiner. A joiner follows each hyphen that has a letter on both sides, so
    // "a-b-c" gets two. Spaced, leading and trailing hyphens stay unchanged, and empty text stays
    // empty.
    const QString joiner(QChar(0x2060));
    const std::pair<QString, QString> cases[] = {
        {"the corvane-relay helper", "the corvane-" + joiner + "relay helper"},
        {"a-b-c", "a-" + joiner + "b-" + joiner + "c"},
        {"one - two", "one - two"},
        {"-flag and trailing-", "-flag and trailing-"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(keepHyphenatedWordsWhole(text), expected) << text.toStdString();
    }
}

TEST(SymbolIconTest, EverySymbolTheSourcesUseComesFromTheSymbolTheme) {
    testing::testApplication();
    useSymbolIconTheme();
    const std::set<std::string> used = symbolNamesInSources();
    // Stops the per-symbol checks from passing vacuously when the scan finds almost nothing.
    ASSERT_GT(used.size(), 10u) << "the source scan found too little to be looking at the sources";
    for (const std::string& symbol : used) {
        // Each name needs a mapping, its theme name must exist in the active theme, and the
        // resulting icon must not be null.
        const std::optional<SymbolIconMapping> mapping = symbolIconMapping(symbol);
        ASSERT_TRUE(mapping.has_value()) << symbol;
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(mapping->themeName)))
            << symbol << " -> " << mapping->themeName << " is not in the " << symbolIconThemeName << " theme";
        EXPECT_FALSE(symbolIcon(symbol).isNull()) << symbol;
    }
    // An unknown symbol has no mapping, and symbolIcon returns a null icon for it.
    EXPECT_FALSE(symbolIconMapping("no.such.symbol").has_value());
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

TEST(SymbolIconTest, EveryMappingIsAThemeIconAndEverySymbolIsListedOnce) {
    testing::testApplication();
    useSymbolIconTheme();
    std::set<std::string_view> seen;
    for (const SymbolIconMapping& mapping : symbolIconMappings()) {
        // set::insert gives false as .second when the symbol is already present, which flags a
        // duplicate.
        EXPECT_TRUE(seen.insert(mapping.symbol).second) << mapping.symbol << " is listed twice";
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(mapping.themeName))) << mapping.themeName;
    }
}

TEST(SymbolIconTest, SidebarAndRowIconsAreOutlinesNotFilledTiles) {
    testing::testApplication();
    useSymbolIconTheme();
    std::vector<std::string_view> symbols;
    for (AppSection section : allAppSections) {
        symbols.push_back(symbolName(section));
    }
    // A row icon is checked along with the sidebar symbols.
    symbols.push_back("arrow.up.forward.app");
    for (std::string_view symbol : symbols) {
        const QImage image =
            symbolIcon(symbol).pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // A pixel counts as opaque above alpha 128. A 24x24 icon has 576 pixels, so fewer
                // than 192 may be opaque and at least one must be.
                opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        EXPECT_LT(opaque, image.width() * image.height() / 3) << symbol << " draws as a filled block";
        EXPECT_GT(opaque, 0) << symbol;
    }
}

/// The colours a symbol's drawing is made of, its faintest edges left out, each as red, green, blue.
std::set<QRgb> drawnColours(const QImage& picture) {
    std::set<QRgb> colours;
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Faint edge pixels below alpha 96 are ignored, so antialiasing adds no colours.
            if (qAlpha(pixel) >= 96) {
                // Read back in steps of 32, so that the glyph's one colour is one entry.
                colours.insert(qRgb(qRed(pixel) / 32, qGreen(pixel) / 32, qBlue(pixel) / 32));
            }
        }
    }
    return colours;
}

/// A symbol has one style wherever it is drawn: one colour, the same at every slot size the pages use
/// and at a screen scale of 1 and of 2. (The theme draws many icons in full colour from 32 px up; a
/// slot of 16 px at scale 2 must not pick those.)
TEST(SymbolIconTest, EverySymbolIsOneColourAtEverySlotSizeAndScale) {
    testing::testApplication();
    useSymbolIconTheme();
    for (const SymbolIconMapping& mapping : symbolIconMappings()) {
        if (mapping.symbol == "terminal.fill") {
            continue; // the application's own icon is a picture, not a symbol
        }
        std::set<QRgb> colours;
        for (const int side : {16, 18, 20, 24, 34}) {
            for (const qreal scale : {1.0, 2.0}) {
                const QPixmap drawn = symbolIcon(mapping.symbol).pixmap(QSize(side, side), scale);
                // The pixmap is side times scale device pixels, so 16 at scale 2 gives 32x32.
                EXPECT_EQ(drawn.size(), QSize(side, side) * scale) << mapping.symbol << " at " << side;
                const std::set<QRgb> here = drawnColours(drawn.toImage());
                EXPECT_GT(here.size(), 0u) << mapping.symbol << " at " << side << " x" << scale;
                // Colours are pooled over all 10 drawings (5 sides times 2 scales), so the
                // single-colour check below spans every size and scale.
                colours.insert(here.begin(), here.end());
            }
        }
        EXPECT_EQ(colours.size(), 1u) << mapping.symbol << " (" << mapping.themeName << ") is drawn in "
                                      << colours.size() << " colours";
    }
}

TEST(SymbolIconTest, IconsFillTheSlotTheyAreDrawnIn) {
    testing::testApplication();
    useSymbolIconTheme();
    // "macwindow" and "pause.circle" come from folders of 16 and 22 px; the application icon goes in
    // the About window's 64 px slot.
    for (const char* symbol : {"macwindow", "pause.circle", "terminal.fill", "gauge"}) {
        for (int side : {16, 24, 64}) {
            const QIcon icon = symbolIcon(symbol);
            // Both the pixmap and actualSize must equal the requested side, so an icon from a
            // smaller folder is scaled up to the slot.
            EXPECT_EQ(icon.pixmap(side, side).size(), QSize(side, side)) << symbol << " at " << side;
            EXPECT_EQ(icon.actualSize(QSize(side, side)), QSize(side, side)) << symbol << " at " << side;
            const QRect painted = paintedArea(icon, side);
            // Integer thirds-of-four: the painted box must cover at least 12 of 16, 18 of 24 or 48
            // of 64 pixels on each axis.
            EXPECT_GE(painted.width(), side * 3 / 4) << symbol << " at " << side;
            EXPECT_GE(painted.height(), side * 3 / 4) << symbol << " at " << side;
        }
    }
}

} // namespace
} // namespace corvane
