#include "dashboard/dashboard_view.hpp"
#include "kit/empty_section_page.hpp"
#include "kit/page_style.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/sample_session.hpp"
#include "qt_support/shown_widgets.hpp"
#include "qt_support/url_recorder.hpp"
#include "shell/app_navigation.hpp"
#include "shell/corvane_tray_menu.hpp"
#include "shell/main_window.hpp"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace corvane {

using testing::namedChild;
using testing::shownNavigation;
using testing::shownOnboarding;
using testing::shownPage;
using testing::shownSection;

namespace {

using testing::PagesTest;
using testing::sampleClient;
using testing::sampleError;

using NavigationTest = PagesTest;

TEST_F(NavigationTest, StartsOnTheDashboardWithTheFiveSections) {
    AppNavigation navigation(model);
    EXPECT_GE(navigation.minimumWidth, 820);
    EXPECT_EQ(navigation.minimumSize(), QSize(AppNavigation::minimumWidth, 560));
    QListWidget* sidebar = namedChild<QListWidget>(navigation, QStringLiteral("sidebar"));
    ASSERT_EQ(sidebar->count(), 5);
    const QString texts[] = {"Dashboard", "Sessions", "History", "Settings", "Help"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(sidebar->item(row)->text(), texts[row]);
        EXPECT_FALSE(sidebar->item(row)->icon().isNull());
    }
    EXPECT_GE(sidebar->minimumWidth(), 170);
    EXPECT_TRUE(sidebar->item(0)->isSelected());
    EXPECT_NE(qobject_cast<DashboardView*>(shownPage(navigation)), nullptr);
}

TEST_F(NavigationTest, ClickingARowSelectsItsSectionAndShowsItsTitledPage) {
    AppNavigation navigation(model);
    navigation.show();
    const std::pair<AppSection, QString> cases[] = {{AppSection::sessions, "Sessions"},
                                                    {AppSection::history, "Request History"},
                                                    {AppSection::settings, "Settings"}};
    for (const auto& [section, title] : cases) {
        QListWidget* sidebar = namedChild<QListWidget>(navigation, QStringLiteral("sidebar"));
        const QRect row = sidebar->visualItemRect(sidebar->item(static_cast<int>(section)));
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_EQ(model.selectedSection(), section);
        EXPECT_EQ(shownSection(navigation), section);
        auto* pageTitle = shownPage(navigation)->findChild<QLabel*>(QStringLiteral("pageTitle"));
        ASSERT_NE(pageTitle, nullptr) << title.toStdString();
        EXPECT_EQ(pageTitle->text(), title);
    }
    model.setSelectedSection(AppSection::dashboard);
    EXPECT_NE(qobject_cast<DashboardView*>(shownPage(navigation)), nullptr);
    EXPECT_TRUE(namedChild<QListWidget>(navigation, QStringLiteral("sidebar"))->item(0)->isSelected());
}

/// Moving between pages, the title stays where it was: every page lays its header out alike.
TEST_F(NavigationTest, EveryPageTitleSitsInTheSamePlace) {
    AppNavigation navigation(model);
    navigation.resize(AppNavigation::minimumWidth, AppNavigation::minimumHeight);
    navigation.show();
    std::optional<QRect> first;
    for (AppSection section : allAppSections) {
        model.setSelectedSection(section);
        QCoreApplication::processEvents();
        auto* title = shownPage(navigation)->findChild<QLabel*>(QStringLiteral("pageTitle"));
        ASSERT_NE(title, nullptr) << rawValue(section);
        const QRect place(title->mapTo(&navigation, title->contentsRect().topLeft()),
                          QSize(1, title->fontMetrics().height()));
        if (!first) {
            first = place;
        }
        EXPECT_EQ(place, *first) << rawValue(section);
    }
}

/// On the selected row the symbols take the selection's text colour, as the text does.
TEST_F(NavigationTest, TheSelectedRowDrawsItsSymbolInTheSelectedTextColour) {
    AppNavigation navigation(model);
    navigation.show();
    QListWidget* sidebar = namedChild<QListWidget>(navigation, QStringLiteral("sidebar"));
    const QColor selectedText = sidebar->palette().color(QPalette::Active, QPalette::HighlightedText);
    for (int row = 0; row < sidebar->count(); ++row) {
        const QImage selected =
            sidebar->item(row)->icon().pixmap(sidebar->iconSize(), QIcon::Selected).toImage();
        const QImage normal = sidebar->item(row)->icon().pixmap(sidebar->iconSize(), QIcon::Normal).toImage();
        int drawn = 0;
        for (int y = 0; y < selected.height(); ++y) {
            for (int x = 0; x < selected.width(); ++x) {
                const QColor pixel = selected.pixelColor(x, y);
                // Edges are smoothed: their colour is read back from few bits.
                if (pixel.alpha() >= 128) {
                    ++drawn;
                    EXPECT_LE(std::abs(pixel.red() - selectedText.red()) +
                                  std::abs(pixel.green() - selectedText.green()) +
                                  std::abs(pixel.blue() - selectedText.blue()),
                              6)
                        << row << " at " << x << "," << y;
                }
                EXPECT_EQ(pixel.alpha(), normal.pixelColor(x, y).alpha()) << row;
            }
        }
        EXPECT_GT(drawn, 0) << row;
    }
}

TEST_F(NavigationTest, AClearedSelectionStillShowsTheDashboard) {
    AppNavigation navigation(model);
    model.setSelectedSection(AppSection::help);
    EXPECT_EQ(shownSection(navigation), AppSection::help);
    namedChild<QListWidget>(navigation, QStringLiteral("sidebar"))->clearSelection();
    EXPECT_EQ(model.selectedSection(), std::nullopt);
    EXPECT_EQ(shownSection(navigation), AppSection::dashboard);
    EXPECT_NE(qobject_cast<DashboardView*>(shownPage(navigation)), nullptr);
    EXPECT_TRUE(namedChild<QListWidget>(navigation, QStringLiteral("sidebar"))->selectedItems().isEmpty());
}

TEST_F(NavigationTest, ReturningToASectionBuildsItsPageAfresh) {
    AppNavigation navigation(model);
    QPointer<QWidget> first = shownPage(navigation);
    model.setSelectedSection(AppSection::sessions);
    model.setSelectedSection(AppSection::dashboard);
    EXPECT_NE(shownPage(navigation), first.data());
}

using MenuBarTest = PagesTest;

/// The items a user sees, in order.
QList<QAction*> shownItems(const QMenu& menu) {
    QList<QAction*> shown;
    for (QAction* action : menu.actions()) {
        if (action->isVisible()) {
            shown << action;
        }
    }
    return shown;
}

QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* action : shownItems(menu)) {
        texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return texts;
}

