#pragma once

// The figures of the sales dashboard of a product business.

#include "app/model/business_workspace.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel_app::backoffice {

struct DashboardFigures {
    double todaySales = 0.0;
    double grossProfit = 0.0;
    qint64 itemsSold = 0;
    qint64 customersServed = 0;

    friend bool operator==(const DashboardFigures&, const DashboardFigures&) = default;
};

namespace sales_dashboard {

// The loaded sales whose business date is `today`, in list order.
QList<SaleRecord> todaySales(const BusinessWorkspace& business, const QDate& today);

// Today's four figures. With the cloud's daily summary of `today` they are
// its sales, plus the local sales it cannot hold yet (pending, and not in the
// latest cloud snapshot), less the returns made today of any loaded sale: the
// cloud's summary counts sales only. Without one, or with a summary of another
// day, they come from the loaded sales alone. `pendingSaleIds` are pending or
// submitted sale ids only.
DashboardFigures figures(const BusinessWorkspace& business, const QDate& today, const rt::Map* dailySummary,
                         const QSet<QString>& pendingSaleIds, const QSet<QString>& cloudSeenSaleIds);

// The bar chart's amounts: the newest five sales; none without sales (the
// chart then says so, rather than drawing figures nobody sold).
QList<double> chartAmounts(const BusinessWorkspace& business);
// (amount ÷ the largest) × 120 + 40 logical pixels; 0.25 of the span when the largest is 0.
QList<double> barHeights(const QList<double>& amounts);

// "<id> • <products> • <n> item(s) • <status> • <total>"
QString purchaseOrderLine(const BusinessWorkspace& business, const PurchaseOrder& order);

inline constexpr int kSideBySideWidth = 1100;

}  // namespace sales_dashboard

}  // namespace quorvel_app::backoffice
