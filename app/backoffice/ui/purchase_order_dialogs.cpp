/*
 * Lets the user create, edit, receive and look through purchase orders. The create, edit and
 * receive dialogs share a frame that can be parked under a chip and that remembers the owner it
 * was opened for; they gather typed text in a form, have the order services check it, and await
 * the store. The functions at the end open the dialogs as coroutines, and a parked dialog takes
 * precedence over a new create, edit or receive one. The receiving queue leads on to details,
 * receiving and editing, and hands down a refresh callback that redraws it after a delivery.
 * Dialogs can vanish during an await, so code that resumes tests for that before touching them.
 */
#include "app/backoffice/ui/purchase_order_dialogs.h"

#include "app/page_contract/page_context.h"
#include "app/model/report_dates.h"
#include "app/backoffice/supplier_directory.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/ui_kit/app_theme.h"
#include "app/state/session_state.h"
#include "app/page_contract/navigation_state.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"

#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::backoffice::ui {

using namespace purchase_rules;
using namespace purchase_labels;

namespace {

// An empty text passes, which lets a quantity cell be cleared. "12" passes too, while "-1" and
// "1.5" do not.
bool isDigits(const QString& text) {
    for (QChar c : text)
        if (!c.isDigit()) return false;
    return true;
}

// One text serves as label, tooltip and accessible name, so code that renames such a button has to
// change all three, as the maximize handler does.
QToolButton* titleButton(const QString& name) {
    auto* b = new QToolButton;
    b->setText(name);
    b->setToolTip(name);
    b->setAccessibleName(name);
    return b;
}

// Opening any order dialog while one is parked brings the parked one back.
bool restoreParked(PageContext& context) {
    // A true result tells the caller to stop: whatever it was asked to open gives way to the
    // parked dialog.
    NavigationState& navigation = context.navigation;
    if (!navigation.hasParkedPurchaseOrder()) return false;
    navigation.restoreParkedPurchaseOrder();
    return true;
}

// Waits until the dialog is finished (not when it is parked), then drops it.
QCoro::Task<int> runDialog(QDialog* dialog) {
    // The dialog can be destroyed along with its parent during the wait; the guard is then null
    // and there is nothing left to drop.
    QPointer<QDialog> guard(dialog);
    auto waiting = ui_kit::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    // deleteLater leaves the destruction to the event loop, so dialog code still on the call stack
    // can finish first.
    if (guard) guard->deleteLater();
    co_return result;
}

}  // namespace

// --- frame -------------------------------------------------------------------

PurchaseOrderDialog::PurchaseOrderDialog(PageContext& context, QString title, QWidget* parent)
    : ui_kit::Dialog(parent, title), _services(context.backoffice), _navigation(context.navigation),
      _owner(_services.orders().currentOwner()), _title(std::move(title)) {
    // The order's own head carries the title with its window buttons.
    setHeadingVisible(false);
    QVBoxLayout* outer = body();
    auto* titleRow = new QHBoxLayout;
    QLabel* heading = textLabel(_title);
    heading->setFont(app_theme::font(app_theme::TextStyle::dialogTitle));
    titleRow->addWidget(heading, 1);
    QToolButton* minimizeButton = titleButton(QStringLiteral("Minimize"));
    auto* maximizeButton = titleButton(QStringLiteral("Maximize"));
    QToolButton* closeButton = titleButton(QStringLiteral("Close"));
    titleRow->addWidget(minimizeButton);
    titleRow->addWidget(maximizeButton);
    titleRow->addWidget(closeButton);
    outer->addLayout(titleRow);
    _maximize = nullptr;
    connect(minimizeButton, &QToolButton::clicked, this, &PurchaseOrderDialog::minimize);
    connect(maximizeButton, &QToolButton::clicked, this, [this, maximizeButton] {
        // Toggled first, so the text names what the next press will do: "Restore" while the dialog
        // is maximized.
        toggleMaximize();
        const QString text = _maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize");
        maximizeButton->setText(text);
        maximizeButton->setToolTip(text);
        maximizeButton->setAccessibleName(text);
    });
    // Closing rejects the dialog and so ends the wait of whoever opened it, unlike minimizing,
    // which merely hides it.
    connect(closeButton, &QToolButton::clicked, this, &QDialog::reject);
    _content = new QVBoxLayout;
    outer->addLayout(_content, 1);

    // A parked dialog belongs to the business and user it was opened for: a
    // switch or a sign-out ends it, so it can never save into another one.
    auto dropWhenParked = [this] {
        // A dialog that is not parked is left alone here, and so is a parked one whose owner still
        // has no problem.
        if (!_parked || !_services.orders().ownerProblem(_owner)) return;
        // The navigation entry goes first, so no chip is left for a dialog that is ending. The
        // reject then ends the wait of its opener, which disposes of it.
        _navigation.dropParkedPurchaseOrder();
        reject();
    };
    connect(&context.workspaces, &WorkspacesState::activeBusinessChanged, this, dropWhenParked);
    connect(&context.session, &SessionState::accessChanged, this, dropWhenParked);
}

// Hides the dialog without finishing it, so the coroutine that opened it stays suspended and the
// typed values stay in the widgets. The callback registered below is the way back: it clears
// _parked and shows the dialog again.
void PurchaseOrderDialog::minimize() {
    _parked = true;
    hide();
    // Opened over the Receiving Queue, it waits under the chip beyond the
    // queue's closing, with what was typed.
    keepBeyondOpener();
    // The callback may be kept longer than the dialog lives; it then does nothing.
    QPointer<PurchaseOrderDialog> self(this);
    _navigation.parkPurchaseOrder(_title, [self] {
        if (!self) return;
        self->_parked = false;
        self->show();
        self->raise();
        self->activateWindow();
    });
}

// _maximized is the dialog's own record and is not read from the window, so a change of size state
// has to pass through here for the button's text to stay right.
void PurchaseOrderDialog::toggleMaximize() {
    _maximized = !_maximized;
    if (_maximized) {
        showMaximized();
    } else {
        showNormal();
    }
}

void PurchaseOrderDialog::showError(const QString& text) {
    setError(text);
}

