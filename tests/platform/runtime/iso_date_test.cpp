/*
 * Pins down how DateTime values are written as ISO 8601 text and read back. Fixed tables check the
 * writer and the parser separately, then round trips check that the two agree, also in other local
 * zones and at the ends of the 64-bit microsecond range. Text with a zone names a UTC instant,
 * while text without one is local wall time, so those expectations depend on the process's time
 * zone.
 */
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "tests/support/local_time_zone.h"

#include <gtest/gtest.h>

#include <limits>

#include <ctime>

using testing_support::LocalTimeZone;
using rt::DateTime;

namespace {

// DateTime counts in microseconds, so an hour is 3600 times 1,000,000.
constexpr qint64 kHour = 3'600'000'000LL;

}  // namespace

TEST(IsoDate, FormatsMillisAndMicros) {
    struct Case {
        DateTime value;
        const char* text;
    };
    // The fraction has three digits when the microseconds are a whole number of milliseconds,
    // otherwise six: 123000 gives .123, but 1 gives .000001. The value -1 checks that times before
    // 1970 round down into the previous second instead of showing a negative fraction.
    const Case cases[] = {
        {DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 123000), "2025-03-07T09:15:02.123Z"},
        {DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 123456), "2025-03-07T09:15:02.123456Z"},
        {DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 1), "2025-03-07T09:15:02.000001Z"},
        {DateTime::utc(0), "1970-01-01T00:00:00.000Z"},
        {DateTime::utc(-1), "1969-12-31T23:59:59.999999Z"},
        {DateTime::fromUtcFields(2024, 2, 29, 23, 59, 59, 999000), "2024-02-29T23:59:59.999Z"},
        {DateTime::fromUtcFields(1, 1, 1), "0001-01-01T00:00:00.000Z"},
        {DateTime::fromUtcFields(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59.000Z"},
        // Test binaries run with TZ=UTC, so local wall time equals UTC here.
        {DateTime::local(1'741'338'902'123'456LL), "2025-03-07T09:15:02.123456"},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::iso_date::format(c.value), QLatin1String(c.text)) << c.text;
}

TEST(IsoDate, ParsesEveryAcceptedForm) {
    const DateTime base = DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 123456);
    struct Case {
        const char* text;
        DateTime value;
    };
    // An offset is subtracted to reach UTC: 12:15 at +03 and 03:45 at -05:30 are both 09:15Z, and
    // 23:15 on the 6th at -10:00 crosses midnight to 09:15 on the 7th. Fraction digits count from
    // the left, so .1 is 100000 microseconds. A date alone means local midnight.
    const Case cases[] = {
        {"2025-03-07T09:15:02.123456Z", base},
        {"2025-03-07 09:15:02.123456Z", base},
        {"2025-03-07T09:15:02,123456Z", base},
        {"2025-03-07T09:15:02.123456789Z", base},  // nanoseconds truncated
        {"2025-03-07T09:15:02.1Z", DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 100000)},
        {"2025-03-07T09:15Z", DateTime::fromUtcFields(2025, 3, 7, 9, 15)},
        {"2025-03-07T12:15:02.123456+03", base},
        {"2025-03-07T12:15:02.123456+0300", base},
        {"2025-03-07T12:15:02.123456+03:00", base},
        {"2025-03-07T03:45:02.123456-05:30", base},
        {"2025-03-06T23:15:02.123456-10:00", base},
        {"2025-03-07T09:15:02.123456+00:00", base},
        {"2025-03-07", DateTime::fromLocalFields(2025, 3, 7)},
        {"2025-03-07T09:15:02.123456", DateTime::fromLocalFields(2025, 3, 7, 9, 15, 2, 123456)},
        {"2024-02-29T00:00:00Z", DateTime::fromUtcFields(2024, 2, 29)},
        {"2000-02-29T00:00:00Z", DateTime::fromUtcFields(2000, 2, 29)},
        {"0000-01-01T00:00:00Z", DateTime::utc(-62'167'219'200'000'000LL)},
        {"9999-12-31T23:59:59.999999Z", DateTime::fromUtcFields(9999, 12, 31, 23, 59, 59, 999999)},
    };
    for (const auto& c : cases) {
        const auto parsed = rt::iso_date::tryParse(QLatin1String(c.text));
        // Stops the test here on a refusal, because the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.value) << c.text << " -> " << rt::iso_date::format(*parsed).toStdString();
    }
}

TEST(IsoDate, RejectsInvalidTextAndCalendarValues) {
    // Fields need their full width and must exist in the calendar: 1900 is no leap year, being
    // divisible by 100 but not by 400, whereas 2000 is accepted above. Hour 24, second 60, a
    // lowercase z and surrounding spaces are refused too.
    const char* rejected[] = {
        "",
        "2025",
        "2025-3-7",
        "25-03-07",
        "2025-13-01",
        "2025-00-10",
        "2025-02-29",
        "2024-02-30",
        "1900-02-29",
        "2025-04-31",
        "2025-03-00",
        "2025-03-07T",
        "2025-03-07T25:00",
        "2025-03-07T24:00",
        "2025-03-07T09:60",
        "2025-03-07T09:15:60",
        "2025-03-07T9:15",
        "2025-03-07T09",
        "2025-03-07T09:15:02.",
        "2025-03-07T09:15:02.5.5",
        "2025-03-07T09:15:02+",
        "2025-03-07T09:15:02+3",
        "2025-03-07T09:15:02+03:0",
        "2025-03-07T09:15:02+24:00",
        "2025-03-07T09:15:02+03:60",
        "2025-03-07T09:15:02ZZ",
        "2025-03-07T09:15:02z",
        "2025-03-07X09:15:02",
        " 2025-03-07",
        "2025-03-07 ",
        "+02025-03-07",
        "２０２５-03-07",
    };
    // The texts are read as UTF-8 because the last one has full-width digits, which count as
    // digits in Unicode but must not pass here. Both entry points have to agree: tryParse gives
    // nothing where parse throws.
    for (const char* text : rejected) {
        EXPECT_FALSE(rt::iso_date::tryParse(QString::fromUtf8(text)).has_value()) << text;
        EXPECT_THROW(rt::iso_date::parse(QString::fromUtf8(text)), rt::FormatException) << text;
    }
}

TEST(IsoDate, LocalValuesFollowTheDeviceZone) {
    // The expected values below hold only with New York as the local zone.
    LocalTimeZone zone("America/New_York");
    // Winter (UTC-5) and summer (UTC-4) wall times map to different offsets.
    const auto winter = rt::iso_date::parse(QStringLiteral("2025-01-15T10:00:00"));
    const auto summer = rt::iso_date::parse(QStringLiteral("2025-07-15 10:00"));
    EXPECT_FALSE(winter.isUtc());
    // 10:00 plus five hours is 15:00Z in January; in July daylight saving makes it four, so
    // 14:00Z.
    EXPECT_EQ(winter.toUtc(), DateTime::fromUtcFields(2025, 1, 15, 15));
    EXPECT_EQ(summer.toUtc(), DateTime::fromUtcFields(2025, 7, 15, 14));
    EXPECT_EQ(rt::iso_date::format(summer), QStringLiteral("2025-07-15T10:00:00.000"));
    // A zoned value stays UTC and ignores the device zone.
    EXPECT_EQ(rt::iso_date::parse(QStringLiteral("2025-07-15T10:00:00Z")), DateTime::fromUtcFields(2025, 7, 15, 10));
    EXPECT_EQ(rt::iso_date::format(DateTime::fromUtcFields(2025, 7, 15, 10)), QStringLiteral("2025-07-15T10:00:00.000Z"));
    // The 7 microseconds must survive the change to local time and force the six-digit form.
    EXPECT_EQ(rt::iso_date::format(DateTime::fromUtcFields(2025, 7, 15, 10, 0, 0, 7).toLocal()),
              QStringLiteral("2025-07-15T06:00:00.000007"));
}

TEST(IsoDate, FormatAndParseRoundTrip) {
    // At UTC+5:30, a zone handling that keeps only whole hours would fail here. Local text carries
    // no offset, so it reads back equal only while the zone stays the same.
    LocalTimeZone zone("Asia/Kolkata");
    const DateTime values[] = {
        DateTime::utc(1'741'338'902'123'456LL),
        DateTime::utc(-1'234'567),
        DateTime::local(1'741'338'902'123'000LL),
        DateTime::local(1'741'338'902'123'456LL + 5 * kHour),
    };
    for (const auto& v : values) EXPECT_EQ(rt::iso_date::parse(rt::iso_date::format(v)), v) << rt::iso_date::format(v).toStdString();
}

// Whatever the writer writes reads back equal: six-digit signed years too,
// up to the ends of what a DateTime holds.
TEST(IsoDate, EveryWrittenDateReadsBackEqual) {
    const qint64 limit = std::numeric_limits<qint64>::max();
    // Years outside 0000 to 9999 are written with a sign and six digits. The values sit on both
    // sides of those borders: one microsecond before 0000-01-01 is already in year -000001.
    const DateTime values[] = {
        DateTime::utc(300'000'000'000'000'000),              // +011476-08-15
        DateTime::utc(-62'135'596'800'000'001),               // 0000-12-31T23:59:59.999999Z
        DateTime::utc(-62'167'219'200'000'001),               // -000001-12-31
        DateTime::utc(-100'000'000'000'000'000),
        DateTime::utc(253'402'300'800'000'000),               // +010000-01-01
        DateTime::utc(limit),
        DateTime::utc(std::numeric_limits<qint64>::min()),
        DateTime::utc(8'640'000'000'000'000'000),
    };
    for (const auto& v : values) {
        const QString text = rt::iso_date::format(v);
        const auto back = rt::iso_date::tryParse(text);
        ASSERT_TRUE(back.has_value()) << text.toStdString();
        EXPECT_EQ(*back, v) << text.toStdString();
    }
    // A round trip would also pass if writer and parser shared a mistake, so one long year is
    // checked as text. 300,000,000,000 seconds are 3,472,222 days and 19,200 seconds, hence 05:20.
    EXPECT_EQ(rt::iso_date::format(DateTime::utc(300'000'000'000'000'000)), QStringLiteral("+011476-08-15T05:20:00.000Z"));
    // Beyond what a DateTime holds is no date, not a wrapped one.
    EXPECT_FALSE(rt::iso_date::tryParse(QStringLiteral("+999999-01-01T00:00:00Z")).has_value());
    // 64-bit microseconds reach about 292,000 years either side of 1970, so a year of 999999
    // overflows in both directions.
    EXPECT_FALSE(rt::iso_date::tryParse(QStringLiteral("-999999-01-01T00:00:00Z")).has_value());
}
