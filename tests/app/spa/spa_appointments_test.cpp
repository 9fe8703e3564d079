/*
 * Checks working hours, conflict detection, booking, status changes and checkout of spa
 * appointments against a fake host and a clock that the tests set. The rules for hours, overlaps
 * and balances are static functions and are called directly with plain values. The remaining tests
 * go through the fixture, which puts one service, one therapist and one room into the host's
 * workspace, then calls the appointments object and reads the outcome back from the host. That
 * host records saves, sales, messages and the list as it stood during a save, so the tests can see
 * the order of steps as well as the end state. Its switches make a save or a sale fail, which
 * exercises the rollback paths.
 */
#include "app/spa/spa_appointments.h"

#include "tests/support/record_id_matchers.h"
#include "tests/app/spa/spa_fake_host.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace quorvel_app::spa {

using testing_support::FakeClock;
using testing_support::runTask;

namespace {

using Status = SpaAppointmentStatus;

rt::DateTime at(int day, int hour, int minute) {
    // December 2026: the 14th is a Monday, the 20th a Sunday.
    return rt::DateTime::fromLocalFields(2026, 12, day, hour, minute);
}

SpaStaffProfile therapist() {
    SpaStaffProfile staff;
    staff.id = QStringLiteral("staff-1");
    staff.name = QStringLiteral("Amina");
    // Days count from Monday as 1, so 7, Sunday, is the day off that the tests rely on.
    staff.workingDays = {1, 2, 3, 4, 5, 6};
    // Minutes after midnight: 480 is 08:00 and 1080 is 18:00. The interval cases sit exactly on
    // these two limits, so a change here moves their expected results.
    staff.workStartMinutes = 480;
    staff.workEndMinutes = 1080;
    return staff;
}

// The ids match the records the fixture creates, so such an appointment competes with a booking
// made through the form. Deposit and payment are not set here; tests about money fill them in on
// the returned copy.
SpaAppointment appointment(const QString& id, rt::DateTime start, rt::DateTime end, Status status = Status::pending) {
    SpaAppointment a;
    a.id = id;
    a.customerName = QStringLiteral("Grace");
    a.serviceId = QStringLiteral("service-1");
    a.staffId = QStringLiteral("staff-1");
    a.resourceId = QStringLiteral("room-1");
    a.startsAt = start;
    a.endsAt = end;
    a.status = status;
    a.totalAmount = 100;
    return a;
}

using testing_support::SpaWorld;

class SpaAppointmentsTest : public ::testing::Test {
protected:
    // This body runs after the members below are built, so the appointments object has to read the
    // workspace through the host when it is called, not copy it on construction.
    SpaAppointmentsTest() {
        host.setBusinessId(QStringLiteral("b1"));
        SpaService service;
        service.id = QStringLiteral("service-1");
        service.name = QStringLiteral("Massage");
        // Duration and buffer together hold the therapist and the room for 75 minutes, so a
        // booking at 10:00 lasts until 11:15. Many times in the tests depend on that sum.
        service.durationMinutes = 60;
        service.bufferMinutes = 15;
        service.price = 100;
        host.edit([&](BusinessWorkspace& w) { w.spaServices = {service}; });
        host.edit([&](BusinessWorkspace& w) { w.spaStaff = {therapist()}; });
        SpaResource room;
        room.id = QStringLiteral("room-1");
        room.name = QStringLiteral("Lotus Room");
        host.edit([&](BusinessWorkspace& w) { w.spaResources = {room}; });
    }

    SpaBookingForm form(int day, int hour, int minute) const {
        SpaBookingForm f;
        // The spaces around name and phone are deliberate: the composed appointment is expected to
        // hold the trimmed values.
        f.customerName = QStringLiteral("  Grace  ");
        f.customerPhone = QStringLiteral(" 0700 ");
        f.serviceId = QStringLiteral("service-1");
        f.staffId = QStringLiteral("staff-1");
        f.resourceId = QStringLiteral("room-1");
        f.date = QDate(2026, 12, day);
        f.time = QTime(hour, minute);
        return f;
    }

