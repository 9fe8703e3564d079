// One business day run through the real home state and the cloud stand-in:
// sales at the till, returns, credit, expenses and owner withdrawals. The
// day's figures must read the same on the Dashboard, the Sales Report, the
// Profit and Loss and the Daily Cash Reconciliation, before the cloud has
// processed anything, once its daily summary is in, and with a sale still
// queued on top of that summary.

#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/business_reports.h"
#include "app/firebase/sync_feature.h"
#include "app/inventory/inventory_feature.h"
#include "app/pos/pos_feature.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/backoffice/ui/dashboard_page.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/product_catalog.h"
#include "app/model/business_time.h"
#include "app/pos/checkout.h"
#include "app/pos/credit_payments.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/ui/sales_history_page.h"
#include "app/page_contract/page_context.h"
#include "app/shell/home/sync_cycle.h"
#include "app/state/sync_status.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/app/shell/cloud_home_fixture.h"
#include "tests/support/qt_printers.h"

#include <functional>

using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

// Shop prices and FIFO costs.
const quorvel_app::Product kRice{.name = "Rice 5kg", .productCode = "RICE", .stockQuantity = 50, .purchasePrice = 180,
                    .sellingPrice = 250};
const quorvel_app::Product kSugar{.name = "Sugar 1kg", .productCode = "SUG", .stockQuantity = 100, .purchasePrice = 28,
                     .sellingPrice = 40};
const quorvel_app::Product kOil{.name = "Oil 1L", .productCode = "OIL", .stockQuantity = 40, .purchasePrice = 65,
                   .sellingPrice = 100};

struct Line {
    quorvel_app::Product product;
    qint64 quantity;
    double discountPercent = 0;
};

class DayFixture;

// The figures of one day, worked out by hand.
struct DayFigures {
    double netSales;      // sales less refunds, tax included
    double grossProfit;
    double revenue;       // net sales less the tax collected
    double expenses;      // every operating expense
    qint64 itemsSold;
    qint64 customers;
    double expectedCash;  // what the drawer holds at the end of the day
};

// One day: what happens at the till and in the office, and its figures.
struct DayCase {
    const char* name;
    QList<quorvel_app::TaxRate> taxes;
    std::function<void(DayFixture&)> day;
    DayFigures figures;
};

// The owner signed in at the till and in the back office of a new shop.
class DayFixture : public CloudHomeTest {
public:
    // A sale at the till; a credit sale's `received` is its down-payment,
    // paid by `downPaymentMethod`.
    quorvel_app::SaleRecord sell(QList<Line> lines, quorvel_app::PaymentMethod method, const QString& received,
                                   const QString& downPaymentMethod = "Cash") {
        quorvel_app::pos::SaleSessions& sessions = home->pos().saleSessions();
        for (const Line& line : lines) {
            EXPECT_TRUE(sessions.addProduct(catalogued(line.product), line.quantity));
            if (line.discountPercent > 0) sessions.updateLineDiscount(sessions.cart().last(), 0, line.discountPercent);
        }
        sessions.setPaymentMethod(method);
        sessions.editForm({.amountPaidText = received, .downPaymentMethod = downPaymentMethod});
        runTask(home->pos().checkout().checkout());
        EXPECT_TRUE(sessions.cart().isEmpty()) << messages.join(" | ").toStdString();
        return business().recentSales.first();
    }
    // Takes back `quantity` of the sale's receipt line `index`.
    void giveBack(const quorvel_app::SaleRecord& sold, qint64 index, qint64 quantity, const QString& refundMethod) {
        quorvel_app::pos::SaleReturnDraft draft;
        draft.selected.insert(index, quantity);
        draft.refundMethod = refundMethod;
        const quorvel_app::SaleRecord current = loaded(sold);
        const std::optional<quorvel_app::SaleReturnRecord> record = home->pos().saleReturns().completeReturn(current, draft);
        ASSERT_TRUE(record) << draft.errorText.toStdString();
        runTask(home->pos().saleReturns().processSaleReturn(current, *record));
        ASSERT_EQ(loaded(sold).returns.size(), current.returns.size() + 1);
    }
    void payOnCredit(const quorvel_app::SaleRecord& sold, double amount) {
        const quorvel_app::CreditPaymentRecord payment =
            quorvel_app::pos::credit_payments::newPayment(amount, "Cash", "Ama", QString(), QString(), clock.now().toLocal());
        runTask(home->pos().pointOfSale().recordCreditPayment(loaded(sold), payment));
        ASSERT_EQ(loaded(sold).creditPayments.size(), 1);
    }
    void spend(double amount, const QString& paidFrom) {
        quorvel_app::backoffice::ExpenseForm form{.category = "Utilities", .description = "Power", .amountText = QString::number(amount),
                         .paidFrom = paidFrom};
        const quorvel_app::backoffice::Composed<quorvel_app::ExpenseRecord> expense = services().expenses().composeExpense(form);
        ASSERT_TRUE(expense.record) << expense.error.toStdString();
        ASSERT_TRUE(runTask(services().expenses().addExpense(*expense.record)));
    }
    void withdraw(double amount, const QString& source) {
        quorvel_app::backoffice::WithdrawalForm form{.amountText = QString::number(amount), .recipient = "Ama", .reason = "Fees",
                            .source = source};
        const quorvel_app::backoffice::Composed<quorvel_app::OwnerWithdrawalRecord> withdrawal = services().expenses().composeWithdrawal(form);
        ASSERT_TRUE(withdrawal.record) << withdrawal.error.toStdString();
        ASSERT_TRUE(runTask(services().expenses().addOwnerWithdrawal(*withdrawal.record)));
    }

protected:
    PageContext& context() {
        if (!_context)
            _context = std::make_unique<PageContext>(homePageContext(*home));
        return *_context;
    }
    quorvel_app::backoffice::BackofficeFeature& services() { return home->backoffice(); }
    const quorvel_app::BusinessWorkspace& business() { return *home->workspaces().activeBusiness(); }
    QString money(double amount) { return services().money(amount); }