// Splits the outcome of composing: a problem is shown in the dialog and gives nothing back, on
// which the save methods stop; an order clears the message left by an earlier refusal and is moved
// out.
std::optional<PurchaseOrder> PurchaseOrderDialog::orderOrProblem(std::variant<PurchaseOrder, OrderProblem> composed) {
    if (const auto* problem = std::get_if<OrderProblem>(&composed)) {
        // Above the buttons, timed ones too: a message floating at the
        // window's foot would lie behind a dialog as tall as the window.
        showError(problem->message);
        return std::nullopt;
    }
    showError(QString());
    return std::get<PurchaseOrder>(std::move(composed));
}

// --- create ------------------------------------------------------------------

CreateOrderModel::CreateOrderModel(QList<Product> products, QObject* parent) : QAbstractTableModel(parent) {
    _rows.reserve(products.size());
    // The list was passed by value, so its products can be moved into the rows. The price text is
    // made before the move, since afterwards the product's contents can no longer be relied on.
    // Each row starts with no quantity and a locked price.
    for (Product& product : products) {
        const QString price = priceText(product.purchasePrice);
        _rows.append({std::move(product), QString(), price, false});
    }
}

int CreateOrderModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }
int CreateOrderModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant CreateOrderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row& row = _rows[index.row()];
    // The edit role returns the same text as the display, so a cell's editor opens with what was
    // shown.
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
            case product: return row.product.name;
            case price: return row.priceText;
            case quantity: return row.quantityText;
        }
    }
    // Shown just while the price is locked, as a pointer to unlocking it.
    if (role == Qt::ToolTipRole && index.column() == price && !row.unlocked)
        return QStringLiteral("Edit purchase price for %1").arg(row.product.name);
    return {};
}

// Refuses by returning false, which leaves the cell as it was: a quantity with anything but
// digits, a locked price, or the product column. An empty quantity is accepted and takes the row
// out of typedRows. Price text is kept as typed.
bool CreateOrderModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const QString text = value.toString();
    if (index.column() == quantity) {
        if (!isDigits(text)) return false;
        _rows[index.row()].quantityText = text;
    } else if (index.column() == price && _rows[index.row()].unlocked) {
        _rows[index.row()].priceText = text;
    } else {
        return false;
    }
    emit dataChanged(index, index);
    // Separate from dataChanged, which unlockPrice also emits though no amount has changed; the
    // dialog's total follows this signal.
    emit edited();
    return true;
}

// Has to agree with setData: a cell offered for editing here must be one that setData accepts.
Qt::ItemFlags CreateOrderModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.column() == quantity || (index.column() == price && _rows[index.row()].unlocked)) f |= Qt::ItemIsEditable;
    return f;
}

QVariant CreateOrderModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case product: return QStringLiteral("Product");
        case price: return QStringLiteral("Purchase price");
        case quantity: return QStringLiteral("Qty");
    }
    return {};
}

// Ignores a row outside the list. The price text stays the same, but dataChanged makes views
// refresh the cell, whose tooltip and editing state have changed.
void CreateOrderModel::unlockPrice(int row) {
    if (row < 0 || row >= _rows.size()) return;
    _rows[row].unlocked = true;
    emit dataChanged(index(row, price), index(row, price));
}

// Goes through setData, so it meets the same digit test and sends the same signals as typing. A
// row out of range yields an invalid index and changes nothing.
void CreateOrderModel::setQuantity(int row, const QString& text) { setData(index(row, quantity), text, Qt::EditRole); }
void CreateOrderModel::setPrice(int row, const QString& text) {
    // Unlocked first, because setData refuses a locked price.
    unlockPrice(row);
    setData(index(row, price), text, Qt::EditRole);
}

// Collects the rows with some quantity text, including those the search currently hides. With
// quantities "", "0" and "5" it returns two rows, since "0" counts as typed.
QList<CreateOrderRow> CreateOrderModel::typedRows() const {
    QList<CreateOrderRow> rows;
    for (const Row& row : _rows)
        if (!row.quantityText.isEmpty()) rows.append({row.product, row.quantityText, row.priceText});
    return rows;
}

// Filters the create dialog's products by its search.
class ProductSearchFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setSearch(const QString& search) {
        _search = search;
        // Makes the proxy ask filterAcceptsRow again for the source rows with the new search.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        // The cast holds because the dialog gives this filter a CreateOrderModel as its source.
        // row already counts in that source, so it needs no mapping.
        auto* model = static_cast<CreateOrderModel*>(sourceModel());
        return matchesCreateSearch(model->productAt(row), _search);
    }

private:
    QString _search;
};