TEST_F(MenuBarTest, TheTrayIconFollowsThePauseState) {
    BridgeStatus next = status();
    EXPECT_EQ(menuBarExtraSymbol(next), "terminal.fill");
    next.mcpState = MCPState::paused;
    EXPECT_EQ(menuBarExtraSymbol(next), "pause.circle");
}

TEST_F(MenuBarTest, ItemsFollowThePublishedStatus) {
    int opened = 0;
    CorvaneTrayMenu menu(model, [&] { ++opened; });
    EXPECT_EQ(menuTexts(menu),
              (QStringList{"MCP Active", "Managed sessions: 0", "Clients: 0", "---", "Pause changes",
                           "Open Permission Settings", "Open Corvane", "---", "About Corvane"}));
    for (int index = 0; index < 3; ++index) {
        EXPECT_FALSE(shownItems(menu)[index]->isEnabled());
    }

    BridgeStatus next = status();
    next.mcpState = MCPState::paused;
    next.sessionCount = 7;
    next.controllableSessionCount = 3;
    next.connectedClients = {sampleClient()};
    next.lastError = sampleError();
    model.publishStatus(next);
    EXPECT_EQ(menuTexts(menu),
              (QStringList{"MCP Paused", "Managed sessions: 3", "Clients: 1", "Last error: SESSION_NOT_FOUND",
                           "---", "Resume changes", "Open Permission Settings", "Open Corvane", "---",
                           "About Corvane"}));

    EXPECT_FALSE(shownItems(menu)[3]->isEnabled());
    QMenu* panes = shownItems(menu)[6]->menu();
    ASSERT_NE(panes, nullptr);
    EXPECT_EQ(menuTexts(*panes), (QStringList{"Accessibility", "Automation", "Screen Recording"}));

    shownItems(menu)[5]->trigger();
    EXPECT_EQ(model.pauseOrResumeCount, 1);
    shownItems(menu)[7]->trigger();
    EXPECT_EQ(opened, 1);

    next.lastError.reset();
    model.publishStatus(next);
    EXPECT_EQ(menuTexts(menu).size(), 9) << "the last-error line goes once the error is cleared";
}

