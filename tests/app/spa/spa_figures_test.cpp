/*
 * Checks the sums behind the spa's figures: the dashboard's for the day around a given moment, and
 * the report's for one chosen date. Each test fills a BusinessWorkspace in memory and compares the
 * result with amounts worked out by hand. Bookings are placed close to both ends of the day, where
 * a wrong time zone or day length would move them in or out. For that reason the first two tests
 * fix the computer's time zone before they build any dates.
 */
#include "app/spa/spa_figures.h"
#include "tests/support/local_time_zone.h"

#include <gtest/gtest.h>

#include <ctime>

namespace quorvel_app::spa {

namespace {

using testing_support::LocalTimeZone;
using Status = SpaAppointmentStatus;

// Makes a booking of one hour from start. The deposit and the later payment are kept apart; the
// figures add them up for a completed booking.
SpaAppointment booking(const QString& id, rt::DateTime start, Status status, double deposit = 0, double paid = 0,
                       const QString& serviceId = QStringLiteral("service-1")) {
    SpaAppointment a;
    a.id = id;
    a.serviceId = serviceId;
    a.startsAt = start;
    a.endsAt = start.addSeconds(3600);
    a.status = status;
    a.depositPaid = deposit;
    a.amountPaid = paid;
    return a;
}

ExpenseRecord expense(const QString& category, double amount, rt::DateTime at) {
    ExpenseRecord e;
    e.category = category;
    e.amount = amount;
    e.createdAt = at;
    return e;
}

TEST(SpaDashboard, TodayRunsFromLocalMidnightToTheNextEvenOnAShortDay) {
    LocalTimeZone berlin("Europe/Berlin");  // 29 March 2026 has 23 hours
    BusinessWorkspace business;
    SpaStaffProfile active, away;
    away.active = false;
    business.spaStaff = {active, away, active};
    // Listed out of time order, since the result has to be sorted. Counting 24 hours from midnight
    // would end this day at 01:00 on the 30th and wrongly take in "tomorrow" at 00:30.
    business.spaAppointments = {
        booking("late", rt::DateTime::fromLocalFields(2026, 3, 29, 23, 30), Status::completed, 500, 1500),
        booking("early", rt::DateTime::fromLocalFields(2026, 3, 29, 0, 0), Status::cancelled),
        booking("pending", rt::DateTime::fromLocalFields(2026, 3, 29, 12, 0), Status::pending, 500),
        booking("tomorrow", rt::DateTime::fromLocalFields(2026, 3, 30, 0, 30), Status::completed, 0, 900),
        booking("yesterday", rt::DateTime::fromLocalFields(2026, 3, 28, 23, 59), Status::completed, 0, 900),
    };
    const SpaDashboardFigures figures =
        SpaDashboardFigures::calculate(business, rt::DateTime::fromLocalFields(2026, 3, 29, 10, 0));
    QStringList ids;
    for (const SpaAppointment& a : figures.today) ids.append(a.id);
    // The cancelled booking at 00:00 is listed too: midnight belongs to the day, and the status
    // does not filter the schedule.
    EXPECT_EQ(ids, QStringList({"early", "pending", "late"}));
    EXPECT_EQ(figures.completed, 1);
    // 500 deposit + 1500 paid, both from "late".
    EXPECT_EQ(figures.collectedToday, 2000);  // the pending deposit is not collected yet
    EXPECT_EQ(figures.activeTherapists, 2);
}

TEST(SpaReports, ADayIsABusinessDateAndRevenueComesFromCompletedBookings) {
    LocalTimeZone utc("UTC");
    BusinessWorkspace business;
    // Nairobi is three hours ahead of UTC, so the business date 15 December runs from 21:00 UTC on
    // the 14th to 21:00 UTC on the 15th. By the computer's zone "night" would be lost and "other
    // day" counted.
    business.timeZone = QStringLiteral("Africa/Nairobi");
    SpaService massage, facial;
    massage.id = QStringLiteral("service-1");
    massage.name = QStringLiteral("Massage");
    facial.id = QStringLiteral("service-2");
    facial.name = QStringLiteral("Facial");
    business.spaServices = {massage, facial};
    const rt::DateTime day = rt::DateTime::fromUtcFields(2026, 12, 15, 9, 0);
    business.spaAppointments = {
        // 22:30 UTC on the 14th is already the 15th in Nairobi.
        booking("night", rt::DateTime::fromUtcFields(2026, 12, 14, 22, 30), Status::completed, 500, 1500),
        booking("facial", day, Status::completed, 0, 300, QStringLiteral("service-2")),
        booking("gone", day, Status::completed, 0, 100, QStringLiteral("service-removed")),
        booking("pending", day, Status::pending, 500),
        booking("cancelled", day, Status::cancelled),
        booking("noshow", day, Status::noShow),
        booking("other day", rt::DateTime::fromUtcFields(2026, 12, 15, 22, 0), Status::completed, 0, 50),
    };
    // The last Rent is dated a day later, so the day's expenses are 1000 + 200 + 150 = 1350.
    business.expenses() = {expense("Rent", 1000, day), expense("Supplies", 200, day),
                           expense("Supplies", 150, day), expense("Rent", 999, day.addDays(1))};

    const SpaDayReport report = SpaDayReport::calculate(business, rt::DateTime::fromLocalFields(2026, 12, 15));
    // Six of the seven: pending, cancelled and no-show bookings count here, and "other day" is
    // already the 16th in Nairobi.
    EXPECT_EQ(report.bookings, 6);
    EXPECT_EQ(report.completed, 3);
    EXPECT_EQ(report.cancelledOrNoShow, 2);
    // 2000 + 300 + 100 from the completed bookings; the pending deposit of 500 is left out.
    EXPECT_EQ(report.serviceRevenue, 2400);
    EXPECT_EQ(report.expensesTotal, 1350);
    EXPECT_EQ(report.netIncome, 1050);
    // The booking whose service no longer exists keeps a row of its own, so the rows still add up
    // to the revenue of 2400.
    EXPECT_EQ(report.revenueByService,
              QList<SpaAmountRow>({{"service-1", "Massage", 2000},
                                   {"service-2", "Facial", 300},
                                   {"service-removed", "Unknown service", 100}}));
    EXPECT_EQ(report.expensesByCategory, QList<SpaAmountRow>({{"Rent", "Rent", 1000}, {"Supplies", "Supplies", 350}}));
    EXPECT_EQ(report.expenses.size(), 3);

    // A day without records gives zeros and empty lists.
    const SpaDayReport empty = SpaDayReport::calculate(business, rt::DateTime::fromLocalFields(2026, 12, 20));
    EXPECT_EQ(empty.bookings, 0);
    EXPECT_EQ(empty.netIncome, 0);
    EXPECT_TRUE(empty.revenueByService.isEmpty());
}

TEST(SpaReports, ExpensesAboveRevenueGiveANegativeNetIncome) {
    BusinessWorkspace business;
    const rt::DateTime day = rt::DateTime::fromUtcFields(2026, 12, 15, 9, 0);
    business.spaAppointments = {booking("a", day, Status::completed, 0, 200)};
    business.expenses() = {expense("Rent", 300, day)};
    // 200 - 300 = -100: a loss is not cut off at zero.
    EXPECT_EQ(SpaDayReport::calculate(business, rt::DateTime::fromLocalFields(2026, 12, 15)).netIncome, -100);
}

}  // namespace

}  // namespace quorvel_app::spa
