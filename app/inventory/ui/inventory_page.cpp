/*
 * Builds the inventory page once and then redraws it from the active business when something it
 * shows may have changed. The constructor makes the fixed widgets, among them four stacked panels,
 * before it connects the sources of change, because refresh() relies on them. Search text,
 * category, stock filter and sub-page live in a shared CatalogViewState: the controls write there,
 * and refresh() copies the filters into the _shown members and hands over to the refresh method of
 * the visible panel. Dialogs and stock changes run as detached coroutines through run(), and
 * changed records lead back to a redraw through watchActive().
 */
#include "app/inventory/ui/inventory_page.h"

#include "app/ui_kit/app_theme.h"
#include "app/model/purchasing.h"
#include "app/model/count_text.h"
#include "app/ui_kit/keyboard_table.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/tutorial/tutorial_keys.h"

#include "app/inventory/catalog_queries.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/ui/product_dialogs.h"
#include "app/inventory/ui/product_search_model.h"
#include "app/inventory/ui/product_table_model.h"
#include "app/inventory/ui/row_actions_delegate.h"
#include "app/inventory/ui/stock_count_card.h"
#include "app/inventory/ui/stock_dialogs.h"
#include "app/model/currency_text.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/load_more_button.h"
#include "app/page_contract/page_context.h"
#include "app/state/session_state.h"
#include "app/inventory/inventory_feature.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/page_contract/navigation_state.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/flow_layout.h"
#include "app/ui_kit/text_tone.h"
#include "app/ui_kit/labelled_button.h"
#include "platform/runtime/async.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QVBoxLayout>