    // Declaration order matters, since members are built from top to bottom: the appointments
    // object takes both the host and the clock in its initializer and must come after them.
    SpaWorld host;
    FakeClock clock{at(14, 9, 0).microsecondsSinceEpoch()};
    SpaAppointments spa{host.services(clock), host};
};

TEST(SpaWorkingHours, OnlyTheWholeIntervalInsideAWorkingDayIsAvailable) {
    struct Case {
        const char* what;
        rt::DateTime start;
        rt::DateTime end;
        bool active;
        bool expected;
    };
    // The limits themselves are allowed: 16:45 to 18:00 fits, while one minute before opening does
    // not. The midnight case ends at minute 0 of the next day, which would pass a check that
    // compared only the end's time of day with closing time, so the date has to count too.
    const Case cases[] = {
        {"starts exactly at opening", at(14, 8, 0), at(14, 9, 15), true, true},
        {"ends exactly at closing", at(14, 16, 45), at(14, 18, 0), true, true},
        {"runs past closing", at(14, 17, 0), at(14, 18, 15), true, false},
        {"starts before opening", at(14, 7, 59), at(14, 9, 0), true, false},
        {"Saturday is a working day", at(19, 10, 0), at(19, 11, 0), true, true},
        {"Sunday is a day off", at(20, 10, 0), at(20, 11, 0), true, false},
        {"runs past midnight", at(14, 17, 0), at(15, 0, 0), true, false},
        {"inactive therapist", at(14, 10, 0), at(14, 11, 0), false, false},
    };
    for (const Case& c : cases) {
        SpaStaffProfile staff = therapist();
        staff.active = c.active;
        EXPECT_EQ(SpaAppointments::isAvailable(staff, c.start, c.end), c.expected) << c.what;
    }
}

TEST(SpaConflicts, OpenAppointmentsOverlappingBlockTherapistAndRoom) {
    struct Case {
        const char* what;
        Status existingStatus;
        rt::DateTime start;
        rt::DateTime end;
        bool expected;
    };
    // The existing appointment runs from 10:00 to 11:15. Touching ends do not overlap, so a start
    // at 11:15 or an end at 10:00 is free, while a start at 11:00 clashes. The status rows reuse
    // that clashing interval, so there only the status decides the result.
    const Case cases[] = {
        {"starts when the other ends", Status::pending, at(14, 11, 15), at(14, 12, 30), false},
        {"ends when the other starts", Status::pending, at(14, 8, 45), at(14, 10, 0), false},
        {"starts inside", Status::pending, at(14, 11, 0), at(14, 12, 15), true},
        {"surrounds", Status::pending, at(14, 9, 0), at(14, 12, 0), true},
        {"inside", Status::pending, at(14, 10, 15), at(14, 10, 30), true},
        {"confirmed blocks", Status::confirmed, at(14, 11, 0), at(14, 12, 15), true},
        {"checked in blocks", Status::checkedIn, at(14, 11, 0), at(14, 12, 15), true},
        {"in service blocks", Status::inService, at(14, 11, 0), at(14, 12, 15), true},
        {"completed blocks nothing", Status::completed, at(14, 11, 0), at(14, 12, 15), false},
        {"cancelled blocks nothing", Status::cancelled, at(14, 11, 0), at(14, 12, 15), false},
        {"no-show blocks nothing", Status::noShow, at(14, 11, 0), at(14, 12, 15), false},
    };
    for (const Case& c : cases) {
        const QList<SpaAppointment> list = {appointment("a1", at(14, 10, 0), at(14, 11, 15), c.existingStatus)};
        EXPECT_EQ(SpaAppointments::staffConflict(list, "staff-1", c.start, c.end).has_value(), c.expected) << c.what;
        EXPECT_EQ(SpaAppointments::resourceConflict(list, "room-1", c.start, c.end).has_value(), c.expected) << c.what;
        // The same interval with another therapist or room must stay free, which shows that the id
        // is compared and not just the times.
        EXPECT_FALSE(SpaAppointments::staffConflict(list, "staff-2", c.start, c.end)) << c.what;
        EXPECT_FALSE(SpaAppointments::resourceConflict(list, "room-2", c.start, c.end)) << c.what;
    }
}

TEST(SpaConflicts, TheFirstOpenMatchInListOrderIsReported) {
    // The cancelled a1 overlaps but is skipped. Of the two open ones, a3 starts earlier, yet a2 is
    // expected because it comes first in the list; the result is not sorted by time.
    const QList<SpaAppointment> list = {appointment("a1", at(14, 10, 0), at(14, 11, 0), Status::cancelled),
                                        appointment("a2", at(14, 10, 30), at(14, 11, 30)),
                                        appointment("a3", at(14, 10, 0), at(14, 11, 0))};
    EXPECT_EQ(SpaAppointments::staffConflict(list, "staff-1", at(14, 10, 0), at(14, 12, 0))->id, "a2");
}

TEST_F(SpaAppointmentsTest, BookingComposesTheAppointmentFromTheForm) {
    SpaBookingForm f = form(14, 10, 0);
    f.customerId = QStringLiteral("cust-7");
    // Text that is not a number does not refuse the booking; the deposit becomes 0.
    f.depositText = QStringLiteral("not a number");
    f.notes = QStringLiteral(" quiet room ");
    const SpaBookingResult result = spa.composeBooking(f);
    // Stops the test here when the booking was refused, because the next line dereferences the
    // optional.
    ASSERT_TRUE(result.appointment) << result.error.toStdString();
    const SpaAppointment& a = *result.appointment;
    EXPECT_THAT(a.id, IsStampedId("appointment-", clock.epochMicros()));
    EXPECT_EQ(a.customerId, "cust-7");
    EXPECT_EQ(a.customerName, "Grace");
    EXPECT_EQ(a.customerPhone, "0700");
    EXPECT_EQ(a.notes, "quiet room");
    EXPECT_EQ(a.startsAt, at(14, 10, 0));
    EXPECT_EQ(a.endsAt, at(14, 11, 15));  // duration plus cleanup buffer
    EXPECT_EQ(a.status, Status::pending);
    EXPECT_EQ(a.totalAmount, 100);
    EXPECT_EQ(a.depositPaid, 0);
    EXPECT_EQ(a.amountPaid, 0);
    EXPECT_EQ(a.createdAt, clock.now());

    // The deposit is not capped at the price: 250.50 is kept although the total is 100.
    f.depositText = QStringLiteral("250.50");  // above any required deposit
    EXPECT_EQ(spa.composeBooking(f).appointment->depositPaid, 250.5);
}

TEST_F(SpaAppointmentsTest, BookingRefusalsGiveTheirTexts) {
    SpaBookingForm blank = form(14, 10, 0);
    blank.customerName = QStringLiteral("   ");
    EXPECT_EQ(spa.composeBooking(blank).error, "Enter a customer name.");
    EXPECT_FALSE(spa.composeBooking(blank).appointment);

    // A start at 17:00 is within hours, but with the 75 minutes it ends at 18:15, after closing.
    // The second booking falls on the Sunday.
    EXPECT_EQ(spa.composeBooking(form(14, 17, 0)).error, "Amina is outside configured working hours.");
    EXPECT_EQ(spa.composeBooking(form(20, 10, 0)).error, "Amina is outside configured working hours.");

    host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {appointment("a1", at(14, 10, 0), at(14, 11, 15))}; });
    // Both conflicts are reported together, therapist first and then room, one per line. The times
    // shown are those of the existing appointment, not of the requested one.
    EXPECT_EQ(spa.composeBooking(form(14, 11, 0)).error,
              QStringLiteral("Amina is already booked 10:00\u201311:15.\nLotus Room is already booked 10:00\u201311:15."));
    // Starting at the minute the other one ends, its buffer included, is accepted.
    EXPECT_TRUE(spa.composeBooking(form(14, 11, 15)).appointment);

    SpaBookingForm otherRoom = form(14, 11, 0);
    // Without a room in the form no room conflict is looked for, so only the therapist's line
    // remains.
    otherRoom.resourceId.clear();
    EXPECT_EQ(spa.composeBooking(otherRoom).error, "Amina is already booked 10:00\u201311:15.");
}

