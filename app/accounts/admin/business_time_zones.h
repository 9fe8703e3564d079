#pragma once

#include "app/model/business_countries.h"

#include <QByteArray>
#include <QString>

namespace quorvel_app::accounts {

// The time zone a business takes from its country.
namespace business_time_zones {

// Kenya and Ghana keep their usual zones. Any other country takes a zone of
// that country from the time-zone database: `preferredZone` (the computer's
// own zone by default) when it lies in that country, else the country's first
// zone the app knows. "UTC" only for a country with no known zone.
QString timeZoneForCountry(const business_countries::Choices& choices, const QString& country,
                           const QByteArray& preferredZone);
QString timeZoneForCountry(const business_countries::Choices& choices, const QString& country);

// The zone a business keeps when its location is set to `newCountry`: the
// stored zone while the country stays the same and the zone is known,
// otherwise the zone of the new country.
QString zoneAfterLocationChange(const business_countries::Choices& choices, const QString& storedCountry,
                                const QString& storedZone, const QString& newCountry);

}  // namespace business_time_zones

}  // namespace quorvel_app::accounts
