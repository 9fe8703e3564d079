/*
 * Converts between calendar fields, QDateTime, second-based timestamps and one count of
 * microseconds since the epoch. Both field builders meet in fromFields, where the zone decides how
 * the wall time becomes an instant. On the way back, date() and time() go through toQDateTime,
 * which picks the zone from the UTC flag. Divisions are floored so that instants before 1970 split
 * correctly.
 */
#include "platform/runtime/date_time.h"

#include "platform/runtime/civil_date.h"

#include <QTimeZone>

namespace rt {
namespace {

constexpr qint64 kMicrosPerMilli = 1000;
constexpr qint64 kMicrosPerSecond = 1'000'000;

using civil_date::floorDiv;
using civil_date::floorMod;

DateTime fromFields(Qt::TimeSpec spec, int year, int month, int day, int hour, int minute, int second,
                    int microsecond) {
    // Let QDate/QTime normalise nothing: out-of-range fields roll over like the
    // usual calendar arithmetic, so build from a day count and seconds.
    const QDate base(year, 1, 1);
    // Stepping from 1 January lets months roll over: month 14 of 2023 gives February 2024, month 0
    // the December before.
    const qint64 monthOffset = month - 1;
    const QDate withMonth = base.addMonths(static_cast<int>(monthOffset));
    const QDate dayDate = withMonth.addDays(day - 1);
    const QDateTime midnight(dayDate, QTime(0, 0), spec);
    const qint64 seconds = qint64(hour) * 3600 + qint64(minute) * 60 + second;
    if (spec == Qt::UTC) {
        const qint64 micros = midnight.toMSecsSinceEpoch() * kMicrosPerMilli + seconds * kMicrosPerSecond + microsecond;
        return DateTime(micros, true);
    }
    // Local wall-clock fields: resolve the wall time in the device zone.
    const QDateTime wall(dayDate.addDays(floorDiv(seconds, 86400)),
                         QTime(0, 0).addSecs(static_cast<int>(floorMod(seconds, 86400))), Qt::LocalTime);
    // Hour 25 has become 01:00 on the next day, hour -1 23:00 the day before. Adding the seconds
    // to local midnight instead would go wrong on days when the clocks change.
    return DateTime(wall.toMSecsSinceEpoch() * kMicrosPerMilli + microsecond, false);
}

}  // namespace

DateTime DateTime::fromUtcFields(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return fromFields(Qt::UTC, year, month, day, hour, minute, second, microsecond);
}

DateTime DateTime::fromLocalFields(int year, int month, int day, int hour, int minute, int second,
                                   int microsecond) {
    return fromFields(Qt::LocalTime, year, month, day, hour, minute, second, microsecond);
}

DateTime DateTime::fromQDateTime(const QDateTime& value) {
    return DateTime(value.toMSecsSinceEpoch() * kMicrosPerMilli, value.timeSpec() == Qt::UTC);
}

qint64 DateTime::millisecondsSinceEpoch() const { return floorDiv(_micros, kMicrosPerMilli); }

QDateTime DateTime::toQDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), _utc ? Qt::UTC : Qt::LocalTime);
}

QDate DateTime::date() const { return toQDateTime().date(); }

QTime DateTime::time() const { return toQDateTime().time(); }

int DateTime::microsecondOfSecond() const { return static_cast<int>(floorMod(_micros, kMicrosPerSecond)); }

Timestamp Timestamp::fromDateTime(const DateTime& value) {
    const qint64 micros = value.microsecondsSinceEpoch();
    // One microsecond before the epoch becomes second -1 plus 999,999,000 nanoseconds, so the
    // nanoseconds never go negative; toDateTime turns this back into -1, flagged as UTC.
    return Timestamp{floorDiv(micros, kMicrosPerSecond), static_cast<qint32>(floorMod(micros, kMicrosPerSecond) * 1000)};
}

DateTime Timestamp::toDateTime() const { return DateTime::utc(seconds * kMicrosPerSecond + nanoseconds / 1000); }

}  // namespace rt
