// The real application (its model, bridge, socket server and main window over the real terminal
// script) with its pages worked the way a user works them, by commands read one JSON line at a time
// on standard input. Each command is answered with one JSON line on standard output:
//   {"open": "History"}                      clicks the section in the sidebar
//   {"historyRows": true}                    the History list's rows, after the next poll round
//   {"refreshSessions": true}                clicks the Sessions page's Refresh
//   {"sessionRows": true}                    the Sessions list's rows
//   {"choosePermission": "blocked", "sessionId": "..."}  picks the value in that row's picker
//   {"toggle": "Send to busy sessions"}     clicks that box on the Settings section's Privacy tab and
//                                            answers once the bridge's settings hold the change
//   {"copy": "Copy configuration"}          clicks that button on the Settings section's MCP tab and
//                                            answers with the clipboard's text and the helper path shown
//   {"helpSnippets": true}                  the texts of the Help page's code blocks
// The end-to-end test starts it in private folders and drives the bridge through the relay.
#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_core/privacy_settings_store.hpp"
#include "help/help_view.hpp"
#include "history/history_view.hpp"
#include "platform/user_folders.hpp"
#include "qt_support/shown_widgets.hpp"
#include "qt_support/terminal_script_context.hpp"
#include "sessions/sessions_view.hpp"
#include "settings/privacy_settings_view.hpp"
#include "settings/settings_components.hpp"
#include "settings/settings_view.hpp"
#include "shell/app_navigation.hpp"
#include "shell/corvane_app.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace {

using corvane::testing::namedChild;
using corvane::testing::shownNavigation;
using corvane::testing::shownPage;
using corvane::testing::shownSection;

using namespace corvane;
using nlohmann::json;

/// Runs the event loop until the signal has come once.
template <class Sender, class Signal> void waitFor(Sender* sender, Signal signal) {
    // A local loop runs until the signal fires; the single-shot connection drops itself after one
    // emission, so the loop is quit only once. A signal that came before this call is not seen, so
    // it must be called before the awaited change happens.
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit, Qt::SingleShotConnection);
    loop.exec();
}

// Turns one parsed JSON command into clicks and key presses on the shown main window and reads the
// answer back from the widgets; it holds only a reference to the app.
class Driver : public QObject {
public:
    explicit Driver(CorvaneApp& app) : app_(app) {}

    // The first known key found, in this order, picks the command; other keys such as sessionId
    // are read only by the command that needs them. A page that is not shown gives an error
    // object, while a key of the wrong type throws and main answers with the exception's text.
    json handle(const json& command) {
        if (command.contains("open")) {
            return open(QString::fromStdString(command["open"].get<std::string>()));
        }
        if (command.contains("historyRows")) {
            // Waits for the model's next poll round before reading, so the rows include what that
            // round brought.
            waitFor(&app_.model(), &AppModel::polled);
            return historyRows();
        }
        if (command.contains("refreshSessions")) {
            auto* page = currentPage<SessionsView>();
            if (!page) {
                return {{"error", "the Sessions page is not shown"}};
            }
            QTest::mouseClick(namedChild<QPushButton>(page, QStringLiteral("refreshButton")), Qt::LeftButton);
            // The rows are read only after the model reports changed sessions, so they show the
            // refreshed list.
            waitFor(&app_.model(), &AppModelInterface::sessionsChanged);
            return sessionRows();
        }
        if (command.contains("sessionRows")) {
            return sessionRows();
        }
        if (command.contains("choosePermission")) {
            return choosePermission(command["sessionId"].get<std::string>(),
                                    QString::fromStdString(command["choosePermission"].get<std::string>()));
        }
        if (command.contains("toggle")) {
            return toggle(QString::fromStdString(command["toggle"].get<std::string>()));
        }
        if (command.contains("copy")) {
            return copy(QString::fromStdString(command["copy"].get<std::string>()));
        }
        if (command.contains("helpSnippets")) {
            return helpSnippets();
        }
        return {{"error", "unknown command"}};
    }

private:
    // Loads the settings file from the application support folder afresh and compares it with the
    // model's settings; a load that throws counts as not matching.
    bool savedSettingsAreShown() {
        try {
            return PrivacySettingsStore(applicationSupportFolder(currentEnvironment()) / "settings.json",
                                        currentDate)
                       .load() == app_.model().settings();
        } catch (const std::exception&) {
            return false; // not written yet
        }
    }

