#pragma once

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

struct UpdateCheckResult;

/// A minimal updater: reads a JSON feed at a fixed address and tells the user, in its own dialog,
/// whether a newer version exists. It downloads and installs nothing. Automatic checks are off until
/// the user turns them on.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    UpdaterController(QUrl feedUrl, QSettings& defaults, QObject* parent = nullptr);

    /// Starts the schedule of automatic checks (they run only while the flag is on).
    void start();

    /// A check asked for by the user: its outcome is always shown.
    void checkForUpdates();

    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool enabled);

    /// When a check last read the feed; a check that could not read it leaves the date alone.
    std::optional<QDateTime> lastUpdateCheckDate() const;

    QUrl feedUrl() const { return feedUrl_; }

signals:
    void checkFinished();

private:
    void runCheck(bool userInitiated);
    void scheduledCheck();
    void showResult(const UpdateCheckResult& result);

    QUrl feedUrl_;
    QSettings& defaults_;
    QNetworkAccessManager* network_ = nullptr;
    QTimer schedule_;
    bool checking_ = false;
    /// The user asked for a check while another one ran: that one's outcome is shown.
    bool userWaiting_ = false;
};

} // namespace corvane
