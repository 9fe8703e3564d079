/*
 * Writes DateTime values as ISO-8601 text and reads such text back. Writing splits the instant
 * into a civil date and a second of the day, in UTC or on the device's wall clock. Reading moves a
 * cursor once over the text, checks the fields as they come and gives up at the first mismatch.
 * The zone suffix carries the UTC flag: format leaves it out for local values, and tryParse takes
 * text without it as local.
 */
#include "platform/runtime/iso_date.h"

#include "platform/runtime/civil_date.h"

#include "platform/runtime/errors.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <limits>

namespace rt::iso_date {
namespace {

using namespace rt::civil_date;

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;
// Julian day number of 1970-01-01.
constexpr qint64 kUnixEpochJulianDay = 2'440'588;





// days * kMicrosPerDay + micros (less than two days either way), when a
// qint64 holds it.
std::optional<qint64> microsFromDays(qint64 days, qint64 micros) {
    // Whole days move into the day count first, leaving rest within one day: minus one hour
    // becomes one day less and 82,800,000,000 microseconds. The range can then be checked by
    // comparing, before any product that might overflow.
    days += floorDiv(micros, kMicrosPerDay);
    const qint64 rest = floorMod(micros, kMicrosPerDay);
    // The ends of the range as a day and the microseconds into it.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    // The range runs from day -106,751,992 to day 106,751,991. Both end days are covered only in
    // part, so the tests below also compare the microseconds within them.
    constexpr qint64 kLastDay = floorDiv(kMax, kMicrosPerDay);
    constexpr qint64 kFirstDay = floorDiv(kMin, kMicrosPerDay);
    if (days > kLastDay || (days == kLastDay && rest > floorMod(kMax, kMicrosPerDay))) return std::nullopt;
    if (days < kFirstDay || (days == kFirstDay && rest < floorMod(kMin, kMicrosPerDay))) return std::nullopt;
    // The first day starts below the range: counted from the next one.
    if (days == kFirstDay) return (days + 1) * kMicrosPerDay + (rest - kMicrosPerDay);
    return days * kMicrosPerDay + rest;
}

// Needs m in 1..12, since it indexes the table.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Writes `value` (>= 0) with at least `width` digits.
char* putPadded(char* out, qint64 value, int width) {
    char digits[20];
    int n = 0;
    // Digits come out lowest first and are copied in reverse below. The body runs once even for 0,
    // which so still gets a digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) *out++ = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

// A cursor over the text; every read checks the end.
struct Reader {
    const QString& text;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    bool peekIs(char16_t c) const { return !atEnd() && text[pos].unicode() == c; }
    bool accept(char16_t c) {
        if (!peekIs(c)) return false;
        ++pos;
        return true;
    }
    bool isDigitAt(qsizetype i) const { return i < text.size() && text[i].unicode() >= u'0' && text[i].unicode() <= u'9'; }
    // Exactly `count` digits.
    std::optional<int> digits(int count) {
        // Callers ask for six digits at most, so the int cannot overflow. After a failure pos
        // stays behind the digits already read, so a caller has to give up rather than try another
        // form from there.
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (!isDigitAt(pos)) return std::nullopt;
            value = value * 10 + (text[pos].unicode() - u'0');
            ++pos;
        }
        return value;
    }
};

}  // namespace

QString format(const DateTime& value) {
    const qint64 micros = value.microsecondsSinceEpoch();
    // Taken from the instant for both zones, because the QDateTime used for local values has lost
    // everything below a millisecond.
    const qint64 microOfSecond = floorMod(micros, kMicrosPerSecond);
    Civil date{};
    qint64 secondOfDay = 0;
    if (value.isUtc()) {
        date = civilFromDays(floorDiv(micros, kMicrosPerDay));
        secondOfDay = floorMod(micros, kMicrosPerDay) / kMicrosPerSecond;
    } else {
        // The device zone's wall clock; the julian day keeps years <= 0 right.
        const QDateTime local = value.toQDateTime();
        date = civilFromDays(local.date().toJulianDay() - kUnixEpochJulianDay);
        secondOfDay = local.time().msecsSinceStartOfDay() / 1000;
    }

    // The longest text, a signed six-digit year with microseconds and 'Z', takes 30 characters.
    char buf[48];
    char* p = buf;
    if (date.year < 0 || date.year > 9999) {
        // Outside the four-digit range: signed six-digit years, as ISO-8601 extends it.
        *p++ = date.year < 0 ? '-' : '+';
        p = putPadded(p, date.year < 0 ? -date.year : date.year, 6);
    } else {
        p = putPadded(p, date.year, 4);
    }
    *p++ = '-';
    p = putPadded(p, date.month, 2);
    *p++ = '-';
    p = putPadded(p, date.day, 2);
    *p++ = 'T';
    p = putPadded(p, secondOfDay / 3600, 2);
    *p++ = ':';
    p = putPadded(p, secondOfDay / 60 % 60, 2);
    *p++ = ':';
    p = putPadded(p, secondOfDay % 60, 2);
    *p++ = '.';
    p = putPadded(p, microOfSecond / 1000, 3);
    // 120,000 microseconds are written as ".120", 123,456 as ".123456" and 5 as ".000005".
    if (microOfSecond % 1000 != 0) p = putPadded(p, microOfSecond % 1000, 3);
    if (value.isUtc()) *p++ = 'Z';
    return QString::fromLatin1(buf, p - buf);
}

std::optional<DateTime> tryParse(const QString& text) {
    Reader r{text};
    // Four digits, or the signed six digits that format() writes outside 0..9999.
    std::optional<int> year;
    if (r.peekIs(u'+') || r.peekIs(u'-')) {
        const int sign = r.peekIs(u'-') ? -1 : 1;
        ++r.pos;
        if (const auto digits = r.digits(6)) year = sign * *digits;
    } else {
        year = r.digits(4);
    }
    if (!year || !r.accept(u'-')) return std::nullopt;
    const auto month = r.digits(2);
    if (!month || !r.accept(u'-')) return std::nullopt;
    const auto day = r.digits(2);
    if (!day) return std::nullopt;
    // The month is tested before daysInMonth uses it as an index. 2023-02-29 is refused here,
    // whereas fromLocalFields would roll it over to 1 March.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) return std::nullopt;

    int hour = 0, minute = 0, second = 0, micro = 0;
    bool hasZone = false;
    int offsetMinutes = 0;
    if (!r.atEnd()) {
        if (!r.accept(u'T') && !r.accept(u' ')) return std::nullopt;
        const auto h = r.digits(2);
        if (!h || !r.accept(u':')) return std::nullopt;
        const auto mi = r.digits(2);
        if (!mi) return std::nullopt;
        hour = *h;
        minute = *mi;
        if (r.accept(u':')) {
            const auto s = r.digits(2);
            if (!s) return std::nullopt;
            second = *s;
            if (r.accept(u'.') || r.accept(u',')) {
                if (!r.isDigitAt(r.pos)) return std::nullopt;
                // The weight of the next digit, which reaches 0 after six of them: ".1234567" adds
                // up to 123,456 and the 7 counts for nothing.
                int scale = 100'000;
                while (r.isDigitAt(r.pos)) {
                    // Digits past microseconds are read and dropped.
                    micro += (r.text[r.pos].unicode() - u'0') * scale;
                    scale /= 10;
                    ++r.pos;
                }
            }
        }
        // Hour 24 and a leap second written as 60 are refused, not rolled over.
        if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

        if (r.accept(u'Z')) {
            hasZone = true;
        } else if (r.peekIs(u'+') || r.peekIs(u'-')) {
            const int sign = r.peekIs(u'-') ? -1 : 1;
            ++r.pos;
            const auto oh = r.digits(2);
            if (!oh) return std::nullopt;
            int om = 0;
            if (r.accept(u':')) {
                const auto m = r.digits(2);
                if (!m) return std::nullopt;
                om = *m;
            } else if (r.isDigitAt(r.pos)) {
                const auto m = r.digits(2);
                if (!m) return std::nullopt;
                om = *m;
            }
            if (*oh > 23 || om > 59) return std::nullopt;
            hasZone = true;
            // The sign covers hours and minutes together: "-05:30" gives -330. The offset is
            // subtracted below, so 14:00-05:30 becomes 19:30 UTC.
            offsetMinutes = sign * (*oh * 60 + om);
        }
    }
    if (!r.atEnd()) return std::nullopt;

    // Six-digit years reach beyond what a DateTime holds.
    const std::optional<qint64> sinceEpoch =
        microsFromDays(daysFromCivil(*year, *month, *day),
                       (qint64(hour) * 3600 + qint64(minute) * 60 + second) * kMicrosPerSecond + micro -
                           qint64(offsetMinutes) * 60 * kMicrosPerSecond);
    if (!sinceEpoch) return std::nullopt;
    // With a zone this is the final instant, its offset already removed. Without one it has only
    // served as the range check, and the fields are resolved again in the device zone below.
    const qint64 wallMicros = *sinceEpoch;
    if (hasZone) return DateTime::utc(wallMicros);
    if (*year >= 1) return DateTime::fromLocalFields(*year, *month, *day, hour, minute, second, micro);
    // QDate has no year 0; resolve that wall time through its julian day.
    const QDate qdate = QDate::fromJulianDay(daysFromCivil(*year, *month, *day) + kUnixEpochJulianDay);
    const QDateTime wall(qdate, QTime(hour, minute, second), Qt::LocalTime);
    // The QTime above holds whole seconds, so the microseconds are added once the wall time has
    // become an instant.
    return DateTime::local(wall.toMSecsSinceEpoch() * 1000 + micro);
}

DateTime parse(const QString& text) {
    if (auto value = tryParse(text)) return *value;
    // The exception keeps its default offset of -1, as tryParse does not tell where it stopped.
    throw FormatException(QStringLiteral("Invalid date format: %1").arg(text));
}

}  // namespace rt::iso_date