namespace quorvel_app::inventory::ui {

using quorvel_app::MetricTile;
using quorvel_app::SectionBadge;

namespace {

// The label has no parent yet and gets one when a layout takes it. The accessible name is copied
// from the text just once, so code that changes a heading later, as refreshCatalogue() and
// refreshWarehouse() do, must set both.
QLabel* heading(const QString& text) {
    auto* label = new QLabel(text);
    label->setAccessibleName(text);
    label->setFont(app_theme::boldScaled(label->font(), 1.2));
    return label;
}

// Only exactly 1 takes the singular: 0 gives "0 stored products" and 1 gives "1 stored product".
// The words are read as Latin-1, so other characters would come out wrong.
QString countLine(qsizetype n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

}  // namespace

InventoryPage::InventoryPage(quorvel_app::PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _ops(context.inventory.operations()) {
    setObjectName(QStringLiteral("inventoryPage"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 24, 24, 24);

    // Sub-page chips.
    auto* chipRow = new QHBoxLayout;
    _chips = new QButtonGroup(this);
    const std::pair<InventorySubPage, const char*> chips[] = {
        {InventorySubPage::overview, "Overview"},
        {InventorySubPage::addStock, "Add stock"},
        {InventorySubPage::warehouseStorage, "Warehouse / Storage"},
        {InventorySubPage::stockCounts, "Stock counts"},
        {InventorySubPage::purchaseOrders, "Purchase orders"},
    };
    for (const auto& [value, label] : chips) {
        QPushButton* chip = ui_kit::labelledButton(QString::fromLatin1(label));
        chip->setCheckable(true);
        // The enum value doubles as the button id: a click casts it back to a sub-page, and
        // refresh() finds the chip to tick by the same number.
        _chips->addButton(chip, static_cast<int>(value));
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    column->addLayout(chipRow);
    // idClicked comes from a click and not from setChecked(), so refresh() can tick a chip without
    // setting the sub-page again.
    connect(_chips, &QButtonGroup::idClicked, this,
            [this](int id) { setSubPage(static_cast<InventorySubPage>(id)); });

    // The build methods fill members that refresh() and the handlers below use without a null
    // test, so they have to run before anything is connected to the view or the workspace.
    buildHeader(column);
    buildToolbar(column);
    _panels = new QStackedWidget;
    // The order fixes the page numbers that refresh() selects: 0 catalogue, 1 warehouse, 2 counts,
    // 3 orders. Add a new panel at the end, or change those numbers with it.
    _panels->addWidget(buildCataloguePanel());
    _panels->addWidget(buildWarehousePanel());
    _panels->addWidget(buildCountsPanel());
    _panels->addWidget(buildOrdersPanel());
    column->addWidget(_panels, 1);
    scroll->setWidget(inner);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    quorvel_app::WorkspacesState& workspaces = _context.workspaces;
    // Access decides which section buttons show and whether stock counts can be approved. Both are
    // read while refreshing, so a change of access has to bring a redraw even when no record
    // changed.
    connect(&_context.session, &quorvel_app::SessionState::accessChanged, this, [this] { scheduleRefresh(); });
    // The mask names the record kinds that ask for a redraw. A panel that starts to show another
    // kind needs its bit here, or it keeps old data on screen until something else refreshes the
    // page.
    workspaces.watchActive(this,
                           RecordKind::settings | RecordKind::products | RecordKind::stock | RecordKind::auditLog |
                               RecordKind::suppliers | RecordKind::purchaseOrders | RecordKind::stockTransfers |
                               RecordKind::stockDispositions | RecordKind::stockCounts,
                           [this] { scheduleRefresh(); });
    // The search, category and sub-page are shared with the Products page;
    // a new search, category or stock filter shows the first hundred rows again.
    CatalogViewState& view = _ops.view();
    connect(&view, &CatalogViewState::changed, this, [this] {
        const CatalogViewState& shared = _ops.view();
        // Typing in this field can lead here too, by way of the view. QLineEdit::setText() moves
        // the cursor to the end, so it is called only when the text differs; otherwise an edit in
        // the middle of a word would lose its place.
        if (_search->text() != shared.searchText()) _search->setText(shared.searchText());
        // The _shown members hold what the last refresh() drew. With 300 rows open, a new search
        // goes back to 100, while a mere change of sub-page leaves all three equal and keeps the
        // 300.
        if (shared.searchText() != _shownSearch || shared.selectedCategory() != _shownCategory ||
            shared.stockFilter() != _shownStockFilter)
            _visibleCount = 100;
        scheduleRefresh();
    });
    // Takes over a search that was already in the shared view. textChanged is connected by now, so
    // a non-empty text is also written back to the view, with the same value.
    _search->setText(view.searchText());
    scheduleRefresh();
}

// Looked up at each use, because the top-level window is known only once the page has been placed
// in one. Dialogs then belong to that window rather than to the scrolled page.
QWidget* InventoryPage::dialogParent() { return window(); }

// Button handlers cannot wait for a coroutine, so the task is started and left to finish by
// itself, with `what` naming the action. Nothing here ties it to the page's life: a task that
// touches the page after a co_await has to test a lifetime token first, as the two in
// buildWarehousePanel() do.
void InventoryPage::run(QCoro::Task<> task, const QString& what) { rt::startDetached(std::move(task), what); }

InventorySubPage InventoryPage::subPage() const { return _ops.view().inventorySubPage(); }

// Only writes the shared state. The panel switches when refresh() reads the sub-page back, so a
// change made elsewhere takes the same path as a click on a chip.
void InventoryPage::setSubPage(InventorySubPage subPage) { _ops.view().setInventorySubPage(subPage); }

void InventoryPage::buildHeader(QVBoxLayout* layout) {
    // Title, text and value cards share one widget, so refresh() can hide them together when
    // another sub-page than the overview is shown.
    _header = new QWidget;
    auto* column = new QVBoxLayout(_header);
    column->setContentsMargins(0, 8, 0, 8);
    auto* badge = new SectionBadge(QStringLiteral("Inventory Workspace"), QColor(37, 99, 235, 30), QColor(0x2563EB));
    badge->setAccessibleName(QStringLiteral("Inventory Workspace"));
    column->addWidget(badge, 0, Qt::AlignLeft);
    auto* headline = heading(QStringLiteral("Manage inventory operations"));
    column->addWidget(headline);
    auto* text = new QLabel(QStringLiteral("Manage inventory operations with focused tools, live status updates, and "
                                           "streamlined workflows."));
    text->setWordWrap(true);
    column->addWidget(text);
    // The value cards share the width and wrap onto a second row when their
    // figures do not fit side by side.
    auto* metrics = new QWidget;
    // Stays empty until refresh() adds the tiles, which it builds anew with the current figures.
    _metrics = new ui_kit::FlowLayout(metrics, 10, 10);
    _metrics->setUniformColumns(true);
    column->addWidget(metrics);
    layout->addWidget(_header);
}

void InventoryPage::buildToolbar(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    _search = new QLineEdit;
    _search->setPlaceholderText(QStringLiteral("Search product, code, tag, description"));
    _search->setAccessibleName(QStringLiteral("Search product, code, tag, description"));
    _search->setClearButtonEnabled(true);
    _search->setMinimumWidth(280);
    // The text goes to the shared view and not straight into a filter; the rows follow when
    // refresh() reads it back.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { _ops.view().setSearchText(text); });
    row->addWidget(_search);
    _lowStock = ui_kit::labelledButton(QStringLiteral("Low stock"));
    _lowStock->setCheckable(true);
    _outOfStock = ui_kit::labelledButton(QStringLiteral("Out of stock"));
    _outOfStock->setCheckable(true);
    // Both buttons set the same stock filter, so pressing one replaces the other, and pressing the
    // active one again gives `on` as false and lifts the filter. refresh() sets both ticks from
    // the filter; setChecked() does not emit clicked, so that does not come back here.
    connect(_lowStock, &QPushButton::clicked, this,
            [this](bool on) { _ops.view().setStockFilter(on ? StockFilter::lowStock : StockFilter::all); });
    connect(_outOfStock, &QPushButton::clicked, this,
            [this](bool on) { _ops.view().setStockFilter(on ? StockFilter::outOfStock : StockFilter::all); });
    row->addWidget(_lowStock);
    row->addWidget(_outOfStock);
    row->addStretch();
    layout->addLayout(row);
    // The stock actions in a row of their own, so the toolbar never makes the page wider than the window.
    row = new QHBoxLayout;
    for (const QString& title : {QStringLiteral("Create PO"), QStringLiteral("View POs"), QStringLiteral("Manage suppliers")}) {
        QPushButton* jump = ui_kit::labelledButton(title);
        // Purchasing is its own section; the jump goes through the menu.
        const QString menu = title == QLatin1String("Manage suppliers") ? QStringLiteral("Suppliers")
                                                                        : QStringLiteral("Purchases");
        // `menu` is captured by value because the loop's own variable is gone by the time of a
        // click.
        connect(jump, &QPushButton::clicked, this, [this, menu] { _context.openMenu(menu); });
        // Remembered together with its menu, so refresh() can hide the button when navigation does
        // not grant that menu.
        _sectionJumps.append({jump, menu});
        row->addWidget(jump);
    }
    _recordDamage = ui_kit::labelledButton(QStringLiteral("Record damage"));
    ui_kit::setTone(_recordDamage, ui_kit::Tone::error);
    _withdraw = ui_kit::labelledButton(QStringLiteral("Withdraw stock"));
    ui_kit::setTone(_withdraw, ui_kit::Tone::warning);
    auto* history = ui_kit::labelledButton(QStringLiteral("Disposition history"));
    connect(_recordDamage, &QPushButton::clicked, this, [this] {
        // One dialog function serves both buttons: true stands for damage, false for a withdrawal.
        run(inventory_dialogs::recordDisposition(dialogParent(), _ops, true), QStringLiteral("record damaged stock"));
    });
    connect(_withdraw, &QPushButton::clicked, this, [this] {
        run(inventory_dialogs::recordDisposition(dialogParent(), _ops, false), QStringLiteral("withdraw stock"));
    });
    connect(history, &QPushButton::clicked, this, [this] {
        // The business is looked up at the click, as another one may be active by then. With none
        // the click does nothing.
        if (const BusinessWorkspace* business = _ops.activeBusiness())
            run(inventory_dialogs::showDispositionHistory(dialogParent(), *business),
                QStringLiteral("show the disposition history"));
    });
    row->addWidget(_recordDamage);
    row->addWidget(_withdraw);
    row->addWidget(history);
    row->addStretch();
    layout->addLayout(row);
    // The tour's inventory tools: the search row and the stock actions.
    _context.tutorialTargets.attach(
        quorvel_app::tutorial::tutorial_keys::kInventoryTools, layout->parentWidget(),
        [first = static_cast<QLayout*>(layout->itemAt(layout->count() - 2)->layout()), row]() -> std::optional<QRect> {
            // `first` was picked as the last but one item of `layout`, right after the stock row
            // had been added, so anything inserted between the two rows would be picked instead.
            // Both geometries are in the coordinates of the same parent widget and can be united.
            // Until the rows have been laid out the area is empty, and no target is reported.
            const QRect area = first->geometry() | row->geometry();
            return area.isEmpty() ? std::nullopt : std::optional<QRect>(area);
        });
    // The category chips in one row that scrolls sideways.
    auto* chips = new QWidget;
    // Left empty here; refreshCategories() fills it, because the categories depend on the active
    // business.
    _categoryRow = new QHBoxLayout(chips);
    _categoryRow->setContentsMargins(0, 0, 0, 0);
    auto* chipScroll = new QScrollArea;
    chipScroll->setWidget(chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    chipScroll->setAccessibleName(QStringLiteral("Categories"));
    layout->addWidget(chipScroll);
}

QWidget* InventoryPage::buildCataloguePanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    auto* badge = new SectionBadge(QStringLiteral("Product Catalog"), QColor(37, 99, 235, 30), QColor(0x2563EB));
    column->addWidget(badge, 0, Qt::AlignLeft);
    _catalogueTitle = heading(QString());
    column->addWidget(_catalogueTitle);
    column->addWidget(new QLabel(QStringLiteral("Each product includes barcode, quantity in stock, stock value, purchase "
                                                "price, retail price, wholesale price, and margin.")));
    auto* actions = new QHBoxLayout;
    auto* edit = ui_kit::labelledButton(QStringLiteral("Edit"));
    auto* history = ui_kit::labelledButton(QStringLiteral("History"));
    auto* restock = ui_kit::labelledButton(QStringLiteral("Restock"));
    ui_kit::setTone(restock, ui_kit::Tone::error);
    actions->addWidget(edit);
    actions->addWidget(history);
    actions->addWidget(restock);
    actions->addStretch();
    column->addLayout(actions);
    // The model is given a way to find the active product list, not a copy of it. Its rows are
    // positions in that list, so refreshCatalogue() has to hand them over again after products are
    // added or removed.
    _model = new ProductTableModel(activeProducts(_ops), this);
    _table = new ui_kit::KeyboardTable;
    _table->setAccessibleName(QStringLiteral("Product catalogue"));
    _table->setModel(_model);
    _table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->horizontalHeader()->setSectionResizeMode(ProductTableModel::product, QHeaderView::Stretch);
    _table->verticalHeader()->setDefaultSectionSize(44);
    _table->verticalHeader()->hide();
    _table->setMinimumHeight(420);
    column->addWidget(_table, 1);
    _catalogueEmpty = new QLabel(QStringLiteral("No products match the current search and category filters."));
    _catalogueEmpty->setFrameShape(QFrame::Box);
    column->addWidget(_catalogueEmpty);
    _showNext = ui_kit::labelledButton(QString());
    column->addWidget(_showNext, 0, Qt::AlignHCenter);
    connect(_showNext, &QPushButton::clicked, this, [this] {
        // Rows open in steps of 100 and stop at the number of matches: with 250 matches the count
        // goes 100, 200, 250.
        _visibleCount = std::min(_visibleCount + 100, _model->matchingCount());
        scheduleRefresh();
    });
    // The row's own buttons, and the same actions for the selected row from the keyboard.
    auto* rowActions = new RowActionsDelegate({QStringLiteral("Edit"), QStringLiteral("History"), QStringLiteral("Restock")},
                                              2, _table);
    _table->setItemDelegateForColumn(ProductTableModel::actions, rowActions);
    // The option carries the table's font and style, which the delegate may need for measuring.
    // The empty index asks for a width without naming a row, so the column can be sized here,
    // before there are any products.
    QStyleOptionViewItem cell;
    cell.initFrom(_table);
    _table->setColumnWidth(ProductTableModel::actions, rowActions->sizeHint(cell, {}).width());
    // The row is turned into a product at the click. If it no longer stands for one, productAt()
    // gives null and the click is dropped.
    connect(rowActions, &RowActionsDelegate::triggered, this, [this](int row, int action) {
        if (const Product* product = _model->productAt(row)) productAction(*product, action);
    });
    // These numbers must match the order of the captions given to the delegate above and the cases
    // in productAction(): 0 is Edit, 1 is History, 2 is Restock.
    const std::pair<QPushButton*, int> forSelected[] = {{edit, 0}, {history, 1}, {restock, 2}};
    for (const auto& [control, action] : forSelected) {
        connect(control, &QPushButton::clicked, this, [this, action] {
            if (const Product* product = selectedProduct()) productAction(*product, action);
        });
    }
    connect(_table, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The row's own buttons sit in this column. Without the test, two quick clicks on Restock
        // or History would open the product editor as well.
        if (index.column() == ProductTableModel::actions) return;
        if (const Product* product = _model->productAt(index.row())) productAction(*product, 0);
    });
    return panel;
}

QWidget* InventoryPage::buildWarehousePanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->addWidget(new SectionBadge(QStringLiteral("Warehouse / Storage"), QColor(37, 99, 235, 30), QColor(0x2563EB)),
                      0, Qt::AlignLeft);
    column->addWidget(new QLabel(QStringLiteral("Keep storage stock separate from items available at the point of sale.")));
    auto* buttons = new QHBoxLayout;
    _newTransfer = ui_kit::labelledButton(QStringLiteral("New transfer"));
    _receiveItems = ui_kit::labelledButton(QStringLiteral("Receive items (0)"));
    buttons->addWidget(_newTransfer);
    buttons->addWidget(_receiveItems);
    buttons->addStretch();
    column->addLayout(buttons);
    connect(_newTransfer, &QPushButton::clicked, this,
            [this] { run(inventory_dialogs::newTransfer(dialogParent(), _ops), QStringLiteral("create a transfer")); });
    connect(_receiveItems, &QPushButton::clicked, this, [this] {
        run(inventory_dialogs::receiveTransfers(dialogParent(), _ops), QStringLiteral("receive a transfer"));
    });

    column->addWidget(heading(QStringLiteral("Add stock directly to storage")));
    auto* storageRow = new QHBoxLayout;
    _productPicker = ui_kit::labelledButton(QStringLiteral("Search for a product"));
    _storageQuantity = new QLineEdit;
    _storageQuantity->setPlaceholderText(QStringLiteral("Storage quantity"));
    _storageQuantity->setAccessibleName(QStringLiteral("Storage quantity"));
    _addToStorage = ui_kit::labelledButton(QStringLiteral("Add to storage"));
    storageRow->addWidget(_productPicker, 2);
    storageRow->addWidget(_storageQuantity, 1);
    storageRow->addWidget(_addToStorage);
    column->addLayout(storageRow);
    connect(_productPicker, &QPushButton::clicked, this, [this] {
        const BusinessWorkspace* business = _ops.activeBusiness();
        if (!business) return;
        // This coroutine lambda has no captures and takes what it needs as parameters. Captures
        // live in the lambda object, which is gone once the handler returns, while parameters are
        // kept in the coroutine's own frame. The product list is passed by value, so the search
        // does not depend on the business staying in place while the dialog is open.
        run([](InventoryPage* page, QList<Product> products, rt::LifetimeToken alive) -> QCoro::Task<> {
                auto finding = inventory_dialogs::findProduct(page->dialogParent(), std::move(products));
                const std::optional<QString> code = co_await std::move(finding);
                // The dialog can outlast the page, so `alive` is tested before `page` is touched.
                // A cancelled search gives no code and leaves the earlier choice as it was.
                if (!alive || !code) co_return;
                page->_warehouseProductCode = code;
                page->scheduleRefresh();
            }(this, business->products, _lifetime.token()),
            QStringLiteral("find a product"));
    });
    connect(_addToStorage, &QPushButton::clicked, this, [this] {
        run([](InventoryPage* page, rt::LifetimeToken alive) -> QCoro::Task<> {
                // The quantity is handed over as typed and the code may still be unset; neither is
                // parsed or checked here.
                auto adding =
                    page->_ops.transfers().addWarehouseStock(page->_warehouseProductCode, page->_storageQuantity->text());
                const bool added = co_await std::move(adding);
                // Cleared only after a successful add, so a quantity that was turned down stays in
                // the field to be corrected. The chosen product stays as well, ready for another
                // amount. `alive` comes first because the page may have gone during the wait.
                if (alive && added) page->_storageQuantity->clear();
            }(this, _lifetime.token()),
            QStringLiteral("add stock to storage"));
    });

    column->addWidget(heading(QStringLiteral("Transfers")));
    _transfers = new QListWidget;
    _transfers->setAccessibleName(QStringLiteral("Transfers"));
    _transfers->setMinimumHeight(160);
    column->addWidget(_transfers);
    connect(_transfers, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const BusinessWorkspace* business = _ops.activeBusiness();
        if (!business) return;
        // The list item carries just the transfer's id, and the transfer is looked up in the
        // business as it is now. One that was received after the list was drawn is therefore not
        // opened for receiving again.
        const QString id = item->data(Qt::UserRole).toString();
        for (const StockTransfer& transfer : business->stockTransfers()) {
            if (transfer.id == id && transfer.status != StockTransferStatus::received)
                run(inventory_dialogs::receiveTransfer(dialogParent(), _ops, transfer), QStringLiteral("receive a transfer"));
        }
    });
    _storedTitle = heading(QString());
    column->addWidget(_storedTitle);
    // Shop stock and stored stock are two separate quantities of one product, so a product can be
    // out of stock in the shop and still be listed here.
    _storedModel = new ProductSearchModel(activeProducts(_ops), [](const Product& p) {
        return QStringLiteral("%1\n%2 • Shop stock: %3    %4 stored")
            .arg(p.name, p.productCode)
            .arg(p.stockQuantity)
            .arg(p.warehouseQuantity);
    }, this);
    _stored = new QListView;
    _stored->setAccessibleName(QStringLiteral("Stored products"));
    _stored->setModel(_storedModel);
    // The view measures one item and takes its size for the rest, so the text made above has to
    // keep the same two-line shape for each product.
    _stored->setUniformItemSizes(true);
    _stored->setMinimumHeight(160);
    column->addWidget(_stored);
    _storedEmpty = new QLabel(QStringLiteral("No products have been added to warehouse/storage yet."));
    _storedEmpty->setAccessibleName(_storedEmpty->text());
    column->addWidget(_storedEmpty);
    return panel;
}

QWidget* InventoryPage::buildCountsPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    auto* top = new QHBoxLayout;
    auto* text = new QVBoxLayout;
    text->addWidget(heading(QStringLiteral("Physical stock counts")));
    text->addWidget(new QLabel(QStringLiteral("Count first, review variances, then approve adjustments to live stock.")));
    top->addLayout(text, 1);
    _startCount = ui_kit::labelledButton(QStringLiteral("Start count"));
    top->addWidget(_startCount);
    column->addLayout(top);
    connect(_startCount, &QPushButton::clicked, this,
            [this] { run(inventory_dialogs::startStockCount(dialogParent(), _ops), QStringLiteral("count stock")); });
    // Holds one card for each count, or a single note when there are none; refreshCounts() empties
    // and refills it.
    _counts = new QVBoxLayout;
    column->addLayout(_counts);
    column->addWidget(quorvel_app::LoadMoreButton::create(_context, QStringLiteral("stockCounts"),
                                                            QStringLiteral("Load older stock counts")),
                      0, Qt::AlignHCenter);
    column->addStretch();
    return panel;
}

QWidget* InventoryPage::buildOrdersPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->addWidget(new SectionBadge(QStringLiteral("Purchase Orders"), QColor(37, 99, 235, 30), QColor(0x2563EB)),
                      0, Qt::AlignLeft);
    column->addWidget(new QLabel(QStringLiteral("Create purchase orders and review existing orders in one place.")));
    auto* buttons = new QHBoxLayout;
    // Orders are made and edited on the Purchases page; these open it.
    for (const QString& title : {QStringLiteral("Create PO"), QStringLiteral("View POs")}) {
        QPushButton* jump = ui_kit::labelledButton(title);
        connect(jump, &QPushButton::clicked, this, [this] { _context.openMenu(QStringLiteral("Purchases")); });
        _sectionJumps.append({jump, QStringLiteral("Purchases")});
        buttons->addWidget(jump);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    _ordersEmpty = new QLabel(QStringLiteral("No purchase orders have been created yet."));
    _ordersEmpty->setAccessibleName(_ordersEmpty->text());
    _ordersEmpty->setFrameShape(QFrame::Box);
    column->addWidget(_ordersEmpty);
    _orders = new QListWidget;
    _orders->setAccessibleName(QStringLiteral("Purchase orders"));
    _orders->setWordWrap(true);
    _orders->setMinimumHeight(320);
    column->addWidget(_orders, 1);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addStretch();
    for (const QString& title : {QStringLiteral("View"), QStringLiteral("Edit")}) {
        QPushButton* jump = ui_kit::labelledButton(title);
        connect(jump, &QPushButton::clicked, this, [this] { _context.openMenu(QStringLiteral("Purchases")); });
        rowButtons->addWidget(jump);
    }
    column->addLayout(rowButtons);
    // Opens the Purchases section as a whole; which order was activated is not passed along.
    connect(_orders, &QListWidget::itemActivated, this, [this] { _context.openMenu(QStringLiteral("Purchases")); });
    return panel;
}

void InventoryPage::productAction(const Product& product, int action) {
    // The numbers are the button positions used in buildCataloguePanel(): 0 edits, 1 shows the
    // history, and any other value restocks. A further action needs a case of its own above the
    // default, or it would open the restock dialog.
    switch (action) {
    case 0:
        run(product_dialogs::editProduct(dialogParent(), _ops, product), QStringLiteral("edit a product"));
        break;
    case 1:
        if (const BusinessWorkspace* business = _ops.activeBusiness())
            run(inventory_dialogs::showProductHistory(dialogParent(), *business, product),
                QStringLiteral("show a product's history"));
        break;
    default:
        run(inventory_dialogs::restock(dialogParent(), _ops, product), QStringLiteral("restock a product"));
    }
}

// Goes by the table's current cell and gives null when there is none, which is why the buttons
// above the table do nothing without a selection. The product still belongs to the business, so
// use the pointer at once and do not keep it across an edit or a co_await.
const Product* InventoryPage::selectedProduct() const {
    const QModelIndex index = _table->currentIndex();
    return index.isValid() ? _model->productAt(index.row()) : nullptr;
}

void InventoryPage::refresh() {
    // Done before the test for a business further down, so the section buttons follow the access
    // rights even when none is active.
    for (const auto& [jump, menu] : std::as_const(_sectionJumps))
        jump->setVisible(_context.navigation.canAccessMenu(menu));
    const BusinessWorkspace* business = _ops.activeBusiness();
    const CatalogViewState& view = _ops.view();
    // The shared view can hold registerProduct, which has neither a chip nor a panel on this page,
    // so it is drawn as the overview. The view keeps its own value.
    const InventorySubPage shown = view.inventorySubPage() == InventorySubPage::registerProduct
                                       ? InventorySubPage::overview
                                       : view.inventorySubPage();
    // Copied before anything is drawn: the panel methods filter by these values, and the handler
    // for view changes compares against them to tell a new filter from any other change.
    _shownSearch = view.searchText();
    _shownCategory = view.selectedCategory();
    _shownStockFilter = view.stockFilter();
    // Not each sub-page has to own a chip, and button() gives null for an unknown id, hence the
    // test.
    if (QAbstractButton* chip = _chips->button(static_cast<int>(shown))) chip->setChecked(true);
    // addStock shows the same catalogue panel as the overview, but without this header.
    _header->setVisible(shown == InventorySubPage::overview);
    const bool hasProducts = business && !business->products.isEmpty();
    _recordDamage->setEnabled(hasProducts);
    _withdraw->setEnabled(hasProducts);
    // The methods called below dereference activeBusiness() without a test, so they may run only
    // after this line. With no business the panels and figures keep what they last showed.
    if (!business) return;

    // Over every product, whatever the filters.
    const QList<Product>& products = business->products;
    const catalog_queries::StockFigures stock = catalog_queries::stockFigures(products);
    _lowStock->setText(QStringLiteral("Low stock (%1)").arg(stock.lowStockWarnings));
    _outOfStock->setText(QStringLiteral("Out of stock (%1)").arg(stock.outOfStock));
    _lowStock->setAccessibleName(_lowStock->text());
    _outOfStock->setAccessibleName(_outOfStock->text());
    _lowStock->setChecked(_shownStockFilter == StockFilter::lowStock);
    _outOfStock->setChecked(_shownStockFilter == StockFilter::outOfStock);

    ui_kit::clearLayout(_metrics);
    const auto money = [&](double v) { return quorvel_app::formatCurrencyDisplay(business->currency, v); };
    const std::tuple<QString, QString, QColor> tiles[] = {
        {QStringLiteral("Products"), QString::number(products.size()), QColor(0x2563EB)},
        {QStringLiteral("Categories"), QString::number(_ops.matches().categoriesInUse(*business)), QColor(0x2563EB)},
        {QStringLiteral("Cost value"), money(stock.costValue), QColor(0xDC2626)},
        {QStringLiteral("Sell value"), money(stock.sellValue), QColor(0x16A34A)},
        {QStringLiteral("Low stock"), QString::number(stock.lowStock), QColor(0xDC2626)},
    };
    for (const auto& [label, value, accent] : tiles) {
        auto* tile = new MetricTile(label, value, accent);
        tile->setAccessibleName(label + QStringLiteral(": ") + value);
        _metrics->addWidget(tile);
    }

    // The chosen category may be missing, for instance after another business becomes active, and
    // filtering by it would leave no chip ticked. The fallback has to come before the chips and
    // the panel are drawn, as both use _shownCategory. That member is set before the view is told,
    // so the change handler finds no new category and does not reset _visibleCount on its account.
    if (!_ops.matches().categories(*business).contains(_shownCategory)) {
        _shownCategory = catalog_queries::kAll;
        _ops.view().setSelectedCategory(_shownCategory);
    }
    refreshCategories();
    // Just the panel in view is redrawn. The others may hold old contents, which is harmless as
    // long as each switch of panel goes through here. overview and addStock both end in the
    // default branch.
    switch (shown) {
    case InventorySubPage::warehouseStorage:
        _panels->setCurrentIndex(1);
        refreshWarehouse();
        break;
    case InventorySubPage::stockCounts:
        _panels->setCurrentIndex(2);
        refreshCounts();
        break;
    case InventorySubPage::purchaseOrders:
        _panels->setCurrentIndex(3);
        refreshOrders();
        break;
    default:
        _panels->setCurrentIndex(0);
        refreshCatalogue();
    }
}

void InventoryPage::refreshCategories() {
    const BusinessWorkspace* business = _ops.activeBusiness();
    ui_kit::clearLayout(_categoryRow);
    for (const QString& category : _ops.matches().categories(*business)) {
        QPushButton* chip = ui_kit::labelledButton(category);
        chip->setCheckable(true);
        // These chips are in no button group, so a click does not untick the others. The ticks
        // come out right because the whole row is built again from _shownCategory.
        chip->setChecked(category == _shownCategory);
        connect(chip, &QPushButton::clicked, this, [this, category] {
            _visibleCount = 100;
            _ops.view().setSelectedCategory(category);
            // Asked for even when the category is the same as before: a click on the selected chip
            // unticks it without changing the view's category, and the redraw puts the tick back.
            scheduleRefresh();
        });
        _categoryRow->addWidget(chip);
    }
    _categoryRow->addStretch();
}

void InventoryPage::refreshCatalogue() {
    const BusinessWorkspace& business = *_ops.activeBusiness();
    // These are positions in business.products, already narrowed by category and search. The stock
    // filter below reads the list through them, so the list must not change in between.
    QList<qsizetype> rows = _ops.matches().rows(business, _shownCategory, _shownSearch);
    if (_shownStockFilter == StockFilter::outOfStock) {
        // Keeps products at zero and also those below zero.
        rows.removeIf([&](qsizetype i) { return business.products.at(i).stockQuantity > 0; });
    } else if (_shownStockFilter == StockFilter::lowStock) {
        // Keeps quantities from 1 up to and including the threshold. With a threshold of 5,
        // quantities 1 and 5 stay while 0 and 6 go, so a product that has run out is not listed as
        // low; with a threshold of 0 nothing is left.
        rows.removeIf([&](qsizetype i) {
            const Product& p = business.products.at(i);
            return p.stockQuantity < 1 || p.stockQuantity > p.restockThreshold;
        });
    }
    // Both numbers are taken before `rows` is moved into the model, because the list must not be
    // relied on afterwards.
    const qsizetype n = rows.size();
    const qsizetype v = std::min(_visibleCount, n);
    _model->setLightTheme(quorvel_app::AppPalette::of(this).isLight());
    // The model gets all the matching positions along with the limit, not just the visible part.
    // The handler of _showNext asks it for matchingCount() to know where to stop.
    _model->setRows(business, std::move(rows), _visibleCount);
    const QString products = count_text::countText(n, QStringLiteral("product"), QStringLiteral("products"));
    // With 250 matches and 200 of them open, the title counts 200 of 250 and the button below
    // offers min(250 - 200, 100) = 50 more. Once v equals n the title gives the total alone and
    // the button is hidden.
    _catalogueTitle->setText(v == n ? count_text::countText(n, QStringLiteral("product visible"),
                                                            QStringLiteral("products visible"))
                                    : QStringLiteral("Showing %1 of %2").arg(v).arg(products));
    _catalogueTitle->setAccessibleName(_catalogueTitle->text());
    _catalogueEmpty->setVisible(n == 0);
    _table->setVisible(n > 0);
    _showNext->setVisible(v < n);
    _showNext->setText(QStringLiteral("Show next ") + count_text::countText(std::min<qsizetype>(n - v, 100),
                                                                            QStringLiteral("product"),
                                                                            QStringLiteral("products")));
    _showNext->setAccessibleName(_showNext->text());
}

void InventoryPage::refreshWarehouse() {
    const BusinessWorkspace& business = *_ops.activeBusiness();
    const bool hasProducts = !business.products.isEmpty();
    _newTransfer->setEnabled(hasProducts);
    _productPicker->setEnabled(hasProducts);
    _addToStorage->setEnabled(hasProducts);
    _receiveItems->setText(
        QStringLiteral("Receive items (%1)").arg(stock_transfers::receivable(business.stockTransfers()).size()));
    _receiveItems->setAccessibleName(_receiveItems->text());
    // Only the code of the chosen product is kept, and the product is found anew at each refresh.
    // A changed name therefore shows up here, and a product that is gone brings back the search
    // prompt.
    const Product* picked =
        _warehouseProductCode ? business.productWithCode(*_warehouseProductCode) : nullptr;
    _productPicker->setText(picked ? QStringLiteral("%1 (%2)").arg(picked->name, picked->productCode)
                                   : QStringLiteral("Search for a product"));
    _productPicker->setAccessibleName(_productPicker->text());

    _transfers->clear();
    const QList<StockTransfer>& transfers = business.stockTransfers();
    if (transfers.isEmpty()) _transfers->addItem(QStringLiteral("No warehouse transfers have been created."));
    // Shows the first 12 transfers in the list's own order: of 30, those at 0 to 11. The template
    // argument is needed because 12 is an int and size() is a qsizetype, and std::min wants one
    // type.
    for (qsizetype i = 0; i < std::min<qsizetype>(12, transfers.size()); ++i) {
        const StockTransfer& t = transfers.at(i);
        const bool received = t.status == StockTransferStatus::received;
        auto* item = new QListWidgetItem(QStringLiteral("%1 | %2\n%3 dispatched | %4 received | %5 in transit    %6")
                                             .arg(t.id, stock_transfers::directionLabel(t.direction))
                                             .arg(stock_transfers::dispatchedQuantity(t))
                                             .arg(stock_transfers::receivedQuantity(t))
                                             .arg(stock_transfers::inTransitQuantity(t))
                                             .arg(received ? QStringLiteral("Received")
                                                           : stock_transfers::statusLabel(t.status) +
                                                                 QStringLiteral(" — open to receive")));
        // The id is what the itemActivated handler uses to find the transfer again; the visible
        // text is not read back.
        item->setData(Qt::UserRole, t.id);
        item->setForeground(received ? QColor(0x16A34A) : QColor(0xDC2626));
        _transfers->addItem(item);
    }

    // The stored list follows the category and the search but not the stock filter, which looks at
    // shop stock only.
    QList<qsizetype> rows = _ops.matches().rows(business, _shownCategory, _shownSearch);
    rows.removeIf([&](qsizetype i) { return business.products.at(i).warehouseQuantity <= 0; });
    // Counted before the move below; the visibility and the title depend on it.
    const qsizetype stored = rows.size();
    _storedModel->show(std::move(rows));
    _stored->setVisible(stored > 0);
    _storedEmpty->setVisible(stored == 0);
    _storedTitle->setText(countLine(stored, "stored product", "stored products"));
    _storedTitle->setAccessibleName(_storedTitle->text());
}

void InventoryPage::refreshCounts() {
    const BusinessWorkspace& business = *_ops.activeBusiness();
    _startCount->setEnabled(!business.products.isEmpty());
    // The cards are built anew at each refresh, so they cannot remember whether they were open.
    // _expandedCounts keeps the ids of the open ones and outlives the cards.
    ui_kit::clearLayout(_counts);
    const QList<StockCount>& counts = business.stockCounts();
    if (counts.isEmpty()) {
        auto* none = new QLabel(QStringLiteral("No stock counts yet\nStart a count for the shop, warehouse, or both locations."));
        none->setAccessibleName(QStringLiteral("No stock counts yet"));
        _counts->addWidget(none);
        return;
    }
    const bool canApprove = _ops.stockCounts().canApproveStockCounts();
    for (const StockCount& count : counts) {
        auto* card = new StockCountCard(count, canApprove);
        // Set before expandedChanged is connected, so restoring the state does not run the handler
        // that records it.
        card->setExpanded(_expandedCounts.contains(count.id));
        connect(card, &StockCountCard::expandedChanged, this, [this](const QString& id, bool expanded) {
            if (expanded) _expandedCounts.insert(id);
            else _expandedCounts.remove(id);
        });
        connect(card, &StockCountCard::approveRequested, this, [this](const QString& id) {
            const BusinessWorkspace* business = _ops.activeBusiness();
            if (!business) return;
            // The card sends only an id, and the count is looked up at the click, so the approval
            // gets the current record and not the one the card was drawn from.
            for (const StockCount& count : business->stockCounts()) {
                if (count.id == id) {
                    run(_ops.stockCounts().approveStockCount(count), QStringLiteral("approve a stock count"));
                    // Leaves the loop at once, because the approval may change the very list being
                    // walked.
                    return;
                }
            }
        });
        _counts->addWidget(card);
    }
}

void InventoryPage::refreshOrders() {
    const BusinessWorkspace& business = *_ops.activeBusiness();
    _orders->clear();
    // The list and the note take turns, so an empty business shows the note in place of an empty
    // frame.
    _ordersEmpty->setVisible(business.purchaseOrders.isEmpty());
    _orders->setVisible(!business.purchaseOrders.isEmpty());
    // Each order is listed, whatever the search and the category; those filters apply to products
    // only.
    for (const PurchaseOrder& order : business.purchaseOrders) {
        // The values go in with a single arg() call, which replaces all the markers in one pass.
        // With chained calls, a percent sign followed by a digit in a supplier or product name
        // could be taken for a marker.
        const QString text =
            QStringLiteral("%1 • %2\n%3\n%4 • %5 • %6    %7")
                .arg(order.id, catalog_queries::supplierName(business, order.supplierId), order.productSummary(),
                     purchase_labels::itemCount(order.itemQuantity()),
                     quorvel_app::formatCurrencyDisplay(business.currency, order.total),
                     purchase_labels::statusLabel(order.status), enumName(order.paymentType).toUpper());
        auto* item = new QListWidgetItem(text);
        // Set on the item itself, so that a screen reader gets the same full text that the row
        // shows.
        item->setData(Qt::AccessibleTextRole, text);
        _orders->addItem(item);
    }
}

}  // namespace quorvel_app::inventory::ui
