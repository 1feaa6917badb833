/*
 * Tests for HelpView and for the choice of help language. Small helpers read the page's code
 * blocks, section titles and labels by object name, and `choose` switches the language by clicking
 * its segment button. Tests check the ten copyable code blocks and their tooltips, and that a
 * language switch rewrites the prose and tooltips but leaves the code untouched. Other tests check
 * layout at several widths, clipboard copying, and that reopening the Help section through
 * AppNavigation resets the language. The system default language is tested in a child probe
 * process, so each case can run with its own locale variables.
 */
#include "help/help_view.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/shown_widgets.hpp"
#include "shell/app_navigation.hpp"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {

using testing::shownPage;

namespace {

using testing::PagesTest;

// One code block as the tests see it: the text of its codeText label, the tooltip of its copy
// button, and that button, kept so a test can click it. The button belongs to the view.
struct CodeBlock {
    QString text;
    QString tooltip;
    QToolButton* copy;
};

/// The code blocks of the page, top to bottom.
std::vector<CodeBlock> codeBlocks(const HelpView& view) {
    std::vector<CodeBlock> blocks;
    // Each code block is expected to hold one codeText label and one copyButton; block order is
    // the order findChildren returns.
    for (QFrame* block : view.findChildren<QFrame*>(QStringLiteral("codeBlock"))) {
        auto* copy = block->findChild<QToolButton*>(QStringLiteral("copyButton"));
        blocks.push_back(
            {block->findChild<QLabel*>(QStringLiteral("codeText"))->text(), copy->toolTip(), copy});
    }
    return blocks;
}

// Titles of the helpSection group boxes, in findChildren order; the tests index into this list,
// for example [2] for the permissions step.
QStringList headers(const HelpView& view) {
    QStringList titles;
    for (QGroupBox* box : view.findChildren<QGroupBox*>(QStringLiteral("helpSection"))) {
        titles << box->title();
    }
    return titles;
}

// With an empty name, findChildren matches every QLabel, which lets a test count a text over the
// whole page.
QStringList texts(const HelpView& view, const QString& name) {
    QStringList found;
    for (QLabel* label : view.findChildren<QLabel*>(name)) {
        found << label->text();
    }
    return found;
}

// The segment button is named "language:" plus the language's raw value, for example
// "language:korean".
void choose(HelpView& view, HelpLanguage language) {
    auto* segment =
        view.findChild<QPushButton*>(QStringLiteral("language:") + QString::fromLatin1(rawValue(language)));
    ASSERT_NE(segment, nullptr);
    QTest::mouseClick(segment, Qt::LeftButton);
    // Flushes deferred deletions so that widgets scheduled for deletion by the click are gone
    // before the next findChildren lookup. Being ASSERTs in a void helper, a failure here only
    // returns from the helper.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view.language(), language);
}

TEST(HelpLanguageTest, TheFirstPreferredLanguageDecides) {
    // Only the first preferred entry counts: ko-KR before en-US gives korean, and the reverse
    // gives english. An empty list gives english, and a bare "ko" still counts as korean.
    const std::pair<QStringList, HelpLanguage> cases[] = {
        {{"ko-KR", "en-US"}, HelpLanguage::korean},
        {{"en-US", "ko-KR"}, HelpLanguage::english},
        {{}, HelpLanguage::english},
        {{"ko"}, HelpLanguage::korean},
    };
    for (const auto& [preferred, expected] : cases) {
        EXPECT_EQ(helpLanguageFor(preferred), expected) << preferred.join(',').toStdString();
    }
}

TEST(HelpLanguageTest, TheSystemDefaultFollowsTheLocaleVariablesOfTheProcess) {
    struct Case {
        std::vector<std::pair<QString, QString>> environment;
        const char* expected;
    };
    // The cases show the precedence: LANGUAGE's first entry beats LANG; LC_ALL beats LANG (ko_KR
    // with LC_ALL en_US gives english); LC_MESSAGES beats LANG.
    const Case cases[] = {
        {{{"LANG", "ko_KR.UTF-8"}}, "korean"},
        {{{"LANG", "en_US.UTF-8"}}, "english"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}}, "korean"},
        {{{"LANG", "ko_KR.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, "english"},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ko_KR:en_US"}}, "korean"},
        {{{"LANG", "ko_KR.UTF-8"}, {"LANGUAGE", "en_US:ko_KR"}}, "english"},
    };
    for (const Case& test : cases) {
        // Starts from this process's environment but removes all four locale variables, so only
        // the case's own variables can decide.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            environment.remove(QString::fromLatin1(name));
        }
        for (const auto& [name, value] : test.environment) {
            environment.insert(name, value);
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // The probe executable prints rawValue(systemDefaultHelpLanguage()) computed under the
        // given environment; readAllStandardOutput is trimmed to drop its newline.
        probe.start(QStringLiteral(CORVANE_HELP_LANGUAGE_PROBE), {});
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.readAllStandardOutput().trimmed().toStdString(), test.expected)
            << environment.toStringList().filter(QStringLiteral("L")).join(' ').toStdString();
    }
}

