#include "app/backoffice/business_reports.h"
#include "app/backoffice/sales_dashboard.h"

#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "tests/app/backoffice/backoffice_world.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace quorvel_app::backoffice {

using backoffice_testing::BackofficeWorld;
using testing_support::runTask;

namespace {

// 2025-03-07 09:15 UTC, 12:15 in Nairobi.
const rt::DateTime kNow = rt::DateTime::fromUtcFields(2025, 3, 7, 9, 15);

SaleRecord sale(const char* id, rt::DateTime at, double amount, const char* method = "Cash Sale",
                const char* cashier = "Amina") {
    SaleRecord s;
    s.saleId = id;
    s.timestamp = at;
    s.amount = amount;
    ReceiptData receipt;
    receipt.paymentMethod = method;
    receipt.cashier = cashier;
    receipt.items = {ReceiptItem{.name = "Tea", .quantity = 2, .unitPrice = amount / 2, .productCode = "T",
                                 .unitCost = amount / 4}};
    s.receipt = receipt;
    return s;
}

// The cloud as the reports read it.
class FakeReportsHost final : public ReportsHost {
public:
    QCoro::Task<int> recoverMissingLocalSales(QList<SaleRecord>, QList<SaleRecord> local) override {
        recovered.append(local.size());
        if (recoveryThrows) throw rt::StateError("queue unreadable");
        co_return 0;
    }
    QCoro::Task<rt::List> loadDailySummaries(QString, QDate first, QDate last, QString) override {
        summaryRange = {first, last};
        if (summariesFail) throw rt::StateError("offline");
        rt::List copy = summaries;  // a copy: co_return of a member moves it under GCC 12
        co_return copy;
    }
    QCoro::Task<std::optional<rt::Map>> loadLifetimeSummary(QString) override {
        std::optional<rt::Map> copy = lifetime;
        co_return copy;
    }
    QCoro::Task<rt::List> loadSalesForBusinessDate(QString, QDate date, QString) override {
        salesDates.append(date);
        if (duringSalesRead) duringSalesRead();
        rt::List copy = cloudSales;
        co_return copy;
    }
    QCoro::Task<rt::List> loadExpensesForBusinessDate(QString, QDate, QString) override { co_return rt::List(); }
    QCoro::Task<rt::List> loadOwnerWithdrawalsForBusinessDate(QString, QDate, QString) override {
        if (hangDayQueries) co_await clock->sleep(std::chrono::hours(1));
        co_return rt::List();
    }

