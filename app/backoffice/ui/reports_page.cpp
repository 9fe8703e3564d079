/*
 * Builds the reports page, a grid of report tiles with the active business's revenue and stock
 * value as chips above them. A tile starts openReport() detached; it computes one report, shows it
 * in a dialog and waits for the dialog to close. A date picked there sends it round again for that
 * date. The chips are filled by refresh(), scheduled once at construction and again when watched
 * records change. The page can be destroyed during any wait, so openReport() checks a lifetime
 * token after each one before it touches a member.
 */
#include "app/backoffice/ui/reports_page.h"
#include "app/page_contract/page_context.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/tutorial_targets.h"

#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/backoffice/ui/product_performance_dialog.h"
#include "app/backoffice/ui/report_dialog.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/display_components.h"
#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"

#include <QGridLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel_app::backoffice::ui {

namespace {

struct Card {
    ReportsPage::Report report;
    const char* title;
    const char* description;
    AppIconKind icon;
};
// The order here is the order on the page, three tiles to a row: the first three entries make row
// 0, the last three row 1.
constexpr Card kCards[] = {
    {ReportsPage::Report::sales, "Sales Report", "Review daily, monthly, and yearly sales performance.",
     AppIconKind::receiptLong},
    {ReportsPage::Report::stock, "Stock Report", "Review stock value, movement, and low-stock exposure.",
     AppIconKind::inventory},
    {ReportsPage::Report::profitAndLoss, "Profit and Loss", "Track revenue, profit, and outgoing operating costs.",
     AppIconKind::insights},
    {ReportsPage::Report::cashReconciliation, "Daily Cash Reconciliation",
     "Reconcile cash sales, refunds, and drawer-paid expenses by date.", AppIconKind::payments},
    {ReportsPage::Report::cashierPerformance, "Cashier Performance",
     "Compare shifts, transactions, and service throughput.", AppIconKind::badge},
    {ReportsPage::Report::productPerformance, "Product Performance",
     "Find inactive, fast, slow, most profitable, and least profitable products.", AppIconKind::shoppingBag},
};

}  // namespace

// The frame has to be stored in _chips before a refresh can run, because refresh() dereferences
// it; the watch and the first scheduled refresh therefore come last.
ReportsPage::ReportsPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _services(context.backoffice) {
    setObjectName(QStringLiteral("reportsPage"));
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("reportTools"));
    body->setAccessibleName(QStringLiteral("Report tools"));
    auto* grid = new QGridLayout(body);
    context.tutorialTargets.attach(tutorial::tutorial_keys::kReportTools, body);
    const QColor accent = backofficeAccent(this);
    int index = 0;
    for (const Card& card : kCards) {
        // The report is captured by value, so the tile's callback keeps no reference to the loop
        // variable. No date is passed on, so a report opened from its tile starts with an empty
        // one.
        auto* tile = new ReportTile(QString::fromUtf8(card.title), QString::fromUtf8(card.description),
                                    appIcon(card.icon), accent, [this, report = card.report] {
                                        rt::startDetached(openReport(report), QStringLiteral("open a report"));
                                    });
        tile->setAccessibleName(QString::fromUtf8(card.title));
        // Integer division gives the row and the remainder the column: index 4 lands in row 1,
        // column 1.
        grid->addWidget(tile, index / 3, index % 3);
        ++index;
    }
    OverviewFrame* frame = placeInOverview(
        this,
        {.sectionLabel = QStringLiteral("Reports"),
         .accent = accent,
         .headline = QStringLiteral("Sales, stock, and performance reports"),
         .description = QStringLiteral("High-level business analytics stay visible here while the detailed filters "
                                       "and exports can be added on top of the new shell.")},
        body);
    _chips = frame;
    context.workspaces.watchActive(this,
                                   RecordKind::settings | RecordKind::sales | RecordKind::products |
                                       RecordKind::stock | RecordKind::expenses,
                                   [this] { scheduleRefresh(); });
    scheduleRefresh();
}