TEST_F(MenuBarTest, ThePermissionPanesOpenTheirSettingsAddressesAndAreNotRebuiltPerStatus) {
    CorvaneTrayMenu menu(model, {});
    // The menu follows the once-a-second poll: publishing must not pile up submenus.
    for (int round = 0; round < 20; ++round) {
        model.publishStatus(status());
    }
    EXPECT_EQ(menu.findChildren<QMenu*>().size(), 1);

    QMenu* panes = shownItems(menu)[5]->menu();
    ASSERT_NE(panes, nullptr);
    EXPECT_EQ(shownItems(menu)[5]->text(), QStringLiteral("Open Permission Settings"));
    testing::UrlRecorder opener(QStringLiteral("x-apple.systempreferences"));
    for (QAction* item : panes->actions()) {
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
    }
    const std::vector<QUrl> expected = {
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility")),
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation")),
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")),
    };
    EXPECT_EQ(opener.opened, expected);
    for (const int index : {4, 6, 8}) {
        EXPECT_TRUE(shownItems(menu)[index]->isEnabled()) << index;
    }
}

TEST_F(MenuBarTest, AnOpenMenuStaysOpenThroughPollRoundsAndUpdatesItsItemsInPlace) {
    CorvaneTrayMenu menu(model, {});
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    const QList<QAction*> before = menu.actions();

    // Two poll rounds: the counts change, then an error arrives and the bridge is paused.
    BridgeStatus next = status();
    next.controllableSessionCount = 2;
    model.publishStatus(next);
    QTest::qWait(50);
    next.mcpState = MCPState::paused;
    next.connectedClients = {sampleClient()};
    next.lastError = sampleError();
    model.publishStatus(next);
    QTest::qWait(50);

    EXPECT_TRUE(menu.isVisible());
    ASSERT_EQ(menu.actions(), before) << "the menu was rebuilt under the user's pointer";
    EXPECT_EQ(before[0]->text(), QStringLiteral("MCP Paused"));
    EXPECT_EQ(before[1]->text(), QStringLiteral("Managed sessions: 2"));
    EXPECT_EQ(before[2]->text(), QStringLiteral("Clients: 1"));
    EXPECT_EQ(menuTexts(menu)[4], QStringLiteral("Resume changes"));
    // The new line joins once the menu has closed, not under the user's pointer.
    EXPECT_EQ(menuTexts(menu).size(), 9);
    menu.hide();
    EXPECT_EQ(menuTexts(menu)[3], QStringLiteral("Last error: SESSION_NOT_FOUND"));
    EXPECT_EQ(menu.actions(), before);
}

/// The paused icon's badge is drawn whole at every size a tray host asks for: nothing of it touches
/// the picture's outer edges, where the host's slot ends.
TEST_F(MenuBarTest, ThePausedIconsBadgeLiesWhollyInsideThePicture) {
    BridgeStatus paused = status();
    paused.mcpState = MCPState::paused;
    const QIcon icon = menuBarExtraIcon(paused);
    for (int side : {16, 22, 24, 32}) {
        const QImage picture = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(side, side));
        const auto isBadge = [&](int x, int y) {
            const QColor pixel = picture.pixelColor(x, y);
            return pixel.alpha() > 128 && pixel.red() > 225 && pixel.green() > 225 && pixel.blue() > 225;
        };
        const QRect badge = menuBarExtraBadge(side);
        EXPECT_TRUE(QRect(1, 1, side - 2, side - 2).contains(badge)) << side;
        // The disc is drawn where it is said to be: its left and top ends show its colour.
        EXPECT_TRUE(isBadge(badge.left() + 1, badge.center().y())) << side;
        EXPECT_TRUE(isBadge(badge.center().x(), badge.top() + 1)) << side;
        for (int along = 0; along < side; ++along) {
            EXPECT_FALSE(isBadge(side - 1, along)) << side << " right edge at " << along;
            EXPECT_FALSE(isBadge(along, side - 1)) << side << " bottom edge at " << along;
        }
    }
}

