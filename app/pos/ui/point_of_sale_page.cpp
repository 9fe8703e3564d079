/*
 * Builds the cashier's main page once and redraws it from the active business. The constructor
 * lays out header, pills, sales table and dock; after that refresh() fills them with data, asked
 * for through scheduleRefresh() when records, sale sessions, the sales state or the search text
 * change. The sales go into the table model, which also holds the search text, and the receipt
 * methods look a sale up by its row in that model. Pills and dock chips are deleted and made again
 * on each refresh, so a pointer to one must not be kept across it.
 */
#include "app/pos/ui/point_of_sale_page.h"

#include "app/ui_kit/app_theme.h"
#include "app/state/workspaces_state.h"
#include "app/state/session_state.h"

#include "app/model/count_text.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/ui/sale_flows.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/page_context.h"
#include "app/pos/pos_feature.h"
#include "app/ui_kit/commands.h"
#include "app/ui_kit/keyboard_table.h"
#include "platform/runtime/async.h"

#include <QAction>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

#include "platform/runtime/money.h"

namespace quorvel_app::pos::ui {

using quorvel_app::AppIconKind;
using quorvel_app::AppPalette;

// The model's formatter and the page itself hold the context by reference, so the context must
// outlive the page. The build functions have to run before the first refresh(), which writes to
// the widgets they create.
PointOfSalePage::PointOfSalePage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent),
      _context(context),
      _sales([&context](double amount) { return context.pos.pointOfSale().formatCurrency(amount); }) {
    setObjectName(QStringLiteral("pos-design-canvas"));
    setAccessibleName(QStringLiteral("Point of Sale"));

    // Header.
    _title = new QLabel(QStringLiteral("Transaction workspace"));
    _title->setFont(app_theme::boldScaled(_title->font(), 1.6));
    // With the width hint ignored, a narrow window cuts the title instead of being forced wider by
    // it.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _newTransaction = new QPushButton(QStringLiteral("+ New Transaction"));
    _newTransaction->setObjectName(QStringLiteral("new-transaction-button"));
    _newTransaction->setAccessibleName(QStringLiteral("New Transaction"));
    // The same command and key as the transaction window's "New sale".
    QAction* newSale = ui_kit::addCommandAction(this, ui_kit::CommandId::newSale, true);
    connect(newSale, &QAction::triggered, this, [this] { _context.pos.saleSessions().createSaleSession(true); });
    ui_kit::attachToButton(_newTransaction, newSale, QStringLiteral("Open the transaction window for a new sale"));
    auto* header = new QHBoxLayout;
    header->addWidget(_title, 1);
    header->addWidget(_newTransaction);

    QScrollArea* pillsScroll = buildPills();
    QWidget* panel = buildCompletedPanel();
    buildDock();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addSpacing(4);
    layout->addWidget(pillsScroll);
    layout->addSpacing(6);
    // This is the one part with a stretch, so the table takes the height that the header, pills
    // and dock leave over.
    layout->addWidget(new PosSurfacePanel(panel), 1);
    layout->addSpacing(8);
    layout->addWidget(_dock);

    _context.workspaces.watchActive(this,
                                    RecordKind::settings | RecordKind::sales | RecordKind::products |
                                        RecordKind::stock | RecordKind::customers,
                                    [this] { scheduleRefresh(); });
    connect(&_context.pos, &PosFeature::saleSessionsChanged, this, [this] { scheduleRefresh(); });
    connect(&_context.pos.pointOfSale(), &PointOfSale::salesStateChanged, this, [this] { scheduleRefresh(); });
    // The first fill is a direct call, so the page has its content when the constructor returns.
    // Called from here, refresh() is this class's own version, even if a derived class overrides
    // it.
    refresh();
}

