/*
 * Builds the product workspace once in the constructor and then redraws it from refresh(), which
 * reads the active business, the shared catalogue view state and the list model. User input mostly
 * changes the view state or the model, and their signals schedule the next refresh instead of
 * editing widgets directly. Work that waits for a dialog or a save runs as a detached coroutine
 * through run(). Such a coroutine can outlive the page, so it carries a lifetime token and checks
 * it after a wait before touching the page again. The builders depend on one another's widgets, so
 * their order in the constructor matters.
 */
#include "app/inventory/ui/products_page.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/tutorial_targets.h"

#include "app/inventory/catalog_import.h"
#include "app/inventory/catalog_queries.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/ui/catalog_actions_host.h"
#include "app/inventory/ui/product_dialogs.h"
#include "app/inventory/ui/product_list_model.h"
#include "app/inventory/ui/product_row_delegate.h"
#include "app/inventory/ui/stock_dialogs.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/overview_frame.h"
#include "app/page_contract/page_context.h"
#include "app/state/session_state.h"
#include "app/inventory/inventory_feature.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/flow_layout.h"
#include "app/ui_kit/text_tone.h"
#include "app/model/notifier.h"
#include "app/ui_kit/labelled_button.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel_app::inventory::ui {

using quorvel_app::MetricTile;
using quorvel_app::SectionBadge;

