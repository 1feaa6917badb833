#pragma once

#include "kit/app_model_interface.hpp"

#include <QWidget>

class QListWidget;
class QVBoxLayout;

namespace corvane {

/// The main window's content after onboarding: a sidebar of the sections and the page of the
/// selected one. The selection lives in the model; an empty selection shows the dashboard.
class AppNavigation : public QWidget {
    Q_OBJECT
public:
    /// Wide enough that no explanatory text of a settings tab wraps to more than two lines.
    static constexpr int minimumWidth = 920;
    static constexpr int minimumHeight = 560;

    explicit AppNavigation(AppModelInterface& model, QWidget* parent = nullptr);

    /// The page shown now.
    QWidget* currentPage() const { return page_; }

private:
    void followModel();
    void showPage(AppSection section);

    AppModelInterface& model_;
    QListWidget* sidebar_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
    QWidget* page_ = nullptr;
    AppSection shownSection_ = AppSection::dashboard;
};

} // namespace corvane