    // The catalogue's copy of a product.
    quorvel_app::Product catalogued(const quorvel_app::Product& product) {
        for (const quorvel_app::Product& candidate : business().products)
            if (candidate.productCode == product.productCode) return candidate;
        ADD_FAILURE() << "no product " << product.productCode.toStdString();
        return product;
    }
    quorvel_app::SaleRecord loaded(const quorvel_app::SaleRecord& sale) {
        for (const quorvel_app::SaleRecord& candidate : business().recentSales)
            if (candidate.saleId == sale.saleId) return candidate;
        ADD_FAILURE() << "no sale " << sale.saleId.toStdString();
        return sale;
    }

    // The owner's business with its products and taxes, in the cloud too.
    void openShop(const QList<quorvel_app::TaxRate>& taxes, const QList<quorvel_app::Product>& products = {kRice, kSugar, kOil}) {
        signInNewOwner();
        for (const quorvel_app::Product& product : products) {
            quorvel_app::inventory::ProductForm form{.name = product.name, .code = product.productCode, .category = "Groceries",
                             .stock = QString::number(product.stockQuantity),
                             .purchase = QString::number(product.purchasePrice),
                             .retail = QString::number(product.sellingPrice)};
            ASSERT_EQ(runTask(home->inventory().operations().catalog().registerProduct(form, false)), quorvel_app::inventory::CatalogOutcome::saved);
        }
        home->workspaces().edit(business().id, quorvel_app::RecordKind::settings, [&](quorvel_app::BusinessWorkspace& shop) { shop.taxRates = taxes; });
        ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
        runTask(home->syncCycle().runAndWait());
        ASSERT_EQ(business().products.size(), products.size());
        dashboard = std::make_unique<quorvel_app::backoffice::ui::DashboardPage>(context());
        dashboard->resize(1280, 900);
        dashboard->show();
    }

    // Everything queued reaches the cloud and its processing; the summary of
    // today comes back.
    void letTheCloudProcess() {
        // The sync steps wait while the workspace is being saved here.
        ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
        testing_support::DirectCloud cloudSide{QString(), testing_support::DirectCloud::Rights::service};
        runTask(cloudSide.start());
        cloud_processing::CloudProcessor processor(cloudSide.sdkFirestore());
        // A cycle ends by saving the workspace again while the cloud copy is
        // behind; the next one waits for that save and its cloud round.
        for (int round = 0; round < 3; ++round) {
            runSyncCycle();
            processor.processWaiting();
        }
        runSyncCycle();
        ASSERT_EQ(home->syncStatus().counters().pendingSales, 0);
        ASSERT_EQ(home->syncStatus().counters().pendingChildChanges, 0);
        ASSERT_TRUE(waitUntil([&] { return home->syncStatus().dailySummary(business().id) != nullptr; }));
    }