ProductsPage::ProductsPage(quorvel_app::PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _ops(context.inventory.operations()) {
    setObjectName(QStringLiteral("productsPage"));
    // The host must exist first because the import object receives a reference to it. The members
    // are declared in the same order, so the import object is also destroyed before the host it
    // refers to.
    _catalogHost = std::make_unique<CatalogActionsHost>(context, this);
    _catalogActions = std::make_unique<CatalogImport>(OperationServices{.workspaces = context.workspaces,
                                                                        .session = context.session,
                                                                        .persistence = context.persistence,
                                                                        .notifier = context.notifier,
                                                                        .clock = context.clock},
                                                      context.syncStatus, context.cloud, _ops.view(), *_catalogHost);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // The actions wrap onto more rows in a narrow window.
    auto* actionRow = new QWidget;
    auto* actions = new ui_kit::FlowLayout(actionRow);
    // Creates _toggleForm, which showRegistrationForm() relabels, so it has to run before the
    // first call of that method.
    buildActions(actions);
    column->addWidget(actionRow);
    // The explicit hide() matters: showRegistrationForm() compares the request with isHidden(), so
    // the panel must start out marked as hidden for the first "show" to take effect.
    _registrationPanel = buildRegistrationPanel();
    _registrationPanel->hide();
    column->addWidget(_registrationPanel);

    buildSearch(column);
    auto* categoryRow = new QWidget;
    _categoryRow = new ui_kit::FlowLayout(categoryRow);
    column->addWidget(categoryRow);
    // The tour points at the action buttons and at the category chips.
    ui_kit::TutorialTargets& targets = context.tutorialTargets;
    targets.attach(quorvel_app::tutorial::tutorial_keys::kProductActions, actionRow);
    targets.attach(quorvel_app::tutorial::tutorial_keys::kProductFilters, categoryRow);

    // The selection row and the list are built before the connect calls below, which need the
    // buttons, the view and the model as senders.
    column->addWidget(buildSelectionRow());
    buildList(column);

    _frame = new quorvel_app::OverviewFrame(
        {.sectionLabel = QStringLiteral("Products"),
         .accent = QColor(0x2563EB),
         .headline = QStringLiteral("Product master and pricing"),
         .description = QStringLiteral("Manage SKUs, pricing, categories, margins, and ready-to-sell shelf items from a "
                                       "single product workspace.")},
        body);
    ui_kit::placeInScrollArea(this, _frame);

    connectSelection();
    connectRowActions();

    // A change to one of these record kinds in the active business leads to a refresh, so saves
    // made elsewhere show up here without the page polling.
    _context.workspaces.watchActive(
        this, RecordKind::settings | RecordKind::products | RecordKind::stock | RecordKind::suppliers,
        [this] { scheduleRefresh(); });
    // Leaves selection mode on a switch of business, so a bulk selection begun in one business
    // does not stay open over the rows of another.
    connect(&_context.workspaces, &quorvel_app::WorkspacesState::activeBusinessChanged, this,
            [this] { _model->setSelectionMode(false); });
    // The shared state may already ask for the form when this page is created. The changed signal
    // reports later changes only, so the present value is applied by hand.
    showRegistrationForm(_ops.view().showProductForm());
    scheduleRefresh();
}

// Defaulted here rather than in the header, where the types held by the unique_ptr members are
// only forward declared and could not be deleted.
ProductsPage::~ProductsPage() = default;

void ProductsPage::buildSearch(QVBoxLayout* column) {
    _search = new QLineEdit;
    _search->setPlaceholderText(QStringLiteral("Search product, code, tag, description"));
    _search->setAccessibleName(QStringLiteral("Search product, code, tag, description"));
    _search->setClearButtonEnabled(true);
    _search->setMaximumWidth(320);
    // Typing only stores the text in the shared view state. The filtering happens in refresh(),
    // which reads it back from there.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) { _ops.view().setSearchText(text); });
    _search->setText(_ops.view().searchText());
    // The search and category are shared with the Inventory page.
    connect(&_ops.view(), &CatalogViewState::changed, this, [this] {
        // Text typed here comes back through this signal. Setting it again would move the cursor
        // to the end of the field in the middle of typing, so only a text that differs, such as
        // one set by another page, is written.
        if (_search->text() != _ops.view().searchText()) _search->setText(_ops.view().searchText());
        showRegistrationForm(_ops.view().showProductForm());
        scheduleRefresh();
    });
    column->addWidget(_search);
}

// One row serves both modes: the bulk controls on the left and Edit and Delete for the current row
// after the stretch. refresh() decides which group is visible.
QWidget* ProductsPage::buildSelectionRow() {
    _selectionRow = new QWidget;
    auto* selection = new QHBoxLayout(_selectionRow);
    selection->setContentsMargins(0, 0, 0, 0);
    _selectToggle = ui_kit::labelledButton(QStringLiteral("Select products"));
    _selectedCount = new QLabel;
    _assign = ui_kit::labelledButton(QStringLiteral("Assign category"));
    _selectVisible = ui_kit::labelledButton(QStringLiteral("Select visible"));
    _clearSelection = ui_kit::labelledButton(QStringLiteral("Clear"));
    _deleteSelected = ui_kit::labelledButton(QStringLiteral("Delete selected"));
    ui_kit::setTone(_deleteSelected, ui_kit::Tone::error);
    // The casts give the braced list a single element type; with QPushButton and QLabel pointers
    // mixed, the loop could not deduce one.
    for (QWidget* w : {static_cast<QWidget*>(_selectToggle), static_cast<QWidget*>(_selectedCount),
                       static_cast<QWidget*>(_assign), static_cast<QWidget*>(_selectVisible),
                       static_cast<QWidget*>(_clearSelection), static_cast<QWidget*>(_deleteSelected)})
        selection->addWidget(w);
    selection->addStretch();
    _editRow = ui_kit::labelledButton(QStringLiteral("Edit"));
    _deleteRow = ui_kit::labelledButton(QStringLiteral("Delete"));
    _deleteRow->setToolTip(QStringLiteral("Product actions"));
    selection->addWidget(_editRow);
    selection->addWidget(_deleteRow);
    return _selectionRow;
}

void ProductsPage::buildList(QVBoxLayout* column) {
    _progress = new QLabel;
    _progress->hide();
    column->addWidget(_progress);
    connect(_catalogActions.get(), &CatalogImport::importProgressChanged, this,
            [this](const std::optional<QString>& progress) {
                _progress->setText(progress.value_or(QString()));
                _progress->setAccessibleName(_progress->text());
                _progress->setVisible(progress.has_value());
            });
    // Takes the place of the list when no row matches; refresh() shows one or the other and picks
    // the wording.
    _empty = new QLabel;
    _empty->setObjectName(QStringLiteral("emptyProductsMessage"));
    _empty->setWordWrap(true);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setMinimumHeight(120);
    ui_kit::setTone(_empty, ui_kit::Tone::secondary);
    column->addWidget(_empty);
    _model = new ProductListModel(activeProducts(_ops), this);
    _list = new QListView;
    _list->setAccessibleName(QStringLiteral("Products"));
    _list->setModel(_model);
    // The view measures one item and reuses its size for the rest, which keeps long catalogues
    // quick to lay out. The row delegate must therefore give all rows the same height.
    _list->setUniformItemSizes(true);
    _list->setItemDelegate(new ProductRowDelegate(_list));
    _list->setMinimumHeight(420);
    column->addWidget(_list, 1);
}

void ProductsPage::connectSelection() {
    connect(_selectToggle, &QPushButton::clicked, this, [this] {
        // The mode lives in the model, and the button's own label and the visible controls are
        // derived from it in the refresh that follows.
        _model->setSelectionMode(!_model->selectionMode());
        scheduleRefresh();
    });
    connect(_model, &ProductListModel::selectionChanged, this, [this] { scheduleRefresh(); });
    connect(_selectVisible, &QPushButton::clicked, this, [this] { _model->selectVisible(); });
    connect(_clearSelection, &QPushButton::clicked, this, [this] { _model->setSelectedIds({}); });
    // In selection mode a click anywhere on the row flips its check mark, by reading the present
    // state and writing the opposite one.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Clicks are ignored during a bulk deletion, so the marks on screen keep matching the set
        // being deleted.
        if (!_model->selectionMode() || _deleting) return;
        const bool checked = _model->data(index, Qt::CheckStateRole).toInt() == Qt::Checked;
        _model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    });
    connect(_assign, &QPushButton::clicked, this, [this] {
        // The lambda has no captures on purpose. Captures would live in the temporary lambda
        // object, which is gone once the coroutine resumes after a suspension, whereas parameters
        // are copied into the coroutine's own frame. The other coroutines on this page follow the
        // same pattern.
        run([](ProductsPage* page, rt::LifetimeToken alive) -> QCoro::Task<> {
                auto assigning =
                    product_dialogs::assignCategory(page->dialogParent(), page->_ops, page->_model->selectedIds());
                const bool assigned = co_await std::move(assigning);
                // The token is tested before the page pointer is used. When nothing was assigned,
                // selection mode stays on and the user can try again with the same products.
                if (alive && assigned) page->_model->setSelectionMode(false);
            }(this, _lifetime.token()),
            QStringLiteral("assign a category"));
    });
    connect(_deleteSelected, &QPushButton::clicked, this, [this] {
        if (_deleting) return;
        run([](ProductsPage* page, rt::LifetimeToken alive) -> QCoro::Task<> {
                // A copy, taken before the question is asked: the products deleted are the ones
                // counted in the prompt, even if the selection changes in between.
                const QSet<QString> ids = page->_model->selectedIds();
                const qsizetype n = ids.size();
                if (n == 0) co_return;
                auto asking = ui_kit::confirm(
                    page->dialogParent(),
                    {.title = QStringLiteral("Delete selected products"),
                     .text = n == 1 ? QStringLiteral("Delete 1 selected product? This cannot be undone.")
                                    : QStringLiteral("Delete %1 selected products? This cannot be undone.").arg(n),
                     .confirmLabel = QStringLiteral("Delete"),
                     .destructive = true});
                const bool yes = co_await std::move(asking);
                if (!yes || !alive) co_return;
                // Set only after the user has agreed. The refresh then disables the selection
                // controls and changes the button's text to "Deleting…".
                page->_deleting = true;
                page->scheduleRefresh();
                auto deleting = page->_ops.catalog().deleteProducts(ids);
                const BulkDeletion result = co_await std::move(deleting);
                // The page may have been closed during the deletion, and then neither the flag nor
                // the message may be touched through the pointer.
                if (!alive) co_return;
                page->_deleting = false;
                // A failed deletion keeps selection mode on, so the user can repeat it without
                // marking the products again. The message below is shown in both cases.
                if (!result.failed) page->_model->setSelectionMode(false);
                page->_ops.notifier().showMessage(result.message());
                page->scheduleRefresh();
            }(this, _lifetime.token()),
            QStringLiteral("delete the selected products"));
    });
}

