/*
 * Builds the product form and runs the dialogs that edit a product, manage categories and assign a
 * category. ProductFormWidget moves text between its inputs and a ProductForm, while checking and
 * saving go through product_forms and the catalogue operations. A dialog function is a coroutine
 * that builds its widgets, opens the dialog and stays suspended until it closes. Work started by
 * the buttons of an open dialog runs detached, so it holds a QPointer to the dialog and tests it
 * after waiting, before touching the widgets again.
 */
#include "app/inventory/ui/product_dialogs.h"

#include "app/inventory/catalog_queries.h"
#include "app/inventory/inventory_operations.h"
#include "app/model/count_text.h"
#include "app/model/text_bounds.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/form_error.h"
#include "app/ui_kit/labelled_button.h"
#include "app/ui_kit/themed_dialog.h"
#include "platform/runtime/async.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::inventory::ui {

namespace {

// Ties a dialog to the coroutine frame that holds it, so leaving by co_return or by an exception
// schedules its deletion. The QPointer turns null if a parent deletes the dialog first, which
// prevents a second deletion. deleteLater() leaves the work to the event loop, so a coroutine
// resumed from one of the dialog's own signals does not destroy the object that is still emitting.
struct Owned {
    QPointer<ui_kit::Dialog> dialog;
    ~Owned() {
        if (dialog) dialog->deleteLater();
    }
};

ui_kit::Dialog* dialog(QWidget* parent, const QString& title) { return new ui_kit::Dialog(parent, title); }

}  // namespace

// The labels given to addField() are also the keys that form(), setForm() and showErrors() look
// up, so a label changed here must be changed there too. The editing flag switches the stock and
// tags labels, and the lookups repeat that same choice.
ProductFormWidget::ProductFormWidget(const BusinessWorkspace& business, bool editing, QWidget* parent)
    : QWidget(parent), _editing(editing) {
    // Installed on the widget straight away, because addField() gets it back through layout().
    auto* layout = new QFormLayout(this);
    addField(QStringLiteral("Product name"));
    addField(QStringLiteral("SKU"), QStringLiteral("Generated automatically"), true);
    // Stays null when editing, and addField() then builds the barcode row without a button.
    QToolButton* scan = nullptr;
    if (!editing) {
        // A USB scanner types into the field; the camera button says so.
        scan = new QToolButton;
        scan->setText(QStringLiteral("Scan"));
        scan->setToolTip(QStringLiteral("Scan product barcode with camera"));
        scan->setAccessibleName(scan->toolTip());
        connect(scan, &QToolButton::clicked, this, &ProductFormWidget::scanRequested);
    }
    addField(QStringLiteral("Barcode (optional)"), {}, false, scan);
    if (!editing) {
        auto* row = new QHBoxLayout;
        _newCategory = new QLineEdit;
        _newCategory->setAccessibleName(QStringLiteral("Add category"));
        auto* add = ui_kit::labelledButton(QStringLiteral("Add"));
        row->addWidget(_newCategory, 1);
        row->addWidget(add);
        layout->addRow(QStringLiteral("Add category"), row);
        // The button and Enter both just emit the typed text. Whoever handles the signal creates
        // the category and can call setChoices() to offer it; the field is not cleared here.
        const auto request = [this] { emit addCategoryRequested(_newCategory->text()); };
        connect(add, &QPushButton::clicked, this, request);
        connect(_newCategory, &QLineEdit::returnPressed, this, request);
    }
    _category = new QComboBox;
    _category->setAccessibleName(QStringLiteral("Category"));
    layout->addRow(QStringLiteral("Category"), _category);
    auto* categoryError = ui_kit::formErrorLabel();
    layout->addRow(QString(), categoryError);
    // A combo box does not go through addField(), so its error label is registered by hand for
    // showErrors() to find.
    _errors.insert(QStringLiteral("Category"), categoryError);
    const QString descriptionLabel = editing ? QStringLiteral("Description") : QStringLiteral("Description (optional)");
    _description = new QPlainTextEdit;
    _description->setAccessibleName(descriptionLabel);
    _description->setMaximumHeight(editing ? 52 : 80);
    // Tab moves on to the next field, as in every other field of the form;
    // a description has no use for tab characters.
    _description->setTabChangesFocus(true);
    layout->addRow(descriptionLabel, _description);
    // Stock is read-only when editing: setForm() fills it and form() returns it unchanged, while a
    // new product takes its opening quantity here.
    addField(editing ? QStringLiteral("Stock quantity") : QStringLiteral("In-stock quantity"),
             editing ? QStringLiteral("Use Restock to change inventory safely.") : QString(), editing);
    addField(QStringLiteral("Restock threshold"),
             editing ? QString() : QStringLiteral("Trigger restock reminder when stock is low"));
    addField(QStringLiteral("Purchase price"));
    addField(QStringLiteral("Retail price"));
    addField(QStringLiteral("Wholesale price"), QStringLiteral("Price per item for wholesale sales"));
    addField(editing ? QStringLiteral("Tags (comma separated)") : QStringLiteral("Tags"),
             editing ? QString() : QStringLiteral("Comma-separated tags"));
    _supplier = new QComboBox;
    _supplier->setAccessibleName(QStringLiteral("Supplier"));
    layout->addRow(QStringLiteral("Supplier"), _supplier);
    // activated fires when the user picks an entry, not when code sets the index, so setSupplier()
    // and setChoices() do not send supplierChosen back to their caller.
    connect(_supplier, &QComboBox::activated, this, [this] { emit supplierChosen(form().supplierId); });
    if (!editing) field(QStringLiteral("Restock threshold"))->setText(QStringLiteral("10"));
    // Must come after both combo boxes exist, since it reads their current choice before refilling
    // them.
    setChoices(business);
}

