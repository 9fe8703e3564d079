/*
 * Works out the business's current date and turns civil dates and instants into the text forms
 * reports show. Functions that take a QDate use its fields as they are, while localSlashDate,
 * localTime and formatDateTime first move the instant to device-local time.
 */
#include "app/model/report_dates.h"

#include "app/model/business_time.h"

namespace quorvel_app {

namespace report_dates {

QDate businessToday(const rt::Clock& clock, const QString& timeZone) {
    // The instant moves to the business zone before its date is taken: 23:30 UTC is already the
    // next day two hours further east.
    return business_time::businessDateTime(clock.nowUtc(), timeZone).date();
}

rt::DateTime asReportDate(const QDate& date) { return rt::DateTime::fromUtcFields(date.year(), date.month(), date.day()); }

QString cashSaleDate(const QDate& date) { return date.toString(QStringLiteral("dd / MM / yyyy")); }

QString productReportDate(const QDate& date) {
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

QString localSlashDate(const rt::DateTime& instant) {
    return instant.toLocal().date().toString(QStringLiteral("dd/MM/yyyy"));
}

QString localTime(const rt::DateTime& instant) { return instant.toLocal().time().toString(QStringLiteral("HH:mm")); }

QString formatDateTime(const rt::DateTime& instant) {
    const rt::DateTime local = instant.toLocal();
    return cashSaleDate(local.date()) + QLatin1Char(' ') + local.time().toString(QStringLiteral("HH:mm"));
}

QString isoLikeDateTime(const rt::DateTime& value) {
    QString text = value.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                   value.time().toString(QStringLiteral("HH:mm:ss.zzz"));
    // The "zzz" above has already printed the milliseconds, so just the remainder is added: 120005
    // microseconds gives ".120" and then "005".
    const int micros = value.microsecondOfSecond() % 1000;
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    if (value.isUtc()) text += QLatin1Char('Z');
    return text;
}

}  // namespace report_dates

}  // namespace quorvel_app
