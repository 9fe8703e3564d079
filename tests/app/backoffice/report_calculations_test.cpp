/*
 * Checks the back-office sums: the summary of a period, the totals by payment kind, and the sales
 * figures per product. Small builders make products, sales and returns, with times given as
 * Nairobi wall clock and stored as UTC instants; the tests pass them with a date range and zone to
 * the calculations and compare the results with hand-worked figures. Two large generated
 * catalogues exercise matching and counting at size, one of them against a plain single pass
 * written in the test. The ranking and margin tests at the end skip the calculation and fill
 * report entries directly.
 */
#include "app/backoffice/report_calculations.h"
#include "tests/support/qt_printers.h"

#include "platform/runtime/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QHash>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel_app::backoffice {

// GoogleTest finds this printer by argument-dependent lookup, which does not see functions in an
// unnamed namespace, so it stands outside the one below. Without it a failed comparison of payment
// totals would not show label and amount in this form.
inline void PrintTo(const PaymentTotal& total, std::ostream* out) {
    *out << '{' << total.label.toStdString() << ": " << total.amount << '}';
}

namespace {

using rt::DateTime;

const QString kNairobi = QStringLiteral("Africa/Nairobi");  // UTC+3, no daylight saving

// A report date as the screens pass it: device-local 00:00.
DateTime day(int year, int month, int dayOfMonth) { return DateTime::fromLocalFields(year, month, dayOfMonth); }
// Nairobi wall-clock time as a UTC instant.
DateTime nairobi(int month, int dayOfMonth, int hour, int minute = 0) {
    // Relies on the UTC builder carrying a negative hour into the day before: nairobi(3, 5, 0)
    // passes hour -3 on 5 March and must come out as 4 March 21:00 UTC. The year is fixed at 2025,
    // so the ranges in the tests use that year too.
    return DateTime::fromUtcFields(2025, month, dayOfMonth, hour - 3, minute);
}

// Leaving out unitCost makes a legacy line, one with no saved cost. The calculations then have to
// price it from the matched product's purchase price, which the tests tell apart from a saved
// cost.
ReceiptItem line(const char* name, const char* code, qint64 quantity, double unitPrice,
                 std::optional<double> unitCost = std::nullopt) {
    ReceiptItem item;
    item.name = QString::fromUtf8(name);
    item.productCode = QString::fromUtf8(code);
    item.quantity = quantity;
    item.unitPrice = unitPrice;
    item.unitCost = unitCost;
    return item;
}

// Each pair is the index of a line in the sale's receipt and the quantity returned. The total is
// independent of the pairs: with none, the refund still lowers net sales but takes no units back.
SaleReturnRecord refund(DateTime createdAt, double total, QList<std::pair<qint64, qint64>> lines = {}) {
    SaleReturnRecord record;
    record.createdAt = createdAt;
    record.total = total;
    for (const auto& [index, quantity] : lines) {
        SaleReturnLine returned;
        returned.originalLineIndex = index;
        returned.quantity = quantity;
        record.lines.append(returned);
    }
    return record;
}

// The amount is stored as given and not derived from the items, so a test can make the two
// disagree and see which one a figure is read from. With an empty item list the record still has a
// receipt, unlike one from saleWithoutReceipt().
SaleRecord sale(DateTime at, double amount, QList<ReceiptItem> items, QList<SaleReturnRecord> returns = {},
                const char* paymentMethod = "Cash Sale") {
    SaleRecord record;
    record.amount = amount;
    record.timestamp = at;
    ReceiptData receipt;
    receipt.paymentMethod = QString::fromUtf8(paymentMethod);
    receipt.items = std::move(items);
    record.receipt = receipt;
    record.returns = std::move(returns);
    return record;
}

// The receipt stays unset, so there are neither lines nor a payment method, while the amount and
// the returns still count.
SaleRecord saleWithoutReceipt(DateTime at, double amount, QList<SaleReturnRecord> returns = {}) {
    SaleRecord record;
    record.amount = amount;
    record.timestamp = at;
    record.returns = std::move(returns);
    return record;
}

Product product(const char* name, const char* code, double purchasePrice) {
    Product item;
    item.name = QString::fromUtf8(name);
    item.productCode = QString::fromUtf8(code);
    item.purchasePrice = purchasePrice;
    return item;
}

// Sugar is listed twice under one code: the later entry's price (80) wins.
const QList<Product> kCatalogue = {
    product("Old sugar", "SUG-1", 50),
    product("Sugar 1kg", " sug-1 ", 80),
    product("Rice", "", 100),
    product("Beans", "BEA-2", 30),
    product("Äpfel", "ÄP-1", 10),
};

// ---- period summary ----------------------------------------------------------

struct PeriodCase {
    const char* what;
    // Net sales follow the sale amounts and refund totals, gross profit follows the receipt lines.
    // That is why a case may have an amount of 10 beside a line of 1 x 40.
    QList<SaleRecord> sales;
    double netSales;
    double grossProfit;
    // A case that names no dates covers the single day 5 March; start and end may be the same day
    // because the end day is included whole.
    DateTime start = day(2025, 3, 5);
    DateTime end = day(2025, 3, 5);
};

// GoogleTest registers the parameterised cases under the prefix given at their instantiation, as
// Cases/PeriodSummary, so the plain tests further down can use the suite name PeriodSummary
// without a clash.
class PeriodSummary : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodSummary, NetSalesAndGrossProfit) {
    const PeriodCase& c = GetParam();
    const SalesPeriodSummary summary = SalesPeriodSummary::calculate(
        {.start = c.start, .end = c.end, .products = kCatalogue, .sales = c.sales, .timeZone = kNairobi});
    EXPECT_DOUBLE_EQ(summary.netSales(), c.netSales) << c.what;
    EXPECT_DOUBLE_EQ(summary.grossProfit(), c.grossProfit) << c.what;
}