// Without an active business both amounts are 0.0 and the tiles still appear. New tiles are built
// on each refresh.
void ReportsPage::refresh() {
    const BusinessWorkspace* business = _services.activeBusiness();
    const double revenue = business ? business_reports::loadedRevenue(*business) : 0.0;
    const double stock = business ? business_reports::stockValue(*business) : 0.0;
    const QColor accent = backofficeAccent(this);
    auto* revenueTile = new MetricTile(QStringLiteral("Revenue"), _services.money(revenue), accent);
    revenueTile->setAccessibleName(QStringLiteral("Revenue"));
    auto* stockTile = new MetricTile(QStringLiteral("Stock Value"), _services.money(stock), accent);
    stockTile->setAccessibleName(QStringLiteral("Stock Value"));
    // The cast is unchecked. It holds because the constructor stores an OverviewFrame in _chips,
    // so nothing else may be assigned there.
    static_cast<OverviewFrame*>(_chips)->setMetricChips({revenueTile, stockTile});
}

// Only the sales and cash reconciliation reports use the date. Opened without one, sales runs
// first with an empty date; if 3 May is picked in the dialog, the second round asks for 3 May.
QCoro::Task<> ReportsPage::openReport(Report report, std::optional<QDate> date) {
    // The token lives in the coroutine's frame, so it can still be read when the page itself is
    // gone.
    const rt::LifetimeToken alive = _lifetime.token();
    BusinessReports& reports = _services.reports();
    if (report == Report::productPerformance) {
        const BusinessWorkspace* business = _services.activeBusiness();
        if (!business) co_return;
        // The dialog is a child of the page and can be destroyed while it is awaited; the QPointer
        // then turns null instead of dangling.
        QPointer<ProductPerformanceDialog> dialog = new ProductPerformanceDialog(*business, reports.today(), this);
        _openPerformance = dialog;
        auto waiting = ui_kit::openAndWait(dialog);
        co_await std::move(waiting);
        if (!alive) co_return;
        _openPerformance = nullptr;
        if (dialog) dialog->deleteLater();
        co_return;
    }
    while (true) {
        std::optional<ReportView> view;
        switch (report) {
            case Report::sales: {
                auto task = reports.salesReport(date);
                view = co_await std::move(task);
                break;
            }
            case Report::cashReconciliation: {
                auto task = reports.dailyCashReconciliation(date);
                view = co_await std::move(task);
                break;
            }
            case Report::stock: {
                auto task = reports.stockReport();
                view = co_await std::move(task);
                break;
            }
            case Report::profitAndLoss: {
                auto task = reports.profitAndLoss();
                view = co_await std::move(task);
                break;
            }
            // Stands for cashier performance: product performance has already returned above.
            default: {
                auto task = reports.cashierPerformance();
                view = co_await std::move(task);
                break;
            }
        }
        // A report that yields no view ends here without a dialog.
        if (!alive || !view) co_return;
        QPointer<ReportDialog> dialog = new ReportDialog(*view, this);
        _openDialog = dialog;
        auto waiting = ui_kit::openAndWait(dialog);
        co_await std::move(waiting);
        if (!alive) co_return;
        _openDialog = nullptr;
        if (!dialog) co_return;
        // Copied out because the dialog may be deleted during the sleep below, while the date is
        // still needed for the next round.
        const std::optional<QDate> picked = dialog->pickedDate();
        dialog->deleteLater();
        if (!picked) co_return;
        // The next report opens once this one is gone, for the picked date.
        co_await _services.clock().sleep(std::chrono::milliseconds(120));
        // The user may have signed out during the pause. The token is tested first, since
        // _services is a member of the page.
        if (!alive || !_services.services().session.isSignedIn()) co_return;
        date = picked;
    }
}

}  // namespace quorvel_app::backoffice::ui
