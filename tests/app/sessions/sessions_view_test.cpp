/*
 * Tests the Sessions page against FakeAppModel. Each test publishes session lists through the
 * fake, and the page rebuilds its rows from what is published. Controls are found by object name
 * through namedChild, which throws when a control is absent. The tests cover: titles shown as
 * plain text; switching between the empty state and the list; the empty-state symbol's size and
 * colour; row order and row contents; eliding long titles at several widths; keeping keyboard
 * focus in view over 50 rows; and permission pickers that only show what the model has published.
 */
#include "kit/elided_label.hpp"
#include "kit/page_style.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/sample_session.hpp"
#include "qt_support/shown_widgets.hpp"
#include "sessions/sessions_view.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {

using testing::namedChild;
using testing::showsEmptyState;

namespace {

using testing::PagesTest;
using testing::sampleSession;

/// The controls under test, found by their object names.
QCheckBox* busyToggle(const QWidget& parent) {
    return namedChild<QCheckBox>(parent, QStringLiteral("busyToggle"));
}

QListWidget* sessionList(const QWidget& parent) {
    return namedChild<QListWidget>(parent, QStringLiteral("sessionList"));
}

QComboBox* permissionPicker(const QWidget& parent) {
    return namedChild<QComboBox>(parent, QStringLiteral("permissionPicker"));
}

QToolButton* focusButton(const QWidget& parent) {
    return namedChild<QToolButton>(parent, QStringLiteral("focusButton"));
}

QPushButton* refreshButton(const QWidget& parent) {
    return namedChild<QPushButton>(parent, QStringLiteral("refreshButton"));
}

QString partText(const SessionRow* row, const char* name) {
    return row->findChild<QLabel*>(QString::fromLatin1(name))->text();
}

// The symbol is read from the icon label's "symbol" property rather than from its pixmap, for
// example "hourglass" for a busy session.
QString rowSymbol(const SessionRow* row) {
    return row->findChild<QLabel*>(QStringLiteral("sessionIcon"))->property("symbol").toString();
}

using SessionsViewTest = PagesTest;

/// What a tooltip shows, read as the tooltip reads it.
QString shownAsText(const QString& toolTip) {
    // mightBeRichText decides whether Qt would render the tooltip as HTML. Plain text is returned
    // as it is; anything else is parsed as HTML and reduced to plain text, so an escaped tooltip
    // reads back as the original characters.
    if (!Qt::mightBeRichText(toolTip)) {
        return toolTip;
    }
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Every title looks like markup or an entity. Each label must show the raw string and be set to
// plain text, so nothing is interpreted.
TEST_F(SessionsViewTest, ATitleAProgramSetIsShownAsItStandsNeverAsMarkup) {
    SessionsView page(model);
    const std::string titles[] = {"<b>bold</b>", "<img src=\"/etc/hostname\">", "a &amp; b", "<i>"};
    for (const std::string& title : titles) {
        model.publishSessions({sampleSession(title, "/dev/pts/<1>", 1, 1)});
        const SessionRow* row = page.rows().at(0);
        auto* label = row->findChild<QLabel*>(QStringLiteral("sessionTitle"));
        EXPECT_EQ(label->text(), QString::fromStdString(title));
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << title;
        auto* caption = row->findChild<QLabel*>(QStringLiteral("sessionCaption"));
        // The caption is the tty, two spaces, then W followed by the window index and :T followed
        // by the tab index.
        EXPECT_EQ(caption->text(), QStringLiteral("/dev/pts/<1>  W1:T1"));
        EXPECT_EQ(caption->textFormat(), Qt::PlainText);
    }
}

TEST_F(SessionsViewTest, EmptyStateUnderTheHeaderBar) {
    SessionsView page(model);
    page.show();
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Sessions"));
    EXPECT_TRUE(showsEmptyState(page));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
              QStringLiteral("No Terminal sessions"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("emptyHint"))->text(),
              QStringLiteral("Open Terminal.app or create a managed session from an MCP client."));
    EXPECT_EQ(busyToggle(page)->text(), QStringLiteral("Busy"));
    EXPECT_TRUE(busyToggle(page)->isChecked());
    EXPECT_EQ(refreshButton(page)->text(), QStringLiteral("Refresh"));

    // A non-empty list moves the stack away from the empty state; publishing an empty list brings
    // it back.
    model.publishSessions({sampleSession("zsh", "/dev/pts/1", 1, 1)});
    EXPECT_FALSE(showsEmptyState(page));
    model.publishSessions({});
    EXPECT_TRUE(showsEmptyState(page));
}

/// The empty state's symbol is drawn at the large-title size, in the secondary colour of the hint
/// under it.
TEST_F(SessionsViewTest, TheEmptyStatesSymbolIsLargeTitleSizedInTheSecondaryColour) {
    // The page is shown so that its fonts and palette are resolved before the symbol's pixmap is
    // measured.
    SessionsView page(model);
    page.show();
    ASSERT_TRUE(showsEmptyState(page));
    auto* symbol = page.findChild<QLabel*>(QStringLiteral("emptySymbol"));
    ASSERT_NE(symbol, nullptr);
    const QPixmap drawn = symbol->pixmap();
    const int large = largeTitleSymbolSide(page.font());
    // The symbol's side is at least the height of a large-title line and more than twice the body
    // line height. The pixmap measures exactly that side in device-independent pixels.
    EXPECT_GE(large, QFontMetrics(largeTitleFont(page.font())).height());
    EXPECT_GT(large, 2 * QFontMetrics(page.font()).height());
    EXPECT_EQ(drawn.deviceIndependentSize().toSize(), QSize(large, large));

    auto* hint = page.findChild<QLabel*>(QStringLiteral("emptyHint"));
    // The hint's WindowText colour serves as the secondary colour. The assert makes sure it
    // differs from the page's own text colour, so the pixel check below can tell the two apart.
    const QColor secondary = hint->palette().color(QPalette::WindowText);
    ASSERT_NE(secondary, page.palette().color(QPalette::WindowText));
    const QImage image = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The secondary colour is itself partly transparent: the glyph's lines reach its alpha.
            if (pixel.alpha() < secondary.alpha() / 2) {
                continue;
            }
            // Any pixel at or above half the secondary alpha counts as part of the glyph. Its
            // alpha may exceed the secondary's by at most 2, and its red, green and blue
            // differences must sum to no more than 6, which allows for rounding in antialiasing.
            EXPECT_LE(pixel.alpha(), secondary.alpha() + 2) << x << "," << y;
            ++opaque;
            EXPECT_LE(std::abs(pixel.red() - secondary.red()) + std::abs(pixel.green() - secondary.green()) +
                          std::abs(pixel.blue() - secondary.blue()),
                      6)
                << x << "," << y;
        }
    }
    // There must be more glyph pixels than the side is long, so an empty or nearly empty pixmap
    // fails.
    EXPECT_GT(opaque, large);
}

