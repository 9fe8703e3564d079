/*
 * Checks, applies and saves changes to the product catalogue and its categories for the active
 * business. A product change is first validated, then applied to the open workspace through an
 * edit that also notes what changed, and only then saved with a wait in between. When a product's
 * registration, edit or deletion cannot be saved, a second edit takes the change back. The
 * business's id is captured before the first wait and used to find the workspace afterwards,
 * because the user may switch business meanwhile. The form functions and lookups at the top keep
 * no state.
 */
#include "app/inventory/product_catalog.h"

#include "app/inventory/catalog_queries.h"
#include "app/inventory/stock_operations.h"
#include "app/model/amount_parser.h"
#include "app/model/barcode_utils.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/notifier.h"

#include <algorithm>
#include <chrono>

namespace quorvel_app::inventory {

using quorvel_app::isSameProduct;

namespace {

// What a change of the catalogue may touch: products, their stock and their history.
constexpr RecordKinds kCatalogueKinds = RecordKind::products | RecordKind::stock | RecordKind::auditLog;

constexpr std::chrono::seconds kWarning{4};
// The name of the child records that saveProducts writes and deletes; both must use the same one,
// or a deletion would miss what an edit saved.
const QString kProducts = QStringLiteral("products");

// Text of spaces alone counts as not given, so a price field holding only blanks is treated as
// left empty rather than as a wrong amount.
bool given(const QString& text) { return !text.trimmed().isEmpty(); }

std::optional<qint64> wholeNumber(const QString& text) { return stock_operations::parseQuantity(text); }

// The price rules of registration and editing; the message, or empty.
QString priceRuleError(double purchase, double retail, const std::optional<double>& wholesale) {
    // A retail price of 0 stands for none and skips this rule. With a purchase price of 500, a
    // retail price of 450 is refused, while 500 passes because equal prices are allowed.
    if (retail > 0 && retail < purchase) return QStringLiteral("Ensure the retail price is not below the purchase price.");
    if (wholesale && *wholesale < purchase)
        return QStringLiteral("Ensure the wholesale price is not below the purchase price.");
    return {};
}

// Another product (not the same one as `self`) already has the code's key,
// or the barcode's: the keys by which the till and the import find them.
// The message, or empty.
QString duplicateError(const BusinessWorkspace& business, const QString& code, const QString& barcode,
                       const Product* self) {
    // Without a self, as at registration, one position under the key is enough for a duplicate.
    // With one, as in an edit, the product's own position is passed over and only a different
    // product counts.
    const auto anotherOf = [&](const QList<qsizetype>& positions) {
        return std::any_of(positions.cbegin(), positions.cend(), [&](qsizetype at) {
            return !self || !isSameProduct(business.products.at(at), *self);
        });
    };
    if (anotherOf(business.productKeys.allWithCode(business.products, code)))
        return QStringLiteral("SKU %1 already exists.").arg(code);
    // Many products may lack a barcode, so an empty one is never compared; otherwise the second
    // product without a barcode could be refused.
    if (barcode.isEmpty()) return {};
    if (anotherOf(business.productKeys.allWithBarcode(business.products, barcode)))
        return QStringLiteral("Barcode %1 already exists.").arg(barcode);
    return {};
}

// The catalogue's entry for this very product: the product its code names
// (the same code first, through the product-key index) when that is the
// same product, else none; for a product without a code, an equal one.
qsizetype indexOfSame(const BusinessWorkspace& business, const Product& product) {
    const QList<Product>& products = business.products;
    if (!product.productCode.trimmed().isEmpty()) {
        const qsizetype at = business.indexOfProductWithCode(product.productCode);
        // An entry that has the code but is another product gives -1, and the scan below is not
        // tried. Callers must therefore take -1 as "not there" before using it as a position.
        return at >= 0 && isSameProduct(products.at(at), product) ? at : -1;
    }
    for (qsizetype i = 0; i < products.size(); ++i) {
        if (isSameProduct(products[i], product)) return i;
    }
    return -1;
}

// Category names differing only in case are one category throughout this code: "Drinks" equals
// "drinks". Spaces do count, so callers trim where needed.
bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

namespace product_forms {

// Collects the errors of all fields at once, keyed by the field's label; an empty result means the
// form is valid. registerProduct dereferences the parsed stock, threshold and purchase price
// without testing them again, so a rule loosened here must be matched by a check there.
FieldErrors validateRegistration(const ProductForm& form) {
    FieldErrors errors;
    if (!given(form.name)) errors.insert(QStringLiteral("Product name"), QStringLiteral("Enter a product name."));
    if (!form.category || !given(*form.category))
        errors.insert(QStringLiteral("Category"), QStringLiteral("Select a category."));
    const std::optional<qint64> stock = wholeNumber(form.stock);
    if (!stock || *stock < 0)
        errors.insert(QStringLiteral("In-stock quantity"), QStringLiteral("Enter a valid stock quantity."));
    const std::optional<qint64> threshold = wholeNumber(form.threshold);
    if (!threshold || *threshold < 0)
        errors.insert(QStringLiteral("Restock threshold"), QStringLiteral("Enter a valid restock threshold."));
    const std::optional<double> purchase = amount_parser::parseAmount(form.purchase);
    if (!purchase || *purchase <= 0)
        errors.insert(QStringLiteral("Purchase price"), QStringLiteral("Enter a valid purchase price."));
    // One of the two selling prices is enough. A blank retail price is an error only when the
    // wholesale price is blank too, and a price that is given must be above zero.
    if (given(form.retail)) {
        const std::optional<double> retail = amount_parser::parseAmount(form.retail);
        if (!retail || *retail <= 0)
            errors.insert(QStringLiteral("Retail price"), QStringLiteral("Enter a valid retail price."));
    } else if (!given(form.wholesale)) {
        errors.insert(QStringLiteral("Retail price"), QStringLiteral("Enter a retail or wholesale price."));
    }
    if (given(form.wholesale)) {
        const std::optional<double> wholesale = amount_parser::parseAmount(form.wholesale);
        if (!wholesale || *wholesale <= 0)
            errors.insert(QStringLiteral("Wholesale price"), QStringLiteral("Enter a valid wholesale price."));
    }
    return errors;
}

// Stock, threshold and purchase price need only parse here, with no test of their sign. The
// category is not checked, because editProduct falls back on the product's current one.
// editProduct dereferences the parsed threshold and purchase price, so those two checks must stay.
FieldErrors validateEdit(const ProductForm& form) {
    FieldErrors errors;
    if (!given(form.name)) errors.insert(QStringLiteral("Product name"), QStringLiteral("Enter a name"));
    if (!wholeNumber(form.stock)) errors.insert(QStringLiteral("Stock quantity"), QStringLiteral("Enter a valid quantity"));
    if (!wholeNumber(form.threshold))
        errors.insert(QStringLiteral("Restock threshold"), QStringLiteral("Enter a valid threshold"));
    if (!amount_parser::parseAmount(form.purchase))
        errors.insert(QStringLiteral("Purchase price"), QStringLiteral("Enter a valid amount"));
    if (given(form.retail)) {
        const std::optional<double> retail = amount_parser::parseAmount(form.retail);
        if (!retail || *retail <= 0) errors.insert(QStringLiteral("Retail price"), QStringLiteral("Enter a valid amount"));
    } else if (!given(form.wholesale)) {
        errors.insert(QStringLiteral("Retail price"), QStringLiteral("Enter a retail or wholesale price"));
    }
    if (given(form.wholesale)) {
        const std::optional<double> wholesale = amount_parser::parseAmount(form.wholesale);
        if (!wholesale || *wholesale <= 0)
            errors.insert(QStringLiteral("Wholesale price"), QStringLiteral("Enter a valid amount"));
    }
    return errors;
}

// The text must pass validateEdit unchanged when the user opens and saves the dialog. A selling
// price of 0 therefore becomes a blank field: shown as a zero, it would be refused as a given
// price that is not above zero, and a product sold only wholesale could not be edited.
ProductForm formFor(const Product& product) {
    return ProductForm{
        .name = product.name,
        .code = product.productCode,
        .barcode = product.barcode,
        .category = product.category,
        .description = product.description,
        .stock = QString::number(product.stockQuantity),
        .threshold = QString::number(product.restockThreshold),
        .purchase = catalog_queries::priceText(product.purchasePrice),
        .retail = product.sellingPrice > 0 ? catalog_queries::priceText(product.sellingPrice) : QString(),
        .wholesale = product.bulkSellingPrice ? catalog_queries::priceText(*product.bulkSellingPrice) : QString(),
        .tags = product.tags.join(QStringLiteral(", ")),
        .supplierId = product.supplierId,
    };
}

}  // namespace product_forms

// The failed text counts what is still selected: with deleted 0 and remaining 3 it reads "0
// deleted; 3 remain selected. Please retry." Otherwise only a count of exactly 1 takes the
// singular.
QString BulkDeletion::message() const {
    if (failed) return QStringLiteral("%1 deleted; %2 remain selected. Please retry.").arg(deleted).arg(remaining);
    return deleted == 1 ? QStringLiteral("1 product deleted.") : QStringLiteral("%1 products deleted.").arg(deleted);
}

ProductCatalog::ProductCatalog(const OperationServices& services, QObject* parent)
    : QObject(parent), _d(services) {}

// Null while no workspace is open, so callers test it first. The pointer is used only up to a
// method's first wait; the workspace list may change during one, and from there on the saved id
// takes its place.
const BusinessWorkspace* ProductCatalog::active() const { return _d.workspaces.activeBusiness(); }

// Saves or, with deletion set, deletes the given products as child records of the business. The
// parameters are taken by value because the coroutine can outlive the caller's own variables. The
// result tells whether the save succeeded, and undoing the local change is left to the caller.
QCoro::Task<bool> ProductCatalog::saveProducts(QString businessId, QList<Product> products, bool deletion) {
    rt::List maps;
    maps.reserve(products.size());
    for (const Product& product : products) maps.append(product.toMap());
    auto saving = _d.persistence.persistBusinessChildrenOrNotify(std::move(businessId), kProducts, std::move(maps),
                                                                 deletion);
    const bool saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<CatalogOutcome> ProductCatalog::registerProduct(ProductForm form, bool darkTheme,
                                                            std::function<void()> viewInventory) {
    const BusinessWorkspace* business = active();
    if (!business || !product_forms::validateRegistration(form).isEmpty()) co_return CatalogOutcome::refused;
    const QString businessId = business->id;
    QString code = form.code.trimmed();
    // A blank code is filled in before the duplicate check, so that a generated code is tested
    // like a typed one.
    if (code.isEmpty()) code = catalog_queries::nextProductCode(business->products);
    const QString barcode = barcode_utils::normalizeBarcode(form.barcode);
    if (const QString error = duplicateError(*business, code, barcode, nullptr); !error.isEmpty()) {
        _d.notifier.showMessage(error);
        co_return CatalogOutcome::refused;
    }
    // Cannot be empty here: validateRegistration has already refused a purchase price that does
    // not parse or is not above zero.
    const double purchase = *amount_parser::parseAmount(form.purchase);
    // After validation only a blank retail price beside a wholesale one can fall back to 0.0, the
    // value that priceRuleError and formFor read as no retail price.
    const double retail = amount_parser::parseAmount(form.retail).value_or(0.0);
    const std::optional<double> wholesale =
        given(form.wholesale) ? amount_parser::parseAmount(form.wholesale) : std::nullopt;
    const qint64 stock = *wholeNumber(form.stock);
    if (!form.category || !given(*form.category)) {
        _d.notifier.showMessage(QStringLiteral("Select a category before saving."), {.duration = kWarning});
        co_return CatalogOutcome::refused;
    }
    if (const QString error = priceRuleError(purchase, retail, wholesale); !error.isEmpty()) {
        _d.notifier.showMessage(error, {.duration = kWarning});
        co_return CatalogOutcome::refused;
    }

    const Product product{
        .name = form.name.trimmed(),
        .category = *form.category,
        .productCode = code,
        .barcode = barcode,
        .description = form.description.trimmed(),
        .stockQuantity = stock,
        .warehouseQuantity = 0,
        .restockThreshold = *wholeNumber(form.threshold),
        .supplierId = form.supplierId,
        .purchasePrice = purchase,
        .sellingPrice = retail,
        .bulkSellingPrice = wholesale,
        .icon = catalog_queries::iconForCategory(*form.category),
        .accentValue = darkTheme ? kDarkThemeAccent : kLightThemeAccent,
        .tags = catalog_queries::splitTags(form.tags),
    };
    // The history starts from zero, so the change equals the new quantity: a stock of 12 gives 0
    // before, a change of 12 and 12 after. The entry is kept in a variable because a failed save
    // must find this same one again.
    const InventoryAuditEntry entry{.productCode = code,
                                    .productName = product.name,
                                    .action = InventoryAuditAction::created,
                                    .delta = stock,
                                    .previousQuantity = 0,
                                    .newQuantity = stock,
                                    .reason = QStringLiteral("Initial stock"),
                                    .timestamp = _d.clock.now()};
    // Product and audit entry go in together, so the list never shows the one without the other.
    // Each insertion is followed by its note, which must describe what was really done to the
    // list, here an insertion at the front.
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        workspace.products.prepend(product);
        workspace.changes().products.notePrepended();
        workspace.auditLog.prepend(entry);
        workspace.changes().auditLog.notePrepended();
    });

