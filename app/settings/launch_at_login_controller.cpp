/*
 * Keeps a launch-at-login flag in step with an AutostartEntry: the flag is read from the file at
 * construction and after each successful write or removal. Every attempt, successful or failed,
 * ends by emitting changed so views redraw.
 */
#include "settings/launch_at_login_controller.hpp"

#include "platform/log.hpp"

#include <exception>

namespace corvane {

const QString& LaunchAtLoginController::failureMessage() {
    // A function-local static gives one shared message, built on first use.
    static const QString message =
        QStringLiteral("Login item could not be changed. Review Login Items in System Settings.");
    return message;
}

LaunchAtLoginController::LaunchAtLoginController(QObject* parent)
    : LaunchAtLoginController(AutostartEntry(AutostartEntry::defaultPath(currentEnvironment()),
                                             AutostartEntry::applicationProgram()),
                              parent) {}

// enabled_ is declared after entry_, so entry_ has already been moved in when isEnabled runs here.
LaunchAtLoginController::LaunchAtLoginController(AutostartEntry entry, QObject* parent)
    : QObject(parent), entry_(std::move(entry)), enabled_(entry_.isEnabled()) {}

void LaunchAtLoginController::setEnabled(bool wanted) {
    try {
        if (wanted) {
            entry_.registerEntry();
        } else {
            entry_.unregisterEntry();
        }
    } catch (const std::exception& error) {
        // On failure enabled_ keeps its old value; only the log warning and the fixed message
        // record what happened.
        logging::app().warn("could not {} the login item {}: {}", wanted ? "write" : "remove",
                            entry_.path().string(), error.what());
        errorMessage_ = failureMessage();
        emit changed();
        return;
    }
    // The state is read back rather than set to wanted, so an entry written for a program that no
    // longer exists still reports disabled.
    enabled_ = entry_.isEnabled();
    errorMessage_.reset();
    emit changed();
}

} // namespace corvane
