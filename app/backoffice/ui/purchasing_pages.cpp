/*
 * Builds the supplier and purchase pages, the supplier form and the dialog that lists, edits and
 * deletes suppliers. Each page draws from the active business in refresh(), and a shared workspace
 * watch schedules that refresh when records change. Tables are filled in the order of the
 * business's own lists, so a current row number doubles as an index into those lists; sorting or
 * filtering a table would break that link. Buttons start detached coroutines that wait for a
 * dialog, a save or a deletion.
 */
#include "app/backoffice/ui/purchasing_pages.h"
#include "app/page_contract/global_search.h"
#include "app/page_contract/page_context.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/form_error.h"
#include "app/ui_kit/text_tone.h"
#include "app/ui_kit/tutorial_targets.h"

#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/backoffice/ui/purchase_order_dialogs.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/load_more_button.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace quorvel_app::backoffice::ui {

namespace {

// Both pages share this set of record kinds. The supplier page needs the purchase orders as well
// as the suppliers, because it counts the orders of each supplier. The page is also passed to the
// watch itself, and the callback holds it as a plain pointer.
void watchWorkspaces(ui_kit::Page* page, PageContext& context) {
    context.workspaces.watchActive(page,
                                   RecordKind::settings | RecordKind::suppliers | RecordKind::purchaseOrders |
                                       RecordKind::products | RecordKind::stock,
                                   [page] { page->scheduleRefresh(); });
}

// The page is used only to look up the accent colour. The tile gets no parent here; the callers
// hand it to their overview frame, and they make new tiles at each refresh.
MetricTile* metricTile(QWidget* page, const QString& label, const QString& value) {
    auto* tile = new MetricTile(label, value, backofficeAccent(page));
    tile->setAccessibleName(label);
    return tile;
}

}  // namespace

// --- suppliers ---------------------------------------------------------------

SupplierFormDialog::SupplierFormDialog(BackofficeFeature& services, std::optional<Supplier> editing, QWidget* parent)
    : ui_kit::Dialog(parent, editing ? QStringLiteral("Edit supplier") : QStringLiteral("Add supplier")),
      _services(services),
      _state{.editing = editing} {
    setObjectName(QStringLiteral("supplierForm"));
    auto* form = new QFormLayout;
    body()->addLayout(form);
    // With no supplier to edit, both fields start blank; otherwise they start with its stored name
    // and contact.
    _name = new QLineEdit(editing ? editing->name : QString());
    _name->setAccessibleName(QStringLiteral("Supplier name"));
    _contact = new QLineEdit(editing ? editing->contact : QString());
    _contact->setAccessibleName(QStringLiteral("Contact (phone/email)"));
    _error = ui_kit::formErrorLabel();
    form->addRow(QStringLiteral("Supplier name"), _name);
    // The error row sits between the two fields, so a refusal appears directly under the supplier
    // name.
    form->addRow(_error);
    form->addRow(QStringLiteral("Contact (phone/email)"), _contact);
    _saveButton = addCancelAndConfirm(QStringLiteral("Save"));
    // Pressing Save only starts save(), which closes the form once the supplier has been stored.
    // After a refusal the form stays open with the typed text.
    connect(_saveButton, &QPushButton::clicked, this, [this] { rt::startDetached(save(), QStringLiteral("save a supplier")); });
}

// Passes the typed texts on with _state, the member that lives as long as the form, so each press
// of Save works on the same state. The result then either closes the form or fills its error line.
QCoro::Task<> SupplierFormDialog::save() {
    // The token is taken before the wait because the form can be destroyed while the save runs.
    // Once it reads false, no member may be touched.
    const rt::LifetimeToken alive = _lifetime.token();
    // Disabled for the length of the wait, so a second click cannot start another save alongside
    // the first.
    _saveButton->setEnabled(false);
    auto saving = _services.suppliers().saveSupplier(_state, _name->text(), _contact->text());
    const SupplierDirectory::SaveResult result = co_await std::move(saving);
    if (!alive) co_return;
    _saveButton->setEnabled(true);
    // This runs after a success too: an empty error clears and hides the text left by an earlier
    // refused attempt.
    setLabelText(_error, result.error);
    _error->setVisible(!result.error.isEmpty());
    // A form cancelled during the wait is no longer visible and keeps its rejected result, even if
    // the save went through.
    if (result.saved && isVisible()) accept();
}