// The summary pills, scrolled sideways when they do not fit.
QScrollArea* PointOfSalePage::buildPills() {
    auto* pillsBox = new QWidget;
    _pills = new QHBoxLayout(pillsBox);
    _pills->setContentsMargins(0, 0, 0, 0);
    _pills->setSpacing(8);
    auto* pillsScroll = new QScrollArea;
    pillsScroll->setWidget(pillsBox);
    // Lets the box follow the pills, which refresh() adds later; a box of fixed size would not
    // grow with them.
    pillsScroll->setWidgetResizable(true);
    pillsScroll->setFixedHeight(40);
    pillsScroll->setFrameShape(QFrame::NoFrame);
    // When the horizontal bar appears it takes part of the 40 pixels, and the vertical bar could
    // then appear as well and take width from the pills.
    pillsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return pillsScroll;
}

// The completed transactions: a search and the sales table.
QWidget* PointOfSalePage::buildCompletedPanel() {
    auto* panel = new QWidget;
    _heading = new QLabel(QStringLiteral("Completed transactions"));
    _heading->setFont(app_theme::boldScaled(_heading->font(), 1.2));
    _search = new QLineEdit;
    _search->setObjectName(QStringLiteral("completedTransactionsSearch"));
    _search->setPlaceholderText(QStringLiteral("Search receipts"));
    _search->setAccessibleName(QStringLiteral("Search receipts"));
    _search->setMaximumWidth(280);
    _search->setClearButtonEnabled(true);
    // textChanged is also raised when code sets the text, so the model's query follows the field
    // in that case too. The refresh is still needed to choose between the table and the empty
    // text.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _sales.setQuery(text);
        scheduleRefresh();
    });
    auto* panelHeader = new QHBoxLayout;
    panelHeader->addWidget(_heading);
    panelHeader->addStretch(1);
    panelHeader->addWidget(_search);
    _salesView = new ui_kit::KeyboardTable;
    _salesView->setObjectName(QStringLiteral("completedTransactions"));
    _salesView->setAccessibleName(QStringLiteral("Completed transactions"));
    _salesView->setModel(&_sales);
    _salesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    _salesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _salesView->setShowGrid(false);
    _salesView->verticalHeader()->hide();
    // The receipt number is the row's key and the amount its figure: both are
    // shown whole; the details give way.
    _salesView->horizontalHeader()->setSectionResizeMode(CompletedSalesModel::Receipt, QHeaderView::ResizeToContents);
    _salesView->horizontalHeader()->setSectionResizeMode(CompletedSalesModel::Details, QHeaderView::Stretch);
    _salesView->horizontalHeader()->setSectionResizeMode(CompletedSalesModel::Amount, QHeaderView::ResizeToContents);
    _salesView->horizontalHeader()->setSectionResizeMode(CompletedSalesModel::View, QHeaderView::ResizeToContents);
    _salesView->horizontalHeader()->setSectionResizeMode(CompletedSalesModel::Print, QHeaderView::ResizeToContents);
    // View and Print are cells of the table, not buttons, so the column tells which action a click
    // means. A click on another column does nothing here.
    connect(_salesView, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == CompletedSalesModel::View) viewReceipt(index.row());
        if (index.column() == CompletedSalesModel::Print) printReceipt(index.row());
    });
    _empty = new QLabel;
    _empty->setAlignment(Qt::AlignCenter);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addLayout(panelHeader);
    panelLayout->addSpacing(12);
    panelLayout->addWidget(_salesView, 1);
    // The table and this label share one place with the same stretch; refresh() shows one and
    // hides the other.
    panelLayout->addWidget(_empty, 1);
    return panel;
}

// The dock of parked sales.
void PointOfSalePage::buildDock() {
    auto* dockContent = new QWidget;
    auto* dockRow = new QHBoxLayout(dockContent);
    dockRow->setContentsMargins(0, 0, 0, 0);
    auto* open = new QLabel(QStringLiteral("Open"));
    QFont openFont = open->font();
    openFont.setBold(true);
    open->setFont(openFont);
    dockRow->addWidget(open);
    auto* chipsBox = new QWidget;
    _dockChips = new QHBoxLayout(chipsBox);
    _dockChips->setContentsMargins(0, 0, 0, 0);
    auto* chipsScroll = new QScrollArea;
    chipsScroll->setWidget(chipsBox);
    // As with the pills, the box has to grow with chips that are added after this.
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setFixedHeight(44);
    dockRow->addWidget(chipsScroll, 1);
    // _dock is the panel around the whole row, so hiding it takes the "Open" label away together
    // with the chips.
    _dock = new PosSurfacePanel(dockContent);
}

