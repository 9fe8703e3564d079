#pragma once

#include "app/model/currency_text.h"

// The six business reports of a product business, computed from the active
// workspace's loaded records and, for the two reports of one business date,
// from what the cloud knows about that date. Each report is built once, as a
// fixed ReportView, and shown by the report dialog.

#include "app/backoffice/report_calculations.h"
#include "app/backoffice/report_view.h"
#include "app/backoffice/sales_dashboard.h"
#include "app/model/business_workspace.h"
#include "app/state/shared_services.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace quorvel_app::backoffice {

// The reports' own reads of the cloud, on the signed-in owner's repository.
class ReportsHost {
public:
    virtual ~ReportsHost() = default;

    // Queues for upload the local sales of a date that the cloud lacks.
    virtual QCoro::Task<int> recoverMissingLocalSales(QList<SaleRecord> cloudSales, QList<SaleRecord> localSales) = 0;

    // The cloud reads (no time-out of their own; failures are thrown). Every
    // summary row of the range comes back, however many there are.
    virtual QCoro::Task<rt::List> loadDailySummaries(QString businessId, QDate first, QDate last,
                                                     QString timeZone) = 0;
    virtual QCoro::Task<std::optional<rt::Map>> loadLifetimeSummary(QString businessId) = 0;
    virtual QCoro::Task<rt::List> loadSalesForBusinessDate(QString businessId, QDate date, QString timeZone) = 0;
    virtual QCoro::Task<rt::List> loadExpensesForBusinessDate(QString businessId, QDate date, QString timeZone) = 0;
    virtual QCoro::Task<rt::List> loadOwnerWithdrawalsForBusinessDate(QString businessId, QDate date,
                                                                      QString timeZone) = 0;
};

namespace business_reports {

// "<code> <amount>" in the business's display currency.
QString formatCurrency(const BusinessWorkspace& business, double amount, int decimals = kCurrencyDecimals);
// Digits after the point of the business's currency: what report sums are rounded to.
int moneyDigits(const BusinessWorkspace& business);
// The business zone the reports use: the workspace's zone, "UTC" when unknown.
QString reportTimeZone(const BusinessWorkspace& business);

// Shop stock at or below the restock threshold (out of stock included).
bool isLowStock(const Product& product);
QList<Product> lowStockProducts(const QList<Product>& products);
qsizetype lowStockCount(const QList<Product>& products);

// The local sale ids that still wait for the cloud: pending or submitted,
// never those the cloud sent back for review (a rejected sale is no sale).
QSet<QString> pendingSaleIds(const QSet<QString>& unconfirmed, const QSet<QString>& needsReview);

// A number of a cloud summary document (a day's or the lifetime's); 0 when missing.
double summaryAmount(const rt::Map& summary, const QString& key);
qint64 summaryCount(const rt::Map& summary, const QString& key);

// The local sales, then the cloud's copies of sales by sharing identity: a
// copy replaces the local sale but keeps the returns and credit payments
// recorded here that it lacks yet; a sale only the cloud has is appended.
QList<SaleRecord> mergedSales(const QList<SaleRecord>& local, const QList<SaleRecord>& cloud);

// What the Sales Report is computed from, gathered before the computation.
struct SalesReportInputs {
    QDate today;
    QDate reportDate;
    BusinessWorkspace business;  // a copy: lists are shared, not duplicated
    std::optional<rt::List> summaryRows{};       // none when not loaded
    std::optional<rt::Map> lifetime{};           // none when not loaded or missing
    std::optional<QList<SaleRecord>> cloudSales{};  // none when not loaded
    QSet<QString> pendingSaleIds{};
    QSet<QString> cloudSeenSaleIds{};
};
ReportView buildSalesReport(const SalesReportInputs& inputs);

// The first day of the daily summary range a Sales Report loads.
QDate summaryRangeStart(const QDate& today);

struct CashReconciliationInputs {
    QDate reportDate;
    QString timeZone;
    QString currency;  // display text
    QList<SaleRecord> sales;
    QList<ExpenseRecord> expenses;
    QList<OwnerWithdrawalRecord> withdrawals;
};
ReportView buildCashReconciliation(const CashReconciliationInputs& inputs);

ReportView buildStockReport(const BusinessWorkspace& business);
ReportView buildProfitAndLoss(const BusinessWorkspace& business);
ReportView buildCashierPerformance(const BusinessWorkspace& business);

// The Reports page's headline figures.
double loadedRevenue(const BusinessWorkspace& business);  // the Profit and Loss revenue of the loaded sales
double stockValue(const BusinessWorkspace& business);     // shop stock at purchase price

// --- Product Performance ---

// The periods of the "Reporting period" choice, in days; 0 is a custom range.
inline constexpr int kProductPeriods[] = {30, 90, 180, 365};
// The first day of a period of `days` calendar days ending with `last`.
QDate periodStart(const QDate& last, int days);

// The five groups of the report, each a list of positions in its entries
// (a large catalogue's entries are not copied five times).
struct ProductPerformanceGroups {
    ProductPerformanceTable table;  // the period's figures, shared by the groups
    QList<qsizetype> inactive, fastMoving, slowMoving, mostProfitable, leastProfitable;
    qsizetype sold = 0;

    // The entry at a position of the groups, made when asked.
    ProductPerformanceEntry at(qsizetype position) const { return table.entry(position); }
};
// One pass over the figures and three sorts of positions: the slow and least
// profitable rankings are the other ends of the fast and most profitable ones.
// The groups list what ProductPerformanceReport's getters list, in their order.
ProductPerformanceGroups groupsOf(ProductPerformanceTable table);
ProductPerformanceTable computeProductPerformance(const BusinessWorkspace& business, const QDate& first,
                                                  const QDate& last);
// "<code> • <units> units • <n> transactions • Revenue <r> • Profit <p> (<m>%) • Last sold dd/MM/y"
QString productPerformanceDetail(const BusinessWorkspace& business, const ProductPerformanceEntry& entry);

}  // namespace business_reports

class BusinessReports {
public:
    // The reports describe the active business. They count the sales still
    // queued here from `syncStatus`, with today's cloud summary, and ask the
    // cloud through `host` only while `cloud` can be used. All must outlive
    // this object.
    BusinessReports(const OperationServices& services, const SyncStatus& syncStatus,
                    const firebase::CloudConnection& cloud, ReportsHost& host);
    BusinessReports(const BusinessReports&) = delete;
    BusinessReports& operator=(const BusinessReports&) = delete;

    // Today's business date of the active business.
    QDate today() const;

    // Today's four dashboard figures of the active business.
    DashboardFigures dashboardFigures() const;

    // None when there is no active business, or another became active while
    // the cloud was read or the report computed. The computation runs off the
    // UI thread.
    QCoro::Task<std::optional<ReportView>> salesReport(std::optional<QDate> selectedDate = std::nullopt);
    QCoro::Task<std::optional<ReportView>> dailyCashReconciliation(std::optional<QDate> selectedDate = std::nullopt);
    QCoro::Task<std::optional<ReportView>> stockReport();
    QCoro::Task<std::optional<ReportView>> profitAndLoss();
    QCoro::Task<std::optional<ReportView>> cashierPerformance();

    // The cloud reads of a reconciliation wait at most this long together.
    static constexpr std::chrono::milliseconds kHistoricalQueryTimeout{20000};

private:
    OperationServices _s;
    const SyncStatus& _syncStatus;
    const firebase::CloudConnection& _cloud;
    ReportsHost& _host;
    // A report still reading the cloud or computing when this object goes
    // ends with none, touching nothing.
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::backoffice
