/*
 * Adds up appointments and expenses for the dashboard and the day report without changing the
 * workspace. The two choose their day differently: the dashboard takes the computer's local day
 * around `now`, while the report takes a calendar date and asks the business calendar whether an
 * instant falls on it. Both count money from completed appointments alone, through one shared sum,
 * so a deposit on a cancelled booking appears in neither.
 */
#include "app/spa/spa_figures.h"

#include "app/backoffice/business_calendar.h"
#include "app/spa/spa_records.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel_app::spa {

namespace {

double collected(const SpaAppointment& appointment) { return appointment.depositPaid + appointment.amountPaid; }

// Adds `amount` to the row of `key`, keeping rows in the order first met.
void addTo(QList<SpaAmountRow>& rows, const QString& key, const QString& label, double amount) {
    for (SpaAmountRow& row : rows)
        if (row.key == key) {
            row.amount += amount;
            return;
        }
    rows.append({key, label, amount});
}

void largestFirst(QList<SpaAmountRow>& rows) {
    // A stable sort, so rows with equal amounts stay in the order first met.
    std::stable_sort(rows.begin(), rows.end(), [](const SpaAmountRow& a, const SpaAmountRow& b) {
        return a.amount > b.amount;
    });
}

rt::DateTime localMidnight(const QDate& date) {
    return rt::DateTime::fromQDateTime(QDateTime(date, QTime(0, 0), Qt::LocalTime)).toLocal();
}

}  // namespace

SpaDashboardFigures SpaDashboardFigures::calculate(const BusinessWorkspace& business, const rt::DateTime& now) {
    const QDate day = now.toLocal().toQDateTime().toLocalTime().date();
    const rt::DateTime from = localMidnight(day);
    const rt::DateTime to = localMidnight(day.addDays(1));
    SpaDashboardFigures figures;
    // The range includes its start and excludes its end: an appointment at 00:00 tomorrow belongs
    // to tomorrow alone.
    for (const SpaAppointment& a : business.spaAppointments)
        if (!(a.startsAt < from) && a.startsAt < to) figures.today.append(a);
    std::stable_sort(figures.today.begin(), figures.today.end(),
                     [](const SpaAppointment& a, const SpaAppointment& b) { return a.startsAt < b.startsAt; });
    for (const SpaAppointment& a : figures.today) {
        if (a.status != SpaAppointmentStatus::completed) continue;
        ++figures.completed;
        figures.collectedToday += collected(a);
    }
    // Counts the active profiles whether or not they work today.
    figures.activeTherapists = static_cast<int>(std::count_if(
        business.spaStaff.begin(), business.spaStaff.end(), [](const SpaStaffProfile& s) { return s.active; }));
    return figures;
}

SpaDayReport SpaDayReport::calculate(const BusinessWorkspace& business, const rt::DateTime& reportDate) {
    const QDateTime fields = reportDate.toQDateTime();
    // Reads the date in the value's own form, UTC or local, so no conversion can shift it: 23:30
    // UTC on the 5th stays the 5th even where local time has reached the 6th.
    const QDate date = (reportDate.isUtc() ? fields.toUTC() : fields.toLocalTime()).date();
    backoffice::BusinessCalendar calendar(business.timeZone);
    SpaDayReport report;
    for (const SpaAppointment& a : business.spaAppointments) {
        if (!calendar.isOn(a.startsAt, date)) continue;
        ++report.bookings;
        if (a.status == SpaAppointmentStatus::cancelled || a.status == SpaAppointmentStatus::noShow)
            ++report.cancelledOrNoShow;
        if (a.status != SpaAppointmentStatus::completed) continue;
        ++report.completed;
        report.serviceRevenue += collected(a);
        // Grouped by service id, so two services with the same name keep separate rows.
        addTo(report.revenueByService, a.serviceId, spa_records::serviceName(&business, a.serviceId), collected(a));
    }
    for (const ExpenseRecord& e : business.expenses()) {
        if (!calendar.isOn(e.createdAt, date)) continue;
        report.expenses.append(e);
        report.expensesTotal += e.amount;
        addTo(report.expensesByCategory, e.category, e.category, e.amount);
    }
    // Goes below zero when expenses exceed revenue: 2000 collected less 2600 spent gives -600.
    report.netIncome = report.serviceRevenue - report.expensesTotal;
    largestFirst(report.revenueByService);
    largestFirst(report.expensesByCategory);
    return report;
}

}  // namespace quorvel_app::spa
