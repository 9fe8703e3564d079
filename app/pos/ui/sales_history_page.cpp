/*
 * Fills a table of sales, two summary chips and an empty-state label from the active workspace's
 * loaded sales. The constructor builds the widgets and ties workspace, point-of-sale and sync
 * signals to scheduleRefresh(); refresh() then reads the current state from the context again and
 * hands it to the model, the labels and the frame. Clicked rows and sales requested by the search
 * lead to the receipt preview, a coroutine started detached so that the page stays responsive. The
 * page keeps only a reference to the context, which therefore has to outlive it.
 */
#include "app/pos/ui/sales_history_page.h"
#include "app/page_contract/global_search.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/keyboard_table.h"
#include "app/ui_kit/tutorial_targets.h"

#include "app/pos/point_of_sale.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/ui/sale_flows.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/load_more_button.h"
#include "app/page_contract/overview_frame.h"
#include "app/page_contract/page_context.h"
#include "app/pos/pos_feature.h"
#include "app/ui_kit/tutorial_targets.h"
#include "platform/runtime/async.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel_app::pos::ui {

// The formatter given to the model looks up the currency format at each call, so amounts drawn
// later follow the current setting without a new model.
SalesHistoryPage::SalesHistoryPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent),
      _context(context),
      _model([&context](double amount) { return context.pos.pointOfSale().formatCurrency(amount); }) {
    setObjectName(QStringLiteral("salesHistoryPage"));
    auto* body = new QWidget;
    // Installing the layout on `body` at once matters for ownership: widgets created below without
    // a parent become children of `body` when they are added to the column.
    auto* column = new QVBoxLayout(body);
    auto* toolRow = new QWidget;
    toolRow->setObjectName(QStringLiteral("salesHistoryTools"));
    auto* tools = new QHBoxLayout(toolRow);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(10);
    // Labels only: they do not filter.
    for (const QString& chip : {QStringLiteral("Today"), QStringLiteral("This Week"), QStringLiteral("Cash"),
                                QStringLiteral("Card")}) {
        auto* label = new QLabel(chip);
        label->setAccessibleName(chip);
        label->setStyleSheet(QStringLiteral("border: 1px solid #CBD5E1; border-radius: 10px; padding: 4px 10px;"));
        tools->addWidget(label);
    }
    _receivables = new QPushButton(QStringLiteral("Credit Sales / Receivables"));
    _receivables->setAccessibleName(_receivables->text());
    connect(_receivables, &QPushButton::clicked, this, [this] {
        // `this` is passed as a QPointer, so the coroutine sees null instead of a dangling page
        // when the page is destroyed while the dialog is open.
        rt::startDetached(showCreditReceivables(_context, this), QStringLiteral("show the receivables"));
    });
    tools->addWidget(_receivables);
    tools->addStretch(1);
    column->addWidget(toolRow);
    context.tutorialTargets.attach(tutorial::tutorial_keys::kSalesHistoryTools, toolRow);
    // A sale chosen in the global search opens here, by its sale id: a
    // receipt reference may also belong to another terminal's sale.
    connect(&context.search, &GlobalSearch::saleRequested, this,
            [this](const QString& saleId) { openSale(saleId); });

    _view = new ui_kit::KeyboardTable;
    _view->setObjectName(QStringLiteral("salesHistory"));
    _view->setAccessibleName(QStringLiteral("Sales History"));
    // The view does not own the model, which is a member of the page. The model has to be set
    // before the resize modes below, because the header has no sections to address until a model
    // supplies its columns.
    _view->setModel(&_model);
    _view->setSelectionBehavior(QAbstractItemView::SelectRows);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->setShowGrid(false);
    _view->setWordWrap(true);
    _view->verticalHeader()->hide();
    // The Sale column's text has two lines, title above subtitle and date, and this height has to
    // hold both.
    _view->verticalHeader()->setDefaultSectionSize(48);
    _view->horizontalHeader()->setSectionResizeMode(SalesHistoryModel::Sale, QHeaderView::Stretch);
    // An amount and its badges are never broken over two lines: their columns
    // take the width their texts need, and the sale's title gives way.
    _view->horizontalHeader()->setSectionResizeMode(SalesHistoryModel::Badges, QHeaderView::ResizeToContents);
    _view->horizontalHeader()->setSectionResizeMode(SalesHistoryModel::Amount, QHeaderView::ResizeToContents);
    _view->setMinimumHeight(360);
    // Keyboard activation and mouse clicks share openRow(), which ignores rows without a receipt.
    connect(_view, &QTableView::activated, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(_view, &QTableView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    column->addWidget(_view, 1);
    column->addWidget(LoadMoreButton::create(_context, QStringLiteral("recentSales"),
                                                            QStringLiteral("Load older sales")),
                      0, Qt::AlignHCenter);
    _empty = new QLabel(QStringLiteral("No completed sales recorded yet."));
    column->addWidget(_empty);
    _lastReceipt = new QPushButton(QStringLiteral("Preview Last Receipt"));
    _lastReceipt->setAccessibleName(_lastReceipt->text());
    connect(_lastReceipt, &QPushButton::clicked, this, [this] {
        rt::startDetached(showReceiptPreview(_context, this, std::nullopt, std::nullopt),
                          QStringLiteral("preview the last receipt"));
    });
    column->addWidget(_lastReceipt, 0, Qt::AlignLeft);

    // refresh() picks from the same two accent colours for the chips, so a change here has to be
    // made there too.
    const bool light = AppPalette::of(this).isLight();
    _frame = new OverviewFrame(
        {.sectionLabel = QStringLiteral("Sales History"),
         .accent = QColor::fromRgba(light ? 0xFF2563EB : 0xFF0EA5E9),
         .headline = QStringLiteral("Transaction log and receipts"),
         .description = QStringLiteral("Browse completed orders, payment summaries, and receipt-ready transactions "
                                       "from recent checkout activity.")},
        body);
    ui_kit::placeInScrollArea(this, _frame);

    // These sources pass no data along; they only ask for a refresh, so it does not matter in
    // which order their signals arrive.
    _context.workspaces.watchActive(this, RecordKind::settings | RecordKind::sales | RecordKind::customers,
                                    [this] { scheduleRefresh(); });
    connect(&_context.pos, &PosFeature::saleSessionsChanged, this, [this] { scheduleRefresh(); });
    connect(&_context.pos.pointOfSale(), &PointOfSale::salesStateChanged, this, [this] { scheduleRefresh(); });
    connect(&_context.syncStatus, &SyncStatus::countersChanged, this, [this] { scheduleRefresh(); });
    connect(&_context.syncStatus, &SyncStatus::saleSyncSetsChanged, this, [this] { scheduleRefresh(); });
    // This has to stay the last step: refresh() uses the view, the empty label, the last-receipt
    // button and the frame without null checks. Called from a constructor, it runs this class's
    // version even if a subclass overrides it.
    refresh();
}

// Without an active business the list is empty rather than the call returning early, so rows of a
// previously active business disappear and the count falls to 0.
void SalesHistoryPage::refresh() {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    const QList<SaleRecord> sales = business ? business->recentSales : QList<SaleRecord>();
    const SyncStatus& sync = _context.syncStatus;
    _model.setLightTheme(AppPalette::of(this).isLight());
    // The model is reset with the sales and the sync sets together, which also clears the view's
    // selection.
    _model.setSales(sales, sync.needsReviewSaleIds(), sync.unconfirmedSaleIds(), sync.sharedSaleIdentities());
    _empty->setVisible(sales.isEmpty());
    _view->setVisible(!sales.isEmpty());
    // This depends on the printing service and not on the list, so the button can be visible while
    // the table is hidden.
    _lastReceipt->setVisible(_context.pos.receiptPrinting().lastReceipt().has_value());

    // Only loaded sales count. Two credit sales with 40.00 and 15.50 still due and a cash sale of
    // 20.00 give 55.50; an older sale adds its share once it has been loaded.
    double outstanding = 0.0;
    for (const SaleRecord& sale : sales)
        if (sale.isCreditSale()) outstanding += sale.creditOutstanding();
    const bool light = AppPalette::of(this).isLight();
    const QColor accent = QColor::fromRgba(light ? 0xFF2563EB : 0xFF0EA5E9);
    const QString count = QString::number(sales.size());
    const QString due = _context.pos.pointOfSale().formatCurrency(outstanding);
    // The same values are kept as plain text for metricTexts(); keep these strings in step with
    // the tiles below.
    _metrics = {QStringLiteral("Transactions: ") + count, QStringLiteral("Credit Outstanding: ") + due};
    _frame->setMetricChips({new MetricTile(QStringLiteral("Transactions"), count, accent),
                            new MetricTile(QStringLiteral("Credit Outstanding"), due, accent)});
}

QStringList SalesHistoryPage::metricTexts() const { return _metrics; }

// An id that is empty or not among the loaded sales does nothing; older sales are not fetched for
// it.
void SalesHistoryPage::openSale(const QString& saleId) {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    if (!business || saleId.isEmpty()) return;
    for (const SaleRecord& sale : business->recentSales) {
        if (sale.saleId != saleId) continue;
        if (sale.receipt)
            rt::startDetached(showReceiptPreview(_context, this, sale.receipt, sale), QStringLiteral("preview a receipt"));
        // The search ends at the matching sale even when it has no receipt, in which case nothing
        // opens.
        return;
    }
}

void SalesHistoryPage::openRow(int row) {
    // The method is public and saleAt() does not check its argument, so the range is checked here.
    if (row < 0 || row >= _model.rowCount()) return;
    // Taken by value, since saleAt() returns a reference into a list that the next refresh
    // replaces.
    const SaleRecord sale = _model.saleAt(row);
    if (!sale.receipt) return;
    rt::startDetached(showReceiptPreview(_context, this, sale.receipt, sale), QStringLiteral("preview a receipt"));
}

}  // namespace quorvel_app::pos::ui