TEST_F(SpaAppointmentsTest, DefaultsNeedAnActiveServiceAndTherapist) {
    clock.setNow(at(14, 23, 30));
    const auto defaults = spa.bookingDefaults();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->serviceId, "service-1");
    EXPECT_EQ(defaults->staffId, "staff-1");
    EXPECT_EQ(defaults->resourceId, "room-1");
    EXPECT_EQ(defaults->date, QDate(2026, 12, 14));  // today at 00:30, already past
    EXPECT_EQ(defaults->time, QTime(0, 30));

    // A room is optional: with the only one under maintenance the defaults still come back, with
    // an empty room id and no message to the user.
    host.edit([&](BusinessWorkspace& w) { w.spaResources[0].underMaintenance = true; });
    EXPECT_EQ(spa.bookingDefaults()->resourceId, QString());
    EXPECT_TRUE(host.messages.isEmpty());

    // Without an active therapist there are no defaults at all, and the host gets exactly one
    // message.
    host.edit([&](BusinessWorkspace& w) { w.spaStaff[0].active = false; });
    EXPECT_FALSE(spa.bookingDefaults());
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0].first, "Add at least one active service and therapist first.");
    EXPECT_EQ(host.messages[0].second, 4000);
}

TEST_F(SpaAppointmentsTest, ABookingIsShownBeforeItsSaveAndRemovedWhenTheSaveFails) {
    const SpaAppointment booked = *spa.composeBooking(form(14, 10, 0)).appointment;
    host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {appointment("a0", at(15, 10, 0), at(15, 11, 0))}; });

    EXPECT_TRUE(runTask(spa.saveBooking(booked)));
    ASSERT_EQ(host.saved.size(), 1);
    EXPECT_EQ(host.saved[0], booked.toMap());
    // The list captured during the save already holds a0 and the new booking, so the booking is
    // added before the save has finished.
    EXPECT_EQ(host.listDuringSave[0].size(), 2);
    EXPECT_EQ(host.business().spaAppointments.size(), 2);

    // Takes the booking off the end again, leaving a0 alone, so the same booking can be saved a
    // second time, now with a failing save.
    host.edit([&](BusinessWorkspace& w) { w.spaAppointments.removeLast(); });
    host.saveSucceeds = false;
    EXPECT_FALSE(runTask(spa.saveBooking(booked)));
    EXPECT_EQ(host.listDuringSave[1].size(), 2);
    ASSERT_EQ(host.business().spaAppointments.size(), 1);
    EXPECT_EQ(host.business().spaAppointments[0].id, "a0");
}