// Two clicks on Busy leave it checked. Toggling it starts no refresh and keeps the single row;
// only the Refresh button calls refreshAll.
TEST_F(SessionsViewTest, BusyStaysCheckedAndRefreshAsksTheModel) {
    SessionsView page(model);
    page.show();
    model.publishSessions({sampleSession("zsh", "/dev/pts/1", 1, 1)});
    QTest::mouseClick(busyToggle(page), Qt::LeftButton);
    QTest::mouseClick(busyToggle(page), Qt::LeftButton);
    EXPECT_TRUE(busyToggle(page)->isChecked());
    EXPECT_EQ(model.refreshCount, 0);
    EXPECT_EQ(page.rows().size(), 1U);

    QTest::mouseClick(refreshButton(page), Qt::LeftButton);
    EXPECT_EQ(model.refreshCount, 1);
}

// Rows follow the published order, with no sorting. The session with an empty title shows its tty
// as the title. Only the busy session gets the hourglass symbol. The picker shows the permission's
// name.
TEST_F(SessionsViewTest, RowsInTheModelsOrder) {
    SessionsView page(model);
    model.publishSessions(
        {sampleSession("Build", "/dev/pts/3", 2, 10, true), sampleSession("", "/dev/pts/4", 1, 1),
         sampleSession("logs", "/dev/pts/12", 12345, 3, false, SessionPermission::readOnly)});
    const std::vector<SessionRow*> rows = page.rows();
    ASSERT_EQ(rows.size(), 3U);
    const struct {
        QString title;
        QString caption;
        QString symbol;
        QString permission;
    } expected[] = {
        {"Build", "/dev/pts/3  W2:T10", "hourglass", "managed"},
        {"/dev/pts/4", "/dev/pts/4  W1:T1", "terminal", "managed"},
        {"logs", "/dev/pts/12  W12345:T3", "terminal", "readOnly"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(partText(rows[index], "sessionTitle"), expected[index].title);
        EXPECT_EQ(partText(rows[index], "sessionCaption"), expected[index].caption);
        EXPECT_EQ(rowSymbol(rows[index]), expected[index].symbol);
        EXPECT_EQ(permissionPicker(*rows[index])->currentText(), expected[index].permission);
        EXPECT_EQ(rows[index]->sessionId(), model.sessions()[index].sessionId);
        EXPECT_EQ(focusButton(*rows[index])->toolTip(), QStringLiteral("Show in Terminal"));
    }
    const auto* caption = rows[0]->findChild<QLabel*>(QStringLiteral("sessionCaption"));
    // The caption can be selected with the mouse, so a tty can be copied.
    EXPECT_TRUE(caption->textInteractionFlags() & Qt::TextSelectableByMouse);

    QStringList choices;
    for (int index = 0; index < permissionPicker(*rows[0])->count(); ++index) {
        choices << permissionPicker(*rows[0])->itemText(index);
    }
    // The four choices come in this order. The keyboard tests below rely on "blocked" being last,
    // which the End key selects.
    EXPECT_EQ(choices, QStringList({"managed", "allowed", "readOnly", "blocked"}));

    // Once a refresh reports the busy session idle, its icon follows.
    std::vector<TerminalSession> idle = model.sessions();
    idle[0].busy = false;
    model.publishSessions(idle);
    EXPECT_EQ(rowSymbol(page.rows()[0]), QStringLiteral("terminal"));
}

/// A title as long as a program likes is cut with an ellipsis inside its row: every row keeps its
/// picker and its button in view, and the whole title is the title's tooltip.
TEST_F(SessionsViewTest, ALongTitleIsCutInsideItsRowAndEveryPickerStaysInView) {
    SessionsView page(model);
    // Long, and with what looks like markup in it: the tooltip shows it as it stands.
    const QString longTitle = (QStringLiteral("<b>Build</b> 長いタイトル 🎉 &amp;  ").repeated(20)).left(240);
    model.publishSessions({sampleSession("zsh", "/dev/pts/1", 1, 1),
                           sampleSession(longTitle.toStdString(), "/dev/pts/2", 2, 1)});
    page.show();
    // The detail column at the window's minimum width, an ordinary one and a wide one.
    for (const int width : {600, 900, 1600}) {
        page.resize(width, 500);
        // The long row must have a width before measuring, and the extra event pass lets pending
        // layout requests finish.
        ASSERT_TRUE(testing::waitUntil([&] { return page.rows()[1]->width() > 0; }));
        QCoreApplication::processEvents();
        const QRect viewport = sessionList(page)->viewport()->rect();
        // No horizontal scroll bar means every row fits the viewport's width.
        EXPECT_FALSE(sessionList(page)->horizontalScrollBar()->isVisible()) << width;
        for (const SessionRow* row : page.rows()) {
            const QRect picker(permissionPicker(*row)->mapTo(sessionList(page)->viewport(), QPoint()),
                               permissionPicker(*row)->size());
            const QRect button(focusButton(*row)->mapTo(sessionList(page)->viewport(), QPoint()),
                               focusButton(*row)->size());
            EXPECT_TRUE(viewport.contains(picker)) << width;
            EXPECT_TRUE(viewport.contains(button)) << width;
            const auto* title = row->findChild<ElidedLabel*>(QStringLiteral("sessionTitle"));
            // The title's right edge may not pass the picker's left edge, so a cut title never
            // runs under the picker.
            EXPECT_LE(title->geometry().right(), permissionPicker(*row)->geometry().left()) << width;
        }
        const auto* cut = page.rows()[1]->findChild<ElidedLabel*>(QStringLiteral("sessionTitle"));
        EXPECT_EQ(cut->text(), longTitle);
        // The long title is elided at every width and its tooltip gives the whole title as plain
        // text. The short title is not cut, and its tooltip stays empty.
        EXPECT_TRUE(cut->isElided()) << width;
        EXPECT_EQ(shownAsText(cut->toolTip()), longTitle) << width;
        const auto* whole = page.rows()[0]->findChild<ElidedLabel*>(QStringLiteral("sessionTitle"));
        EXPECT_FALSE(whole->isElided()) << width;
        EXPECT_TRUE(whole->toolTip().isEmpty()) << width;
    }
}

/// With more sessions than the list shows, Tab and Shift+Tab walk through every row's picker and button,
/// and the list scrolls so that the focused one is always in view: down to the last row and back up.
TEST_F(SessionsViewTest, TheListScrollsToTheControlTheKeyboardFocuses) {
    // Fifty sessions in a 700 by 500 window give more rows than the viewport can show.
    SessionsView page(model);
    std::vector<TerminalSession> sessions;
    for (int index = 1; index <= 50; ++index) {
        sessions.push_back(sampleSession("shell " + std::to_string(index), "/dev/pts/" + std::to_string(index),
                                         index, 1));
    }
    model.publishSessions(sessions);
    page.resize(700, 500);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    const std::vector<SessionRow*> rows = page.rows();
    ASSERT_EQ(rows.size(), 50U);
    const QWidget* viewport = sessionList(page)->viewport();
    // This is a precondition: unless the rows are taller than the viewport, the scrolling checks
    // would prove nothing.
    ASSERT_LT(viewport->height(), 50 * rows[0]->height()) << "the list does not scroll";

    permissionPicker(*rows[0])->setFocus(Qt::TabFocusReason);
    const auto expectFocusInView = [&](const std::string& where) {
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << where;
        ASSERT_TRUE(viewport->isAncestorOf(focused)) << where;
        const QRect shown(focused->mapTo(viewport, QPoint()), focused->size());
        // The focused control must lie inside the viewport and be wholly within its rectangle,
        // which holds only if the list scrolled to it.
        EXPECT_TRUE(viewport->rect().contains(shown))
            << where << ": " << focused->objectName().toStdString() << " at " << shown.y() << " in a viewport of "
            << viewport->height();
    };
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char* name;
    } walks[] = {{Qt::NoModifier, "Tab"}, {Qt::ShiftModifier, "Shift+Tab"}};
    for (const auto& walk : walks) {
        // Fifty rows hold 100 focusable controls, a picker and a button each. From the first
        // picker, 99 Tabs land on the last row's button, and 99 Shift+Tabs return to the first
        // picker, as the final check expects.
        for (int press = 1; press < 2 * 50; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, walk.modifiers);
            expectFocusInView(std::string(walk.name) + " " + std::to_string(press));
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), permissionPicker(*rows[0]));
}