// Profit is quantity x (price - cost). With a saved cost, 2 x (120 - 70) = 100; priced from the
// catalogue, 2 x (120 - 80) = 80. A return takes back the same margin on the day it is made: one
// bean sold at 100 gives -(100 - 60) = -40 with its saved cost and -(100 - 30) = -70 without.
// Around midnight, the sales of 10 and 20 are in, hence net 30 and profit 2 x (40 - 30) = 20. A
// returned line index of -1 or 1 on a one-line receipt changes no profit, so 40 remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeriodSummary,
    ::testing::Values(
        PeriodCase{"no sales", {}, 0, 0},
        PeriodCase{"saved FIFO cost wins over the purchase price",
                   {sale(nairobi(3, 5, 10), 240, {line("Sugar 1kg", "SUG-1", 2, 120, 70)})}, 240, 100},
        PeriodCase{"code matched ignoring case and blanks; the later product wins",
                   {sale(nairobi(3, 5, 10), 240, {line("whatever", "  sug-1", 2, 120)})}, 240, 80},
        PeriodCase{"blank code, then unknown code, fall back to the name",
                   {sale(nairobi(3, 5, 10), 300, {line(" RICE ", "", 1, 150), line("rice", "NOPE", 1, 150)})},
                   300, 100},
        PeriodCase{"a line of no known product and a line of quantity 0 add no profit",
                   {sale(nairobi(3, 5, 10), 90, {line("Mystery", "ZZZ", 1, 90), line("Beans", "BEA-2", 0, 40, 10)})},
                   90, 0},
        PeriodCase{"business dates around Nairobi midnight",
                   {sale(nairobi(3, 5, 0), 10, {line("Beans", "BEA-2", 1, 40)}),       // 4 Mar 21:00 UTC: in
                    sale(nairobi(3, 5, 23, 59), 20, {line("Beans", "BEA-2", 1, 40)}),  // in
                    sale(nairobi(3, 6, 0), 40, {line("Beans", "BEA-2", 1, 40)}),       // 5 Mar 21:00 UTC: out
                    sale(DateTime::fromUtcFields(2025, 3, 4, 20, 59), 80, {line("Beans", "BEA-2", 1, 40)})},
                   30, 20},
        PeriodCase{"first and last day both included",
                   {sale(nairobi(2, 28, 23, 59), 1, {}), sale(nairobi(3, 1, 0), 2, {}), sale(nairobi(3, 5, 23), 4, {}),
                    sale(nairobi(3, 6, 0, 1), 8, {})},
                   6, 0, day(2025, 3, 1), day(2025, 3, 5)},
        PeriodCase{"a sale without a receipt brings its amount, its refunds and no profit",
                   {saleWithoutReceipt(nairobi(3, 5, 10), 500, {refund(nairobi(3, 5, 11), 100, {{0, 1}})})}, 400, 0},
        PeriodCase{"a return in the period for a sale made before it",
                   {sale(nairobi(3, 1, 10), 300, {line("Beans", "BEA-2", 3, 100, 60)},
                         {refund(nairobi(3, 5, 0, 30), 100, {{0, 1}})})},
                   -100, -40},
        PeriodCase{"a legacy line returned in the period, sold before it",
                   {sale(nairobi(3, 1, 10), 300, {line("Beans", "BEA-2", 3, 100)}, {refund(nairobi(3, 5, 9), 100, {{0, 1}})})},
                   -100, -70},
        PeriodCase{"codes beyond ASCII and non-breaking blanks match too",
                   {sale(nairobi(3, 5, 10), 60, {line("?", "\u00a0äp-1\t", 2, 15), line("ÄPFEL ", "", 2, 15)})}, 60, 20},
        PeriodCase{"a return the day after is not in the sale's day",
                   {sale(nairobi(3, 5, 10), 200, {line("Beans", "BEA-2", 2, 100, 60)},
                         {refund(nairobi(3, 6, 0, 30), 100, {{0, 1}})})},
                   200, 80},
        PeriodCase{"a returned legacy line is costed like the sale's line",
                   {sale(nairobi(3, 5, 10), 200, {line("Beans", " bea-2 ", 2, 100)},
                         {refund(nairobi(3, 5, 12), 100, {{0, 1}})})},
                   100, 70},
        PeriodCase{"returning a line of unknown cost lowers net sales only",
                   {sale(nairobi(3, 5, 10), 90, {line("Mystery", "ZZZ", 1, 90)}, {refund(nairobi(3, 5, 11), 50, {{0, 1}})})},
                   40, 0},
        PeriodCase{"return lines outside the receipt are skipped, the total still counts",
                   {sale(nairobi(3, 5, 10), 100, {line("Beans", "BEA-2", 1, 100, 60)},
                         {refund(nairobi(3, 5, 11), 100, {{-1, 1}, {1, 1}})})},
                   0, 40},
        PeriodCase{"a credit sale counts in full when it is made",
                   {sale(nairobi(3, 5, 10), 300, {line("Beans", "BEA-2", 3, 100, 60)}, {}, "Credit Sale")}, 300, 120}));

