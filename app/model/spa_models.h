#pragma once

#include "app/model/enumerations.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel_app {

// A treatment with its duration, price, deposit and the pause after it.
struct SpaService {
    QString id{};
    QString name = QStringLiteral("Unnamed service");
    QString category = QStringLiteral("General");
    qint64 durationMinutes = 30;
    double price = 0.0;
    double depositAmount = 0.0;
    qint64 bufferMinutes = 0;
    bool active = true;

    static SpaService fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const SpaService&, const SpaService&) = default;
};

// A therapist: the services they give, their working weekdays (1 Monday to
// 7 Sunday) and working hours in minutes after midnight.
struct SpaStaffProfile {
    QString id{};
    QString name = QStringLiteral("Unnamed therapist");
    QString phone{};
    QStringList serviceIds{};
    QList<qint64> workingDays{};
    qint64 workStartMinutes = 480;  // 08:00
    qint64 workEndMinutes = 1080;   // 18:00
    bool active = true;

    static SpaStaffProfile fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const SpaStaffProfile&, const SpaStaffProfile&) = default;
};

// A room or piece of equipment.
struct SpaResource {
    QString id{};
    QString name = QStringLiteral("Unnamed resource");
    QString type = QStringLiteral("Treatment room");
    qint64 capacity = 1;
    bool active = true;
    bool underMaintenance = false;

    static SpaResource fromMap(const rt::Map& map);
    rt::Map toMap() const;

    friend bool operator==(const SpaResource&, const SpaResource&) = default;
};

// A booking. Its dates are stored as ISO-8601 UTC text and held in local time.
struct SpaAppointment {
    QString id{};
    QString customerId{};
    QString customerName = QStringLiteral("Walk-in customer");
    QString customerPhone{};
    QString serviceId{};
    QString staffId{};
    QString resourceId{};
    rt::DateTime startsAt{};
    rt::DateTime endsAt{};
    SpaAppointmentStatus status = SpaAppointmentStatus::pending;
    double totalAmount = 0.0;
    double depositPaid = 0.0;
    double amountPaid = 0.0;
    QString notes{};
    rt::DateTime createdAt{};

    // The dates must be text or null (another kind fails the read); a missing
    // or unparsable one takes `now`, endsAt `now` plus 30 minutes.
    static SpaAppointment fromMap(const rt::Map& map, rt::DateTime now);
    rt::Map toMap() const;

    friend bool operator==(const SpaAppointment&, const SpaAppointment&) = default;
};

}  // namespace quorvel_app