CreatePurchaseOrderDialog::CreatePurchaseOrderDialog(PageContext& context, QWidget* parent)
    : PurchaseOrderDialog(context, QStringLiteral("Create Purchase Order"), parent) {
    setObjectName(QStringLiteral("createPurchaseOrderDialog"));
    resize(620, 640);
    const BusinessWorkspace* business = _services.activeBusiness();
    // Without an active business the dialog still opens, with no products and just the placeholder
    // among the suppliers.
    const QList<Product> products = business ? business->products : QList<Product>{};

    auto* form = new QFormLayout;
    _supplier = new QComboBox;
    _supplier->setAccessibleName(QStringLiteral("Supplier"));
    // Carries an empty id, which save() turns into no supplier at all.
    _supplier->addItem(QStringLiteral("Select supplier"), QString());
    QSet<QString> seen;
    if (business) {
        for (const Supplier& supplier : business->suppliers) {
            // A supplier id that occurs twice is listed once, under the first name found.
            if (seen.contains(supplier.id)) continue;
            seen.insert(supplier.id);
            _supplier->addItem(supplier.name, supplier.id);
        }
    }
    // Entry 0 is the placeholder, so a count above 1 means there is a real supplier, and the first
    // one is chosen.
    if (_supplier->count() > 1) _supplier->setCurrentIndex(1);
    form->addRow(QStringLiteral("Supplier"), _supplier);
    _search = new QLineEdit;
    _search->setAccessibleName(QStringLiteral("Search products"));
    _search->setPlaceholderText(QStringLiteral("Name, code, category, or tag"));
    _search->setClearButtonEnabled(true);
    form->addRow(QStringLiteral("Search products"), _search);
    content()->addLayout(form);
    content()->addWidget(textLabel(QStringLiteral("Items")));

    // The model holds every product, and the table shows it through the filter. Rows taken from
    // the table are therefore filter rows and need mapping before they reach the model.
    _model = new CreateOrderModel(products, this);
    auto* filter = new ProductSearchFilter(this);
    filter->setSourceModel(_model);
    _filter = filter;
    _table = makeTable(_filter, QStringLiteral("Items"));
    _table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    _table->setMinimumHeight(260);
    content()->addWidget(_table, 1);
    // The text is settled once, as the product list is fixed when the dialog is built; the search
    // handler below just shows or hides it.
    QLabel* empty = textLabel(products.isEmpty() ? QStringLiteral("No products available")
                                                 : QStringLiteral("No matching products"));
    empty->setVisible(products.isEmpty());
    content()->addWidget(empty);
    QPushButton* unlock = button(QStringLiteral("Edit purchase price"));
    content()->addWidget(unlock, 0, Qt::AlignLeft);

    _payment = new QComboBox;
    _payment->setAccessibleName(QStringLiteral("Payment type"));
    _payment->addItems({QStringLiteral("Cash"), QStringLiteral("Credit")});
    _dueDate = new QLineEdit;
    _dueDate->setAccessibleName(QStringLiteral("Due date"));
    _dueDate->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    _dueDate->setFixedWidth(210);
    // Hidden to match the payment box, which starts at Cash.
    _dueDate->hide();
    _total = textLabel(QString());
    _total->setObjectName(QStringLiteral("orderTotal"));
    // Payment, due date and total sit in the foot beside the actions: the
    // items scroll, never they.
    buttonRow()->insertWidget(0, _payment);
    buttonRow()->insertWidget(1, _dueDate);
    buttonRow()->insertWidget(2, _total, 1);
    _create = addCancelAndConfirm(QStringLiteral("Create PO"));

    connect(_search, &QLineEdit::textChanged, this, [this, filter, empty](const QString& text) {
        filter->setSearch(text);
        empty->setVisible(_model->rowCount() == 0 || filter->rowCount() == 0);
    });
    connect(unlock, &QPushButton::clicked, this, [this] {
        // The table's row is a row of the filtered list: after a search, its row 0 may be row 12
        // of the model, so it is mapped back before the price is unlocked.
        const QModelIndex current = _table->currentIndex();
        if (current.isValid()) _model->unlockPrice(_filter->mapToSource(current).row());
    });
    // Index 1 is Credit, from the order in which the entries were added; save() relies on the same
    // order.
    connect(_payment, &QComboBox::currentIndexChanged, this, [this](int index) { _dueDate->setVisible(index == 1); });
    connect(_model, &CreateOrderModel::edited, this, [this] { updateTotal(); });
    connect(_create, &QPushButton::clicked, this, [this] { rt::startDetached(save(), QStringLiteral("create a purchase order")); });
    updateTotal();
}

// Rebuilds the form's rows from the model each time, because the total is calculated from the
// form. The constructor calls it once at the end, so a total is shown before anything is typed.
void CreatePurchaseOrderDialog::updateTotal() {
    _form.rows = _model->typedRows();
    setLabelText(_total, QStringLiteral("Total: ") + _services.money(PurchaseOrders::createTotal(_form)));
}

// Copies the widgets into the form, has an order composed from it, and then stores that order for
// the owner remembered at opening. If composing is refused, the reason is shown and nothing is
// stored; if storing fails, the dialog stays open with its button enabled again.
QCoro::Task<> CreatePurchaseOrderDialog::save() {
    const rt::LifetimeToken alive = _lifetime.token();
    _form.rows = _model->typedRows();
    const QString supplier = _supplier->currentData().toString();
    _form.supplierId = supplier.isEmpty() ? std::nullopt : std::optional<QString>(supplier);
    _form.paymentType = _payment->currentIndex() == 1 ? PurchasePaymentType::credit : PurchasePaymentType::cash;
    _form.dueDateText = _dueDate->text();
    const std::optional<PurchaseOrder> composed = orderOrProblem(_services.orders().composeNewOrder(_form));
    if (!composed) co_return;
    const PurchaseOrder order = *composed;
    // Off during the wait, so a second press cannot create a second order.
    _create->setEnabled(false);
    auto saving = _services.orders().saveOrder(order, _owner);
    const bool saved = co_await std::move(saving);
    // The dialog may have been destroyed while the order was being stored; no member is touched
    // before this test.
    if (!alive) co_return;
    _create->setEnabled(true);
    // A stored order closes the dialog and is announced only if the dialog still accepts a save
    // and someone is signed in.
    if (saved && isOpenForSave() && _services.services().session.isSignedIn()) {
        accept();
        _services.notifier().showMessage(QStringLiteral("Purchase order %1 created").arg(order.id));
    }
}

// --- edit --------------------------------------------------------------------

namespace {

// The edit dialog's lines over its form.
class EditLinesModel : public QAbstractTableModel {
public:
    // Keeps references to the dialog's form, received counts and unlocked codes. Edits therefore
    // land straight in the form, and save() has no rows to collect; in turn, those members must
    // exist for as long as the model is in use.
    EditLinesModel(EditOrderForm& form, const QHash<QString, qint64>& received, const QSet<QString>& unlocked,
                   QObject* parent)
        : QAbstractTableModel(parent), _form(form), _received(received), _unlocked(unlocked) {}
    // The caller has already changed the form's rows. The reset makes views drop their indexes and
    // read everything again, so the table has no current row afterwards.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_form.rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole))
            return {};
        const EditOrderRow& row = _form.rows[index.row()];
        switch (index.column()) {
            case 0: return row.productName;
            // value() gives 0 for a code without an entry, so a product added in this dialog reads
            // "0 already received".
            case 1: return QStringLiteral("%1 | %2 already received").arg(row.productCode).arg(_received.value(row.productCode));
            case 2: return row.quantityText;
            default: return row.priceText;
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole) return false;
        EditOrderRow& row = _form.rows[index.row()];
        // A quantity needs digits or nothing at all. A price is tested through flags(), which
        // keeps the locking rule in one place.
        if (index.column() == 2 && isDigits(value.toString())) {
            row.quantityText = value.toString();
        } else if (index.column() == 3 && (flags(index) & Qt::ItemIsEditable)) {
            row.priceText = value.toString();
        } else {
            return false;
        }
        emit dataChanged(index, index);
        return true;
    }
    // The quantity can be edited on every line, even one partly received. The price needs both
    // conditions: with 0 received and the code unlocked it can be edited, with 3 received it
    // cannot, unlocked or not.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        const EditOrderRow& row = _form.rows[index.row()];
        if (index.column() == 2) f |= Qt::ItemIsEditable;
        if (index.column() == 3 && _received.value(row.productCode) < 1 && _unlocked.contains(row.productCode))
            f |= Qt::ItemIsEditable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        // One header for each of the four columns that columnCount reports; a new column needs an
        // entry here too.
        static const char* headers[] = {"Product", "Received", "Ordered", "Purchase price"};
        return QString::fromUtf8(headers[section]);
    }

