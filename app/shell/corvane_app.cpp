#include "shell/corvane_app.hpp"

#include "shell/corvane_menu_bar.hpp"
#include "shell/symbol_icon.hpp"

#include <QApplication>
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
        menu_ = std::make_unique<CorvaneMenuBar>(*model_, [this] { openMainWindow(); });
        tray_ = new QSystemTrayIcon(this);
        tray_->setToolTip(QStringLiteral("Corvane"));
        tray_->setContextMenu(menu_.get());
        connect(model_.get(), &AppModelInterface::statusChanged, this, &CorvaneApp::updateTrayIcon);
        updateTrayIcon();
        tray_->show();
    }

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
    tray_->setIcon(symbolIcon(menuBarExtraSymbol(model_->status())));
}

void CorvaneApp::completeOnboarding(SessionPolicy policy, AppModel::Completion started) {
    firstRun_.complete(policy);
    // The settings in force are the saved ones when a document exists: only the policy changes.
    PrivacyRetentionSettings chosen = model_->settings();
    chosen.sessionPolicy = policy;
    model_->updateSettings(chosen, [this, started = std::move(started)] { model_->start(started); });
}

void CorvaneApp::openMainWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace corvane
