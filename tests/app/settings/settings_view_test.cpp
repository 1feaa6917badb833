/*
 * Checks the assembled settings window. It checks the order and names of its three tabs, that
 * every tab lays out one content column under the tab bar at both the smallest and the default
 * size, and that a tab resized while hidden is laid out again when shown. It also checks that
 * captions fit in two lines, that reopening the section builds a fresh page which rereads the
 * login item, what the permission rows open, and when the updates section appears. The fixture
 * points the desktop config folder at a private temporary folder for the whole test, so the
 * launch-at-login entry the tests write never touches the real one. It also flushes deferred
 * deletions so a section switch really destroys the old page.
 */
#include "kit/interface_font.hpp"
#include "qt_support/page_fixture.hpp"
#include "qt_support/shown_widgets.hpp"
#include "qt_support/url_recorder.hpp"
#include "settings/general_settings_view.hpp"
#include "settings/launch_at_login_controller.hpp"
#include "settings/mcp_connection_settings_view.hpp"
#include "settings/privacy_settings_view.hpp"
#include "settings/settings_components.hpp"
#include "settings/settings_view.hpp"
#include "shell/app_navigation.hpp"
#include "shell/main_window.hpp"
#include "support/temporary_folder.hpp"
#include "updates/updater_controller.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QSettings>
#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeZone>
#include <fstream>

namespace corvane {

using testing::namedChild;
using testing::shownPage;

namespace {

namespace fs = std::filesystem;

/// Points XDG_CONFIG_HOME at a folder of the test's own while it lives.
class PrivateConfigHome {
public:
    // The old value is saved before the variable is overwritten, so the destructor can put it
    // back.
    PrivateConfigHome() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            old_ = old;
        }
        setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    }
    // Runs before folder_ is destroyed, so the variable never points at a folder that is already
    // gone.
    ~PrivateConfigHome() {
        if (old_) {
            setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
    }
    // The autostart desktop entry whose presence the launch-at-login controller reads, under the
    // private folder.
    fs::path entryPath() const { return folder_ / "autostart" / "app.corvane.Corvane.desktop"; }

private:
    TemporaryFolder folder_;
    std::optional<std::string> old_;
};

class SettingsViewTest : public testing::PagesTest {
protected:
    /// An entry that starts this very program, which exists and is executable.
    void writeEnabledEntry() const {
        // The autostart folder doesn't exist yet in a fresh temporary folder.
        fs::create_directories(configHome.entryPath().parent_path());
        // Exec names this test program in quotes, so the entry points at a file that exists and
        // can run.
        std::ofstream(configHome.entryPath())
            << "[Desktop Entry]\nType=Application\nExec=\""
            << QCoreApplication::applicationFilePath().toStdString() << "\"\n";
    }

