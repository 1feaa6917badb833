/*
 * Decides when to read the update feed and reports what it found. An hourly timer and a first
 * zero-delay call both reach scheduledCheck, which goes ahead only when automatic checks are on
 * and no stored check date lies within the last day. checkForUpdates skips those conditions.
 * runCheck keeps at most one request open, caps the feed at 64 KiB and passes the bytes, or
 * nothing, to evaluateUpdateFeed. A check that read a feed stores its date in the settings.
 */
#include "updates/updater_controller.hpp"

#include "updates/update_feed.hpp"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <utility>

namespace corvane {

namespace {

const QString automaticKey = QStringLiteral("updates/automaticallyChecksForUpdates");
const QString lastCheckKey = QStringLiteral("updates/lastUpdateCheckDate");
constexpr qint64 maximumFeedBytes = 64 * 1024;
constexpr int checkIntervalSeconds = 24 * 60 * 60;

} // namespace

UpdaterController::UpdaterController(QUrl feedUrl, QSettings& defaults, QObject* parent)
    : QObject(parent), feedUrl_(std::move(feedUrl)), defaults_(defaults) {
    // The hourly tick only asks whether a check is due; the 24-hour rule in scheduledCheck
    // decides, so a due check starts within an hour.
    schedule_.setInterval(60 * 60 * 1000);
    connect(&schedule_, &QTimer::timeout, this, &UpdaterController::scheduledCheck);
}

void UpdaterController::start() {
    schedule_.start();
    // A zero delay makes the first check run from the event loop, after start has returned.
    QTimer::singleShot(0, this, &UpdaterController::scheduledCheck);
}

void UpdaterController::checkForUpdates() {
    runCheck(true);
}

bool UpdaterController::automaticallyChecksForUpdates() const {
    return defaults_.value(automaticKey, false).toBool();
}

void UpdaterController::setAutomaticallyChecksForUpdates(bool enabled) {
    defaults_.setValue(automaticKey, enabled);
    if (enabled) {
        scheduledCheck();
    }
}

std::optional<QDateTime> UpdaterController::lastUpdateCheckDate() const {
    const QDateTime date = defaults_.value(lastCheckKey).toDateTime();
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

void UpdaterController::scheduledCheck() {
    if (!automaticallyChecksForUpdates()) {
        return;
    }
    const std::optional<QDateTime> last = lastUpdateCheckDate();
    // Example: last check at 10:00 UTC, tick at 09:30 the next day gives 84600 s, below 86400, so
    // it is skipped; the 10:30 tick runs. A stored date in the future gives a negative difference
    // and is skipped too.
    if (last && last->secsTo(QDateTime::currentDateTimeUtc()) < checkIntervalSeconds) {
        return;
    }
    runCheck(false);
}

void UpdaterController::runCheck(bool userInitiated) {
    if (checking_) {
        // A second request is not queued; the code only remembers that a user asked, so the
        // running check's outcome is shown.
        userWaiting_ = userWaiting_ || userInitiated;
        return;
    }
    checking_ = true;
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
    }
    QNetworkRequest request(feedUrl_);
    request.setTransferTimeout(15000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumFeedBytes) {
            // The abort ends the reply with an error, so the finished handler gets no document and
            // reports the feed as unreadable.
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] {
        reply->deleteLater();
        checking_ = false;
        // The exchange clears the waiting flag so it covers this one check only.
        const bool shown = userInitiated || std::exchange(userWaiting_, false);
        std::optional<QByteArray> document;
        if (reply->error() == QNetworkReply::NoError) {
            // Reading one byte past the limit separates a body of exactly 64 KiB from a longer
            // one.
            document = reply->read(maximumFeedBytes + 1);
            if (document->size() > maximumFeedBytes) {
                document.reset();
            }
        }
        const UpdateCheckResult result = evaluateUpdateFeed(document, QStringLiteral(CORVANE_APP_VERSION));
        // Only a check that read a feed counts as made; after a failed one the schedule tries again.
        if (!result.failed()) {
            defaults_.setValue(lastCheckKey, QDateTime::currentDateTimeUtc());
        }
        // A background check speaks up only when there is something new.
        if (shown || result.kind == UpdateCheckResult::Kind::newerVersion) {
            showResult(result);
        }
        emit checkFinished();
    });
}

void UpdaterController::showResult(const UpdateCheckResult& result) {
    const UpdateCheckMessage message = updateCheckMessage(result, QStringLiteral(CORVANE_APP_VERSION));
    auto* box = new QMessageBox(result.failed() ? QMessageBox::Warning : QMessageBox::Information,
                                tr("Software Update"), message.text, QMessageBox::Ok);
    // The box is shown without blocking and frees itself when closed; its rich text can carry a
    // link the user may follow.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    box->setInformativeText(message.informativeText);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->show();
}

} // namespace corvane