void ProductsPage::connectRowActions() {
    // Returns a copy because the model's pointer may not survive a refresh that replaces the rows
    // while a dialog is open. An empty result makes the callers do nothing.
    const auto current = [this]() -> std::optional<Product> {
        const Product* product = _model->productAt(_list->currentIndex().row());
        return product ? std::optional<Product>(*product) : std::nullopt;
    };
    connect(_editRow, &QPushButton::clicked, this, [this, current] {
        if (const std::optional<Product> product = current())
            run(product_dialogs::editProduct(dialogParent(), _ops, *product), QStringLiteral("edit a product"));
    });
    connect(_list, &QListView::doubleClicked, this, [this, current] {
        // In selection mode clicks set check marks, so a double click must not open the editor as
        // well.
        if (_model->selectionMode()) return;
        if (const std::optional<Product> product = current())
            run(product_dialogs::editProduct(dialogParent(), _ops, *product), QStringLiteral("edit a product"));
    });
    // "Product actions" of a row: the same Edit and Delete from its context menu.
    _list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = _list->indexAt(at);
        if (!index.isValid() || _model->selectionMode()) return;
        // Edit and Delete work on the current row, not on the place of the click, so the row under
        // the pointer has to become current before the menu can trigger them.
        _list->setCurrentIndex(index);
        auto* menu = new QMenu(_list);
        // popup() returns at once while the menu is still open, so the menu deletes itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setAccessibleName(QStringLiteral("Product actions"));
        // Both entries press the existing buttons, so the menu and the buttons share one handler
        // each and cannot drift apart.
        menu->addAction(QStringLiteral("Edit"), _editRow, &QPushButton::click);
        menu->addAction(QStringLiteral("Delete"), _deleteRow, &QPushButton::click);
        // The position arrives in viewport coordinates, as indexAt() expects, and must be mapped
        // from the viewport rather than from the list's outer frame.
        menu->popup(_list->viewport()->mapToGlobal(at));
    });
    connect(_deleteRow, &QPushButton::clicked, this, [this, current] {
        const std::optional<Product> product = current();
        if (!product) return;
        // The product is passed by value, so the name in the prompt and the product deleted
        // afterwards are the same even if the current row moves meanwhile.
        run([](ProductsPage* page, Product p, rt::LifetimeToken alive) -> QCoro::Task<> {
                auto asking = ui_kit::confirm(
                    page->dialogParent(),
                    {.title = QStringLiteral("Delete product"),
                     .text = QStringLiteral("Delete %1 (%2)? This cannot be undone.").arg(p.name, p.productCode),
                     .confirmLabel = QStringLiteral("Delete"),
                     .destructive = true});
                const bool yes = co_await std::move(asking);
                if (!yes || !alive) co_return;
                auto deleting = page->_ops.catalog().deleteProduct(p);
                // Nothing after this wait uses the page, so the token needs no second check.
                co_await std::move(deleting);
            }(this, *product, _lifetime.token()),
            QStringLiteral("delete a product"));
    });
}

