#include "app/backoffice/sales_dashboard.h"

#include "app/backoffice/business_calendar.h"
#include "app/backoffice/business_reports.h"
#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/report_calculations.h"
#include "app/backoffice/report_dates.h"

#include <algorithm>

namespace sales_dashboard {

namespace {

qint64 wholeNumber(const rt::Value& value) {
    if (const auto* i = value.ifInt()) return *i;
    if (const auto* d = value.ifDouble()) return static_cast<qint64>(*d);
    return 0;
}

double number(const rt::Value& value) {
    if (const auto* d = value.ifDouble()) return *d;
    if (const auto* i = value.ifInt()) return static_cast<double>(*i);
    return 0.0;
}

qint64 itemsOf(const QList<SaleRecord>& sales) {
    qint64 items = 0;
    for (const SaleRecord& sale : sales) {
        if (!sale.receipt) continue;
        for (const ReceiptItem& item : sale.receipt->items) items += item.quantity;
    }
    return items;
}

}  // namespace

QList<SaleRecord> todaySales(const BusinessWorkspace& business, const QDate& today) {
    BusinessCalendar calendar(business_reports::reportTimeZone(business));
    QList<SaleRecord> sales;
    for (const SaleRecord& sale : business.recentSales)
        if (calendar.isOn(sale.timestamp, today)) sales.append(sale);
    return sales;
}

DashboardFigures figures(const BusinessWorkspace& business, const QDate& today,
                         const std::optional<rt::Map>& dailySummary, const QSet<QString>& pendingSaleIds,
                         const QSet<QString>& cloudSeenSaleIds) {
    const QString zone = business_reports::reportTimeZone(business);
    const rt::DateTime day = report_dates::asReportDate(today);
    const QList<SaleRecord> sales = todaySales(business, today);

    if (dailySummary) {
        QList<SaleRecord> pending;
        for (const SaleRecord& sale : sales) {
            const QString identity = stallwick_app::_saleSharingIdentity(sale);
            if (pendingSaleIds.contains(identity) && !cloudSeenSaleIds.contains(identity)) pending.append(sale);
        }
        const SalesPeriodSummary extra = SalesPeriodSummary::calculate(
            {.start = day, .end = day, .products = business.products, .sales = pending, .timeZone = zone});
        return DashboardFigures{
            .todaySales = number(dailySummary->value(QStringLiteral("grossSales"))) + extra.netSales,
            .grossProfit = number(dailySummary->value(QStringLiteral("grossProfit"))) + extra.grossProfit,
            .itemsSold = wholeNumber(dailySummary->value(QStringLiteral("itemsSold"))) + itemsOf(pending),
            .customersServed = wholeNumber(dailySummary->value(QStringLiteral("transactionCount"))) + pending.size(),
        };
    }

    const SalesPeriodSummary local = SalesPeriodSummary::calculate(
        {.start = day, .end = day, .products = business.products, .sales = business.recentSales, .timeZone = zone});
    // Returns made today (business date, as net sales count them) of any loaded sale.
    BusinessCalendar calendar(zone);
    qint64 returned = 0;
    for (const SaleRecord& sale : business.recentSales) {
        for (const SaleReturnRecord& saleReturn : sale.returns) {
            if (!calendar.isOn(saleReturn.createdAt, today)) continue;
            for (const SaleReturnLine& line : saleReturn.lines) returned += line.quantity;
        }
    }
    return DashboardFigures{.todaySales = local.netSales,
                            .grossProfit = local.grossProfit,
                            .itemsSold = itemsOf(sales) - returned,
                            .customersServed = sales.size()};
}

QList<double> chartAmounts(const BusinessWorkspace& business) {
    if (business.recentSales.isEmpty()) return {22, 35, 28, 44, 38, 51, 47};
    QList<double> amounts;
    for (qsizetype i = 0; i < std::min<qsizetype>(5, business.recentSales.size()); ++i)
        amounts.append(business.recentSales[i].amount);
    return amounts;
}

QList<double> barHeights(const QList<double>& amounts) {
    const double largest = amounts.isEmpty() ? 0.0 : *std::max_element(amounts.begin(), amounts.end());
    QList<double> heights;
    for (double amount : amounts) heights.append((largest == 0.0 ? 0.25 : amount / largest) * 120.0 + 40.0);
    return heights;
}

QString purchaseOrderLine(const BusinessWorkspace& business, const PurchaseOrder& order) {
    return QStringLiteral("%1 • %2 • %3 • %4 • %5")
        .arg(order.id, order.productSummary(), purchase_rules::itemCount(order.itemQuantity()),
             purchase_rules::statusLabel(order.status), business_reports::formatCurrency(business, order.total));
}

}  // namespace sales_dashboard