TEST(PeriodSummary, RefundsBelongToTheDayTheyWereMadeInTheBusinessZone) {
    // The refunds are powers of two, so the sum tells exactly which were counted: 25 can only be 1
    // + 8 + 16.
    const QList<SaleRecord> sales = {
        sale(nairobi(3, 5, 9), 300, {}, {refund(nairobi(3, 5, 23, 30), 1), refund(nairobi(3, 6, 0, 10), 2)}),
        // Sold the day before: only its return made on the day counts.
        sale(nairobi(3, 4, 18), 100, {}, {refund(nairobi(3, 4, 23, 50), 4), refund(nairobi(3, 5, 0, 5), 8)}),
        saleWithoutReceipt(nairobi(3, 5, 12), 50, {refund(nairobi(3, 5, 13), 16)}),
    };
    // Only the zone varies between calls; sales and dates stay the same, so a changed sum can come
    // only from where the day boundaries fall.
    const auto onTheFifth = [&](const QString& zone) {
        return SalesPeriodSummary::calculate(
            {.start = day(2025, 3, 5), .end = day(2025, 3, 5), .products = kCatalogue, .sales = sales, .timeZone = zone});
    };
    const SalesPeriodSummary summary = onTheFifth(kNairobi);
    EXPECT_DOUBLE_EQ(summary.sold.amount, 350);
    EXPECT_EQ(summary.sold.count, 2);
    // In UTC the refund of 2 was made on 5 March at 21:10 and the refund of 8 on 4 March at 21:05.
    // Nairobi's 5 March holds the 8 and not the 2, and the UTC day the other way round.
    EXPECT_DOUBLE_EQ(summary.returned.amount, 1 + 8 + 16);
    EXPECT_EQ(summary.returned.count, 3);
    // Read as UTC days, the returns made just after Nairobi midnight change days.
    EXPECT_DOUBLE_EQ(onTheFifth("").returned.amount, 1 + 2 + 16);
}

TEST(PeriodSummary, TaxIsNotRevenueAndEveryLineIsCostedOnce) {
    // 2 x 100 at a FIFO cost of 60 and a line of no known product, 16 % tax on top.
    SaleRecord taxed = sale(nairobi(3, 5, 10), 348, {line("Beans", "BEA-2", 2, 100, 60), line("Mystery", "ZZZ", 1, 100)});
    // The builder leaves the tax alone, so it is set here. The sale amount already contains it: 2
    // x 100 + 1 x 100 + 48 = 348, and likewise the refund below is 100 + 16 = 116.
    taxed.receipt->tax = 48;
    SaleReturnRecord back = refund(nairobi(3, 5, 11), 116, {{0, 1}});
    back.tax = 16;
    // The list takes a copy of the return, so its tax has to be set before this line; a later
    // change to the local record would not reach the sale.
    taxed.returns = {back};
    const QList<SaleRecord> sales = {taxed, saleWithoutReceipt(nairobi(3, 5, 12), 30)};
    const SalesPeriodSummary summary = SalesPeriodSummary::calculate(
        {.start = day(2025, 3, 5), .end = day(2025, 3, 5), .products = kCatalogue, .sales = sales, .timeZone = kNairobi});
    EXPECT_DOUBLE_EQ(summary.netSales(), 348 + 30 - 116);
    EXPECT_DOUBLE_EQ(summary.taxCollected(), 48 - 16);
    EXPECT_DOUBLE_EQ(summary.revenue(), 300 + 30 - 100);
    // The two beans earn 2 x (100 - 60) = 80 and the returned one takes back 40. The mystery line
    // adds nothing, since its cost is unknown.
    EXPECT_DOUBLE_EQ(summary.grossProfit(), 80 - 40);
    // What has no saved cost and no product to price it (the mystery line,
    // the sale without a receipt) is costed at 0; the period's gross profit
    // counts only the lines whose cost is known.
    EXPECT_DOUBLE_EQ(summary.costOfGoods(), 120 - 60);
    // Revenue less cost is 170 here, while gross profit is 40. The difference of 130 is the
    // mystery line's 100 and the receiptless sale's 30, which count as revenue without a known
    // cost, so the two figures are not interchangeable.
    EXPECT_DOUBLE_EQ(summary.revenue() - summary.costOfGoods(), 300 + 30 - 100 - 60);
    // Units come from receipt lines, whether or not a product is known for them: two beans and one
    // mystery item, less one bean returned. The sale without a receipt adds none.
    EXPECT_EQ(summary.itemsSold(), 3 - 1);
    // Over every date, the same sales sum the same.
    EXPECT_EQ(SalesPeriodSummary::ofAllTime(kCatalogue, sales), summary);
}

// ---- payment totals ----------------------------------------------------------