// Key_End on the focused picker activates its last choice, "blocked". The page asks the model for
// that permission. The fake then refreshes without publishing a new list, so the picker still
// shows the published "managed".
TEST_F(SessionsViewTest, PickerChangeAsksTheModelAndShowsWhatIsPublished) {
    SessionsView page(model);
    page.show();
    const TerminalSession shell = sampleSession("zsh", "/dev/pts/1", 1, 1);
    model.publishSessions({shell});
    QComboBox* picker = permissionPicker(*page.rows()[0]);

    // The user picks "blocked" with the keyboard; the bridge refuses, so the published value stays.
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_End);
    ASSERT_EQ(model.permissionChanges.size(), 1U);
    EXPECT_EQ(model.permissionChanges[0].first, SessionPermission::blocked);
    EXPECT_EQ(model.permissionChanges[0].second, shell.sessionId);
    EXPECT_EQ(model.refreshCount, 1);
    EXPECT_EQ(picker->currentText(), QStringLiteral("managed"));

    // An accepted change shows once the refresh publishes it.
    TerminalSession allowed = shell;
    allowed.permission = SessionPermission::allowed;
    // The refresh publishes the same session id with "allowed". The picker follows it, and since
    // publishing does not count as a user choice, no new permission request is made.
    model.publishSessions({allowed});
    EXPECT_EQ(permissionPicker(*page.rows()[0])->currentText(), QStringLiteral("allowed"));
    EXPECT_EQ(model.permissionChanges.size(), 1U);
}