    QString tile(const QString& label) {
        for (QWidget* widget : dashboard->findChildren<QWidget*>())
            if (widget->accessibleName() == label && !widget->accessibleDescription().isEmpty())
                return widget->accessibleDescription();
        return "<no tile " + label + ">";
    }

    std::unique_ptr<PageContext> _context;
    std::unique_ptr<quorvel_app::backoffice::ui::DashboardPage> dashboard;

    void TearDown() override {
        dashboard.reset();
        CloudHomeTest::TearDown();
    }
};

class DayFiguresTest : public DayFixture, public ::testing::WithParamInterface<DayCase> {
protected:
    // Every report and the dashboard against the day's figures.
    void expectTheDayAgrees(const char* stage, const DayFigures& day) {
        SCOPED_TRACE(stage);
        // The page follows the sales, the summary and the queue on its own.
        ASSERT_TRUE(waitUntil([&] { return !dashboard->refreshScheduled(); }));
        EXPECT_EQ(tile("Today Sales"), money(day.netSales));
        EXPECT_EQ(tile("Gross Profit Today"), money(day.grossProfit));
        EXPECT_EQ(tile("Items Sold Today"), QString::number(day.itemsSold));
        EXPECT_EQ(tile("Customers Served Today"), QString::number(day.customers));

        const std::optional<quorvel_app::backoffice::ReportView> sales = runTask(services().reports().salesReport());
        ASSERT_TRUE(sales);
        EXPECT_EQ(sales->summaryValue("Net Sales"), money(day.netSales));
        EXPECT_EQ(sales->summaryValue("Gross profit"), money(day.grossProfit));
        EXPECT_EQ(sales->summaryValue("Orders"), QString::number(day.customers));
        const quorvel_app::backoffice::ReportSection* month = sales->section("Monthly sales");
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->rows.value(0).value, money(day.netSales)) << "current month sales";
        EXPECT_EQ(month->rows.value(1).value, money(day.grossProfit)) << "current month gross profit";

        const std::optional<quorvel_app::backoffice::ReportView> pnl = runTask(services().reports().profitAndLoss());
        ASSERT_TRUE(pnl);
        EXPECT_EQ(pnl->summaryValue("Revenue"), money(day.revenue));
        EXPECT_EQ(pnl->summaryValue("Gross profit"), money(day.grossProfit));
        EXPECT_EQ(pnl->summaryValue("Net profit"), money(day.grossProfit - day.expenses));

        const std::optional<quorvel_app::backoffice::ReportView> drawer = runTask(services().reports().dailyCashReconciliation());
        ASSERT_TRUE(drawer);
        EXPECT_EQ(drawer->summaryValue("Expected cash"), money(day.expectedCash));
    }
};

using BusyDayTest = DayFixture;

const QString kDrawer = QString::fromUtf16(quorvel_app::kCashDrawerSource);

