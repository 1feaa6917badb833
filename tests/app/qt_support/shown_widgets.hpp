#pragma once

#include "kit/app_section.hpp"
#include "onboarding/onboarding_view.hpp"
#include "shell/app_navigation.hpp"
#include "shell/main_window.hpp"

#include <QLayout>
#include <QMessageBox>
#include <QObject>
#include <QStackedWidget>
#include <QString>
#include <array>
#include <stdexcept>
#include <utility>

namespace corvane::testing {

/// The descendant of `parent` with the object name and the type. A test that reaches for a control
/// the page does not have fails there (the exception ends the test) rather than on a null pointer.
template <class T> T* namedChild(const QObject& parent, const QString& name) {
    T* child = parent.findChild<T*>(name);
    if (!child) {
        throw std::runtime_error("no child named " + name.toStdString() + " under " +
                                 parent.objectName().toStdString());
    }
    return child;
}

template <class T> T* namedChild(const QObject* parent, const QString& name) {
    return namedChild<T>(*parent, name);
}

/// The confirmation or alert that the widget presents, or null when none is on screen (a closed one
/// waits for its deletion hidden).
inline QMessageBox* shownMessageBox(const QWidget& presenter) {
    for (QMessageBox* box : presenter.findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

/// The onboarding while the window shows it, else null.
inline OnboardingView* shownOnboarding(const MainWindow& window) {
    return window.centralWidget() ? window.centralWidget()->findChild<OnboardingView*>() : nullptr;
}

/// The navigation once the window shows it, else null.
inline AppNavigation* shownNavigation(const MainWindow& window) {
    return window.centralWidget() ? window.centralWidget()->findChild<AppNavigation*>() : nullptr;
}

/// The page that the navigation shows beside its sidebar.
inline QWidget* shownPage(const AppNavigation& navigation) {
    QLayout* area = namedChild<QWidget>(navigation, QStringLiteral("pageArea"))->layout();
    return area && area->count() > 0 ? area->itemAt(0)->widget() : nullptr;
}

/// The section whose page the navigation shows, told by the page's object name.
inline AppSection shownSection(const AppNavigation& navigation) {
    static constexpr std::array pages{
        std::pair{AppSection::dashboard, "dashboard"}, std::pair{AppSection::sessions, "sessions"},
        std::pair{AppSection::history, "history"},     std::pair{AppSection::settings, "settings"},
        std::pair{AppSection::help, "help"},
    };
    const QWidget* page = shownPage(navigation);
    for (const auto& [section, name] : pages) {
        if (page && page->objectName() == QLatin1String(name)) {
            return section;
        }
    }
    throw std::runtime_error("the navigation shows no section's page");
}

/// Whether the page shows its empty state in place of its list.
inline bool showsEmptyState(const QWidget& page) {
    auto* emptyState = namedChild<QWidget>(page, QStringLiteral("emptyState"));
    auto* stack = qobject_cast<QStackedWidget*>(emptyState->parentWidget());
    return stack && stack->currentWidget() == emptyState;
}

} // namespace corvane::testing