    // Null when the onboarding is shown instead of the navigation, or when a page of another type
    // is current.
    template <class Page> Page* currentPage() {
        AppNavigation* navigation = shownNavigation(app_.mainWindow());
        return navigation ? qobject_cast<Page*>(shownPage(*navigation)) : nullptr;
    }

    json open(const QString& section) {
        AppNavigation* navigation = shownNavigation(app_.mainWindow());
        if (!navigation) {
            return {{"error", "the onboarding is shown"}};
        }
        QListWidget* sidebar = namedChild<QListWidget>(navigation, QStringLiteral("sidebar"));
        // The sidebar item must match the text exactly; the click lands at the centre of that
        // item's rectangle in viewport coordinates, as a mouse would.
        const QList<QListWidgetItem*> found = sidebar->findItems(section, Qt::MatchExactly);
        if (found.isEmpty()) {
            return {{"error", "no such section"}};
        }
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                          sidebar->visualItemRect(found.front()).center());
        // Answers with the section the navigation shows after the click, so a click that changed
        // nothing reports the old section.
        return {{"shown", std::string(rawValue(shownSection(*navigation)))}};
    }

    json historyRows() {
        auto* page = currentPage<HistoryView>();
        if (!page) {
            return {{"error", "the History page is not shown"}};
        }
        json rows = json::array();
        // Tool names come from column 0 of the view's model, while status, request id and client
        // come from the view's record at the same row, so both are taken to list requests in the
        // same order.
        const QAbstractItemModel* list =
            namedChild<RecentRequestsView>(page, QStringLiteral("recentRequests"))->model();
        for (int row = 0; row < list->rowCount(); ++row) {
            const MCPRequestRecord& shown =
                namedChild<RecentRequestsView>(page, QStringLiteral("recentRequests"))
                    ->requests()
                    .record(row);
            rows.push_back({{"tool", list->index(row, 0).data().toString().toStdString()},
                            {"status", std::string(rawValue(shown.status))},
                            {"requestId", shown.requestId.uuidString()},
                            {"client", shown.client.name}});
        }
        return {{"rows", rows}};
    }

    json sessionRows() {
        auto* page = currentPage<SessionsView>();
        if (!page) {
            return {{"error", "the Sessions page is not shown"}};
        }
        json rows = json::array();
        for (const SessionRow* row : page->rows()) {
            const QLabel* title = row->findChild<QLabel*>(QStringLiteral("sessionTitle"));
            // titleFormat reads plain only for Qt::PlainText; any other format, rich or automatic,
            // reads as markup.
            rows.push_back({{"sessionId", row->sessionId().uuidString()},
                            {"title", title->text().toStdString()},
                            {"titleFormat", title->textFormat() == Qt::PlainText ? "plain" : "markup"},
                            {"permission", namedChild<QComboBox>(row, QStringLiteral("permissionPicker"))
                                               ->currentText()
                                               .toStdString()}});
        }
        return {{"rows", rows}};
    }

    json choosePermission(const std::string& sessionId, const QString& permission) {
        auto* page = currentPage<SessionsView>();
        if (!page) {
            return {{"error", "the Sessions page is not shown"}};
        }
        for (SessionRow* row : page->rows()) {
            if (row->sessionId().uuidString() != sessionId) {
                continue;
            }
            QComboBox* picker = namedChild<QComboBox>(row, QStringLiteral("permissionPicker"));
            // findText compares the shown text, so the permission must be given as the picker
            // shows it; -1 means no such choice.
            const int wanted = picker->findText(permission);
            if (wanted < 0) {
                return {{"error", "no such permission"}};
            }
            // Step through the choices with the arrow keys, as a user of the keyboard does.
            picker->setFocus();
            // The direction is chosen once: from index 0 to 2 that is two Down presses. Each press
            // must change the session's permission, since the loop waits for sessionsChanged
            // before the next press.
            const Qt::Key key = wanted > picker->currentIndex() ? Qt::Key_Down : Qt::Key_Up;
            while (picker->currentIndex() != wanted) {
                QTest::keyClick(picker, key);
                waitFor(&app_.model(), &AppModelInterface::sessionsChanged);
            }
            // Rows are read again after the last change, so the answer shows the chosen
            // permission.
            return sessionRows();
        }
        return {{"error", "no such session row"}};
    }

    json toggle(const QString& label) {
        auto* settings = currentPage<SettingsView>();
        auto* privacy =
            settings ? qobject_cast<PrivacySettingsView*>(
                           namedChild<QTabWidget>(settings, QStringLiteral("settingsTabs"))->currentWidget())
                     : nullptr;
        if (!privacy) {
            return {{"error", "the Privacy settings tab is not shown"}};
        }
        QCheckBox* box = privacy->findChild<QCheckBox*>(QStringLiteral("toggle:") + label);
        if (!box) {
            return {{"error", "no such toggle"}};
        }
        // A click on the box's indicator, where a user clicks.
        QStyleOptionButton option;
        // initFrom gives the style the box's geometry and state, so the indicator's rectangle
        // comes out in the box's own coordinates.
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
        // The page saves in the background: wait until the saved settings are the ones shown.
        while (!savedSettingsAreShown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return {{"checked", box->isChecked()}};
    }

    json copy(const QString& title) {
        auto* settings = currentPage<SettingsView>();
        if (!settings) {
            return {{"error", "the Settings section is not shown"}};
        }
        // Switches to the tab at index 1, where the copy buttons and the helperPath label are
        // looked for.
        namedChild<QTabWidget>(settings, QStringLiteral("settingsTabs"))->setCurrentIndex(1);
        QWidget* tab = namedChild<QTabWidget>(settings, QStringLiteral("settingsTabs"))->currentWidget();
        auto* button = tab->findChild<SettingsCopyButton*>(QStringLiteral("copy:") + title);
        if (!button) {
            return {{"error", "no such copy button"}};
        }
        // Clearing first means that an empty copied text shows the click put nothing on the
        // clipboard, rather than text left from before.
        QGuiApplication::clipboard()->clear();
        button->click();
        return {{"copied", QGuiApplication::clipboard()->text().toStdString()},
                {"helperPath", tab->findChild<QLabel*>(QStringLiteral("helperPath"))->text().toStdString()}};
    }

    json helpSnippets() {
        auto* help = currentPage<HelpView>();
        if (!help) {
            return {{"error", "the Help section is not shown"}};
        }
        json texts = json::array();
        // Every QLabel named codeText under the Help page, in the order findChildren gives them.
        for (const QLabel* code : help->findChildren<QLabel*>(QStringLiteral("codeText"))) {
            texts.push_back(code->text().toStdString());
        }
        return {{"snippets", texts}};
    }

    CorvaneApp& app_;
};

} // namespace

