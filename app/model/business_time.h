#pragma once

#include "platform/runtime/date_time.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace quorvel_app {

// The business time zone of a workspace and the calendar dates that follow from it.
// Zone names are checked against a list compiled into the app, so every terminal
// agrees on which names are known regardless of the machine's own data; offsets
// come from QTimeZone.
namespace business_time {

// Whether `name` (exactly as written) is a zone the app knows.
bool isKnownTimeZone(const QString& name);
// Every known zone name, sorted.
QStringList knownTimeZoneNames();

// "Africa/Accra" for "Ghana", "Africa/Nairobi" for "Kenya" (trimmed, case-sensitive), else "UTC".
QString defaultBusinessTimeZoneForCountry(const QString& country);

// The trimmed zone when it is known; otherwise (empty or unknown) the country's
// default zone. A missing zone is passed as empty text.
QString normalizedBusinessTimeZone(const QString& timeZone, const QString& country = {});

// An instant seen in the business zone.
struct BusinessDateTime {
    rt::DateTime instant;  // the same instant, UTC, exact to the microsecond
    QDateTime wallClock;   // the instant in the business zone (millisecond precision)
    QString timeZone;      // the normalised zone name

    QDate date() const { return wallClock.date(); }
    QTime time() const { return wallClock.time(); }
    int year() const { return date().year(); }
    int month() const { return date().month(); }
    int day() const { return date().day(); }
    int hour() const { return time().hour(); }
    int minute() const { return time().minute(); }
    int second() const { return time().second(); }
    int offsetFromUtcSeconds() const { return wallClock.offsetFromUtc(); }
};

// The instant in the business zone; an empty or unknown zone counts as "UTC".
BusinessDateTime businessDateTime(const rt::DateTime& instant, const QString& timeZone);

// "YYYY-MM-DD" of the instant's date in the business zone: the business date of a
// sale and the id of that day's summary document.
QString businessDateId(const rt::DateTime& instant, const QString& timeZone);

// A business's zone kept between calls, for a caller that dates instant
// after instant in it: building a zone costs more than the rest of the dating.
class BusinessZone {
public:
    // businessDateId, through the zone of `timeZone` kept from the last call
    // while the name is the same.
    QString dateId(const rt::DateTime& instant, const QString& timeZone);

private:
    std::optional<QString> _name;
    QTimeZone _zone;
};

// "M-Pesa" for businesses in Kenya (by zone or by location), else "Mobile Money".
QString businessMobileMoneyLabel(const QString& location, const QString& timeZone);

// A business day as UTC instants: [start, end).
struct BusinessDayRange {
    rt::DateTime start;
    rt::DateTime end;
};

// The day runs from the first instant at or after local midnight of `date` in the
// business zone to the first instant at or after the next local midnight (23 or 25
// hours long on a daylight-saving change).
BusinessDayRange businessDayUtcRange(const QDate& date, const QString& timeZone);
// A report date: only the value's own year, month and day are read.
BusinessDayRange businessDayUtcRange(const rt::DateTime& reportDate, const QString& timeZone);

}  // namespace business_time

}  // namespace quorvel_app
