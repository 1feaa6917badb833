#pragma once

#include "onboarding/onboarding_view_model.hpp"

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace corvane {

/// The four-step introduction shown in the main window on first run. Its only result is the chosen
/// session policy, handed to the completion callback by "Finish".
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    using Completion = std::function<void(SessionPolicy)>;

    explicit OnboardingView(Completion complete, QWidget* parent = nullptr);

    OnboardingViewModel& viewModel() { return viewModel_; }

private:
    void primaryAction();
    void showStep();
    QWidget* makeStep(const QString& title, const char* symbol, QWidget* body);

    OnboardingViewModel viewModel_;
    Completion complete_;
    QStackedWidget* steps_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QPushButton* primaryButton_ = nullptr;
    QRadioButton* safeOption_ = nullptr;
    QRadioButton* selectiveOption_ = nullptr;
};

} // namespace corvane