TEST_F(SpaAppointmentsTest, EveryStatusCanBeSetFromEveryStatus) {
    for (Status from : enumValues<Status>()) {
        for (Status to : enumValues<Status>()) {
            SpaAppointment a = appointment("a1", at(14, 10, 0), at(14, 11, 0), from);
            a.amountPaid = 40;
            host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {a}; });
            // No transition is refused, not even reopening a closed appointment or setting the
            // status it already has.
            EXPECT_TRUE(runTask(spa.setStatus(a, to)));
            const SpaAppointment& now = host.business().spaAppointments[0];
            EXPECT_EQ(now.status, to);
            EXPECT_EQ(now.amountPaid, 40);  // a status change keeps the money
            // Ties the two rules together: after the change, the appointment blocks its therapist
            // exactly when the new status counts as open.
            EXPECT_EQ(SpaAppointments::staffConflict(host.business().spaAppointments, "staff-1", at(14, 10, 0),
                                                     at(14, 11, 0))
                          .has_value(),
                      SpaAppointments::isOpenStatus(to));
        }
    }
    // Seven statuses in both loops give 7 x 7 = 49 saves, so setting an unchanged status is saved
    // as well.
    EXPECT_EQ(host.saved.size(), 49);
    EXPECT_EQ(SpaAppointments::statusLabel(Status::checkedIn), "Checked in");
    EXPECT_EQ(SpaAppointments::statusLabel(Status::noShow), "No-show");
}