    // Pages left behind by a section switch are only queued for deletion. Delivering the queued
    // DeferredDelete events destroys them now, so the next switch builds a fresh page.
    static void dropDeletedPages() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // A fixture member, so it is set up before the test body builds any controller and torn down
    // after the body's objects are gone.
    PrivateConfigHome configHome;
};

TEST_F(SettingsViewTest, ThreeTabsInOrderStartingOnPrivacy) {
    SettingsView view(model, nullptr);
    QTabWidget* tabs = namedChild<QTabWidget>(view, QStringLiteral("settingsTabs"));
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Privacy"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("MCP"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("General"));
    EXPECT_EQ(tabs->widget(0)->objectName(), QStringLiteral("privacySettings"));
    EXPECT_EQ(tabs->widget(1)->objectName(), QStringLiteral("mcpConnectionSettings"));
    EXPECT_EQ(tabs->widget(2)->objectName(), QStringLiteral("generalSettings"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The MCP tab names the relay beside this running copy.
    auto* connection = qobject_cast<MCPConnectionSettingsView*>(tabs->widget(1));
    ASSERT_NE(connection, nullptr);
    // Built with no explicit configuration, the MCP tab uses the running copy's helper path.
    EXPECT_EQ(connection->configuration().helperPath, MCPConnectionConfiguration::runningCopy().helperPath);
}

/// The three tabs lay their content out alike, at the minimum and at the default size: one column, as
/// wide on a tab that scrolls as on one that does not, starting under the tab bar's left edge, with
/// its dividers ending at its right edge.
TEST_F(SettingsViewTest, EveryTabHasOneContentColumnUnderTheTabBar) {
    AppNavigation navigation(model);
    model.setSelectedSection(AppSection::settings);
    navigation.show();
    // The second size is the default window less a fixed 25 pixels, used in both layout tests.
    const QSize sizes[] = {QSize(AppNavigation::minimumWidth, AppNavigation::minimumHeight),
                           QSize(MainWindow::defaultWidth, MainWindow::defaultHeight - 25)};
    for (const QSize size : sizes) {
        navigation.resize(size);
        QCoreApplication::processEvents();
        auto* tabs = shownPage(navigation)->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
        ASSERT_NE(tabs, nullptr);
        const int tabBarLeft = tabs->tabBar()->mapTo(&navigation, QPoint(0, 0)).x();
        // The first tab's column sets the position and width that every later tab must match.
        std::optional<QRect> first;
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            const std::string where =
                std::to_string(size.width()) + " wide, " + tabs->tabText(tab).toStdString();
            auto* page = tabs->currentWidget()->findChild<SettingsPage*>();
            ASSERT_NE(page, nullptr) << where;
            const QWidget* column = namedChild<QWidget>(page, QStringLiteral("settingsColumn"));
            const QRect place(column->mapTo(&navigation, QPoint(0, 0)), column->size());
            if (!first) {
                first = place;
            }

            EXPECT_EQ(place.left(), first->left()) << where;
            EXPECT_EQ(place.top(), first->top()) << where;
            EXPECT_EQ(place.width(), first->width()) << where;
            // The column begins under the tab bar's left edge, not indented from it.
            EXPECT_EQ(place.left(), tabBarLeft) << where;
            const QList<QFrame*> dividers = column->findChildren<QFrame*>(QStringLiteral("settingsDivider"));
            EXPECT_FALSE(dividers.isEmpty()) << where;
            for (const QFrame* divider : dividers) {
                // Mapping the point at x = width gives the pixel just past the divider's end, and
                // right() + 1 is the pixel just past the column's end, so equal values mean the
                // divider ends exactly at the column's right edge.
                EXPECT_EQ(divider->mapTo(&navigation, QPoint(divider->width(), 0)).x(), place.right() + 1)
                    << where;
            }
        }
    }
}

/// Where each widget of a settings page lies, in the page's scrolled canvas: the parts of every section
/// follow one another without overlapping, each at least as tall as its width needs, and all of them
/// lie inside the canvas, so scrolling to its end shows the last one whole.
void expectLaidOutInOrder(const SettingsPage* page, const std::string& where) {
    // The canvas is the page's scrolled content widget, so positions here ignore the current
    // scroll offset.
    const QWidget* canvas = page->widget();
    const auto place = [canvas](const QWidget* widget) {
        return QRect(widget->mapTo(canvas, QPoint(0, 0)), widget->size());
    };
    const QList<SettingsSectionBlock*> sections = namedChild<QWidget>(page, QStringLiteral("settingsColumn"))->findChildren<SettingsSectionBlock*>();
    ASSERT_FALSE(sections.isEmpty()) << where;
    for (const SettingsSectionBlock* section : sections) {
        // The section's content is taken to be the nested layout that is the second item of the
        // section's layout.
        const QLayout* content = section->layout()->itemAt(1)->layout();
        ASSERT_NE(content, nullptr) << where;
        std::optional<QRect> previous;
        for (int at = 0; at < content->count(); ++at) {
            QLayoutItem* item = content->itemAt(at);
            // Hidden widgets still sit in the layout but take no room, so they are left out of the
            // order.
            if (item->isEmpty()) {
                continue; // hidden
            }
            const QRect shown = item->widget() ? place(item->widget())
                                               : item->geometry().translated(section->mapTo(canvas, QPoint()));
            const std::string part = where + ", " + section->title().toStdString() + " part " + std::to_string(at);
            if (const QWidget* widget = item->widget(); widget && widget->hasHeightForWidth()) {
                // A wrapping label shorter than its heightForWidth would clip its last lines.
                EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << part;
            }
            if (previous) {
                // top ≥ previous bottom + 1 means the parts touch at most and never overlap.
                EXPECT_GE(shown.top(), previous->bottom() + 1) << part;
            }
            // The last pixel row of the canvas is height − 1. A part below it could not be
            // scrolled into view.
            EXPECT_LE(shown.bottom(), canvas->height() - 1) << part;
            previous = shown;
        }
    }
}

/// A tab that is not shown while the window is resized is laid out for the new size when it shows
/// again: growing or shrinking, whichever tab was left for it.
TEST_F(SettingsViewTest, ATabResizedWhileHiddenIsLaidOutAgainWhenShown) {
    const QSize least(AppNavigation::minimumWidth, AppNavigation::minimumHeight);
    const QSize normal(MainWindow::defaultWidth, MainWindow::defaultHeight - 25);
    // Both directions, shrinking and growing, for each of the three tabs in turn.
    const std::pair<QSize, QSize> resizes[] = {{normal, least}, {least, normal}};
    for (const auto& [from, to] : resizes) {
        for (int tab = 0; tab < 3; ++tab) {
            // A fresh navigation per case, so no earlier resize has already laid out the tab under
            // test.
            AppNavigation navigation(model);
            model.setSelectedSection(AppSection::settings);
            navigation.resize(from);
            navigation.show();
            auto* tabs = navigation.currentPage()->findChild<QTabWidget*>(QStringLiteral("settingsTabs"));
            ASSERT_NE(tabs, nullptr);
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            // Switching to the next tab (wrapping 2 to 0) hides the tab under test while the
            // window is resized.
            tabs->setCurrentIndex((tab + 1) % tabs->count());
            QCoreApplication::processEvents();
            navigation.resize(to);
            QCoreApplication::processEvents();
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();

            auto* page = tabs->currentWidget()->findChild<SettingsPage*>();
            ASSERT_NE(page, nullptr);
            const std::string where = tabs->tabText(tab).toStdString() + " from " +
                                      std::to_string(from.width()) + " to " + std::to_string(to.width());
            // columnWidth gives the width the column should have at the page's current width.
            // Matching it shows the column followed the resize.
            EXPECT_EQ(namedChild<QWidget>(page, QStringLiteral("settingsColumn"))->width(),
                      page->columnWidth(page->width()))
                << where;
            expectLaidOutInOrder(page, where);
            model.setSelectedSection(AppSection::dashboard);
            // Leaving the section and flushing deletions destroys this settings page before the
            // next case.
            dropDeletedPages();
        }
    }
}

/// At the window's smallest, in the application's own font, no explanatory text on a settings tab
/// wraps to more than two lines.
TEST_F(SettingsViewTest, CaptionsTakeAtMostTwoLinesAtTheMinimumSize) {
    // The application font is changed for this test only and put back at the end.
    const QFont before = QApplication::font();
    useInterfaceFont();
    TemporaryFolder folder;
    // Update defaults go to an INI file in a temporary folder, not the user's settings.
    QSettings defaults(QString::fromStdString((folder / "defaults.ini").string()), QSettings::IniFormat);
    UpdaterController updater(QUrl(QStringLiteral("https://updates.example.org/feed.json")), defaults);
    {
        LaunchAtLoginController login;
        QTabWidget tabs;
        tabs.addTab(new PrivacySettingsView(model), QStringLiteral("Privacy"));
        tabs.addTab(new MCPConnectionSettingsView(MCPConnectionConfiguration::runningCopy()), QStringLiteral("MCP"));
        tabs.addTab(new GeneralSettingsView(login, &updater), QStringLiteral("General"));
        // The detail column of the smallest window, beside the sidebar.
        AppNavigation sizing(model);
        model.setSelectedSection(AppSection::settings);
        sizing.resize(AppNavigation::minimumWidth, AppNavigation::minimumHeight);
        sizing.show();
        QCoreApplication::processEvents();
        // The tab widget's size inside a minimum-size window is the room each tab really gets, so
        // the standalone tabs are sized to match.
        const QSize detail = sizing.currentPage()->findChild<QTabWidget*>()->size();
        sizing.hide();
        tabs.resize(detail);
        tabs.show();
        int captions = 0;
        for (int tab = 0; tab < tabs.count(); ++tab) {
            tabs.setCurrentIndex(tab);
            QCoreApplication::processEvents();
            for (const QLabel* label : tabs.currentWidget()->findChildren<QLabel*>()) {
                // Captions are SettingsCaption labels, plus labels named "instruction".
                const bool caption = qobject_cast<const SettingsCaption*>(label) != nullptr ||
                                     label->objectName() == QStringLiteral("instruction");
                if (!caption) {
                    continue;
                }
                ++captions;
                const QRect room = label->contentsRect();
                const QFontMetrics metrics(label->font());
                const int lines =
                    metrics.boundingRect(QRect(0, 0, room.width(), 10000), Qt::TextWordWrap, label->text()).height() /
                    metrics.lineSpacing();
                EXPECT_LE(lines, 2) << tabs.tabText(tab).toStdString() << ": " << label->text().toStdString()
                                    << " in " << room.width() << " px, " << metrics.horizontalAdvance(label->text())
                                    << " px on one line";
            }
        }
        // At least six captions must be measured, so the test can't pass by finding none.
        EXPECT_GE(captions, 6);
    }
    QApplication::setFont(before);
}

TEST_F(SettingsViewTest, ReopeningTheSectionShowsPrivacyAgainAndRereadsTheLoginItem) {
    AppNavigation navigation(model);
    model.setSelectedSection(AppSection::settings);
    auto* first = qobject_cast<SettingsView*>(shownPage(navigation));
    ASSERT_NE(first, nullptr);
    // No autostart entry exists yet in the private folder, so launch at login reads as off.
    EXPECT_FALSE(first->login().enabled());
    namedChild<QTabWidget>(first, QStringLiteral("settingsTabs"))->setCurrentIndex(2);
    QCheckBox* toggle = first->findChild<QCheckBox*>(QStringLiteral("launchAtLogin"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());

    // Registered elsewhere while the page is shown: this page keeps what it read.
    writeEnabledEntry();
    EXPECT_FALSE(toggle->isChecked());

    // Leaving and coming back, with deletions flushed in between, builds a new settings page
    // instead of reusing the old one.
    model.setSelectedSection(AppSection::dashboard);
    dropDeletedPages();
    model.setSelectedSection(AppSection::settings);
    dropDeletedPages();
    auto* second = qobject_cast<SettingsView*>(shownPage(navigation));
    ASSERT_NE(second, nullptr);
    // The new page starts on the first tab even though the old one was left on General.
    EXPECT_EQ(namedChild<QTabWidget>(second, QStringLiteral("settingsTabs"))->currentIndex(), 0);
    EXPECT_TRUE(second->login().enabled());
    EXPECT_TRUE(second->findChild<QCheckBox*>(QStringLiteral("launchAtLogin"))->isChecked());
}

TEST_F(SettingsViewTest, EachPermissionRowOpensItsOwnPane) {
    // Only addresses with this scheme are recorded, so clicks open nothing for real.
    testing::UrlRecorder opened(QStringLiteral("x-apple.systempreferences"));
    LaunchAtLoginController login;
    GeneralSettingsView page(login, nullptr);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("Accessibility"), QStringLiteral("Privacy_Accessibility")},
        {QStringLiteral("Automation"), QStringLiteral("Privacy_Automation")},
        {QStringLiteral("Screen Recording"), QStringLiteral("Privacy_ScreenCapture")},
    };
    for (const auto& [title, pane] : rows) {
        auto* row = page.findChild<PermissionSettingsRow*>(QStringLiteral("permission:") + title);
        ASSERT_NE(row, nullptr) << title.toStdString();
        // Every row's button has the same fixed width, so the buttons line up.
        EXPECT_EQ(row->findChild<QPushButton*>()->width(), PermissionSettingsRow::buttonWidth);
        row->findChild<QPushButton*>()->click();
        ASSERT_FALSE(opened.opened.empty());
        EXPECT_EQ(opened.opened.back().toString(),
                  QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + pane);
    }
    // One recorded address per row and no more: each click opened exactly one pane.
    EXPECT_EQ(opened.opened.size(), std::size(rows));
}

TEST_F(SettingsViewTest, UpdatesSectionOnlyWithAnUpdater) {
    LaunchAtLoginController login;
    {
        GeneralSettingsView page(login, nullptr);
        EXPECT_EQ(page.findChild<QCheckBox*>(QStringLiteral("automaticChecks")), nullptr);
        EXPECT_EQ(page.findChild<SettingsSectionBlock*>(QStringLiteral("section:Updates")), nullptr);
        // Without an updater the General tab has a single section, and so only one divider.
        EXPECT_EQ(page.findChildren<QFrame*>(QStringLiteral("settingsDivider")).size(), 1);
    }

    TemporaryFolder folder;
    QSettings defaults(QString::fromStdString((folder / "defaults.ini").string()), QSettings::IniFormat);
    UpdaterController updater(QUrl(QStringLiteral("https://updates.example.org/feed.json")), defaults);
    GeneralSettingsView page(login, &updater);
    ASSERT_NE(page.findChild<SettingsSectionBlock*>(QStringLiteral("section:Updates")), nullptr);
    EXPECT_EQ(page.findChildren<QFrame*>(QStringLiteral("settingsDivider")).size(), 2);
    QStringList captions;
    for (const SettingsCaption* caption : page.findChildren<SettingsCaption*>()) {
        captions << caption->text();
    }
    EXPECT_TRUE(captions.contains(QStringLiteral(
        "Corvane checks updates.example.org for a newer version and tells you when one is available, with a "
        "link to its download page. It downloads and installs nothing itself.")))
        << captions.join('\n').toStdString();
    ASSERT_NE(page.findChild<QPushButton*>(QStringLiteral("checkForUpdates")), nullptr);
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("checkForUpdates"))->text(),
              QStringLiteral("Check for Updates…"));

    // No check yet: the row holds only the button.
    EXPECT_TRUE(namedChild<QLabel>(page, QStringLiteral("lastChecked"))->isHidden());
    EXPECT_FALSE(namedChild<QCheckBox>(page, QStringLiteral("automaticChecks"))->isChecked());

    // A check made: the date shows. (Recent, so turning automatic checks on starts none.)
    defaults.setValue(QStringLiteral("updates/lastUpdateCheckDate"), QDateTime::currentDateTimeUtc());
    emit updater.checkFinished();
    EXPECT_FALSE(namedChild<QLabel>(page, QStringLiteral("lastChecked"))->isHidden());
    EXPECT_TRUE(namedChild<QLabel>(page, QStringLiteral("lastChecked"))
                    ->text()
                    .startsWith(QStringLiteral("Last checked ")));

    // Each click writes straight through to the updater: on, then off again.
    namedChild<QCheckBox>(page, QStringLiteral("automaticChecks"))->click();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(namedChild<QCheckBox>(page, QStringLiteral("automaticChecks"))->isChecked());
    namedChild<QCheckBox>(page, QStringLiteral("automaticChecks"))->click();
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
}

TEST_F(SettingsViewTest, LastCheckedUsesTheAbbreviatedDateAndTheShortTime) {
    // A local evening time is passed in as UTC. The expected "9:41 PM" shows that the text is
    // given in local time in the short twelve-hour format.
    const QDateTime local(QDate(2026, 12, 12), QTime(21, 41));
    const QString text =
        GeneralSettingsView::lastCheckedText(local.toUTC(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Dec 12, 2026 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("9:41"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("PM"))) << text.toStdString();
    // The German locale's abbreviated month with its trailing dot shows the date format follows
    // the locale passed in.
    EXPECT_TRUE(
        GeneralSettingsView::lastCheckedText(local.toUTC(), QLocale(QLocale::German, QLocale::Germany))
            .startsWith(QStringLiteral("12. Dez. 2026")));
}

} // namespace
} // namespace corvane