private:
    EditOrderForm& _form;
    const QHash<QString, qint64>& _received;
    const QSet<QString>& _unlocked;
};

}  // namespace

// The received counts are filled before _addLines, which uses them to set its buttons. The payment
// handler is connected after _addOrderFields has chosen the first value, so that method sets the
// due date row's visibility itself.
EditPurchaseOrderDialog::EditPurchaseOrderDialog(PageContext& context, const PurchaseOrder& order,
                                                 QWidget* parent)
    : PurchaseOrderDialog(context, QStringLiteral("Edit PO %1").arg(order.id), parent),
      _form(PurchaseOrders::editFormFor(order)) {
    setObjectName(QStringLiteral("editPurchaseOrderDialog"));
    resize(740, 600);
    for (const POLine& line : order.lines) _received.insert(line.productCode, line.receivedQuantity);
    const BusinessWorkspace* business = _services.activeBusiness();
    auto* form = new QFormLayout;
    _addOrderFields(form, order, business);
    _addProductSearch(form, business);
    content()->addLayout(form);
    _addLines();
    _saveButton = addCancelAndConfirm(QStringLiteral("Save changes"));
    connect(_payment, &QComboBox::currentIndexChanged, this,
            [this, form](int index) { form->setRowVisible(_dueDate, index == 1); });
    connect(_saveButton, &QPushButton::clicked, this,
            [this] { rt::startDetached(save(), QStringLiteral("save a purchase order")); });
}

void EditPurchaseOrderDialog::_addOrderFields(QFormLayout* form, const PurchaseOrder& order,
                                              const BusinessWorkspace* business) {
    _supplier = new QComboBox;
    _supplier->setAccessibleName(QStringLiteral("Supplier"));
    // Carries an invalid value rather than an empty text; save() tells "no supplier" by that.
    _supplier->addItem(QStringLiteral("No supplier"), QVariant());
    // Stays 0 when the order has no supplier or its supplier is not in the list. save() treats the
    // second case separately.
    int chosen = 0;
    if (business) {
        for (const Supplier& supplier : business->suppliers) {
            _supplier->addItem(supplier.name, supplier.id);
            // The entry has just been added, so it is the last one: if the second supplier
            // matches, the count is 3 and chosen becomes 2. Testing for 0 keeps the first match.
            if (order.supplierId == supplier.id && chosen == 0) chosen = _supplier->count() - 1;
        }
    }
    _supplier->setCurrentIndex(chosen);
    form->addRow(QStringLiteral("Supplier"), _supplier);
    _payment = new QComboBox;
    _payment->setAccessibleName(QStringLiteral("Payment type"));
    _payment->addItems({QStringLiteral("Cash"), QStringLiteral("Credit")});
    _payment->setCurrentIndex(order.paymentType == PurchasePaymentType::credit ? 1 : 0);
    form->addRow(QStringLiteral("Payment type"), _payment);
    _dueDate = new QLineEdit(_form.dueDateText);
    _dueDate->setAccessibleName(QStringLiteral("Due date"));
    _dueDate->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    form->addRow(QStringLiteral("Due date"), _dueDate);
    // The row, label included: a cash order has no due date.
    form->setRowVisible(_dueDate, order.paymentType == PurchasePaymentType::credit);
}

// "Add another product": suggestions "<name> (<code>)"; choosing one adds its line.
void EditPurchaseOrderDialog::_addProductSearch(QFormLayout* form, const BusinessWorkspace* business) {
    auto* addSearch = new QLineEdit;
    addSearch->setAccessibleName(QStringLiteral("Add another product"));
    addSearch->setPlaceholderText(QStringLiteral("Search name, SKU, or barcode"));
    form->addRow(QStringLiteral("Add another product"), addSearch);
    // Builds the suggestions and later finds the product again from the chosen text, since the
    // completer hands back text alone. Both uses must produce the same form.
    const auto suggestion = [](const Product& product) {
        return QStringLiteral("%1 (%2)").arg(product.name, product.productCode);
    };
    QStringList suggestions;
    if (business)
        for (const Product& product : business->products) suggestions.append(suggestion(product));
    auto* completer = new QCompleter(suggestions, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Matches anywhere in the suggestion, so typing A17 finds "Soap (A17)" by its code.
    completer->setFilterMode(Qt::MatchContains);
    addSearch->setCompleter(completer);
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this, addSearch, suggestion](const QString& text) {
                // Looked up again when a suggestion is chosen, since the business may have changed
                // since the dialog opened. A text that no longer fits a product adds nothing, and
                // the first that fits is taken.
                const BusinessWorkspace* active = _services.activeBusiness();
                if (!active) return;
                for (const Product& product : active->products) {
                    if (suggestion(product) == text) {
                        addProduct(product);
                        break;
                    }
                }
                // Queued, because the completer itself writes the chosen text into the field;
                // clearing it at once could be undone by that.
                QMetaObject::invokeMethod(addSearch, &QLineEdit::clear, Qt::QueuedConnection);
            });
}

