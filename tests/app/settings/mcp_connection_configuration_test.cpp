#include "qt_support/qt_test_support.hpp"
#include "settings/mcp_connection_configuration.hpp"
#include "shell/plain_text_clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(MCPConnectionConfigurationTest, TheRelayIsInsideTheInstalledApplicationWhereverThisCopyRuns) {
    EXPECT_EQ(MCPConnectionConfiguration::installed().helperPath,
              QStringLiteral("/Applications/Corvane.app/Contents/Helpers/corvane-relay"));
}

TEST(MCPConnectionConfigurationTest, SnippetsAreExactWithNoFinalLineFeed) {
    const MCPConnectionConfiguration configuration = MCPConnectionConfiguration::installed();
    const QString path = configuration.helperPath;
    struct Case {
        QString text;
        QString expected;
        int lines;
    };
    const Case cases[] = {
        {configuration.localStdioServerConfiguration(),
         "{\n  \"mcpServers\": {\n    \"terminal\": {\n      \"command\": \"" + path + "\"\n    }\n  }\n}",
         7},
        {configuration.openClawConfiguration(),
         "{\n  \"mcp\": {\n    \"servers\": {\n      \"terminal\": {\n        \"command\": \"" + path +
             "\"\n      }\n    }\n  }\n}",
         9},
        {configuration.openClawCommandLines(),
         "openclaw mcp add terminal --command \"" + path + "\"\nopenclaw mcp doctor terminal --probe", 2},
    };
    const int heads[] = {56, 70, 37};
    const int tails[] = {13, 21, 38};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].text, cases[i].expected) << i;
        EXPECT_EQ(cases[i].text.size(), heads[i] + path.size() + tails[i]) << i;
        EXPECT_EQ(cases[i].text.split('\n').size(), cases[i].lines) << i;
        EXPECT_FALSE(cases[i].text.endsWith('\n')) << i;
    }
}

TEST(PlainTextClipboardTest, ReplacesTheClipboardNotThePrimarySelection) {
    testing::testApplication();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("earlier"), QClipboard::Clipboard);
    copyPlainText(QStringLiteral("two\nlines"));
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("two\nlines"));
    if (clipboard->supportsSelection()) {
        EXPECT_NE(clipboard->text(QClipboard::Selection), QStringLiteral("two\nlines"));
    }
}

} // namespace
} // namespace corvane
