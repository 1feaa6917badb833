/*
 * Formats request dates as the list's time texts in one locale and time zone. The constructor
 * builds both format strings once, and the date-time format appends the time format to the
 * locale's short date. time and dateTime turn a date into a zoned QDateTime and format it.
 * displayTime chooses between them using the injected clock.
 */
#include "history/request_time_texts.hpp"

#include <chrono>

namespace corvane {

namespace {

/// The locale's long time format without its time-zone part: hours, minutes and seconds in the order
/// and with the separators the locale uses.
QString timeWithSeconds(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar character : format) {
        if (character == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        // A quote toggles literal text in a Qt format, so only an unquoted t, the time-zone field,
        // is skipped; for example "HH:mm:ss t" becomes "HH:mm:ss" after trimming.
        if (!quoted && character == QLatin1Char('t')) {
            continue;
        }
        result += character;
    }
    return result.trimmed();
}

} // namespace

RequestTimeTexts::RequestTimeTexts(QLocale locale, QTimeZone zone, Clock now)
    : locale_(std::move(locale)), zone_(std::move(zone)), now_(std::move(now)),
      timeFormat_(timeWithSeconds(locale_)),
      dateTimeFormat_(locale_.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + timeFormat_) {}

const RequestTimeTexts& RequestTimeTexts::shared() {
    static const RequestTimeTexts texts(QLocale(), QTimeZone::systemTimeZone(), currentDate);
    return texts;
}

QDateTime RequestTimeTexts::local(Date date) const {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds, zone_);
}

QString RequestTimeTexts::time(Date date) const {
    return locale_.toString(local(date), timeFormat_);
}

QString RequestTimeTexts::dateTime(Date date) const {
    return locale_.toString(local(date), dateTimeFormat_);
}

QString RequestTimeTexts::displayTime(Date date) const {
    // Both dates pass through zone_, so the days are compared on the local calendar.
    return local(date).date() == local(now_()).date() ? time(date) : dateTime(date);
}

} // namespace corvane