    bool summariesFail = false;
    bool recoveryThrows = false;
    bool hangDayQueries = false;
    rt::Clock* clock = nullptr;
    std::function<void()> duringSalesRead;
    rt::List summaries, cloudSales;
    std::optional<rt::Map> lifetime;
    std::pair<QDate, QDate> summaryRange;
    QList<QDate> salesDates;
    QList<qsizetype> recovered;
};

// The reports over the real state: the sync status follows real queues in the
// test's folder, as the home state's does.
class BusinessReportsTest : public ::testing::Test {
protected:
    BusinessReportsTest() {
        host.clock = &clock;
        world.syncStatus.followQueues(saleQueue, commandQueue, childQueue);
    }
    ReportView sales(std::optional<QDate> date = std::nullopt) { return *runTask(reports.salesReport(date)); }
    QString row(const ReportView& view, const QString& section, const QString& label) {
        const ReportSection* s = view.section(section);
        if (!s) return "<no section>";
        for (const ReportRow& r : s->rows)
            if (r.label == label) return r.value;
        return "<no row>";
    }
    // A sale of this device waiting in the sale queue, or sent back by the cloud.
    void queueSale(const char* saleId, SaleSyncStatus status) {
        runTask(saleQueue.enqueue(offline::LocalSaleSubmission{.saleId = saleId, .ownerId = "u1", .businessId = "b1",
                                                               .payload = rt::Map{{"cashierId", "u1"}}, .status = status,
                                                               .createdAt = kNow, .lastAttemptAt = {}, .lastError = {}}));
    }
    void edit(const std::function<void(BusinessWorkspace&)>& change) { world.edit(change); }
    const BusinessWorkspace& business() const { return world.business(); }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    BackofficeWorld world{clock};
    offline::SaleOutbox saleQueue{clock};
    offline::InventoryCommandOutbox commandQueue{clock};
    offline::BusinessChildOutbox childQueue;
    FakeReportsHost host;
    BusinessReports reports{world.services(), world.syncStatus, world.cloud, host};
};

TEST_F(BusinessReportsTest, OfflineTheSalesReportIsBuiltFromTheLoadedSales) {
    edit([](BusinessWorkspace& b) {
        b.recentSales = {sale("s3", kNow, 100), sale("s2", kNow.addDays(-5), 40, "M-Pesa"),
                         sale("s1", rt::DateTime::fromUtcFields(2025, 2, 10, 9), 60, "Card", " ")};
    });
    const ReportView view = sales();
    EXPECT_EQ(view.selectedDate, QDate(2025, 3, 7));
    EXPECT_EQ(view.summaryValue("Gross Sales"), "KES 100.00");
    EXPECT_EQ(view.summaryValue("Gross profit"), "KES 50.00");
    EXPECT_EQ(view.summaryValue("Orders"), "1");
    EXPECT_EQ(row(view, "Monthly sales", "Current month sales"), "KES 140.00");
    EXPECT_EQ(row(view, "Monthly sales", "Previous month sales"), "KES 60.00");
    EXPECT_EQ(row(view, "Yearly sales", "Year-to-date sales"), "KES 200.00");
    EXPECT_EQ(row(view, "Lifetime sales", "All-time sales"), "KES 200.00");
    EXPECT_EQ(row(view, "Payment totals for selected date", "Cash Sales"), "KES 100.00");
    EXPECT_TRUE(view.section("Owner withdrawals for selected date")->rows.isEmpty());
    EXPECT_TRUE(host.salesDates.isEmpty());

    // A past date: its own sales, the cashier without a name under "Unspecified".
    const ReportView february = sales(QDate(2025, 2, 10));
    EXPECT_EQ(row(february, "Cashier totals for selected date", "Unspecified"), "KES 60.00");
    EXPECT_EQ(row(february, "Payment totals for selected date", "Card"), "KES 60.00");
}

TEST_F(BusinessReportsTest, CloudSummariesCountWithTheLocalSalesTheyCannotHoldYet) {
    world.cloudUsable = true;
    host.summaries = {rt::Map{{"id", "2025-03-01"}, {"grossSales", 500.0}, {"grossProfit", 100.0}},
                      rt::Map{{"id", "2025-02-28"}, {"grossSales", 70.0}, {"grossProfit", qint64(7)}},
                      rt::Map{{"id", "2025-01-15"}, {"grossSales", 30.0}}};
    host.lifetime = rt::Map{{"grossSales", 2000.0}};
    // The same sale in the cloud and locally counts once, with the cloud's values.
    host.cloudSales = {sale("s-both", kNow, 90).toMap()};
    edit([](BusinessWorkspace& b) {
        b.recentSales = {sale("s-both", kNow, 80), sale("s-queued", kNow, 10), sale("s-review", kNow, 5)};
    });
    queueSale("s-queued", SaleSyncStatus::pending);
    queueSale("s-review", SaleSyncStatus::needsReview);  // sent back by the cloud: no sale to add

    const ReportView view = sales();
    EXPECT_EQ(host.summaryRange, (std::pair{QDate(2025, 1, 1), QDate(2025, 3, 7)}));
    EXPECT_EQ(view.summaryValue("Gross Sales"), "KES 105.00");
    EXPECT_EQ(view.summaryValue("Orders"), "3");
    EXPECT_EQ(row(view, "Monthly sales", "Current month sales"), "KES 510.00");
    EXPECT_EQ(row(view, "Monthly sales", "Previous month sales"), "KES 70.00");
    EXPECT_EQ(row(view, "Monthly sales", "Previous month gross profit"), "KES 7.00");
    EXPECT_EQ(row(view, "Yearly sales", "Year-to-date sales"), "KES 610.00");
    EXPECT_EQ(row(view, "Lifetime sales", "All-time sales"), "KES 2010.00");

    // Once the live snapshot holds the queued sale, only the summaries count it.
    world.syncStatus.setSharedSaleIdentities({"s-queued"});
    EXPECT_EQ(row(sales(), "Lifetime sales", "All-time sales"), "KES 2000.00");
}

TEST_F(BusinessReportsTest, ARecoveryOrSummaryFailureStillOpensTheReport) {
    world.cloudUsable = true;
    host.summariesFail = true;
    host.recoveryThrows = true;
    host.cloudSales = {sale("s-cloud", kNow, 30).toMap()};
    edit([](BusinessWorkspace& b) { b.recentSales = {sale("s-local", kNow, 20)}; });
    const ReportView view = sales();
    EXPECT_EQ(host.recovered, QList<qsizetype>{1});
    EXPECT_EQ(view.summaryValue("Gross Sales"), "KES 50.00");
    // From the sales known here: the loaded ones and the day's cloud sales.
    EXPECT_EQ(row(view, "Lifetime sales", "All-time sales"), "KES 50.00");
}

TEST_F(BusinessReportsTest, TheSummaryRangeIsCountedFromTodayWhateverDateIsShown) {
    // An old report date must not pull the range back (and push today out of a page).
    world.cloudUsable = true;
    sales(QDate(2021, 6, 1));
    EXPECT_EQ(host.summaryRange, (std::pair{QDate(2025, 1, 1), QDate(2025, 3, 7)}));
    EXPECT_EQ(host.salesDates, QList<QDate>{QDate(2021, 6, 1)});
    // In January the previous month starts in the year before.
    EXPECT_EQ(business_reports::summaryRangeStart(QDate(2025, 1, 20)), QDate(2024, 12, 1));
    // Calendar periods: 30 days ending 31 March start on 2 March.
    EXPECT_EQ(business_reports::periodStart(QDate(2025, 3, 31), 30), QDate(2025, 3, 2));
}

TEST_F(BusinessReportsTest, CashReconciliationCountsTheCashThatMovedThatDay) {
    auto returned = [](const char* id, rt::DateTime at, double total, const char* method) {
        return SaleReturnRecord{.id = id, .createdAt = at, .refundMethod = method, .total = total};
    };
    SaleRecord cash = sale("c1", kNow, 100);
    cash.returns = {returned("r1", kNow, 30, "Original payment"), returned("r2", kNow, 10, "Store credit"),
                    returned("r3", kNow.addDays(1), 7, "Cash")};  // tomorrow's drawer
    SaleRecord lowerCase = sale("c2", kNow, 50, "cash");               // a cash sale like any other
    SaleRecord card = sale("d1", kNow, 70, "Card");
    card.returns = {returned("r4", kNow, 20, "Cash")};                  // paid back from the drawer
    SaleRecord yesterday = sale("c0", kNow.addDays(-1), 60);
    yesterday.returns = {returned("r5", kNow, 5, "Original payment")};  // refunded today
    SaleRecord credit = sale("k1", kNow.addDays(-3), 80, "Credit Sale");
    credit.creditPayments = {CreditPaymentRecord{.id = "p1", .amount = 25, .paymentMethod = " Cash ", .createdAt = kNow}};
    SaleRecord downPayment = sale("k2", kNow, 90, "Credit Sale");  // paid down in cash (no method kept then)
    downPayment.receipt->amountPaid = 40;
    SaleRecord mobileDown = sale("k3", kNow, 90, "Credit Sale");  // paid down by mobile money: not in the drawer
    mobileDown.receipt->amountPaid = 50;
    mobileDown.receipt->downPaymentMethod = "M-Pesa";
    edit([&](BusinessWorkspace& b) {
        b.recentSales = {cash, lowerCase, card, yesterday, credit, downPayment, mobileDown};
    });
    ExpenseRecord drawer{.id = "e1", .description = "Fuel", .amount = 10, .paidFrom = "Cash drawer / Today's sales",
                         .createdAt = kNow};
    ExpenseRecord petty = drawer;
    petty.id = "e2";
    petty.paidFrom = "Petty cash";
    edit([&](BusinessWorkspace& b) { b.expenses() = {drawer, petty}; });
    OwnerWithdrawalRecord withdrawal{.id = "w1", .amount = 5, .recipient = "Jo", .reason = "Lunch", .createdAt = kNow};
    edit([&](BusinessWorkspace& b) { b.ownerWithdrawals() = {withdrawal}; });

    const ReportView view = *runTask(reports.dailyCashReconciliation());
    EXPECT_EQ(view.summaryValue("Gross cash sales"), "KES 150.00");
    EXPECT_EQ(view.summaryValue("Cash received on credit sales"), "KES 65.00");  // a payment and a down-payment
    EXPECT_EQ(view.summaryValue("Cash refunds"), "KES 55.00");
    EXPECT_EQ(view.summaryValue("Expenses from sales cash"), "KES 10.00");
    EXPECT_EQ(view.summaryValue("Owner withdrawals from drawer"), "KES 5.00");
    EXPECT_EQ(view.summaryValue("Expected cash"), "KES 145.00");
    EXPECT_EQ(view.section("Cash drawer expenses")->rows, (QList<ReportRow>{{"Fuel", "Other • KES 10.00"}}));
    EXPECT_TRUE(view.note.contains("07 / 03 / 2025"));

    // Tomorrow's drawer pays out tomorrow's refund of today's sale.
    const ReportView tomorrow = *runTask(reports.dailyCashReconciliation(QDate(2025, 3, 8)));
    EXPECT_EQ(tomorrow.summaryValue("Cash refunds"), "KES 7.00");
    EXPECT_EQ(tomorrow.summaryValue("Gross cash sales"), "KES 0.00");
}

TEST_F(BusinessReportsTest, TheReconciliationJoinsTheCloudsRecordsOfTheDayToTheLoadedOnes) {
    world.cloudUsable = true;
    edit([](BusinessWorkspace& b) { b.recentSales = {sale("c1", kNow, 100)}; });
    // The cloud holds the same sale and one more of the day: each counts once.
    host.cloudSales = {sale("c1", kNow, 100).toMap(), sale("c9", kNow, 40).toMap()};
    const ReportView view = *runTask(reports.dailyCashReconciliation());
    EXPECT_EQ(view.summaryValue("Gross cash sales"), "KES 140.00");

    // A return recorded here and not yet in the cloud's copy still counts.
    edit([](BusinessWorkspace& b) {
        b.recentSales[0].returns = {SaleReturnRecord{.id = "r1", .createdAt = kNow, .total = 30}};
    });
    EXPECT_EQ(runTask(reports.dailyCashReconciliation())->summaryValue("Cash refunds"), "KES 30.00");
    EXPECT_EQ(runTask(reports.salesReport())->summaryValue("Net Sales"), "KES 110.00");
}

TEST_F(BusinessReportsTest, APastReconciliationFallsBackToLoadedRecordsAfterTwentySeconds) {
    world.cloudUsable = true;
    host.hangDayQueries = true;
    edit([](BusinessWorkspace& b) { b.recentSales = {sale("c1", kNow.addDays(-1), 40)}; });
    auto task = reports.dailyCashReconciliation(QDate(2025, 3, 6));
    clock.advance(std::chrono::seconds(21));
    const ReportView view = *runTask(std::move(task));
    EXPECT_EQ(view.summaryValue("Gross cash sales"), "KES 40.00");
    // The read that timed out answers after all, so nothing waits past the test.
    clock.advance(std::chrono::hours(1));
}

TEST_F(BusinessReportsTest, AReportStillWaitingWhenItsOwnerGoesEndsWithNoneAndTouchesNothing) {
    world.cloudUsable = true;
    host.hangDayQueries = true;
    auto owned = std::make_unique<BusinessReports>(world.services(), world.syncStatus, world.cloud, host);
    auto past = owned->dailyCashReconciliation(QDate(2025, 3, 6));
    auto stock = owned->stockReport();  // computing off the UI thread
    owned.reset();

    clock.advance(std::chrono::seconds(21));
    EXPECT_FALSE(runTask(std::move(past)).has_value());
    EXPECT_FALSE(runTask(std::move(stock)).has_value());
    // The cloud read that timed out answers after all, into nothing.
    clock.advance(std::chrono::hours(1));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(20));
}