// Hand-worked: each product line below is (price − cost) × quantity of profit.
const DayCase kDays[] = {
    {"VatAReturnAndACreditDownPayment",
     {quorvel_app::TaxRate{"VAT", 16}},
     [](DayFixture& t) {
         // 700 + 16 % = 812, paid with 1,000: 188 change.
         t.sell({{kRice, 2}, {kSugar, 5}}, quorvel_app::PaymentMethod::cashSale, "1000");
         const quorvel_app::SaleRecord oil = t.sell({{kOil, 4}}, quorvel_app::PaymentMethod::cashSale, "464");
         // 750 + 16 % = 870 on credit, 300 paid down in cash.
         t.sell({{kRice, 3}}, quorvel_app::PaymentMethod::creditSale, "300");
         // Two oils back to the cash customer: 200 + 32 of tax leave the drawer.
         t.giveBack(oil, 0, 2, "Original payment");
     },
     {.netSales = 812 + 464 + 870 - 232, .grossProfit = 140 + 60 + 140 + 210 - 70, .revenue = 700 + 400 + 750 - 200,
      .expenses = 0, .itemsSold = 2 + 5 + 4 + 3 - 2, .customers = 3, .expectedCash = 812 + 464 - 232 + 300}},
    {"DrawerOutflowsAndRefundsByMethod",
     {},
     [](DayFixture& t) {
         const quorvel_app::SaleRecord sugar = t.sell({{kSugar, 10}}, quorvel_app::PaymentMethod::cashSale, "500");
         t.sell({{kRice, 1}}, quorvel_app::PaymentMethod::mobileMoney, "250");
         const quorvel_app::SaleRecord card = t.sell({{kOil, 2}}, quorvel_app::PaymentMethod::card, "200");
         t.giveBack(sugar, 0, 1, "Store credit");  // no cash leaves the drawer
         t.giveBack(card, 0, 1, "Cash");          // cash leaves the drawer for a card sale
         t.spend(50, kDrawer);
         t.spend(80, "Bank");
         t.withdraw(60, kDrawer);
         t.withdraw(500, "Bank");
     },
     {.netSales = 400 + 250 + 200 - 40 - 100, .grossProfit = 120 + 70 + 70 - 12 - 35,
      .revenue = 400 + 250 + 200 - 40 - 100, .expenses = 130, .itemsSold = 10 + 1 + 2 - 2, .customers = 3,
      .expectedCash = 400 - 100 - 50 - 60}},
    {"DownPaymentsByMobileMoneyStayOutOfTheDrawer",
     {},
     [](DayFixture& t) {
         // 750 on credit: 300 paid down by M-Pesa, then 500 on credit with 200 down in cash.
         t.sell({{kRice, 3}}, quorvel_app::PaymentMethod::creditSale, "300", "M-Pesa");
         t.sell({{kRice, 2}}, quorvel_app::PaymentMethod::creditSale, "200", "Cash");
     },
     {.netSales = 750 + 500, .grossProfit = 210 + 140, .revenue = 750 + 500, .expenses = 0, .itemsSold = 5,
      .customers = 2, .expectedCash = 200}},
    {"TwoTaxesAndACreditPaidTheSameDay",
     {quorvel_app::TaxRate{"VAT", 16}, quorvel_app::TaxRate{"Levy", 2}},
     [](DayFixture& t) {
         // 500 + 18 % = 590 on credit, nothing down; 200 paid in cash later.
         const quorvel_app::SaleRecord credit = t.sell({{kRice, 2}}, quorvel_app::PaymentMethod::creditSale, "");
         t.payOnCredit(credit, 200);
         t.sell({{kOil, 3}}, quorvel_app::PaymentMethod::cashSale, "400");  // 354
         // One rice back against the debt: no cash leaves the drawer.
         t.giveBack(credit, 0, 1, "Original payment");
     },
     {.netSales = 590 + 354 - 295, .grossProfit = 140 + 105 - 70, .revenue = 500 + 300 - 250, .expenses = 0,
      .itemsSold = 2 + 3 - 1, .customers = 2, .expectedCash = 354 + 200}},
};

}  // namespace

TEST_P(DayFiguresTest, EveryReportAndTheDashboardAgreeOnTheDay) {
    const DayCase& day = GetParam();
    openShop(day.taxes);
    ASSERT_FALSE(HasFatalFailure());
    day.day(*this);
    ASSERT_FALSE(HasFatalFailure());

    // Nothing has reached the cloud: every figure comes from this terminal.
    ASSERT_EQ(home->syncStatus().dailySummary(business().id), nullptr);
    expectTheDayAgrees("from the loaded records", day.figures);

    // The cloud's summary of the day takes over.
    letTheCloudProcess();
    ASSERT_FALSE(HasFatalFailure());
    expectTheDayAgrees("with the cloud's daily summary", day.figures);

    // A sale the cloud has not seen yet counts on top of its summary.
    double rate = 0;
    for (const quorvel_app::TaxRate& tax : day.taxes) rate += tax.percentage / 100;
    sell({{kSugar, 1}}, quorvel_app::PaymentMethod::cashSale, "100");
    DayFigures more = day.figures;
    more.netSales += 40 * (1 + rate);
    more.grossProfit += 40 - 28;
    more.revenue += 40;
    more.itemsSold += 1;
    more.customers += 1;
    more.expectedCash += 40 * (1 + rate);
    expectTheDayAgrees("with a queued sale on top of the summary", more);
}