// Takes the terminal script's path as its only argument; any other count of arguments exits with
// status 2.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <TerminalBridge.lua>\n", argv[0]);
        return 2;
    }
    // The offscreen platform lets the window run without a display, unless the caller has already
    // chosen a platform.
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // With SIGPIPE ignored, writing an answer to a standard output whose reader has gone does not
    // kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    // The organization and application names are set before the QSettings store is built from the
    // same names, and the app is given that store.
    QSettings defaults(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    CorvaneApp app(defaults, testing::terminalScriptContext(argv[1]));
    app.mainWindow().resize(1000, 700);
    app.mainWindow().show();

    Driver driver(app);
    // Commands arrive through a notifier on standard input inside the Qt event loop, so the
    // widgets are driven on the GUI thread.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        // End of input, or a failed read, quits the application.
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        // The notifier stays off while a command runs: handle spins nested event loops, and a new
        // activation there would start a second command in the middle of the first.
        input.setEnabled(false);
        json answer;
        try {
            answer = driver.handle(json::parse(line));
        } catch (const std::exception& error) {
            // Parse errors and exceptions thrown while handling become an error answer, so every
            // input line gets exactly one answer line.
            answer = {{"error", error.what()}};
        }
        // std::endl flushes, so the reader sees each answer as soon as it is written.
        std::cout << answer.dump() << std::endl;
        input.setEnabled(true);
    });
    // The ready line tells the reader that the window is shown and commands may now be sent.
    std::cout << json{{"ready", true}}.dump() << std::endl;
    return QApplication::exec();
}