// The owner switches branch while a report reads the cloud or is computed:
// the report of the branch left is dropped, not shown over the other one.
TEST_F(BusinessReportsTest, AReportOfABusinessNoLongerActiveEndsWithNone) {
    BusinessWorkspace branch = business();
    branch.id = "b2";
    world.workspaces.setBusinesses({business(), branch});
    world.cloudUsable = true;
    host.duringSalesRead = [&] { world.workspaces.setActiveBusinessId("b2"); };
    for (auto report : {&BusinessReports::salesReport, &BusinessReports::dailyCashReconciliation}) {
        world.workspaces.setActiveBusinessId("b1");
        EXPECT_FALSE(runTask((reports.*report)(std::nullopt)).has_value());
    }
    for (auto report : {&BusinessReports::stockReport, &BusinessReports::profitAndLoss,
                        &BusinessReports::cashierPerformance}) {
        world.workspaces.setActiveBusinessId("b1");
        auto computing = (reports.*report)();  // off the UI thread
        world.workspaces.setActiveBusinessId("b2");
        EXPECT_FALSE(runTask(std::move(computing)).has_value());
    }
    // Staying on the branch, the same reports open.
    host.duringSalesRead = nullptr;
    world.workspaces.setActiveBusinessId("b1");
    EXPECT_TRUE(runTask(reports.salesReport()).has_value());
    EXPECT_TRUE(runTask(reports.stockReport()).has_value());
}

