/*
 * Checks how merge joins rows from a shared list with the appointments a workspace already holds.
 * Rows are read one by one, matched by id and sorted by start together with the current list;
 * unreadable rows are left out and counted. Rows marked as public bookings go through stricter
 * rules: their price and end come from the service list, and they cannot change an appointment the
 * workspace already has. The helpers build both sides from the same record, so that a test changes
 * only the fields it is about.
 */
#include "app/spa/spa_shared_appointments.h"

#include "platform/runtime/iso_date.h"

#include <gtest/gtest.h>

namespace quorvel_app::spa {

namespace {

using Status = SpaAppointmentStatus;

// Fixed in UTC and then made local, so the order and spacing of the hours do not depend on the
// time zone of the machine.
rt::DateTime at(int hour) { return rt::DateTime::fromUtcFields(2026, 12, 14, hour, 0).toLocal(); }

SpaAppointment local(const QString& id, int hour, Status status = Status::pending) {
    SpaAppointment a;
    a.id = id;
    a.serviceId = QStringLiteral("service-1");
    a.startsAt = at(hour);
    a.endsAt = at(hour + 1);
    a.status = status;
    a.totalAmount = 100;
    return a;
}

// The record id is blanked and the real one goes into _documentId, so a merged appointment can get
// its id only from there. With an empty source the bookingSource key is left out altogether.
rt::Map row(const QString& documentId, int hour, const QString& status, const QString& source = {}) {
    rt::Map map = local(QString(), hour).toMap();
    map.insert(QStringLiteral("id"), QString());
    map.insert(QStringLiteral("status"), status);
    map.insert(QStringLiteral("_documentId"), documentId);
    if (!source.isEmpty()) map.insert(QStringLiteral("bookingSource"), source);
    return map;
}

QStringList ids(const QList<SpaAppointment>& list) {
    QStringList out;
    for (const SpaAppointment& a : list) out.append(a.id);
    return out;
}

// Row b moves its appointment from 9 to 14, and c is new at 10. Sorting by start then gives c
// (10), a (12), b (14), with b present once.
TEST(SpaSharedAppointments, RowsReplaceByIdAndTheUnionIsSortedByStart) {
    const QList<SpaAppointment> current = {local("a", 12), local("b", 9)};
    rt::List rows;
    rows.append(row("b", 14, "confirmed"));
    rows.append(row("c", 10, "checkedIn"));
    const auto result = spa_shared_appointments::merge(current, rows, {}, at(8));
    EXPECT_EQ(ids(result.appointments), QStringList({"c", "a", "b"}));
    EXPECT_EQ(result.appointments[2].status, Status::confirmed);
    EXPECT_EQ(result.appointments[2].startsAt, at(14));
    EXPECT_EQ(result.newPublicBookings, 0);
}

TEST(SpaSharedAppointments, BadRowsAreSkippedOneByOne) {
    rt::List rows;
    rows.append(QStringLiteral("not a map"));
    rows.append(row("", 10, "pending"));                  // no id
    // The amount is text where the record expects a number.
    rt::Map wrongKind = row("w", 10, "pending");
    wrongKind.insert(QStringLiteral("totalAmount"), QStringLiteral("lots"));
    rows.append(wrongKind);                               // fails the record's reader
    rt::Map noStart = row("n", 10, "pending");
    noStart.remove(QStringLiteral("startsAt"));
    rows.append(noStart);
    rt::Map stamped = row("t", 11, "pending");            // dates as cloud timestamps
    stamped.insert(QStringLiteral("startsAt"), rt::Timestamp::fromDateTime(at(11)));
    stamped.insert(QStringLiteral("endsAt"), rt::Timestamp::fromDateTime(at(12)));
    rows.append(stamped);
    rows.append(row("ok", 9, "pending"));

    // Six rows go in and four are skipped: the text, the blank id, the wrong kind and the missing
    // start. The other two come out by start, ok at 9 before t at 11.
    const auto result = spa_shared_appointments::merge({}, rows, {}, at(8));
    EXPECT_EQ(ids(result.appointments), QStringList({"ok", "t"}));
    EXPECT_EQ(result.appointments[1].startsAt, at(11));
    EXPECT_EQ(result.skippedRows, 4);
}

TEST(SpaSharedAppointments, PublicRowsAreOnlyRequests) {
    SpaService service;
    service.id = QStringLiteral("service-1");
    service.price = 2500;
    service.durationMinutes = 60;
    service.bufferMinutes = 15;
    // This row claims to be completed and paid, at a price of 1 and with an end 30 days later;
    // none of these claims may survive the merge.
    rt::Map paid = row("p1", 10, "completed", "public_link");
    paid.insert(QStringLiteral("depositPaid"), 99999.0);
    paid.insert(QStringLiteral("amountPaid"), 99999.0);
    paid.insert(QStringLiteral("totalAmount"), 1.0);
    paid.insert(QStringLiteral("endsAt"), rt::iso_date::format(at(10).addDays(30).toUtc()));
    rt::Map confirmed = row("p2", 11, "confirmed", "public_link");
    rt::Map takeover = row("a", 15, "cancelled", "public_link");  // an id this workspace holds
    rt::List rows{paid, confirmed, takeover};

    // The held appointment a stays at 13 and checked in, although a public row with its id asks
    // for 15 and cancelled.
    const auto result = spa_shared_appointments::merge({local("a", 13, Status::checkedIn)}, rows, {service}, at(8));
    ASSERT_EQ(ids(result.appointments), QStringList({"p1", "p2", "a"}));
    const SpaAppointment& request = result.appointments[0];
    EXPECT_EQ(request.status, Status::pending);
    EXPECT_EQ(request.depositPaid, 0);
    EXPECT_EQ(request.amountPaid, 0);
    EXPECT_EQ(request.totalAmount, 2500);
    // The end is the start plus duration and buffer: 60 + 15 = 75 minutes, so 10:00 gives 11:15.
    EXPECT_EQ(request.endsAt, at(10).addSeconds(75 * 60));
    // Confirmed is kept for a public row, while completed fell back to pending above.
    EXPECT_EQ(result.appointments[1].status, Status::confirmed);
    EXPECT_EQ(result.appointments[2], local("a", 13, Status::checkedIn));
    // Only p1 and p2 count as new; the row for a matched an id that was already there.
    EXPECT_EQ(result.newPublicBookings, 2);

    EXPECT_EQ(spa_shared_appointments::newBookingsMessage(1), "New online spa booking received.");
    EXPECT_EQ(spa_shared_appointments::newBookingsMessage(3), "3 new online spa bookings received.");
}

}  // namespace

}  // namespace quorvel_app::spa