/// At 16 to 20 px the pause sign is drawn for the size: two solid dark bars with a gap of the badge's light
/// colour between them and beside them, not a scaled drawing that blurs into a striped box.
TEST_F(MenuBarTest, ThePausedIconsBadgeShowsTwoWholeBarsAtSmallSizes) {
    BridgeStatus paused = status();
    paused.mcpState = MCPState::paused;
    for (const int side : {16, 18, 20}) {
        SCOPED_TRACE(side);
        const QImage picture =
            menuBarExtraIcon(paused).pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(picture.size(), QSize(side, side));
        const QRect bars = menuBarExtraSmallPauseBars(side);
        ASSERT_TRUE(menuBarExtraBadge(side).contains(bars));
        const int barWidth = (bars.width() - smallPauseBarGap) / 2;
        ASSERT_GE(barWidth, 2);
        ASSERT_GE(bars.height(), 5);
        const auto lightness = [&](int x, int y) { return picture.pixelColor(x, y).lightness(); };
        for (int y = bars.top(); y <= bars.bottom(); ++y) {
            for (int x = bars.left(); x <= bars.right(); ++x) {
                const bool inGap = x >= bars.left() + barWidth && x <= bars.right() - barWidth;
                if (inGap) {
                    EXPECT_GT(lightness(x, y), 200) << "gap at " << x << "," << y;
                } else {
                    EXPECT_LT(lightness(x, y), 80) << "bar at " << x << "," << y;
                    EXPECT_EQ(picture.pixelColor(x, y).alpha(), 255) << "bar at " << x << "," << y;
                }
            }
            // The badge shows on either side of the bars.
            EXPECT_GT(lightness(bars.left() - 1, y), 200) << y;
            EXPECT_GT(lightness(bars.right() + 1, y), 200) << y;
        }
        // Above and below the bars, the badge again.
        EXPECT_GT(lightness(bars.center().x(), bars.top() - 1), 200);
        EXPECT_GT(lightness(bars.center().x(), bars.bottom() + 1), 200);
    }
}

