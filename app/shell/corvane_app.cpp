#include "shell/corvane_app.hpp"

#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "kit/symbol_icon.hpp"
#include "shell/corvane_tray_menu.hpp"

#include <QApplication>
#include <QCursor>
#include <QSystemTrayIcon>

namespace corvane {

CorvaneApp::CorvaneApp(QSettings& defaults, AppModelContext context, QObject* parent)
    : QObject(parent), defaults_(defaults), firstRun_(defaults) {
    context.defaults = &defaults;
    model_ = std::make_unique<AppModel>(StartupPermissionPrompter(), std::move(context));
    window_ = std::make_unique<MainWindow>(*model_, firstRun_,
                                           [this](SessionPolicy policy) { completeOnboarding(policy); });
    window_->setWindowIcon(symbolIcon("terminal.fill"));

    const bool menuBarEnabled = defaults_.value(QString::fromLatin1(menuBarEnabledKey), true).toBool();
    if (menuBarEnabled && QSystemTrayIcon::isSystemTrayAvailable()) {
        menu_ = std::make_unique<CorvaneTrayMenu>(*model_, [this] { openMainWindow(); });
        tray_ = new QSystemTrayIcon(this);
        tray_->setToolTip(QStringLiteral("Corvane"));
        tray_->setContextMenu(menu_.get());
        // A click opens the menu too, as a menu-bar extra does; the context-menu click opens it already.
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) {
                menu_->popup(QCursor::pos());
            }
        });
        connect(model_.get(), &AppModelInterface::statusChanged, this, &CorvaneApp::updateTrayIcon);
        updateTrayIcon();
        tray_->show();
    }

    // The bridge serves MCP clients in the background: closing the window, with or without a tray,
    // never ends it; only Quit, SIGTERM and SIGINT do.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { model_->prepareForTermination(); });
    }
}

CorvaneApp::~CorvaneApp() {
    if (tray_) {
        tray_->hide();
        tray_->setContextMenu(nullptr);
    }
    menu_.reset();
    window_.reset();
    model_.reset();
}

void CorvaneApp::updateTrayIcon() {
    // The poll publishes every second: the picture is only set again when the pause state changed.
    const MCPState state = model_->status().mcpState;
    if (trayState_ != state) {
        trayState_ = state;
        tray_->setIcon(menuBarExtraIcon(model_->status()));
    }
}

void CorvaneApp::completeOnboarding(SessionPolicy policy, AppModel::Completion started) {
    firstRun_.complete(policy);
    // The settings in force are the saved ones when a document exists: only the policy changes.
    PrivacyRetentionSettings chosen = model_->settings();
    chosen.sessionPolicy = policy;
    model_->updateSettings(chosen, [this, started = std::move(started)] { model_->start(started); });
}

void CorvaneApp::openMainWindow() {
    if (window_->isMinimized()) {
        window_->showNormal();
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace corvane