using HelpViewTest = PagesTest;

// The ten blocks are the install path, three connection configurations, and six tool-call
// examples, each paired with its English copy tooltip.
TEST_F(HelpViewTest, ShowsTheInstallPathTheSnippetsAndTheSixToolCallExamples) {
    HelpView view(
        MCPConnectionConfiguration::inApplicationFolder(QStringLiteral("/Applications/Corvane.app")));
    // English is chosen explicitly because the view's starting language depends on the system.
    choose(view, HelpLanguage::english);
    const MCPConnectionConfiguration& connection = view.connection();
    const std::pair<QString, QString> expected[] = {
        {"/Applications/Corvane.app", "Copy install path"},
        {connection.localStdioServerConfiguration(), "Copy MCP configuration"},
        {connection.openClawConfiguration(), "Copy OpenClaw MCP configuration"},
        {connection.openClawCommandLines(), "Copy OpenClaw CLI commands"},
        {"{\n  \"name\": \"terminal_status\",\n  \"arguments\": {}\n}", "Copy terminal_status call example"},
        {"{\n  \"name\": \"terminal_create_session\",\n  \"arguments\": {\n    \"kind\": \"window\"\n  }\n}",
         "Copy terminal_create_session call example"},
        {"{\n  \"name\": \"terminal_send_command\",\n  \"arguments\": {\n    \"sessionId\": "
         "\"SESSION_ID_FROM_CREATE_RESPONSE\",\n    \"command\": \"pwd\"\n  }\n}",
         "Copy terminal_send_command call example"},
        {"{\n  \"name\": \"terminal_send_key\",\n  \"arguments\": {\n    \"sessionId\": "
         "\"SESSION_ID_FROM_CREATE_RESPONSE\",\n    \"key\": \"upArrow\"\n  }\n}",
         "Copy terminal_send_key call example"},
        {"{\n  \"name\": \"terminal_read_output\",\n  \"arguments\": {\n    \"sessionId\": "
         "\"SESSION_ID_FROM_CREATE_RESPONSE\",\n    \"source\": \"visible\",\n    \"maxCharacters\": 12000\n "
         " "
         "}\n}",
         "Copy terminal_read_output call example"},
        {"{\n  \"name\": \"terminal_focus_session\",\n  \"arguments\": {\n    \"sessionId\": "
         "\"SESSION_ID_FROM_CREATE_RESPONSE\"\n  }\n}",
         "Copy terminal_focus_session call example"},
    };
    const std::vector<CodeBlock> blocks = codeBlocks(view);
    // ASSERT rather than EXPECT: a wrong block count would otherwise index past either array in
    // the loop below.
    ASSERT_EQ(blocks.size(), std::size(expected));
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        EXPECT_EQ(blocks[index].text, expected[index].first) << index;
        EXPECT_EQ(blocks[index].tooltip, expected[index].second) << index;
        // Code texts carry no trailing newline, so what is copied ends on its last character.
        EXPECT_FALSE(blocks[index].text.endsWith('\n')) << index;
    }
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("helperPath"))->text(), connection.helperPath);
    // Every instruction step must have a loaded icon; a null pixmap would mean it failed to load.
    for (QLabel* icon : view.findChildren<QLabel*>(QStringLiteral("instructionIcon"))) {
        EXPECT_FALSE(icon->pixmap().isNull());
    }
}