TEST_F(BusinessReportsTest, TheDashboardCountsTheActiveBusinesssSummaryAndTheSalesItCannotHoldYet) {
    edit([](BusinessWorkspace& b) { b.recentSales = {sale("s-queued", kNow, 10), sale("s-review", kNow, 5)}; });
    queueSale("s-queued", SaleSyncStatus::pending);
    queueSale("s-review", SaleSyncStatus::needsReview);  // refused: counts nowhere
    world.syncStatus.setDailySummary("b1", rt::Map{{"grossSales", 300.0}, {"transactionCount", qint64(4)}});
    world.syncStatus.setDailySummary("b2", rt::Map{{"grossSales", 900.0}, {"transactionCount", qint64(9)}});
    const DashboardFigures figures = reports.dashboardFigures();
    EXPECT_EQ(figures.todaySales, 310);
    EXPECT_EQ(figures.customersServed, 5);
    // Once the live snapshot holds the queued sale, only the summary counts it.
    world.syncStatus.setSharedSaleIdentities({"s-queued"});
    EXPECT_EQ(reports.dashboardFigures().todaySales, 300);
}

TEST_F(BusinessReportsTest, WholeWorkspaceReports) {
    Product tea{.name = "Tea", .productCode = "T", .stockQuantity = 10, .restockThreshold = 10, .purchasePrice = 2,
                .sellingPrice = 5};
    Product salt{.name = "Salt", .productCode = "S", .stockQuantity = 0, .purchasePrice = 1, .sellingPrice = 3};
    edit([&](BusinessWorkspace& b) { b.products = {tea, salt}; });
    SaleRecord returned = sale("s1", kNow, 40, "Cash Sale", "amina");
    returned.returns = {SaleReturnRecord{.id = "r", .createdAt = kNow, .lines = {SaleReturnLine{.originalLineIndex = 0,
                                                                                               .quantity = 2}},
                                         .total = 40}};
    edit([&](BusinessWorkspace& b) {
        b.recentSales = {returned, sale("s2", kNow, 60)};
        b.expenses() = {ExpenseRecord{.id = "e", .amount = 15, .createdAt = kNow}};
    });

    const ReportView stock = *runTask(reports.stockReport());
    EXPECT_EQ(stock.summaryValue("Stock cost value"), "KES 20.00");
    EXPECT_EQ(stock.summaryValue("Potential retail value"), "KES 50.00");
    EXPECT_EQ(stock.summaryValue("Low stock"), "2");
    EXPECT_EQ(stock.summaryValue("Out of stock"), "1");
    EXPECT_EQ(stock.sections[0].rows[0], (ReportRow{"Tea", "10 units • KES 20.00"}));

    const ReportView pnl = *runTask(reports.profitAndLoss());
    EXPECT_EQ(pnl.summaryValue("Revenue"), "KES 60.00");
    EXPECT_EQ(pnl.summaryValue("Cost of goods sold"), "KES 30.00");  // the returned lines' cost comes back out
    EXPECT_EQ(pnl.summaryValue("Net profit"), "KES 15.00");
    EXPECT_EQ(pnl.summaryValue("Gross margin"), "50.00%");
    // The Reports page's headline revenue is the same figure.
    EXPECT_EQ(business_reports::loadedRevenue(business()), 60);

    const ReportView cashiers = *runTask(reports.cashierPerformance());
    EXPECT_EQ(cashiers.summaryValue("Cashiers recorded"), "2");  // "amina" and "Amina" differ
    EXPECT_EQ(cashiers.sections[0].rows[1], (ReportRow{"Amina", "1 order • KES 60.00"}));

    edit([](BusinessWorkspace& b) { b.recentSales.clear(); });
    EXPECT_EQ(runTask(reports.profitAndLoss())->summaryValue("Gross margin"), "0.00%");
    EXPECT_EQ(runTask(reports.profitAndLoss())->summaryValue("Net profit"), "KES -15.00");
}

