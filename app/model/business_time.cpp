#include "app/model/business_time.h"

#include <QTimeZone>

#include <algorithm>
#include <iterator>

namespace quorvel_app {

namespace business_time {
namespace {

constexpr const char* kKnownZones[] = {
#include "app/model/time_zone_names.inc"
};

constexpr qint64 kSecondsPerDay = 86'400;

// QTimeZone of a normalised name. A name on our list that the machine's own
// tzdata lacks falls back to UTC rather than an invalid zone.
QTimeZone zoneNamed(const QString& name) {
    if (name == QLatin1String("UTC")) return QTimeZone::utc();
    QTimeZone zone(name.toLatin1());
    return zone.isValid() ? zone : QTimeZone::utc();
}

int offsetAt(const QTimeZone& zone, qint64 utcSeconds) {
    return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC));
}

// The first UTC second whose wall-clock time in `zone` is at or after 00:00 of
// `date`. Walks the offset periods around that midnight in order, so a midnight
// skipped by a transition gives the transition, and a repeated one its first pass.
qint64 firstInstantOfDay(const QDate& date, const QTimeZone& zone) {
    const qint64 wall = date.startOfDay(Qt::UTC).toSecsSinceEpoch();
    // Offsets never reach a day, so the wall clock two days earlier is before midnight.
    qint64 periodStart = wall - 2 * kSecondsPerDay;
    int offset = offsetAt(zone, periodStart);
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetDataList transitions =
            zone.transitions(QDateTime::fromSecsSinceEpoch(periodStart + 1, Qt::UTC),
                             QDateTime::fromSecsSinceEpoch(wall + 2 * kSecondsPerDay, Qt::UTC));
        for (const QTimeZone::OffsetData& transition : transitions) {
            const qint64 at = transition.atUtc.toSecsSinceEpoch();
            if (at > periodStart) {
                // The period [periodStart, at) reaches midnight when its last wall time does.
                if (at + offset > wall) return std::max(periodStart, wall - offset);
                periodStart = at;
            }
            offset = transition.offsetFromUtc;
        }
    }
    return std::max(periodStart, wall - offset);
}

}  // namespace

bool isKnownTimeZone(const QString& name) {
    const auto less = [](const char* a, const char* b) { return QLatin1String(a) < QLatin1String(b); };
    const QByteArray latin = name.toLatin1();
    // Names outside Latin-1 cannot be on the list; toLatin1 would turn them into "?".
    if (QString::fromLatin1(latin) != name) return false;
    return std::binary_search(std::begin(kKnownZones), std::end(kKnownZones), latin.constData(), less);
}

QStringList knownTimeZoneNames() {
    QStringList names;
    names.reserve(static_cast<qsizetype>(std::size(kKnownZones)));
    for (const char* name : kKnownZones) names.append(QString::fromLatin1(name));
    return names;
}

QString defaultBusinessTimeZoneForCountry(const QString& country) {
    const QString trimmed = country.trimmed();
    if (trimmed == QLatin1String("Ghana")) return QStringLiteral("Africa/Accra");
    if (trimmed == QLatin1String("Kenya")) return QStringLiteral("Africa/Nairobi");
    return QStringLiteral("UTC");
}

QString normalizedBusinessTimeZone(const QString& timeZone, const QString& country) {
    const QString trimmed = timeZone.trimmed();
    if (!trimmed.isEmpty() && isKnownTimeZone(trimmed)) return trimmed;
    return defaultBusinessTimeZoneForCountry(country);
}

BusinessDateTime businessDateTime(const rt::DateTime& instant, const QString& timeZone) {
    const QString name = normalizedBusinessTimeZone(timeZone);
    const QTimeZone zone = zoneNamed(name);
    return {instant.toUtc(), QDateTime::fromMSecsSinceEpoch(instant.millisecondsSinceEpoch(), zone), name};
}

namespace {

QString dateIdOf(const QDate& date) {
    const QLatin1Char zero('0');
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, zero)
        .arg(date.month(), 2, 10, zero)
        .arg(date.day(), 2, 10, zero);
}

}  // namespace

QString businessDateId(const rt::DateTime& instant, const QString& timeZone) {
    return dateIdOf(businessDateTime(instant, timeZone).date());
}

QString BusinessZone::dateId(const rt::DateTime& instant, const QString& timeZone) {
    if (_name != timeZone) {
        _zone = zoneNamed(normalizedBusinessTimeZone(timeZone));
        _name = timeZone;
    }
    return dateIdOf(QDateTime::fromMSecsSinceEpoch(instant.millisecondsSinceEpoch(), _zone).date());
}

QString businessMobileMoneyLabel(const QString& location, const QString& timeZone) {
    const bool kenya = normalizedBusinessTimeZone(timeZone, location) == QLatin1String("Africa/Nairobi") ||
                       location.trimmed() == QLatin1String("Kenya");
    return kenya ? QStringLiteral("M-Pesa") : QStringLiteral("Mobile Money");
}

BusinessDayRange businessDayUtcRange(const QDate& date, const QString& timeZone) {
    const QTimeZone zone = zoneNamed(normalizedBusinessTimeZone(timeZone));
    return {rt::DateTime::utc(firstInstantOfDay(date, zone) * 1'000'000),
            rt::DateTime::utc(firstInstantOfDay(date.addDays(1), zone) * 1'000'000)};
}

BusinessDayRange businessDayUtcRange(const rt::DateTime& reportDate, const QString& timeZone) {
    return businessDayUtcRange(reportDate.date(), timeZone);
}

}  // namespace business_time

}  // namespace quorvel_app
