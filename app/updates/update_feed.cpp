/*
 * Checks an update feed. It parses a JSON object holding a dotted version and an https page,
 * compares that version numerically with the running one, and turns the outcome into a title and
 * an HTML-escaped message. A failed fetch and a failed parse stay separate kinds, so the message
 * can tell the user which one happened.
 */
#include "updates/update_feed.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

namespace corvane {

namespace {

bool isDottedVersion(const QString& version) {
    // Allows one to four dot-separated numbers of up to nine digits each, so every part fits a
    // qlonglong. For example, "1.2.3" passes, while "1.2.3-beta" and "v1" do not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    return pattern.match(version).hasMatch();
}

} // namespace

std::optional<UpdateFeed> parseUpdateFeed(const QByteArray& document) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    // Both invalid JSON and valid JSON that is not an object, such as an array, make the feed
    // malformed.
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue page = object.value(QStringLiteral("page"));
    if (!version.isString() || !page.isString() || !isDottedVersion(version.toString())) {
        return std::nullopt;
    }
    // StrictMode rejects addresses with characters that tolerant parsing would silently correct;
    // after that, only https with a non-empty host is accepted.
    const QUrl pageUrl(page.toString(), QUrl::StrictMode);
    if (!pageUrl.isValid() || pageUrl.scheme() != QStringLiteral("https") || pageUrl.host().isEmpty()) {
        return std::nullopt;
    }
    return UpdateFeed{version.toString(), pageUrl};
}

int compareVersions(const QString& left, const QString& right) {
    const QStringList leftParts = left.split(QLatin1Char('.'));
    const QStringList rightParts = right.split(QLatin1Char('.'));
    const qsizetype count = std::max(leftParts.size(), rightParts.size());
    for (qsizetype index = 0; index < count; ++index) {
        // Missing parts count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, so "1.10"
        // is newer than "1.9". A part that is not numeric also reads as 0.
        const qlonglong a = index < leftParts.size() ? leftParts[index].toLongLong() : 0;
        const qlonglong b = index < rightParts.size() ? rightParts[index].toLongLong() : 0;
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return 0;
}

UpdateCheckResult evaluateUpdateFeed(const std::optional<QByteArray>& document,
                                     const QString& currentVersion) {
    UpdateCheckResult result;
    if (!document) {
        result.kind = UpdateCheckResult::Kind::feedUnreadable;
        return result;
    }
    const std::optional<UpdateFeed> feed = parseUpdateFeed(*document);
    if (!feed) {
        result.kind = UpdateCheckResult::Kind::feedMalformed;
        return result;
    }
    result.feed = *feed;
    // Only a strictly greater feed version counts as newer; an equal or older one reports up to
    // date.
    result.kind = compareVersions(feed->version, currentVersion) > 0 ? UpdateCheckResult::Kind::newerVersion
                                                                     : UpdateCheckResult::Kind::upToDate;
    return result;
}

UpdateCheckMessage updateCheckMessage(const UpdateCheckResult& result, const QString& currentVersion) {
    switch (result.kind) {
    case UpdateCheckResult::Kind::upToDate:
        return {
            QObject::tr("Corvane is up to date."),
            QObject::tr("Version %1 is the newest version available.").arg(currentVersion.toHtmlEscaped())};
    case UpdateCheckResult::Kind::newerVersion: {
        // The encoded address and both versions are HTML-escaped before they go into rich text, so
        // a feed value cannot add markup.
        const QString page = QString::fromUtf8(result.feed.page.toEncoded()).toHtmlEscaped();
        // The address has a line of its own that never breaks, so that it reads (and is copied) whole.
        const QString link =
            QStringLiteral("<p style=\"white-space: pre\"><a href=\"%1\">%1</a></p>").arg(page);
        return {QObject::tr("A newer version of Corvane is available."),
                QObject::tr("Version %1 is available; you have version %2. Download it from:")
                        .arg(result.feed.version.toHtmlEscaped(), currentVersion.toHtmlEscaped()) +
                    link};
    }
    case UpdateCheckResult::Kind::feedMalformed:
        return {QObject::tr("The update feed could not be understood."),
                QObject::tr("It does not name a version and a secure download page. Try again later.")};
    // Unreadable breaks out to the final return, which also covers any kind the switch does not
    // list.
    case UpdateCheckResult::Kind::feedUnreadable:
        break;
    }
    return {QObject::tr("The update feed could not be read."),
            QObject::tr("Check your network connection and try again later.")};
}

} // namespace corvane