TEST_F(BusinessReportsTest, ProfitAndLossCostsALegacyLineOfNoKnownProductAtNothing) {
    SaleRecord legacy = sale("old", kNow, 90);
    legacy.receipt->items = {ReceiptItem{.name = "Mystery", .quantity = 3, .unitPrice = 30, .productCode = "ZZZ"}};
    edit([&](BusinessWorkspace& b) {
        b.products.clear();
        b.recentSales = {legacy, sale("s2", kNow, 60)};
    });
    const ReportView pnl = *runTask(reports.profitAndLoss());
    EXPECT_EQ(pnl.summaryValue("Revenue"), "KES 150.00");
    EXPECT_EQ(pnl.summaryValue("Cost of goods sold"), "KES 30.00");
    EXPECT_EQ(pnl.summaryValue("Gross profit"), "KES 120.00");
}

TEST_F(BusinessReportsTest, ProductPerformanceGroupsAndDetail) {
    QList<Product> products;
    for (int i = 0; i < 11; ++i) products.append(Product{.name = QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')),
                                                         .productCode = QStringLiteral("C%1").arg(i), .purchasePrice = 1});
    products.append(Product{.name = "Idle", .productCode = "I"});
    QList<SaleRecord> sales;
    for (int i = 0; i < 11; ++i) {
        SaleRecord s = sale("x", kNow, 0);
        s.saleId = QStringLiteral("s%1").arg(i);
        s.receipt->items = {ReceiptItem{.name = products[i].name, .quantity = i + 1, .unitPrice = 10,
                                        .productCode = products[i].productCode}};
        sales.append(s);
    }
    edit([&](BusinessWorkspace& b) {
        b.products = products;
        b.recentSales = sales;
    });
    const auto groups = business_reports::groupsOf(
        business_reports::computeProductPerformance(business(), QDate(2025, 3, 1), QDate(2025, 3, 7)));
    EXPECT_EQ(groups.sold, 11);
    ASSERT_EQ(groups.fastMoving.size(), 3);
    EXPECT_EQ(groups.at(groups.fastMoving[0]).product().name, "P10");
    EXPECT_EQ(groups.at(groups.slowMoving[0]).product().name, "P00");
    EXPECT_EQ(groups.at(groups.mostProfitable.first()).product().name, "P10");
    EXPECT_EQ(groups.at(groups.leastProfitable.first()).product().name, "P00");
    EXPECT_EQ(groups.inactive.size(), 1);
    EXPECT_EQ(business_reports::productPerformanceDetail(business(), groups.at(groups.fastMoving[0])),
              "C10 • 11 units • 1 transaction • Revenue KES 110.00 • Profit KES 99.00 (90.0%) • Last sold 07/03/2025 "
              "• estimated cost");
    EXPECT_EQ(business_reports::productPerformanceDetail(business(), groups.at(groups.inactive[0])),
              "I • 0 units • 0 transactions • Revenue KES 0.00 • Profit KES 0.00 (0.0%) • Never sold");
}

