#include "app/backoffice/business_calendar.h"

#include "app/model/business_time.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <algorithm>
#include <random>
#include <vector>

namespace quorvel_app::backoffice {

namespace {

using rt::DateTime;

constexpr qint64 kMsPerMinute = 60'000;

// Instants that probe a zone: a coarse grid over three decades plus the
// milliseconds around every transition, visited in a shuffled order so the
// remembered offset periods are met out of order.
std::vector<qint64> probeInstants(const QString& zoneName) {
    const qint64 from = DateTime::fromUtcFields(2000, 1, 1).millisecondsSinceEpoch();
    const qint64 to = DateTime::fromUtcFields(2030, 1, 1).millisecondsSinceEpoch();
    std::vector<qint64> instants;
    for (qint64 ms = from; ms < to; ms += 317 * kMsPerMinute + 1) instants.push_back(ms);
    const QTimeZone zone(zoneName.toLatin1());
    if (zone.isValid() && zone.hasTransitions()) {
        const auto transitions = zone.transitions(QDateTime::fromMSecsSinceEpoch(from, Qt::UTC),
                                                  QDateTime::fromMSecsSinceEpoch(to, Qt::UTC));
        for (const QTimeZone::OffsetData& transition : transitions) {
            const qint64 at = transition.atUtc.toMSecsSinceEpoch();
            for (const qint64 delta : {-3'600'000LL, -1LL, 0LL, 1LL, 3'600'000LL}) instants.push_back(at + delta);
        }
    }
    std::mt19937 random(20250305);
    std::shuffle(instants.begin(), instants.end(), random);
    return instants;
}

TEST(BusinessCalendar, AgreesWithBusinessTimeInEveryKindOfZone) {
    // Fixed offsets, DST with 23/25-hour days, transitions at midnight (Santiago,
    // Havana), half-hour DST (Lord Howe), a skipped day (Apia, end of 2011),
    // quarter-hour offsets, and names that fall back to UTC.
    const char* zones[] = {"Africa/Nairobi",  "Europe/London",  "America/Santiago", "America/Havana",
                           "Australia/Lord_Howe", "Pacific/Apia", "Asia/Kathmandu", "America/New_York",
                           "",                "Mars/Olympus_Mons", " Africa/Accra "};
    for (const char* name : zones) {
        const QString zone = QString::fromLatin1(name);
        BusinessCalendar calendar(zone);
        EXPECT_EQ(calendar.timeZone(), business_time::normalizedBusinessTimeZone(zone)) << name;
        int mismatches = 0;
        for (const qint64 ms : probeInstants(zone.trimmed())) {
            const DateTime instant = DateTime::utc(ms * 1000 + 999);
            const business_time::BusinessDateTime expected = business_time::businessDateTime(instant, zone);
            if (calendar.date(instant) != expected.date() && ++mismatches <= 3) {
                ADD_FAILURE() << name << " at " << qPrintable(instant.toQDateTime().toString(Qt::ISODateWithMs))
                              << ": " << qPrintable(calendar.date(instant).toString(Qt::ISODate)) << " instead of "
                              << qPrintable(expected.date().toString(Qt::ISODate));
            }
        }
        EXPECT_EQ(mismatches, 0) << name;
    }
}

TEST(BusinessCalendar, DatesAroundMidnightAndBeforeTheEpoch) {
    BusinessCalendar nairobi("Africa/Nairobi");
    // 21:00 UTC is midnight in Nairobi.
    EXPECT_EQ(nairobi.date(DateTime::fromUtcFields(2025, 3, 4, 20, 59, 59, 999'999)), QDate(2025, 3, 4));
    EXPECT_EQ(nairobi.date(DateTime::fromUtcFields(2025, 3, 4, 21)), QDate(2025, 3, 5));
    // Whatever flag the instant carries.
    EXPECT_EQ(nairobi.date(DateTime::fromUtcFields(2025, 3, 4, 21).toLocal()), QDate(2025, 3, 5));
    EXPECT_TRUE(nairobi.isWithin(DateTime::fromUtcFields(2025, 3, 4, 21), QDate(2025, 3, 5), QDate(2025, 3, 5)));
    EXPECT_FALSE(nairobi.isOn(DateTime::fromUtcFields(2025, 3, 5, 21), QDate(2025, 3, 5)));

    BusinessCalendar utc("");
    // A microsecond before the epoch is still the last day of 1969.
    EXPECT_EQ(utc.date(DateTime::utc(-1)), QDate(1969, 12, 31));
    EXPECT_EQ(utc.date(DateTime::utc(0)), QDate(1970, 1, 1));

    const business_time::BusinessDateTime seen = nairobi.dateTime(DateTime::fromUtcFields(2025, 3, 4, 22, 30));
    EXPECT_EQ(seen.date(), QDate(2025, 3, 5));
    EXPECT_EQ(seen.hour(), 1);
    EXPECT_EQ(seen.instant, DateTime::fromUtcFields(2025, 3, 4, 22, 30));
    EXPECT_EQ(seen.timeZone, "Africa/Nairobi");
}

}  // namespace

}  // namespace quorvel_app::backoffice
