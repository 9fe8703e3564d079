#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <compare>

namespace rt {

// A point in time with microsecond precision and a flag saying whether it is
// presented in UTC or in the device's local zone (the TZ of the process).
// Equality needs the same instant and the same flag; ordering looks at the
// instant only.
class DateTime {
public:
    constexpr DateTime() = default;
    constexpr DateTime(qint64 microsSinceEpoch, bool isUtc) : _micros(microsSinceEpoch), _utc(isUtc) {}

    static DateTime utc(qint64 microsSinceEpoch) { return {microsSinceEpoch, true}; }
    static DateTime local(qint64 microsSinceEpoch) { return {microsSinceEpoch, false}; }
    // Calendar fields in UTC or in the device zone; microsecond may be 0..999999.
    static DateTime fromUtcFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                  int microsecond = 0);
    static DateTime fromLocalFields(int year, int month, int day, int hour = 0, int minute = 0,
                                    int second = 0, int microsecond = 0);
    static DateTime fromQDateTime(const QDateTime& value);

    qint64 microsecondsSinceEpoch() const { return _micros; }
    qint64 millisecondsSinceEpoch() const;  // floor division
    bool isUtc() const { return _utc; }

    DateTime toUtc() const { return {_micros, true}; }
    DateTime toLocal() const { return {_micros, false}; }
    DateTime addMicroseconds(qint64 micros) const { return {_micros + micros, _utc}; }
    DateTime addSeconds(qint64 seconds) const { return addMicroseconds(seconds * 1'000'000); }
    DateTime addDays(qint64 days) const { return addSeconds(days * 86'400); }

    // QDateTime in UTC or local time; QDateTime keeps milliseconds only.
    QDateTime toQDateTime() const;
    // Calendar fields as shown in this value's own zone (UTC or device local).
    QDate date() const;
    QTime time() const;  // millisecond precision
    int microsecondOfSecond() const;

    friend bool operator==(const DateTime& a, const DateTime& b) { return a._micros == b._micros && a._utc == b._utc; }
    friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) { return a._micros <=> b._micros; }

private:
    qint64 _micros = 0;
    bool _utc = false;
};

// The cloud's own timestamp: whole seconds since the epoch plus nanoseconds 0..999,999,999.
struct Timestamp {
    qint64 seconds = 0;
    qint32 nanoseconds = 0;

    static Timestamp fromDateTime(const DateTime& value);
    DateTime toDateTime() const;  // UTC, nanoseconds truncated to microseconds

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

}  // namespace rt