INSTANTIATE_TEST_SUITE_P(Days, DayFiguresTest, ::testing::ValuesIn(kDays),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusyDayTest, TheDashboardCountsTheDaysSalesThatThisTerminalDoesNotHold) {
    openShop({});
    ASSERT_FALSE(HasFatalFailure());
    sell({{kSugar, 1}}, quorvel_app::PaymentMethod::cashSale, "40");
    letTheCloudProcess();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return tile("Customers Served Today") == "1"; }));

    // The other till's hundred sales of the day reach the cloud's summary
    // (the processing adds them up) but not this terminal's loaded page.
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore db = runTask(other.start());
    const QString summary = QStringLiteral("businesses/%1/dailySummaries/%2")
                                .arg(business().id, quorvel_app::business_time::businessDateId(clock.nowUtc(), business().timeZone));
    rt::Map counted = runTask(db.document(summary).get()).data();
    counted.insert("grossSales", counted.value("grossSales").asDouble() + 100 * 40.0);
    counted.insert("grossProfit", counted.value("grossProfit").asDouble() + 100 * 12.0);
    counted.insert("itemsSold", counted.value("itemsSold").asInt() + 100);
    counted.insert("transactionCount", counted.value("transactionCount").asInt() + 100);
    runTask(db.document(summary).set(counted));

    ASSERT_TRUE(waitUntil([&] { return tile("Customers Served Today") == "101"; }));
    EXPECT_EQ(tile("Today Sales"), money(101 * 40));
    EXPECT_EQ(tile("Gross Profit Today"), money(101 * 12));
    EXPECT_EQ(tile("Items Sold Today"), "101");
    EXPECT_EQ(business().recentSales.size(), 1);
}

// ---- carts whose figures do not come out even ---------------------------------

namespace {

quorvel_app::Product shelfItem(const char* name, const char* code, double price, double cost) {
    return {.name = name, .productCode = code, .stockQuantity = 50, .purchasePrice = cost, .sellingPrice = price};
}

const quorvel_app::Product kGum = shelfItem("Gum", "GUM", 0.05, 0.03);
const quorvel_app::Product kPen = shelfItem("Pen", "PEN", 0.35, 0.2);
const quorvel_app::Product kBun = shelfItem("Bun", "BUN", 1.05, 0.6);
const quorvel_app::Product kSoap = shelfItem("Soap", "SOAP", 10, 6);
const quorvel_app::Product kSalt = shelfItem("Salt", "SALT", 10, 6);
const quorvel_app::Product kTea = shelfItem("Tea", "TEA", 10, 6);

// Twelve items priced in 0.05 steps, with costs of a third of a cent.
QList<quorvel_app::Product> kiosk() {
    QList<quorvel_app::Product> items;
    for (int i = 1; i <= 12; ++i) {
        const QByteArray code = "K" + QByteArray::number(i);
        items.append(shelfItem(code.constData(), code.constData(), 0.05 * i, 0.05 * i * 2 / 3));
    }
    return items;
}

struct AwkwardCart {
    const char* name;
    QList<quorvel_app::TaxRate> taxes;
    QList<quorvel_app::Product> shelf;
    QList<Line> lines;
    double total;  // worked out by hand, each line and each tax rounded to the cent
};

constexpr double kThird = 100.0 / 3.0;

QList<Line> kioskCart() {
    QList<Line> lines;
    const QList<quorvel_app::Product> items = kiosk();
    for (qsizetype i = 0; i < items.size(); ++i) lines.append({items[i], i % 3 + 1, i % 2 == 0 ? kThird : 0});
    return lines;
}

const AwkwardCart kAwkwardCarts[] = {
    // Each line is 6.666... → 6.67; 20.01 and 16 % of it, 3.2016 → 3.20.
    {"AThirdOffThreeLines", {quorvel_app::TaxRate{"VAT", 16}}, {kSoap, kSalt, kTea},
     {{kSoap, 1, kThird}, {kSalt, 1, kThird}, {kTea, 1, kThird}}, 23.21},
    // 0.05 + 0.35 + 1.05 = 1.45, 16 % of it 0.232 → 0.23.
    {"VatOnFiveCentSteps", {quorvel_app::TaxRate{"VAT", 16}}, {kGum, kPen, kBun},
     {{kGum, 1}, {kPen, 1}, {kBun, 1}}, 1.68},
    // Two taxes on one subtotal, each rounded on its own: 1.40 x 16 % = 0.224
    // → 0.22 and x 1.5 % = 0.021 → 0.02.
    {"TwoTaxesEachRounded", {quorvel_app::TaxRate{"VAT", 16}, quorvel_app::TaxRate{"Levy", 1.5}}, {kPen},
     {{kPen, 4}}, 1.64},
    // Many lines, thirds off every other one: only agreement is checked.
    {"ManyLines", {quorvel_app::TaxRate{"VAT", 16}}, kiosk(), kioskCart(), -1},
};

void PrintTo(const AwkwardCart& cart, std::ostream* out) { *out << cart.name; }

class AwkwardCartTest : public DayFixture, public ::testing::WithParamInterface<AwkwardCart> {};

}  // namespace

