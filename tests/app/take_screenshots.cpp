// Takes the pictures of the main window, the tray menu, the About window and the onboarding shown in docs/:
// the real application model over the real terminal script, in private folders with a private tmux server.
// Run it under a display (for example `xvfb-run -a corvane-app-screenshots <docs folder> <terminal script>`).
#include "about/about_panel.hpp"
#include "bridge_core/bridge_coordinator.hpp"
#include "bridge_models/call_bound.hpp"
#include "bridge_models/client_identity.hpp"
#include "bridge_models/session_creation_kind.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/tool_inputs.hpp"
#include "bridge_models/uuid.hpp"
#include "help/help_view.hpp"
#include "kit/corvane_style.hpp"
#include "kit/interface_font.hpp"
#include "kit/symbol_icon.hpp"
#include "list_page_screenshots.hpp"
#include "qt_support/qt_test_support.hpp"
#include "qt_support/shown_widgets.hpp"
#include "qt_support/terminal_script_context.hpp"
#include "settings/mcp_connection_configuration.hpp"
#include "settings/settings_view.hpp"
#include "shell/app_navigation.hpp"
#include "shell/corvane_app.hpp"
#include "shell/corvane_tray_menu.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>

namespace {

using corvane::testing::namedChild;

// Runs 50 rounds of event processing, each capped at 20 ms and followed by a 5 ms sleep, so
// layouts, timers and queued slots can finish. Each call takes at least 250 ms.
void settle() {
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // No event loop runs here, so pages put aside by deleteLater() must be deleted by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
}

// Settles first so the grab shows the finished layout. It prints the outcome and returns it so
// callers can chain it into their running result.
bool save(QWidget& window, const QString& file) {
    settle();
    const bool saved = window.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(file));
    return saved;
}

/// Saves the dialog that is open (the window manager's title bar is not part of the picture) and
/// cancels it.
bool saveDialog(const QString& file) {
    // Only a QMessageBox that is the active modal widget counts. Rejecting it afterwards means the
    // action that opened it is not confirmed.
    settle();
    auto* dialog = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!dialog) {
        std::printf("no dialog open for %s\n", qPrintable(file));
        return false;
    }
    const bool saved = save(*dialog, file);
    dialog->reject();
    settle();
    return saved;
}

/// The Privacy tab's two dialogs: the sensitive-data warning and the clear-history confirmation.
bool privacyDialogScreenshots(QWidget& window, const QString& output) {
    auto* persist = window.findChild<QCheckBox*>(QStringLiteral("toggle:Persist request metadata"));
    auto* commands = window.findChild<QCheckBox*>(QStringLiteral("toggle:Store command bodies"));
    auto* clear = window.findChild<QPushButton*>(QStringLiteral("clearHistory"));
    // Any of the three controls not found by object name makes the whole step fail.
    if (!persist || !commands || !clear) {
        return false;
    }
    persist->click();
    settle();
    // Turning on command bodies after persisting metadata is what opens the sensitive-data warning
    // that is saved next.
    commands->click();
    bool ok = saveDialog(output + QStringLiteral("/settings-privacy-warning.png"));
    clear->click();
    // saveDialog comes before "&& ok", so it runs even when the first picture failed.
    ok = saveDialog(output + QStringLiteral("/settings-privacy-clear.png")) && ok;
    // Clicking the metadata toggle again restores the setting it had before.
    persist->click();
    return ok;
}