// A catalogue long enough to be sorted in runs on several threads, with many
// ties: the groups are the report's own rankings, in the same stable order,
// the slowest and the least profitable too (ties were once listed backwards).
// (The runs once shared a list still shared with a copy, which each thread
// detached at the same time and the heap did not survive.)
TEST(ProductPerformanceGroupsTest, ALongCatalogueSortedInRunsKeepsTheReportsOrder) {
    QList<Product> catalogue;
    for (int i = 0; i < 60'000; ++i)
        catalogue.append(Product{.name = QStringLiteral("N%1").arg(i % 997), .productCode = QString::number(i)});
    ProductPerformanceTable table{.catalogue = catalogue, .sales = {}, .timeZone = "UTC", .figures = {}};
    for (int i = 0; i < catalogue.size(); ++i)
        table.figures.push_back({.unitsSold = i % 3 == 0 ? 0 : i % 11, .revenue = double(i % 5) * 10, .cost = double(i % 7)});
    ProductPerformanceReport report;
    for (int i = 0; i < catalogue.size(); ++i) report.entries.append(table.entry(i));
    const auto groups = business_reports::groupsOf(table);
    const auto codes = [&](const QList<qsizetype>& positions) {
        QStringList list;
        for (qsizetype position : positions) list.append(groups.at(position).product().productCode);
        return list;
    };
    const auto expected = [](const QList<ProductPerformanceEntry>& entries) {
        QStringList list;
        for (const ProductPerformanceEntry& entry : entries) list.append(entry.product().productCode);
        return list;
    };
    EXPECT_EQ(codes(groups.inactive), expected(report.inactive()));
    EXPECT_EQ(codes(groups.fastMoving), expected(report.fastMoving()));
    EXPECT_EQ(codes(groups.slowMoving), expected(report.slowMoving()));
    EXPECT_EQ(codes(groups.mostProfitable), expected(report.mostProfitable()));
    EXPECT_EQ(codes(groups.leastProfitable), expected(report.leastProfitable()));
}

// The inactive products are ordered by a short packed prefix of each name and
// by the whole name only where the prefixes agree: names that share a long
// prefix, end inside it, hold a zero, differ in case or accent, or hold
// characters outside the basic plane (two code units each) keep the order of
// the plain report, ties in catalogue order.
TEST(ProductPerformanceGroupsTest, InactiveNamesKeepThePlainReportsOrder) {
    const QStringList stems{
        QStringLiteral("Maize flour 2kg bag"), QStringLiteral("Maize flour 2kg bag, white"), QStringLiteral("Maize flour 2kg"),
        QStringLiteral("Tea"), QStringLiteral("Tea "), QStringLiteral("TEA"), QStringLiteral("tea"),
        QStringView(u"Tea\u0000x", 5).toString(), QStringView(u"Tea\u0000", 4).toString(), QStringLiteral(""),
        QStringLiteral("\u00c9lan soap"), QStringLiteral("Eclair"), QStringLiteral("\u00e9cole pens"),
        QStringLiteral("\uff21 wide"), QStringLiteral("\U0001F600 smile"), QStringLiteral("\U0001F600"),
        QStringLiteral("\ufffd"), QStringLiteral("\u00ff"), QStringLiteral("Abcdefghijkl"), QStringLiteral("Abcdefghijklm"),
        QStringLiteral("Abcdefghijk"), QStringView(u"Abcdefghijkl\u0000", 13).toString()};
    QList<Product> catalogue;
    // Long enough to be sorted in runs on several threads.
    for (int i = 0; i < 30'000; ++i) {
        QString name = stems[i % stems.size()];
        if (i % 3 == 1) name += QString::number(i % 7);
        catalogue.append(Product{.name = name, .productCode = QString::number(i)});
    }
    ProductPerformanceTable table{.catalogue = catalogue, .sales = {}, .timeZone = "UTC", .figures = {}};
    table.figures.resize(std::size_t(catalogue.size()));
    ProductPerformanceReport report;
    for (int i = 0; i < catalogue.size(); ++i) report.entries.append(table.entry(i));
    const auto groups = business_reports::groupsOf(table);
    QStringList codes;
    for (qsizetype position : groups.inactive) codes.append(groups.at(position).product().productCode);
    QStringList expected;
    for (const ProductPerformanceEntry& entry : report.inactive()) expected.append(entry.product().productCode);
    EXPECT_EQ(codes, expected);
}

TEST(SalesDashboardTest, TodaysFiguresWithAndWithoutTheCloudSummary) {
    BusinessWorkspace business;
    business.currency = "KES";
    business.timeZone = "Africa/Nairobi";
    SaleRecord today = sale("s1", kNow, 100);
    today.returns = {SaleReturnRecord{.id = "r", .createdAt = kNow, .lines = {SaleReturnLine{.quantity = 2}}, .total = 50}};
    business.recentSales = {today, sale("s0", kNow.addDays(-1), 70)};
    const QDate day(2025, 3, 7);

    // The return refunded 50 for two teas that cost 50: it takes no profit
    // back, only the 50 of sales.
    const DashboardFigures local = sales_dashboard::figures(business, day, nullptr, {}, {});
    EXPECT_EQ(local, (DashboardFigures{.todaySales = 50, .grossProfit = 50, .itemsSold = 0, .customersServed = 1}));

    // The summary counts the cloud's sales; the queued sale comes on top and
    // today's return comes off, as the summary knows of no return.
    rt::Map summary{{"grossSales", 300.0}, {"grossProfit", 30.0}, {"transactionCount", qint64(4)}};
    const DashboardFigures withSummary = sales_dashboard::figures(business, day, &summary, {"s1"}, {});
    EXPECT_EQ(withSummary, (DashboardFigures{.todaySales = 300 + 100 - 50, .grossProfit = 30 + 50 - 0,
                                             .itemsSold = 0 + 2 - 2, .customersServed = 5}));
    const DashboardFigures seen = sales_dashboard::figures(business, day, &summary, {"s1"}, {"s1"});
    EXPECT_EQ(seen.todaySales, 300 - 50);  // once the cloud has seen the sale, only the summary counts it
    EXPECT_EQ(seen.customersServed, 4);
    // A summary of another day (the day rolled over) is not today's.
    summary.insert("date", "2025-03-06");
    EXPECT_EQ(sales_dashboard::figures(business, day, &summary, {"s1"}, {}), local);
    summary.insert("date", "2025-03-07");
    EXPECT_EQ(sales_dashboard::figures(business, day, &summary, {"s1"}, {}), withSummary);

    EXPECT_EQ(sales_dashboard::barHeights({100, 50, 0}), (QList<double>{160, 100, 40}));
    EXPECT_EQ(sales_dashboard::barHeights({0, 0}), (QList<double>{70, 70}));
    EXPECT_TRUE(sales_dashboard::chartAmounts(BusinessWorkspace{}).isEmpty());
}

}  // namespace

}  // namespace quorvel_app::backoffice
