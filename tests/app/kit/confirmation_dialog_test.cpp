/*
 * Tests the confirmation dialogs: the three destructive prompts opened from the privacy settings
 * and history pages, dialogs opened directly through openConfirmation, and the rule for their
 * width. The first test opens each prompt through the control that triggers it. It checks the
 * wording, icon, role and colour of the action button, and that Cancel is both the default and the
 * escape button. Then it dismisses the prompt with Escape and finally expects no history clear and
 * no saved settings. The second test shows that Return answers with whichever button has focus.
 * titleBarNeeds is the lower bound on width used by the first and last tests.
 */
#include "history/history_view.hpp"
#include "kit/confirmation_dialog.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/shown_widgets.hpp"
#include "settings/privacy_settings_view.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace corvane {

using testing::namedChild;
using testing::shownMessageBox;

namespace {

using ConfirmationDialogTest = testing::PagesTest;

/// The widest the title bar's text may need: bold, a fifth larger than the body text, beside the
/// window icon and the window manager's buttons.
int titleBarNeeds(const QString& title, const QFont& body) {
    // Worked example: a 10 pt body font gives a bold 12 pt title font, and a title 250 px wide in
    // it needs 350 px with the 100 px margin.
    QFont titleBar = body;
    titleBar.setBold(true);
    titleBar.setPointSizeF(body.pointSizeF() * 1.2);
    return QFontMetrics(titleBar).horizontalAdvance(title) + 100;
}

TEST_F(ConfirmationDialogTest, EveryConfirmationShowsItsTitleWholeAndItsActionAsDestructive) {
    // The settings are published before either view is constructed, so both views are built from a
    // model in which persistent history is on.
    PrivacyRetentionSettings persistent;
    persistent.persistentHistoryEnabled = true;
    model.publishSettings(persistent);
    PrivacySettingsView privacy(model);
    HistoryView history(model);
    privacy.show();
    history.show();

    struct Case {
        QString title;
        QString message;
        QString action;
        std::function<QMessageBox*()> open;
    };
    // The two clear-history cases share their title and action but differ in message, so each
    // trigger is checked against its own wording.
    const Case cases[] = {
        {"Sensitive data warning", "This content stays local but may contain secrets. Continue?", "Enable",
         [&] {
             // Clicking the toggle is what asks for the warning; because the dialog is escaped,
             // the setting must stay unsaved for the final check.
             namedChild<QCheckBox>(privacy, QStringLiteral("toggle:Store command bodies"))->click();
             return shownMessageBox(privacy);
         }},
        {"Delete Corvane history?", "Terminal scrollback and shell history are not changed.",
         "Delete History",
         [&] {
             namedChild<QPushButton>(privacy, QStringLiteral("clearHistory"))->click();
             return shownMessageBox(privacy);
         }},
        {"Delete Corvane history?", "This does not change Terminal scrollback or shell history.",
         "Delete History",
         [&] {
             namedChild<QPushButton>(history, QStringLiteral("clearButton"))->click();
             return shownMessageBox(history);
         }},
    };
    for (const Case& c : cases) {
        QMessageBox* dialog = c.open();
        // Stops at the first case whose dialog does not appear, naming that case by its title.
        ASSERT_NE(dialog, nullptr) << c.title.toStdString();
        // Lets pending events for the new dialog be handled before its title, width and palette
        // are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->windowTitle(), c.title);
        // The title is repeated as the dialog's main text.
        EXPECT_EQ(dialog->text(), c.title);
        EXPECT_EQ(dialog->informativeText(), c.message);
        EXPECT_EQ(dialog->icon(), QMessageBox::Warning) << "both clear-history dialogs look alike";
        // The bound is computed from the dialog's own font, not the application font.
        EXPECT_GE(dialog->width(), titleBarNeeds(c.title, dialog->font())) << c.title.toStdString();

        auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("confirm"));
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->text(), c.action);
        EXPECT_EQ(dialog->buttonRole(confirm), QMessageBox::DestructiveRole);
        // Compares the active text colour, so the action button must differ from Cancel in colour
        // and not only in role.
        EXPECT_NE(
            confirm->palette().color(QPalette::Active, QPalette::ButtonText),
            dialog->button(QMessageBox::Cancel)->palette().color(QPalette::Active, QPalette::ButtonText))
            << "the action is drawn apart from Cancel";
        // With Cancel as the default and the escape button, Escape ends each dialog without the
        // action.
        EXPECT_EQ(dialog->defaultButton(), dialog->button(QMessageBox::Cancel));
        EXPECT_EQ(dialog->escapeButton(), dialog->button(QMessageBox::Cancel));

        // Each dialog is closed before the next one opens; together with the checks after the
        // loop, this shows that escaping ran no action.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCoreApplication::processEvents();
    }
    // Three escaped dialogs must leave no history clear and no saved setting behind.
    EXPECT_EQ(model.clearHistoryCount, 0);
    EXPECT_TRUE(model.savedSettings.empty());
}

TEST_F(ConfirmationDialogTest, BothButtonsLookAlikeAndEnterPressesTheFocusedOne) {
    QWidget parent;
    parent.show();
    struct Case {
        const char* focused;
        bool confirmed;
    };
    // Focusing Cancel must answer false and focusing the action must answer true, so Return
    // follows the focus even though Cancel is the default button.
    for (const Case c : {Case{"Cancel", false}, Case{"Delete History", true}}) {
        SCOPED_TRACE(c.focused);
        // Stays empty until the callback runs, so the wait can tell "no answer yet" apart from a
        // false answer.
        std::optional<bool> answer;
        QMessageBox* dialog =
            openConfirmation(&parent,
                             {QStringLiteral("Delete Corvane history?"),
                              QStringLiteral("Nothing else changes."), QStringLiteral("Delete History")},
                             QStringLiteral("confirmClear"), [&](bool confirmed) { answer = confirmed; });
        QCoreApplication::processEvents();
        // One style for the two: neither carries a symbol.
        const QList<QAbstractButton*> buttons = dialog->buttons();
        // Exactly the action and Cancel; the loop below finds the focused one by its visible text.
        ASSERT_EQ(buttons.size(), 2);
        QAbstractButton* focus = nullptr;
        for (QAbstractButton* button : buttons) {
            EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
            if (button->text() == QLatin1String(c.focused)) {
                focus = button;
            }
        }
        ASSERT_NE(focus, nullptr);
        focus->setFocus(Qt::TabFocusReason);
        QTest::keyClick(focus, Qt::Key_Return);
        // The answer may come only after events are processed, so the test waits for the callback
        // with testing::waitUntil before reading it.
        ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.confirmed);
    }
}

TEST_F(ConfirmationDialogTest, ALongerTitleMakesAWiderDialog) {
    const QFont font = QApplication::font();
    // Even a three-letter title must get a dialog at least 420 px wide.
    EXPECT_GE(dialogWidthForTitle(QStringLiteral("OK?"), font), 420);
    // Eighty copies of a wide letter; the dialog must still reach the width that titleBarNeeds
    // gives for this title.
    const QString longTitle(80, QLatin1Char('W'));
    EXPECT_GE(dialogWidthForTitle(longTitle, font), titleBarNeeds(longTitle, font));
}

} // namespace
} // namespace corvane
