#pragma once

#include "settings/autostart_entry.hpp"

#include <QObject>
#include <QString>
#include <optional>

namespace corvane {

/// Whether the application starts at login, and the switch that changes it. It reads the login
/// item's state once when it is made; pages redraw from it when it announces a change.
class LaunchAtLoginController : public QObject {
    Q_OBJECT
public:
    static const QString& failureMessage();

    /// Over the user's own autostart entry for this application.
    explicit LaunchAtLoginController(QObject* parent = nullptr);
    explicit LaunchAtLoginController(AutostartEntry entry, QObject* parent = nullptr);

    bool enabled() const { return enabled_; }
    /// The message of the last change when it failed; none after a success or before any change.
    const std::optional<QString>& errorMessage() const { return errorMessage_; }

    /// Registers or removes the login item. A failure keeps `enabled` and sets the message; a success
    /// reads the state anew and clears it.
    void setEnabled(bool wanted);

signals:
    void changed();

private:
    AutostartEntry entry_;
    bool enabled_ = false;
    std::optional<QString> errorMessage_;
};

} // namespace corvane
