#pragma once

#include "app/model/business_time.h"
#include "app/model/product.h"
#include "app/model/product_keys.h"
#include "app/model/sale_record.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/large_page_allocator.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel_app::backoffice {

// The figures behind the business reports and the sales dashboard. Pure
// functions of the records handed in: no cloud, no clock, no page state, so any
// screen may call them on any list of records on every rebuild.
//
// Three kinds of date meet here:
//  - an instant: a record's timestamp;
//  - its business date: the instant's calendar date in the business zone (an
//    empty or unknown zone name counts as "UTC");
//  - a report date: a date-time of which only its own year, month and day are
//    read (the screens pass device-local 00:00 of the business date they mean).
//
// Amounts are doubles in the major currency unit; quantities are whole numbers.
// Every term of a sum (a sale's amount, a line's profit or cost) is rounded to
// the currency's minor units before it is added, so the figures agree to the
// cent with the receipts and with each other.

// What a period calculation reads. Built with designated initializers, which
// stand in for named arguments:
//
//   SalesPeriodSummary::calculate({.start = firstDay, .end = lastDay, .products = workspace.products,
//                                  .sales = workspace.recentSales, .timeZone = workspace.timeZone});
//
// `start` and `end` are report dates, both days included. The lists are only
// read during the call. Receipt lines find their products by code through
// `productKeys`, the index of `products` where the caller holds one (a
// workspace's own, on the thread that owns it), else an index built for the call.
struct ReportPeriodArguments {
    rt::DateTime start;
    rt::DateTime end;
    const QList<Product>& products;  // the catalogue: fallback costs, performance entries
    const QList<SaleRecord>& sales;  // any sales, not pre-filtered
    QString timeZone;                // the business's zone text
    int digits = 2;                  // the currency's minor units, each term of a sum is rounded to
    const ProductKeyIndex* productKeys = nullptr;
};

// What sales or returns add up to. Amounts include the tax charged; the tax
// is kept apart because it is owed, not earned.
struct SalesTotals {
    double amount = 0.0;  // sale amounts, or refund totals
    double tax = 0.0;     // the tax in them
    // Of the lines whose cost is known: (unit price - unit cost) x quantity
    // for sales; for returns, what the return refunded for a line less the
    // cost of its units, so a refund undoes exactly the profit it gave back.
    double profit = 0.0;
    double cost = 0.0;    // unit cost x quantity of the same lines
    qint64 items = 0;     // units of lines of quantity 1 or more
    qint64 count = 0;     // sales, or returns

    // Net of tax.
    double revenue() const { return amount - tax; }
    // The cost of the lines whose cost is known; whatever has no saved cost
    // and no product to take a price from is costed at 0.
    double costOfGoods() const { return cost; }

    friend bool operator==(const SalesTotals&, const SalesTotals&) = default;
};

// The sales made in a period and the returns made in it, whatever the date of
// their sale. Every report and the dashboard take their figures of a day from
// here, so they agree: refunds are netted out, and tax is not revenue.
struct SalesPeriodSummary {
    SalesTotals sold;
    SalesTotals returned;

    double netSales() const { return sold.amount - returned.amount; }  // tax included
    double grossProfit() const { return sold.profit - returned.profit; }
    double taxCollected() const { return sold.tax - returned.tax; }
    double revenue() const { return sold.revenue() - returned.revenue(); }
    double costOfGoods() const { return sold.costOfGoods() - returned.costOfGoods(); }
    qint64 itemsSold() const { return sold.items - returned.items; }

    // A sale counts when its business date is in the period; a return counts
    // when its own business date is. A line's cost is its saved unit cost,
    // else the purchase price of the product found by code, then by name; a
    // line whose cost stays unknown adds no profit, and neither does a sale
    // without a receipt.
    static SalesPeriodSummary calculate(const ReportPeriodArguments& arguments);
    // The same over every date.
    static SalesPeriodSummary ofAllTime(const QList<Product>& products, const QList<SaleRecord>& sales,
                                        int digits = 2, const ProductKeyIndex* productKeys = nullptr);

    friend bool operator==(const SalesPeriodSummary&, const SalesPeriodSummary&) = default;
};

// One entry of the payment totals of a day.
struct PaymentTotal {
    QString label;  // "Cash Sales", "Mobile Money Sales", "Credit Sales", "Unspecified" or the method as written
    double amount = 0.0;

    friend bool operator==(const PaymentTotal&, const PaymentTotal&) = default;
};

// The payment totals of a day's sales for the Sales Report.
struct SalesReportBreakdown {
    QList<PaymentTotal> paymentTotals;  // by payment kind, in the order first met, of the sale amounts

