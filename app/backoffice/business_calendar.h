#pragma once

#include "app/model/business_time.h"
#include "platform/runtime/date_time.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace quorvel_app::backoffice {

// The business dates of many instants in one business zone, as
// business_time::businessDateTime gives them, without asking the time-zone
// database for every instant: the zone is resolved once and each offset period
// met (the span between two transitions) is remembered, so a pass over a year of
// sales makes a handful of zone queries. Meant to live for one calculation.
class BusinessCalendar {
public:
    // An empty zone, or one the app does not know, counts as "UTC".
    explicit BusinessCalendar(const QString& timeZone);

    // The instant's calendar date in the business zone, as a Julian day number.
    qint64 dayNumber(const rt::DateTime& instant);
    QDate date(const rt::DateTime& instant) { return QDate::fromJulianDay(dayNumber(instant)); }

    // The instant's business date lies in [first, last], both calendar dates included.
    bool isWithin(const rt::DateTime& instant, const QDate& first, const QDate& last) {
        const qint64 day = dayNumber(instant);
        return day >= first.toJulianDay() && day <= last.toJulianDay();
    }
    bool isOn(const rt::DateTime& instant, const QDate& date) { return dayNumber(instant) == date.toJulianDay(); }

    // The instant seen in the business zone, equal to business_time::businessDateTime's answer.
    business_time::BusinessDateTime dateTime(const rt::DateTime& instant) const;

    const QString& timeZone() const { return _timeZone; }

private:
    struct OffsetPeriod {
        qint64 fromMs;  // first millisecond of the period
        qint64 toMs;    // first millisecond after it
        qint64 offsetMs;
    };

    // The zone's offset from UTC at the instant.
    qint64 offsetMsAt(qint64 utcMs);

    QString _timeZone;  // the normalised name
    QTimeZone _zone;
    std::vector<OffsetPeriod> _periods;  // disjoint, ordered by start
    std::size_t _lastHit = 0;
};

}  // namespace quorvel_app::backoffice
