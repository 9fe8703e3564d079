/*
 * Turns a business's sales, products, expenses and owner withdrawals into report views of
 * formatted text, and ranks its products by movement and profit. The free functions in the upper
 * part compute from the inputs they are given, and the BusinessReports coroutines at the end
 * gather those inputs. The sales report and the cash reconciliation join cloud records to the
 * loaded ones where the cloud can be used, and fall back on the loaded ones when a read fails. The
 * views are built through rt::offThread, after which each coroutine checks that its owner is alive
 * and the same business is active, and otherwise returns nothing.
 */
#include "app/backoffice/business_reports.h"

#include "app/backoffice/business_calendar.h"
#include "platform/runtime/off_thread.h"
#include "app/model/report_dates.h"
#include "app/model/business_time.h"
#include "app/model/count_text.h"
#include "app/model/currency_text.h"
#include "app/firebase/cloud_connection.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/concurrent_task.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/money.h"
#include "platform/runtime/work_pool.h"

#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

namespace quorvel_app::backoffice {

namespace business_reports {

namespace {

QString units(qint64 count) { return count_text::countText(count, QStringLiteral("unit"), QStringLiteral("units")); }

// The label that groups sales with no receipt or with a blank cashier name, so their amounts still
// show up in the cashier totals.
const QString kUnspecified = QStringLiteral("Unspecified");

// An ordered map from label to a running amount, in first-seen order.
// Each amount is rounded to the currency's minor units as it is added.
class OrderedTotals {
public:
    explicit OrderedTotals(int digits) : _digits(digits) {}
    // Finds the label's entry through the index and adds to it, or appends a new entry. Adding Ann
    // 5, Bob 3 and Ann 2 leaves Ann with 7 and a count of 2, followed by Bob with 3 and a count of
    // 1.
    void add(const QString& label, double amount, qint64 count = 1) {
        const auto found = _index.constFind(label);
        if (found == _index.constEnd()) {
            // The index is written before the append, while the size of the list is still the
            // position the new entry is about to take.
            _index.insert(label, _entries.size());
            _entries.append({label, rt::money::rounded(amount, _digits), count});
        } else {
            _entries[*found].amount = rt::money::Sum(_digits).add(_entries[*found].amount).add(amount).value();
            _entries[*found].count += count;
        }
    }
    struct Entry {
        QString label;
        double amount = 0.0;
        qint64 count = 0;
    };
    const QList<Entry>& entries() const { return _entries; }

private:
    int _digits;
    // Maps a label to its position in _entries. The positions stay valid because entries are
    // appended and never removed or reordered.
    QHash<QString, qsizetype> _index;
    QList<Entry> _entries;
};

// Trimming serves the blank test alone. The name itself is returned as it was stored, and so
// becomes the group label unchanged.
QString cashierOf(const SaleRecord& sale) {
    if (!sale.receipt || sale.receipt->cashier.trimmed().isEmpty()) return kUnspecified;
    return sale.receipt->cashier;
}

// Walks the list from the start on each call, which suits the short lists of returns and payments
// within one sale. Record can be any type with an id that compares with a QString.
template <typename Record>
bool containsId(const QList<Record>& records, const QString& id) {
    return std::any_of(records.begin(), records.end(), [&](const Record& record) { return record.id == id; });
}

// Cash refunded on the spot: in cash, or to the original payment of a cash sale.
bool isCashRefund(const SaleRecord& sale, const SaleReturnRecord& saleReturn) {
    // The method is compared trimmed and in lower case, so " Cash " matches. A refund to the
    // original payment takes money from the drawer when the sale itself was a cash sale, and any
    // other method leaves the drawer alone.
    const QString method = saleReturn.refundMethod.trimmed().toLower();
    return method == u"cash" || (method == u"original payment" && SalesReportBreakdown::isCashSale(sale));
}

}  // namespace

// The zone in which the reports decide which business day an instant falls on. The same instant
// can be one date here and another in UTC.
QString reportTimeZone(const BusinessWorkspace& business) {
    return business_time::normalizedBusinessTimeZone(business.timeZone);
}

int moneyDigits(const BusinessWorkspace& business) { return currencyMinorDigits(business.currency); }

QString formatCurrency(const BusinessWorkspace& business, double amount, int decimals) {
    return quorvel_app::formatCurrencyDisplay(business.currency.trimmed(), amount, decimals);
}

// The threshold itself counts as low: with a threshold of 5, a stock of 5 is low and 6 is not. A
// product that has run out is low too when its threshold is zero or more.
bool isLowStock(const Product& product) { return product.stockQuantity <= product.restockThreshold; }

QList<Product> lowStockProducts(const QList<Product>& products) {
    QList<Product> low;
    for (const Product& product : products)
        if (isLowStock(product)) low.append(product);
    return low;
}

// Uses the same test as lowStockProducts, so the count equals the length of that list without
// copying any product.
qsizetype lowStockCount(const QList<Product>& products) {
    return std::count_if(products.begin(), products.end(), isLowStock);
}

// Set difference on a copy, so neither argument changes. Unconfirmed {a, b, c} with {b} needing
// review leaves {a, c}.
QSet<QString> pendingSaleIds(const QSet<QString>& unconfirmed, const QSet<QString>& needsReview) {
    QSet<QString> pending = unconfirmed;
    pending.subtract(needsReview);
    return pending;
}

// A summary number may be held as a double or as an integer, so both are tried. A value of any
// other kind counts as zero and does not fail the report.
double summaryAmount(const rt::Map& summary, const QString& key) {
    const rt::Value value = summary.value(key);
    if (const auto* d = value.ifDouble()) return *d;
    if (const auto* i = value.ifInt()) return static_cast<double>(*i);
    return 0.0;
}

// The integer is tried first here because it needs no conversion. A double loses its fraction, so
// 3.9 becomes 3.
qint64 summaryCount(const rt::Map& summary, const QString& key) {
    const rt::Value value = summary.value(key);
    if (const auto* i = value.ifInt()) return *i;
    if (const auto* d = value.ifDouble()) return static_cast<qint64>(*d);
    return 0;
}

// The earliest day whose summary the sales report needs, which covers both the previous month and
// the year to date. On 15 January 2024 the previous month starts on 1 December 2023, before 1
// January 2024, so December wins. From February on, the start of the year is at least as early.
QDate summaryRangeStart(const QDate& today) {
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate previousMonthStart = monthStart.addMonths(-1);
    const QDate yearStart(today.year(), 1, 1);
    return std::min(previousMonthStart, yearStart);
}

// Joins two lists of sales by sharing identity. Matched sales stay at their local position but
// take the cloud's fields, and cloud sales without a local match follow at the end in cloud order.
QList<SaleRecord> mergedSales(const QList<SaleRecord>& local, const QList<SaleRecord>& cloud) {
    if (cloud.isEmpty()) return local;
    // The cloud's copies are a day's worth: they are looked up, the loaded sales only walked.
    QHash<QString, qsizetype> cloudByIdentity;
    cloudByIdentity.reserve(cloud.size());
    for (qsizetype i = 0; i < cloud.size(); ++i) cloudByIdentity.insert(quorvel_app::saleSharingIdentity(cloud[i]), i);
    // Marks the cloud sales that already replaced a local one, so that the last loop appends just
    // the remaining ones and no sale counts twice for being in both lists.
    std::vector<bool> placed(static_cast<std::size_t>(cloud.size()), false);
    QList<SaleRecord> merged = local;
    for (SaleRecord& kept : merged) {
        const auto found = cloudByIdentity.constFind(quorvel_app::saleSharingIdentity(kept));
        if (found == cloudByIdentity.constEnd() || placed[static_cast<std::size_t>(*found)]) continue;
        placed[static_cast<std::size_t>(*found)] = true;
        // The cloud's copy, with what this terminal recorded since and has not sent yet.
        SaleRecord copy = cloud[*found];
        // Returns and credit payments are joined by id: a cloud copy holding r1 and a local sale
        // holding r1 and r2 give r1 and r2. Without this, a refund still waiting to be sent would
        // vanish from the totals as soon as the cloud's copy replaced the sale.
        for (const SaleReturnRecord& saleReturn : kept.returns)
            if (!containsId(copy.returns, saleReturn.id)) copy.returns.append(saleReturn);
        for (const CreditPaymentRecord& payment : kept.creditPayments)
            if (!containsId(copy.creditPayments, payment.id)) copy.creditPayments.append(payment);
        kept = std::move(copy);
    }
    for (qsizetype i = 0; i < cloud.size(); ++i)
        if (!placed[static_cast<std::size_t>(i)]) merged.append(cloud[i]);
    return merged;
}

namespace {

// The sales sold on `date`, newest first.
QList<SaleRecord> salesOn(const QList<SaleRecord>& sales, BusinessCalendar& calendar, const QDate& date) {
    QList<SaleRecord> daySales;
    for (const SaleRecord& sale : sales)
        if (calendar.isOn(sale.timestamp, date)) daySales.append(sale);
    // The sort is stable, so sales with equal timestamps keep the order they had in the input.
    std::stable_sort(daySales.begin(), daySales.end(),
                     [](const SaleRecord& a, const SaleRecord& b) { return a.timestamp > b.timestamp; });
    return daySales;
}

// Local sales of any date that the cloud summaries cannot hold yet.
QList<SaleRecord> unsummarizedSales(const SalesReportInputs& in, const QList<SaleRecord>& known) {
    // Starts from a copy of the identities already seen in the cloud and adds the sales just read
    // from it. A sale found in either place may already be in a summary, and adding it on top
    // would count it twice.
    QSet<QString> seen = in.cloudSeenSaleIds;
    if (in.cloudSales)
        for (const SaleRecord& sale : *in.cloudSales) seen.insert(quorvel_app::saleSharingIdentity(sale));
    QList<SaleRecord> pending;
    for (const SaleRecord& sale : known) {
        const QString identity = quorvel_app::saleSharingIdentity(sale);
        // Both conditions are needed: the sale is still waiting for confirmation, and the cloud
        // has not shown it. For pending {a, b} with b seen, only a is added on top of the
        // summaries.
        if (in.pendingSaleIds.contains(identity) && !seen.contains(identity)) pending.append(sale);
    }
    return pending;
}

// A period's net sales and gross profit.
struct PeriodFigures {
    double sales = 0.0;
    double profit = 0.0;
};

// The figures of the report's periods: the cloud's daily summaries (which
// count sales only) with the pending sales on top and the period's refunds
// taken off, else the known sales alone.
class PeriodSummaries {
public:
    // The inputs and both sale lists are held by reference, so they must outlive this object. The
    // time zone is kept as a value of its own.
    PeriodSummaries(const SalesReportInputs& in, QString zone, const QList<SaleRecord>& known,
                    const QList<SaleRecord>& pending)
        : _in(in), _zone(std::move(zone)), _known(known), _pending(pending) {}

