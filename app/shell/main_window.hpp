#pragma once

#include "onboarding/first_run_controller.hpp"
#include "onboarding/onboarding_view.hpp"
#include "shell/app_model_interface.hpp"

#include <QMainWindow>

namespace corvane {

class AppNavigation;

/// The main window: the onboarding while the first run needs it, the navigation afterwards, and the
/// application menu with "About Corvane" and "Check for Updates…".
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModelInterface& model, FirstRunController& firstRun, OnboardingView::Completion complete,
               QWidget* parent = nullptr);

    OnboardingView* onboarding() const { return onboarding_; }
    AppNavigation* navigation() const { return navigation_; }

private:
    void showContent();

    AppModelInterface& model_;
    FirstRunController& firstRun_;
    OnboardingView::Completion complete_;
    OnboardingView* onboarding_ = nullptr;
    AppNavigation* navigation_ = nullptr;
};

} // namespace corvane
