#pragma once

#include "app/model/business_workspace.h"
#include "platform/runtime/date_time.h"

#include <QList>
#include <QString>

namespace quorvel_app::spa {

// The figures of the spa dashboard and the spa reports: pure functions of the
// workspace handed in, recomputed whenever a page is drawn.

// One row of a breakdown: a service's revenue or an expense category's total.
struct SpaAmountRow {
    QString key;    // service id or category
    QString label;  // service name or category
    double amount = 0.0;

    friend bool operator==(const SpaAmountRow&, const SpaAmountRow&) = default;
};

// Today on the computer's clock: from local midnight to the next local
// midnight, so a day with a daylight-saving change keeps all its hours.
struct SpaDashboardFigures {
    QList<SpaAppointment> today;  // any status, earliest first
    int completed = 0;
    double collectedToday = 0.0;  // deposit plus amount paid of today's completed ones
    int activeTherapists = 0;

    static SpaDashboardFigures calculate(const BusinessWorkspace& business, const rt::DateTime& now);
};

// One business date in the business time zone (only the report date's year,
// month and day are read).
struct SpaDayReport {
    int bookings = 0;
    int completed = 0;
    int cancelledOrNoShow = 0;
    double serviceRevenue = 0.0;  // deposit plus amount paid of the completed bookings
    double expensesTotal = 0.0;
    double netIncome = 0.0;
    QList<SpaAmountRow> revenueByService;    // largest first
    QList<SpaAmountRow> expensesByCategory;  // largest first
    QList<ExpenseRecord> expenses;           // the day's expenses in list order

    static SpaDayReport calculate(const BusinessWorkspace& business, const rt::DateTime& reportDate);
};

}  // namespace quorvel_app::spa