    // Calculates a span from the given sales, with day limits taken in the business's zone. A
    // single day is asked for by passing the same date as first and last.
    SalesPeriodSummary of(const QDate& first, const QDate& last, const QList<SaleRecord>& sales) const {
        return SalesPeriodSummary::calculate({.start = report_dates::asReportDate(first),
                                              .end = report_dates::asReportDate(last),
                                              .products = _in.business.products,
                                              .sales = sales,
                                              .timeZone = _zone,
                                              .digits = moneyDigits(_in.business),
                                              .productKeys = &_in.business.productKeys});
    }

    // Works out a span from the summaries when there are any. Rows of 100 and 50, a pending sale
    // of 20 and refunds of 15 give net sales of 155.
    PeriodFigures figures(const QDate& first, const QDate& last) const {
        const SalesPeriodSummary local = of(first, last, _known);
        // An empty list of rows is treated like a list that was not loaded: the known sales then
        // supply both figures, already net of refunds.
        if (!_in.summaryRows || _in.summaryRows->isEmpty()) return {local.netSales(), local.grossProfit()};
        // ISO dates are zero-padded from year to day, so comparing them as text orders them as
        // dates: "2024-03-09" comes before "2024-03-10". The row ids can thus be tested against
        // the range without parsing.
        const QString firstId = first.toString(Qt::ISODate);
        const QString lastId = last.toString(Qt::ISODate);
        const int digits = moneyDigits(_in.business);
        rt::money::Sum sales(digits), profit(digits);
        for (const rt::Value& raw : *_in.summaryRows) {
            const rt::Map* row = raw.ifMap();
            if (!row) continue;
            const QString* id = row->value(QStringLiteral("id")).ifText();
            // Both ends of the range are included. A row whose id is missing or not text cannot be
            // placed on a day and is skipped.
            if (!id || *id < firstId || *id > lastId) continue;
            sales += summaryAmount(*row, QStringLiteral("grossSales"));
            profit += summaryAmount(*row, QStringLiteral("grossProfit"));
        }
        // Only the sold part of the pending sales is taken. Their refunds are already within
        // local.returned, which covers every known sale, so taking them here as well would
        // subtract them twice.
        const SalesTotals queued = of(first, last, _pending).sold;
        sales.add(queued.amount).add(-local.returned.amount);
        profit.add(queued.profit).add(-local.returned.profit);
        return {sales.value(), profit.value()};
    }

private:
    const SalesReportInputs& _in;
    QString _zone;
    const QList<SaleRecord>& _known;
    const QList<SaleRecord>& _pending;
};

// All time: the lifetime summary (sales only) with the pending sales on top,
// less every known refund; else the known sales net of refunds.
double allTimeSales(const SalesReportInputs& in, const QList<SaleRecord>& known, const QList<SaleRecord>& pending) {
    rt::money::Sum allTime(moneyDigits(in.business));
    // With a lifetime summary the loop adds just the pending sales, since the summary holds the
    // others. Without one it adds every known sale. A summary of 1000, pending sales of 50 and
    // known refunds of 30 give 1020.
    for (const SaleRecord& sale : (in.lifetime ? pending : known)) allTime += sale.amount;
    for (const SaleRecord& sale : known) allTime += -sale.refundedTotal();
    if (in.lifetime) allTime += summaryAmount(*in.lifetime, QStringLiteral("grossSales"));
    return allTime.value();
}

// The rows keep the first-seen order of the totals. The formatter is passed in, so the caller
// decides the currency.
template <typename Money>
ReportSection totalsSection(const QString& title, const OrderedTotals& totals, const Money& money) {
    ReportSection section{title, {}};
    for (const auto& entry : totals.entries()) section.rows.append({entry.label, money(entry.amount)});
    return section;
}

}  // namespace

// Computes the whole report from the given inputs and keeps nothing between calls, which lets
// salesReport run it away from its own thread. The selected date drives the summary and the daily
// sections, while the monthly and yearly figures follow today.
ReportView buildSalesReport(const SalesReportInputs& in) {
    const BusinessWorkspace& business = in.business;
    const QString zone = reportTimeZone(business);
    auto money = [&](double amount) { return formatCurrency(business, amount); };
    BusinessCalendar calendar(zone);

    // Every sale known here: the loaded ones, with the cloud's copies of the
    // date's sales.
    const QList<SaleRecord> known = mergedSales(business.recentSales, in.cloudSales.value_or(QList<SaleRecord>()));
    // Serves the payment and cashier breakdowns. The day's refunds do not come from this list,
    // because a refund made on the date can belong to a sale of an earlier one.
    const QList<SaleRecord> daySales = salesOn(known, calendar, in.reportDate);
    const QList<SaleRecord> pending = unsummarizedSales(in, known);

    // Withdrawals belong to their business date, as in the reconciliation.
    QList<OwnerWithdrawalRecord> withdrawals;
    for (const OwnerWithdrawalRecord& withdrawal : business.ownerWithdrawals())
        if (calendar.isOn(withdrawal.createdAt, in.reportDate)) withdrawals.append(withdrawal);

    const PeriodSummaries periods(in, zone, known, pending);
    // The selected day is calculated from the known sales rather than the daily summaries, because
    // the known sales include the cloud's copies for exactly that date when they could be read.
    const SalesPeriodSummary day = periods.of(in.reportDate, in.reportDate, known);
    const int digits = moneyDigits(business);
    const SalesReportBreakdown breakdown = SalesReportBreakdown::calculate(daySales, digits);
    OrderedTotals cashiers(digits);
    for (const SaleRecord& sale : daySales) cashiers.add(cashierOf(sale), sale.amount);
    OrderedTotals sources(digits);
    rt::money::Sum withdrawnSum(digits);
    for (const OwnerWithdrawalRecord& withdrawal : withdrawals) {
        sources.add(withdrawal.source, withdrawal.amount);
        withdrawnSum += withdrawal.amount;
    }
    const double withdrawn = withdrawnSum.value();

    const QDate monthStart(in.today.year(), in.today.month(), 1);
    // The day before the first of the month is the last day of the previous one, whatever its
    // length, also across a new year: 1 January 2024 leads to 31 December 2023, and from there to
    // 1 December 2023.
    const QDate previousLast = monthStart.addDays(-1);
    const QDate previousFirst(previousLast.year(), previousLast.month(), 1);
    const QDate yearStart(in.today.year(), 1, 1);
    // Each span is inclusive, and the current month and the year stop at today. Choosing an older
    // report date leaves these three results as they are.
    const PeriodFigures currentMonth = periods.figures(monthStart, in.today);
    const PeriodFigures previousMonth = periods.figures(previousFirst, previousLast);
    const PeriodFigures yearToDate = periods.figures(yearStart, in.today);

    ReportView view;
    view.icon = QStringLiteral("receipt_long");
    view.title = QStringLiteral("Sales Report");
    view.selectedDate = in.reportDate;
    view.maximumDate = in.today;
    // The average divides net sales by the orders sold on the day: 90 over 4 orders is 22.50. A
    // day without orders shows zero instead of dividing by zero, even if refunds were made on it.
    const qint64 orders = day.sold.count;
    view.summary = {
        {QStringLiteral("Gross Sales"), money(day.sold.amount)},
        {QStringLiteral("Refunds"), money(day.returned.amount)},
        {QStringLiteral("Net Sales"), money(day.netSales())},
        {QStringLiteral("Gross profit"), money(day.grossProfit())},
        {QStringLiteral("Owner withdrawals"), money(withdrawn)},
        {QStringLiteral("Orders"), QString::number(orders)},
        {QStringLiteral("Average order"), money(orders == 0 ? 0.0 : day.netSales() / static_cast<double>(orders))},
    };
    view.sections.append({QStringLiteral("Monthly sales"),
                          {{QStringLiteral("Current month sales"), money(currentMonth.sales)},
                           {QStringLiteral("Current month gross profit"), money(currentMonth.profit)},
                           {QStringLiteral("Previous month sales"), money(previousMonth.sales)},
                           {QStringLiteral("Previous month gross profit"), money(previousMonth.profit)}}});
    view.sections.append({QStringLiteral("Yearly sales"),
                          {{QStringLiteral("Year-to-date sales"), money(yearToDate.sales)},
                           {QStringLiteral("Year-to-date gross profit"), money(yearToDate.profit)}}});
    view.sections.append(
        {QStringLiteral("Lifetime sales"), {{QStringLiteral("All-time sales"), money(allTimeSales(in, known, pending))}}});
    ReportSection payments{QStringLiteral("Payment totals for selected date"), {}};
    for (const PaymentTotal& total : breakdown.paymentTotals) payments.rows.append({total.label, money(total.amount)});
    view.sections.append(payments);
    view.sections.append(totalsSection(QStringLiteral("Cashier totals for selected date"), cashiers, money));
    view.sections.append(totalsSection(QStringLiteral("Owner withdrawal totals by source"), sources, money));
    // Lists each withdrawal singly, in the order of the business's own list, next to the section
    // above that adds them up by source.
    ReportSection withdrawalRows{QStringLiteral("Owner withdrawals for selected date"), {}};
    for (const OwnerWithdrawalRecord& withdrawal : withdrawals) {
        withdrawalRows.rows.append(
            {withdrawal.recipient + QStringLiteral(" — ") + withdrawal.reason + QStringLiteral(" — ") + withdrawal.source,
             money(withdrawal.amount)});
    }
    view.sections.append(withdrawalRows);
    return view;
}

// Works out the cash the drawer should hold from one day's movements. Cash sales of 500, credit
// cash of 80, refunds of 20, drawer expenses of 30 and withdrawals of 50 give 480.
ReportView buildCashReconciliation(const CashReconciliationInputs& in) {
    BusinessCalendar calendar(in.timeZone);
    auto money = [&](double amount) { return quorvel_app::formatCurrencyDisplay(in.currency.trimmed(), amount); };
    auto isSelectedDate = [&](const rt::DateTime& instant) { return calendar.isOn(instant, in.reportDate); };

    // Cash that came in and went out on the day, whenever its sale was made.
    const int digits = currencyMinorDigits(in.currency);
    rt::money::Sum grossCash(digits), refunds(digits), creditCash(digits), drawerExpenses(digits),
        drawerWithdrawals(digits);
    // Goes through every sale given, not just the day's. A sale from last week can have a credit
    // payment or a refund today, and that cash moves through today's drawer.
    for (const SaleRecord& sale : in.sales) {
        for (const CreditPaymentRecord& payment : sale.creditPayments) {
            if (isSelectedDate(payment.createdAt) && payment.paymentMethod.trimmed().toLower() == u"cash")
                creditCash += payment.amount;
        }
        for (const SaleReturnRecord& saleReturn : sale.returns) {
            if (isSelectedDate(saleReturn.createdAt) && isCashRefund(sale, saleReturn)) refunds += saleReturn.total;
        }
        // This test comes after the payments and returns, which carry dates of their own. Placed
        // earlier, it would drop today's payments and refunds on older sales. From here on only
        // the sale's own takings on the date are counted.
        if (!isSelectedDate(sale.timestamp) || !sale.receipt) continue;
        // A cash sale counts with its full amount, and its refunds are taken off separately. The
        // till payment of a credit sale is held between zero and the sale's amount: 150 paid on a
        // sale of 100 counts as 100. The inner maximum keeps the upper limit from falling below
        // zero, which std::clamp requires.
        if (SalesReportBreakdown::isCashSale(sale)) grossCash += sale.amount;
        // The part of a credit sale paid at the till, when it was paid in cash.
        if (sale.isCreditSale() && sale.receipt->paidInCash())
            creditCash += std::clamp(sale.receipt->amountPaid, 0.0, std::max(sale.amount, 0.0));
    }
    ReportSection expenseRows{QStringLiteral("Cash drawer expenses"), {}};
    for (const ExpenseRecord& expense : in.expenses) {
        // Expenses paid from any other source do not touch the drawer, so they appear neither in
        // the sum nor in the rows.
        if (!isSelectedDate(expense.createdAt) || expense.paidFrom != QStringView(kCashDrawerSource)) continue;
        drawerExpenses += expense.amount;
        expenseRows.rows.append({expense.description, expense.category + QStringLiteral(" • ") + money(expense.amount)});
    }
    ReportSection withdrawalRows{QStringLiteral("Owner withdrawals from cash drawer"), {}};
    for (const OwnerWithdrawalRecord& withdrawal : in.withdrawals) {
        if (!isSelectedDate(withdrawal.createdAt) || !withdrawal.isFromCashDrawer()) continue;
        drawerWithdrawals += withdrawal.amount;
        withdrawalRows.rows.append({withdrawal.recipient + QStringLiteral(" — ") + withdrawal.reason, money(withdrawal.amount)});
    }
    // Adds up the same component values that the summary shows, with outgoing cash negated, so the
    // expected figure follows from the lines above it.
    const double expected = rt::money::Sum(digits)
                                 .add(grossCash.value())
                                 .add(-refunds.value())
                                 .add(-drawerExpenses.value())
                                 .add(-drawerWithdrawals.value())
                                 .add(creditCash.value())
                                 .value();

    ReportView view;
    view.icon = QStringLiteral("point_of_sale");
    view.title = QStringLiteral("Daily Cash Reconciliation");
    view.summary = {
        {QStringLiteral("Gross cash sales"), money(grossCash.value())},
        {QStringLiteral("Cash received on credit sales"), money(creditCash.value())},
        {QStringLiteral("Cash refunds"), money(refunds.value())},
        {QStringLiteral("Expenses from sales cash"), money(drawerExpenses.value())},
        {QStringLiteral("Owner withdrawals from drawer"), money(drawerWithdrawals.value())},
        {QStringLiteral("Expected cash"), money(expected)},
    };
    view.selectedDate = in.reportDate;
    view.note = QStringLiteral("Expected cash is based on recorded cash sales and cash received on credit sales for "
                               "%1, less the cash refunded that day, expenses paid from the drawer, and owner "
                               "withdrawals. Opening float and manually counted closing cash are not yet included.")
                    .arg(report_dates::cashSaleDate(in.reportDate));
    view.sections = {expenseRows, withdrawalRows};
    return view;
}

// Values the stock at purchase price and at selling price from the products alone, without looking
// at any sales. The cost shown for each product is also the one added to the total.
ReportView buildStockReport(const BusinessWorkspace& business) {
    auto money = [&](double amount) { return formatCurrency(business, amount); };
    const int digits = moneyDigits(business);
    rt::money::Sum cost(digits), retail(digits);
    qsizetype outOfStock = 0;
    ReportSection inventory{QStringLiteral("Inventory"), {}};
    for (const Product& product : business.products) {
        // Rounded once per product, before it is used twice: the row and the total then work with
        // the same number. Twelve units at 2.50 give 30.00 in both.
        const double value = rt::money::rounded(product.purchasePrice * static_cast<double>(product.stockQuantity), digits);
        cost += value;
        retail += product.sellingPrice * static_cast<double>(product.stockQuantity);
        // Anything below one unit is out of stock, negative quantities included. This is counted
        // apart from low stock, so a product with 0 units and a threshold of 5 adds to both
        // figures.
        if (product.stockQuantity < 1) ++outOfStock;
        inventory.rows.append({product.name, units(product.stockQuantity) + QStringLiteral(" • ") + money(value)});
    }
    ReportView view;
    view.icon = QStringLiteral("inventory_2");
    view.title = QStringLiteral("Stock Report");
    view.summary = {
        {QStringLiteral("Products"), QString::number(business.products.size())},
        {QStringLiteral("Stock cost value"), money(cost.value())},
        {QStringLiteral("Potential retail value"), money(retail.value())},
        {QStringLiteral("Low stock"), QString::number(lowStockCount(business.products))},
        {QStringLiteral("Out of stock"), QString::number(outOfStock)},
    };
    view.sections = {inventory};
    return view;
}

// Covers the loaded sales and the recorded expenses without any date limit. Revenue of 1000, cost
// of goods of 600 and expenses of 150 give a gross profit of 400, a net profit of 250 and a margin
// of 40.00%.
ReportView buildProfitAndLoss(const BusinessWorkspace& business) {
    auto money = [&](double amount) { return formatCurrency(business, amount); };
    // The same sums as every other report: refunds netted, tax kept out of
    // revenue. A line with no saved cost and no product to take a price from
    // costs nothing, so all it sold for is gross profit.
    const int digits = moneyDigits(business);
    const SalesPeriodSummary sales = SalesPeriodSummary::ofAllTime(business.products, business.recentSales, digits,
                                                                   &business.productKeys);
    // Revenue and cost are rounded before the subtraction, so that gross profit is the difference
    // of the two figures shown and not of their unrounded values.
    const double revenue = rt::money::rounded(sales.revenue(), digits);
    const double cogs = rt::money::rounded(sales.costOfGoods(), digits);
    const double gross = rt::money::Sum(digits).add(revenue).add(-cogs).value();
    rt::money::Sum expenseSum(digits);
    for (const ExpenseRecord& expense : business.expenses()) expenseSum += expense.amount;
    const double expenses = expenseSum.value();
    ReportView view;
    view.icon = QStringLiteral("account_balance");
    view.title = QStringLiteral("Profit and Loss");
    // The margin divides by revenue, so it is worked out only for positive revenue. With nothing
    // sold, or when refunds outweigh the sales, it reads 0.00%.
    view.summary = {
        {QStringLiteral("Revenue"), money(revenue)},
        {QStringLiteral("Cost of goods sold"), money(cogs)},
        {QStringLiteral("Gross profit"), money(gross)},
        {QStringLiteral("Operating expenses"), money(expenses)},
        {QStringLiteral("Net profit"), money(rt::money::Sum(digits).add(gross).add(-expenses).value())},
        {QStringLiteral("Gross margin"),
         revenue > 0 ? QString::number(gross / revenue * 100.0, 'f', 2) + QLatin1Char('%') : QStringLiteral("0.00%")},
        {QStringLiteral("Tax collected"), money(sales.taxCollected())},
    };
    view.note = QStringLiteral("Cost of goods uses the FIFO cost saved on each transaction. Legacy sales without a saved "
                               "cost use the current purchase price. Net profit subtracts expenses recorded in the "
                               "Expenses workspace. Revenue is net of refunds and leaves out the tax collected.");
    return view;
}

// Groups all loaded sales by cashier in first-seen order. It adds the sale amounts as sold and
// does not take refunds off, unlike the revenue of the profit and loss report.
ReportView buildCashierPerformance(const BusinessWorkspace& business) {
    auto money = [&](double amount) { return formatCurrency(business, amount); };
    OrderedTotals cashiers(moneyDigits(business));
    rt::money::Sum total(moneyDigits(business));
    for (const SaleRecord& sale : business.recentSales) {
        // No count is passed, so each sale adds one, and an entry's count is its number of orders.
        cashiers.add(cashierOf(sale), sale.amount);
        total += sale.amount;
    }
    ReportSection performance{QStringLiteral("Performance"), {}};
    for (const auto& entry : cashiers.entries())
        performance.rows.append(
            {entry.label, count_text::countText(entry.count, QStringLiteral("order"), QStringLiteral("orders")) +
                              QStringLiteral(" • ") + money(entry.amount)});
    ReportView view;
    view.icon = QStringLiteral("badge");
    view.title = QStringLiteral("Cashier Performance");
    // The number of cashiers is the number of groups, so sales without a cashier name add one
    // group of their own to it.
    view.summary = {
        {QStringLiteral("Cashiers recorded"), QString::number(cashiers.entries().size())},
        {QStringLiteral("Transactions"), QString::number(business.recentSales.size())},
        {QStringLiteral("Total sales"), money(total.value())},
    };
    view.sections = {performance};
    return view;
}

// Calculates from the same products, sales and keys as the profit and loss report. It returns the
// revenue as a plain number for callers that do their own formatting.
double loadedRevenue(const BusinessWorkspace& business) {
    return SalesPeriodSummary::ofAllTime(business.products, business.recentSales, moneyDigits(business),
                                         &business.productKeys)
        .revenue();
}

// Stock valued at purchase price, as a number and not as report text. Ten units at 3.00 and four
// at 2.50 give 40.00.
double stockValue(const BusinessWorkspace& business) {
    rt::money::Sum sum(moneyDigits(business));
    for (const Product& product : business.products)
        sum += static_cast<double>(product.stockQuantity) * product.purchasePrice;
    return sum.value();
}

// The last day counts as one of the days, hence the minus one: seven days ending on 10 March start
// on 4 March. Zero or a negative number is treated as one day and gives the last day itself.
QDate periodStart(const QDate& last, int days) { return last.addDays(-(std::max(days, 1) - 1)); }

namespace {

// Shorter lists are ordered on one thread: starting others would cost more.
constexpr qsizetype kThreadedFrom = 20'000;

// A sort of a long list, its runs sorted on several threads and then merged
// in order (which keeps a stable sort stable). `fill(from, to)` first writes
// the items of a run, on the thread that sorts it.
template <typename List, typename Less, typename Fill>
void sortInRuns(List& list, Less less, Fill fill) {
    const auto size = static_cast<qsizetype>(list.size());
    // A short list gets a single run and so needs no merge. A long one gets as many runs as the
    // machine has ideal threads, between 1 and 8.
    const int runs = size < kThreadedFrom ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
    std::vector<std::pair<qsizetype, qsizetype>> bounds;
    // Each run ends where the next one starts, so together they cover the list without gaps or
    // overlaps. Splitting 20,001 items into 8 runs gives a first run of 0 to 2,500 and a last one
    // of 17,500 to 20,001, which takes up the remainder.
    for (int r = 0; r < runs; ++r) bounds.emplace_back(size * r / runs, size * (r + 1) / runs);
    // Detached here, once: a list still shared with a copy would otherwise be
    // detached by every thread at the same time.
    auto* const items = list.data();
    // The call returns once every run has been filled and sorted, which is why the closure may
    // refer to locals. The threads need no lock as long as fill writes nothing outside the run it
    // is given.
    QtConcurrent::blockingMap(&rt::workPool(), bounds, [&](const std::pair<qsizetype, qsizetype>& run) {
        fill(run.first, run.second);
        std::stable_sort(items + run.first, items + run.second, less);
    });
    // Each step merges run r into everything before it, which is already sorted. The runs must
    // therefore be merged from left to right, as inplace_merge needs two sorted neighbours.
    for (int r = 1; r < runs; ++r) std::inplace_merge(items, items + bounds[r].first, items + bounds[r].second, less);
}
template <typename List, typename Less>
void sortInRuns(List& list, Less less) {
    // For a list that already holds its items: the fill step does nothing.
    sortInRuns(list, less, [](qsizetype, qsizetype) {});
}

// A name as the inactive products are sorted by it: its first twelve UTF-16
// code units packed into three numbers (zeros past its end), which order two
// names as the names do unless they are equal. Most comparisons then read
// only the sort's own array; the names themselves lie all over the heap.
struct NameKey {
    std::array<quint64, 3> prefix;
    // A view into the product's name, not a copy, so the catalogue must stay alive and unchanged
    // while these keys are in use.
    QStringView name;
    qsizetype position;
};
// Packs the name from its first code unit on. The position travels with the key, so the product
// can be found again after the sort.
NameKey nameKey(QStringView name, qsizetype position) {
    NameKey key{{}, name, position};
    for (qsizetype i = 0; i < 12; ++i) {
        const quint64 unit = i < name.size() ? name[i].unicode() : 0;
        // Shifting by 16 bits puts earlier code units into higher bits, so comparing the numbers
        // compares the units from left to right. "Tea" gives 0x0054006500610000 in the first
        // number and zero in the other two.
        key.prefix[std::size_t(i / 4)] = key.prefix[std::size_t(i / 4)] << 16 | unit;
    }
    return key;
}
// As QString orders: UTF-16 code units, case-sensitive, no locale.
struct ByName {
    bool operator()(const NameKey& a, const NameKey& b) const {
        // Arrays compare element by element, so the first differing number decides. The full names
        // are read only when the first twelve code units do not settle it, as with two long names
        // that begin alike.
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return a.name < b.name;
    }
};

// What the movement rankings order a sold entry by, side by side in one
// array: the sorts compare these, not the entries. The position breaks every
// tie, so each order is total and a partial or unstable sort gives what a
// stable sort of the positions gives.
struct SoldKey {
    // Units decide first and revenue second. The position is the entry's index in the table, and
    // it is what the rankings finally store.
    qint64 units;
    double revenue;
    qsizetype position;
};
using SoldKeys = std::vector<SoldKey, rt::large_pages::Allocator<SoldKey>>;  // megabytes, filled at once
// The profit rankings' own keys: sorted while the movement rankings pick
// theirs from the keys above, on another thread.
struct ProfitKey {
    double profit;
    qsizetype position;
};
using ProfitKeys = std::vector<ProfitKey, rt::large_pages::Allocator<ProfitKey>>;

// The orders are function objects, not functions, so the sorts inline them.
// Most units, then most revenue.
struct MoreUnits {
    bool operator()(const SoldKey& a, const SoldKey& b) const {
        if (a.units != b.units) return a.units > b.units;
        if (a.revenue != b.revenue) return a.revenue > b.revenue;
        return a.position < b.position;
    }
};
// Fewest units, then least revenue.
struct FewerUnits {
    bool operator()(const SoldKey& a, const SoldKey& b) const {
        if (a.units != b.units) return a.units < b.units;
        if (a.revenue != b.revenue) return a.revenue < b.revenue;
        return a.position < b.position;
    }
};
// Highest profit first, with equal profits in table order. The least profitable ranking relies on
// equal profits standing next to each other after this sort.
struct MoreProfit {
    bool operator()(const ProfitKey& a, const ProfitKey& b) const {
        if (a.profit != b.profit) return a.profit > b.profit;
        return a.position < b.position;
    }
};

// The first `count` keys of `keys` in the order of `less` (the rest are left
// unordered): the ones that belong there are picked first, in linear time,
// and only they are sorted.
template <typename Less>
QList<qsizetype> firstPositions(SoldKeys& keys, qsizetype count, Less less) {
    // Limited to the number of keys, so that begin() + count never passes the end. With fewer keys
    // than asked for, all of them are returned in order.
    count = std::min(count, static_cast<qsizetype>(keys.size()));
    // Moves the first count keys of the order to the front, in no particular order yet. This
    // rearranges the caller's vector, which does no harm to a later call because every key carries
    // its own position.
    std::nth_element(keys.begin(), keys.begin() + count, keys.end(), less);
    std::sort(keys.begin(), keys.begin() + count, less);
    QList<qsizetype> positions;
    positions.reserve(count);
    for (qsizetype i = 0; i < count; ++i) positions.append(keys[static_cast<std::size_t>(i)].position);
    return positions;
}

}  // namespace

// Takes the table over and ranks its entries by position, without copying any of them. The
// positions refer to the table stored in the same result, so the two belong together.
ProductPerformanceGroups groupsOf(ProductPerformanceTable table) {
    ProductPerformanceGroups groups;
    groups.table = std::move(table);
    // These references are taken after the move, so they point into the table that the result now
    // owns. The figures at an index belong to the catalogue product at the same index.
    const auto& figures = groups.table.figures;
    const QList<Product>& catalogue = groups.table.catalogue;
    SoldKeys sold;
    sold.reserve(figures.size());
    ProfitKeys profits;
    profits.reserve(figures.size());
    for (qsizetype i = 0; i < groups.table.size(); ++i) {
        const ProductFigures& counted = figures[static_cast<std::size_t>(i)];
        // An entry with no units sold, or with a negative number, goes to the inactive list. It
        // takes part in neither the movement nor the profit rankings.
        if (counted.unitsSold > 0) {
            sold.push_back({counted.unitsSold, counted.revenue, i});
            profits.push_back({counted.revenue - counted.cost, i});
        } else {
            groups.inactive.append(i);
        }
    }
    groups.sold = static_cast<qsizetype>(sold.size());

    // The three orders share nothing: the movement rankings and the profit
    // ranking are worked out on threads of their own while this one orders
    // the inactive products.
    const qsizetype group = movementGroupSize(groups.sold);
    // Whether separate threads are worth starting is judged by the size of the whole table, with
    // the same limit that sortInRuns applies to its own list.
    const bool apart = groups.table.size() >= kThreadedFrom;
    const auto moving = [&] {
        // Both rankings belong to one task and run one after the other, since each rearranges the
        // same vector of sold keys. Run at the same time, they would overwrite each other's work.
        groups.fastMoving = firstPositions(sold, group, MoreUnits());
        groups.slowMoving = firstPositions(sold, group, FewerUnits());
    };
    const auto profitable = [&] {
        sortInRuns(profits, MoreProfit());
        groups.mostProfitable.reserve(groups.sold);
        for (const ProfitKey& key : profits) groups.mostProfitable.append(key.position);
        // The other way round, equal profits still in entry order.
        groups.leastProfitable.reserve(groups.sold);
        // Walks back from the end one group of equal profits at a time and appends each group
        // forwards. Profits 50, 50 and 30 at positions 2, 5 and 0 give 0, 2, 5, where a plain
        // reversal would give 0, 5, 2.
        for (auto end = profits.end(); end != profits.begin();) {
            auto start = end - 1;
            while (start != profits.begin() && (start - 1)->profit == start->profit) --start;
            for (auto it = start; it != end; ++it) groups.leastProfitable.append(it->position);
            end = start;
        }
    };
    // The tasks refer to locals of this function and write to different members of groups. Until
    // they are joined, those members and the key vectors must be left alone here.
    rt::ConcurrentTask movingDone(moving, apart);
    rt::ConcurrentTask profitableDone(profitable, apart);

    // By name; each thread writes the keys of the run it sorts.
    std::vector<NameKey> inactive(static_cast<std::size_t>(groups.inactive.size()));
    // The positions were collected in rising order and the sort is stable, so products with the
    // same name stay in catalogue order.
    sortInRuns(inactive, ByName(), [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const qsizetype position = groups.inactive[i];
            inactive[std::size_t(i)] = nameKey(catalogue[position].name, position);
        }
    });
    // Written back only after the sort has finished, because the fill step above reads the
    // original positions from this same list.
    for (std::size_t i = 0; i < inactive.size(); ++i) groups.inactive[static_cast<qsizetype>(i)] = inactive[i].position;