// The lines' table (or a note when there are none) with "Edit purchase
// price" and "Remove product", both refused for a line already received.
void EditPurchaseOrderDialog::_addLines() {
    auto* model = new EditLinesModel(_form, _received, _unlocked, this);
    _model = model;
    _table = makeTable(_model, QStringLiteral("Items"));
    _table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    content()->addWidget(_table, 1);
    auto* empty = textLabel(QStringLiteral("This purchase order has no products."));
    content()->addWidget(empty);
    auto* lineButtons = new QHBoxLayout;
    QPushButton* unlock = button(QStringLiteral("Edit purchase price"));
    QPushButton* remove = button(QStringLiteral("Remove product"));
    lineButtons->addWidget(unlock);
    lineButtons->addWidget(remove);
    lineButtons->addStretch(1);
    content()->addLayout(lineButtons);
    // Sets everything that depends on the current line: both buttons, their tooltips, and whether
    // the table or the note is shown. It holds for one moment, so the handlers below call it again
    // after each change.
    auto updateButtons = [this, unlock, remove, empty] {
        const int row = _table->currentIndex().row();
        // The row is -1 when no line is current, which disables both buttons.
        const bool valid = row >= 0 && row < _form.rows.size();
        const bool received = valid && _received.value(_form.rows[row].productCode) > 0;
        unlock->setEnabled(valid && !received);
        remove->setEnabled(valid && !received);
        unlock->setToolTip(received ? QStringLiteral("Price locked after receiving stock")
                                    : QStringLiteral("Edit purchase price"));
        remove->setToolTip(received ? QStringLiteral("Received lines cannot be removed")
                                    : QStringLiteral("Remove product"));
        empty->setVisible(_form.rows.isEmpty());
        _table->setVisible(!_form.rows.isEmpty());
    };
    connect(_table->selectionModel(), &QItemSelectionModel::currentChanged, this, updateButtons);
    connect(unlock, &QPushButton::clicked, this, [this, updateButtons] {
        const int row = _table->currentIndex().row();
        // Remembers the product code, not the row, so the lock stays open when lines above are
        // removed, or when the product is removed and added again.
        if (row >= 0 && row < _form.rows.size()) _unlocked.insert(_form.rows[row].productCode);
        updateButtons();
    });
    connect(remove, &QPushButton::clicked, this, [this, updateButtons] {
        const int row = _table->currentIndex().row();
        // Tests the line again, so a received line is not removed even if the button's state is
        // out of date.
        if (row < 0 || row >= _form.rows.size() || _received.value(_form.rows[row].productCode) > 0) return;
        _form.rows.removeAt(row);
        // The reset behind this clears the current row without a currentChanged signal, which is
        // why updateButtons is called by hand afterwards.
        reloadLines();
        updateButtons();
    });
    updateButtons();
}

// The cast relies on _addLines having stored an EditLinesModel in _model.
void EditPurchaseOrderDialog::reloadLines() { static_cast<EditLinesModel*>(_model)->reload(); }

// A product already on the order is left as it is, with its quantity and price. A new one is
// appended with quantity 1 and the product's own purchase price.
void EditPurchaseOrderDialog::addProduct(const Product& product) {
    for (const EditOrderRow& row : _form.rows)
        if (row.productCode == product.productCode) return;
    _form.rows.append({product.productCode, product.name, QStringLiteral("1"), priceText(product.purchasePrice)});
    reloadLines();
    // _addLines hides the table while the order has no lines, so the first product added has to
    // bring it back.
    _table->setVisible(true);
}

// Works as the create dialog's save, with two differences: the lines are already in the form, and
// the owner is checked before anything is composed.
QCoro::Task<> EditPurchaseOrderDialog::save() {
    const rt::LifetimeToken alive = _lifetime.token();
    // The id is left alone just when "No supplier" is shown, the form has an id and that id's name
    // comes out as Unknown. So an order for a deleted supplier keeps it, while choosing "No
    // supplier" in place of a listed one clears the id.
    const QVariant supplier = _supplier->currentData();
    // An order whose supplier is no longer listed keeps its id until another is chosen.
    if (_supplier->currentIndex() != 0 || !_form.supplierId || _services.activeBusiness() == nullptr ||
        supplier_rules::supplierName(*_services.activeBusiness(), _form.supplierId) != QStringLiteral("Unknown"))
        _form.supplierId = supplier.isValid() ? std::optional<QString>(supplier.toString()) : std::nullopt;
    _form.paymentType = _payment->currentIndex() == 1 ? PurchasePaymentType::credit : PurchasePaymentType::cash;
    _form.dueDateText = _dueDate->text();
    // Comes before composing, so a change of business or user is reported as that and not as a
    // fault in the order. The dialog stays open.
    if (const auto problem = _services.orders().ownerProblem(_owner)) {
        _services.notifier().showMessage(problem->message, quorvel_app::shownFor(problem->durationMs));
        co_return;
    }
    const std::optional<PurchaseOrder> composed = orderOrProblem(_services.orders().composeEditedOrder(_form));
    if (!composed) co_return;
    const PurchaseOrder order = *composed;
    _saveButton->setEnabled(false);
    auto saving = _services.orders().saveOrder(order, _owner);
    const bool saved = co_await std::move(saving);
    // Guards the button and the flag below, which are gone if the dialog was destroyed during the
    // wait.
    if (!alive) co_return;
    _saveButton->setEnabled(true);
    if (saved && isOpenForSave()) {
        // Set before accept(), which ends the wait in editPurchaseOrder, where savedOk() is read.
        _saved = true;
        accept();
    }
}

// --- receive -----------------------------------------------------------------

namespace {

// Pairs by position: row i shows line i of the order and edits quantity text i of the form, so the
// form needs one text per line before the model is used. Order and form are references to the
// dialog's members.
class ReceiveLinesModel : public QAbstractTableModel {
public:
    ReceiveLinesModel(const PurchaseOrder& order, ReceiveForm& form, BackofficeFeature& services, QObject* parent)
        : QAbstractTableModel(parent), _order(order), _form(form), _services(services) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_order.lines.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const POLine& line = _order.lines[index.row()];
        // A hint for the person typing; setData tests for digits and does not compare with this
        // figure.
        if (role == Qt::ToolTipRole && index.column() == 1) return QStringLiteral("Up to %1").arg(line.remaining());
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
        if (index.column() == 0)
            return PurchaseReceiving::lineDescription(line) + QStringLiteral("\nAgreed purchase price: ") +
                   _services.money(line.unitPrice);
        return _form.quantityTexts.value(index.row());
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        // Empty text passes the digit test, so the cell can be cleared before a new number is
        // typed.
        if (role != Qt::EditRole || index.column() != 1 || !isDigits(value.toString())) return false;
        _form.quantityTexts[index.row()] = value.toString();
        emit dataChanged(index, index);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.column() == 1) f |= Qt::ItemIsEditable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? QStringLiteral("Item") : QStringLiteral("New delivery");
    }

