/*
 * Starts the application. It first makes sure only one copy runs per user, and a second launch
 * asks the running copy to show its window and then leaves. Only a copy holding the instance lock
 * builds the QApplication, sets up fonts, style and icons, and starts the updater. That copy then
 * shows the main window and runs the event loop. SIGTERM and SIGINT are routed through a socket
 * pair into that loop so they end it through a normal quit.
 */
#include "kit/button_enter_key.hpp"
#include "kit/corvane_style.hpp"
#include "kit/interface_font.hpp"
#include "kit/symbol_icon.hpp"
#include "platform/log.hpp"
#include "shell/application_log.hpp"
#include "shell/corvane_app.hpp"
#include "shell/single_instance_lock.hpp"
#include "shell/window_activation.hpp"
#include "updates/updater_service.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket pair: the signal handler writes to end 1, and a QSocketNotifier on end 0 wakes the
// event loop.
int signalPipe[2] = {-1, -1};

// Only writes one byte, since write is async-signal-safe; the actual quit happens later on the
// event loop.
void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the application through its normal quit, so its clean-up runs.
void quitOnTerminationSignals(QApplication& application) {
    // If the pair cannot be made, no handlers are installed and both signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
        // The byte is never read, so the level-triggered notifier would fire again; disabling it
        // makes one quit per run.
        notifier->setEnabled(false);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace corvane;

    // One copy per user: a second one asks the running copy to show its window and leaves, before it
    // touches the control socket.
    const Environment environment = currentEnvironment();
    startApplicationLog(environment);
    spdlog::logger& log = logging::app();

    std::filesystem::path privateFolder;
    // Without a private folder there is nowhere for the lock or the activation socket, so start-up
    // ends with status 1.
    try {
        privateFolder = SingleInstanceLock::privateFolder(environment);
    } catch (const std::exception& error) {
        log.error("Corvane: no private folder for the control socket and the instance lock ({})",
                  error.what());
        return 1;
    }
    const std::filesystem::path activationSocket = privateFolder / WindowActivation::socketFileName;
    auto [outcome, instanceLock] =
        SingleInstanceLock::acquire(privateFolder / SingleInstanceLock::lockFileName);
    // Another copy holds the lock; this one exits with 0 whether or not that copy answered.
    if (outcome == SingleInstanceLock::Outcome::heldByAnotherCopy) {
        if (!WindowActivation::requestShow(activationSocket)) {
            log.error("Corvane is already running but did not answer the request to show its window");
        }
        return 0;
    }
    // Any outcome other than acquired or held elsewhere is a failure to take the lock.
    if (outcome != SingleInstanceLock::Outcome::acquired) {
        log.error("Corvane: cannot take the instance lock {}",
                  (privateFolder / SingleInstanceLock::lockFileName).string());
        return 1;
    }
    // A write to a closed socket then returns an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Started without a display (by a relay on a headless machine, say), the bridge still serves.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        // With no display and no platform named, Qt would fail to start a GUI, so the offscreen
        // platform is used.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // Everything below needs the QApplication, and the icon theme setup must come after it.
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_APP_VERSION));
    useInterfaceFont();
    useApplicationStyle();
    useButtonEnterKey();
    useSymbolIconTheme();
    QApplication::setWindowIcon(symbolIcon("terminal.fill"));
    quitOnTerminationSignals(application);

    // The main window is shown before exec so it is visible when the event loop starts.
    UpdaterService::shared().startUpdater(QUrl(QStringLiteral(CORVANE_UPDATE_FEED_URL)));

    QSettings defaults(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    AppModelContext context(currentDate);
    context.environment = environment;
    CorvaneApp corvane(defaults, std::move(context));
    WindowActivation activation(activationSocket);
    QObject::connect(&activation, &WindowActivation::showRequested, &corvane, [&corvane, &log] {
        log.info("showing the main window for a second launch");
        corvane.openMainWindow();
    });
    corvane.mainWindow().show();
    return QApplication::exec();
}
