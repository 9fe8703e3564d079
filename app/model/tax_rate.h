#pragma once

#include "platform/runtime/value.h"

#include <QString>

namespace quorvel_app {

// A configured tax, percentage from 0 to 100. A workspace keeps only rates
// with a name that is not blank and a percentage above 0.
struct TaxRate {
    QString name = QStringLiteral("Tax");
    double percentage = 0.0;

    static TaxRate fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const TaxRate&, const TaxRate&) = default;
};

}  // namespace quorvel_app