// Gives dialogs the top-level window as parent rather than this page. For a page that is not
// placed in a window, window() returns the page itself.
QWidget* ProductsPage::dialogParent() { return window(); }

void ProductsPage::showRegistrationForm(bool show) {
    // isHidden() tells whether the panel was explicitly hidden, not whether it is on screen, so
    // this also works while the whole page is out of view. Example: show = true with a hidden
    // panel compares true with true and goes on; show = true with an open panel compares true with
    // false and returns.
    if (show != _registrationPanel->isHidden()) return;  // already so
    _registrationPanel->setVisible(show);
    _toggleForm->setText(show ? QStringLiteral("Hide Product Form") : QStringLiteral("Add Product"));
    _toggleForm->setAccessibleName(_toggleForm->text());
    // A blank code marks a form not yet prepared, so it gets a fresh code and defaults. A form
    // that has a code keeps what was typed when it is hidden and shown again. The panel is already
    // visible here, so a view state change caused by clearForm() ends at the check above if it
    // leads back to this method.
    if (show && _form->form().code.trimmed().isEmpty()) clearForm();
}

// Takes over the task and returns without waiting for it; `what` goes along as a short description
// of the work.
void ProductsPage::run(QCoro::Task<> task, const QString& what) { rt::startDetached(std::move(task), what); }

