/*
 * Merges shared appointment rows into the list already held and returns a new list, sorted by
 * start, with counts. A row first has its dates turned into text, then must show an id and a
 * readable start, then is read as a record; one that fails is counted as skipped and the rest go
 * on. Rows from the public booking page are reduced to requests and ignored when their id was
 * already held, while other rows replace the appointment with the same id or are added.
 */
#include "app/spa/spa_shared_appointments.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/logger.h"

#include <QHash>

#include <algorithm>

namespace quorvel_app::spa {

namespace spa_shared_appointments {

namespace {

const QString kDateKeys[] = {QStringLiteral("startsAt"), QStringLiteral("endsAt"), QStringLiteral("createdAt")};
constexpr qint64 kMicrosPerMinute = 60'000'000;

// The row with its date values as the ISO text the record reads.
rt::Map withTextDates(rt::Map row) {
    // Timestamps and date values become UTC ISO text; other values stay as they are.
    // hasReadableStart accepts only text, so this must run before it.
    for (const QString& key : kDateKeys) {
        const rt::Value value = row.value(key);
        if (const rt::Timestamp* ts = value.ifTimestamp())
            row.insert(key, rt::iso_date::format(ts->toDateTime().toUtc()));
        else if (const rt::DateTime* dt = value.ifDateTime())
            row.insert(key, rt::iso_date::format(dt->toUtc()));
    }
    return row;
}

bool hasReadableStart(const rt::Map& row) {
    const QString* text = row.value(QStringLiteral("startsAt")).ifText();
    return text && rt::iso_date::tryParse(*text).has_value();
}

QString rowId(const rt::Map& row) {
    // The row's own "id" wins; the document's id serves when that is missing, blank or not text.
    for (const QString& key : {QStringLiteral("id"), QStringLiteral("_documentId")})
        if (const QString* text = row.value(key).ifText(); text && !text->trimmed().isEmpty()) return *text;
    return {};
}

// A public request: only what a client may ask for is kept.
void asRequest(SpaAppointment& appointment, const QList<SpaService>& services) {
    if (appointment.status != SpaAppointmentStatus::confirmed) appointment.status = SpaAppointmentStatus::pending;
    appointment.depositPaid = 0.0;
    appointment.amountPaid = 0.0;
    appointment.totalAmount = 0.0;
    const auto service = std::find_if(services.begin(), services.end(),
                                      [&](const SpaService& s) { return s.id == appointment.serviceId; });
    // Price and end come from the business's service list, not from the row. A 60 minute service
    // with a 15 minute buffer that starts at 10:00 ends at 11:15.
    if (service != services.end()) {
        appointment.totalAmount = service->price;
        appointment.endsAt = appointment.startsAt.addMicroseconds(
            std::max<qint64>(0, service->durationMinutes + service->bufferMinutes) * kMicrosPerMinute);
    } else if (!(appointment.startsAt < appointment.endsAt)) {
        // For an unknown service the row's end is kept if it lies after the start; otherwise the
        // appointment gets zero length instead of a negative one. Its total stays 0.
        appointment.endsAt = appointment.startsAt;
    }
}

}  // namespace

MergeResult merge(const QList<SpaAppointment>& current, const rt::List& rows, const QList<SpaService>& services,
                  const rt::DateTime& now) {
    MergeResult result;
    result.appointments = current;
    QHash<QString, qsizetype> index;
    index.reserve(current.size() + rows.size());
    for (qsizetype i = 0; i < current.size(); ++i) index.insert(current[i].id, i);
    // The ids held before this batch, against which public rows are checked.
    const QSet<QString> known(index.keyBegin(), index.keyEnd());

    for (const rt::Value& value : rows) {
        const rt::Map* raw = value.ifMap();
        if (!raw) {
            ++result.skippedRows;
            continue;
        }
        const rt::Map row = withTextDates(*raw);
        const QString id = rowId(row);
        if (id.isEmpty() || !hasReadableStart(row)) {
            ++result.skippedRows;
            continue;
        }
        SpaAppointment appointment;
        try {
            // A row that cannot be read is logged and skipped, so it does not cost the whole
            // batch.
            appointment = SpaAppointment::fromMap(row, now);
        } catch (...) {
            rt::logDebug(QStringLiteral("Failed to read shared appointment ") + id + QStringLiteral(": ") +
                         rt::errorText(std::current_exception()));
            ++result.skippedRows;
            continue;
        }
        // Set from rowId, since the id may have come from "_documentId".
        appointment.id = id;
        const QString* source = row.value(QStringLiteral("bookingSource")).ifText();
        const bool fromPublicPage = source && *source == QLatin1String(kPublicLinkSource);
        if (fromPublicPage) {
            // Taking a public row for a held appointment would reset its payments to zero and
            // could undo a status set since.
            if (known.contains(id)) continue;
            asRequest(appointment, services);
            ++result.newPublicBookings;
        }
        if (const auto at = index.constFind(id); at != index.cend()) {
            // Replaced whole, so of two such rows with one id the later wins.
            result.appointments[*at] = appointment;
        } else {
            index.insert(id, result.appointments.size());
            result.appointments.append(appointment);
        }
    }
    // Sorted only after the loop, because `index` holds list positions that sorting would make
    // wrong.
    std::stable_sort(result.appointments.begin(), result.appointments.end(),
                     [](const SpaAppointment& a, const SpaAppointment& b) { return a.startsAt < b.startsAt; });
    return result;
}

QString newBookingsMessage(int count) {
    if (count == 1) return QStringLiteral("New online spa booking received.");
    return QStringLiteral("%1 new online spa bookings received.").arg(count);
}

}  // namespace spa_shared_appointments

}  // namespace quorvel_app::spa
