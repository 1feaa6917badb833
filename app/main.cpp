#include "shell/corvane_app.hpp"
#include "shell/single_instance_lock.hpp"
#include "shell/symbol_icon.hpp"
#include "updates/updater_service.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the application through its normal quit, so its clean-up runs.
void quitOnTerminationSignals(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
        notifier->setEnabled(false);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace corvane;

    // One copy per user: a second one leaves at once, before it touches the socket.
    const Environment environment = currentEnvironment();
    std::optional<SingleInstanceLock> instanceLock;
    if (const auto lockFile = SingleInstanceLock::defaultLockFile(environment)) {
        auto [outcome, lock] = SingleInstanceLock::acquire(*lockFile);
        if (outcome == SingleInstanceLock::Outcome::heldByAnotherCopy) {
            return 0;
        }
        instanceLock = std::move(lock);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Started without a display (by a relay on a headless machine, say), the bridge still serves.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_APP_VERSION));
    useSymbolIconTheme();
    QApplication::setWindowIcon(symbolIcon("terminal.fill"));
    quitOnTerminationSignals(application);

    UpdaterService::shared();

    QSettings defaults(QStringLiteral("Corvane"), QStringLiteral("Corvane"));
    AppModelContext context;
    context.environment = environment;
    CorvaneApp corvane(defaults, std::move(context));
    // With a tray icon the application lives on when its window is closed, as a menu-bar extra does.
    QApplication::setQuitOnLastWindowClosed(corvane.trayIcon() == nullptr);
    corvane.mainWindow().show();
    return QApplication::exec();
}