TEST(SalesReportBreakdown, PaymentKindsInTheOrderFirstMet) {
    const QList<SaleRecord> sales = {
        sale(nairobi(3, 5, 9), 10, {}, {}, "  cash sale "),
        sale(nairobi(3, 5, 9), 20, {}, {}, "M-Pesa"),
        sale(nairobi(3, 5, 9), 40, {}, {}, " Card "),
        saleWithoutReceipt(nairobi(3, 5, 9), 80),
        sale(nairobi(3, 5, 9), 160, {}, {}, "CASH"),
        sale(nairobi(3, 5, 9), 320, {}, {}, "Credit Sale"),
        sale(nairobi(3, 5, 9), 640, {}, {}, "mobile money"),
        sale(nairobi(3, 5, 9), 1280, {}, {}, "card"),
        sale(nairobi(3, 5, 9), 2560, {}, {}, "credit"),
        sale(nairobi(3, 5, 9), 5120, {}, {}, "   "),
        sale(nairobi(3, 5, 9), 10240, {}, {}, "Split Payment"),
    };
    const SalesReportBreakdown breakdown = SalesReportBreakdown::calculate(sales);
    // The amounts double from 10 upwards, so each total shows which sales were joined: cash 10 +
    // 160, mobile money 20 + 640, unspecified 80 + 5120 (no receipt and a blank method), credit
    // 320 + 2560. Labels of no known kind are trimmed but keep their case, so "Card" and "card"
    // stay two entries.
    const QList<PaymentTotal> expected = {
        {"Cash Sales", 170},  {"Mobile Money Sales", 660}, {"Card", 40},           {"Unspecified", 5200},
        {"Credit Sales", 2880}, {"card", 1280},              {"Split Payment", 10240},
    };
    EXPECT_EQ(breakdown.paymentTotals, expected);
    // The method "CASH" counts as a cash sale despite its case; the sale without a receipt,
    // checked next, does not count as cash by default.
    EXPECT_TRUE(SalesReportBreakdown::isCashSale(sales[4]));
    EXPECT_FALSE(SalesReportBreakdown::isCashSale(sales[3]));
    // No sales at all must give the same value as a default-constructed breakdown, not a list of
    // kinds with zero totals.
    EXPECT_EQ(SalesReportBreakdown::calculate({}), SalesReportBreakdown{});
}

// ---- product performance -----------------------------------------------------

const ProductPerformanceEntry& entryNamed(const ProductPerformanceReport& report, const char* name) {
    // The result refers into the report passed in, so that report must outlive it and its entries
    // must not be changed meanwhile. The name is read as Latin-1, so look up plain ASCII names
    // only.
    for (const ProductPerformanceEntry& entry : report.entries) {
        if (entry.product().name == QLatin1String(name)) return entry;
    }
    // There is no entry to return a reference to, so a missing name throws. GoogleTest reports the
    // exception as a failure of the calling test, with the name as its message.
    throw std::runtime_error(name);
}

