#pragma once

#include "bridge_models/state_enumerations.hpp"

#include <QObject>
#include <optional>

namespace corvane {

/// The onboarding's state: the step shown and the policy chosen. It persists nothing.
class OnboardingViewModel : public QObject {
    Q_OBJECT
public:
    enum class Step { scope = 0, permission = 1, policy = 2, connection = 3 };

    /// The step with that integer value, for 0 to 3 only.
    static std::optional<Step> stepFromValue(int value);

    explicit OnboardingViewModel(QObject* parent = nullptr) : QObject(parent) {}

    Step step() const { return step_; }
    SessionPolicy policy() const { return policy_; }
    void setPolicy(SessionPolicy policy);

    /// One step forward; nothing at the last step.
    void next();
    /// One step back; nothing at the first step.
    void back();

signals:
    void stepChanged();
    void policyChanged();

private:
    Step step_ = Step::scope;
    SessionPolicy policy_ = SessionPolicy::safe;
};

} // namespace corvane