// Below 900 pixels the wording is shortened and the search field narrowed: 899 is compact, 900 is
// not. It uses widgets from the constructor, so they must exist before the first resize event. The
// button's accessible name is left alone here, so the short "+ New" does not replace it.
void PointOfSalePage::resizeEvent(QResizeEvent* event) {
    ui_kit::Page::resizeEvent(event);
    const bool compact = width() < 900;
    _newTransaction->setText(compact ? QStringLiteral("+ New") : QStringLiteral("+ New Transaction"));
    _heading->setText(compact ? QStringLiteral("Transactions") : QStringLiteral("Completed transactions"));
    _search->setMaximumWidth(compact ? 190 : 280);
}

// Redraws the table, the pills and the dock from the current state. Without an active business the
// sales and the parked sales are taken as empty lists: the table gives way to the empty text and
// the dock is hidden.
void PointOfSalePage::refresh() {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    const QList<SaleRecord> sales = business ? business->recentSales : QList<SaleRecord>();
    _sales.setLightTheme(AppPalette::of(this).isLight());
    _sales.setSales(sales);
    // Counted after setSales(), so this is what the model shows with the current search, while the
    // pills below count and sum all of the business's recent sales. With 40 sales and a search
    // that matches none, the table is hidden and the pill still reads "40 completed".
    const bool none = _sales.rowCount() == 0;
    // A search of spaces counts as no search and gives the first text.
    _empty->setText(_search->text().trimmed().isEmpty() ? QStringLiteral("Completed transactions will appear here.")
                                                         : QStringLiteral("No completed transactions match your search."));
    _empty->setVisible(none);
    _salesView->setVisible(!none);

    // Pills.
    while (QLayoutItem* item = _pills->takeAt(0)) {
        // takeAt() hands over the layout item alone, so the widget has to be deleted separately.
        // For the stretch at the end widget() is null, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const AppPalette palette = AppPalette::of(this);
    const QColor accent = QColor::fromRgba(palette.isLight() ? 0xFF2563EB : 0xFF0EA5E9);
    const QColor green = QColor::fromRgba(palette.isLight() ? 0xFF22C55E : 0xFF10B981);
    const QColor red = QColor::fromRgba(palette.isLight() ? 0xFFEF4444 : 0xFFF87171);
    const SaleSessions& sessions = _context.pos.saleSessions();
    // Added up with the sessions' minor digits, the same digits the chips' totals are given, and
    // not as plain doubles, where 0.1 + 0.2 is not exactly 0.3.
    rt::money::Sum salesTotalSum(sessions.minorDigits());
    for (const SaleRecord& sale : sales) salesTotalSum += sale.amount;
    const double salesTotal = salesTotalSum.value();
    const QList<SaleSession> parked = business ? sessions.minimizedSaleSessions() : QList<SaleSession>();
    // The sale window adds one while it is visible and not minimized. Two parked sales with the
    // window up make 3 open; with the window minimized or closed this term adds nothing.
    const qsizetype open = parked.size() + (sessions.cashSaleWindowVisible() && !sessions.cashSaleWindowMinimized() ? 1 : 0);
    const bool ready = _context.pos.receiptPrinting().printerReady();
    const QList<QPair<QString, QColor>> pills{
        {QString::number(sales.size()) + QStringLiteral(" completed"), accent},
        {_context.pos.pointOfSale().formatCurrency(salesTotal), green},
        {QString::number(open) + QStringLiteral(" open"), accent},
        {ready ? QStringLiteral("Printer ready") : QStringLiteral("Printer offline"), ready ? green : red},
    };
    // Must keep the same length and order as the pills above, because the loop indexes both lists
    // with the same i.
    const QList<AppIconKind> icons{AppIconKind::receiptLong, AppIconKind::payments, AppIconKind::openInNew,
                                   AppIconKind::pointOfSale};
    for (qsizetype i = 0; i < pills.size(); ++i) {
        auto* pill = new PosSummaryPill(appIcon(icons[i]), pills[i].first, pills[i].second);
        pill->setAccessibleName(pills[i].first);
        _pills->addWidget(pill);
    }
    _pills->addStretch(1);

    // Dock.
    while (QLayoutItem* item = _dockChips->takeAt(0)) {
        // The chips go the same way as the pills, so a list taken from dockChips() is stale after
        // a refresh.
        delete item->widget();
        delete item;
    }
    for (const SaleSession& session : parked) {
        // The text is the sale's name, its item count and its total, for example a name followed
        // by "1 item" or "2 items" and the amount.
        const QString text = session.displayName() + QStringLiteral(" · ") +
                             count_text::countText(session.itemCount(), QStringLiteral("item"), QStringLiteral("items")) +
                             QStringLiteral(" · ") + _context.pos.pointOfSale().formatCurrency(session.total(sessions.minorDigits()));
        auto* chip = new QPushButton(text);
        chip->setAccessibleName(text);
        setThemedIcon(chip, AppIconKind::openInNew, IconInk::onAccent);
        // The click comes long after this function has returned. session refers to an element of
        // the local list, so the lambda needs its own copy of the id.
        const QString id = session.id;
        connect(chip, &QPushButton::clicked, this, [this, id] { _context.pos.saleSessions().activateSaleSession(id); });
        _dockChips->addWidget(chip);
    }
    _dockChips->addStretch(1);
    // The whole dock goes away when no sale is parked; a sale that is open in the window does not
    // bring it up.
    _dock->setVisible(!parked.isEmpty());
}

// Read back from the layout, so the labels come in the order shown. The trailing stretch has no
// widget, and the cast turns that into a null that is skipped.
QStringList PointOfSalePage::pillTexts() const {
    QStringList texts;
    for (int i = 0; i < _pills->count(); ++i)
        if (auto* pill = qobject_cast<PosSummaryPill*>(_pills->itemAt(i)->widget()))
            texts.append(pill->label());
    return texts;
}

// Gives the chips from left to right, in the order of the parked sales at the last refresh; the
// stretch is skipped as in pillTexts().
QList<QPushButton*> PointOfSalePage::dockChips() const {
    QList<QPushButton*> chips;
    for (int i = 0; i < _dockChips->count(); ++i)
        if (auto* chip = qobject_cast<QPushButton*>(_dockChips->itemAt(i)->widget())) chips.append(chip);
    return chips;
}

// The row is one of the table model as it stands now, not an index into the business's sales. A
// row out of range or a sale without a receipt does nothing.
void PointOfSalePage::viewReceipt(int row) {
    if (row < 0 || row >= _sales.rowCount()) return;
    const SaleRecord sale = _sales.saleAt(row);
    if (!sale.receipt) return;
    // Set before the preview starts, so this sale's receipt is already the last one when the
    // preview opens.
    _context.pos.pointOfSale().setLastReceiptOf(sale);
    // The preview runs on its own and this method does not wait for it; the text says what the
    // detached task does.
    rt::startDetached(showReceiptPreview(_context, this, sale.receipt, sale), QStringLiteral("preview a receipt"));
}

// Takes the same rows and has the same two guards as viewReceipt(), but opens no preview and does
// not set the last receipt itself. The printing is started detached, so the method returns without
// its outcome.
void PointOfSalePage::printReceipt(int row) {
    if (row < 0 || row >= _sales.rowCount()) return;
    const SaleRecord sale = _sales.saleAt(row);
    if (!sale.receipt) return;
    rt::startDetached(_context.pos.pointOfSale().printSaleReceipt(sale), QStringLiteral("print a receipt"));
}

}  // namespace quorvel_app::pos::ui
