#include "app/backoffice/business_calendar.h"

#include "platform/runtime/civil_date.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace quorvel_app::backoffice {

namespace {

constexpr qint64 kMsPerDay = 86'400'000;
// Julian day number of 1970-01-01.
constexpr qint64 kEpochJulianDay = 2'440'588;

using rt::civil_date::floorDiv;

}  // namespace

BusinessCalendar::BusinessCalendar(const QString& timeZone) {
    // Take the zone exactly as business_time resolves it, so both always agree.
    const business_time::BusinessDateTime probe = business_time::businessDateTime(rt::DateTime::utc(0), timeZone);
    _timeZone = probe.timeZone;
    _zone = probe.wallClock.timeZone();
    if (!_zone.isValid()) _zone = QTimeZone::utc();
}

business_time::BusinessDateTime BusinessCalendar::dateTime(const rt::DateTime& instant) const {
    return {instant.toUtc(), QDateTime::fromMSecsSinceEpoch(instant.millisecondsSinceEpoch(), _zone), _timeZone};
}

qint64 BusinessCalendar::dayNumber(const rt::DateTime& instant) {
    const qint64 ms = instant.millisecondsSinceEpoch();
    return floorDiv(ms + offsetMsAt(ms), kMsPerDay) + kEpochJulianDay;
}

qint64 BusinessCalendar::offsetMsAt(qint64 utcMs) {
    if (_lastHit < _periods.size()) {
        const OffsetPeriod& last = _periods[_lastHit];
        if (utcMs >= last.fromMs && utcMs < last.toMs) return last.offsetMs;
    }
    // The first period starting after the instant; the one before it may hold it.
    auto after = std::upper_bound(_periods.begin(), _periods.end(), utcMs,
                                  [](qint64 ms, const OffsetPeriod& period) { return ms < period.fromMs; });
    if (after != _periods.begin() && utcMs < std::prev(after)->toMs) {
        _lastHit = static_cast<std::size_t>(std::prev(after) - _periods.begin());
        return _periods[_lastHit].offsetMs;
    }

    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC);
    OffsetPeriod period{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                        qint64(_zone.offsetFromUtc(at)) * 1000};
    if (_zone.hasTransitions()) {
        // The last transition at or before the instant, and the first after it.
        const QTimeZone::OffsetData previous = _zone.previousTransition(at.addMSecs(1));
        if (previous.atUtc.isValid()) period.fromMs = previous.atUtc.toMSecsSinceEpoch();
        const QTimeZone::OffsetData next = _zone.nextTransition(at);
        if (next.atUtc.isValid()) period.toMs = next.atUtc.toMSecsSinceEpoch();
        // A span that does not hold the instant itself is not remembered.
        if (period.fromMs > utcMs || period.toMs <= utcMs) return period.offsetMs;
    }
    // Keep the remembered periods disjoint even if the database disagrees with itself.
    if (after != _periods.begin()) period.fromMs = std::max(period.fromMs, std::prev(after)->toMs);
    if (after != _periods.end()) period.toMs = std::min(period.toMs, after->fromMs);
    after = _periods.insert(after, period);
    _lastHit = static_cast<std::size_t>(after - _periods.begin());
    return period.offsetMs;
}

}  // namespace quorvel_app::backoffice