/// The Help page in Korean under a Korean locale, taken by a second run of this program.
bool koreanHelpScreenshot(const QString& output) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables take precedence over LANG in locale selection, so they are removed to let
    // LANG alone pick Korean.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("LANG"), QStringLiteral("ko_KR.UTF-8"));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child starts with the --korean-help mode that main checks for, and it writes into the
    // same output folder. The result counts only when the child finishes within two minutes with
    // exit code 0.
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--korean-help"), output});
    return run.waitForFinished(120000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

int takeKoreanHelp(int argc, char* argv[], const QString& output) {
    using namespace corvane;
    // A fresh QApplication in the child process picks up the Korean locale from its environment.
    QApplication application(argc, argv);
    useInterfaceFont();
    useApplicationStyle();
    useSymbolIconTheme();
    HelpView help(MCPConnectionConfiguration::runningCopy());
    // A missing Korean button is skipped, and the page is saved in whatever language it shows.
    if (QPushButton* korean = help.findChild<QPushButton*>(QStringLiteral("language:korean"))) {
        korean->click();
    }
    help.resize(760, 900);
    help.show();
    return save(help, output + QStringLiteral("/help-ko-locale.png")) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace corvane;
    // The child mode is checked before the usage check because both calls pass three arguments.
    if (argc == 3 && std::string_view(argv[1]) == "--korean-help") {
        return takeKoreanHelp(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <TerminalBridge.lua>\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);

    // Every private folder lives under this temporary root, which is removed when main returns.
    QTemporaryDir root;
    for (const char* name : {"run", "data", "config", "tmp", "tmux"}) {
        QDir(root.path()).mkdir(QString::fromLatin1(name));
        ::chmod(qPrintable(root.filePath(QString::fromLatin1(name))), 0700);
    }
    // These are set before QApplication and the terminal script start, so the application and the
    // tmux server it launches use only these folders.
    for (const auto& [variable, name] : {std::pair{"XDG_RUNTIME_DIR", "run"},
                                         {"XDG_DATA_HOME", "data"},
                                         {"XDG_CONFIG_HOME", "config"},
                                         {"TMPDIR", "tmp"},
                                         {"TMUX_TMPDIR", "tmux"}}) {
        setenv(variable, qPrintable(root.filePath(QString::fromLatin1(name))), 1);
    }

    QApplication application(argc, argv);
    useInterfaceFont();
    useApplicationStyle();
    useSymbolIconTheme();
    QApplication::setWindowIcon(symbolIcon("terminal.fill"));
    // Settings are read from an INI file inside the temporary root, so the user's own settings are
    // never touched.
    QSettings defaults(root.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    auto app = std::make_unique<CorvaneApp>(defaults, testing::terminalScriptContext(argv[2]));
    MainWindow& window = app->mainWindow();
    window.show();
    // The result accumulates with "save(...) && ok", so every later picture is still taken after
    // one fails.
    bool ok = save(window, output + QStringLiteral("/onboarding.png"));
    // Maximised (or, with no window manager to maximise it, as large), the onboarding stays centred.
    const QSize normalSize = window.size();
    window.showMaximized();
    settle();
    // An unchanged size means nothing maximised the window, so it is enlarged by hand instead.
    if (window.size() == normalSize) {
        window.resize(1280, 860);
    }
    ok = save(window, output + QStringLiteral("/onboarding-maximised.png")) && ok;
    window.showNormal();
    window.resize(normalSize);

    bool started = false;
    // Onboarding completes asynchronously, and the wait lasts until its completion callback has
    // run.
    app->completeOnboarding(SessionPolicy::safe, [&] { started = true; });
    testing::waitUntil([&] { return started; });
    // One window session is created so the main window has something to list.
    app->model().coordinator().createSession(CallBound::startingNow(CallBound::toolCallLimit), UUID::random(),
                                             ClientIdentitySummary("Screenshot"),
                                             CreateSessionInput(SessionCreationKind::window, std::nullopt));
    // Two refreshes: a status shows the outcome of the requests made before it.
    for (int round = 0; round < 2; ++round) {
        bool refreshed = false;
        app->model().refreshAll([&] { refreshed = true; });
        testing::waitUntil([&] { return refreshed; });
    }
    // The size is kept a little above the navigation minimum so the layout matches the smallest
    // normal window.
    window.resize(AppNavigation::minimumWidth + 80, AppNavigation::minimumHeight + 40);
    ok = save(window, output + QStringLiteral("/main-window.png")) && ok;

    // The tray menu, opened and left open for two rounds of the status poll: it must still be the
    // same open menu with the same items.
    {
        CorvaneTrayMenu menu(app->model(), {});
        menu.popup(QPoint(40, 40));
        const QList<QAction*> items = menu.actions();
        int polls = 0;
        // Each emission of polled counts one round of the status poll while the menu stays open.
        QObject::connect(&app->model(), &AppModel::polled, &menu, [&] { ++polls; });
        testing::waitUntil([&] { return polls >= 2; });
        // The count is checked again so a wait that ended early still counts as a failure.
        // Comparing the QAction pointers detects a menu that was rebuilt even if it looks the
        // same.
        const bool stayedOpen = polls >= 2 && menu.isVisible() && menu.actions() == items;
        std::printf("tray menu %s after %d poll rounds\n", stayedOpen ? "still open" : "CLOSED or rebuilt",
                    polls);
        ok = stayedOpen && save(menu, output + QStringLiteral("/tray-menu.png")) && ok;
        menu.hide();
    }

    // The dashboard while active and while paused.
    app->model().setSelectedSection(AppSection::dashboard);
    ok = save(window, output + QStringLiteral("/dashboard-active.png")) && ok;
    bool paused = false;
    app->model().pauseOrResume([&] { paused = true; });
    testing::waitUntil([&] { return paused; });
    // The paused picture counts only if the model's status really reports paused.
    ok = app->model().status().mcpState == MCPState::paused && ok;
    ok = save(window, output + QStringLiteral("/dashboard-paused.png")) && ok;
    // Resuming returns the bridge to active for the remaining pictures.
    bool resumed = false;
    app->model().pauseOrResume([&] { resumed = true; });
    testing::waitUntil([&] { return resumed; });

    AboutPanel::show();
    // The panel shown by the static call is fetched back. If none is open, the step fails.
    if (AboutPanel* about = AboutPanel::current()) {
        ok = save(*about, output + QStringLiteral("/about.png")) && ok;
        about->close();
    } else {
        ok = false;
    }

    // The Help page in each language: the window, then the whole page.
    app->model().setSelectedSection(AppSection::help);
    window.resize(AppNavigation::minimumWidth + 80, AppNavigation::minimumHeight + 240);
    for (const auto& [language, name] :
         {std::pair{HelpLanguage::english, "en"}, std::pair{HelpLanguage::korean, "ko"}}) {
        // Each language segment's object name is "language:" followed by the language's raw value,
        // and the short name labels the files.
        QPushButton* segment = window.findChild<QPushButton*>(QStringLiteral("language:") +
                                                              QString::fromLatin1(rawValue(language)));
        if (segment) {
            segment->click();
        }
        settle();
        ok = save(window, output + QStringLiteral("/help-%1.png").arg(QLatin1String(name))) && ok;
        // The helpContent widget is saved on its own to get the whole page, not only the part
        // visible in the window.
        if (QWidget* page = window.findChild<QWidget*>(QStringLiteral("helpContent"))) {
            ok = save(*page, output + QStringLiteral("/help-%1-full.png").arg(QLatin1String(name))) && ok;
        }
    }

    app->model().setSelectedSection(AppSection::settings);
    settle();
    if (auto* settings = window.findChild<SettingsView*>()) {
        window.resize(AppNavigation::minimumWidth + 180, AppNavigation::minimumHeight + 300);
        // The names follow the tab order, so tab 0 is saved as settings-privacy.
        const QString names[] = {QStringLiteral("settings-privacy"), QStringLiteral("settings-mcp"),
                                 QStringLiteral("settings-general")};
        for (int tab = 0; tab < namedChild<QTabWidget>(settings, QStringLiteral("settingsTabs"))->count();
             ++tab) {
            namedChild<QTabWidget>(settings, QStringLiteral("settingsTabs"))->setCurrentIndex(tab);
            ok = save(window, output + QStringLiteral("/%1.png").arg(names[tab])) && ok;
        }
        // Going back to the first tab makes the two privacy dialogs open over the Privacy tab.
        namedChild<QTabWidget>(settings, QStringLiteral("settingsTabs"))->setCurrentIndex(0);
        ok = privacyDialogScreenshots(window, output) && ok;
    } else {
        ok = false;
    }

    app->model().setSelectedSection(AppSection::history);
    settle();
    // The history clear button opens a confirmation, which saveDialog saves and then cancels.
    if (auto* clear = window.findChild<QPushButton*>(QStringLiteral("clearButton"))) {
        clear->click();
        ok = saveDialog(output + QStringLiteral("/history-clear.png")) && ok;
    } else {
        ok = false;
    }

    // The application model is destroyed before the list-page pictures are taken with the same
    // save function.
    app.reset();
    ok = takeListPageScreenshots(output, save) && ok;
    ok = koreanHelpScreenshot(output) && ok;
    // With TMUX_TMPDIR set, tmux places its default socket under tmux-<effective uid>. The server
    // started during the run is killed through that socket so it does not outlive the program.
    const QString tmuxSocket = root.filePath(QStringLiteral("tmux/tmux-%1/default").arg(::geteuid()));
    if (QFile::exists(tmuxSocket)) {
        std::system(qPrintable(QStringLiteral("tmux -S '%1' kill-server").arg(tmuxSocket)));
    }
    // Exit code 0 means every picture and check succeeded, and 1 means at least one failed.
    return ok ? 0 : 1;
}