private:
    const PurchaseOrder& _order;
    ReceiveForm& _form;
    BackofficeFeature& _services;
};

}  // namespace

// The title is built in the base's initializer, which runs before the order is moved into _order;
// after the move, order.id could no longer be relied on.
ReceivePurchaseOrderDialog::ReceivePurchaseOrderDialog(PageContext& context, PurchaseOrder order,
                                                       std::function<void()> onApplied, QWidget* parent)
    : PurchaseOrderDialog(context, QStringLiteral("Receive PO %1").arg(order.id), parent),
      _order(std::move(order)),
      _onApplied(std::move(onApplied)) {
    setObjectName(QStringLiteral("receivePurchaseOrderDialog"));
    resize(620, 480);
    // One "0" for each line, added before the model that reads them by row is made.
    for (qsizetype i = 0; i < _order.lines.size(); ++i) _form.quantityTexts.append(QStringLiteral("0"));
    content()->addWidget(textLabel(QStringLiteral("Enter only the quantities included in this delivery.")));
    _location = new QComboBox;
    _location->setAccessibleName(QStringLiteral("Receiving location"));
    _location->addItems({locationLabel(PurchaseReceivingLocation::shop), locationLabel(PurchaseReceivingLocation::warehouse)});
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Receiving location"), _location);
    content()->addLayout(form);
    _table = makeTable(new ReceiveLinesModel(_order, _form, _services, this), QStringLiteral("Order lines"));
    _table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    _table->setWordWrap(true);
    // The item texts hold a line break, so the rows are fitted to their contents to show both
    // lines.
    _table->resizeRowsToContents();
    content()->addWidget(_table, 1);
    // The actions stay in the dialog's foot, below its refusal: the lines scroll, never they.
    _receive = addCancelAndConfirm(QStringLiteral("Receive into Shop"));
    connect(_location, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Follows the order of the entries above: 0 is the shop, 1 the warehouse. The button names
        // the target, so its text and accessible name change along with it.
        _form.location = index == 1 ? PurchaseReceivingLocation::warehouse : PurchaseReceivingLocation::shop;
        const QString text = QStringLiteral("Receive into ") + locationLabel(_form.location);
        _receive->setText(text);
        _receive->setAccessibleName(text);
    });
    connect(_receive, &QPushButton::clicked, this,
            [this] { rt::startDetached(save(), QStringLiteral("receive a purchase order")); });
}

// Passes the order's id, the typed quantities and the remembered owner to the receiving service,
// then acts on the outcome. When applied, the dialog closes with its button still off; otherwise
// the button comes back and any reason is shown.
QCoro::Task<> ReceivePurchaseOrderDialog::save() {
    const rt::LifetimeToken alive = _lifetime.token();
    // The button stays off while the delivery is being stored, so one press
    // records it once.
    _receive->setEnabled(false);
    // Lets the service ask whether the dialog is still open for saving, even once it has been
    // destroyed; the answer is then no.
    QPointer<ReceivePurchaseOrderDialog> self(this);
    auto receiving = _services.receiving().receive(
        _order.id, _form, _owner, [self] { return self && self->isOpenForSave(); }, _onApplied);
    const ReceiveResult result = co_await std::move(receiving);
    if (!alive) co_return;
    if (result.outcome == ReceiveOutcome::applied) {
        accept();
        co_return;
    }
    _receive->setEnabled(true);
    // Above the buttons, as the order dialogs' refusals.
    if (!result.error.isEmpty()) showError(result.error);
}

// --- opening -----------------------------------------------------------------

QCoro::Task<> createPurchaseOrder(PageContext& context, QWidget* parent) {
    if (restoreParked(context)) co_return;
    auto* dialog = new CreatePurchaseOrderDialog(context, parent);
    co_await runDialog(dialog);
}

// The order is taken by value, so it stays valid in the coroutine for the message after the wait.
QCoro::Task<> editPurchaseOrder(PageContext& context, PurchaseOrder order, QWidget* parent) {
    BackofficeFeature& services = context.backoffice;
    if (restoreParked(context)) co_return;
    // Not run through runDialog, because savedOk() has to be read between the end of the wait and
    // the disposal of the dialog.
    QPointer<EditPurchaseOrderDialog> dialog = new EditPurchaseOrderDialog(context, order, parent);
    auto waiting = ui_kit::openAndWait(dialog);
    co_await std::move(waiting);
    // A dialog destroyed during the wait can no longer say whether it saved, so no message is
    // shown.
    if (!dialog) co_return;
    const bool saved = dialog->savedOk();
    dialog->deleteLater();
    if (saved && context.session.isSignedIn()) services.notifier().showMessage(QStringLiteral("Purchase order %1 updated.").arg(order.id));
}

QCoro::Task<> receivePurchaseOrder(PageContext& context, PurchaseOrder order, QWidget* parent,
                                   std::function<void()> onApplied) {
    // If a parked dialog comes back, the order and onApplied passed in are not used.
    if (restoreParked(context)) co_return;
    auto* dialog = new ReceivePurchaseOrderDialog(context, std::move(order), std::move(onApplied), parent);
    co_await runDialog(dialog);
}

