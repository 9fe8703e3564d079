#pragma once

#include <QtGlobal>

// Calendar arithmetic on the proleptic Gregorian calendar with astronomical
// years (year 0 exists, unlike in QDate), counted in days since 1970-01-01.
namespace rt::civil_date {

// Division and remainder rounding toward negative infinity, for instants before 1970.
constexpr qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Without the product floorDiv(a, b) * b, which overflows near the ends of the range.
constexpr qint64 floorMod(qint64 a, qint64 b) {
    const qint64 r = a % b;
    return r != 0 && (r < 0) != (b < 0) ? r + b : r;
}

struct Civil {
    qint64 year;
    int month;
    int day;
};

constexpr qint64 daysFromCivil(qint64 y, int m, int d) {
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr Civil civilFromDays(qint64 z) {
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

constexpr bool isLeapYear(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace rt::civil_date