// Builds one form row: the input, an optional widget beside it, and an error label below that is
// given the field's text as its accessible name. The input and its error label are stored under
// the label text, so two fields with the same label would overwrite each other's entry.
QLineEdit* ProductFormWidget::addField(const QString& label, const QString& hint, bool readOnly, QWidget* trailing) {
    auto* form = static_cast<QFormLayout*>(layout());
    auto* edit = new QLineEdit;
    edit->setAccessibleName(label);
    edit->setObjectName(label);
    edit->setReadOnly(readOnly);
    edit->setMaxLength(kMaxFieldText);
    // Tab goes from one field to fill to the next; a read-only one can still be clicked and copied.
    if (readOnly) edit->setFocusPolicy(Qt::ClickFocus);
    if (!hint.isEmpty()) edit->setPlaceholderText(hint);
    auto* column = new QVBoxLayout;
    if (trailing) {
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(trailing);
        column->addLayout(row);
    } else {
        column->addWidget(edit);
    }
    // A placeholder disappears once the field holds text, and a read-only field is usually filled
    // by code, so its hint is repeated as a visible line.
    if (readOnly && !hint.isEmpty()) column->addWidget(new QLabel(hint));
    auto* error = ui_kit::formErrorLabel();
    error->setAccessibleName(label + QStringLiteral(" error"));
    column->addWidget(error);
    form->addRow(label, column);
    _fields.insert(label, edit);
    _errors.insert(label, error);
    return edit;
}

// Refills both lists and keeps what was chosen, the category by its text and the supplier by its
// id, since names need not be unique. A choice that is no longer offered gives index -1, which
// std::max raises to 0, the blank category or "No supplier". The same happens on the first call
// from the constructor, when nothing is chosen yet.
void ProductFormWidget::setChoices(const BusinessWorkspace& business) {
    const QString category = _category->currentText();
    const QVariant supplier = _supplier->currentData();
    _category->clear();
    // The blank row carries an invalid QVariant, which form() reads as no category instead of a
    // category with an empty name.
    _category->addItem(QString(), QVariant());
    for (const QString& c : catalog_queries::formCategories(business)) _category->addItem(c, c);
    _category->setCurrentIndex(std::max(0, _category->findText(category)));
    _supplier->clear();
    _supplier->addItem(QStringLiteral("No supplier"), QVariant());
    for (const Supplier& s : business.suppliers) _supplier->addItem(s.name, s.id);
    _supplier->setCurrentIndex(std::max(0, _supplier->findData(supplier)));
}

