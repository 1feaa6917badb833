/*
 * Tests how MCPConnectionConfiguration derives the relay helper's path from an application folder
 * and renders it into two JSON configuration snippets and a pair of shell command lines, plus the
 * plain-text clipboard helper. The helper path is Contents/Helpers/corvane-relay inside the given
 * folder, and runningCopy finds that folder from this test program's own location. The snippet
 * tests pin the exact text, then parse the JSON with QJsonDocument and run the command line
 * through /bin/sh to show that the quoting reads back as the original path.
 */
#include "kit/plain_text_clipboard.hpp"
#include "qt_support/qt_test_support.hpp"
#include "settings/mcp_connection_configuration.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace corvane {
namespace {

// Both an installed folder and a build-tree folder map by appending the same relative helper path,
// with no other rewriting.
TEST(MCPConnectionConfigurationTest, TheRelayIsTheOneBesideTheApplication) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/Applications/Corvane.app"),
         QStringLiteral("/Applications/Corvane.app/Contents/Helpers/corvane-relay")},
        {QStringLiteral("/home/me/corvane/build/Corvane.app"),
         QStringLiteral("/home/me/corvane/build/Corvane.app/Contents/Helpers/corvane-relay")},
    };
    for (const auto& [folder, relay] : cases) {
        EXPECT_EQ(MCPConnectionConfiguration::inApplicationFolder(folder).helperPath, relay);
    }
}

TEST(MCPConnectionConfigurationTest, TheRunningCopysRelayIsInTheFolderAroundThisProgram) {
    testing::testApplication();
    // This program lies three folders below the folder that stands for its application folder.
    QDir folder = QFileInfo(QCoreApplication::applicationFilePath()).dir();
    folder.cdUp();
    folder.cdUp();
    EXPECT_EQ(MCPConnectionConfiguration::runningCopy().helperPath,
              folder.filePath(QStringLiteral("Contents/Helpers/corvane-relay")));
}

TEST(MCPConnectionConfigurationTest, SnippetsAreExactWithNoFinalLineFeed) {
    const MCPConnectionConfiguration configuration =
        MCPConnectionConfiguration::inApplicationFolder(QStringLiteral("/home/me/corvane/build/Corvane.app"));
    const QString path = configuration.helperPath;
    struct Case {
        QString text;
        QString expected;
        int lines;
    };
    // Each case pins the whole snippet, with two-space JSON indentation and the path in double
    // quotes, along with its line count, and requires that no final newline is added.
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
    // heads and tails hold the character counts of the fixed text before and after the path in
    // each case, so the length check catches any extra or missing character around the path apart
    // from the expected string.
    const int heads[] = {56, 70, 37};
    const int tails[] = {13, 21, 38};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].text, cases[i].expected) << i;
        EXPECT_EQ(cases[i].text.size(), heads[i] + path.size() + tails[i]) << i;
        EXPECT_EQ(cases[i].text.split('\n').size(), cases[i].lines) << i;
        EXPECT_FALSE(cases[i].text.endsWith('\n')) << i;
    }
}

TEST(MCPConnectionConfigurationTest, APathIsWrittenExactlyAsAJSONStringAndAsAShellWord) {
    struct Case {
        QString path;
        QString inJSON;
        QString inShell;
    };
    const QString plain = QStringLiteral("/opt/Corvane.app/Contents/Helpers/corvane-relay");
    const QString wide = QStringLiteral("/tmp/caf\u00e9 \u65e5\u672c \U0001F600/corvane-relay");
    const Case cases[] = {
        {plain, plain, plain},
        {wide, wide, wide},
        {QStringLiteral("/home/a \"b\" c\\d/relay"), QStringLiteral("/home/a \\\"b\\\" c\\\\d/relay"),
         QStringLiteral("/home/a \\\"b\\\" c\\\\d/relay")},
        {QStringLiteral("/home/$USER/`x`/relay"), QStringLiteral("/home/$USER/`x`/relay"),
         QStringLiteral("/home/\\$USER/\\`x\\`/relay")},
        {QStringLiteral("/tmp/\x01\x1f\x7f/relay"), QStringLiteral("/tmp/\\u0001\\u001f\x7f/relay"),
         QStringLiteral("/tmp/\x01\x1f\x7f/relay")},
        {QStringLiteral("/tmp/a\tb\nc/relay"), QStringLiteral("/tmp/a\\tb\\nc/relay"),
         QStringLiteral("/tmp/a\tb\nc/relay")},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path.toStdString());
        // Builds a configuration whose helper path is the given text, without going through
        // inApplicationFolder.
        const MCPConnectionConfiguration configuration{testCase.path};
        EXPECT_EQ(configuration.localStdioServerConfiguration(),
                  "{\n  \"mcpServers\": {\n    \"terminal\": {\n      \"command\": \"" + testCase.inJSON +
                      "\"\n    }\n  }\n}");
        EXPECT_EQ(configuration.openClawConfiguration(),
                  "{\n  \"mcp\": {\n    \"servers\": {\n      \"terminal\": {\n        \"command\": \"" +
                      testCase.inJSON + "\"\n      }\n    }\n  }\n}");
        EXPECT_EQ(configuration.openClawCommandLines(), "openclaw mcp add terminal --command \"" +
                                                            testCase.inShell +
                                                            "\"\nopenclaw mcp doctor terminal --probe");
    }
}

TEST(MCPConnectionConfigurationTest, APathThatJSONOrAShellWouldReadOtherwiseIsEscapedForEach) {
    const QString path = QStringLiteral("/home/me/a \"quoted\" $HOME `x` back\\slash/Corvane.app/Contents/"
                                        "Helpers/corvane-relay");
    const MCPConnectionConfiguration configuration{path};

    for (const QString& snippet :
         {configuration.localStdioServerConfiguration(), configuration.openClawConfiguration()}) {
        // Each JSON snippet must parse, and the command is read back from whichever nesting that
        // snippet uses; the decoded string must equal the original path.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(snippet.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << snippet.toStdString();
        const QJsonObject servers =
            document.object().contains(QStringLiteral("mcpServers"))
                ? document[QStringLiteral("mcpServers")].toObject()
                : document[QStringLiteral("mcp")][QStringLiteral("servers")].toObject();
        EXPECT_EQ(servers[QStringLiteral("terminal")][QStringLiteral("command")].toString(), path);
    }

    // The shell reads the quoted word of the first command line back as the path.
    const QString firstLine = configuration.openClawCommandLines().section(QLatin1Char('\n'), 0, 0);
    const QString prefix = QStringLiteral("openclaw mcp add terminal --command ");
    ASSERT_TRUE(firstLine.startsWith(prefix));
    // printf %s receives the quoted word as its argument, so the shell's own unquoting decides
    // what is printed; the wait is capped at ten seconds.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("printf %s ") + firstLine.mid(prefix.size())});
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), path);
}

TEST(PlainTextClipboardTest, ReplacesTheClipboardNotThePrimarySelection) {
    testing::testApplication();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("earlier"), QClipboard::Clipboard);
    // copyPlainText must set the clipboard, and where a primary selection exists, that selection
    // must not receive the text.
    copyPlainText(QStringLiteral("two\nlines"));
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("two\nlines"));
    if (clipboard->supportsSelection()) {
        EXPECT_NE(clipboard->text(QClipboard::Selection), QStringLiteral("two\nlines"));
    }
}

} // namespace
} // namespace corvane
