#include "shell/main_window.hpp"

#include "about/about_panel.hpp"
#include "kit/page_style.hpp"
#include "shell/app_navigation.hpp"
#include "updates/updater_service.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>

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
            fitToScreen(size());
            // Whether the onboarding is finished from the keyboard decides whether the page's first
            // control shows the focus ring once it takes the focus.
            qApp->installEventFilter(this);
        }
        return;
    }
    if (!navigation_) {
        qApp->removeEventFilter(this);
        // The onboarding may be the caller (its "Finish" button): delete it only after it returns.
        if (QWidget* previous = takeCentralWidget()) {
            previous->deleteLater();
        }
        onboarding_ = nullptr;
        navigation_ = new AppNavigation(model_);
        // On a screen smaller than the navigation's minimum the window takes the screen and the
        // pages scroll; elsewhere the area never scrolls, as it is never smaller than the navigation.
        navigationArea_ = new QScrollArea;
        navigationArea_->setObjectName(QStringLiteral("navigationArea"));
        navigationArea_->setFrameShape(QFrame::NoFrame);
        navigationArea_->setWidgetResizable(true);
        navigationArea_->setFocusPolicy(Qt::NoFocus);
        navigationArea_->setWidget(navigation_);
        keepFocusInView(navigationArea_);
        setCentralWidget(navigationArea_);
        fitToScreen(QSize(std::max(width(), defaultWidth), std::max(height(), defaultHeight)));
        // The onboarding held the focus and is gone: the page's first control takes it, as it would
        // in a window opened on the page. The new content shows once the events queued now are
        // handled, and only a shown control takes the focus. Someone who finished with the keyboard
        // sees the ring round it, as after a Tab, so that a second Enter presses nothing unseen.
        if (isVisible()) {
            QMetaObject::invokeMethod(
                this,
                [this, page = QPointer<QWidget>(navigation_->currentPage()),
                 byKeyboard = lastInputByKeyboard_] {
                    if (page) {
                        if (byKeyboard) {
                            setAttribute(Qt::WA_KeyboardFocusChange);
                        }
                        focusFirstControl(page);
                    }
                },
                Qt::QueuedConnection);
        }
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        lastInputByKeyboard_ = true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        lastInputByKeyboard_ = false;
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::focusFirstControl(QWidget* page) {
    // Where the window is smaller than the navigation (a small screen, a large scale), the page's
    // first control may lie beyond the window's edge, and focusing it would scroll the sidebar and
    // the title's start out of view: the first control that shows as the window stands takes the
    // focus, and only where none does, the first one.
    QWidget* first = nullptr;
    for (QWidget* at = page->nextInFocusChain(); at != page; at = at->nextInFocusChain()) {
        if (page->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus) && at->isEnabled() &&
            at->isVisibleTo(this)) {
            if (at->visibleRegion() == QRegion(at->rect())) {
                first = at;
                break;
            }
            if (!first) {
                first = at;
            }
        }
    }
    if (first) {
        first->setFocus(Qt::TabFocusReason);
    }
}

QMargins MainWindow::frameAllowance() const {
    // The window manager's frame: known once the window is shown; before, room for a title bar and
    // thin borders is kept.
    const int border = 4;
    const QMargins estimate(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
    const QMargins known = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return {std::max(known.left(), estimate.left()), std::max(known.top(), estimate.top()),
            std::max(known.right(), estimate.right()), std::max(known.bottom(), estimate.bottom())};
}

QSize MainWindow::availableRoom() const {
    const QScreen* shownOn = screen();
    if (!shownOn) {
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    }
    const QMargins frame = frameAllowance();
    const QSize available = shownOn->availableGeometry().size();
    return {std::max(1, available.width() - frame.left() - frame.right()),
            std::max(1, available.height() - frame.top() - frame.bottom())};
}

void MainWindow::fitToScreen(QSize wanted) {
    const QSize room = availableRoom();
    if (navigationArea_) {
        const QSize besideContent(0, menuBar()->sizeHint().height());
        const QSize roomForContent = room - besideContent;
        const QSize least = navigation_->minimumSize().expandedTo(navigation_->minimumSizeHint());
        navigationArea_->setMinimumSize(least.boundedTo(roomForContent));
        // Where the navigation fits, the area never shows a scroll bar, as the window was before.
        const auto policy = [](bool fits) { return fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded; };
        navigationArea_->setHorizontalScrollBarPolicy(policy(least.width() <= roomForContent.width()));
        navigationArea_->setVerticalScrollBarPolicy(policy(least.height() <= roomForContent.height()));
    }
    const QRect before = frameGeometry();
    resize(wanted.boundedTo(room));
    // A shown window grows round its middle (the onboarding's, where the window manager put it),
    // kept inside the screen's work area.
    if (isVisible() && screen()) {
        const QRect place =
            grownFrame(before, size().grownBy(frameAllowance()), screen()->availableGeometry());
        if (place.topLeft() != before.topLeft()) {
            move(place.topLeft());
        }
    }
}

QRect MainWindow::grownFrame(const QRect& before, QSize grown, const QRect& available) {
    const auto inside = [](int wanted, int low, int high) { return std::max(low, std::min(wanted, high)); };
    const int x = inside(before.x() + (before.width() - grown.width()) / 2, available.left(),
                         available.right() + 1 - grown.width());
    const int y = inside(before.y() + (before.height() - grown.height()) / 2, available.top(),
                         available.bottom() + 1 - grown.height());
    return {QPoint(x, y), grown};
}

} // namespace corvane