TEST_F(SpaAppointmentsTest, CheckoutRecordsAtMostTheBalanceAndCompletes) {
    struct Case {
        const char* what;
        Status from;
        QString received;
        double amountPaidAfter;
        double balanceAfter;
    };
    // Total 100, deposit 20: a balance of 80 before any payment.
    const Case cases[] = {
        {"the prefilled balance", Status::inService, QStringLiteral("80.00"), 80, 0},
        {"more than the balance keeps only the balance", Status::pending, QStringLiteral("95"), 80, 0},
        {"part of it", Status::checkedIn, QStringLiteral("30"), 30, 50},
        {"nothing", Status::confirmed, QStringLiteral("0"), 0, 80},
        {"unreadable counts as nothing", Status::pending, QStringLiteral("abc"), 0, 80},
        {"negative counts as nothing", Status::pending, QStringLiteral("-40"), 0, 80},
    };
    for (const Case& c : cases) {
        SpaAppointment a = appointment("a1", at(14, 10, 0), at(14, 11, 0), c.from);
        a.depositPaid = 20;
        // The appointment under test is second in the list, so an update that just took the first
        // entry would fail.
        host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {appointment("a0", at(14, 8, 0), at(14, 9, 0)), a}; });
        // Sales are cleared for each case so that they can be counted, whereas saves pile up over
        // the loop and only the last one is compared.
        host.recordedSales.clear();
        EXPECT_TRUE(SpaAppointments::canCheckout(a)) << c.what;
        EXPECT_TRUE(runTask(spa.completeCheckout(a, c.received))) << c.what;
        const SpaAppointment& now = host.business().spaAppointments[1];
        EXPECT_EQ(now.status, Status::completed) << c.what;
        EXPECT_EQ(now.amountPaid, c.amountPaidAfter) << c.what;
        EXPECT_EQ(SpaAppointments::balance(now), c.balanceAfter) << c.what;
        EXPECT_EQ(host.saved.last(), now.toMap()) << c.what;
        // What was collected becomes a sale of this business; nothing collected, no sale.
        if (c.amountPaidAfter > 0) {
            ASSERT_EQ(host.recordedSales.size(), 1) << c.what;
            EXPECT_EQ(host.recordedSales[0].businessId, host.business().id) << c.what;
            EXPECT_EQ(host.recordedSales[0].appointmentId, "a1") << c.what;
            EXPECT_EQ(host.recordedSales[0].amount, c.amountPaidAfter) << c.what;
        } else {
            EXPECT_TRUE(host.recordedSales.isEmpty()) << c.what;
        }
    }
    SpaAppointment due = appointment("a1", at(14, 10, 0), at(14, 11, 0));
    due.depositPaid = 20;
    due.amountPaid = 12.345;
    // 100 - 20 - 12.345 leaves 67.655, which is prefilled as text rounded to two decimals.
    EXPECT_EQ(SpaAppointments::checkoutPrefill(due), "67.66");
}

TEST_F(SpaAppointmentsTest, ClosedAppointmentsCannotBeCheckedOutAgain) {
    for (Status closed : {Status::completed, Status::cancelled, Status::noShow}) {
        SpaAppointment a = appointment("a1", at(14, 10, 0), at(14, 11, 0), closed);
        // With 80 of 100 paid, 20 is still due, so the refusal comes from the closed status and
        // not from an empty balance.
        a.amountPaid = 80;
        host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {a}; });
        const int savesBefore = host.saved.size();
        EXPECT_FALSE(SpaAppointments::canCheckout(a));
        EXPECT_FALSE(runTask(spa.completeCheckout(a, QStringLiteral("10"))));
        EXPECT_EQ(host.business().spaAppointments[0], a);
        EXPECT_EQ(host.saved.size(), savesBefore);
    }
    // A card drawn before another checkout completed it collects nothing more.
    SpaAppointment open = appointment("a1", at(14, 10, 0), at(14, 11, 0), Status::inService);
    host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {open}; });
    EXPECT_TRUE(runTask(spa.completeCheckout(open, QStringLiteral("100"))));
    // The copy passed in still says in service, so the refusal has to come from the entry in the
    // current list. Trusting the caller's copy would collect the 100 twice and record a second
    // sale.
    EXPECT_FALSE(runTask(spa.completeCheckout(open, QStringLiteral("100"))));
    EXPECT_EQ(host.business().spaAppointments[0].amountPaid, 100);
    EXPECT_EQ(host.recordedSales.size(), 1);
}