// Runs for as long as the supplier dialog is open. The dialog is held in a QPointer because its
// parent may destroy it during the wait, and the services must outlive the coroutine since the
// handlers keep a reference to them.
QCoro::Task<> manageSuppliers(BackofficeFeature& services, QWidget* parent) {
    QPointer<ui_kit::Dialog> dialog = new ui_kit::Dialog(parent, QStringLiteral("Suppliers"));
    dialog->setObjectName(QStringLiteral("suppliersDialog"));
    dialog->resize(560, 420);
    QVBoxLayout* column = dialog->body();
    auto* model = new TextTableModel({QStringLiteral("Supplier"), QStringLiteral("Contact")}, dialog);
    QTableView* table = makeTable(model, QStringLiteral("Suppliers"));
    QLabel* empty = textLabel(QStringLiteral("No suppliers defined."));
    // Copies of this lambda go into the button handlers and hold plain pointers to the dialog's
    // widgets, so after a wait it may run only if the dialog still exists. With no active business
    // the list comes out empty and the "No suppliers defined." text replaces the table.
    auto fill = [&services, model, table, empty] {
        QList<QStringList> rows;
        if (const BusinessWorkspace* business = services.activeBusiness())
            for (const Supplier& supplier : business->suppliers) rows.append({supplier.name, supplier.contact});
        model->setRows(rows);
        table->setVisible(!rows.isEmpty());
        empty->setVisible(rows.isEmpty());
    };
    fill();
    column->addWidget(table, 1);
    column->addWidget(empty);
    QPushButton* edit = button(QStringLiteral("Edit supplier"));
    QPushButton* remove = button(QStringLiteral("Delete supplier"));
    ui_kit::setTone(remove, ui_kit::Tone::error);
    // Positions 0 and 1 put Edit and Delete at the front of the button row, in that order.
    dialog->buttonRow()->insertWidget(0, edit);
    dialog->buttonRow()->insertWidget(1, remove);
    dialog->addCloseButton();
    QPushButton* add = dialog->addButton(QStringLiteral("Add supplier"), ui_kit::Dialog::ButtonRole::primary);
    // Returns a copy, so the chosen supplier stays the same while a form or question is open, even
    // if the business's list changes. No current row gives -1 and therefore no supplier; with
    // three suppliers, rows 0 to 2 are accepted.
    auto selected = [&services, table]() -> std::optional<Supplier> {
        const BusinessWorkspace* business = services.activeBusiness();
        const int row = table->currentIndex().row();
        if (!business || row < 0 || row >= business->suppliers.size()) return std::nullopt;
        return business->suppliers[row];
    };
    // Opens the form for a new supplier when given none, or for the one passed in, and waits until
    // it closes.
    auto openForm = [&services, fill, d = dialog.data()](std::optional<Supplier> editing) -> QCoro::Task<> {
        // The lambda's captures live in the closure held by the button's connection, not in the
        // coroutine. This guard is a local of the coroutine, so it can still be tested after the
        // dialog and its connections are gone.
        QPointer<QDialog> guard(d);
        auto* form = new SupplierFormDialog(services, std::move(editing), d);
        auto waiting = ui_kit::openAndWait(form);
        co_await std::move(waiting);
        form->deleteLater();
        // The list is read again however the form was closed, since a cancelled form may still
        // have had a save under way.
        if (guard) fill();
    };
    QObject::connect(add, &QPushButton::clicked, dialog, [openForm] {
        rt::startDetached(openForm(std::nullopt), QStringLiteral("add a supplier"));
    });
    QObject::connect(edit, &QPushButton::clicked, dialog, [openForm, selected] {
        // Without a selected supplier the click does nothing; passing none on to openForm would
        // open an empty "Add supplier" form instead.
        if (const auto supplier = selected()) rt::startDetached(openForm(*supplier), QStringLiteral("edit a supplier"));
    });
    QObject::connect(remove, &QPushButton::clicked, dialog, [&services, selected, fill, d = dialog.data()] {
        const auto supplier = selected();
        if (!supplier) return;
        // This coroutine captures nothing and takes what it needs as parameters. The lambda object
        // dies when the click handler returns, while the parameters, with the copied supplier and
        // refill function, stay in the coroutine through both waits.
        auto confirmAndDelete = [](BackofficeFeature& s, Supplier chosen, QPointer<QDialog> owner,
                                   std::function<void()> refill) -> QCoro::Task<> {
            auto asking = ui_kit::confirm(owner.data(), {.title = QStringLiteral("Delete supplier"),
                                                         .text = supplier_rules::deleteQuestion(chosen),
                                                         .confirmLabel = QStringLiteral("Delete"),
                                                         .destructive = true});
            // Declining the question ends here, before the deletion is requested.
            if (!co_await std::move(asking)) co_return;
            auto deleting = s.suppliers().deleteSupplier(chosen);
            const bool deleted = co_await std::move(deleting);
            // The deletion may finish after the dialog is gone, and refill would then write to
            // destroyed widgets, hence the check on the owner. A failed deletion leaves the rows
            // as they are.
            if (deleted && owner) refill();
        };
        rt::startDetached(confirmAndDelete(services, *supplier, d, fill), QStringLiteral("delete a supplier"));
    });
    auto waiting = ui_kit::openAndWait(dialog);
    co_await std::move(waiting);
    // The pointer is null if the parent already destroyed the dialog during the wait; otherwise
    // the dialog is released here.
    if (dialog) dialog->deleteLater();
}