TEST_P(AwkwardCartTest, ReceiptHistoryDashboardAndReportsAgreeToTheCent) {
    const AwkwardCart& cart = GetParam();
    openShop(cart.taxes, cart.shelf);
    ASSERT_FALSE(HasFatalFailure());
    const quorvel_app::SaleRecord sale = sell(cart.lines, quorvel_app::PaymentMethod::cashSale, "1000");
    ASSERT_TRUE(sale.receipt);
    const quorvel_app::ReceiptData& receipt = *sale.receipt;

    // The receipt adds up as printed: its lines to the subtotal, its taxes to
    // the tax, and the two to the total.
    const auto cents = [](double amount) { return std::llround(amount * 100); };
    qint64 lines = 0, profit = 0, units = 0;
    for (const quorvel_app::ReceiptItem& item : receipt.items) {
        units += item.quantity;
        lines += cents(item.unitPrice * double(item.quantity));
        profit += cents(item.unitPrice * double(item.quantity)) - cents(*item.unitCost * double(item.quantity));
    }
    EXPECT_EQ(cents(receipt.subtotal), lines);
    qint64 taxes = 0;
    for (const quorvel_app::ReceiptTax& tax : receipt.taxes) taxes += cents(tax.amount);
    EXPECT_EQ(cents(receipt.tax), taxes);
    EXPECT_EQ(cents(receipt.total), cents(receipt.subtotal) + cents(receipt.tax));
    EXPECT_EQ(cents(receipt.change), 100000 - cents(receipt.total));
    if (cart.total >= 0) {
        EXPECT_EQ(money(receipt.total), money(cart.total));
    }
    EXPECT_EQ(sale.amount, receipt.total);

    // Sales History shows the sale's amount; the dashboard and the reports
    // count the same cents, before and after the cloud has summed the day.
    quorvel_app::pos::ui::SalesHistoryPage history(context());
    ASSERT_TRUE(waitUntil([&] { return history.model().rowCount() == 1; }));
    const QModelIndex amount = history.model().index(0, quorvel_app::pos::ui::SalesHistoryModel::Amount);
    EXPECT_EQ(history.model().data(amount, Qt::DisplayRole).toString(), money(receipt.total));
    const DayFigures day{.netSales = receipt.total, .grossProfit = double(profit) / 100, .revenue = receipt.subtotal,
                         .expenses = 0, .itemsSold = units, .customers = 1, .expectedCash = receipt.total};
    auto agree = [&](const char* stage) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(waitUntil([&] { return !dashboard->refreshScheduled(); }));
        EXPECT_EQ(tile("Today Sales"), money(day.netSales));
        EXPECT_EQ(tile("Gross Profit Today"), money(day.grossProfit));
        const std::optional<quorvel_app::backoffice::ReportView> report = runTask(services().reports().salesReport());
        ASSERT_TRUE(report);
        EXPECT_EQ(report->summaryValue("Net Sales"), money(day.netSales));
        EXPECT_EQ(report->summaryValue("Gross profit"), money(day.grossProfit));
        const std::optional<quorvel_app::backoffice::ReportView> pnl = runTask(services().reports().profitAndLoss());
        ASSERT_TRUE(pnl);
        EXPECT_EQ(pnl->summaryValue("Revenue"), money(day.revenue));
        EXPECT_EQ(pnl->summaryValue("Gross profit"), money(day.grossProfit));
        const std::optional<quorvel_app::backoffice::ReportView> drawer =
            runTask(services().reports().dailyCashReconciliation());
        ASSERT_TRUE(drawer);
        EXPECT_EQ(drawer->summaryValue("Expected cash"), money(day.expectedCash));
    };
    agree("from the loaded records");
    letTheCloudProcess();
    ASSERT_FALSE(HasFatalFailure());
    agree("with the cloud's daily summary");
}

