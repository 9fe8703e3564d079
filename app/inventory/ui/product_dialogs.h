#pragma once

// The product form (the registration panel and the edit dialog share it) and
// the dialogs of the catalogue: editing, categories and their assignment.

#include "app/inventory/product_catalog.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorvel_app::inventory { class InventoryOperations; }
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quorvel_app::inventory::ui {

// The fields of a product, with each validator's message under its field.
class ProductFormWidget : public QWidget {
    Q_OBJECT
public:
    // `editing` makes the stock read-only and uses the edit dialog's labels.
    ProductFormWidget(const BusinessWorkspace& business, bool editing, QWidget* parent = nullptr);

    ProductForm form() const;
    void setForm(const ProductForm& form);
    // Shows each message under its field (by label); clears the others.
    void showErrors(const FieldErrors& errors);
    // Refills the category and supplier choices from the business.
    void setChoices(const BusinessWorkspace& business);
    // Chooses that supplier, or "No supplier" for none or one not among the choices.
    void setSupplier(const std::optional<QString>& supplierId);
    QLineEdit* field(const QString& label) const { return _fields.value(label); }
    QLineEdit* newCategoryField() const { return _newCategory; }

signals:
    void addCategoryRequested(const QString& name);
    // The user chose a supplier (none for "No supplier").
    void supplierChosen(const std::optional<QString>& supplierId);
    // The barcode's camera button: this platform has no camera scanning.
    void scanRequested();

private:
    QLineEdit* addField(const QString& label, const QString& hint = {}, bool readOnly = false,
                        QWidget* trailing = nullptr);

    bool _editing;
    QHash<QString, QLineEdit*> _fields;
    QHash<QString, QLabel*> _errors;
    QComboBox* _category = nullptr;
    QComboBox* _supplier = nullptr;
    QPlainTextEdit* _description = nullptr;
    QLineEdit* _newCategory = nullptr;
};

namespace product_dialogs {

// "Edit product": stays open on a refusal or a failed save.
QCoro::Task<> editProduct(QPointer<QWidget> parent, InventoryOperations& operations, Product product);
// The category name prompt; the trimmed name, or none when cancelled.
QCoro::Task<std::optional<QString>> promptForCategory(QPointer<QWidget> parent, InventoryOperations& operations,
                                                      QString title, QString initialValue,
                                                      std::optional<QString> excluded);
// "Manage categories": create, rename and delete.
QCoro::Task<> manageCategories(QPointer<QWidget> parent, InventoryOperations& operations);
// "Assign category to <s> products"; true when assigned.
QCoro::Task<bool> assignCategory(QPointer<QWidget> parent, InventoryOperations& operations, QSet<QString> selectionIds);

}  // namespace product_dialogs

}  // namespace quorvel_app::inventory::ui
