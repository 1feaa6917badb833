#pragma once

#include "bridge_models/bridge_status.hpp"
#include "bridge_models/mcp_request_record.hpp"
#include "bridge_models/privacy_retention_settings.hpp"
#include "bridge_models/state_enumerations.hpp"
#include "bridge_models/terminal_session.hpp"
#include "bridge_models/uuid.hpp"
#include "kit/app_section.hpp"

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

/// What the pages see of the application model: its published values, each with a change signal
/// emitted on the main thread, and the actions the pages start. Pages keep no copy of the data.
class AppModelInterface : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void()>;

    explicit AppModelInterface(QObject* parent = nullptr);

    const BridgeStatus& status() const { return status_; }
    const std::vector<TerminalSession>& sessions() const { return sessions_; }
    const std::vector<MCPRequestRecord>& records() const { return records_; }
    const PrivacyRetentionSettings& settings() const { return settings_; }

    std::optional<AppSection> selectedSection() const { return selectedSection_; }
    void setSelectedSection(std::optional<AppSection> section);

    /// Publishes the status, the sessions, the history and the settings anew from the bridge. The
    /// completion runs on the main thread after the last publication.
    virtual void refreshAll(Completion done = {}) = 0;

    /// Pauses the bridge's change operations when the published status is active, resumes them when it
    /// is paused, then refreshes.
    virtual void pauseOrResume(Completion done = {}) = 0;

    /// Normalizes the settings, publishes them at once and saves them in the background.
    virtual void saveSettingsFromUI(const PrivacyRetentionSettings& settings, Completion done = {}) = 0;

    /// Sets one session's permission (a refused change is dropped), then refreshes.
    virtual void setPermission(SessionPermission permission, const UUID& sessionId, Completion done = {}) = 0;

    /// Brings the session's tab to the front as the application's own recorded request, then refreshes.
    virtual void focus(const UUID& sessionId, Completion done = {}) = 0;

    /// Empties the request history and deletes its document; the empty list is published even when
    /// the deletion fails.
    virtual void clearHistory(Completion done = {}) = 0;

    /// The status shown before the first publication: active, the terminal not running, nothing counted.
    static BridgeStatus placeholderStatus();

signals:
    void statusChanged();
    void sessionsChanged();
    void recordsChanged();
    void settingsChanged();
    void selectedSectionChanged();

protected:
    void publishStatus(BridgeStatus status);
    void publishSessions(std::vector<TerminalSession> sessions);
    void publishRecords(std::vector<MCPRequestRecord> records);
    void publishSettings(PrivacyRetentionSettings settings);

private:
    BridgeStatus status_;
    std::vector<TerminalSession> sessions_;
    std::vector<MCPRequestRecord> records_;
    PrivacyRetentionSettings settings_;
    std::optional<AppSection> selectedSection_ = AppSection::dashboard;
};

} // namespace corvane
