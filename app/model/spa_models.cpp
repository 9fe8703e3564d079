/*
 * Turns spa services, staff profiles, resources and appointments into rt::Map and back. Each
 * record has one constant table pairing map keys with members, and its fromMap and toMap hand that
 * same table to readRecord and writeRecord, so a key is spelled once for both directions.
 * Appointments need more: their dates go through IsoDateField, and fromMap first fills a fallback
 * record from the caller's `now`. Renaming a key cuts the link to maps stored under the old one.
 */
#include "app/model/spa_models.h"

#include "app/model/record_fields.h"
#include "platform/runtime/iso_date.h"

namespace quorvel_app {

namespace {

using namespace record_fields;

const auto kServiceFields = std::tuple{
    field(u"id", &SpaService::id),
    field(u"name", &SpaService::name),
    field(u"category", &SpaService::category),
    field(u"durationMinutes", &SpaService::durationMinutes),
    field(u"price", &SpaService::price),
    field(u"depositAmount", &SpaService::depositAmount),
    field(u"bufferMinutes", &SpaService::bufferMinutes),
    field(u"active", &SpaService::active),
};

const auto kStaffFields = std::tuple{
    field(u"id", &SpaStaffProfile::id),
    field(u"name", &SpaStaffProfile::name),
    field(u"phone", &SpaStaffProfile::phone),
    field(u"serviceIds", &SpaStaffProfile::serviceIds),
    field(u"workingDays", &SpaStaffProfile::workingDays),
    field(u"workStartMinutes", &SpaStaffProfile::workStartMinutes),
    field(u"workEndMinutes", &SpaStaffProfile::workEndMinutes),
    field(u"active", &SpaStaffProfile::active),
};

const auto kResourceFields = std::tuple{
    field(u"id", &SpaResource::id),
    field(u"name", &SpaResource::name),
    field(u"type", &SpaResource::type),
    field(u"capacity", &SpaResource::capacity),
    field(u"active", &SpaResource::active),
    field(u"underMaintenance", &SpaResource::underMaintenance),
};

// An appointment date stored as ISO-8601 text, held in local time.
struct IsoDateField {
    QString key;
    // Bound to SpaAppointment, so one field type serves its three dates but cannot enter another
    // record's table.
    rt::DateTime SpaAppointment::*member;

    // The member holds the fallback when the read starts.
    void read(const rt::Map& map, SpaAppointment& record) const {
        // Missing text or a failed parse skips the assignment, so the fallback survives. A stored
        // 09:00 UTC becomes 12:00 on a machine at UTC+3.
        if (const std::optional<QString> text = map_reading::optionalText(map, key))
            if (const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(*text))
                record.*member = parsed->toLocal();
    }
    void write(const SpaAppointment& record, rt::Map& map) const {
        // Converting to UTC first keeps the text independent of the machine's zone: 12:00 at UTC+3
        // is written as 09:00 UTC, which read turns back into 12:00.
        map.insert(key, rt::iso_date::format((record.*member).toUtc()));
    }
};

IsoDateField isoDate(QStringView key, rt::DateTime SpaAppointment::*member) { return {keyText(key), member}; }

// The tuple keeps each entry's own type, which lets IsoDateField sit among the plain fields.
const auto kAppointmentFields = std::tuple{
    field(u"id", &SpaAppointment::id),
    field(u"customerId", &SpaAppointment::customerId),
    field(u"customerName", &SpaAppointment::customerName),
    field(u"customerPhone", &SpaAppointment::customerPhone),
    field(u"serviceId", &SpaAppointment::serviceId),
    field(u"staffId", &SpaAppointment::staffId),
    field(u"resourceId", &SpaAppointment::resourceId),
    isoDate(u"startsAt", &SpaAppointment::startsAt),
    isoDate(u"endsAt", &SpaAppointment::endsAt),
    field(u"status", &SpaAppointment::status),
    field(u"totalAmount", &SpaAppointment::totalAmount),
    field(u"depositPaid", &SpaAppointment::depositPaid),
    field(u"amountPaid", &SpaAppointment::amountPaid),
    field(u"notes", &SpaAppointment::notes),
    isoDate(u"createdAt", &SpaAppointment::createdAt),
};

// 1800, in the seconds addSeconds takes; the booked service's durationMinutes is not consulted.
constexpr qint64 kDefaultDurationSeconds = 30 * 60;

}  // namespace

SpaService SpaService::fromMap(const rt::Map& map) { return readRecord<SpaService>(map, kServiceFields); }
rt::Map SpaService::toMap() const { return writeRecord(*this, kServiceFields); }

SpaStaffProfile SpaStaffProfile::fromMap(const rt::Map& map) { return readRecord<SpaStaffProfile>(map, kStaffFields); }
rt::Map SpaStaffProfile::toMap() const { return writeRecord(*this, kStaffFields); }

SpaResource SpaResource::fromMap(const rt::Map& map) { return readRecord<SpaResource>(map, kResourceFields); }
rt::Map SpaResource::toMap() const { return writeRecord(*this, kResourceFields); }

SpaAppointment SpaAppointment::fromMap(const rt::Map& map, rt::DateTime now) {
    SpaAppointment fallback;
    // With `now` at 10:00 local, a map without dates gives startsAt and createdAt 10:00 and endsAt
    // 10:30. These must be set before readRecord, since IsoDateField leaves a member alone when it
    // has no usable text.
    fallback.startsAt = now.toLocal();
    fallback.endsAt = now.toLocal().addSeconds(kDefaultDurationSeconds);
    fallback.createdAt = now.toLocal();
    return readRecord<SpaAppointment>(map, kAppointmentFields, fallback);
}

rt::Map SpaAppointment::toMap() const { return writeRecord(*this, kAppointmentFields); }

}  // namespace quorvel_app