TEST_F(SpaAppointmentsTest, AFailedUpdatePutsThePreviousVersionBack) {
    const SpaAppointment a = appointment("a1", at(14, 10, 0), at(14, 11, 0));
    host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {appointment("a0", at(14, 8, 0), at(14, 9, 0)), a}; });
    host.saveSucceeds = false;
    // Another appointment arrives from the live listener during the save.
    host.duringSave = [this] {
        // Putting a9 in front moves a1 from index 1 to index 2 while its save is pending. The
        // rollback must therefore find it by id; restoring by index would overwrite a0, and
        // restoring the whole old list would lose a9.
        host.edit([&](BusinessWorkspace& w) { w.spaAppointments.prepend(appointment("a9", at(14, 12, 0), at(14, 13, 0))); });
    };
    EXPECT_FALSE(runTask(spa.completeCheckout(a, QStringLiteral("100"))));
    // Index 1 is still a1 here because the list is captured before the hook adds a9.
    EXPECT_EQ(host.listDuringSave[0][1].status, Status::completed);
    EXPECT_TRUE(host.recordedSales.isEmpty());  // not completed, so nothing was sold
    ASSERT_EQ(host.business().spaAppointments.size(), 3);
    EXPECT_EQ(host.business().spaAppointments[0].id, "a9");
    EXPECT_EQ(host.business().spaAppointments[1].id, "a0");
    EXPECT_EQ(host.business().spaAppointments[2], a);

    // Gone from the list: nothing happens, nothing is saved.
    host.duringSave = nullptr;
    const int savesBefore = host.saved.size();
    EXPECT_FALSE(runTask(spa.setStatus(appointment("gone", at(14, 10, 0), at(14, 11, 0)), Status::confirmed)));
    EXPECT_EQ(host.saved.size(), savesBefore);
}

// The sale of a checkout cannot be written (a full disk): the appointment
// opens again with what it had paid, so the same checkout can be done again.
TEST_F(SpaAppointmentsTest, ACheckoutWhoseSaleFailsCanBeDoneAgain) {
    SpaAppointment a = appointment("a1", at(14, 10, 0), at(14, 11, 0), Status::inService);
    a.depositPaid = 20;
    host.edit([&](BusinessWorkspace& w) { w.spaAppointments = {a}; });
    host.saleWriteSucceeds = false;
    EXPECT_FALSE(runTask(spa.completeCheckout(a, QStringLiteral("80"))));
    EXPECT_EQ(host.business().spaAppointments[0], a);
    // The reopened appointment is saved too, not just restored in memory; otherwise the stored
    // record would stay completed without a sale.
    EXPECT_EQ(host.saved.last(), a.toMap());
    EXPECT_TRUE(SpaAppointments::canCheckout(host.business().spaAppointments[0]));

    host.saleWriteSucceeds = true;
    // The same copy can be passed again because the rollback left the listed appointment equal to
    // it. The single sale of 80 below shows that the failed attempt recorded nothing.
    EXPECT_TRUE(runTask(spa.completeCheckout(a, QStringLiteral("80"))));
    EXPECT_EQ(host.business().spaAppointments[0].status, Status::completed);
    ASSERT_EQ(host.recordedSales.size(), 1);
    EXPECT_EQ(host.recordedSales[0].amount, 80);
}

}  // namespace

}  // namespace quorvel_app::spa
