#pragma once

#include "kit/app_model_interface.hpp"
#include "onboarding/first_run_controller.hpp"
#include "onboarding/onboarding_view.hpp"

#include <QMainWindow>

class QScrollArea;

namespace corvane {

class AppNavigation;

/// The main window: the onboarding while the first run needs it, the navigation afterwards, and the
/// application menu with "About Corvane" and "Check for Updates…".
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModelInterface& model, FirstRunController& firstRun, OnboardingView::Completion complete,
               QWidget* parent = nullptr);

    /// The size the window opens at once the onboarding is done, where the screen has room for it.
    static constexpr int defaultWidth = 960;
    static constexpr int defaultHeight = 640;

    /// The room for the window on its screen's available area, its frame left out.
    QSize availableRoom() const;
    /// The window manager's frame round the window, or room for one before it is known.
    QMargins frameAllowance() const;

    /// Where a window whose frame was `before` lies once its frame grows to `grown`: round the same
    /// middle, moved inside `available` where it would reach past an edge (to its top-left corner
    /// where it is larger).
    static QRect grownFrame(const QRect& before, QSize grown, const QRect& available);

protected:
    /// Notes, while the onboarding shows, whether the last input came from the keyboard or a pointer.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showContent();
    /// Takes `wanted`, or the screen's room where that is smaller; the navigation's minimum then
    /// gives way to the room, and its pages scroll.
    void fitToScreen(QSize wanted);
    /// Gives the focus to the first control of `page` that Tab stops at and that shows whole in the
    /// window, or to the first that Tab stops at where none shows whole.
    void focusFirstControl(QWidget* page);

    AppModelInterface& model_;
    FirstRunController& firstRun_;
    OnboardingView::Completion complete_;
    OnboardingView* onboarding_ = nullptr;
    AppNavigation* navigation_ = nullptr;
    QScrollArea* navigationArea_ = nullptr;
    bool lastInputByKeyboard_ = false;
};

} // namespace corvane