// Switches from English to Korean. Every note, instruction and tooltip must change at each
// position, while every code text stays the same; switching back restores the English notes
// exactly.
TEST_F(HelpViewTest, SwitchingLanguageRedrawsTheTextsButNotTheCode) {
    HelpView view(
        MCPConnectionConfiguration::inApplicationFolder(QStringLiteral("/Applications/Corvane.app")));
    choose(view, HelpLanguage::english);
    const MCPConnectionConfiguration& connection = view.connection();
    const QStringList englishNotes = texts(view, QStringLiteral("note"));
    const QStringList englishInstructions = texts(view, QStringLiteral("instructionText"));
    std::vector<CodeBlock> before = codeBlocks(view);

    choose(view, HelpLanguage::korean);
    const QStringList koreanHeaders = headers(view);
    // Eleven section headers in Korean; positions 1, 2 and 10 are checked against their translated
    // titles.
    ASSERT_EQ(koreanHeaders.size(), 11);
    EXPECT_EQ(koreanHeaders[1], QStringLiteral("설치 기준"));
    EXPECT_EQ(koreanHeaders[2], QStringLiteral("1. macOS 권한 허용"));
    EXPECT_EQ(koreanHeaders[10], QStringLiteral("기존 세션 사용"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("languageLabel"))->text(), QStringLiteral("언어"));
    const QStringList koreanNotes = texts(view, QStringLiteral("note"));
    const QStringList koreanInstructions = texts(view, QStringLiteral("instructionText"));
    ASSERT_EQ(koreanNotes.size(), englishNotes.size());
    for (qsizetype index = 0; index < koreanNotes.size(); ++index) {
        EXPECT_NE(koreanNotes[index], englishNotes[index]) << index;
    }
    ASSERT_EQ(koreanInstructions.size(), englishInstructions.size());
    for (qsizetype index = 0; index < koreanInstructions.size(); ++index) {
        EXPECT_NE(koreanInstructions[index], englishInstructions[index]) << index;
    }

    const std::vector<CodeBlock> after = codeBlocks(view);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t index = 0; index < after.size(); ++index) {
        EXPECT_EQ(after[index].text, before[index].text) << index;
        EXPECT_NE(after[index].tooltip, before[index].tooltip) << index;
    }
    // Code blocks 1 to 3 are still the connection's own configuration texts after the switch.
    EXPECT_EQ(after[1].text, connection.localStdioServerConfiguration());
    EXPECT_EQ(after[2].text, connection.openClawConfiguration());
    EXPECT_EQ(after[3].text, connection.openClawCommandLines());
    EXPECT_EQ(after[4].tooltip, QStringLiteral("terminal_status 호출 예시 복사"));
    EXPECT_EQ(after[0].tooltip, QStringLiteral("설치 경로 복사"));

    // The helper path's copy button is the copyButton whose parent is not a codeBlock; if several
    // qualified, the last one found would be kept.
    QToolButton* helperCopy = nullptr;
    for (QToolButton* button : view.findChildren<QToolButton*>(QStringLiteral("copyButton"))) {
        if (!button->parentWidget()->objectName().startsWith(QStringLiteral("codeBlock"))) {
            helperCopy = button;
        }
    }
    ASSERT_NE(helperCopy, nullptr);
    EXPECT_EQ(helperCopy->toolTip(), QStringLiteral("Helper 경로 복사"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("helperPath"))->text(), connection.helperPath);
    // The page title stays "Help" and the "Helper path" label stays in English, appearing exactly
    // once on the Korean page.
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Help"));
    EXPECT_EQ(texts(view, QString()).count(QStringLiteral("Helper path")), 1);
    // Each language button is labelled in its own language whatever the page language is, and only
    // the chosen one is checked.
    EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("language:english"))->text(),
              QStringLiteral("English"));
    EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("language:korean"))->text(),
              QStringLiteral("한국어"));
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("language:korean"))->isChecked());
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("language:english"))->isChecked());

    choose(view, HelpLanguage::english);
    EXPECT_EQ(headers(view)[2], QStringLiteral("1. Allow macOS Permissions"));
    EXPECT_EQ(texts(view, QStringLiteral("note")), englishNotes);
}