// An id that is not in the list falls back to row 0, so form() then reports no supplier. Unlike a
// missing category in setForm(), it is not added to the list.
void ProductFormWidget::setSupplier(const std::optional<QString>& supplierId) {
    _supplier->setCurrentIndex(supplierId ? std::max(0, _supplier->findData(*supplierId)) : 0);
}

ProductForm ProductFormWidget::form() const {
    // The label must match one passed to addField() exactly, because a missing key yields a null
    // pointer. The text is returned as typed, with no trimming or number parsing.
    const auto text = [this](const char* label) { return _fields.value(QString::fromLatin1(label))->text(); };
    ProductForm form;
    form.name = text("Product name");
    form.code = text("SKU");
    form.barcode = text("Barcode (optional)");
    if (_category->currentData().isValid()) form.category = _category->currentData().toString();
    form.description = _description->toPlainText();
    form.stock = text(_editing ? "Stock quantity" : "In-stock quantity");
    form.threshold = text("Restock threshold");
    form.purchase = text("Purchase price");
    form.retail = text("Retail price");
    form.wholesale = text("Wholesale price");
    form.tags = text(_editing ? "Tags (comma separated)" : "Tags");
    if (_supplier->currentData().isValid()) form.supplierId = _supplier->currentData().toString();
    return form;
}

void ProductFormWidget::setForm(const ProductForm& form) {
    const auto set = [this](const char* label, const QString& value) {
        _fields.value(QString::fromLatin1(label))->setText(value);
    };
    set("Product name", form.name);
    set("SKU", form.code);
    set("Barcode (optional)", form.barcode);
    // The product's category may be absent from the offered list, and it is appended so that
    // saving another field does not drop it. With the rows blank and "Tea" and a product in
    // "Mugs", findData() gives -1, "Mugs" is added as row 2, and the next line selects row 2.
    if (form.category && _category->findData(*form.category) < 0) _category->addItem(*form.category, *form.category);
    _category->setCurrentIndex(form.category ? _category->findData(*form.category) : 0);
    _description->setPlainText(form.description);
    set(_editing ? "Stock quantity" : "In-stock quantity", form.stock);
    set("Restock threshold", form.threshold);
    set("Purchase price", form.purchase);
    set("Retail price", form.retail);
    set("Wholesale price", form.wholesale);
    set(_editing ? "Tags (comma separated)" : "Tags", form.tags);
    setSupplier(form.supplierId);
}

void ProductFormWidget::showErrors(const FieldErrors& errors) {
    // Walks the error labels, not the errors, so a field that has since been corrected receives an
    // empty message in place of its old one. An error whose key has no label here is not shown.
    for (auto it = _errors.cbegin(); it != _errors.cend(); ++it) {
        const QString message = errors.value(it.key());
        ui_kit::setFormError(it.value(), message);
    }
}

