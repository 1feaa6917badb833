/*
 * Keeps the first-run state in the user's settings. It reads the completion flag once, at
 * construction. complete() then writes the chosen policy and the flag, and reports the change to
 * listeners.
 */
#include "onboarding/first_run_controller.hpp"

namespace corvane {

// A missing key reads as false, so a fresh profile needs onboarding.
FirstRunController::FirstRunController(QSettings& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults),
      needsOnboarding_(!defaults.value(QString::fromLatin1(onboardingCompletedKey), false).toBool()) {}

void FirstRunController::complete(SessionPolicy policy) {
    defaults_.setValue(QString::fromLatin1(sessionPolicyKey), policy == SessionPolicy::selective
                                                                  ? QStringLiteral("selective")
                                                                  : QStringLiteral("safe"));
    defaults_.setValue(QString::fromLatin1(onboardingCompletedKey), true);
    // Syncing writes both values to storage now rather than at some later point.
    defaults_.sync();
    // The signal fires only on the change from needed to done, not on a repeated completion.
    if (needsOnboarding_) {
        needsOnboarding_ = false;
        emit needsOnboardingChanged();
    }
}

} // namespace corvane
