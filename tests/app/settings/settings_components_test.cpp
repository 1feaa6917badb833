/*
 * Checks the reusable settings controls one at a time: the number stepper, the code block and the
 * copy buttons of the MCP connection page. The tests build each control directly with a callback
 * or plain text, and find its inner parts by object name or type. They then drive it through the
 * control's own methods, key presses, wheel events or clicks. Each test reads back the shown
 * value, the layout geometry or the clipboard. The shared fixture only makes sure an application
 * object exists before any widget is built.
 */
#include "qt_support/qt_test_support.hpp"
#include "qt_support/shown_widgets.hpp"
#include "settings/mcp_connection_settings_view.hpp"
#include "settings/settings_components.hpp"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace corvane {

using testing::namedChild;

namespace {

/// The controls under test, found by their object names.
StepperControl* stepperControl(const QWidget& parent) {
    // Fails the test inside namedChild if no child carries this name, so each caller can use the
    // result without a null check.
    return namedChild<StepperControl>(parent, QStringLiteral("stepperControl"));
}

class SettingsComponentsTest : public ::testing::Test {
protected:
    // Widgets cannot be built without an application object, so each test gets one first.
    void SetUp() override { testing::testApplication(); }
};

// Each case steps once by presses times step and clamps to the bounds. For example, 50 − 100 = −50
// falls below the minimum of 1 and shows 1, and 1 + 100 = 101 keeps the odd offset instead of
// snapping to a multiple of the step.
TEST_F(SettingsComponentsTest, StepperMovesByItsStepAndStopsAtEitherBound) {
    struct Case {
        int minimum, maximum, step, start, presses;
        std::int64_t expected;
    };
    const Case cases[] = {
        {1, 10000, 100, 50, -1, 1},       // would pass the lower bound
        {1, 10000, 100, 9950, 1, 10000},  // would pass the upper bound
        {1, 10000, 100, 1000, -1, 900},   // an ordinary step down
        {1, 10000, 100, 1, 1, 101},       // up from the bound keeps the offset
        {1, 10000, 100, 10000, 3, 10000}, // stays at the bound
        {1, 365, 1, 1, -1, 1},            // retention at its lowest
        {0, 10000, 100, 100, -2, 0},      // the preview limit reaches zero
    };
    // A fresh stepper per case, so no case sees another's value or writes.
    for (const Case& c : cases) {
        std::vector<std::int64_t> written;
        SettingsNumberStepper stepper(QStringLiteral("Title"), QStringLiteral("text"), c.start, c.minimum,
                                      c.maximum, c.step,
                                      [&](std::int64_t value) { written.push_back(value); });
        stepperControl(stepper)->stepBy(c.presses);
        const std::int64_t shown = stepperControl(stepper)->value();
        EXPECT_EQ(shown, c.expected) << c.start << " by " << c.presses;
        // The cases that start at a bound and push past it (10000 up by 3, 1 down by 1) end where
        // they began and must not call back at all.
        if (c.expected == c.start) {
            EXPECT_TRUE(written.empty()) << "nothing changed, nothing is written: " << c.start;
        } else {
            // Exactly one write per step, carrying the clamped value rather than the raw sum.
            EXPECT_EQ(written, std::vector<std::int64_t>{c.expected}) << c.start << " by " << c.presses;
        }
    }
}

// showValue only redraws: it changes the field and the control's value but never calls the write
// callback, so the pages can echo a value back without causing a loop.
TEST_F(SettingsComponentsTest, StepperShowsTheCallersTextAndWritesNothingWhenRedrawn) {
    int writes = 0;
    SettingsNumberStepper stepper(QStringLiteral("Retention"), QStringLiteral("7 days"), 7, 1, 365, 1,
                                  [&](std::int64_t) { ++writes; });
    EXPECT_EQ(stepper.valueText(), QStringLiteral("7 days"));
    EXPECT_EQ(stepperControl(stepper)->accessibleName(), QStringLiteral("Retention"));
    stepper.showValue(8, QStringLiteral("8 days"));
    EXPECT_EQ(stepper.valueText(), QStringLiteral("8 days"));
    EXPECT_EQ(stepperControl(stepper)->value(), 8);
    EXPECT_EQ(writes, 0);
}

TEST_F(SettingsComponentsTest, StepperIsOneControlWhoseFieldShowsTheValueText) {
    // The caller formats the text for each value it is handed, as the settings pages do.
    SettingsNumberStepper* stepper = nullptr;
    // The callback needs the stepper it belongs to, but it can't be named during its own
    // construction. The pointer is filled in right after, and that works only because the callback
    // first runs on a step, not from the constructor.
    SettingsNumberStepper shown(
        QStringLiteral("Retention"), QStringLiteral("7 days"), 7, 1, 365, 1, [&](std::int64_t value) {
            stepper->showValue(value, QString::number(value) + QStringLiteral(" days"));
        });
    stepper = &shown;
    // Shown at a real width so the field's laid-out width and visibility can be measured.
    shown.resize(520, shown.sizeHint().height());
    shown.show();
    QCoreApplication::processEvents();

    auto* field = stepperControl(shown)->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QStringLiteral("7 days"));
    EXPECT_TRUE(field->isReadOnly());
    // minimumTextWidth keeps the field from shrinking to a sliver at narrow sizes.
    EXPECT_GE(field->width(), StepperControl::minimumTextWidth) << "the field is not a sliver";
    EXPECT_TRUE(stepperControl(shown)->alignment() & Qt::AlignRight);
    EXPECT_TRUE(QFontInfo(field->font()).fixedPitch()) << "monospaced digits";
    // No second place shows the value: the only other text is the title.
    QStringList labels;
    for (const QLabel* label : shown.findChildren<QLabel*>()) {
        if (label->isVisible()) {
            labels << label->text();
        }
    }
    EXPECT_EQ(labels, QStringList{QStringLiteral("Retention")});