TEST_F(SessionsViewTest, PickerShowsAChoiceOnlyOnceTheRefreshPublishesItAndIgnoresTheCurrentValue) {
    SessionsView page(model);
    page.show();
    const TerminalSession shell = sampleSession("zsh", "/dev/pts/1", 1, 1);
    model.publishSessions({shell});
    // While changes are held, the completion waits and no refresh runs, so the picker shows only
    // the published value.
    model.holdPermissionChanges = true;
    QComboBox* picker = permissionPicker(*page.rows()[0]);

    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_End);
    ASSERT_EQ(model.permissionChanges.size(), 1U);
    EXPECT_EQ(model.permissionChanges[0].first, SessionPermission::blocked);
    EXPECT_EQ(picker->currentText(), QStringLiteral("managed")) << "nothing is shown before the refresh";

    // Choosing the permission in force starts nothing.
    emit picker->activated(picker->findText(QStringLiteral("managed")));
    EXPECT_EQ(model.permissionChanges.size(), 1U);
    EXPECT_EQ(picker->currentText(), QStringLiteral("managed"));

    TerminalSession blocked = shell;
    blocked.permission = SessionPermission::blocked;
    // A published value shows even while the request is still held. Running the held completions
    // afterwards leaves it unchanged.
    model.publishSessions({blocked});
    EXPECT_EQ(picker->currentText(), QStringLiteral("blocked"));
    for (const auto& done : model.heldPermissionChanges) {
        done();
    }
    EXPECT_EQ(picker->currentText(), QStringLiteral("blocked"));
    // Now "blocked" is the current value.
    emit picker->activated(picker->findText(QStringLiteral("blocked")));
    EXPECT_EQ(model.permissionChanges.size(), 1U);
}

// The focus button on each row asks the model to focus that row's session id, recorded in click
// order. The button on a blocked session is still enabled.
TEST_F(SessionsViewTest, FocusButtonFocusesTheRowsSession) {
    SessionsView page(model);
    page.show();
    model.publishSessions({sampleSession("a", "/dev/pts/1", 1, 1, false, SessionPermission::blocked),
                           sampleSession("b", "/dev/pts/2", 1, 2)});
    QTest::mouseClick(focusButton(*page.rows()[1]), Qt::LeftButton);
    QTest::mouseClick(focusButton(*page.rows()[0]), Qt::LeftButton);
    EXPECT_EQ(model.focused, (std::vector{model.sessions()[1].sessionId, model.sessions()[0].sessionId}));
    EXPECT_TRUE(focusButton(*page.rows()[0])->isEnabled());
}

} // namespace
} // namespace corvane