void ProductsPage::buildActions(ui_kit::FlowLayout* row) {
    _toggleForm = ui_kit::labelledButton(QStringLiteral("Add Product"));
    auto* import = ui_kit::labelledButton(QStringLiteral("Import Catalog"));
    auto* templateButton = ui_kit::labelledButton(QStringLiteral("Download Excel Template"));
    _pdf = ui_kit::labelledButton(QStringLiteral("Download Catalogue PDF"));
    auto* openInventory = ui_kit::labelledButton(QStringLiteral("Open Inventory"));
    auto* categories = ui_kit::labelledButton(QStringLiteral("Manage Categories"));
    for (QPushButton* b : {_toggleForm, import, templateButton, _pdf, openInventory, categories}) row->addWidget(b);
    connect(_toggleForm, &QPushButton::clicked, this,
            [this] { _ops.view().setShowProductForm(!_ops.view().showProductForm()); });
    connect(import, &QPushButton::clicked, this,
            [this] { run(_catalogActions->importCatalog(), QStringLiteral("import a catalogue")); });
    connect(templateButton, &QPushButton::clicked, this,
            [this] { run(_catalogActions->downloadCatalogTemplate(), QStringLiteral("save the catalogue template")); });
    connect(_pdf, &QPushButton::clicked, this,
            [this] { run(_catalogActions->downloadCatalogPdf(), QStringLiteral("save the catalogue PDF")); });
    connect(openInventory, &QPushButton::clicked, this, &ProductsPage::openInventoryCatalog);
    connect(categories, &QPushButton::clicked, this,
            [this] { run(product_dialogs::manageCategories(dialogParent(), _ops), QStringLiteral("manage categories")); });
}

// The filters are reset before the menu switch, so the Inventory page opens on the overview with
// the whole catalogue. Also used as the callback handed over by registerProduct().
void ProductsPage::openInventoryCatalog() {
    CatalogViewState& view = _ops.view();
    view.setSearchText(QString());
    view.setInventorySubPage(InventorySubPage::overview);
    view.setSelectedCategory(catalog_queries::kAll);
    _context.openMenu(QStringLiteral("Inventory"));
}

QWidget* ProductsPage::buildRegistrationPanel() {
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    // Both colours are the same blue: 0x2563EB is 37, 99, 235. The background has alpha 30 of 255,
    // about 12 percent, behind the solid text colour.
    auto* badge = new SectionBadge(QStringLiteral("Register Product"), QColor(37, 99, 235, 30), QColor(0x2563EB));
    column->addWidget(badge, 0, Qt::AlignLeft);
    auto* title = new QLabel(QStringLiteral("Add a new product"));
    title->setAccessibleName(title->text());
    column->addWidget(title);
    const BusinessWorkspace* business = _ops.activeBusiness();
    // Without an active business the form starts from a blank workspace; refresh() supplies the
    // real choices once there is one.
    _form = new ProductFormWidget(business ? *business : BusinessWorkspace{}, false);
    column->addWidget(_form);
    auto* row = new QHBoxLayout;
    auto* registerButton = ui_kit::labelledButton(QStringLiteral("Register product"));
    auto* clear = ui_kit::labelledButton(QStringLiteral("Clear form"));
    row->addWidget(registerButton);
    row->addWidget(clear);
    row->addStretch();
    column->addLayout(row);
    connect(registerButton, &QPushButton::clicked, this, [this] { registerProduct(); });
    connect(clear, &QPushButton::clicked, this, [this] { clearForm(); });
    // The chosen supplier is shared state: deleting that supplier in the
    // Suppliers dialog clears it, and a failed deletion puts it back.
    connect(_form, &ProductFormWidget::supplierChosen, this,
            [this](const std::optional<QString>& supplierId) { _ops.view().setSelectedSupplierId(supplierId); });
    connect(_form, &ProductFormWidget::scanRequested, this,
            [this] { _context.notifier.showMessage(inventory_dialogs::kCameraScanningUnavailable); });
    connect(_form, &ProductFormWidget::addCategoryRequested, this, [this](const QString& name) {
        run([](ProductsPage* page, QString text, rt::LifetimeToken alive) -> QCoro::Task<> {
                auto adding = page->_ops.catalog().addCustomCategory(text);
                const bool added = co_await std::move(adding);
                if (!alive) co_return;
                // The active business is looked up again after the wait, since it may have
                // changed. The choices are renewed before the new category is selected below, so
                // that it is already among them.
                if (const BusinessWorkspace* business = page->_ops.activeBusiness()) page->_form->setChoices(*business);
                if (added) {
                    // Reads the whole form, replaces the category and writes it back, so the other
                    // typed fields survive. The name is trimmed: " Snacks " selects "Snacks". If
                    // the category was not added, the typed name stays in its field.
                    ProductForm form = page->_form->form();
                    form.category = text.trimmed();
                    page->_form->setForm(form);
                    page->_form->newCategoryField()->clear();
                }
            }(this, name, _lifetime.token()),
            QStringLiteral("add a category"));
    });
    return panel;
}