    // Both joins must come before the return: the tasks still write into groups and read keys that
    // end with this function.
    movingDone.join();
    profitableDone.join();
    return groups;
}

// Counts the sales loaded in business.recentSales, with the span's days taken in the business's
// own time zone. The resulting table is what groupsOf ranks.
ProductPerformanceTable computeProductPerformance(const BusinessWorkspace& business, const QDate& first,
                                                  const QDate& last) {
    return ProductPerformanceTable::calculate({.start = report_dates::asReportDate(first),
                                               .end = report_dates::asReportDate(last),
                                               .products = business.products,
                                               .sales = business.recentSales,
                                               .timeZone = reportTimeZone(business),
                                               .digits = moneyDigits(business),
                                               .productKeys = &business.productKeys});
}

QString productPerformanceDetail(const BusinessWorkspace& business, const ProductPerformanceEntry& entry) {
    // Empty for a product without a recorded sale, which then reads "Never sold" in place of a
    // date.
    const std::optional<business_time::BusinessDateTime> sold = entry.lastSold();
    const QString lastSold =
        sold ? QStringLiteral("Last sold ") + report_dates::productReportDate(sold->date()) : QStringLiteral("Never sold");
    // The percent sign after %6 is literal text, so a margin of 25 is shown as (25.0%). Profit is
    // revenue less cost, the same difference that groupsOf ranks by.
    QString text = QStringLiteral("%1 • %2 • %3 • Revenue %4 • Profit %5 (%6%) • %7")
                       .arg(entry.product().productCode)
                       .arg(units(entry.unitsSold))
                       .arg(count_text::countText(entry.transactions, QStringLiteral("transaction"),
                                                  QStringLiteral("transactions")))
                       .arg(formatCurrency(business, entry.revenue))
                       .arg(formatCurrency(business, entry.revenue - entry.cost))
                       .arg(QString::number(entry.marginPercent(), 'f', 1))
                       .arg(lastSold);
    if (entry.estimated) text += QStringLiteral(" • estimated cost");
    return text;
}

}  // namespace business_reports