INSTANTIATE_TEST_SUITE_P(Carts, AwkwardCartTest, ::testing::ValuesIn(kAwkwardCarts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- returns of discounted lines ----------------------------------------------

namespace {

// 33.33 less 7 %: three for 92.99 (30.9967 each), five for 154.98 (30.996).
const quorvel_app::Product kSoapBar = shelfItem("Soap bar", "SOAPBAR", 33.33, 20);
// 12.49 less 7 %: five for 58.08 (11.616 each).
const quorvel_app::Product kLotion = shelfItem("Lotion", "LOTION", 12.49, 7.5);

// Units of a receipt line taken back, and what they refund, worked out by hand.
struct ReturnedLine {
    qint64 line;
    qint64 quantity;
    double refund;
};

struct ReturnCase {
    const char* name;
    QList<Line> lines;
    QList<double> lineTotals;  // what each line was sold for, by hand
    QList<QList<ReturnedLine>> returns;
};

void PrintTo(const ReturnCase& c, std::ostream* out) { *out << c.name; }

const ReturnCase kReturnCases[] = {
    {"OneUnitOfThree", {{kSoapBar, 3, 7}}, {92.99}, {{{0, 1, 31.00}}}},
    // 2 x 30.9967 = 61.9933 -> 61.99 in all: the second unit refunds 30.99.
    {"TwoReturnsOfOneUnit", {{kSoapBar, 3, 7}}, {92.99}, {{{0, 1, 31.00}}, {{0, 1, 30.99}}}},
    {"ThreeReturnsTakeTheLineBack",
     {{kSoapBar, 3, 7}},
     {92.99},
     {{{0, 1, 31.00}}, {{0, 1, 30.99}}, {{0, 1, 31.00}}}},
    // 61.992 -> 61.99, 123.984 -> 123.98, then the rest of 154.98.
    {"FiveUnitsInTwoTwoAndOne",
     {{kSoapBar, 5, 7}},
     {154.98},
     {{{0, 2, 61.99}}, {{0, 2, 61.99}}, {{0, 1, 31.00}}}},
    // Two discounted lines in each return: 2 x 11.616 = 23.232 -> 23.23.
    {"TwoLinesInEachOfTwoReturns",
     {{kSoapBar, 3, 7}, {kLotion, 5, 7}},
     {92.99, 58.08},
     {{{0, 1, 31.00}, {1, 2, 23.23}}, {{0, 2, 61.99}, {1, 3, 34.85}}}},
};

class DiscountedReturnTest : public DayFixture, public ::testing::WithParamInterface<ReturnCase> {
protected:
    void giveBackLines(const quorvel_app::SaleRecord& sold, const QList<ReturnedLine>& lines) {
        quorvel_app::pos::SaleReturnDraft draft;
        for (const ReturnedLine& line : lines) draft.selected.insert(line.line, line.quantity);
        const quorvel_app::SaleRecord current = loaded(sold);
        const std::optional<quorvel_app::SaleReturnRecord> record =
            home->pos().saleReturns().completeReturn(current, draft);
        ASSERT_TRUE(record) << draft.errorText.toStdString();
        runTask(home->pos().saleReturns().processSaleReturn(current, *record));
        ASSERT_EQ(loaded(sold).returns.size(), current.returns.size() + 1);
    }
};

}  // namespace

// Every screen takes back what each return refunded, to the cent: the
// Dashboard, the Sales Report with its month, Profit and Loss and Product
// Performance, before and after the cloud's daily summary takes over.
TEST_P(DiscountedReturnTest, EveryScreenTakesBackWhatTheRefundsGaveBack) {
    const ReturnCase& c = GetParam();
    const QList<quorvel_app::Product> shelf{kSoapBar, kLotion};
    openShop({quorvel_app::TaxRate{"VAT", 16}}, shelf);
    ASSERT_FALSE(HasFatalFailure());
    const quorvel_app::SaleRecord sold = sell(c.lines, quorvel_app::PaymentMethod::cashSale, "1000");
    ASSERT_TRUE(sold.receipt);
    for (qsizetype i = 0; i < c.lines.size(); ++i)
        ASSERT_EQ(money(sold.receipt->items[i].unitPrice * double(c.lines[i].quantity)), money(c.lineTotals[i]));
    for (const QList<ReturnedLine>& lines : c.returns) {
        giveBackLines(sold, lines);
        ASSERT_FALSE(HasFatalFailure());
    }

    // The refunds as the till recorded them, against the hand-worked ones.
    const quorvel_app::SaleRecord returned = loaded(sold);
    ASSERT_EQ(returned.returns.size(), c.returns.size());
    double refunded = 0;
    double refundedGoods = 0;
    for (qsizetype r = 0; r < c.returns.size(); ++r) {
        double byHand = 0;
        for (const ReturnedLine& line : c.returns[r]) byHand += line.refund;
        EXPECT_EQ(money(returned.returns[r].subtotal), money(byHand)) << "return " << r;
        refunded += returned.returns[r].total;
        refundedGoods += returned.returns[r].subtotal;
    }

    // Per product, in cents: what was kept, at what it was sold for, and its cost.
    const auto cents = [](double amount) { return std::llround(amount * 100); };
    struct Kept {
        qint64 revenue = 0;
        qint64 cost = 0;
        qint64 units = 0;
    };
    QList<Kept> kept;
    for (qsizetype i = 0; i < c.lines.size(); ++i)
        kept.append({cents(c.lineTotals[i]), cents(c.lines[i].product.purchasePrice) * c.lines[i].quantity,
                     c.lines[i].quantity});
    for (const QList<ReturnedLine>& lines : c.returns) {
        for (const ReturnedLine& line : lines) {
            kept[line.line].revenue -= cents(line.refund);
            kept[line.line].cost -= cents(c.lines[line.line].product.purchasePrice) * line.quantity;
            kept[line.line].units -= line.quantity;
        }
    }
    qint64 revenueCents = 0, profitCents = 0, units = 0;
    for (const Kept& k : kept) {
        revenueCents += k.revenue;
        profitCents += k.revenue - k.cost;
        units += k.units;
    }
    const double revenue = double(revenueCents) / 100;
    const double profit = double(profitCents) / 100;
    const double netSales = double(cents(sold.amount) - cents(refunded)) / 100;
    EXPECT_EQ(revenueCents, cents(sold.receipt->subtotal) - cents(refundedGoods));

    auto agree = [&](const char* stage) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(waitUntil([&] { return !dashboard->refreshScheduled(); }));
        EXPECT_EQ(tile("Today Sales"), money(netSales));
        EXPECT_EQ(tile("Gross Profit Today"), money(profit));
        EXPECT_EQ(tile("Items Sold Today"), QString::number(units));

        const std::optional<quorvel_app::backoffice::ReportView> report = runTask(services().reports().salesReport());
        ASSERT_TRUE(report);
        EXPECT_EQ(report->summaryValue("Refunds"), money(refunded));
        EXPECT_EQ(report->summaryValue("Net Sales"), money(netSales));
        EXPECT_EQ(report->summaryValue("Gross profit"), money(profit));
        const quorvel_app::backoffice::ReportSection* month = report->section("Monthly sales");
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->rows.value(0).value, money(netSales)) << "current month sales";
        EXPECT_EQ(month->rows.value(1).value, money(profit)) << "current month gross profit";

        const std::optional<quorvel_app::backoffice::ReportView> pnl = runTask(services().reports().profitAndLoss());
        ASSERT_TRUE(pnl);
        EXPECT_EQ(pnl->summaryValue("Revenue"), money(revenue));
        EXPECT_EQ(pnl->summaryValue("Gross profit"), money(profit));

        const QDate today = QDate::fromString(
            quorvel_app::business_time::businessDateId(clock.nowUtc(), business().timeZone), Qt::ISODate);
        const quorvel_app::backoffice::ProductPerformanceTable performance =
            quorvel_app::backoffice::business_reports::computeProductPerformance(business(), today, today);
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            const QString code = c.lines[i].product.productCode;
            qsizetype at = -1;
            for (qsizetype p = 0; p < performance.size(); ++p)
                if (performance.catalogue[p].productCode == code) at = p;
            ASSERT_GE(at, 0) << code.toStdString();
            const QString detail =
                quorvel_app::backoffice::business_reports::productPerformanceDetail(business(), performance.entry(at));
            EXPECT_TRUE(detail.contains(QString::number(kept[i].units) + " unit")) << detail.toStdString();
            EXPECT_TRUE(detail.contains("Revenue " + money(double(kept[i].revenue) / 100))) << detail.toStdString();
            EXPECT_TRUE(detail.contains("Profit " + money(double(kept[i].revenue - kept[i].cost) / 100)))
                << detail.toStdString();
        }
    };
    agree("from the loaded records");
    letTheCloudProcess();
    ASSERT_FALSE(HasFatalFailure());
    agree("with the cloud's daily summary");
}

INSTANTIATE_TEST_SUITE_P(Returns, DiscountedReturnTest, ::testing::ValuesIn(kReturnCases),
                         [](const auto& info) { return std::string(info.param.name); });
