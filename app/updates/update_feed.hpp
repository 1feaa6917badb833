#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvane {

/// The update feed: a small JSON object {"version": "1.2.3", "page": "https://..."} naming the latest
/// version and the page it can be downloaded from. Nothing is ever downloaded from that page.
struct UpdateFeed {
    QString version;
    QUrl page;
};

/// Reads a feed document; no value when it is not such an object, the version is not a dotted list of
/// numbers, or the page is not a secure web address.
std::optional<UpdateFeed> parseUpdateFeed(const QByteArray& document);

/// Compares dotted version numbers ("1.0.3" < "1.0.10", "1.1" == "1.1.0"): negative, zero or positive.
int compareVersions(const QString& left, const QString& right);

/// What one check found.
struct UpdateCheckResult {
    /// `feedUnreadable`: no document came (no network, no such address, too large);
    /// `feedMalformed`: a document came that is not a feed.
    enum class Kind { upToDate, newerVersion, feedUnreadable, feedMalformed };
    Kind kind = Kind::feedUnreadable;
    UpdateFeed feed;

    bool failed() const { return kind == Kind::feedUnreadable || kind == Kind::feedMalformed; }
};

/// The check's verdict for the running version, given the feed document when it could be fetched.
UpdateCheckResult evaluateUpdateFeed(const std::optional<QByteArray>& document,
                                     const QString& currentVersion);

/// The texts of the dialog that reports a check.
struct UpdateCheckMessage {
    QString text;
    QString informativeText;
};

UpdateCheckMessage updateCheckMessage(const UpdateCheckResult& result, const QString& currentVersion);

} // namespace corvane