    QList<Product> saved{product};  // named: GCC 12 cannot hold braced lists in a co_await expression
    auto savingProducts = saveProducts(businessId, std::move(saved), false);
    if (!co_await std::move(savingProducts)) {
        // Only what this registration added leaves; later additions stay.
        _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
            record_changes::removeOne(workspace.products, workspace.changes().products, product);
            record_changes::removeOne(workspace.auditLog, workspace.changes().auditLog, entry);
        });
        co_return CatalogOutcome::saveFailed;
    }
    MessageOptions options;
    // The message gets its button only when the caller passed a function; an empty one would leave
    // a button with nothing to run.
    if (viewInventory) {
        options.actionLabel = QStringLiteral("View Inventory");
        options.action = std::move(viewInventory);
    }
    _d.notifier.showMessage(
        QStringLiteral("%1 added to Products and Inventory with %2 in stock.").arg(product.name).arg(stock), options);
    co_return CatalogOutcome::saved;
}

// Takes the product as the dialog opened it, only to find the current entry; the values to keep
// come from the workspace, not from this copy.
QCoro::Task<CatalogOutcome> ProductCatalog::editProduct(Product original, ProductForm form) {
    const BusinessWorkspace* business = active();
    if (!business || !product_forms::validateEdit(form).isEmpty()) co_return CatalogOutcome::refused;
    const QString businessId = business->id;
    QString code = form.code.trimmed();
    if (code.isEmpty()) code = catalog_queries::nextProductCode(business->products);
    const QString barcode = barcode_utils::normalizeBarcode(form.barcode);
    // Passing the original keeps its own code and barcode from counting as duplicates, so an edit
    // that leaves both unchanged goes through.
    if (const QString error = duplicateError(*business, code, barcode, &original); !error.isEmpty()) {
        _d.notifier.showMessage(error);
        co_return CatalogOutcome::refused;
    }
    const double purchase = *amount_parser::parseAmount(form.purchase);
    const double retail = amount_parser::parseAmount(form.retail).value_or(0.0);
    const std::optional<double> wholesale =
        given(form.wholesale) ? amount_parser::parseAmount(form.wholesale) : std::nullopt;
    if (const QString error = priceRuleError(purchase, retail, wholesale); !error.isEmpty()) {
        _d.notifier.showMessage(error, {.duration = kWarning});
        co_return CatalogOutcome::refused;
    }
    // The product may have been deleted while the dialog was open. No wait lies between this
    // lookup and the use of the index below, so the position is still right there.
    const qsizetype index = indexOfSame(*business, original);
    if (index < 0) {
        _d.notifier.showMessage(QStringLiteral("%1 is no longer in the catalogue.").arg(original.name));
        co_return CatalogOutcome::refused;
    }

    // Stock and cost layers as they are now: sales and restocks made while the
    // dialog was open stay.
    const Product previous = business->products.at(index);
    Product edited = previous;
    edited.name = form.name.trimmed();
    edited.category = form.category.value_or(previous.category);
    edited.productCode = code;
    edited.barcode = barcode;
    edited.description = form.description.trimmed();
    edited.supplierId = form.supplierId;
    edited.purchasePrice = purchase;
    edited.sellingPrice = retail;
    edited.bulkSellingPrice = wholesale;
    edited.restockThreshold = *wholeNumber(form.threshold);
    edited.tags = catalog_queries::splitTags(form.tags);
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        // Looked up again in the workspace being edited, and by the previous entry, since that one
        // still carries the old code. If it is not found, the list stays as it is.
        const qsizetype at = indexOfSame(workspace, previous);
        if (at >= 0) record_changes::replace(workspace.products, workspace.changes().products, at, edited);
    });

    // A product's cloud document is named by its code: under a new code the
    // old document would come back from the cloud as a second product (the
    // next merge adds what the cloud holds and this terminal does not), so it
    // goes first, before the new one is saved.
    if (previous.productCode != edited.productCode) {
        QList<Product> moved{previous};
        auto deletingOld = saveProducts(businessId, std::move(moved), true);
        co_await std::move(deletingOld);
    }
    QList<Product> saved{edited};
    auto savingProducts = saveProducts(businessId, std::move(saved), false);
    if (!co_await std::move(savingProducts)) {
        _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
            // The entry now holds the edited values, possibly under a new code, so the undo
            // searches for those. When no equal entry is left, nothing is put back.
            const qsizetype at = workspace.products.indexOf(edited);
            if (at >= 0) record_changes::replace(workspace.products, workspace.changes().products, at, previous);
        });
        co_return CatalogOutcome::saveFailed;
    }

    _d.notifier.showMessage(QStringLiteral("%1 updated.").arg(edited.name));
    co_return CatalogOutcome::saved;
}

