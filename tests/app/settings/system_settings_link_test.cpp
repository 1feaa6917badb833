/*
 * Checks that the list of system settings links holds its three cases in order, each with its raw
 * name and a valid URL that opens its own privacy pane.
 */
#include "qt_support/qt_test_support.hpp"
#include "settings/system_settings_link.hpp"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SystemSettingsLinkTest, EachCaseOpensItsOwnPane) {
    const std::vector<std::pair<std::string_view, QString>> expected = {
        {"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
        {"automation", "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation"},
        {"screenRecording", "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
    };
    ASSERT_EQ(allSystemSettingsLinks.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // The list's order is checked too, since it is compared by index.
        EXPECT_EQ(rawValue(allSystemSettingsLinks[index]), expected[index].first);
        const QUrl address = url(allSystemSettingsLinks[index]);
        EXPECT_TRUE(address.isValid());
        EXPECT_EQ(address.toString(), expected[index].second);
    }
}

} // namespace
} // namespace corvane