using namespace business_reports;

BusinessReports::BusinessReports(const OperationServices& services, const SyncStatus& syncStatus,
                                 const firebase::CloudConnection& cloud, ReportsHost& host)
    : _s(services), _syncStatus(syncStatus), _cloud(cloud), _host(host) {}

namespace {

// The report still describes the business it started on: the reports' owner
// is alive (checked first: nothing of a gone owner is read) and that business
// is the active one.
bool stillOn(const rt::LifetimeToken& alive, const WorkspacesState& workspaces, const QString& businessId) {
    // A dead token ends the check before workspaces is read. With no active business the result is
    // false as well, so a report that was started earlier is dropped.
    if (!alive) return false;
    const BusinessWorkspace* active = workspaces.activeBusiness();
    return active && active->id == businessId;
}

}  // namespace

// The date depends on the active business's time zone. Without an active business there is no zone
// to use, and the date is taken in UTC.
QDate BusinessReports::today() const {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    return report_dates::businessToday(_s.clock, business ? reportTimeZone(*business) : QStringLiteral("UTC"));
}

// Returns empty figures without an active business. Sales that need review are left out of the
// pending set, by the same rule as in the sales report.
DashboardFigures BusinessReports::dashboardFigures() const {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) return {};
    return sales_dashboard::figures(*business, today(), _syncStatus.dailySummary(business->id),
                                    pendingSaleIds(_syncStatus.unconfirmedSaleIds(), _syncStatus.needsReviewSaleIds()),
                                    _syncStatus.sharedSaleIdentities());
}

