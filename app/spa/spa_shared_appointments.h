#pragma once

#include "app/model/spa_models.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

namespace quorvel_app::spa {

// The live merge of the appointments other terminals and the public booking
// page write into the cloud.
namespace spa_shared_appointments {

inline constexpr const char* kPublicLinkSource = "public_link";

struct MergeResult {
    QList<SpaAppointment> appointments;  // the union, earliest start first
    int newPublicBookings = 0;           // public-link rows whose id was not known yet
    int skippedRows = 0;                 // rows that could not be read
};

// Merges the snapshot `rows` (document data with "_documentId") into
// `current`: a row replaces the appointment with the same id. Rows are read one
// by one, so a bad row (no id, no readable start, a value of the wrong kind) is
// skipped alone; dates written as cloud timestamps are read as well.
//
// A row with bookingSource "public_link" comes from an unauthenticated page and
// is taken as a request only: pending unless it says confirmed, nothing paid,
// priced and timed by its service when that exists. A public row never
// changes an appointment this workspace already holds.
MergeResult merge(const QList<SpaAppointment>& current, const rt::List& rows, const QList<SpaService>& services,
                  const rt::DateTime& now);

// "New online spa booking received." or "<n> new online spa bookings received."
QString newBookingsMessage(int count);

}  // namespace spa_shared_appointments

}  // namespace quorvel_app::spa
