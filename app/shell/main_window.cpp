#include "shell/main_window.hpp"

#include "about/about_panel.hpp"
#include "shell/app_navigation.hpp"
#include "updates/updater_service.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QMenuBar>

namespace corvane {

MainWindow::MainWindow(AppModelInterface& model, FirstRunController& firstRun,
                       OnboardingView::Completion complete, QWidget* parent)
    : QMainWindow(parent), model_(model), firstRun_(firstRun), complete_(std::move(complete)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Corvane"));

    QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Corvane"));
    QAction* about = appMenu->addAction(tr("About Corvane"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [] { AboutPanel::show(); });
    QAction* check = appMenu->addAction(tr("Check for Updates\u2026"));
    check->setMenuRole(QAction::ApplicationSpecificRole);
    connect(check, &QAction::triggered, this, [] {
        if (UpdaterController* controller = UpdaterService::shared().controller()) {
            controller->checkForUpdates();
        }
    });
    appMenu->addSeparator();
    QAction* quit = appMenu->addAction(tr("Quit Corvane"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    connect(&firstRun_, &FirstRunController::needsOnboardingChanged, this, &MainWindow::showContent);
    showContent();
}

void MainWindow::showContent() {
    if (firstRun_.needsOnboarding()) {
        if (!onboarding_) {
            onboarding_ = new OnboardingView([this](SessionPolicy policy) {
                if (complete_) {
                    complete_(policy);
                }
            });
            // The onboarding keeps its size and stays in the middle of a larger or maximised window.
            auto* centred = new QWidget;
            centred->setObjectName(QStringLiteral("onboardingArea"));
            auto* layout = new QGridLayout(centred);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(onboarding_, 0, 0, Qt::AlignCenter);
            setCentralWidget(centred);
            adjustSize();
        }
        return;
    }
    if (!navigation_) {
        // The onboarding may be the caller (its "Finish" button): delete it only after it returns.
        if (QWidget* previous = takeCentralWidget()) {
            previous->deleteLater();
        }
        onboarding_ = nullptr;
        navigation_ = new AppNavigation(model_);
        setCentralWidget(navigation_);
        resize(std::max(width(), 960), std::max(height(), 640));
    }
}

} // namespace corvane