// Writes an order as plain lines of text in one of two styles. The queue style gives each item one
// line and puts a colon after its headings; the other gives two lines, such as "Soap x10" with its
// price, then what the shop and the warehouse received and what is outstanding.
QStringList purchaseOrderDetailLines(BackofficeFeature& services, const PurchaseOrder& order, OrderDetailStyle style) {
    const bool queue = style == OrderDetailStyle::queue;
    const BusinessWorkspace* business = services.activeBusiness();
    // Empty when no business is active, and shown as "None" like any other empty name.
    const QString supplier = business ? supplier_rules::supplierName(*business, order.supplierId) : QString();
    QStringList lines{QStringLiteral("Supplier: ") + (supplier.isEmpty() ? QStringLiteral("None") : supplier),
                      QStringLiteral("Payment: ") + paymentLabel(order.paymentType)};
    // Both conditions are needed, so a date still stored on a cash order is not shown.
    if (order.dueDate && order.paymentType == PurchasePaymentType::credit)
        lines.append(QStringLiteral("Due: ") + report_dates::isoLikeDateTime(*order.dueDate));
    lines.append(QStringLiteral("Status: ") + statusLabel(order.status));
    lines.append(queue ? QStringLiteral("Items:") : QStringLiteral("Items"));
    for (const POLine& line : order.lines) {
        if (queue) {
            lines.append(purchase_rules::queueLineText(order, line, services.money(line.unitPrice)));
            continue;
        }
        lines.append(QStringLiteral("%1 x%2 — %3").arg(line.productName).arg(line.quantity).arg(services.money(line.unitPrice)));
        lines.append(QStringLiteral("Shop: %1 | Warehouse: %2 | Outstanding: %3")
                         .arg(order.receivedAt(line.productCode, PurchaseReceivingLocation::shop))
                         .arg(order.receivedAt(line.productCode, PurchaseReceivingLocation::warehouse))
                         .arg(line.remaining()));
    }
    // The heading is left out along with the list while nothing has been received.
    if (!order.receipts.isEmpty()) {
        lines.append(queue ? QStringLiteral("Receipt history:") : QStringLiteral("Receipt history"));
        for (const PurchaseReceiptRecord& receipt : order.receipts) {
            lines.append(locationLabel(receipt.location));
            lines.append(report_dates::formatDateTime(receipt.receivedAt) + QStringLiteral(" | Received by ") +
                         receipt.receivedBy);
            for (const PurchaseReceiptLine& line : receipt.lines)
                lines.append(QStringLiteral("%1 (%2) x%3").arg(line.productName, line.productCode).arg(line.quantity));
        }
    }
    lines.append(QStringLiteral("Total: ") + services.money(order.total));
    return lines;
}

// Shows the details and, if "Receive items" was pressed, opens the receive dialog once they have
// closed. The order is held by value, so the same copy serves both steps.
QCoro::Task<> showPurchaseOrderDetails(PageContext& context, PurchaseOrder order, QWidget* parent,
                                       OrderDetailStyle style, std::function<void()> onApplied) {
    BackofficeFeature& services = context.backoffice;
    // The Receiving Queue may close while these details are open.
    const QPointer<QWidget> opener(parent);
    QPointer<ui_kit::Dialog> dialog = new ui_kit::Dialog(parent, QStringLiteral("PO %1").arg(order.id));
    dialog->setObjectName(style == OrderDetailStyle::queue ? QStringLiteral("receivingQueueOrder")
                                                           : QStringLiteral("purchaseOrderDetails"));
    dialog->resize(600, 480);
    QVBoxLayout* column = dialog->body();
    auto* model = new TextTableModel({QString()}, dialog);
    // Each text line becomes a row of one cell, in a table whose single header is blank and hidden
    // below.
    QList<QStringList> rows;
    for (const QString& line : purchaseOrderDetailLines(services, order, style)) rows.append({line});
    model->setRows(rows);
    QTableView* table = makeTable(model, QStringLiteral("Purchase order details"));
    table->horizontalHeader()->hide();
    column->addWidget(table, 1);
    // Lives in the coroutine's frame, which stays suspended while the dialog is open, so the click
    // handler may write to it by reference.
    bool receiveChosen = false;
    dialog->addCloseButton();
    // A fully received order gets no button, so receiveChosen stays false for it.
    if (order.status != PurchaseOrderStatus::received) {
        QPushButton* receive = dialog->addButton(QStringLiteral("Receive items"), ui_kit::Dialog::ButtonRole::primary);
        QObject::connect(receive, &QPushButton::clicked, dialog, [&receiveChosen, d = dialog.data()] {
            receiveChosen = true;
            d->accept();
        });
    }
    auto waiting = ui_kit::openAndWait(dialog);
    co_await std::move(waiting);
    if (dialog) dialog->deleteLater();
    // The receive dialog opens over the original opener, not over the details, which are being
    // disposed of. It is skipped when that opener has gone or the user has signed out meanwhile.
    if (receiveChosen && opener && context.session.isSignedIn()) {
        auto receiving = receivePurchaseOrder(context, order, opener.data(), std::move(onApplied));
        co_await std::move(receiving);
    }
}