namespace product_dialogs {

// The product is taken by value, so the copy in the coroutine frame stays valid while the dialog
// is open, whatever happens to the workspace's list. The operations are held by reference and must
// outlive both the dialog and a save still running.
QCoro::Task<> editProduct(QPointer<QWidget> parent, InventoryOperations& operations, Product product) {
    const BusinessWorkspace* business = operations.activeBusiness();
    if (!business) co_return;
    Owned owned{dialog(parent, QStringLiteral("Edit product"))};
    ui_kit::Dialog* d = owned.dialog;
    QVBoxLayout* layout = d->body();
    auto* form = new ProductFormWidget(*business, true);
    ProductForm filled = product_forms::formFor(product);
    // The user cannot type into the SKU field, so a product without a code is given one here, and
    // form() hands it over with the rest on saving.
    if (filled.code.trimmed().isEmpty()) filled.code = catalog_queries::nextProductCode(business->products);
    // A selling price of zero or less appears as an empty field instead of a number; a price of 12
    // keeps the text from formFor().
    filled.retail = product.sellingPrice > 0 ? filled.retail : QString();
    form->setForm(filled);
    layout->addWidget(form);
    auto* cancel = d->addButton(QStringLiteral("Cancel"));
    auto* save = d->addButton(QStringLiteral("Save"), ui_kit::Dialog::ButtonRole::primary);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, d, [&operations, product, form, save, d = QPointer<QDialog>(d)] {
        // Runs again on each press. One error is enough to keep the dialog open with nothing sent,
        // and showErrors() also clears messages from the previous press.
        const FieldErrors errors = product_forms::validateEdit(form->form());
        form->showErrors(errors);
        if (!errors.isEmpty()) return;
        // Stops a second click from starting another save while this one runs. It is enabled again
        // when the outcome is not saved, so the user can correct the input and retry.
        save->setEnabled(false);
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // copied into the coroutine frame. Captures would live in the temporary lambda object,
        // which is gone at the end of this statement while the save is still suspended.
        rt::startDetached(
            [](InventoryOperations& ops, Product original, ProductForm input, QPointer<QDialog> dialog,
               QPointer<QPushButton> again) -> QCoro::Task<> {
                auto saving = ops.catalog().editProduct(std::move(original), std::move(input));
                const CatalogOutcome outcome = co_await std::move(saving);
                // Cancel still works during a save, so the dialog may have been deleted by now.
                // Closing it does not stop the save; just the update of the widgets is skipped.
                if (!dialog) co_return;
                if (outcome == CatalogOutcome::saved) {
                    dialog->accept();
                } else if (again) {
                    again->setEnabled(true);
                }
            }(operations, product, form->form(), d, save),
            QStringLiteral("save a product edit"));
    });
    auto waiting = ui_kit::openAndWait(d);
    co_await std::move(waiting);
}

// Asks for a category name and returns it trimmed, or nullopt when the dialog is dismissed. It
// writes nothing itself: the callers create or rename with the result.
QCoro::Task<std::optional<QString>> promptForCategory(QPointer<QWidget> parent, InventoryOperations& operations,
                                                      QString title, QString initialValue,
                                                      std::optional<QString> excluded) {
    Owned owned{dialog(parent, title)};
    ui_kit::Dialog* d = owned.dialog;
    QVBoxLayout* layout = d->body();
    auto* name = new QLineEdit(initialValue);
    name->setAccessibleName(QStringLiteral("Category name"));
    name->setPlaceholderText(QStringLiteral("Category name"));
    auto* error = ui_kit::formErrorLabel();
    layout->addWidget(name);
    layout->addWidget(error);
    auto* cancel = d->addButton(QStringLiteral("Cancel"));
    auto* save = d->addButton(QStringLiteral("Save"), ui_kit::Dialog::ButtonRole::primary);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    std::optional<QString> result;
    // The references point into this coroutine's frame, which stays alive while it is suspended
    // waiting for the dialog. The lambda must therefore not be run once the wait is over.
    const auto submit = [&, d] {
        const QString message = operations.catalog().categoryNameError(name->text(), excluded);
        ui_kit::setFormError(error, message);
        // A refused name leaves the dialog open with its message, so the user can try again.
        if (!message.isEmpty()) return;
        result = name->text().trimmed();
        d->accept();
    };
    QObject::connect(save, &QPushButton::clicked, d, submit);
    // Enter in the field presses "Save", the default button.
    name->setFocus();
    auto waiting = ui_kit::openAndWait(d);
    const int code = co_await std::move(waiting);
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return result;
}