// Gathers the inputs step by step and then builds the report. Cloud reads that fail are logged and
// leave their inputs unset, so the report still appears from the loaded sales. The result is empty
// when there is no active business, or when the owner or that business has gone by the end of a
// wait.
QCoro::Task<std::optional<ReportView>> BusinessReports::salesReport(std::optional<QDate> selectedDate) {
    const BusinessWorkspace* active = _s.workspaces.activeBusiness();
    if (!active) co_return std::nullopt;
    SalesReportInputs inputs{.today = today(), .reportDate = {}, .business = *active};
    inputs.reportDate = selectedDate.value_or(inputs.today);
    // Kept as a separate copy because inputs is moved into the build closure before the last
    // stillCurrent check needs the id.
    const QString businessId = inputs.business.id;
    const QString zone = reportTimeZone(inputs.business);
    // Taken before the first wait. After any co_await this object may be gone, so its members may
    // be used again only once the token has been checked.
    const rt::LifetimeToken alive = _lifetime.token();
    const WorkspacesState& workspaces = _s.workspaces;  // outlives this object
    auto stillCurrent = [&] { return stillOn(alive, workspaces, businessId); };

    if (_cloud.canUse()) {
        // Tasks are named before they are awaited: GCC 12 mishandles
        // temporaries of a co_await expression.
        try {
            auto summaries = _host.loadDailySummaries(businessId, summaryRangeStart(inputs.today), inputs.today, zone);
            rt::List rows = co_await std::move(summaries);
            // The next line reads _host, a member, so the token must be checked first. The full
            // check, which also covers the active business, follows after both loads.
            if (!alive) co_return std::nullopt;
            auto lifetimeLoad = _host.loadLifetimeSummary(businessId);
            std::optional<rt::Map> lifetime = co_await std::move(lifetimeLoad);
            // Both results are stored only after both loads have succeeded. If the second one
            // fails, the rows of the first are dropped too, and the period and all-time figures
            // both come from the known sales.
            inputs.summaryRows = std::move(rows);
            inputs.lifetime = std::move(lifetime);
        } catch (...) {
            rt::logDebug(QStringLiteral("Sales report summary query failed: ") + rt::errorText(std::current_exception()));
        }
        // Stands after the catch so that it covers a failed load as well as a successful one.
        // Either may have taken long enough for the user to switch to another business.
        if (!stillCurrent()) co_return std::nullopt;
        // Stays empty if the load fails, which differs from a date that was read and has no sales.
        // Only a successful read sets cloudSales and starts the recovery.
        std::optional<rt::List> raw;
        try {
            auto salesLoad = _host.loadSalesForBusinessDate(businessId, inputs.reportDate, zone);
            raw = co_await std::move(salesLoad);
        } catch (...) {
            rt::logDebug(QStringLiteral("Sales report transaction query failed: ") +
                         rt::errorText(std::current_exception()));
        }
        if (!stillCurrent()) co_return std::nullopt;
        if (raw) {
            inputs.cloudSales = quorvel_app::saleRecordsFromRaw(*raw);
            BusinessCalendar calendar(zone);
            // Limited to the report date, as the cloud's list is, so the recovery compares the
            // same day on both sides.
            QList<SaleRecord> localOfDate;
            for (const SaleRecord& sale : inputs.business.recentSales)
                if (calendar.isOn(sale.timestamp, inputs.reportDate)) localOfDate.append(sale);
            // A failed recovery must not keep the owner from the report.
            try {
                auto recovery = _host.recoverMissingLocalSales(*inputs.cloudSales, localOfDate);
                co_await std::move(recovery);
            } catch (...) {
                rt::logDebug(QStringLiteral("Failed to recover missing local sales: ") +
                             rt::errorText(std::current_exception()));
            }
            if (!stillCurrent()) co_return std::nullopt;
        }
    }
    // Read after the cloud waits, so the sets are as recent as possible when the report is built.
    // Since _syncStatus is a member, this also has to follow the last stillCurrent check.
    inputs.pendingSaleIds = pendingSaleIds(_syncStatus.unconfirmedSaleIds(), _syncStatus.needsReviewSaleIds());
    inputs.cloudSeenSaleIds = _syncStatus.sharedSaleIdentities();
    // Closures are named before they are awaited (GCC 12 destroys a closure
    // temporary of a co_await expression twice).
    auto build = [inputs = std::move(inputs)] { return buildSalesReport(inputs); };
    // The closure owns the inputs moved into it, so the computation does not depend on this
    // coroutine's own variables. The moved-from inputs must not be read after this point.
    auto computing = rt::offThread(std::move(build));
    ReportView view = co_await std::move(computing);
    // The business may have been switched while the report was being computed, and a finished view
    // of the previous one must not be shown.
    if (!stillCurrent()) co_return std::nullopt;
    co_return view;
}

