/*
 * Finds the time zone id for a business from its country name. A fixed answer from business_time
 * wins; when that answer is "UTC", the country's code is looked up in the choices and Qt's zone
 * database is searched for that territory. zoneAfterLocationChange stands in front and keeps a
 * stored zone where it can, so the search runs only when that zone no longer applies.
 */
#include "app/accounts/admin/business_time_zones.h"

#include "app/model/business_time.h"

#include <QLocale>
#include <QTimeZone>

namespace quorvel_app::accounts {

namespace business_time_zones {

QString timeZoneForCountry(const business_countries::Choices& choices, const QString& country,
                           const QByteArray& preferredZone) {
    const QString name = country.trimmed();
    const QString fixed = business_time::defaultBusinessTimeZoneForCountry(name);
    // "UTC" is read here as "no fixed zone", and the early exits below hand that same value back.
    if (fixed != QLatin1String("UTC")) return fixed;
    const auto found = choices.countriesByName.constFind(name);
    if (found == choices.countriesByName.constEnd()) return fixed;
    const QLocale::Territory territory = QLocale::codeToTerritory(found->code);
    if (territory == QLocale::AnyTerritory) return fixed;
    QString first;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds(territory)) {
        const QString zone = QString::fromLatin1(id);
        if (!business_time::isKnownTimeZone(zone)) continue;
        // The preferred zone may stand anywhere in the list, so the loop goes on after the first
        // known zone instead of returning it at once.
        if (id == preferredZone) return zone;
        if (first.isEmpty()) first = zone;
    }
    return first.isEmpty() ? fixed : first;
}

QString timeZoneForCountry(const business_countries::Choices& choices, const QString& country) {
    return timeZoneForCountry(choices, country, QTimeZone::systemTimeZoneId());
}

QString zoneAfterLocationChange(const business_countries::Choices& choices, const QString& storedCountry,
                                const QString& storedZone, const QString& newCountry) {
    if (storedCountry.trimmed() == newCountry.trimmed() && business_time::isKnownTimeZone(storedZone.trimmed()))
        return storedZone.trimmed();
    return timeZoneForCountry(choices, newCountry);
}

}  // namespace business_time_zones

}  // namespace quorvel_app::accounts
