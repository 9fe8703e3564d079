/*
 * Turns a product business's loaded records into what the dashboard shows. The day's four figures
 * come either from the loaded sales alone or from the cloud's daily summary corrected with local
 * sales and returns; the local part goes through SalesPeriodSummary both times, so it follows the
 * same rules as the reports. For the chart, chartAmounts picks the sales and barHeights scales the
 * amounts it is given.
 */
#include "app/backoffice/sales_dashboard.h"

#include "app/backoffice/business_calendar.h"
#include "app/backoffice/business_reports.h"
#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/report_calculations.h"
#include "app/model/report_dates.h"
#include "platform/runtime/money.h"

#include <algorithm>

namespace quorvel_app::backoffice {

namespace sales_dashboard {

namespace {

// The summary's "date", when it has one, names the business day it counts.
bool isSummaryOf(const rt::Map& summary, const QDate& today) {
    // A summary without a date text is accepted as today's; otherwise the text must match the
    // yyyy-MM-dd form exactly.
    const QString* date = summary.value(QStringLiteral("date")).ifText();
    return !date || *date == today.toString(Qt::ISODate);
}

}  // namespace

QList<SaleRecord> todaySales(const BusinessWorkspace& business, const QDate& today) {
    BusinessCalendar calendar(business_reports::reportTimeZone(business));
    QList<SaleRecord> sales;
    for (const SaleRecord& sale : business.recentSales)
        if (calendar.isOn(sale.timestamp, today)) sales.append(sale);
    return sales;
}

DashboardFigures figures(const BusinessWorkspace& business, const QDate& today, const rt::Map* dailySummary,
                         const QSet<QString>& pendingSaleIds, const QSet<QString>& cloudSeenSaleIds) {
    const QString zone = business_reports::reportTimeZone(business);
    const rt::DateTime day = report_dates::asReportDate(today);
    const int digits = business_reports::moneyDigits(business);
    // Worked out before the summary is checked because both outcomes need it: without a usable
    // summary it supplies every figure, with one it supplies the returns. The same day as start
    // and end covers one business date, since both ends are included.
    const SalesPeriodSummary local = SalesPeriodSummary::calculate({.start = day,
                                                                    .end = day,
                                                                    .products = business.products,
                                                                    .sales = business.recentSales,
                                                                    .timeZone = zone,
                                                                    .digits = digits,
                                                                    .productKeys = &business.productKeys});
    if (!dailySummary || !isSummaryOf(*dailySummary, today)) {
        // Sales of 100 with 30 returned show as 70. Returned units lower itemsSold too, but
        // customersServed counts sales only, so a return takes no customer away.
        return DashboardFigures{.todaySales = rt::money::rounded(local.netSales(), digits),
                                .grossProfit = rt::money::rounded(local.grossProfit(), digits),
                                .itemsSold = local.itemsSold(),
                                .customersServed = local.sold.count};
    }

    // Adding a sale the cloud has already seen could count it twice, so being pending is not
    // enough. Sales of other days may get in here; the calculation below drops them by date.
    QList<SaleRecord> pending;
    for (const SaleRecord& sale : business.recentSales) {
        const QString identity = quorvel_app::saleSharingIdentity(sale);
        if (pendingSaleIds.contains(identity) && !cloudSeenSaleIds.contains(identity)) pending.append(sale);
    }
    // Only the sold half is kept: returns of pending sales are already in local.returned, and
    // taking them from here as well would subtract them twice.
    const SalesTotals queued = SalesPeriodSummary::calculate({.start = day,
                                                              .end = day,
                                                              .products = business.products,
                                                              .sales = pending,
                                                              .timeZone = zone,
                                                              .digits = digits,
                                                              .productKeys = &business.productKeys})
                                   .sold;
    using business_reports::summaryAmount;
    using business_reports::summaryCount;
    const SalesTotals& returned = local.returned;
    const rt::Map& summary = *dailySummary;
    // With grossSales 500, queued sales of 40 and returns of 15, todaySales is 525. Profit and
    // items follow the same pattern, while customersServed leaves returns out.
    return DashboardFigures{
        .todaySales = rt::money::Sum(digits)
                          .add(summaryAmount(summary, QStringLiteral("grossSales")))
                          .add(queued.amount)
                          .add(-returned.amount)
                          .value(),
        .grossProfit = rt::money::Sum(digits)
                           .add(summaryAmount(summary, QStringLiteral("grossProfit")))
                           .add(queued.profit)
                           .add(-returned.profit)
                           .value(),
        .itemsSold = summaryCount(summary, QStringLiteral("itemsSold")) + queued.items - returned.items,
        .customersServed = summaryCount(summary, QStringLiteral("transactionCount")) + queued.count,
    };
}

QList<double> chartAmounts(const BusinessWorkspace& business) {
    QList<double> amounts;
    // Reads from the front, so these are the newest sales only while recentSales is kept newest
    // first.
    for (qsizetype i = 0; i < std::min<qsizetype>(5, business.recentSales.size()); ++i)
        amounts.append(business.recentSales[i].amount);
    return amounts;
}

QList<double> barHeights(const QList<double>& amounts) {
    // The empty case is decided first because max_element would give the end iterator, which must
    // not be dereferenced.
    const double largest = amounts.isEmpty() ? 0.0 : *std::max_element(amounts.begin(), amounts.end());
    QList<double> heights;
    // Amounts 50 and 100 give heights 100 and 160; if all are 0, each bar is 70 high and nothing
    // is divided by zero.
    for (double amount : amounts) heights.append((largest == 0.0 ? 0.25 : amount / largest) * 120.0 + 40.0);
    return heights;
}

QString purchaseOrderLine(const BusinessWorkspace& business, const PurchaseOrder& order) {
    // One arg call with all five texts fills the places in a single pass, so a "%1" inside a
    // product name is not replaced again.
    return QStringLiteral("%1 • %2 • %3 • %4 • %5")
        .arg(order.id, order.productSummary(), purchase_labels::itemCount(order.itemQuantity()),
             purchase_labels::statusLabel(order.status), business_reports::formatCurrency(business, order.total));
}

}  // namespace sales_dashboard

}  // namespace quorvel_app::backoffice