    // A step goes through the callback, which formats "8 days" and hands it back through
    // showValue.
    stepperControl(shown)->stepBy(1);
    EXPECT_EQ(field->text(), QStringLiteral("8 days"));
    stepperControl(shown)->setFocus();
    // An Up key on the focused control steps by one like stepBy(1), giving 9.
    QTest::keyClick(stepperControl(shown), Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("9 days"));
    EXPECT_EQ(stepperControl(shown)->value(), 9);
    // The field's text is not read back as a number when the control lets go of it.
    stepperControl(shown)->interpretText();
    stepperControl(shown)->clearFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(stepperControl(shown)->value(), 9);
    EXPECT_EQ(field->text(), QStringLiteral("9 days"));
}

// Each wheel event is one notch (a delta of 120) upward. With focus, the step of 100 moves 1000 to
// 1100. Without focus, the event must leave the value alone so scrolling the page passes over it.
TEST_F(SettingsComponentsTest, TheWheelChangesTheStepperOnlyWhenItHasTheFocus) {
    std::vector<std::int64_t> written;
    SettingsNumberStepper stepper(QStringLiteral("Maximum records"), QStringLiteral("1,000"), 1000, 1, 10000,
                                  100, [&](std::int64_t value) { written.push_back(value); });
    stepper.show();
    const QPoint inside = stepperControl(stepper)->rect().center();
    const auto turn = [&] {
        QWheelEvent wheel(inside, stepperControl(stepper)->mapToGlobal(inside), {}, QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(stepperControl(stepper), &wheel);
    };
    turn();
    EXPECT_TRUE(written.empty()) << "scrolling past the setting leaves it alone";
    stepperControl(stepper)->setFocus();
    QCoreApplication::processEvents();
    if (!stepperControl(stepper)->hasFocus()) {
        // Focus can be refused by some platforms, for example headless ones. Then the second half
        // can't be judged, so the test is skipped rather than failed.
        GTEST_SKIP() << "the platform gave no focus";
    }
    turn();
    EXPECT_EQ(written, std::vector<std::int64_t>{1100});
}

TEST_F(SettingsComponentsTest, CodeBlockIsAtLeastItsMinimumHighAndNeverWraps) {
    // Even with no text the block keeps its minimum height and is read-only.
    SettingsCodeBlock empty(QString{});
    EXPECT_GE(empty.sizeHint().height(), SettingsCodeBlock::minimumBlockHeight);
    EXPECT_TRUE(empty.isReadOnly());

    const QString nineLines = QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9");
    SettingsCodeBlock tall(nineLines);
    // Nine lines need at least nine line spacings, so the hint grows with the content.
    EXPECT_GE(tall.sizeHint().height(), 9 * tall.fontMetrics().lineSpacing());
    EXPECT_EQ(tall.toPlainText(), nineLines);

    // A 400-character line in a 200-pixel box must scroll, not wrap.
    SettingsCodeBlock wide(QString(400, QLatin1Char('x')));
    wide.resize(200, wide.sizeHint().height());
    wide.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(wide.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_GT(wide.horizontalScrollBar()->maximum(), 0) << "a long line scrolls sideways";
}

/// Scrolled to the end of its longest line, a code block keeps its padding after the line's last
/// character as before its first, and its scroll bar lies inside its rounded box.
TEST_F(SettingsComponentsTest, CodeBlockKeepsItsPaddingAtTheEndOfAScrolledLineAndItsScrollBarInsideTheBox) {
    // The long line is the block's second line (block number 1), between "{" and "}", as in a JSON
    // snippet.
    const QString longLine =
        QStringLiteral("      \"command\": \"") + QString(160, QLatin1Char('x')) + QStringLiteral("\"");
    SettingsCodeBlock block(QStringLiteral("{\n") + longLine + QStringLiteral("\n}"));
    block.resize(420, block.sizeHint().height());
    block.show();
    QScrollBar* bar = block.horizontalScrollBar();
    // The scroll bar appears only after layout, so the test waits until it is visible and has a
    // range.
    ASSERT_TRUE(testing::waitUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));

    const auto textEdge = [&](QTextCursor::MoveOperation where) {
        QTextCursor cursor(block.document()->findBlockByNumber(1));
        cursor.movePosition(where);
        // The cursor rectangle is in viewport coordinates. Mapping it to the block lets it be
        // compared with the block's width and padding.
        return block.viewport()->mapTo(&block, block.cursorRect(cursor).topLeft()).x();
    };
    bar->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(textEdge(QTextCursor::StartOfBlock), SettingsCodeBlock::padding);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_LE(textEdge(QTextCursor::EndOfBlock), block.width() - SettingsCodeBlock::padding);
    // Up to three pixels of slack allows for the caret's own width and rounding at the line's end.
    EXPECT_GE(textEdge(QTextCursor::EndOfBlock), block.width() - SettingsCodeBlock::padding - 3)
        << "the line's end is scrolled into view";
    // Nothing of the text is drawn in the padding: the text's area ends where the padding begins.
    const QRect textArea(block.viewport()->mapTo(&block, QPoint(0, 0)), block.viewport()->size());
    EXPECT_EQ(textArea.left(), SettingsCodeBlock::padding);
    // QRect::right() is width − 1, so width − 1 − right is the gap on the right side, which must
    // equal the padding.
    EXPECT_EQ(block.width() - 1 - textArea.right(), SettingsCodeBlock::padding);
    EXPECT_EQ(textArea.top(), SettingsCodeBlock::padding);

    const QRect barArea(bar->mapTo(&block, QPoint(0, 0)), bar->size());
    const QPainterPath outline = block.outline();
    for (const QPoint corner :
         {barArea.topLeft(), barArea.topRight(), barArea.bottomLeft(), barArea.bottomRight()}) {
        // Half a pixel is added to test each corner pixel's centre, since a point on the outline's
        // own edge may count as outside.
        EXPECT_TRUE(outline.contains(QPointF(corner) + QPointF(0.5, 0.5))) << corner.x() << "," << corner.y();
    }
    EXPECT_GT(barArea.top(), textArea.bottom()) << "the scroll bar lies under the text, not across it";
}

TEST_F(SettingsComponentsTest, EachCopyButtonOfTheConnectionPagePutsExactlyItsTextOnTheClipboard) {
    // inApplicationFolder derives the helper path from the application folder passed in, as the
    // expected path below shows.
    const MCPConnectionConfiguration configuration =
        MCPConnectionConfiguration::inApplicationFolder(QStringLiteral("/Applications/Corvane.app"));
    MCPConnectionSettingsView page(configuration);
    const QString path = QStringLiteral("/Applications/Corvane.app/Contents/Helpers/corvane-relay");
    const std::pair<QString, QString> expected[] = {
        {QStringLiteral("Copy helper path"), path},
        {QStringLiteral("Copy configuration"), configuration.localStdioServerConfiguration()},
        {QStringLiteral("Copy OpenClaw CLI"), configuration.openClawCommandLines()},
        {QStringLiteral("Copy OpenClaw JSON"), configuration.openClawConfiguration()},
    };
    // Exactly as many copy buttons as expected entries, so no button goes unchecked.
    ASSERT_EQ(page.findChildren<SettingsCopyButton*>().size(), std::size(expected));
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const auto& [title, text] : expected) {
        auto* button = page.findChild<SettingsCopyButton*>(QStringLiteral("copy:") + title);
        ASSERT_NE(button, nullptr) << title.toStdString();
        // The clipboard is reset before each click, so a button that copies nothing can't pass on
        // the previous button's text.
        clipboard->setText(QStringLiteral("before"), QClipboard::Clipboard);
        button->click();
        EXPECT_EQ(clipboard->text(QClipboard::Clipboard), text) << title.toStdString();
    }
    // After the loop the clipboard holds the last entry's text, the JSON configuration, whose
    // eight line breaks mean nine lines.
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard).count('\n'), 8);

    // The two code blocks show the stdio configuration and the command lines; the OpenClaw JSON is only
    // copied.
    QStringList shown;
    for (const SettingsCodeBlock* block : page.findChildren<SettingsCodeBlock*>()) {
        shown << block->toPlainText();
    }
    // Only two code blocks, in creation order. The third copied text has no block of its own.
    EXPECT_EQ(shown, (QStringList{configuration.localStdioServerConfiguration(),
                                  configuration.openClawCommandLines()}));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("helperPath"))->text(), path);
}

} // namespace
} // namespace corvane
