#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// A point in time. Stored documents write it as ISO 8601, messages as seconds since 2001-01-01T00:00:00Z.
using Date = std::chrono::system_clock::time_point;

/// 2001-01-01T00:00:00Z, the origin of the seconds form.
Date referenceDate();

/// Seconds (with fraction) from 2001-01-01T00:00:00Z to `date`.
double secondsSinceReferenceDate(Date date);

/// The point in time `seconds` after 2001-01-01T00:00:00Z, rounded to whole microseconds (the
/// precision a double keeps for present-day dates, so a microsecond date survives the round trip).
/// Non-finite values, and values beyond the range a Date holds (about 1678 to 2262), give no value.
std::optional<Date> dateFromSecondsSinceReferenceDate(double seconds);

/// Whether an ISO 8601 date keeps the fraction of a second.
enum class ISOFraction {
    /// At least three fraction digits, as many as the date needs (up to nine): "2026-01-02T03:04:05.123Z".
    kept,
    /// Whole seconds, the fraction dropped: "2026-01-02T03:04:05Z".
    dropped,
};

/// The date in UTC as ISO 8601, "2026-01-02T03:04:05.123Z" or with the fraction dropped.
std::string iso8601String(Date date, ISOFraction fraction = ISOFraction::kept);

/// Reads "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or an offset "+HH:MM" / "-HH:MM" / "+HHMM".
/// A date beyond the range a Date holds gives no value.
std::optional<Date> dateFromISO8601(std::string_view text);

/// The system clock: the current time cut to whole microseconds, so that it survives both JSON date
/// forms unchanged. The one clock the application gives its components.
Date currentDate();

} // namespace corvane