/// At every width the window allows, the page stays within it: its texts wrap, and a code line longer
/// than the page scrolls sideways inside its own block, whole. A one-line block is centred on its
/// copy button.
TEST_F(HelpViewTest, ThePageKeepsWithinTheWindowAndCodeLinesStayWhole) {
    const QString deepFolder = QStringLiteral("/home/someone/src/corvane/worktrees/app-second-pass/build/"
                                              "RelWithDebInfo/Corvane.app");
    HelpView view(MCPConnectionConfiguration::inApplicationFolder(deepFolder));
    view.show();
    // The detail column at the window's minimum width (sidebar at its usual width), then wider.
    const int minimumDetail = AppNavigation::minimumWidth - 190 - 2 * 12;
    for (const HelpLanguage language : {HelpLanguage::english, HelpLanguage::korean}) {
        choose(view, language);
        // Each language runs at the minimum width, then at 1000 and 1800, since Korean and English
        // text wrap differently.
        for (const int width : {minimumDetail, 1000, 1800}) {
            view.resize(width, AppNavigation::minimumHeight);
            QCoreApplication::processEvents();
            auto* scroll = view.findChild<QScrollArea*>();
            auto* content = view.findChild<QWidget*>(QStringLiteral("helpContent"));
            // Waits until the content has been resized to the viewport's width, so the
            // measurements below see the final layout.
            ASSERT_TRUE(testing::waitUntil([&] { return content->width() == scroll->viewport()->width(); }));
            const std::string at = std::to_string(width) + " " + std::string(rawValue(language));
            // The content's minimum width must fit the viewport, so the page never needs a
            // horizontal scroll bar.
            EXPECT_LE(content->minimumSizeHint().width(), scroll->viewport()->width()) << at;
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << at;
            for (QFrame* block : view.findChildren<QFrame*>(QStringLiteral("codeBlock"))) {
                auto* code = block->findChild<QLabel*>(QStringLiteral("codeText"));
                // A code label at least as large as its size hint is neither clipped nor wrapped;
                // a long line scrolls inside its block instead.
                EXPECT_GE(code->width(), code->sizeHint().width()) << at << code->text().toStdString();
                EXPECT_GE(code->height(), code->sizeHint().height()) << at << code->text().toStdString();
                // The block's right edge, mapped into the content, must not pass the content's
                // width.
                EXPECT_LE(block->mapTo(content, QPoint(block->width(), 0)).x(), content->width()) << at;
                // For single-line blocks only, the vertical centres of text and copy button may
                // differ by at most 1 pixel.
                if (!code->text().contains(QLatin1Char('\n'))) {
                    auto* copy = block->findChild<QToolButton*>(QStringLiteral("copyButton"));
                    const int textMiddle = code->mapTo(block, code->rect().center()).y();
                    const int buttonMiddle = copy->geometry().center().y();
                    EXPECT_LE(std::abs(textMiddle - buttonMiddle), 1) << at << code->text().toStdString();
                }
            }
        }
    }
}

TEST_F(HelpViewTest, ACopyButtonReplacesTheClipboardWithItsExactText) {
    HelpView view(
        MCPConnectionConfiguration::inApplicationFolder(QStringLiteral("/Applications/Corvane.app")));
    // The clipboard is filled first so that a click that copied nothing would leave "earlier" and
    // fail.
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier"));
    const std::vector<CodeBlock> blocks = codeBlocks(view);
    ASSERT_EQ(blocks.size(), 10u);
    // Block 4 is the terminal_status example, the first tool call after the install path and the
    // three configurations.
    QTest::mouseClick(blocks[4].copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("{\n  \"name\": \"terminal_status\",\n  \"arguments\": {}\n}"));
}

// AppNavigation builds the Help page from the running copy's connection and at the system default
// language. After another language is chosen, leaving for the dashboard and returning must give a
// page back at the default.
TEST_F(HelpViewTest, TheHelpSectionStartsAtTheSystemLanguageEachTimeItIsOpened) {
    AppNavigation navigation(model);
    model.setSelectedSection(AppSection::help);
    auto* help = qobject_cast<HelpView*>(shownPage(navigation));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->connection().helperPath, MCPConnectionConfiguration::runningCopy().helperPath);
    const HelpLanguage initial = systemDefaultHelpLanguage();
    EXPECT_EQ(help->language(), initial);
    const HelpLanguage other =
        initial == HelpLanguage::english ? HelpLanguage::korean : HelpLanguage::english;
    choose(*help, other);

    model.setSelectedSection(AppSection::dashboard);
    model.setSelectedSection(AppSection::help);
    // The shown page is looked up again, since returning to the section may show a different
    // HelpView object.
    help = qobject_cast<HelpView*>(shownPage(navigation));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->language(), initial);
}

} // namespace
} // namespace corvane
