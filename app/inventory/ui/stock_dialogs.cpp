/*
 * Runs the stock dialogs as coroutines that build a dialog and suspend while it is open. Locals
 * live in the coroutine frame, so click handlers can fill them by reference and the code after the
 * wait can read them. Dispositions, transfers, receipts and counts are written only after the
 * wait, once the dialog was accepted and if the parent widget still exists; restocking is
 * submitted while its dialog is open. InventoryOperations is held by reference across the waits,
 * so it has to outlive them. The history dialogs only display, and findProduct hands back a
 * product code.
 */
#include "app/inventory/ui/stock_dialogs.h"

#include "app/inventory/catalog_queries.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/ui/product_search_model.h"
#include "app/inventory/ui/stock_count_dialog.h"
#include "app/model/barcode_utils.h"
#include "app/model/currency_text.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/form_error.h"
#include "app/ui_kit/themed_dialog.h"
#include "app/model/notifier.h"
#include "app/ui_kit/labelled_button.h"
#include "platform/runtime/async.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

namespace quorvel_app::inventory::ui {

namespace inventory_dialogs {

namespace {

// Deletes the dialog when the awaiting function ends.
struct Owned {
    // Becomes null when the dialog is destroyed first, for example together with its parent, so
    // the destructor does not touch it again.
    QPointer<ui_kit::Dialog> dialog;
    // Runs on each way out of the coroutine, early returns included. deleteLater leaves the
    // deletion to the event loop, since the coroutine can resume from within a signal the dialog
    // is still emitting.
    ~Owned() {
        if (dialog) dialog->deleteLater();
    }
};

// The label doubles as accessible name and object name, so rewording it also changes the name
// findChild would need.
QLineEdit* lineEdit(const QString& label, const QString& text = {}) {
    auto* edit = new QLineEdit(text);
    edit->setAccessibleName(label);
    edit->setObjectName(label);
    return edit;
}

QLabel* errorLabel() {
    auto* label = ui_kit::formErrorLabel();
    label->setAccessibleName(QStringLiteral("Error"));
    return label;
}

ui_kit::Dialog* dialog(QWidget* parent, const QString& title) { return new ui_kit::Dialog(parent, title); }

// Gives for example "Green tea (T-10)".
QString productLabel(const Product& product) { return QStringLiteral("%1 (%2)").arg(product.name, product.productCode); }

}  // namespace

// Submits from inside the open dialog, so after a refused attempt the entered texts are still
// there and can be corrected. The product is a copy and stays the one the dialog was opened for.
QCoro::Task<> restock(QPointer<QWidget> parent, InventoryOperations& operations, Product product) {
    Owned owned{dialog(parent, shop_restock::dialogTitle(product))};
    ui_kit::Dialog* d = owned.dialog;
    QVBoxLayout* layout = d->body();
    auto* form = new QFormLayout;
    auto* quantity = lineEdit(QStringLiteral("Quantity to add"));
    // Only a hint for on-screen keyboards; whether the text is accepted is decided by
    // validateQuantity on confirming.
    quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    auto* quantityError = errorLabel();
    auto* reason = new QPlainTextEdit;
    reason->setAccessibleName(QStringLiteral("Restock reason (optional)"));
    reason->setMaximumHeight(72);
    reason->setTabChangesFocus(true);  // Tab goes on to the buttons; a reason needs no tab characters
    form->addRow(QStringLiteral("Quantity to add"), quantity);
    form->addRow(QString(), quantityError);
    form->addRow(QStringLiteral("Restock reason (optional)"), reason);
    layout->addLayout(form);
    QPushButton* confirm = d->addCancelAndConfirm(QStringLiteral("Restock"));

    // The dialog is the context object, so the connection ends with it and the captured widgets,
    // its children, are not used afterwards.
    QObject::connect(confirm, &QPushButton::clicked, d, [&operations, product, d = QPointer<QDialog>(d), quantity,
                                                         quantityError, reason, confirm] {
        const QString error = shop_restock::validateQuantity(quantity->text());
        // Set on each press, so an empty result also removes the message of the attempt before.
        ui_kit::setFormError(quantityError, error);
        if (!error.isEmpty()) return;
        confirm->setEnabled(false);  // one submission at a time
        // A click handler cannot wait, so the request runs as a coroutine of its own. The lambda
        // captures nothing because its closure is a temporary that would be gone after the first
        // suspension; parameters are kept in the coroutine frame instead.
        rt::startDetached(
            [](InventoryOperations& ops, Product opened, QString q, QString r, QPointer<QDialog> dialog,
               QPointer<QPushButton> again) -> QCoro::Task<> {
                auto restocking = ops.restock().restock(std::move(opened), std::move(q), std::move(r));
                const RestockOutcome outcome = co_await std::move(restocking);
                // The user may have closed the dialog while the request was running. There is then
                // nothing left to update, but the request itself is not taken back.
                if (!dialog) co_return;
                // These two outcomes keep the dialog open and make the button usable again. Any
                // other outcome closes it.
                if (outcome == RestockOutcome::invalid || outcome == RestockOutcome::notQueued) {
                    if (again) again->setEnabled(true);
                    co_return;
                }
                dialog->accept();
            }(operations, product, quantity->text(), reason->toPlainText(), d, confirm),
            QStringLiteral("restock a product"));
    });
    auto waiting = ui_kit::openAndWait(d);
    // The dialog's result is not needed, as the click handler has already done the submitting.
    co_await std::move(waiting);
}

// One form serves both cases: damaged fixes the reason category and leaves out the recipient, and
// otherwise the user picks one of the withdrawal types.
QCoro::Task<> recordDisposition(QPointer<QWidget> parent, InventoryOperations& operations, bool damaged) {
    const BusinessWorkspace* business = operations.activeBusiness();
    // The code below falls back to the first product, so there has to be at least one.
    if (!business || business->products.isEmpty()) co_return;
    // Copied before the wait, because business points to state that can change while the dialog is
    // open. The combo box index has to keep meaning the same product.
    const QList<Product> products = business->products;
    const QString currency = business->currency;
    Owned owned{dialog(parent, damaged ? QStringLiteral("Record damaged stock") : QStringLiteral("Withdraw stock"))};
    ui_kit::Dialog* d = owned.dialog;
    d->setMinimumWidth(580);
    QVBoxLayout* layout = d->body();
    auto* form = new QFormLayout;
    auto* product = new QComboBox;
    product->setAccessibleName(QStringLiteral("Product"));
    // Every product of the catalogue, in catalogue order, as one model.
    auto* choices = new ProductSearchModel(products, productLabel, product);
    // The handlers use the box index directly as an index into products. That works only while the
    // box lists the whole catalogue in the same order.
    choices->search(QString(), true);
    product->setModel(choices);
    auto* source = new QComboBox;
    source->setAccessibleName(QStringLiteral("Stock source"));
    // The order counts: location() below takes index 1 for the warehouse and anything else for the
    // shop.
    source->addItem(stock_operations::locationLabel(StockLocation::shop));
    source->addItem(stock_operations::locationLabel(StockLocation::warehouse));
    auto* type = new QComboBox;
    type->setAccessibleName(QStringLiteral("Reason category"));
    // For damage the list has a single type and the box is disabled, yet the handler can read the
    // type by index in both cases.
    const QList<StockDispositionType> types =
        damaged ? QList<StockDispositionType>{StockDispositionType::damaged} : stock_dispositions::withdrawalTypes();
    for (StockDispositionType t : types) type->addItem(stock_dispositions::typeLabel(t));
    type->setEnabled(!damaged);
    auto* quantity = lineEdit(QStringLiteral("Quantity"), QStringLiteral("1"));
    auto* available = new QLabel;
    available->setAccessibleName(QStringLiteral("Available"));
    // Damage has no recipient: no field, rather than one that belongs to nothing.
    QLineEdit* recipient = damaged ? nullptr : lineEdit(QStringLiteral("Recipient (optional)"));
    const QString notesLabel = damaged ? QStringLiteral("Damage details / notes") : QStringLiteral("Notes");
    auto* notes = new QPlainTextEdit;
    notes->setAccessibleName(notesLabel);
    notes->setMaximumHeight(90);
    notes->setTabChangesFocus(true);
    auto* cost = new QLabel;
    cost->setAccessibleName(QStringLiteral("Estimated cost value"));
    auto* error = errorLabel();
    form->addRow(QStringLiteral("Product"), product);
    form->addRow(QStringLiteral("Stock source"), source);
    form->addRow(QStringLiteral("Reason category"), type);
    form->addRow(QStringLiteral("Quantity"), quantity);
    form->addRow(QString(), available);
    if (!damaged) form->addRow(QStringLiteral("Recipient (optional)"), recipient);
    form->addRow(notesLabel, notes);
    form->addRow(QStringLiteral("Estimated cost value"), cost);
    layout->addLayout(form);
    layout->addWidget(error);
    QPushButton* confirm = d->addCancelAndConfirm(damaged ? QStringLiteral("Record Damage") : QStringLiteral("Withdraw Stock"));

    const auto location = [source] { return source->currentIndex() == 1 ? StockLocation::warehouse : StockLocation::shop; };
    // Captures the widgets as pointers and the products by value, so each call reads the fields as
    // they are now. The cost is estimated from the raw quantity text, before any check has
    // accepted it.
    const auto redraw = [=] {
        // No selection is index -1, which is raised to 0, the first product.
        const Product& p = products.at(std::max(0, product->currentIndex()));
        available->setText(stock_dispositions::availabilityLine(stock_operations::quantityAt(p, location()), location()));
        cost->setText(quorvel_app::formatCurrencyDisplay(currency, stock_dispositions::estimatedCost(p, quantity->text())));
    };
    // A message refers to the input it was raised for, so a change of product, source or quantity
    // removes it.
    const auto clearError = [=] { ui_kit::setFormError(error, {}); };
    QObject::connect(product, &QComboBox::currentIndexChanged, d, [=] { clearError(); redraw(); });
    QObject::connect(source, &QComboBox::currentIndexChanged, d, [=] { clearError(); redraw(); });
    QObject::connect(quantity, &QLineEdit::textChanged, d, [=] { clearError(); redraw(); });
    // Fills both labels for the initial choice, since the handlers above run only on changes.
    redraw();

    // Written by the click handler and read after the wait. It stays in place while the coroutine
    // is suspended, which is what allows capturing it by reference.
    std::optional<StockDispositionRecord> record;
    QObject::connect(confirm, &QPushButton::clicked, d, [&, d] {
        // recipient is null for damage, so its text is read only for a withdrawal.
        const DispositionForm input{.source = location(),
                                    .type = types.at(std::max(0, type->currentIndex())),
                                    .quantityText = quantity->text(),
                                    .recipientText = damaged ? QString() : recipient->text(),
                                    .notesText = notes->toPlainText()};
        auto built = operations.dispositions().buildRecord(products.at(std::max(0, product->currentIndex())), input);
        // buildRecord returns either a message or a record. A message is shown and the dialog
        // stays open with the input untouched.
        if (const QString* message = std::get_if<QString>(&built)) {
            ui_kit::setFormError(error, *message);
            return;
        }
        // Assigned before accept(), because accepting ends the wait and the code after it needs
        // the record.
        record = std::get<StockDispositionRecord>(built);
        d->accept();
    });
    auto waiting = ui_kit::openAndWait(d);
    const int result = co_await std::move(waiting);
    // Cancelling leaves record empty. If the parent widget has gone in the meantime, nothing is
    // saved either, even after a confirmed form.
    if (result != QDialog::Accepted || !record || !parent) co_return;
    auto saving = operations.dispositions().saveStockDisposition(*record);
    co_await std::move(saving);
}

// The workspace is taken by value, so its records stay available for as long as the dialog is open
// and the list shows them as they were at the call.
QCoro::Task<> showDispositionHistory(QPointer<QWidget> parent, BusinessWorkspace business) {
    Owned owned{dialog(parent, QStringLiteral("Stock disposition history"))};
    ui_kit::Dialog* d = owned.dialog;
    d->resize(720, 520);
    QVBoxLayout* layout = d->body();
    const QList<StockDispositionRecord>& records = business.stockDispositions();
    if (records.isEmpty()) {
        auto* empty = new QLabel(stock_dispositions::kNoDispositions);
        empty->setAlignment(Qt::AlignCenter);
        empty->setAccessibleName(stock_dispositions::kNoDispositions);
        layout->addWidget(empty, 1);
    } else {
        auto* list = new QListWidget;
        list->setAccessibleName(QStringLiteral("Stock dispositions"));
        for (const StockDispositionRecord& r : records) {
            QString subtitle = QStringLiteral("%1 • %2 • %3")
                                   .arg(stock_operations::locationLabel(r.source),
                                        QStringLiteral("%1 unit(s)").arg(r.quantity),
                                        r.recordedBy);
            // The recipient is optional and becomes a fourth part of the subtitle only when one
            // was recorded.
            if (r.recipient) subtitle += QStringLiteral(" • %1").arg(*r.recipient);
            // Each item has two lines: product and type, then the subtitle and, after a tab, the
            // total value. A unit cost of 4 and a quantity of 3 give a value of 12 in the business
            // currency.
            auto* row = new QListWidgetItem(
                QStringLiteral("%1 • %2\n%3\t%4")
                    .arg(r.productName, stock_dispositions::typeLabel(r.type), subtitle,
                         quorvel_app::formatCurrencyDisplay(business.currency, r.unitCost * r.quantity)));
            // Red marks damage; all other types share the second colour.
            row->setForeground(r.type == StockDispositionType::damaged ? QColor(0xDC2626) : QColor(0xB45309));
            list->addItem(row);
        }
        layout->addWidget(list, 1);
    }
    d->addCloseButton();
    auto waiting = ui_kit::openAndWait(d);
    co_await std::move(waiting);
}

QCoro::Task<> showProductHistory(QPointer<QWidget> parent, BusinessWorkspace business, Product product) {
    Owned owned{dialog(parent, QStringLiteral("History — %1").arg(product.name))};
    ui_kit::Dialog* d = owned.dialog;
    d->resize(520, 480);
    QVBoxLayout* layout = d->body();
    // Read once from the copied workspace, so changes made while the dialog is open do not appear
    // in it.
    const QList<InventoryAuditEntry> entries = catalog_queries::history(business, product);
    if (entries.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No history for this product."));
        empty->setAccessibleName(empty->text());
        layout->addWidget(empty, 1, Qt::AlignCenter);
    } else {
        auto* list = new QListWidget;
        list->setAccessibleName(QStringLiteral("History"));
        // Headline and details go into one item as separate lines, so they are selected and
        // scrolled together.
        for (const InventoryAuditEntry& entry : entries)
            list->addItem(catalog_queries::historyHeadline(entry) + QLatin1Char('\n') +
                          catalog_queries::historyDetails(entry));
        layout->addWidget(list, 1);
    }
    d->addCloseButton();
    auto waiting = ui_kit::openAndWait(d);
    co_await std::move(waiting);
}

// Collects items in a draft while the dialog is open and dispatches them in one call after it was
// accepted. The list widget is only a picture of the draft.
QCoro::Task<> newTransfer(QPointer<QWidget> parent, InventoryOperations& operations) {
    const BusinessWorkspace* business = operations.activeBusiness();
    if (!business || business->products.isEmpty()) co_return;
    // A copy, since the workspace behind the pointer can change during the wait; the search and
    // the availability figures work on the products as they were at opening.
    const QList<Product> products = business->products;
    Owned owned{dialog(parent, QStringLiteral("New stock transfer"))};
    ui_kit::Dialog* d = owned.dialog;
    d->setMinimumWidth(560);
    // The handlers capture by value, so both objects are shared: each handler's copy of the
    // pointer has to reach the same draft and the same choice, and so does the code after the
    // wait.
    auto draft = std::make_shared<StockTransferDraft>();
    auto chosen = std::make_shared<std::optional<Product>>();
    QVBoxLayout* layout = d->body();
    auto* form = new QFormLayout;
    auto* direction = new QComboBox;
    direction->setAccessibleName(QStringLiteral("Transfer direction"));
    // The direction handler reads index 1 as shop to warehouse. It runs only on a change, so the
    // first entry has to match the direction a new draft starts with.
    direction->addItem(stock_transfers::directionLabel(StockTransferDirection::warehouseToShop));
    direction->addItem(stock_transfers::directionLabel(StockTransferDirection::shopToWarehouse));
    auto* search = lineEdit(QStringLiteral("Search product"));
    search->setPlaceholderText(QStringLiteral("Name, SKU, or barcode"));
    // A view does not own its model, so the dialog is made its parent.
    auto* found = new ProductSearchModel(products, productLabel, d);
    auto* matches = new QListView;
    matches->setAccessibleName(QStringLiteral("Matching products"));
    matches->setModel(found);
    matches->setUniformItemSizes(true);
    matches->setMaximumHeight(120);
    auto* available = new QLabel;
    available->setAccessibleName(QStringLiteral("Available at source"));
    auto* quantity = lineEdit(QStringLiteral("Quantity to dispatch"));
    auto* add = ui_kit::labelledButton(QStringLiteral("Add item"));
    // Stays disabled until a product is chosen; redrawChosen switches it.
    add->setEnabled(false);
    auto* error = errorLabel();
    auto* items = new QListWidget;
    items->setAccessibleName(QStringLiteral("Transfer items"));
    auto* remove = ui_kit::labelledButton(QStringLiteral("Remove"));
    auto* none = new QLabel(QStringLiteral("No items added to this transfer."));
    form->addRow(QStringLiteral("Transfer direction"), direction);
    form->addRow(QStringLiteral("Search product"), search);
    form->addRow(QString(), matches);
    form->addRow(QString(), available);
    auto* quantityRow = new QHBoxLayout;
    quantityRow->addWidget(quantity, 1);
    quantityRow->addWidget(add);
    form->addRow(QStringLiteral("Quantity to dispatch"), quantityRow);
    layout->addLayout(form);
    layout->addWidget(error);
    layout->addWidget(none);
    layout->addWidget(items);
    layout->addWidget(remove, 0, Qt::AlignRight);
    QPushButton* dispatch = d->addCancelAndConfirm(QStringLiteral("Dispatch transfer"));

    // Rebuilds the list from the draft, in the draft's order, so that a row number is also the
    // position in draft->items(). The remove handler relies on that. With no items the hint
    // replaces the list and dispatching is disabled.
    const auto redrawItems = [=] {
        items->clear();
        for (const TransferItem& item : draft->items())
            items->addItem(QStringLiteral("%1 • %2 • %3").arg(item.productName, item.productCode).arg(item.quantity));
        none->setVisible(draft->items().isEmpty());
        items->setVisible(!draft->items().isEmpty());
        remove->setVisible(!draft->items().isEmpty());
        dispatch->setEnabled(!draft->items().isEmpty());
    };
    // Shows the stock of the chosen product at the location the current direction takes from.
    // Without a choice the text is empty and nothing can be added.
    const auto redrawChosen = [=] {
        add->setEnabled(chosen->has_value());
        available->setText(chosen->has_value()
                               ? QStringLiteral("%1 available at source")
                                     .arg(stock_operations::quantityAt(**chosen, stock_transfers::source(draft->direction())))
                               : QString());
    };
    QObject::connect(direction, &QComboBox::currentIndexChanged, d, [=](int index) {
        draft->setDirection(index == 1 ? StockTransferDirection::shopToWarehouse
                                       : StockTransferDirection::warehouseToShop);
        // The availability shown belonged to the old source, so the choice is dropped and a
        // product has to be picked again.
        chosen->reset();
        redrawItems();
        redrawChosen();
    });
    QObject::connect(search, &QLineEdit::textChanged, d, [=](const QString& text) { found->search(text, false); });
    QObject::connect(matches, &QListView::clicked, d, [=](const QModelIndex& index) {
        // The product is copied, so a later search that changes the rows leaves the choice as it
        // is.
        if (const Product* p = found->productAt(index.row())) *chosen = *p;
        redrawChosen();
    });
    QObject::connect(add, &QPushButton::clicked, d, [=] {
        if (!chosen->has_value()) return;
        // addItem returns a message when it refuses, and the typed quantity then stays for
        // correcting. On success the field is cleared, while the product remains chosen.
        const QString message = draft->addItem(**chosen, quantity->text());
        ui_kit::setFormError(error, message);
        if (message.isEmpty()) quantity->clear();
        redrawItems();
    });
    QObject::connect(remove, &QPushButton::clicked, d, [=] {
        // Without a current item this is -1, as it is after a redraw has cleared the list.
        const int row = items->currentRow();
        if (row < 0 || row >= draft->items().size()) return;
        draft->removeItem(draft->items().at(row).productCode);
        redrawItems();
    });
    // Accepts directly, because the draft already holds everything the code after the wait needs.
    QObject::connect(dispatch, &QPushButton::clicked, d, &QDialog::accept);
    redrawItems();
    redrawChosen();
    auto waiting = ui_kit::openAndWait(d);
    const int result = co_await std::move(waiting);
    // The button is disabled for an empty draft, and this check also covers an acceptance that did
    // not come from the button.
    if (result != QDialog::Accepted || draft->items().isEmpty() || !parent) co_return;
    auto dispatching = operations.transfers().dispatch(draft->direction(), draft->items());
    co_await std::move(dispatching);
}

// Lets the user pick one open transfer and passes it to receiveTransfer, which does the receiving.
QCoro::Task<> receiveTransfers(QPointer<QWidget> parent, InventoryOperations& operations) {
    const BusinessWorkspace* business = operations.activeBusiness();
    if (!business) co_return;
    // A list of its own, taken before the wait, so the row numbers shown keep matching the
    // positions in open.
    const QList<StockTransfer> open = stock_transfers::receivable(business->stockTransfers());
    if (open.isEmpty()) {
        // With nothing to receive, a message takes the place of an empty dialog.
        operations.notifier().showMessage(stock_transfers::kNoTransfersAwaiting);
        co_return;
    }
    Owned owned{dialog(parent, QStringLiteral("Receive transferred items"))};
    ui_kit::Dialog* d = owned.dialog;
    d->resize(520, 420);
    QVBoxLayout* layout = d->body();
    auto* list = new QListWidget;
    list->setAccessibleName(QStringLiteral("Transfers awaiting receipt"));
    for (const StockTransfer& t : open)
        list->addItem(QStringLiteral("%1 | %2\n%3 in transit | %4  ›")
                          .arg(t.id, stock_transfers::directionLabel(t.direction),
                               QStringLiteral("%1 item(s)").arg(stock_transfers::inTransitQuantity(t)),
                               stock_transfers::statusLabel(t.status)));
    layout->addWidget(list, 1);
    d->addCloseButton();
    // Stays at -1 until a row is clicked, so closing the dialog picks nothing.
    int chosen = -1;
    QObject::connect(list, &QListWidget::itemClicked, d, [&chosen, list, d](QListWidgetItem* item) {
        chosen = list->row(item);
        // A single click both chooses and closes; there is no separate confirm button.
        d->accept();
    });
    auto waiting = ui_kit::openAndWait(d);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted || chosen < 0 || !parent) co_return;
    // The chosen transfer is copied into the second coroutine. This one waits for it, so the first
    // dialog, already closed, is deleted only after the second has ended.
    auto receiving = receiveTransfer(parent, operations, open.at(chosen));
    co_await std::move(receiving);
}

// Asks for the quantity received now of each receipt line, checks them together, and records the
// receipt after the dialog was accepted.
QCoro::Task<> receiveTransfer(QPointer<QWidget> parent, InventoryOperations& operations, StockTransfer transfer) {
    Owned owned{dialog(parent, QStringLiteral("Receive %1").arg(transfer.id))};
    ui_kit::Dialog* d = owned.dialog;
    QVBoxLayout* layout = d->body();
    auto* form = new QFormLayout;
    // Keyed by product code, so that readReceipt can match each text to its product. The fields
    // themselves belong to the dialog.
    QHash<QString, QLineEdit*> fields;
    for (const ReceiptLine& line : StockTransfers::receiptLines(transfer)) {
        auto* field = lineEdit(line.productName);
        field->setPlaceholderText(QStringLiteral("Quantity received now"));
        fields.insert(line.productCode, field);
        auto* column = new QVBoxLayout;
        column->addWidget(field);
        column->addWidget(new QLabel(QStringLiteral("%1 remaining to receive").arg(line.remaining)));
        form->addRow(line.productName, column);
    }
    layout->addLayout(form);
    auto* error = errorLabel();
    layout->addWidget(error);
    QPushButton* confirm = d->addCancelAndConfirm(QStringLiteral("Confirm receipt"));
    ReceiptDraft receipt;
    QObject::connect(confirm, &QPushButton::clicked, d, [&, d] {
        QHash<QString, QString> texts;
        // Empty fields are passed on too; what they mean is left to readReceipt.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) texts.insert(it.key(), it.value()->text());
        // Overwritten on each press. A reading with an error does not lead to accept(), so after
        // acceptance this holds the last one without an error.
        receipt = StockTransfers::readReceipt(transfer, texts);
        ui_kit::setFormError(error, receipt.error);
        if (receipt.error.isEmpty()) d->accept();
    });
    auto waiting = ui_kit::openAndWait(d);
    const int result = co_await std::move(waiting);
    // A receipt without an error but also without quantities ends here, and nothing is recorded.
    if (result != QDialog::Accepted || receipt.quantities.isEmpty() || !parent) co_return;
    auto receiving = operations.transfers().receive(transfer.id, receipt.quantities);
    co_await std::move(receiving);
}

// Returns the code of the clicked product, or nullopt when the dialog was closed in another way.
QCoro::Task<std::optional<QString>> findProduct(QPointer<QWidget> parent, QList<Product> products) {
    Owned owned{dialog(parent, QStringLiteral("Find a product"))};
    ui_kit::Dialog* d = owned.dialog;
    d->resize(520, 480);
    QVBoxLayout* layout = d->body();
    auto* search = lineEdit(QStringLiteral("Search products"));
    search->setPlaceholderText(QStringLiteral("Enter product name, SKU, or barcode"));
    auto* count = new QLabel;
    count->setAccessibleName(QStringLiteral("Results"));
    // Gives two lines such as "Green tea" and "T-10 | 12 stored", with the barcode in between if
    // there is one. The figure is the warehouse quantity alone, without the shop's.
    auto* found = new ProductSearchModel(std::move(products), [](const Product& p) {
        QString line = p.productCode;
        if (!p.barcode.isEmpty()) line += QStringLiteral(" | %1").arg(p.barcode);
        return QStringLiteral("%1\n%2 | %3 stored").arg(p.name, line).arg(p.warehouseQuantity);
    }, d);
    auto* list = new QListView;
    list->setAccessibleName(QStringLiteral("Products"));
    list->setModel(found);
    layout->addWidget(search);
    layout->addWidget(count);
    layout->addWidget(list, 1);
    d->addCloseButton(QStringLiteral("Cancel"));
    // Runs for each change of the search text and once at the start. The count reads "1 result"
    // for one match, "5 results" for five, and a sentence of its own for none.
    const auto refill = [=](const QString& text) {
        found->search(text, true);
        const int n = found->rowCount();
        count->setText(n == 0 ? QStringLiteral("No matching products found.")
                              : QStringLiteral("%1 result%2").arg(n).arg(n == 1 ? "" : "s"));
        // The accessible name was set to a fixed text above, so it has to follow the label for a
        // screen reader to announce the current count.
        count->setAccessibleName(count->text());
    };
    QObject::connect(search, &QLineEdit::textChanged, d, refill);
    // Called by hand because the search field has not changed yet; without it the count would be
    // blank at opening.
    refill({});
    std::optional<QString> chosen;
    QObject::connect(list, &QListView::clicked, d, [&chosen, d, found](const QModelIndex& index) {
        const Product* product = found->productAt(index.row());
        // A click without a product behind it leaves the dialog open.
        if (!product) return;
        chosen = product->productCode;
        d->accept();
    });
    search->setFocus();
    auto waiting = ui_kit::openAndWait(d);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return chosen;
}

// Opens the count dialog with the products of the active business and saves the count that comes
// out of it. Building the count happens while the dialog is open, so errors can be corrected
// there.
QCoro::Task<> startStockCount(QPointer<QWidget> parent, InventoryOperations& operations) {
    const BusinessWorkspace* business = operations.activeBusiness();
    if (!business || business->products.isEmpty()) co_return;
    quorvel_app::Notifier* notifier = &operations.notifier();
    // The scan button only shows a message here; no scanner is started.
    auto* d = new StockCountDialog(operations.stockCounts(), business->products, [notifier] {
        notifier->showMessage(kCameraScanningUnavailable);
    }, parent);
    // Wrapped right after creation, so each way out below also deletes the dialog.
    Owned owned{d};
    QObject::connect(d, &StockCountDialog::saveRequested, d, [&operations, d] {
        // Fetched anew on each press, so the count is built against the products of that moment.
        // Without an active business the list is empty and no product takes part.
        const BusinessWorkspace* live = operations.activeBusiness();
        d->saveForReview(live ? live->products : QList<Product>());
    });
    auto waiting = ui_kit::openAndWait(d);
    const int result = co_await std::move(waiting);
    // d is a plain pointer and the dialog may have been destroyed together with its parent during
    // the wait, so owned.dialog is checked before d is used again.
    if (result != QDialog::Accepted || !owned.dialog || !parent) co_return;
    // Copied out of the dialog, so saving does not depend on the dialog staying alive.
    const std::optional<StockCount> count = d->count();
    if (!count) co_return;
    auto saving = operations.stockCounts().saveCount(*count);
    co_await std::move(saving);
}

}  // namespace inventory_dialogs

}  // namespace quorvel_app::inventory::ui
