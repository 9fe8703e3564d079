#pragma once

#include "platform/runtime/date_time.h"

#include <QString>

#include <optional>

namespace rt::iso_date {

// "2024-03-05T14:07:09.123Z" for UTC values (three more digits when the
// microseconds are not zero); local values are written without a zone suffix.
QString format(const DateTime& value);

// Reads the ISO-8601 forms:
//   date           YYYY-MM-DD
//   date-time      date ("T" | " ") HH:MM[:SS[(.|,)fraction]] [zone]
//   zone           "Z" | ("+"|"-") HH[[:]MM]
// A value with a zone is UTC; without one it is local time. Fractions beyond
// microseconds are truncated. Returns nullopt for anything else.
std::optional<DateTime> tryParse(const QString& text);
// As tryParse, but throws FormatException.
DateTime parse(const QString& text);

}  // namespace rt::iso_date