namespace {

struct ReconciliationDay {
    rt::List sales, expenses, withdrawals;
};

// The cloud reads of a past day. A free function taking its arguments by
// value: it may go on after its caller has timed out and returned.
QCoro::Task<ReconciliationDay> loadReconciliationDay(ReportsHost& host, rt::LifetimeToken alive, QString businessId,
                                                     QDate date, QString zone) {
    // Ends the reading by throwing, which passes the error to whoever awaits it. The check runs
    // before each further use of host, which must not be touched once the reports are gone.
    const auto stopIfGone = [&] {
        if (!alive) throw rt::StateError(QStringLiteral("The reports have closed."));
    };
    ReconciliationDay day;
    // The three reads run one after another, and the day is returned only if all of them succeed.
    // No check follows the last one because host is not used again.
    auto sales = host.loadSalesForBusinessDate(businessId, date, zone);
    day.sales = co_await std::move(sales);
    stopIfGone();
    auto expenses = host.loadExpensesForBusinessDate(businessId, date, zone);
    day.expenses = co_await std::move(expenses);
    stopIfGone();
    auto withdrawals = host.loadOwnerWithdrawalsForBusinessDate(businessId, date, zone);
    day.withdrawals = co_await std::move(withdrawals);
    co_return day;
}

// Appends the records of `raw` whose id `records` does not hold yet.
template <typename Record>
void addMissing(QList<Record>& records, const rt::List& raw) {
    // Entries that are not maps are skipped. The list grows during the loop, so an id that occurs
    // twice in the raw data is added once.
    for (const rt::Value& value : raw) {
        const rt::Map* map = value.ifMap();
        if (!map) continue;
        Record record = Record::fromMap(*map);
        // A record already loaded stays as it is, unlike in mergedSales, where the cloud's fields
        // replace the local ones.
        if (!containsId(records, record.id)) records.append(std::move(record));
    }
}

}  // namespace

