#pragma once

// Editing the product catalogue: registering a product with its opening
// stock, editing one, categories (create, rename, delete, assign) and
// deleting products. Every change goes to the open workspace first and is
// then saved: products as single records (durable child changes), the custom
// category list with the whole workspace.

#include "app/state/shared_services.h"
#include "app/model/business_workspace.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel_app {
class Notifier;
}  // namespace quorvel_app
namespace quorvel_app {
class SessionState;
class WorkspacePersistence;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::inventory {

// The texts of the registration form or the edit dialog.
struct ProductForm {
    QString name{};
    QString code{};
    QString barcode{};
    std::optional<QString> category{};
    QString description{};
    QString stock{};
    QString threshold = QStringLiteral("10");
    QString purchase{};
    QString retail{};
    QString wholesale{};
    QString tags{};
    std::optional<QString> supplierId{};

    friend bool operator==(const ProductForm&, const ProductForm&) = default;
};

// Field label -> the validator's message shown next to it.
using FieldErrors = QMap<QString, QString>;

namespace product_forms {

// The registration form's validators ("Product name", "Category", ...).
FieldErrors validateRegistration(const ProductForm& form);
// The edit dialog's shorter validators.
FieldErrors validateEdit(const ProductForm& form);
// The form filled from a product (prices as decimal text, retail empty at 0).
ProductForm formFor(const Product& product);

}  // namespace product_forms

enum class CatalogOutcome { refused, saved, saveFailed };

// How a bulk deletion ended.
struct BulkDeletion {
    int deleted = 0;
    int remaining = 0;
    bool failed = false;
    QString message() const;
};

class ProductCatalog : public QObject {
    Q_OBJECT
public:
    explicit ProductCatalog(const OperationServices& services, QObject* parent = nullptr);

    // Registers a product from a validated form: refused with a message for a
    // used code or barcode, a missing category or prices below the purchase
    // price. Saved as one record; a failed save takes the product and its
    // audit entry back out (the caller refills its form). The message of a
    // saved product offers "View Inventory", which runs `viewInventory`.
    QCoro::Task<CatalogOutcome> registerProduct(ProductForm form, bool darkTheme,
                                                std::function<void()> viewInventory = {});
    // Saves the edit of `original` from a validated form. Stock and cost
    // layers come from the catalogue entry as it is now.
    QCoro::Task<CatalogOutcome> editProduct(Product original, ProductForm form);

    // "Add category": false (with a message) when it exists already.
    QCoro::Task<bool> addCustomCategory(QString name);
    // The category prompt's check: the error, or empty.
    QString categoryNameError(const QString& name, const std::optional<QString>& excluded) const;
    QCoro::Task<> createCategory(QString name);
    QCoro::Task<> renameCategory(QString oldName, QString newName);
    // Deletes a category, moving its products to `replacement`.
    QCoro::Task<> deleteCategory(QString name, std::optional<QString> replacement);
    // Gives the products with these selection ids the category; true when saved.
    QCoro::Task<bool> assignCategory(QSet<QString> selectionIds, QString category);

    // Deletes one product; a failed save puts it back.
    QCoro::Task<bool> deleteProduct(Product product);
    // Deletes the products with these selection ids as durable deletions.
    QCoro::Task<BulkDeletion> deleteProducts(QSet<QString> selectionIds);

signals:
    // A deletion has just taken these products out of a business's catalogue
    // (open carts drop them).
    void productsDeleted(const QString& businessId, const QList<Product>& products);

private:
    const BusinessWorkspace* active() const;
    QCoro::Task<bool> saveProducts(QString businessId, QList<Product> products, bool deletion);

    OperationServices _d;
};

}  // namespace quorvel_app::inventory