SuppliersPage::SuppliersPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _services(context.backoffice) {
    setObjectName(QStringLiteral("suppliersPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    QPushButton* manage = button(QStringLiteral("Manage Supplier Records"));
    manage->setObjectName(QStringLiteral("supplierTools"));
    column->addWidget(manage, 0, Qt::AlignLeft);
    _model = new TextTableModel({QStringLiteral("Supplier"), QStringLiteral("Contact"), QStringLiteral("Orders")}, this);
    _table = makeTable(_model, QStringLiteral("Suppliers"));
    _table->setMinimumHeight(280);
    column->addWidget(_table);
    _empty = textLabel(QStringLiteral("No suppliers added yet."));
    column->addWidget(_empty);
    _frame = placeInOverview(this,
                             {.sectionLabel = QStringLiteral("Suppliers"),
                              .accent = backofficeAccent(this),
                              .headline = QStringLiteral("Supplier directory and contacts"),
                              .description = QStringLiteral("Keep vendor records, contacts, and purchase readiness "
                                                            "visible for replenishment planning.")},
                             body);
    connect(manage, &QPushButton::clicked, this,
            [this] { rt::startDetached(manageSuppliers(_services, this), QStringLiteral("manage suppliers")); });
    context.tutorialTargets.attach(tutorial::tutorial_keys::kSupplierTools, manage);
    watchWorkspaces(this, context);
    // The table has headings but no rows until this first refresh.
    scheduleRefresh();
}

// Redraws the vendor count and the rows from the active business. When no business is active it
// returns early, so whatever was shown before stays on the page.
void SuppliersPage::refresh() {
    const BusinessWorkspace* business = _services.activeBusiness();
    if (!business) return;
    _frame->setMetricChips({metricTile(this, QStringLiteral("Vendors"), QString::number(business->suppliers.size()))});
    QList<QStringList> rows;
    // The last column is counted from the business's orders by supplier id; a count of 3 reads "3
    // PO(s)".
    for (const Supplier& supplier : business->suppliers)
        rows.append({supplier.name, supplier.contact,
                     QStringLiteral("%1 PO(s)").arg(supplier_rules::purchaseOrderCount(*business, supplier.id))});
    _model->setRows(rows);
    _table->setVisible(!rows.isEmpty());
    _empty->setVisible(rows.isEmpty());
}

// --- purchases ---------------------------------------------------------------

PurchasesPage::PurchasesPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _services(context.backoffice) {
    setObjectName(QStringLiteral("purchasesPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("purchaseTools"));
    toolbar->setAccessibleName(QStringLiteral("Purchase tools"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(0, 0, 0, 0);
    QPushButton* create = button(QStringLiteral("New Purchase Order"));
    QPushButton* queue = button(QStringLiteral("Receiving Queue"));
    QPushButton* suppliers = button(QStringLiteral("Manage Suppliers"));
    // The order of this list is the order of the buttons on the toolbar.
    for (QPushButton* b : {create, queue, suppliers}) tools->addWidget(b);
    tools->addStretch(1);
    column->addWidget(toolbar);

    _model = new TextTableModel({QStringLiteral("Order"), QStringLiteral("Products"), QStringLiteral("Details"),
                                 QStringLiteral("Total")},
                                this);
    _table = makeTable(_model, QStringLiteral("Purchase orders"));
    _table->setMinimumHeight(320);
    column->addWidget(_table);
    _empty = textLabel(QStringLiteral("No purchase orders created yet."));
    column->addWidget(_empty);
    column->addWidget(LoadMoreButton::create(context, QStringLiteral("purchaseOrders"),
                                             QStringLiteral("Load older purchase orders")),
                      0, Qt::AlignHCenter);
    _rowActions = new QWidget;
    auto* rowActions = new QHBoxLayout(_rowActions);
    rowActions->setContentsMargins(0, 0, 0, 0);
    QPushButton* view = button(QStringLiteral("View"));
    QPushButton* edit = button(QStringLiteral("Edit purchase order"));
    edit->setToolTip(QStringLiteral("Edit purchase order"));
    rowActions->addWidget(view);
    rowActions->addWidget(edit);
    rowActions->addStretch(1);
    column->addWidget(_rowActions);

    _frame = placeInOverview(this,
                             {.sectionLabel = QStringLiteral("Purchases"),
                              .accent = backofficeAccent(this),
                              .headline = QStringLiteral("Purchase orders and receiving"),
                              .description = QStringLiteral("Track supplier orders, payment type, due dates, and goods "
                                                            "received without leaving the purchasing workspace.")},
                             body);
    connect(create, &QPushButton::clicked, this,
            [this] { rt::startDetached(createPurchaseOrder(_context, this), QStringLiteral("create a purchase order")); });
    connect(queue, &QPushButton::clicked, this,
            [this] { rt::startDetached(showReceivingQueue(_context, this), QStringLiteral("show the receiving queue")); });
    connect(suppliers, &QPushButton::clicked, this,
            [this] { rt::startDetached(manageSuppliers(_services, this), QStringLiteral("manage suppliers")); });
    // Shared by the View button and by activating a table row. It ignores the index that the
    // activated signal carries and reads the current row, and it does nothing when no order is
    // selected.
    auto showDetails = [this] {
        if (const auto order = selectedOrder())
            rt::startDetached(showPurchaseOrderDetails(_context, *order, this), QStringLiteral("show a purchase order"));
    };
    connect(view, &QPushButton::clicked, this, showDetails);
    connect(_table, &QTableView::activated, this, showDetails);
    connect(edit, &QPushButton::clicked, this, [this] {
        if (const auto order = selectedOrder())
            rt::startDetached(editPurchaseOrder(_context, *order, this), QStringLiteral("edit a purchase order"));
    });
    // The selection model belongs to the model set on the table, so this must come after
    // makeTable. Setting another model later would replace the selection model and leave the row
    // actions without updates.
    connect(_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &PurchasesPage::updateRowActions);
    context.tutorialTargets.attach(tutorial::tutorial_keys::kPurchaseTools, toolbar);
    // An order chosen in the global search opens here, by its id.
    connect(&context.search, &GlobalSearch::purchaseOrderRequested, this, [this](const QString& id) {
        // Only orders already in the active business's list can be found; for an id that is not
        // among them, nothing opens.
        const BusinessWorkspace* business = _services.activeBusiness();
        if (!business) return;
        for (const PurchaseOrder& order : business->purchaseOrders) {
            if (order.id != id) continue;
            rt::startDetached(showPurchaseOrderDetails(_context, order, this), QStringLiteral("show a purchase order"));
            return;
        }
    });
    watchWorkspaces(this, context);
    scheduleRefresh();
}

// Uses two separate states: the buttons are hidden when the table has no rows, and shown but
// disabled when there are rows and none is current. With five orders and no current row, they are
// visible and greyed out.
void PurchasesPage::updateRowActions() {
    _rowActions->setVisible(_model->rowCount() > 0);
    _rowActions->setEnabled(selectedOrder().has_value());
}

// Maps the current table row to the order at the same position in the business's list, which holds
// because refresh() appends one row per order without skipping. It returns a copy, so a dialog
// opened from it does not depend on the list staying unchanged.
std::optional<PurchaseOrder> PurchasesPage::selectedOrder() const {
    const BusinessWorkspace* business = _services.activeBusiness();
    const int row = _table->currentIndex().row();
    if (!business || row < 0 || row >= business->purchaseOrders.size()) return std::nullopt;
    return business->purchaseOrders[row];
}

// Rebuilds the chips and all rows from the active business; with none active, the page keeps its
// earlier content.
void PurchasesPage::refresh() {
    const BusinessWorkspace* business = _services.activeBusiness();
    if (!business) return;
    _frame->setMetricChips({metricTile(this, QStringLiteral("Orders"), QString::number(business->purchaseOrders.size())),
                            metricTile(this, QStringLiteral("Suppliers"), QString::number(business->suppliers.size()))});
    QList<QStringList> rows;
    rows.reserve(business->purchaseOrders.size());
    for (const PurchaseOrder& order : business->purchaseOrders) {
        // Supplier, payment type, status and item count are joined into the single Details cell,
        // with the payment type's name in capitals, so "cash" would read "CASH".
        rows.append({order.id, order.productSummary(),
                     QStringList{supplier_rules::supplierName(*business, order.supplierId),
                                 enumName(order.paymentType).toUpper(), purchase_labels::statusLabel(order.status),
                                 purchase_labels::itemCount(order.itemQuantity())}
                         .join(QStringLiteral(" • ")),
                     _services.money(order.total)});
    }
    _model->setRows(rows);
    _table->setVisible(!rows.isEmpty());
    _empty->setVisible(rows.isEmpty());
    // Comes last because it reads the model's new row count and the current row, and replacing the
    // rows can change both.
    updateRowActions();
}

}  // namespace quorvel_app::backoffice::ui