// Follows the same steps as salesReport, but reads a single day's sales, expenses and withdrawals
// under one time limit. Without a selected date it reconciles today.
QCoro::Task<std::optional<ReportView>> BusinessReports::dailyCashReconciliation(std::optional<QDate> selectedDate) {
    const BusinessWorkspace* active = _s.workspaces.activeBusiness();
    if (!active) co_return std::nullopt;
    // Worked out before the first wait, since today() reads members. The same value later limits
    // the date picker, even if midnight passes in between.
    const QDate todayDate = today();
    CashReconciliationInputs inputs{.reportDate = selectedDate.value_or(todayDate),
                                    .timeZone = reportTimeZone(*active),
                                    .currency = active->currency,
                                    .sales = active->recentSales,
                                    .expenses = active->expenses(),
                                    .withdrawals = active->ownerWithdrawals()};
    const QString businessId = active->id;
    const rt::LifetimeToken alive = _lifetime.token();
    const WorkspacesState& workspaces = _s.workspaces;  // outlives this object
    auto stillCurrent = [&] { return stillOn(alive, workspaces, businessId); };
    // The cloud's records of the day join the loaded ones, today too: a busy
    // day holds more sales than the loaded page, and another terminal's cash
    // counts in the same drawer count.
    if (_cloud.canUse()) {
        try {
            auto reading = loadReconciliationDay(_host, alive, businessId, inputs.reportDate, inputs.timeZone);
            auto loading = rt::withTimeout(std::move(reading), kHistoricalQueryTimeout, _s.clock,
                                           QStringLiteral("Historical cash reconciliation query"));
            // No input changes until all three reads are in. A timeout or a failed read therefore
            // leaves the loaded records as they were, and the reconciliation is built from those.
            const ReconciliationDay day = co_await std::move(loading);
            // The cloud's copies replace matching loaded sales, but keep returns and credit
            // payments recorded here and not yet sent, so cash that has already moved still
            // counts.
            inputs.sales = mergedSales(inputs.sales, quorvel_app::saleRecordsFromRaw(day.sales));
            addMissing(inputs.expenses, day.expenses);
            addMissing(inputs.withdrawals, day.withdrawals);
        } catch (...) {
            rt::logDebug(QStringLiteral("Historical cash reconciliation query failed: ") +
                         rt::errorText(std::current_exception()));
        }
        if (!stillCurrent()) co_return std::nullopt;
    }
    auto build = [inputs = std::move(inputs)] { return buildCashReconciliation(inputs); };
    auto computing = rt::offThread(std::move(build));
    ReportView view = co_await std::move(computing);
    if (!stillCurrent()) co_return std::nullopt;
    // Set here because the builder is given the report date but not today's date.
    view.maximumDate = todayDate;
    co_return view;
}