// Returns true once the name is in the workspace, whatever the save that follows reports; false
// means it was blank, already taken, or there was no business.
QCoro::Task<bool> ProductCatalog::addCustomCategory(QString name) {
    name = name.trimmed();
    const BusinessWorkspace* business = active();
    if (name.isEmpty() || !business) co_return false;
    bool exists = std::any_of(business->customCategories.cbegin(), business->customCategories.cend(),
                              [&](const QString& c) { return sameName(c, name); });
    // A category can exist only as text on a product, without being in the custom list, so the
    // products are searched too.
    for (const Product& product : business->products) exists = exists || sameName(product.category, name);
    if (exists) {
        _d.notifier.showMessage(QStringLiteral("Category %1 already exists.").arg(name));
        co_return false;
    }
    _d.workspaces.edit(business->id, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        workspace.customCategories.append(name);
        // Custom categories belong to neither the product nor the audit list, whose changes are
        // noted separately, so the change is marked here for the workspace save.
        workspace.changes().rest = true;
    });
    auto savingWorkspace = _d.persistence.persistBusinessesOrNotify();
    co_await std::move(savingWorkspace);
    co_return true;
}

// Returns the message to show, or an empty text when the name can be used. A rename passes the old
// name as excluded, so "drinks" may become "Drinks" without colliding with itself. Without a
// business only the blank and reserved names are refused.
QString ProductCatalog::categoryNameError(const QString& raw, const std::optional<QString>& excluded) const {
    const QString name = raw.trimmed();
    if (name.isEmpty()) return QStringLiteral("Enter a category name.");
    if (const BusinessWorkspace* business = active()) {
        for (const QString& managed : catalog_queries::managedCategories(*business)) {
            if (excluded && sameName(managed, *excluded)) continue;
            if (sameName(managed, name)) return QStringLiteral("That category already exists.");
        }
    }
    if (sameName(name, QStringLiteral("uncategorized"))) return QStringLiteral("Uncategorized is reserved.");
    return {};
}

