#include "about/about_panel.hpp"
#include "kit/confirmation_dialog.hpp"
#include "kit/corvane_style.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/sample_session.hpp"
#include "qt_support/shown_widgets.hpp"
#include "settings/settings_view.hpp"
#include "shell/app_navigation.hpp"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace corvane {

using testing::namedChild;
using testing::shownPage;

namespace {

using testing::PagesTest;
using testing::sampleSession;

/// The application's style, noting every widget it is asked to draw as holding the keyboard's focus
/// after a keyboard move (focus frames, and the highlighted outlines some controls draw instead).
class FocusRecordingStyle : public CorvaneStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        note(option, widget);
        CorvaneStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        note(option, widget);
        CorvaneStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        note(option, widget);
        CorvaneStyle::drawComplexControl(control, option, painter, widget);
    }

    mutable std::set<const QWidget*> drawnFocused;

private:
    void note(const QStyleOption* option, const QWidget* widget) const {
        if (widget && option && (option->state & State_HasFocus) &&
            (option->state & State_KeyboardFocusChange)) {
            drawnFocused.insert(widget);
        }
    }
};

/// The application's style replaced by the recording one while a test lives.
class RecordedStyle {
public:
    RecordedStyle() : style_(new FocusRecordingStyle) { QApplication::setStyle(style_); }
    ~RecordedStyle() { useApplicationStyle(); }
    FocusRecordingStyle& operator*() const { return *style_; }
    FocusRecordingStyle* operator->() const { return style_; }

private:
    FocusRecordingStyle* style_;
};

QString describe(const QWidget* widget) {
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
}

/// The widgets Tab moves through in `window`, in order, from the one that has the focus first.
std::vector<QWidget*> tabStops(QWidget* window) {
    window->show();
    window->activateWindow();
    QCoreApplication::processEvents();
    if (!QApplication::focusWidget() || !window->isAncestorOf(QApplication::focusWidget())) {
        QWidget* first = window->nextInFocusChain();
        while (first != window &&
               !((first->focusPolicy() & Qt::TabFocus) && first->isVisibleTo(window) && first->isEnabled())) {
            first = first->nextInFocusChain();
        }
        first->setFocus(Qt::OtherFocusReason);
    }
    std::vector<QWidget*> stops;
    QWidget* first = nullptr;
    for (int press = 0; press < 80; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // Text with links keeps the focus while Tab goes from one link to the next: one stop.
        const auto* links = qobject_cast<QLabel*>(now);
        if (!stops.empty() && stops.back() == now && links && links->openExternalLinks()) {
            continue;
        }
        if (now == first) {
            break;
        }
        if (!first) {
            first = now;
        }
        stops.push_back(now);
    }
    return stops;
}

/// Every stop is a control a user sees and that shows the focus while it has it: the style is asked
/// to draw it focused, and its picture changes when the focus leaves it. Text a user selects in
/// copies whole with Ctrl+A, Ctrl+C.
void expectEveryStopShowsItsFocus(QWidget* window, const RecordedStyle& style) {
    const std::vector<QWidget*> stops = tabStops(window);
    ASSERT_FALSE(stops.empty()) << describe(window).toStdString();
    for (QWidget* stop : stops) {
        const std::string name = (describe(stop) + QStringLiteral(" in ") + describe(window)).toStdString();
        while (QApplication::focusWidget() != stop) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_TRUE(stop->isVisible()) << name;
        // A scroll area's viewport covers it: what shows of it is what shows of its viewport.
        const auto* area = qobject_cast<QAbstractScrollArea*>(stop);
        EXPECT_FALSE((area ? area->viewport() : stop)->visibleRegion().isEmpty())
            << name << " takes a stop out of sight";
        const bool bareScrollArea = qobject_cast<QAbstractScrollArea*>(stop) != nullptr &&
                                    qobject_cast<QPlainTextEdit*>(stop) == nullptr &&
                                    qobject_cast<QAbstractItemView*>(stop) == nullptr;
        EXPECT_FALSE(bareScrollArea) << name << " is a scrolling area that takes a stop of its own";
        style->drawnFocused.clear();
        const QImage focused = stop->grab().toImage();
        EXPECT_TRUE(style->drawnFocused.count(stop) == 1) << name << " is not drawn as focused";

        auto* label = qobject_cast<QLabel*>(stop);
        if (label && (label->textInteractionFlags() & Qt::TextSelectableByKeyboard)) {
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(stop, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(stop, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), label->text()) << name;
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(stop)) {
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(stop, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(stop, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), text->toPlainText()) << name;
            text->moveCursor(QTextCursor::Start);
        }

        // Tab on: the stop's picture without the focus differs. (A window of one stop keeps it there;
        // text with links keeps it until Tab has passed its last link.)
        QTest::keyClick(stop, Qt::Key_Tab);
        for (int link = 0;
             link < 8 && label && label->openExternalLinks() && QApplication::focusWidget() == stop; ++link) {
            QTest::keyClick(stop, Qt::Key_Tab);
        }
        if (QApplication::focusWidget() != stop) {
            QCoreApplication::processEvents();
            EXPECT_NE(stop->grab().toImage(), focused) << name << " looks the same without the focus";
        }
    }
}

class KeyboardFocusTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        style = std::make_unique<RecordedStyle>();
        navigationOwner = std::make_unique<AppNavigation>(model);
        navigation = navigationOwner.get();
        navigation->resize(AppNavigation::minimumWidth + 140, AppNavigation::minimumHeight + 80);
    }

    void show(AppSection section) {
        model.setSelectedSection(section);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<RecordedStyle> style;
    std::unique_ptr<AppNavigation> navigationOwner;
    AppNavigation* navigation = nullptr;
};

TEST_F(KeyboardFocusTest, OnTheDashboardTabGoesRefreshPauseAndTheSidebarEachShowingTheFocus) {
    show(AppSection::dashboard);
    const std::vector<QWidget*> stops = tabStops(navigation);
    std::vector<QString> names;
    for (const QWidget* stop : stops) {
        names.push_back(stop->objectName());
    }
    // The cycle starts wherever the focus was first; read it from the sidebar on.
    const auto sidebar = std::find(names.begin(), names.end(), QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, names.end());
    std::rotate(names.begin(), sidebar, names.end());
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("sidebar"), QStringLiteral("refreshButton"),
                                           QStringLiteral("pauseButton")}));
    expectEveryStopShowsItsFocus(navigation, *style);
}

TEST_F(KeyboardFocusTest, TheFocusedSidebarDrawsAFrameOnItsSelectedRowInTheSelectedTextColour) {
    show(AppSection::history);
    QListWidget* sidebar = namedChild<QListWidget>(navigation, QStringLiteral("sidebar"));
    tabStops(navigation);
    while (!sidebar->hasFocus()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QRect row = sidebar->visualItemRect(sidebar->item(static_cast<int>(AppSection::history)));
    const QColor ring = sidebar->palette().color(QPalette::Active, QPalette::HighlightedText);
    // The ring goes round the whole row, just inside it, in the selection's text colour: count the
    // row's pixels in that colour down its left side, where no text is.
    const auto ringPixels = [&] {
        const QImage picture = sidebar->viewport()->grab().toImage();
        int count = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            const QColor pixel = picture.pixelColor(row.left() + 3, y);
            count += std::abs(pixel.red() - ring.red()) + std::abs(pixel.green() - ring.green()) +
                         std::abs(pixel.blue() - ring.blue()) <
                     60;
        }
        return count;
    };
    EXPECT_GT(ringPixels(), row.height() / 2);
    sidebar->clearFocus();
    EXPECT_EQ(ringPixels(), 0);
}

TEST_F(KeyboardFocusTest, EveryStopOfEveryPageAndSettingsTabShowsTheFocus) {
    model.publishSessions(
        {sampleSession("build", "/dev/pts/3", 1, 1), sampleSession("logs", "/dev/pts/4", 1, 2, true)});
    MCPRequestRecord command(UUID::random(), Date(std::chrono::seconds(1'800'000'000)),
                             ClientIdentitySummary("MCP stdio client"), ToolName::sendCommand, std::nullopt,
                             RequestStatus::delivered);
    command.commandSummary = "make test";
    model.publishRecords({command});
    for (AppSection section : {AppSection::sessions, AppSection::history, AppSection::help}) {
        SCOPED_TRACE(rawValue(section));
        show(section);
        expectEveryStopShowsItsFocus(navigation, *style);
    }
    show(AppSection::settings);
    auto* tabs = shownPage(*navigation)->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
    ASSERT_NE(tabs, nullptr);
    for (int tab = 0; tab < tabs->count(); ++tab) {
        SCOPED_TRACE(tabs->tabText(tab).toStdString());
        tabs->setCurrentIndex(tab);
        expectEveryStopShowsItsFocus(navigation, *style);
    }
}

TEST_F(KeyboardFocusTest, TheDialogsShowTheFocusOnEveryStop) {
    QWidget parent;
    parent.show();
    QMessageBox* confirmation =
        openConfirmation(&parent,
                         {QStringLiteral("Delete Corvane history?"), QStringLiteral("Nothing else changes."),
                          QStringLiteral("Delete History")},
                         QStringLiteral("confirmClear"), [](bool) {});
    expectEveryStopShowsItsFocus(confirmation, *style);
    confirmation->close();

    AboutPanel::show();
    ASSERT_NE(AboutPanel::current(), nullptr);
    expectEveryStopShowsItsFocus(AboutPanel::current(), *style);
    AboutPanel::current()->close();
}

} // namespace
} // namespace corvane