namespace {

// Shared by the reports that need nothing beyond the active business. It is a free function that
// receives the token and the workspaces, so it holds no pointer to the BusinessReports object that
// started it.
template <typename Build>
QCoro::Task<std::optional<ReportView>> computeWholeWorkspace(const WorkspacesState& workspaces,
                                                            rt::LifetimeToken alive, Build build) {
    const BusinessWorkspace* active = workspaces.activeBusiness();
    if (!active) co_return std::nullopt;
    const QString businessId = active->id;
    // The closure holds its own copy of the business, so the report is computed from one
    // unchanging state even if the workspace is edited meanwhile.
    auto work = [business = *active, build] { return build(business); };
    auto computing = rt::offThread(std::move(work));
    ReportView view = co_await std::move(computing);
    if (!stillOn(alive, workspaces, businessId)) co_return std::nullopt;
    co_return view;
}

}  // namespace

// Not a coroutine itself: it hands on the task of the shared helper, along with the token and the
// builder's address. The two methods below work the same way, each with its own builder.
QCoro::Task<std::optional<ReportView>> BusinessReports::stockReport() {
    return computeWholeWorkspace(_s.workspaces, _lifetime.token(), &buildStockReport);
}
QCoro::Task<std::optional<ReportView>> BusinessReports::profitAndLoss() {
    return computeWholeWorkspace(_s.workspaces, _lifetime.token(), &buildProfitAndLoss);
}
QCoro::Task<std::optional<ReportView>> BusinessReports::cashierPerformance() {
    return computeWholeWorkspace(_s.workspaces, _lifetime.token(), &buildCashierPerformance);
}

}  // namespace quorvel_app::backoffice
