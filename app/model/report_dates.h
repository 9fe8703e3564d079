#pragma once

#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"

#include <QDate>
#include <QString>

namespace quorvel_app {

// Report dates are civil dates (year, month, day) of the business calendar.
// They are held as QDate and moved with calendar arithmetic, never as a
// device-local midnight moved by 86,400 seconds: that shifts a day whenever
// the device zone and the business zone disagree or a day is 23 or 25 hours.
namespace report_dates {

// The business date of the clock's current instant.
QDate businessToday(const rt::Clock& clock, const QString& timeZone);

// The date in the form the report calculations take ("only its own year,
// month and day are read"): UTC midnight, so no device zone can move it.
rt::DateTime asReportDate(const QDate& date);

// "dd / MM / yyyy".
QString cashSaleDate(const QDate& date);
// "dd/MM/y": day and month of two digits, the year unpadded.
QString productReportDate(const QDate& date);
// The instant in device-local time as "dd/MM/yyyy".
QString localSlashDate(const rt::DateTime& instant);
// The instant in device-local time as "HH:mm".
QString localTime(const rt::DateTime& instant);
// The instant in device-local time as "dd / MM / yyyy HH:mm".
QString formatDateTime(const rt::DateTime& instant);
// "yyyy-MM-dd hh:mm:ss.zzz" (three more digits with microseconds), "Z" for a UTC value.
QString isoLikeDateTime(const rt::DateTime& value);

}  // namespace report_dates

}  // namespace quorvel_app