    // `sales` are the day's sales, already chosen by the caller: every one counts.
    static SalesReportBreakdown calculate(const QList<SaleRecord>& sales, int digits = 2);
    // The payment-kind label of a receipt's payment method ("Unspecified" without a receipt).
    static QString paymentKindLabel(const SaleRecord& sale);
    // Paid in cash at the till: counted under "Cash Sales".
    static bool isCashSale(const SaleRecord& sale);

    friend bool operator==(const SalesReportBreakdown&, const SalesReportBreakdown&) = default;
};

// What one product did in a period.
class ProductPerformanceEntry {
public:
    // The entry of `catalogue[index]`, with nothing counted yet.
    ProductPerformanceEntry(QList<Product> catalogue, qsizetype index)
        : _catalogue(std::move(catalogue)), _index(index) {}

    // The catalogue entry described. The entry keeps the catalogue list it was
    // made from (shared, not copied), so the product stays valid whatever later
    // happens to the workspace's list.
    const Product& product() const { return _catalogue.at(_index); }

    qint64 unitsSold = 0;
    qint64 transactions = 0;  // distinct sales with a line of this product
    double revenue = 0.0;
    double cost = 0.0;
    std::optional<rt::DateTime> lastSoldAt{};  // the instant of the latest sale
    QString timeZone{};                        // the business zone of the report
    bool estimated = false;  // some counted line had no saved unit cost

    // The latest sale seen in the business zone (worked out when asked: a
    // large catalogue's report shows few of them at once).
    std::optional<business_time::BusinessDateTime> lastSold() const;

    // Gross profit as a percentage of revenue; 0 without revenue.
    double marginPercent() const;

private:
    QList<Product> _catalogue;
    qsizetype _index;
};

// What one product did in a period, as ProductPerformanceTable counts it.
struct ProductFigures {
    qint64 unitsSold = 0;
    double revenue = 0.0;
    double cost = 0.0;
    qint32 transactions = 0;
    qint32 lastSale = -1;  // the position, among the sales, of the latest sale counted; -1: none
    bool estimated = false;
};

// A fifth of `soldCount` sold products, rounded up, at least 1; 0 when none sold.
qint64 movementGroupSize(qsizetype soldCount);

// The figures of every product of the catalogue over a period, side by side
// in catalogue order: a large catalogue's period makes no object per product,
// only an entry for each product asked for (the rows shown).
struct ProductPerformanceTable {
    QList<Product> catalogue;  // shared with the workspace's list, not copied
    QList<SaleRecord> sales;   // the sales `lastSale` counts in, shared
    QString timeZone;          // the business zone of the report
    // One per product of the catalogue: megabytes filled at once, on large pages.
    std::vector<ProductFigures, rt::large_pages::Allocator<ProductFigures>> figures;

    qsizetype size() const { return static_cast<qsizetype>(figures.size()); }
    // The entry of the product at `index`, as ProductPerformanceReport has it.
    ProductPerformanceEntry entry(qsizetype index) const;

    // Counted as ProductPerformanceReport::calculate describes.
    static ProductPerformanceTable calculate(const ReportPeriodArguments& arguments);
};

// Units, revenue and profit per product over a period, with its rankings.
// The dialog reads ProductPerformanceTable and its groups instead: this plain
// form, an entry object per product and a new list per getter, is kept as what
// the tests and the benchmarks compare the table and the groups with.
struct ProductPerformanceReport {
    rt::DateTime start;  // device-local 00:00 of the first day
    rt::DateTime end;    // device-local 23:59:59.999 of the last day
    QList<ProductPerformanceEntry> entries;  // one per product, in catalogue order, sold or not

    // Receipt lines of the period's sales are matched to products by code, then
    // by name; lines of no product or of quantity below 1 are skipped. The
    // returns of those sales, whenever made, take their units, what they
    // refunded and their cost back from the same products. A line without a
    // saved unit cost is costed at the product's current purchase price and
    // marks the entry as estimated.
    static ProductPerformanceReport calculate(const ReportPeriodArguments& arguments);

    // Each getter builds a new list from `entries` on every call.
    QList<ProductPerformanceEntry> sold() const;      // units sold above 0, in entry order
    QList<ProductPerformanceEntry> inactive() const;  // nothing sold, by product name (character codes)
    // A fifth of the sold products, rounded up, at least 1; 0 when none sold.
    qint64 movementGroupSize() const;
    QList<ProductPerformanceEntry> fastMoving() const;  // most units (then revenue) first
    QList<ProductPerformanceEntry> slowMoving() const;  // fewest units (then revenue) first
    QList<ProductPerformanceEntry> mostProfitable() const;   // all sold, highest profit first
    QList<ProductPerformanceEntry> leastProfitable() const;  // all sold, lowest profit first
};

}  // namespace quorvel_app::backoffice