TEST(ProductPerformance, CountsTheLinesOfThePeriodPerProduct) {
    const QList<Product> products = {
        product("Sugar 1kg", "SUG-1", 80),
        product("Rice", "", 100),
        product("Beans", "BEA-2", 30),
        product("Salt", "SAL-3", 5),
    };
    // The amount of 999 matches no set of lines on purpose: if product revenue were read from the
    // sale amount, the sums below would be off.
    const QList<SaleRecord> sales = {
        // Two lines of sugar in one sale: one transaction. The second has no saved cost.
        sale(nairobi(3, 5, 0, 30), 999,
             {line("Sugar", " sug-1 ", 2, 120, 70), line("Sugar", "SUG-1", 1, 110), line("RICE", "", 1, 150, 90),
              line("Beans", "BEA-2", 0, 40, 10), line("Mystery", "ZZZ", 5, 1)}),
        sale(nairobi(3, 3, 12), 999, {line("Sugar", "SUG-1", 4, 100, 75), line("rice ", "WRONG", 2, 140, 95)}),
        // Outside the period in the business zone, though 5 March in UTC.
        sale(nairobi(3, 6, 1), 999, {line("Sugar", "SUG-1", 100, 1, 1)}),
        sale(nairobi(3, 2, 23, 59), 999, {line("Sugar", "SUG-1", 100, 1, 1)}),
        saleWithoutReceipt(nairobi(3, 4, 10), 999),
    };
    const ProductPerformanceReport report = ProductPerformanceReport::calculate(
        {.start = day(2025, 3, 3), .end = day(2025, 3, 5), .products = products, .sales = sales, .timeZone = kNairobi});

    EXPECT_EQ(report.start, DateTime::fromLocalFields(2025, 3, 3));
    // The end was passed as 00:00 of 5 March, and the report carries it to the end of that day, so
    // the whole last day belongs to the period.
    EXPECT_EQ(report.end, DateTime::fromLocalFields(2025, 3, 5, 23, 59, 59, 999'000));
    ASSERT_EQ(report.entries.size(), 4);
    QStringList order;
    for (const ProductPerformanceEntry& entry : report.entries) order << entry.product().name;
    // Every product of the catalogue gets an entry, sold or not, in catalogue order. The large
    // tests below depend on that when they use a product's index to find its figures.
    EXPECT_EQ(order, QStringList({"Sugar 1kg", "Rice", "Beans", "Salt"}));

    const ProductPerformanceEntry& sugar = entryNamed(report, "Sugar 1kg");
    // 2 + 1 units from the first sale and 4 from the second. Those two sales are also the two
    // transactions, since two lines in one sale count once.
    EXPECT_EQ(sugar.unitsSold, 7);
    EXPECT_EQ(sugar.transactions, 2);
    EXPECT_DOUBLE_EQ(sugar.revenue, 240 + 110 + 400);
    EXPECT_DOUBLE_EQ(sugar.cost, 140 + 80 + 300);  // the unsaved cost at today's purchase price
    // One line without a saved cost is enough to mark the whole product as estimated, even though
    // the other two lines have theirs.
    EXPECT_TRUE(sugar.estimated);
    ASSERT_TRUE(sugar.lastSold().has_value());
    EXPECT_EQ(sugar.lastSold()->instant, nairobi(3, 5, 0, 30));
    EXPECT_EQ(sugar.lastSold()->date(), QDate(2025, 3, 5));  // 4 March in UTC
    EXPECT_EQ(sugar.lastSold()->hour(), 0);

    // Found by name after a blank code, and after a code that finds nothing.
    const ProductPerformanceEntry& rice = entryNamed(report, "Rice");
    EXPECT_EQ(rice.unitsSold, 3);
    EXPECT_EQ(rice.transactions, 2);
    // 1 x 90 + 2 x 95, both saved costs, so nothing is estimated although neither line was matched
    // by its code.
    EXPECT_DOUBLE_EQ(rice.cost, 90 + 190);
    EXPECT_FALSE(rice.estimated);

    // A quantity-0 line does not count; an unsold product keeps its zeroes.
    for (const char* name : {"Beans", "Salt"}) {
        const ProductPerformanceEntry& unsold = entryNamed(report, name);
        EXPECT_EQ(unsold.unitsSold, 0) << name;
        EXPECT_EQ(unsold.transactions, 0) << name;
        EXPECT_DOUBLE_EQ(unsold.revenue, 0) << name;
        EXPECT_FALSE(unsold.lastSold().has_value()) << name;
        EXPECT_FALSE(unsold.estimated) << name;
    }
}

// A return of `quantity` of the sale's line `index`, sold at `unitPrice`.
SaleReturnLine returnLine(qint64 index, qint64 quantity, double unitPrice) {
    // Unlike the pairs taken by refund(), this also fills in the unit price of the returned goods.
    return SaleReturnLine{.originalLineIndex = index, .quantity = quantity, .unitPrice = unitPrice};
}
// Builds on refund() for the date and total, then sets the subtotal to the same amount, meaning a
// return without tax, and puts in the full lines.
SaleReturnRecord refundOf(DateTime createdAt, double total, QList<SaleReturnLine> lines) {
    SaleReturnRecord record = refund(createdAt, total);
    record.subtotal = total;
    record.lines = std::move(lines);
    return record;
}

// The returns of the period's sales take back, from each product, its units,
// what they refunded (three soaps of a 92.99 line refund 31.00, 30.99, 31.00)
// and what they cost, whenever the return was made; a return in the period
// of a sale made before it is not the period's product movement.
TEST(ProductPerformance, ReturnsOfThePeriodsSalesTakeBackWhatTheyRefunded) {
    const QList<Product> products = {product("Soap bar", "SOAP", 20), product("Salt", "SAL-3", 5),
                                     product("Tea", "TEA-1", 3)};
    // A third of 92.99 is 30.9966..., which has no exact cent value. The line total is still
    // 92.99, so the cents have to be shared out among the single returns.
    const double soap = 92.99 / 3;
    // The three lines cover three ways of costing and matching: soap and salt by code with a saved
    // cost, tea by name after a blank code and without a saved cost, hence at its purchase price
    // of 3.
    SaleRecord sold = sale(nairobi(3, 5, 10), 999,
                           {line("Soap bar", "SOAP", 3, soap, 20), line("Salt", "SAL-3", 2, 10, 4), line("Tea", "", 1, 7)});
    sold.returns = {refundOf(nairobi(3, 5, 11), 31, {returnLine(0, 1, soap)}),
                    // Made after the period: still its sale's.
                    refundOf(nairobi(3, 9, 11), 50.99, {returnLine(0, 1, soap), returnLine(1, 2, 10)}),
                    refundOf(nairobi(3, 5, 12), 7, {returnLine(2, 1, 7)})};
    // Sold on 1 March, before the period starts, but returned inside it. Were this return counted,
    // soap would drop to 0 units and its revenue to 31.00 - 33.33 = -2.33.
    SaleRecord earlier = sale(nairobi(3, 1, 10), 999, {line("Soap bar", "SOAP", 1, 33.33, 20)});
    earlier.returns = {refundOf(nairobi(3, 5, 9), 33.33, {returnLine(0, 1, 33.33)})};
    const QList<SaleRecord> sales = {sold, earlier};
    const ProductPerformanceReport report = ProductPerformanceReport::calculate(
        {.start = day(2025, 3, 3), .end = day(2025, 3, 5), .products = products, .sales = sales, .timeZone = kNairobi});

    const ProductPerformanceEntry& soaps = entryNamed(report, "Soap bar");
    EXPECT_EQ(soaps.unitsSold, 1);
    // 92.99 - 31.00 - 30.99 = 31.00. Rounding each returned unit by itself would take off 31.00
    // twice and leave 30.99, so the second return must account for the first.
    EXPECT_DOUBLE_EQ(soaps.revenue, 31.00);
    EXPECT_DOUBLE_EQ(soaps.cost, 20);
    // Returns lower units, revenue and cost but never the number of transactions, as the fully
    // returned products below show with 1 each.
    EXPECT_EQ(soaps.transactions, 1);
    // Everything back: nothing sold, yet the sale and its day stay known;
    // a line without a saved cost comes back at the price it was costed at.
    for (const char* name : {"Salt", "Tea"}) {
        const ProductPerformanceEntry& back = entryNamed(report, name);
        EXPECT_EQ(back.unitsSold, 0) << name;
        EXPECT_DOUBLE_EQ(back.revenue, 0) << name;
        EXPECT_DOUBLE_EQ(back.cost, 0) << name;
        EXPECT_EQ(back.transactions, 1) << name;
        EXPECT_TRUE(back.lastSold().has_value()) << name;
    }
    EXPECT_TRUE(entryNamed(report, "Tea").estimated);
    // Salt and tea still have a transaction and a last sale, but no units left, and sold() goes by
    // the units.
    ASSERT_EQ(report.sold().size(), 1);
    EXPECT_EQ(report.sold().first().product().name, "Soap bar");
}

TEST(ProductPerformance, LastSoldIsTheLatestInstantWhateverTheListOrder) {
    const QList<Product> products = {product("Salt", "SAL-3", 5)};
    // The latest sale stands in the middle of the list, so taking either the first or the last one
    // met would fail.
    const QList<SaleRecord> sales = {
        sale(nairobi(3, 4, 9), 5, {line("Salt", "SAL-3", 1, 10)}),
        sale(nairobi(3, 5, 18), 5, {line("Salt", "SAL-3", 1, 10)}),
        sale(nairobi(3, 5, 8), 5, {line("Salt", "SAL-3", 1, 10)}),
    };
    const ProductPerformanceReport report = ProductPerformanceReport::calculate(
        {.start = day(2025, 3, 1), .end = day(2025, 3, 31), .products = products, .sales = sales, .timeZone = kNairobi});
    ASSERT_TRUE(report.entries[0].lastSold().has_value());
    EXPECT_EQ(report.entries[0].lastSold()->instant, nairobi(3, 5, 18));
    EXPECT_EQ(report.entries[0].transactions, 3);
}

// A catalogue large enough for the sales to be matched on several threads:
// each line finds its product by code whatever its case and blanks, a code
// two products share finds the later one, codes beyond ASCII match, and a
// code of no product finds none (its name is then tried).
TEST(ProductPerformance, EveryLineOfALargeCatalogueFindsItsProductByCode) {
    QList<Product> products;
    for (int i = 0; i < 30'000; ++i)
        products.append(Product{.name = QStringLiteral("Item %1").arg(i), .productCode = QStringLiteral("SKU-%1").arg(i)});
    // These three products lose their SKU code, so the generated lines for SKU-7, SKU-11 and
    // SKU-29990 below match no product at all.
    products[7].productCode = QStringLiteral("Käse-1");
    products[11].productCode = QStringLiteral("twin");
    products[29'990].productCode = QStringLiteral(" TWIN ");
    QList<SaleRecord> sales;
    for (int i = 0; i < 30'000; ++i) {
        // Odd lines get lower case and a leading blank, even ones a trailing blank, so no code
        // equals the catalogue's text exactly.
        const QString code = i % 2 ? QStringLiteral(" sku-%1").arg(i) : QStringLiteral("SKU-%1 ").arg(i);
        sales.append(sale(nairobi(3, 4, 9), 5, {ReceiptItem{.name = "?", .quantity = 1, .unitPrice = 1, .productCode = code}}));
    }
    // The quantities 2, 3 and 4 differ from the 1 of the generated lines. The name "?" belongs to
    // no product, so a line whose code fails cannot be found by name; had SKU-X matched something,
    // its 4 units would show up as a wrong count.
    sales.append(sale(nairobi(3, 4, 9), 5, {line("?", "KÄSE-1", 2, 1), line("?", "Twin", 3, 1), line("?", "SKU-X", 4, 1)}));
    const ProductPerformanceReport report = ProductPerformanceReport::calculate(
        {.start = day(2025, 3, 1), .end = day(2025, 3, 31), .products = products, .sales = sales, .timeZone = kNairobi});
    // Gathering the indexes gives one short failure message instead of one per product, of which
    // there could be 30,000.
    QList<qint64> wrong;
    for (int i = 0; i < products.size(); ++i) {
        // Product 7 is reached only through "KÄSE-1" (2 units). Products 11 and 29,990 share the
        // code "twin", and the later one takes the 3 units, leaving 0 for the earlier. The rest
        // have their one generated line.
        const qint64 expected = i == 7 ? 2 : i == 11 ? 0 : i == 29'990 ? 3 : 1;
        if (report.entries[i].unitsSold != expected) wrong.append(i);
    }
    EXPECT_EQ(wrong, QList<qint64>());
}

// Large enough for the counting to be split over threads by runs of the
// catalogue: every product's figures are those of one pass over the lines in
// sale order (sums included, to the last bit), whichever run holds the
// product, wherever its lines fall among the sales, found by code or by name.
TEST(ProductPerformance, ALargeCatalogueCountsAsOnePassInSaleOrder) {
    // 7919 shares no factor with this number, so the first 40,000 sales reach every product once
    // through their first line. Changing the number may break that.
    constexpr int kProducts = 40'000;
    QList<Product> products;
    for (int i = 0; i < kProducts; ++i)
        products.append(Product{.name = QStringLiteral("Item %1").arg(i), .productCode = QStringLiteral("C-%1").arg(i),
                                .purchasePrice = 1.0 + i % 13 * 0.37});
    QList<SaleRecord> sales;
    for (int s = 0; s < 45'000; ++s) {
        // Two lines, now and then of one product; the instants out of order, some equal.
        const int a = int((qint64(s) * 7919) % kProducts);
        // The product is computed in 64 bits because 44,999 x 104,729 is about 4.7 billion, more
        // than an int holds. Every ninth sale names the same product on both lines, which must
        // count as one transaction with two lines of units.
        const int b = s % 9 == 0 ? a : int((qint64(s) * 104'729 + 3) % kProducts);
        QList<ReceiptItem> items;
        for (const int n : {a, b}) {
            ReceiptItem item{.name = products[n].name, .quantity = 1 + (s + n) % 5, .unitPrice = 0.1 * (n % 97 + s % 11),
                             .productCode = products[n].productCode};
            if ((s + n) % 5 == 0) item.productCode = QStringLiteral("unknown");  // found by name
            // One line in seven by this rule goes without a saved cost and is costed at the
            // purchase price. When s is a multiple of 29 the saved cost is 0, which is still a
            // saved cost and must not be taken for a missing one.
            if ((s + n) % 7 != 0) item.unitCost = 0.03 * (s % 29);
            items.append(item);
        }
        // The days run from 1 to 28, all inside the period, so the reference pass below needs no
        // date check. The same instant returns every 168 sales, which is where the equal
        // timestamps come from.
        sales.append(sale(nairobi(3, 1 + s % 28, s % 24, s % 3), 5, items));
    }
    const ProductPerformanceTable table = ProductPerformanceTable::calculate(
        {.start = day(2025, 3, 1), .end = day(2025, 3, 31), .products = products, .sales = sales, .timeZone = kNairobi});

    // One plain pass over the lines, each term rounded to the cent.
    const auto add = [](double& sum, double term) { sum = rt::money::rounded(sum + rt::money::rounded(term)); };
    // The reference lookup lowers the case but trims nothing, which is enough because the
    // generated codes and names have no outer blanks and no duplicates.
    QHash<QString, int> byCode;
    QHash<QString, int> byName;
    for (int i = 0; i < kProducts; ++i) {
        byCode.insert(products[i].productCode.toLower(), i);
        byName.insert(products[i].name.toLower(), i);
    }
    std::vector<ProductFigures> expected(kProducts);
    // Holds the sale last visited for each product, in list order. It cannot be replaced by the
    // figures' lastSale, which is the latest by time and may lie further back in the list.
    std::vector<int> lastSaleOf(kProducts, -1);
    for (int s = 0; s < sales.size(); ++s) {
        for (const ReceiptItem& item : sales[s].receipt->items) {
            // The code is tried first; "unknown" is in no catalogue entry, so it falls back to the
            // name. The -1 for no match at all is caught by the check below before it is used as
            // an index.
            const int n = byCode.value(item.productCode.toLower(), byName.value(item.name.toLower(), -1));
            ASSERT_GE(n, 0);
            ProductFigures& counted = expected[n];
            counted.unitsSold += item.quantity;
            // The term is rounded, added, and the sum rounded again. Rounding just once at the end
            // could give another value, so the calculation has to agree with this order of steps.
            add(counted.revenue, item.unitPrice * double(item.quantity));
            add(counted.cost, item.unitCost.value_or(products[n].purchasePrice) * double(item.quantity));
            counted.estimated = counted.estimated || !item.unitCost;
            // A negative index means no sale yet. The comparison is strict, so of several sales at
            // the same instant the first in the list is kept.
            if (counted.lastSale < 0 || sales[s].timestamp > sales[counted.lastSale].timestamp) counted.lastSale = s;
            // The second line of a sale for the same product finds its own sale already noted and
            // is not counted again. This works because all lines of a sale are visited together.
            if (lastSaleOf[n] != s) ++counted.transactions;
            lastSaleOf[n] = s;
        }
    }
    ASSERT_EQ(table.size(), kProducts);
    QList<int> wrong;
    for (int i = 0; i < kProducts; ++i) {
        const ProductFigures& got = table.figures[i];
        const ProductFigures& want = expected[i];
        // The sums are compared exactly, without a tolerance, because splitting the work over
        // threads must not change even the last bit.
        if (got.unitsSold != want.unitsSold || got.revenue != want.revenue || got.cost != want.cost ||
            got.transactions != want.transactions || got.lastSale != want.lastSale || got.estimated != want.estimated)
            wrong.append(i);
    }
    EXPECT_EQ(wrong, QList<int>());
}

TEST(ProductPerformance, ATermWithoutMinorUnitsCarriesIntoItsSumAsAlone) {
    // An infinite amount outweighs the rest of its sum, and meeting its
    // opposite makes it NaN, as adding the terms one by one does.
    const double inf = std::numeric_limits<double>::infinity();
    const QList<Product> products = {product("Salt", "SAL-3", 5), product("Tea", "TEA-1", 2)};
    const QList<SaleRecord> sales = {
        sale(nairobi(3, 5, 9), 5, {line("Salt", "SAL-3", 1, 10, 4), line("Tea", "TEA-1", 2, inf, inf)}),
        sale(nairobi(3, 5, 10), 5, {line("Salt", "SAL-3", 1, inf, 4), line("Tea", "TEA-1", 1, -inf, 1)}),
        sale(nairobi(3, 5, 11), 5, {line("Salt", "SAL-3", 1, 2.5, 4), line("Tea", "TEA-1", 1, 1.5)}),
    };
    const ProductPerformanceTable table = ProductPerformanceTable::calculate(
        {.start = day(2025, 3, 5), .end = day(2025, 3, 5), .products = products, .sales = sales, .timeZone = kNairobi});
    ASSERT_EQ(table.size(), 2);
    // Salt takes 10 + infinity + 2.5, which stays infinite, while its cost is three times 4 and
    // must be untouched by the revenue beside it.
    EXPECT_EQ(table.figures[0].revenue, inf);
    EXPECT_EQ(table.figures[0].cost, 12.0);
    // Tea's revenue goes from infinity to NaN on the second sale, and the 1.5 of the third cannot
    // bring it back. NaN is not equal to itself, so it needs isnan() here.
    EXPECT_TRUE(std::isnan(table.figures[1].revenue));
    // 2 x infinity, then 1, then the purchase price of 2 for the line without a saved cost: still
    // infinite. The units are unaffected and add up to 2 + 1 + 1 = 4.
    EXPECT_EQ(table.figures[1].cost, inf);
    EXPECT_EQ(table.figures[1].unitsSold, 4);
}

TEST(ProductPerformance, EmptyCatalogueOrNoSales) {
    const QList<Product> none;
    // The sale has a line, but with no catalogue there is no product to hold its figures, so the
    // report has no entries.
    const QList<SaleRecord> sales = {sale(nairobi(3, 5, 9), 5, {line("Salt", "SAL-3", 1, 10)})};
    const ProductPerformanceReport empty = ProductPerformanceReport::calculate(
        {.start = day(2025, 3, 5), .end = day(2025, 3, 5), .products = none, .sales = sales, .timeZone = kNairobi});
    EXPECT_TRUE(empty.entries.isEmpty());

    const QList<Product> products = {product("Salt", "SAL-3", 5)};
    const QList<SaleRecord> noSales;
    const ProductPerformanceReport quiet = ProductPerformanceReport::calculate(
        {.start = day(2025, 3, 5), .end = day(2025, 3, 5), .products = products, .sales = noSales, .timeZone = kNairobi});
    // An unsold product is listed as inactive and appears in none of the rankings, whose group
    // size is 0 when nothing was sold.
    EXPECT_EQ(quiet.inactive().size(), 1);
    EXPECT_EQ(quiet.movementGroupSize(), 0);
    EXPECT_TRUE(quiet.sold().isEmpty());
    EXPECT_TRUE(quiet.fastMoving().isEmpty());
    EXPECT_TRUE(quiet.slowMoving().isEmpty());
    EXPECT_TRUE(quiet.mostProfitable().isEmpty());
    EXPECT_TRUE(quiet.leastProfitable().isEmpty());
}

// A report built straight from entries: the getters read nothing else.
ProductPerformanceEntry entry(const char* name, qint64 unitsSold, double revenue, double cost = 0) {
    ProductPerformanceEntry result({product(name, "", 0)}, 0);
    result.unitsSold = unitsSold;
    result.revenue = revenue;
    result.cost = cost;
    return result;
}

QStringList names(const QList<ProductPerformanceEntry>& entries) {
    QStringList result;
    for (const ProductPerformanceEntry& item : entries) result << item.product().name;
    return result;
}

TEST(ProductPerformance, MovementGroupIsAFifthOfTheSoldRoundedUp) {
    // The group is the sold count divided by 5 and rounded up: 5 gives 1, 6 gives 2, 35 gives 7
    // and 36 gives 8. A single sold product makes a group of 1, so it is both fast and slow
    // moving.
    const struct {
        int sold;
        qint64 group;
    } cases[] = {{0, 0}, {1, 1}, {3, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 3}, {35, 7}, {36, 8}};
    for (const auto& c : cases) {
        ProductPerformanceReport report;
        for (int i = 0; i < c.sold; ++i) report.entries.append(entry("sold", 1 + i, 1));
        // The unsold entry must not enlarge the group: with 5 sold, counting it would make 6 and
        // turn the group from 1 into 2.
        report.entries.append(entry("unsold", 0, 0));
        EXPECT_EQ(report.movementGroupSize(), c.group) << c.sold;
        EXPECT_EQ(report.fastMoving().size(), c.group) << c.sold;
        EXPECT_EQ(report.slowMoving().size(), c.group) << c.sold;
    }
}

TEST(ProductPerformance, Rankings) {
    ProductPerformanceReport report;
    report.entries = {
        entry("A", 5, 50, 45),  entry("B", 5, 80, 20), entry("banana", 0, 0), entry("C", 2, 10, 2),
        entry("E", 9, 90, 100), entry("F", 2, 5, 1),   entry("Apple", 0, 0),  entry("G", 3, 30, 0),
        entry("apple", 0, 0),   entry("Zebra", 0, 0),
    };
    EXPECT_EQ(names(report.sold()), QStringList({"A", "B", "C", "E", "F", "G"}));
    // Inactive products are ordered by name with case taken into account, so capitals come before
    // small letters and "Zebra" stands ahead of "apple".
    EXPECT_EQ(names(report.inactive()), QStringList({"Apple", "Zebra", "apple", "banana"}));
    ASSERT_EQ(report.movementGroupSize(), 2);
    // Equal units: the higher revenue is faster, the lower slower.
    EXPECT_EQ(names(report.fastMoving()), QStringList({"E", "B"}));
    // F and C both sold 2 units; F comes first as its revenue of 5 is below C's 10.
    EXPECT_EQ(names(report.slowMoving()), QStringList({"F", "C"}));
    // Profits: A 5, B 60, C 8, E -10, F 4, G 30.
    EXPECT_EQ(names(report.mostProfitable()), QStringList({"B", "G", "C", "A", "F", "E"}));
    // The profit rankings hold all six sold products, not just a group of two, and include E with
    // its loss. Unsold products stay out, although their profit of 0 would rank above E's -10.
    EXPECT_EQ(names(report.leastProfitable()), QStringList({"E", "F", "A", "C", "G", "B"}));
    // The getters leave the entries as they were.
    EXPECT_EQ(report.entries[0].product().name, "A");
}

TEST(ProductPerformance, MarginPercent) {
    // The margin is (revenue - cost) / revenue in percent: (200 - 150) / 200 = 25 and (100 - 150)
    // / 100 = -50. With no revenue the result is 0 even when there is a cost, so there is no
    // division by zero.
    const struct {
        double revenue;
        double cost;
        double margin;
    } cases[] = {{0, 0, 0}, {0, 50, 0}, {200, 150, 25}, {100, 150, -50}, {80, 0, 100}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(entry("x", 1, c.revenue, c.cost).marginPercent(), c.margin) << c.revenue << " " << c.cost;
    }
}

}  // namespace

}  // namespace quorvel_app::backoffice
