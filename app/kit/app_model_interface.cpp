/*
 * Holds the application state that pages read. The constructor starts from a placeholder status.
 * Each publish method stores its value and then emits the change signal, so handlers see the new
 * value.
 */
#include "kit/app_model_interface.hpp"

#include "bridge_models/date.hpp"

namespace corvane {

AppModelInterface::AppModelInterface(QObject* parent) : QObject(parent), status_(placeholderStatus()) {}

BridgeStatus AppModelInterface::placeholderStatus() {
    // The date is taken from the clock on each call.
    return BridgeStatus(MCPState::active, TerminalState::notRunning, AutomationPermission::unknown, {}, 0, 0,
                        0, std::nullopt, std::nullopt, currentDate());
}

void AppModelInterface::setSelectedSection(std::optional<AppSection> section) {
    // The signal is emitted only on a real change, so choosing the same section again notifies no
    // one.
    if (selectedSection_ != section) {
        selectedSection_ = section;
        emit selectedSectionChanged();
    }
}

void AppModelInterface::publishStatus(BridgeStatus status) {
    status_ = std::move(status);
    emit statusChanged();
}

void AppModelInterface::publishSessions(std::vector<TerminalSession> sessions) {
    sessions_ = std::move(sessions);
    emit sessionsChanged();
}

void AppModelInterface::publishRecords(std::vector<MCPRequestRecord> records) {
    records_ = std::move(records);
    emit recordsChanged();
}

void AppModelInterface::publishSettings(PrivacyRetentionSettings settings) {
    settings_ = std::move(settings);
    emit settingsChanged();
}

} // namespace corvane
