#pragma once

#include "bridge_models/state_enumerations.hpp"

#include <QObject>
#include <QSettings>

namespace corvane {

/// Remembers in the user defaults whether the onboarding was finished, and records the session policy
/// chosen there.
class FirstRunController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* onboardingCompletedKey = "onboardingCompleted";
    static constexpr const char* sessionPolicyKey = "sessionPolicy";

    explicit FirstRunController(QSettings& defaults, QObject* parent = nullptr);

    bool needsOnboarding() const { return needsOnboarding_; }

    /// Writes the chosen policy and the completion flag at once, then ends the onboarding.
    void complete(SessionPolicy policy);

signals:
    void needsOnboardingChanged();

private:
    QSettings& defaults_;
    bool needsOnboarding_;
};

} // namespace corvane