// Adds the trimmed name without looking for duplicates; categoryNameError is where that check is
// made, so it has to be asked first.
QCoro::Task<> ProductCatalog::createCategory(QString name) {
    const BusinessWorkspace* business = active();
    if (!business) co_return;
    _d.workspaces.edit(business->id, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        workspace.customCategories.append(name.trimmed());
        workspace.changes().rest = true;
    });
    auto savingWorkspace = _d.persistence.persistBusinessesOrNotify();
    co_await std::move(savingWorkspace);
}

QCoro::Task<> ProductCatalog::renameCategory(QString oldName, QString newName) {
    const BusinessWorkspace* business = active();
    // This comparison is exact, unlike the ones below: the identical name has nothing to do, but a
    // change of case alone still goes through.
    if (!business || newName == oldName) co_return;
    const QString businessId = business->id;
    QList<Product> changed;
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        // The icon is derived from the category, so both change together. The product is noted and
        // copied after its fields are set; copied earlier, it would be saved under the old
        // category.
        for (Product& product : workspace.products) {
            if (!sameName(product.category, oldName)) continue;
            product.category = newName;
            product.icon = catalog_queries::iconForCategory(newName);
            workspace.noteProductChanged(product);
            changed.append(product);
        }
        // The old name goes before the new one is added. In the other order, renaming "drinks" to
        // "Drinks" would remove the new entry as well, as both match without regard to case.
        workspace.customCategories.removeIf([&](const QString& c) { return sameName(c, oldName); });
        workspace.customCategories.append(newName);
        workspace.changes().rest = true;
    });
    // The custom list travels with the workspace; each moved product as its own record.
    auto savingWorkspace = _d.persistence.persistBusinessesOrNotify();
    co_await std::move(savingWorkspace);
    if (!changed.isEmpty()) {
        auto savingProducts = saveProducts(businessId, changed, false);
        co_await std::move(savingProducts);
    }
}