void ProductsPage::clearForm() {
    const BusinessWorkspace* business = _ops.activeBusiness();
    if (business) _form->setChoices(*business);
    ProductForm empty;
    // Proposes the code that follows from the existing products, or the first one, SKU-000001,
    // when there is no business to look at.
    empty.code = business ? catalog_queries::nextProductCode(business->products) : QStringLiteral("SKU-000001");
    _form->setForm(empty);
    // The supplier must be cleared in the shared state as well, because refresh() copies it from
    // there into the form and would bring the old choice back.
    _ops.view().setSelectedSupplierId(std::nullopt);
    _form->newCategoryField()->clear();
    _form->showErrors({});
}

void ProductsPage::registerProduct() {
    ProductForm form = _form->form();
    // A blank or whitespace-only code is filled in before validation and written to the form, so
    // the user sees the code that will be saved. With no active business it stays blank and goes
    // to validation like that.
    if (form.code.trimmed().isEmpty()) {
        if (const BusinessWorkspace* business = _ops.activeBusiness())
            form.code = catalog_queries::nextProductCode(business->products);
        _form->setForm(form);
    }
    const FieldErrors errors = product_forms::validateRegistration(form);
    // Called even without errors, so the form receives the empty set after an earlier failed
    // attempt.
    _form->showErrors(errors);
    if (!errors.isEmpty()) return;
    run([](ProductsPage* page, ProductForm input, rt::LifetimeToken alive) -> QCoro::Task<> {
            // An old search or category could keep the new product out of the list, so both
            // filters are reset first.
            page->_ops.view().setSearchText(QString());
            page->_ops.view().setSelectedCategory(catalog_queries::kAll);
            // Read from the page's palette before the wait, while the page is certainly still
            // there.
            const bool dark = !quorvel_app::AppPalette::of(page).isLight();
            // The callback may be called after this coroutine has ended, so it has its own guard:
            // the QPointer turns null when the page is destroyed.
            QPointer<ProductsPage> shown(page);
            auto registering = page->_ops.catalog().registerProduct(input, dark, [shown] {
                if (shown) shown->openInventoryCatalog();
            });
            const CatalogOutcome outcome = co_await std::move(registering);
            if (!alive) co_return;
            // Only a completed save empties the form. An outcome other than these two leaves the
            // form and the Inventory sub-page as they are.
            if (outcome == CatalogOutcome::saved) {
                page->_ops.view().setInventorySubPage(InventorySubPage::overview);
                page->clearForm();
            } else if (outcome == CatalogOutcome::saveFailed) {
                page->_ops.view().setInventorySubPage(InventorySubPage::registerProduct);
                // `input` is the coroutine's own copy, including a code filled in automatically.
                page->_form->setForm(input);  // nothing typed is lost
            }
        }(this, form, _lifetime.token()),
        QStringLiteral("register a product"));
}