// Builds the queue from small functions that share the list of order ids, where entry i belongs to
// table row i, then waits until it closes. Receiving and details open over the queue while it
// stays; editing closes it first and starts at the end of this function.
QCoro::Task<> showReceivingQueue(PageContext& context, QWidget* parent) {
    BackofficeFeature& services = context.backoffice;
    // The page it opens over; the queue leaves it usable.
    const QPointer<QWidget> opener(parent);
    // One queue at a time: asked for again, the open one comes to the front.
    if (parent) {
        for (auto* open : parent->window()->findChildren<ui_kit::Dialog*>(QStringLiteral("receivingQueue"))) {
            // A queue that has been closed can still be among the children until its deferred
            // deletion runs, so hidden ones are passed over.
            if (!open->isVisible()) continue;
            open->raise();
            open->activateWindow();
            co_return;
        }
    }
    QPointer<ui_kit::Dialog> dialog = new ui_kit::Dialog(parent, QStringLiteral("Purchase Orders"));
    dialog->setObjectName(QStringLiteral("receivingQueue"));
    dialog->resize(680, 480);
    QVBoxLayout* column = dialog->body();
    auto* model = new TextTableModel(
        {QStringLiteral("Order"), QStringLiteral("Items"), QStringLiteral("Payment / status")}, dialog);
    QTableView* table = makeTable(model, QStringLiteral("Purchase orders"));
    // The items wrap in what the order and its status leave: all three read
    // without scrolling sideways.
    table->setWordWrap(true);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The id of the order on each row.
    auto ids = std::make_shared<QStringList>();
    auto fill = [&services, model, table, ids] {
        const BusinessWorkspace* business = services.activeBusiness();
        // With no active business the rows and ids stay as they are, still matching each other.
        if (!business) return;
        // The chosen order stays chosen, wherever its row is now.
        const int current = table->currentIndex().row();
        const QString chosen = current >= 0 && current < ids->size() ? ids->at(current) : QString();
        QList<QStringList> rows;
        ids->clear();
        for (const PurchaseOrder& order : business->purchaseOrders) {
            const QString supplier = supplier_rules::supplierName(*business, order.supplierId);
            rows.append({order.id + QStringLiteral(" • ") + (supplier.isEmpty() ? QStringLiteral("No supplier") : supplier),
                         order.productSummary() + QLatin1Char('\n') + itemCount(order.itemQuantity()) +
                             QStringLiteral(" • Total: ") + services.money(order.total) + QStringLiteral(" • ") +
                             statusLabel(order.status),
                         paymentLabel(order.paymentType) + QLatin1Char('\n') + statusLabel(order.status)});
            // Added in the same pass as the row, which keeps ids and table rows in step.
            ids->append(order.id);
        }
        // ids is complete by now: the reselection below can fire currentChanged, whose handler
        // looks the order up through it.
        model->setRows(rows);
        if (const qsizetype row = chosen.isEmpty() ? -1 : ids->indexOf(chosen); row >= 0)
            table->setCurrentIndex(model->index(int(row), 0));
    };
    fill();
    column->addWidget(table, 1);
    auto* emptyText = textLabel(QStringLiteral("No purchase orders yet"));
    column->addWidget(emptyText);
    const auto showEmpty = [table, emptyText, model] {
        table->setVisible(model->rowCount() > 0);
        emptyText->setVisible(model->rowCount() == 0);
    };
    showEmpty();
    QPushButton* receive = button(QStringLiteral("Receive items"));
    QPushButton* edit = button(QStringLiteral("Edit purchase order"));
    dialog->buttonRow()->insertWidget(0, receive);
    dialog->buttonRow()->insertWidget(1, edit);
    dialog->addCloseButton();
    // Goes by id to the order as it is now in the active business, not as it was when the row was
    // drawn. The result is a copy, or nothing when no row is current or the order has gone.
    auto selectedOrder = [&services, table, ids]() -> std::optional<PurchaseOrder> {
        const BusinessWorkspace* business = services.activeBusiness();
        const int row = table->currentIndex().row();
        if (!business || row < 0 || row >= ids->size()) return std::nullopt;
        for (const PurchaseOrder& order : business->purchaseOrders)
            if (order.id == ids->at(row)) return order;
        return std::nullopt;
    };
    // A received order has nothing left to receive; an order is edited once chosen.
    auto offerReceive = [selectedOrder, receive, edit] {
        const std::optional<PurchaseOrder> order = selectedOrder();
        receive->setEnabled(order && order->status != PurchaseOrderStatus::received);
        edit->setEnabled(order.has_value());
    };
    // Nothing has been selected yet, so this first call turns both buttons off.
    offerReceive();
    QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, dialog, offerReceive);
    // After a delivery the queue shows the order's new status, and what it
    // still offers; a delivery that ends after the queue was closed redraws nothing.
    const std::function<void()> refresh = [fill, showEmpty, offerReceive, queue = QPointer<QDialog>(dialog.data())] {
        // Tested first, because the functions called below hold plain pointers to the queue's
        // widgets.
        if (!queue) return;
        // Filling comes first: the empty note depends on the number of rows, and the buttons on
        // the current row. The buttons are set by hand because a model reset clears the current
        // row without a signal.
        fill();
        showEmpty();
        offerReceive();
    };
    // The window below stays usable (a parked dialog's chip included), so
    // the queue follows the orders as they change, and a switch of business
    // or user ends it.
    context.workspaces.watchActive(dialog, RecordKind::purchaseOrders | RecordKind::suppliers | RecordKind::settings,
                                   refresh);
    // The owner as the queue opens; later changes are judged against this value.
    const DialogOwner owner = services.orders().currentOwner();
    const auto endForAnotherOwner = [&services, owner, d = dialog.data()] {
        if (services.orders().ownerProblem(owner)) d->reject();
    };
    QObject::connect(&context.workspaces, &WorkspacesState::activeBusinessChanged, dialog, endForAnotherOwner);
    QObject::connect(&context.session, &SessionState::accessChanged, dialog, endForAnotherOwner);
    // Kept in the coroutine's frame, so the edit button's handler can fill it by reference while
    // the function waits below.
    std::optional<PurchaseOrder> toEdit;
    QObject::connect(edit, &QPushButton::clicked, dialog, [&, d = dialog.data()] {
        toEdit = selectedOrder();
        // Closes the queue; the edit dialog opens after the wait below has ended.
        if (toEdit) d->accept();
    });
    QObject::connect(receive, &QPushButton::clicked, dialog, [&, d = dialog.data()] {
        const std::optional<PurchaseOrder> order = selectedOrder();
        // Checked again on the fresh copy, as the order may have been fully received since the
        // button was enabled.
        if (!order || order->status == PurchaseOrderStatus::received) return;
        // The queue stays open below and shows the new status afterwards.
        rt::startDetached(receivePurchaseOrder(context, *order, d, refresh), QStringLiteral("receive a purchase order"));
    });
    // The order's queue details open on top; a delivery received from there redraws the queue.
    QObject::connect(table, &QTableView::doubleClicked, dialog, [&, d = dialog.data()] {
        // Works for a received order too, whose details then come without the receive button.
        if (const auto order = selectedOrder())
            rt::startDetached(showPurchaseOrderDetails(context, *order, d, OrderDetailStyle::queue, refresh),
                              QStringLiteral("show a purchase order"));
    });
    // Shown rather than opened, unlike the other dialogs here, so the window below can still be
    // used during the wait.
    auto waiting = ui_kit::showAndWait(dialog);
    co_await std::move(waiting);
    if (dialog) dialog->deleteLater();
    // Empty unless the edit button closed the queue, so a queue closed in any other way ends here.
    // The edit dialog opens over the page, since the queue is being disposed of.
    if (toEdit && opener && context.session.isSignedIn()) {
        auto editing = editPurchaseOrder(context, *toEdit, opener.data());
        co_await std::move(editing);
    }
}

}  // namespace quorvel_app::backoffice::ui
