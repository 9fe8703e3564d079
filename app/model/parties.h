/*
 * Holds suppliers and customers as plain values that convert to and from maps and compare field by
 * field.
 */
#pragma once

#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QString>

namespace quorvel_app {

struct Supplier {
    QString id{};
    QString name = QStringLiteral("Unnamed supplier");
    QString contact{};

    static Supplier fromMap(const rt::Map& map);
    rt::Map toMap() const;

    // Compares every member, so two suppliers with the same id but different contacts are unequal.
    friend bool operator==(const Supplier&, const Supplier&) = default;
};

struct Customer {
    QString id{};
    QString name = QStringLiteral("Unnamed customer");
    QString phone{};
    QString email{};
    QString address{};
    rt::DateTime created{};

    static Customer fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const Customer&, const Customer&) = default;
};

}  // namespace quorvel_app
