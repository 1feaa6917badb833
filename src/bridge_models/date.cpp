/*
 * Converts Date to and from its two written forms, seconds since 2001-01-01 as a double and ISO
 * 8601 text, and reads the current time. The parsing helpers share a position cursor that each
 * advances only past what it accepted, and both readers end in representableDate, so a value
 * outside the range of Date gives no value instead of overflowing.
 */
#include "bridge_models/date.hpp"

#include <charconv>
#include <cmath>

namespace corvane {

namespace {

using namespace std::chrono;

// 31 years from 1970 with 8 leap days: 11323 days times 86400 seconds.
constexpr std::int64_t referenceUnixSeconds = 978307200; // 2001-01-01T00:00:00Z

// Reads exactly `count` ASCII digits, no sign, into `value`; on failure `position` stays put, and
// reading 2 digits of "7a" fails at 'a'.
bool readDigits(std::string_view text, std::size_t& position, std::size_t count, int& value) {
    if (position + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    position += count;
    return true;
}

/// `whole` plus `fraction` as a Date, or no value when Date cannot represent it (its clock counts
/// nanoseconds, so it spans only some 292 years either side of 1970).
std::optional<Date> representableDate(sys_seconds whole, nanoseconds fraction) {
    // One second inside each end, so adding a fraction of at most one second to an accepted
    // `whole` cannot pass Date's limits.
    constexpr auto earliest = ceil<seconds>(Date::min().time_since_epoch()) + seconds(1);
    constexpr auto latest = floor<seconds>(Date::max().time_since_epoch()) - seconds(1);
    if (whole.time_since_epoch() < earliest || whole.time_since_epoch() > latest) {
        return std::nullopt;
    }
    return Date(duration_cast<Date::duration>(whole.time_since_epoch()) +
                duration_cast<Date::duration>(fraction));
}

// Consumes `c` only when it is the next character; at the end of the text it fails.
bool expect(std::string_view text, std::size_t& position, char c) {
    if (position < text.size() && text[position] == c) {
        ++position;
        return true;
    }
    return false;
}

} // namespace

Date referenceDate() {
    return Date(duration_cast<Date::duration>(seconds(referenceUnixSeconds)));
}

double secondsSinceReferenceDate(Date date) {
    // Whole seconds are taken from 1970 first: the difference to 2001 in the clock's nanoseconds
    // would overflow for dates before about 1709.
    const auto sinceEpoch = date.time_since_epoch();
    // floor keeps the fraction non-negative: 0.25 s before 1970 becomes -1 whole second plus 0.75
    // s, giving -978307201 + 0.75.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = duration_cast<nanoseconds>(sinceEpoch - wholeSeconds);
    return static_cast<double>(wholeSeconds.count() - referenceUnixSeconds) +
           static_cast<double>(fraction.count()) / 1e9;
}

std::optional<Date> dateFromSecondsSinceReferenceDate(double secondsValue) {
    // Checked against a generous bound first so the conversion to whole seconds cannot overflow.
    if (!std::isfinite(secondsValue) || std::fabs(secondsValue) > 9.0e12) {
        return std::nullopt;
    }
    // floor, not truncation, keeps the fraction in [0, 1): -0.25 gives whole -1 and 750000
    // microseconds; a fraction close to 1 can round to 1000000 microseconds, which
    // representableDate's one-second margin allows.
    const double wholeSeconds = std::floor(secondsValue);
    const auto micros = static_cast<std::int64_t>(std::llround((secondsValue - wholeSeconds) * 1e6));
    const sys_seconds whole(seconds(referenceUnixSeconds + static_cast<std::int64_t>(wholeSeconds)));
    return representableDate(whole, microseconds(micros));
}

std::string iso8601String(Date date, ISOFraction fraction) {
    const auto nanos = duration_cast<nanoseconds>(date.time_since_epoch());
    // Flooring to whole days puts a time before 1970 on its own day with a non-negative time of
    // day.
    const auto dayPoint = floor<days>(sys_time<nanoseconds>(nanos));
    const year_month_day ymd(dayPoint);
    const hh_mm_ss<nanoseconds> hms(sys_time<nanoseconds>(nanos) - dayPoint);
    // "YYYY-MM-DDTHH:MM:SS", then ".fffffffff" and "Z".
    char text[32];
    // Writes `value` right to left into `width` characters with leading zeros: 7 at width 2 gives
    // "07".
    const auto put = [&text](std::size_t at, long long value, std::size_t width) {
        for (std::size_t digit = width; digit > 0; --digit, value /= 10) {
            text[at + digit - 1] = static_cast<char>('0' + value % 10);
        }
    };
    put(0, static_cast<int>(ymd.year()), 4);
    text[4] = '-';
    put(5, static_cast<unsigned>(ymd.month()), 2);
    text[7] = '-';
    put(8, static_cast<unsigned>(ymd.day()), 2);
    text[10] = 'T';
    put(11, hms.hours().count(), 2);
    text[13] = ':';
    put(14, hms.minutes().count(), 2);
    text[16] = ':';
    put(17, hms.seconds().count(), 2);
    std::size_t length = 19;
    if (fraction == ISOFraction::kept) {
        text[19] = '.';
        put(20, hms.subseconds().count(), 9);
        length = 29;
        // Trailing zeros go, but never below three fraction digits: 120000000 ns gives ".120",
        // 123456000 gives ".123456", zero gives ".000".
        while (length > 23 && text[length - 1] == '0') {
            --length;
        }
    }
    // The longest text is 30 characters, inside the 32-character buffer.
    text[length++] = 'Z';
    return std::string(text, length);
}

std::optional<Date> dateFromISO8601(std::string_view text) {
    std::size_t position = 0;
    int yearValue = 0, monthValue = 0, dayValue = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, position, 4, yearValue) || !expect(text, position, '-') ||
        !readDigits(text, position, 2, monthValue) || !expect(text, position, '-') ||
        !readDigits(text, position, 2, dayValue) || !expect(text, position, 'T') ||
        !readDigits(text, position, 2, hour) || !expect(text, position, ':') ||
        !readDigits(text, position, 2, minute) || !expect(text, position, ':') ||
        !readDigits(text, position, 2, second)) {
        return std::nullopt;
    }
    std::int64_t fractionNanos = 0;
    // Any number of fraction digits is read but only the first nine count, cut rather than
    // rounded: ".5" gives 500000000 ns; a lone '.' fails.
    if (expect(text, position, '.')) {
        std::size_t digits = 0;
        std::int64_t scale = 100000000;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            if (digits < 9) {
                fractionNanos += (text[position] - '0') * scale;
                scale /= 10;
            }
            ++digits;
            ++position;
        }
        if (digits == 0) {
            return std::nullopt;
        }
    }
    int offsetMinutes = 0;
    if (expect(text, position, 'Z')) {
    } else if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        const int sign = text[position] == '-' ? -1 : 1;
        ++position;
        int offsetHours = 0, offsetMins = 0;
        if (!readDigits(text, position, 2, offsetHours)) {
            return std::nullopt;
        }
        // The colon is optional, so "+05:30" and "+0530" both give 330 minutes; "+05" alone fails.
        expect(text, position, ':');
        if (!readDigits(text, position, 2, offsetMins) || offsetHours > 23 || offsetMins > 59) {
            return std::nullopt;
        }
        offsetMinutes = sign * (offsetHours * 60 + offsetMins);
    } else {
        return std::nullopt;
    }
    // Any trailing text fails the whole date.
    if (position != text.size()) {
        return std::nullopt;
    }
    const year_month_day ymd{year(yearValue), month(static_cast<unsigned>(monthValue)),
                             day(static_cast<unsigned>(dayValue))};
    // ok() checks the day against its month and leap years, so 2025-02-29 fails; a 60th second is
    // accepted and rolls into the next minute.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 10:00:00+02:00 becomes 08:00:00Z.
    const sys_seconds whole =
        sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) - minutes(offsetMinutes);
    return representableDate(whole, nanoseconds(fractionNanos));
}

Date currentDate() {
    return floor<microseconds>(system_clock::now());
}

} // namespace corvane