QCoro::Task<> ProductCatalog::deleteCategory(QString name, std::optional<QString> replacement) {
    const BusinessWorkspace* business = active();
    if (!business) co_return;
    const QString businessId = business->id;
    QList<Product> changed;
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        // Without a replacement no product is touched: the name leaves the custom list, while
        // products that carry it keep it as their category.
        if (replacement) {
            for (Product& product : workspace.products) {
                if (!sameName(product.category, name)) continue;
                product.category = *replacement;
                product.icon = catalog_queries::iconForCategory(*replacement);
                workspace.noteProductChanged(product);
                changed.append(product);
            }
        }
        workspace.customCategories.removeIf([&](const QString& c) { return sameName(c, name); });
        workspace.changes().rest = true;
    });
    auto savingWorkspace = _d.persistence.persistBusinessesOrNotify();
    co_await std::move(savingWorkspace);
    // Products are saved only when some were moved; otherwise the workspace save above covers the
    // whole change.
    if (!changed.isEmpty()) {
        auto savingProducts = saveProducts(businessId, changed, false);
        co_await std::move(savingProducts);
    }
}

QCoro::Task<bool> ProductCatalog::assignCategory(QSet<QString> selectionIds, QString category) {
    const BusinessWorkspace* business = active();
    if (!business) co_return false;
    const QString businessId = business->id;
    QString chosen = category;
    bool managed = false;
    // An existing category lends its own spelling, so assigning "snacks" where "Snacks" exists
    // does not create a second variant. A name found nowhere is used as given and joins the custom
    // list in the same edit as the products.
    for (const QString& existing : catalog_queries::managedCategories(*business)) {
        if (sameName(existing, category)) {
            chosen = existing;
            managed = true;
        }
    }
    QList<Product> changed;
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        if (!managed) workspace.customCategories.append(chosen);
        for (Product& product : workspace.products) {
            if (!selectionIds.contains(catalog_queries::productSelectionId(product))) continue;
            product.category = chosen;
            product.icon = catalog_queries::iconForCategory(chosen);
            workspace.noteProductChanged(product);
            changed.append(product);
        }
    });
    bool saved = true;
    if (!managed) {
        auto savingWorkspace = _d.persistence.persistBusinessesOrNotify();
        saved = co_await std::move(savingWorkspace);
    }
    if (!changed.isEmpty()) {
        auto savingProducts = saveProducts(businessId, changed, false);
        // The wait stands before the && on purpose: with saved first, a failed workspace save
        // would skip saving the products. The result is true only if both saves succeeded.
        saved = co_await std::move(savingProducts) && saved;
    }
    if (saved) {
        const qsizetype s = changed.size();
        _d.notifier.showMessage(s == 1 ? QStringLiteral("1 product assigned to %1.").arg(chosen)
                                       : QStringLiteral("%1 products assigned to %2.").arg(s).arg(chosen));
    }
    co_return saved;
}

