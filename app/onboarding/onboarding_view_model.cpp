/*
 * Holds the onboarding's step and chosen policy. Each setter and each move emits a signal only
 * when a value actually changes. The step is clamped to the four enum values.
 */
#include "onboarding/onboarding_view_model.hpp"

namespace corvane {

std::optional<OnboardingViewModel::Step> OnboardingViewModel::stepFromValue(int value) {
    // Only 0 to 3 are steps; any other value gives no step.
    if (value < 0 || value > 3) {
        return std::nullopt;
    }
    return static_cast<Step>(value);
}

void OnboardingViewModel::setPolicy(SessionPolicy policy) {
    if (policy_ != policy) {
        policy_ = policy;
        emit policyChanged();
    }
}

void OnboardingViewModel::next() {
    const int value = static_cast<int>(step_);
    // Steps 0 to 2 advance; at 3 (connection) nothing changes and nothing is emitted.
    if (value <= 2) {
        step_ = static_cast<Step>(value + 1);
        emit stepChanged();
    }
}

void OnboardingViewModel::back() {
    const int value = static_cast<int>(step_);
    // Only steps 1 to 3 go back, so scope stays the first step.
    if (value >= 1) {
        step_ = static_cast<Step>(value - 1);
        emit stepChanged();
    }
}

} // namespace corvane
