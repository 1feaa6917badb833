#pragma once

#include "bridge_models/clock.hpp"

#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace corvane {

/// The two time formats of the request list, each made once: a time with hours, minutes and seconds,
/// and a short date with that time, both in one locale and time zone.
class RequestTimeTexts {
public:
    RequestTimeTexts(QLocale locale, QTimeZone zone, Clock now);

    /// The one instance every list shares: the user's locale and time zone, the system clock.
    static const RequestTimeTexts& shared();

    /// The time alone (hours, minutes and seconds in the locale's order).
    QString time(Date date) const;
    /// The short date followed by the time.
    QString dateTime(Date date) const;
    /// The time alone when the date falls on the current local calendar day, else the date and time.
    QString displayTime(Date date) const;

private:
    QDateTime local(Date date) const;

    QLocale locale_;
    QTimeZone zone_;
    Clock now_;
    QString timeFormat_;
    QString dateTimeFormat_;
};

} // namespace corvane