namespace {

// How many products carry `category`, in any case.
qsizetype productsInCategory(const BusinessWorkspace& business, const QString& category) {
    qsizetype n = 0;
    // The comparison adds 1 or 0: for "TEA", products in "Tea", "tea" and "Mugs" give 2.
    for (const Product& p : business.products) n += p.category.compare(category, Qt::CaseInsensitive) == 0;
    return n;
}

// The managed categories with their product counts; the category is the item's data.
void fillCategoryList(QListWidget* list, const BusinessWorkspace* business) {
    list->clear();
    if (!business) return;
    const QStringList managed = catalog_queries::managedCategories(*business);
    // This row is given no UserRole data, which is how manageCategories() tells it from a category
    // and ignores Rename and Delete on it.
    if (managed.isEmpty()) list->addItem(QStringLiteral("No categories have been created yet."));
    for (const QString& category : managed) {
        const qsizetype n = productsInCategory(*business, category);
        auto* item =
            new QListWidgetItem(QStringLiteral("%1\n%2 %3").arg(category).arg(n).arg(n == 1 ? "product" : "products"));
        item->setData(Qt::UserRole, category);
        list->addItem(item);
    }
}

// Opens the name prompt over the category dialog, then creates the category and refills the list
// whatever the outcome. The dialog is tested after both waits, because refill holds a raw pointer
// to the list inside it.
QCoro::Task<> askAndCreateCategory(InventoryOperations& ops, QPointer<QDialog> dialog, std::function<void()> refill) {
    auto prompt = promptForCategory(QPointer<QWidget>(dialog.data()), ops, QStringLiteral("Create category"),
                                    QString(), std::nullopt);
    const std::optional<QString> name = co_await std::move(prompt);
    if (!name || !dialog) co_return;
    auto creating = ops.catalog().createCategory(*name);
    co_await std::move(creating);
    if (dialog) refill();
}

QCoro::Task<> askAndRenameCategory(InventoryOperations& ops, QPointer<QDialog> dialog, std::function<void()> refill,
                             QString old) {
    // The old name serves twice: as the text to start from, and as the name that the check is told
    // to exclude.
    auto prompt = promptForCategory(QPointer<QWidget>(dialog.data()), ops, QStringLiteral("Rename category"), old, old);
    const std::optional<QString> name = co_await std::move(prompt);
    // An unchanged name ends here without a write. The comparison is case-sensitive, so going from
    // "tea" to "Tea" still counts as a rename.
    if (!name || !dialog || *name == old) co_return;
    auto renaming = ops.catalog().renameCategory(old, *name);
    co_await std::move(renaming);
    if (dialog) refill();
}

// Asks before deleting `name`; its products must move to another category
// first, which the dialog offers (and refuses when there is none).
QCoro::Task<> askAndDeleteCategory(InventoryOperations& ops, QPointer<QDialog> dialog, std::function<void()> refill,
                             QString name) {
    // The workspace is read before the first wait and not afterwards, so the count and the list of
    // targets show the state at the moment the question was asked.
    const BusinessWorkspace* business = ops.activeBusiness();
    if (!business) co_return;
    const qsizetype n = productsInCategory(*business, name);
    QStringList others;
    // Leaves out the category being deleted in whatever case it is written, so its products cannot
    // be reassigned to it.
    for (const QString& c : catalog_queries::managedCategories(*business))
        if (c.compare(name, Qt::CaseInsensitive) != 0) others.append(c);
    Owned confirmOwned{new ui_kit::Dialog(dialog, QStringLiteral("Delete %1?").arg(name))};
    ui_kit::Dialog* confirm = confirmOwned.dialog;
    QVBoxLayout* column = confirm->body();
    QComboBox* reassign = nullptr;
    if (n == 0) {
        column->addWidget(new QLabel(QStringLiteral("This category is not assigned to any products.")));
    } else {
        column->addWidget(new QLabel(
            n == 1 ? QStringLiteral("1 product must be reassigned before deletion.")
                   : QStringLiteral("%1 products must be reassigned before deletion.").arg(n)));
        if (others.isEmpty()) {
            column->addWidget(new QLabel(QStringLiteral("Create another category before deleting this one.")));
        } else {
            reassign = new QComboBox;
            reassign->setAccessibleName(QStringLiteral("Reassign to"));
            reassign->addItems(others);
            column->addWidget(new QLabel(QStringLiteral("Reassign to")));
            column->addWidget(reassign);
        }
    }
    auto* cancel = confirm->addButton(QStringLiteral("Cancel"));
    auto* del = confirm->addButton(QStringLiteral("Delete"), ui_kit::Dialog::ButtonRole::destructive);
    // Delete needs either no products or a place to move them. With 3 products and no other
    // category, reassign is null and the button stays disabled; with 3 products and one other
    // category, or with 0 products, it is enabled.
    del->setEnabled(n == 0 || reassign);
    QObject::connect(cancel, &QPushButton::clicked, confirm, &QDialog::reject);
    QObject::connect(del, &QPushButton::clicked, confirm, &QDialog::accept);
    auto asking = ui_kit::openAndWait(confirm);
    const int answer = co_await std::move(asking);
    // The confirmation is a child of the category dialog, so this test also guards the read of the
    // reassign box below.
    if (answer != QDialog::Accepted || !dialog) co_return;
    // Stays empty for a category without products, where no reassign box was built.
    std::optional<QString> replacement;
    if (reassign) replacement = reassign->currentText();
    auto deleting = ops.catalog().deleteCategory(name, replacement);
    co_await std::move(deleting);
    if (dialog) refill();
}

}  // namespace