/// The box round what `icon` draws when painted into a slot `slot` wide and high at `scale`, in
/// device pixels.
QRect paintedBox(const QIcon& icon, QSize slot, qreal scale) {
    QImage picture(slot * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    icon.paint(&painter, QRect(QPoint(), slot));
    painter.end();
    QRect box;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qAlpha(picture.pixel(x, y)) > 0) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

/// A tray host may give a slot wider or taller than it is high (two times wider at a scale of 2): the
/// icon is drawn as in a square slot of the smaller side, in the middle of the slot, never stretched.
TEST_F(MenuBarTest, TheTrayIconKeepsItsAspectInAnySlot) {
    BridgeStatus paused = status();
    paused.mcpState = MCPState::paused;
    const std::pair<const char*, QIcon> icons[] = {{"active", menuBarExtraIcon(status())},
                                                   {"paused", menuBarExtraIcon(paused)}};
    const QSize slotSizes[] = {QSize(44, 22), QSize(22, 44), QSize(36, 24), QSize(22, 22)};
    for (const auto& [name, icon] : icons) {
        for (const qreal scale : {1.0, 2.0}) {
            for (const QSize slot : slotSizes) {
                const std::string where = std::string(name) + " in " + std::to_string(slot.width()) + "x" +
                                          std::to_string(slot.height()) + " at " + std::to_string(scale);
                const int side = std::min(slot.width(), slot.height());
                const QRect square = paintedBox(icon, QSize(side, side), scale);
                const QRect wide = paintedBox(icon, slot, scale);
                ASSERT_FALSE(square.isEmpty()) << where;
                EXPECT_LE(std::abs(wide.width() - square.width()), 1) << where;
                EXPECT_LE(std::abs(wide.height() - square.height()), 1) << where;
                const QPointF middle = QRectF(QPointF(), QSizeF(slot) * scale).center();
                const QPointF drawnMiddle =
                    QRectF(wide).center() - QRectF(square).center() + QPointF(side, side) * scale / 2;
                EXPECT_LE(std::abs(drawnMiddle.x() - middle.x()), 1.5) << where;
                EXPECT_LE(std::abs(drawnMiddle.y() - middle.y()), 1.5) << where;
            }
        }
    }
}

TEST_F(MenuBarTest, PausedAndActiveTrayIconsDiffer) {
    BridgeStatus paused = status();
    paused.mcpState = MCPState::paused;
    for (int side : {16, 22, 32}) {
        const QImage active = menuBarExtraIcon(status()).pixmap(side, side).toImage();
        const QImage dimmed = menuBarExtraIcon(paused).pixmap(side, side).toImage();
        EXPECT_EQ(active.size(), QSize(side, side));
        EXPECT_EQ(dimmed.size(), QSize(side, side));
        EXPECT_NE(active.convertToFormat(QImage::Format_ARGB32),
                  dimmed.convertToFormat(QImage::Format_ARGB32))
            << side;
    }
}

using MainWindowTest = PagesTest;

/// A first run's state in user defaults of its own: the onboarding still to do, or done.
struct FirstRun {
    explicit FirstRun(bool completed = false) : controller(defaultsWith(completed)) {}

    /// What the onboarding calls when it is finished: the first run is complete.
    OnboardingView::Completion completion() {
        return [this](SessionPolicy policy) { controller.complete(policy); };
    }

    QTemporaryDir folder;
    QSettings defaults{folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat};
    FirstRunController controller;

private:
    /// The defaults as the controller reads them when it is made: the onboarding done when `completed`.
    QSettings& defaultsWith(bool completed) {
        if (completed) {
            defaults.setValue(QStringLiteral("onboardingCompleted"), true);
        }
        return defaults;
    }
};

/// Shows the window and finishes its onboarding as a user does: with Enter, or with clicks on its
/// primary button.
void finishOnboarding(MainWindow& window, bool withTheKeyboard = true) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (int step = 0; step < 4 && shownOnboarding(window); ++step) {
        if (withTheKeyboard) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Return);
        } else {
            QTest::mouseClick(namedChild<QPushButton>(shownOnboarding(window), QStringLiteral("primaryButton")),
                              Qt::LeftButton);
        }
    }
    ASSERT_NE(shownNavigation(window), nullptr);
}