void ProductsPage::refresh() {
    const BusinessWorkspace* business = _ops.activeBusiness();
    // Without an active business the widgets keep their last content.
    if (!business) return;
    const QStringList categories = _ops.matches().categories(*business);
    // The selected category can disappear, for instance when it is deleted or another business
    // becomes active. Falling back to kAll avoids a filter that has no chip to undo it.
    if (!categories.contains(_ops.view().selectedCategory())) _ops.view().setSelectedCategory(catalog_queries::kAll);
    // Read after the fallback, so the chips, the rows and the empty message all use the corrected
    // category.
    const QString& selectedCategory = _ops.view().selectedCategory();
    // Both figures describe the whole business, not the rows left by the search or the category.
    _frame->setMetricChips({new MetricTile(QStringLiteral("Catalog Size"), QString::number(business->products.size()),
                                           QColor(0x2563EB)),
                            new MetricTile(QStringLiteral("Categories"),
                                           QString::number(_ops.matches().categoriesInUse(*business)),
                                           QColor(0x2563EB))});
    _pdf->setEnabled(!business->products.isEmpty());
    // The form's choices are renewed first, then the supplier from the shared state is selected
    // among them.
    _form->setChoices(*business);
    _form->setSupplier(_ops.view().selectedSupplierId());

    // The chips are rebuilt on each refresh, since categories may have been added, removed or
    // renamed.
    ui_kit::clearLayout(_categoryRow);
    for (const QString& category : categories) {
        QPushButton* chip = ui_kit::labelledButton(category);
        chip->setCheckable(true);
        chip->setChecked(category == selectedCategory);
        connect(chip, &QPushButton::clicked, this, [this, category] {
            _ops.view().setSelectedCategory(category);
            // A checkable chip flips its own mark on a click, so clicking the selected one would
            // uncheck it although the category stays the same. The refresh rebuilds the row with
            // the right chip checked.
            scheduleRefresh();
        });
        _categoryRow->addWidget(chip);
    }

    // The result holds positions, not products, and they have a meaning only together with the
    // business they were computed from, so the model gets both.
    const QList<qsizetype> rows = _ops.matches().rows(*business, selectedCategory, _ops.view().searchText());
    const bool empty = rows.isEmpty();
    _model->setRows(*business, rows);
    const QString query = _ops.view().searchText().trimmed();
    // Searching "tea" gives "No products match your search." under kAll and "No products match
    // your search in Drinks." under Drinks. With no search, Drinks gives "No products are assigned
    // to Drinks." The query is trimmed, so spaces alone count as no search.
    _empty->setText(!query.isEmpty() && selectedCategory == catalog_queries::kAll
                        ? QStringLiteral("No products match your search.")
                    : !query.isEmpty() ? QStringLiteral("No products match your search in %1.").arg(selectedCategory)
                                       : QStringLiteral("No products are assigned to %1.").arg(selectedCategory));
    _empty->setAccessibleName(_empty->text());
    _empty->setVisible(empty);
    _list->setVisible(!empty);

    const bool selecting = _model->selectionMode();
    const bool hasSelection = !_model->selectedIds().isEmpty();
    // Depends on the whole catalogue, not on the matching rows: when a search finds nothing, the
    // user can still cancel the selection.
    _selectionRow->setVisible(!business->products.isEmpty());
    _selectToggle->setText(selecting ? QStringLiteral("Cancel selection") : QStringLiteral("Select products"));
    _selectToggle->setAccessibleName(_selectToggle->text());
    _selectToggle->setEnabled(!_deleting);
    _selectedCount->setVisible(selecting);
    _selectedCount->setText(QStringLiteral("%1 selected").arg(_model->selectedIds().size()));
    _selectedCount->setAccessibleName(_selectedCount->text());
    // These three act on the marked products, so they need at least one; "Select visible" below
    // needs a matching row instead.
    for (QPushButton* b : {_assign, _clearSelection, _deleteSelected}) {
        b->setVisible(selecting);
        b->setEnabled(!_deleting && hasSelection);
    }
    _selectVisible->setVisible(selecting);
    _selectVisible->setEnabled(!_deleting && !empty);
    _deleteSelected->setText(_deleting ? QStringLiteral("Deleting…") : QStringLiteral("Delete selected"));
    _deleteSelected->setAccessibleName(_deleteSelected->text());
    _editRow->setVisible(!selecting);
    _deleteRow->setVisible(!selecting);
}

}  // namespace quorvel_app::inventory::ui
