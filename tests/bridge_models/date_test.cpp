/*
 * Tests how Date is written and read in two JSON forms: a number of seconds since the reference
 * date (the start of 2001 UTC), and ISO 8601 text in UTC. Round trips in either form must keep
 * microseconds. Malformed text and values that are non-finite or outside the clock's range must
 * fail to read rather than wrap to another date.
 */
#include "bridge_models/date.hpp"
#include "bridge_models/json_coding.hpp"
#include "support/json_value.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono;

TEST(DateTest, SecondsFormCountsFromTheReferenceDate) {
    EXPECT_EQ(referenceDate(), sys_days(year(2001) / January / 1));
    EXPECT_EQ(writtenTree(referenceDate()), nlohmann::json(0.0));
    const Date date = referenceDate() + seconds(100) + milliseconds(250);
    // 100 seconds plus 250 milliseconds is written as exactly 100.25.
    EXPECT_DOUBLE_EQ(writtenTree(date).get<double>(), 100.25);
    EXPECT_EQ(decodeJSON<Date>(nlohmann::json(100.25)), date);
    // A JSON integer is read as whole seconds.
    EXPECT_EQ(decodeJSON<Date>(nlohmann::json(100)), referenceDate() + seconds(100));
    // Negative seconds fall before the reference date: -0.5 gives 500 ms before it.
    EXPECT_EQ(decodeJSON<Date>(nlohmann::json(-0.5)), referenceDate() - milliseconds(500));
}

TEST(DateTest, MicrosecondDatesSurviveBothForms) {
    for (int i = 0; i < 200; ++i) {
        // Varies sub-second parts by steps of 7919 microseconds (up to 1,575,881 µs at i = 199)
        // and spreads years by whole 365-day steps, up to 39 of them.
        const Date date = currentDate() + microseconds(i * 7919) + hours(24 * 365 * (i % 40));
        for (const DateForm form : {DateForm::secondsSinceReferenceDate, DateForm::iso8601}) {
            EXPECT_EQ(decodeJSONText<Date>(encodeJSONText(date, form), form), date);
        }
    }
}

TEST(DateTest, ISOFormWritesUTCWithFraction) {
    const Date date = sys_days(year(2026) / March / 4) + hours(5) + minutes(6) + seconds(7);
    // Whole seconds are written with three fraction digits.
    EXPECT_EQ(iso8601String(date), "2026-03-04T05:06:07.000Z");
    // Finer parts widen the fraction to six digits for microseconds and nine for a single
    // nanosecond.
    EXPECT_EQ(iso8601String(date + microseconds(123456)), "2026-03-04T05:06:07.123456Z");
    EXPECT_EQ(iso8601String(date + nanoseconds(1)), "2026-03-04T05:06:07.000000001Z");
    EXPECT_EQ(encodeJSONText(date, DateForm::iso8601), "\"2026-03-04T05:06:07.000Z\"");
}

TEST(DateTest, ISOFormReadsWithOrWithoutFractionAndWithOffsets) {
    const Date date = sys_days(year(2026) / March / 4) + hours(5) + minutes(6) + seconds(7);
    EXPECT_EQ(dateFromISO8601("2026-03-04T05:06:07Z"), date);
    EXPECT_EQ(dateFromISO8601("2026-03-04T05:06:07.5Z"), date + milliseconds(500));
    // Offsets are converted to UTC: 07:06:07+02:00 and 04:36:07-0030 both equal 05:06:07Z, and the
    // offset may be written with or without a colon.
    EXPECT_EQ(dateFromISO8601("2026-03-04T07:06:07+02:00"), date);
    EXPECT_EQ(dateFromISO8601("2026-03-04T04:36:07-0030"), date);
    // Rejected inputs: empty text, a date alone, a time without a zone, 30 February, hour 25, a
    // dot with no digits, trailing text, and a space instead of T.
    for (const char* bad :
         {"", "2026-03-04", "2026-03-04T05:06:07", "2026-02-30T00:00:00Z", "2026-03-04T25:00:00Z",
          "2026-03-04T05:06:07.Z", "2026-03-04T05:06:07Zjunk", "2026-03-04 05:06:07Z"}) {
        EXPECT_FALSE(dateFromISO8601(bad).has_value()) << bad;
    }
}

TEST(DateTest, NonFiniteOrHugeSecondsFailTheRead) {
    EXPECT_FALSE(dateFromSecondsSinceReferenceDate(std::numeric_limits<double>::infinity()).has_value());
    // 1e300 is finite but far outside the clock's range, so decoding throws.
    EXPECT_THROW((void)decodeJSON<Date>(nlohmann::json(1e300)), JSONDecodingError);
}

TEST(DateTest, DatesBeyondTheClocksRangeFailInsteadOfWrapping) {
    // The clock counts nanoseconds: it holds about 1678 to 2262. Beyond that a read must fail, not
    // come back as some other date.
    for (const double seconds : {1e10, -1.1e10, 8.9e12}) {
        // 1e10 seconds is about 317 years after 2001 and -1.1e10 about 348 years before it, both
        // outside 1678 to 2262; 8.9e12 is far beyond either end.
        EXPECT_FALSE(dateFromSecondsSinceReferenceDate(seconds).has_value()) << seconds;
        EXPECT_THROW((void)decodeJSON<Date>(nlohmann::json(seconds)), JSONDecodingError) << seconds;
    }
    // The last text's local time is in year 1, and moving it to UTC lands in year 0; all four
    // dates are outside the clock's range.
    for (const char* text : {"9999-12-31T00:00:00Z", "2263-01-01T00:00:00Z", "1000-01-01T00:00:00Z",
                             "0001-01-01T00:00:00.5+01:00"}) {
        EXPECT_FALSE(dateFromISO8601(text).has_value()) << text;
        EXPECT_THROW((void)decodeJSON<Date>(nlohmann::json(text), DateForm::iso8601), JSONDecodingError)
            << text;
    }
    // Dates just inside both ends of the range must still round-trip in both forms.
    const Date late = sys_days(year(2262) / January / 1) + microseconds(5);
    const Date early = sys_days(year(1678) / December / 31);
    for (const Date date : {late, early}) {
        for (const DateForm form : {DateForm::secondsSinceReferenceDate, DateForm::iso8601}) {
            EXPECT_EQ(decodeJSONText<Date>(encodeJSONText(date, form), form), date);
        }
    }
}

} // namespace
} // namespace corvane