TEST_F(MainWindowTest, ShowsTheOnboardingUntilItCompletesThenTheNavigation) {
    FirstRun firstRun;
    std::vector<SessionPolicy> finished;
    MainWindow window(model, firstRun.controller, [&](SessionPolicy policy) {
        finished.push_back(policy);
        firstRun.controller.complete(policy);
    });
    ASSERT_NE(shownOnboarding(window), nullptr);
    EXPECT_EQ(shownNavigation(window), nullptr);
    EXPECT_EQ(shownOnboarding(window)->parentWidget(), window.centralWidget());

    for (int step = 0; step < 4; ++step) {
        QTest::mouseClick(shownOnboarding(window)->findChild<QPushButton*>(QStringLiteral("primaryButton")),
                          Qt::LeftButton);
    }
    EXPECT_EQ(finished, std::vector<SessionPolicy>{SessionPolicy::safe});
    ASSERT_NE(shownNavigation(window), nullptr);
    EXPECT_TRUE(window.centralWidget()->isAncestorOf(shownNavigation(window)));
    EXPECT_EQ(shownOnboarding(window), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// The window grown for the navigation keeps the middle of the onboarding's window, where the work
/// area has room round it, and is moved inside the work area where it has not.
TEST(MainWindowPlaceTest, AGrownWindowKeepsItsMiddleInsideTheWorkArea) {
    const QRect screen(0, 0, 1400, 900);
    const QRect underAPanel(0, 26, 1400, 874);
    const struct {
        const char* name;
        QRect before;
        QSize grown;
        QRect available;
        QRect expected;
    } cases[] = {
        {"in the middle", QRect(430, 265, 540, 370), QSize(962, 670), screen, QRect(219, 115, 962, 670)},
        {"by the lower right corner", QRect(850, 520, 540, 370), QSize(962, 670), screen,
         QRect(438, 230, 962, 670)},
        {"by the upper left corner", QRect(0, 26, 540, 370), QSize(962, 670), underAPanel,
         QRect(0, 26, 962, 670)},
        {"as large as the work area", QRect(300, 200, 540, 370), QSize(1400, 874), underAPanel,
         QRect(0, 26, 1400, 874)},
        {"on a second screen", QRect(1830, 265, 540, 370), QSize(962, 670), QRect(1400, 0, 1920, 1080),
         QRect(1619, 115, 962, 670)},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(MainWindow::grownFrame(each.before, each.grown, each.available), each.expected)
            << each.name;
        EXPECT_TRUE(each.available.contains(each.expected)) << each.name;
    }
}

/// Once the onboarding is finished from the keyboard, the focus is on the first control of the page
/// that replaces it, and the grown window lies inside the work area.
TEST_F(MainWindowTest, AfterTheOnboardingTheFocusIsOnThePagesFirstControl) {
    FirstRun firstRun;
    MainWindow window(model, firstRun.controller, firstRun.completion());
    finishOnboarding(window);
    QCoreApplication::processEvents();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "nothing has the focus";
    QWidget* page = shownPage(*shownNavigation(window));
    EXPECT_TRUE(page->isAncestorOf(focused));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window.frameGeometry()));

    // The test screen is narrower than the navigation, so the Dashboard's "Refresh", at the right of
    // its title, lies beyond the window's right edge. Focusing it would scroll the sidebar and the
    // title's start out of view: the focus goes to the first control that shows as the window opens.
    auto* area = window.findChild<QScrollArea*>(QStringLiteral("navigationArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0) << "the window scrolled away from the sidebar";
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(focused->visibleRegion(), QRegion(focused->rect()))
        << "the focused control is not whole in view";
    const auto* refresh = namedChild<QWidget>(page, "refreshButton");
    const bool refreshShows = refresh->visibleRegion() == QRegion(refresh->rect());
    EXPECT_EQ(focused->objectName(),
              refreshShows ? QStringLiteral("refreshButton") : QStringLiteral("pauseButton"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// The control that takes the focus after the onboarding shows the focus ring when the onboarding was
/// finished from the keyboard, as after a Tab, and not when it was finished with the pointer.
TEST_F(MainWindowTest, TheFocusAfterTheOnboardingShowsItsRingWhenFinishedFromTheKeyboard) {
    for (const bool byKeyboard : {true, false}) {
        SCOPED_TRACE(byKeyboard ? "finished with Enter" : "finished with clicks");
        FirstRun firstRun;
        MainWindow window(model, firstRun.controller, firstRun.completion());
        finishOnboarding(window, byKeyboard);
        QCoreApplication::processEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "nothing has the focus";
        EXPECT_TRUE(shownPage(*shownNavigation(window))->isAncestorOf(focused));
        QStyleOption option;
        option.initFrom(focused);
        EXPECT_TRUE(option.state & QStyle::State_HasFocus);
        EXPECT_EQ(bool(option.state & QStyle::State_KeyboardFocusChange), byKeyboard);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MainWindowTest, TheOnboardingStaysInTheMiddleOfALargerWindow) {
    FirstRun firstRun;
    MainWindow window(model, firstRun.controller, {});
    window.show();
    for (const QSize size : {QSize(1280, 900), QSize(700, 480)}) {
        window.resize(size);
        QCoreApplication::processEvents();
        const QWidget* area = window.centralWidget();
        const QWidget* onboarding = shownOnboarding(window);
        ASSERT_NE(onboarding, nullptr);
        EXPECT_EQ(onboarding->size(), QSize(520, 320));
        const QPoint offset = onboarding->geometry().center() - area->rect().center();
        EXPECT_LE(std::abs(offset.x()), 1) << size.width() << "x" << size.height();
        EXPECT_LE(std::abs(offset.y()), 1) << size.width() << "x" << size.height();
    }
}

/// The test platform's screen (800 by 600) is narrower than the navigation's minimum: the window
/// opens no larger than the screen's available area, and the navigation keeps its size and scrolls.
TEST_F(MainWindowTest, TheWindowNeverOpensLargerThanTheScreenAndItsPagesScrollWhereTheMinimumCannotFit) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(available.width(), AppNavigation::minimumWidth + 20);
    FirstRun firstRun(true);
    MainWindow window(model, firstRun.controller, {});
    window.show();
    ASSERT_TRUE(testing::waitUntil([&] { return window.isVisible(); }));
    QCoreApplication::processEvents();
    const QSize room = window.availableRoom();
    EXPECT_LE(room.width(), available.width());
    EXPECT_LE(room.height(), available.height());
    EXPECT_LE(window.width(), room.width());
    EXPECT_LE(window.height(), room.height());
    EXPECT_LE(window.minimumSizeHint().width(), room.width());
    EXPECT_LE(window.minimumSizeHint().height(), room.height());
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();

    auto* area = window.findChild<QScrollArea*>(QStringLiteral("navigationArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(shownNavigation(window)->width(), AppNavigation::minimumWidth);
    EXPECT_GT(area->horizontalScrollBar()->maximum(), 0) << "the navigation's right edge is out of reach";
}

/// Where the screen is smaller than the navigation, the window's area scrolls the whole navigation
/// (as at a scale of 2), and a list in the page scrolls too: Tab through the Sessions list shows each
/// focused control whole, both the list and the window's area scrolling to it.
TEST_F(NavigationTest, AControlFocusedInAListOfAScrollingWindowShowsWhole) {
    std::vector<TerminalSession> sessions;
    for (int index = 1; index <= 40; ++index) {
        sessions.push_back(testing::sampleSession("shell", "/dev/pts/" + std::to_string(index), index, 1));
    }
    model.publishSessions(sessions);
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setFocusPolicy(Qt::NoFocus);
    auto* navigation = new AppNavigation(model);
    area.setWidget(navigation);
    keepFocusInView(&area);
    // The page is made after the area began to follow the focus, as it is in the window.
    model.setSelectedSection(AppSection::sessions);
    area.resize(AppNavigation::minimumWidth / 2 + 200, AppNavigation::minimumHeight / 2 + 100);
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    ASSERT_GT(area.verticalScrollBar()->maximum(), 0) << "the window does not scroll";

    auto* picker = navigation->currentPage()->findChild<QWidget*>(QStringLiteral("permissionPicker"));
    ASSERT_NE(picker, nullptr);
    picker->setFocus(Qt::TabFocusReason);
    // Down to the last row's button, and back up to the first row's picker.
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        for (int press = 1; press < 2 * 40; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            QCoreApplication::processEvents();
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            EXPECT_EQ(focused->visibleRegion(), QRegion(focused->rect()))
                << (modifiers == Qt::NoModifier ? "Tab " : "Shift+Tab ") << press << ": "
                << focused->objectName().toStdString() << " is not whole in view";
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), picker);
}

/// A scroll area wider inside than its window brings the focused control into view and, of the places
/// that show it whole, takes the one that shows most of the area's start: going back left from the far
/// right shows the left again instead of stopping just past the control.
TEST_F(NavigationTest, AScrollAreaShowsTheFocusedControlWithAsMuchOfItsStartAsFits) {
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setFixedSize(900, 60);
    const int viewportWidth = 300;
    std::vector<QPushButton*> buttons;
    for (const int x : {20, 240, 420, 800}) {
        auto* button = new QPushButton(QString::number(x), content);
        button->setGeometry(x, 10, 80, 30);
        buttons.push_back(button);
    }
    area.setWidget(content);
    keepFocusInView(&area);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(viewportWidth, 60 + area.horizontalScrollBar()->sizeHint().height());
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    ASSERT_EQ(area.viewport()->width(), viewportWidth);

    const struct {
        int button;
        const char* name;
    } steps[] = {{3, "to the far right"},
                 {1, "back left, past the start"},
                 {3, "right again"},
                 {0, "to the start"},
                 {2, "right, a little"}};
    for (const auto& step : steps) {
        QPushButton* button = buttons[step.button];
        button->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const int scrolled = area.horizontalScrollBar()->value();
        const int right = button->geometry().right() + 1 - scrolled;
        EXPECT_EQ(button->visibleRegion(), QRegion(button->rect())) << step.name << ": not whole in view";
        // Either the area shows its start, or the control sits near the viewport's right edge, so that
        // nothing left of it that could show is scrolled away.
        EXPECT_TRUE(scrolled == 0 || viewportWidth - right <= 50)
            << step.name << ": scrolled " << scrolled << " with the control's right edge at " << right;
    }
    EXPECT_EQ(area.horizontalScrollBar()->value(), buttons[2]->geometry().right() + 1 - viewportWidth + 50)
        << "the control is not given the same room at the edge as the area gives it elsewhere";
}

/// A tab bar wider than the area around it (as a settings page's, at a large scale) shows its current
/// tab: taking the focus brings no jump away from the area's start where that tab shows there, and the
/// arrow keys bring each tab they make current into view.
TEST_F(NavigationTest, AFocusedTabBarWiderThanItsScrollAreaShowsItsCurrentTab) {
    QScrollArea area;
    area.setFrameShape(QFrame::NoFrame);
    area.setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setFixedSize(900, 100);
    auto* before = new QPushButton(QStringLiteral("Before"), content);
    before->setGeometry(10, 10, 80, 30);
    auto* tabs = new QTabBar(content);
    tabs->setExpanding(true);
    for (const char* name : {"One", "Two", "Three", "Four", "Five", "Six"}) {
        tabs->addTab(QString::fromLatin1(name));
    }
    tabs->setGeometry(0, 50, 900, tabs->sizeHint().height());
    area.setWidget(content);
    keepFocusInView(&area);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area.resize(300, 100 + area.horizontalScrollBar()->sizeHint().height());
    area.show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    ASSERT_GT(tabs->tabRect(5).left(), 300) << "the last tab is in view without scrolling";

    const auto currentTabShowsWhole = [&] {
        const QRect tab = tabs->tabRect(tabs->currentIndex()).translated(tabs->pos());
        const int scrolled = area.horizontalScrollBar()->value();
        return tab.left() >= scrolled && tab.right() < scrolled + area.viewport()->width();
    };
    // Tab moves the focus through the area itself, which also scrolls to the control it reached.
    before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
    QCoreApplication::processEvents();
    ASSERT_TRUE(tabs->hasFocus());
    EXPECT_EQ(area.horizontalScrollBar()->value(), 0) << "the area left its start for a tab that shows there";
    for (int press = 1; press < tabs->count(); ++press) {
        QTest::keyClick(tabs, Qt::Key_Right);
        QCoreApplication::processEvents();
        ASSERT_EQ(tabs->currentIndex(), press);
        EXPECT_TRUE(currentTabShowsWhole()) << "tab " << press << " is not whole in view";
    }
    for (int press = tabs->count() - 2; press >= 0; --press) {
        QTest::keyClick(tabs, Qt::Key_Left);
        QCoreApplication::processEvents();
        EXPECT_TRUE(currentTabShowsWhole()) << "tab " << press << " is not whole in view";
    }
    EXPECT_EQ(area.horizontalScrollBar()->value(), 0);
}

TEST_F(MainWindowTest, TheApplicationMenuHasAboutAndCheckForUpdates) {
    FirstRun firstRun(true);
    MainWindow window(model, firstRun.controller, {});
    EXPECT_NE(shownNavigation(window), nullptr);
    ASSERT_FALSE(window.menuBar()->actions().isEmpty());
    QMenu* appMenu = window.menuBar()->actions().front()->menu();
    ASSERT_NE(appMenu, nullptr);
    const QStringList texts = menuTexts(*appMenu);
    ASSERT_GE(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("About Corvane"));
    EXPECT_EQ(texts[1], QStringLiteral("Check for Updates\u2026"));
    appMenu->actions()[1]->trigger(); // no updater under tests: nothing happens
}

} // namespace
} // namespace corvane