// Shows the category list and starts the create, rename and delete steps as detached tasks, while
// this coroutine waits for the dialog to close. Those steps open their own dialogs above this one
// and call fill when done, so the list follows the changes without being reopened.
QCoro::Task<> manageCategories(QPointer<QWidget> parent, InventoryOperations& operations) {
    Owned owned{dialog(parent, QStringLiteral("Manage categories"))};
    ui_kit::Dialog* d = owned.dialog;
    d->resize(480, 420);
    QVBoxLayout* layout = d->body();
    auto* list = new QListWidget;
    list->setAccessibleName(QStringLiteral("Categories"));
    layout->addWidget(list, 1);
    auto* row = new QHBoxLayout;
    auto* rename = ui_kit::labelledButton(QStringLiteral("Rename category"));
    auto* remove = ui_kit::labelledButton(QStringLiteral("Delete category"));
    auto* create = ui_kit::labelledButton(QStringLiteral("New category"));
    auto* close = ui_kit::labelledButton(QStringLiteral("Close"));
    row->addWidget(rename);
    row->addWidget(remove);
    row->addStretch();
    row->addWidget(close);
    row->addWidget(create);
    d->buttonRow()->addLayout(row);
    // Fetches the active business again on each call instead of keeping a pointer, because the
    // workspace can change while the dialog is open. With no active business the list is left
    // empty.
    const auto fill = [&operations, list] { fillCategoryList(list, operations.activeBusiness()); };
    fill();
    // Handed to the detached tasks, which can still be running after this dialog has closed and
    // been deleted.
    QPointer<QDialog> alive(d);
    // The chosen category, when a row of one is chosen.
    const auto chosen = [list]() -> std::optional<QString> {
        QListWidgetItem* item = list->currentItem();
        // Covers both no current row and the placeholder row, so the buttons then do nothing.
        if (!item || !item->data(Qt::UserRole).isValid()) return std::nullopt;
        return item->data(Qt::UserRole).toString();
    };
    QObject::connect(close, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(create, &QPushButton::clicked, d, [&operations, alive, fill] {
        rt::startDetached(askAndCreateCategory(operations, alive, fill), QStringLiteral("create a category"));
    });
    // The name is copied into the task, because refilling the list deletes the item it came from.
    QObject::connect(rename, &QPushButton::clicked, d, [&operations, alive, fill, chosen] {
        if (const std::optional<QString> category = chosen())
            rt::startDetached(askAndRenameCategory(operations, alive, fill, *category),
                              QStringLiteral("rename a category"));
    });
    QObject::connect(remove, &QPushButton::clicked, d, [&operations, alive, fill, chosen] {
        if (const std::optional<QString> category = chosen())
            rt::startDetached(askAndDeleteCategory(operations, alive, fill, *category),
                              QStringLiteral("delete a category"));
    });
    auto waiting = ui_kit::openAndWait(d);
    co_await std::move(waiting);
}

// Returns true only when the catalogue reports that the category was assigned. No business, no
// matching product, a dismissed dialog and a parent that has gone away all give false.
QCoro::Task<bool> assignCategory(QPointer<QWidget> parent, InventoryOperations& operations, QSet<QString> selectionIds) {
    const BusinessWorkspace* business = operations.activeBusiness();
    if (!business || selectionIds.isEmpty()) co_return false;
    qsizetype s = 0;
    // Counts products still in the workspace, not the ids passed in. If 3 ids were selected and
    // one of those products has since gone, the title speaks of 2 products; if none is left, no
    // dialog opens.
    for (const Product& p : business->products) s += selectionIds.contains(catalog_queries::productSelectionId(p));
    if (s == 0) co_return false;
    const QStringList managed = catalog_queries::managedCategories(*business);
    Owned owned{dialog(parent, QStringLiteral("Assign category to ") +
                                   count_text::countText(s, QStringLiteral("product"), QStringLiteral("products")))};
    ui_kit::Dialog* d = owned.dialog;
    QVBoxLayout* layout = d->body();
    // Stays null when there are no managed categories, and the typed name is then the sole source.
    QComboBox* existing = nullptr;
    if (!managed.isEmpty()) {
        existing = new QComboBox;
        existing->setAccessibleName(QStringLiteral("Existing category"));
        existing->addItems(managed);
        layout->addWidget(new QLabel(QStringLiteral("Existing category")));
        layout->addWidget(existing);
    }
    auto* typed = new QLineEdit;
    typed->setAccessibleName(QStringLiteral("Or create a new category"));
    typed->setPlaceholderText(QStringLiteral("Or create a new category"));
    auto* error = ui_kit::formErrorLabel();
    layout->addWidget(typed);
    layout->addWidget(error);
    auto* cancel = d->addButton(QStringLiteral("Cancel"));
    auto* assign = d->addButton(QStringLiteral("Assign"), ui_kit::Dialog::ButtonRole::primary);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    QString chosen;
    // Captures the frame's locals by reference, which holds because the coroutine is suspended
    // until the dialog closes.
    QObject::connect(assign, &QPushButton::clicked, d, [&, d] {
        // Typed text wins over the list. The combo box has its first entry selected from the
        // start, so an empty field means that entry: "  Tea " typed with "Mugs" selected gives
        // "Tea", and spaces alone give "Mugs".
        QString value = typed->text().trimmed();
        if (value.isEmpty() && existing) value = existing->currentText();
        // "uncategorized" is refused in any letter case, whether typed or picked, and the dialog
        // stays open with the message.
        if (value.isEmpty() || value.compare(QLatin1String("uncategorized"), Qt::CaseInsensitive) == 0) {
            error->setText(QStringLiteral("Choose or enter a category."));
            error->show();
            return;
        }
        chosen = value;
        d->accept();
    });
    auto waiting = ui_kit::openAndWait(d);
    const int code = co_await std::move(waiting);
    // The parent is tested again after the wait: if its widget was destroyed while the dialog was
    // open, nothing is assigned.
    if (code != QDialog::Accepted || chosen.isEmpty() || !parent) co_return false;
    auto assigning = operations.catalog().assignCategory(selectionIds, chosen);
    const bool assigned = co_await std::move(assigning);
    co_return assigned;
}

}  // namespace product_dialogs

}  // namespace quorvel_app::inventory::ui
