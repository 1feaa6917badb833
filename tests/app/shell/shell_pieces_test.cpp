#include "qt_support/qt_test_support.hpp"
#include "shell/app_section.hpp"
#include "shell/symbol_icon.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {
namespace {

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
    for (std::string_view text : {"dashboard", "", "Dashboard ", "Sessions\n"}) {
        EXPECT_EQ(appSectionFromRawValue(text), std::nullopt) << text;
    }
}

TEST(SymbolIconTest, EverySymbolTheApplicationUsesHasAnIcon) {
    testing::testApplication();
    const char* used[] = {"terminal.fill",
                          "pause.circle",
                          "gauge",
                          "terminal",
                          "clock.arrow.circlepath",
                          "gearshape",
                          "questionmark.circle",
                          "bolt.horizontal",
                          "link",
                          "clock",
                          "lock.shield",
                          "macwindow",
                          "rectangle.stack",
                          "exclamationmark.triangle",
                          "arrow.clockwise",
                          "checkmark.shield",
                          "hand.raised",
                          "figure.wave",
                          "camera.viewfinder"};
    for (const char* symbol : used) {
        ASSERT_TRUE(symbolIconMapping(symbol).has_value()) << symbol;
        EXPECT_FALSE(symbolIcon(symbol).isNull()) << symbol;
    }
    EXPECT_FALSE(symbolIconMapping("no.such.symbol").has_value());
    EXPECT_TRUE(symbolIcon("no.such.symbol").isNull());
}

} // namespace
} // namespace corvane