QCoro::Task<bool> ProductCatalog::deleteProduct(Product product) {
    const BusinessWorkspace* business = active();
    if (!business) co_return false;
    const QString businessId = business->id;
    // Taken before the removal, as it is the only record of where the product stood; the undo
    // below needs it.
    const qsizetype position = indexOfSame(*business, product);
    QList<Product> removed;
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        // The test also collects what it removes, so the signal and the undo work with the entries
        // as the workspace held them, not with the caller's copy.
        record_changes::removeIf(workspace.products, workspace.changes().products, [&](const Product& p) {
            if (!isSameProduct(p, product)) return false;
            removed.append(p);
            return true;
        });
    });
    if (!removed.isEmpty()) emit productsDeleted(businessId, removed);
    QList<Product> deleted{product};
    auto savingDeletion = saveProducts(businessId, std::move(deleted), true);
    if (co_await std::move(savingDeletion)) {
        _d.notifier.showMessage(QStringLiteral("%1 deleted from Products.").arg(product.name));
        co_return true;
    }
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        // Nothing is put back if the product has returned to the list during the wait, which would
        // make it appear twice, or if nothing was removed in the first place.
        if (indexOfSame(workspace, product) >= 0 || removed.isEmpty()) return;
        // The list may have shrunk during the wait: position 7 in a list that now holds 5 products
        // becomes 5, the end. A position of -1 becomes 0.
        workspace.products.insert(std::clamp<qsizetype>(position, 0, workspace.products.size()), removed.first());
        workspace.changes().products.noteWhole();  // an insert within the list
    });
    auto savingWorkspace = _d.persistence.persistBusinessesOrNotify();
    co_await std::move(savingWorkspace);
    _d.notifier.showMessage(QStringLiteral("Product deletion could not be saved."), {.duration = kWarning});
    co_return false;
}

QCoro::Task<BulkDeletion> ProductCatalog::deleteProducts(QSet<QString> selectionIds) {
    const BusinessWorkspace* business = active();
    if (!business || selectionIds.isEmpty()) co_return BulkDeletion{};
    const QString businessId = business->id;
    QList<Product> collected;
    // The full list as it was, kept for the positions of the removed products; the selection alone
    // would not tell where each belongs.
    QList<Product> before = business->products;
    for (const Product& product : business->products) {
        if (selectionIds.contains(catalog_queries::productSelectionId(product))) collected.append(product);
    }
    if (collected.isEmpty()) co_return BulkDeletion{};
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        record_changes::removeIf(workspace.products, workspace.changes().products, [&](const Product& p) {
            return selectionIds.contains(catalog_queries::productSelectionId(p));
        });
    });
    emit productsDeleted(businessId, collected);
    // One durable deletion per product: it waits for the cloud however long
    // that takes, and replaces any queued edit that would bring it back.
    auto savingDeletions = saveProducts(businessId, collected, true);
    // A single save covers the whole selection, so the outcome is all or nothing: either the full
    // count is reported as deleted, or none and the products are put back.
    if (co_await std::move(savingDeletions))
        co_return BulkDeletion{.deleted = static_cast<int>(collected.size())};
    _d.workspaces.edit(businessId, kCatalogueKinds, [&](BusinessWorkspace& workspace) {
        // Going upwards restores the order, as each insertion makes the next old position right
        // again. From A, B, C, D with B and D removed, A and C remain; B goes in at 1, then D at
        // 3. A product that is back already is skipped, and a position past the end of a shortened
        // list becomes the end.
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (collected.contains(before[i]) && indexOfSame(workspace, before[i]) < 0) {
                workspace.products.insert(std::min(i, workspace.products.size()), before[i]);
                // Inserts within the list: the lookups after them pass over it.
                workspace.changes().products.noteWhole();
            }
        }
    });
    co_return BulkDeletion{.deleted = 0, .remaining = static_cast<int>(collected.size()), .failed = true};
}

}  // namespace quorvel_app::inventory
