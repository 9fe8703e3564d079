#include "app/inventory/catalog_import.h"

#include "app/inventory/catalog_pdf.h"
#include "app/inventory/catalog_queries.h"
#include "app/inventory/catalog_view_state.h"
#include "app/firebase/cloud_connection.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/count_text.h"
#include "app/model/parallel_copy.h"
#include "app/model/product_keys.h"
#include "platform/runtime/concurrent_task.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/async.h"
#include "platform/runtime/off_thread.h"

#include <QHash>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <limits>

namespace quorvel_app::inventory {

namespace {

using namespace std::chrono_literals;

constexpr auto kShortMessage = 4s;

using rt::errorText;

QString productsText(qint64 count) {
    return count_text::countText(count, QStringLiteral("product"), QStringLiteral("products"));
}

QString trimmedValue(const CatalogSpreadsheetRow& row, const QString& column) {
    return row.values.value(column).trimmed();
}

// "SKU-"/"PRD-" and digits, any letter case: the number, 0 when it does not fit; none otherwise.
std::optional<qint64> generatedCodeNumber(QStringView code) {
    if (code.size() < 5 || code[3] != QLatin1Char('-')) return std::nullopt;
    // This runs for every code of the catalogue: a plain prefix is compared
    // in place, without a lower-cased copy.
    const QStringView head = code.left(3);
    const bool plain = std::all_of(head.begin(), head.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QString prefix = plain ? QString() : head.toString().toLower();
    const auto is = [&](QLatin1String lower) {
        return plain ? head.compare(lower, Qt::CaseInsensitive) == 0 : prefix == lower;
    };
    if (!is(QLatin1String("sku")) && !is(QLatin1String("prd"))) return std::nullopt;
    for (qsizetype i = 4; i < code.size(); ++i)
        if (code[i] < QLatin1Char('0') || code[i] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 number = code.mid(4).toLongLong(&ok);
    return ok ? number : 0;
}

// The highest generated number among the codes `codeOf` gives of `items`,
// lower-cased as the import compares codes, without a copy of each:
// lower-casing a plain code changes neither its prefix's match nor its digits.
template <typename Items, typename CodeOf>
qint64 highestGeneratedNumber(const Items& items, CodeOf codeOf) {
    qint64 highest = 0;
    for (const auto& item : items) {
        const QStringView code = codeOf(item);
        const bool plain = std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() < 0x80; });
        const std::optional<qint64> number =
            plain ? generatedCodeNumber(code) : generatedCodeNumber(code.toString().toLower());
        if (number) highest = std::max(highest, *number);
    }
    return highest;
}

// The codes of the workbook and the claimed ones, lower-cased already.
QStringView itself(const QString& code) { return code; }
// A product's code, trimmed as the import compares it.
QStringView productCodeOf(const Product& product) { return QStringView(product.productCode).trimmed(); }

QString generatedCode(qint64 number) {
    return QStringLiteral("SKU-") + QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0'));
}

// The first free code from `number` on; claims it in `codes`. `number` ends past it.
QString claimCode(qint64& number, QSet<QString>& codes) {
    for (;;) {
        const QString candidate = generatedCode(number);
        const QString lower = candidate.toLower();
        number = number == std::numeric_limits<qint64>::max() ? 1 : number + 1;
        if (!codes.contains(lower)) {
            codes.insert(lower);
            return candidate;
        }
    }
}

qint64 firstCandidate(qint64 highest) { return highest == std::numeric_limits<qint64>::max() ? 1 : highest + 1; }

}  // namespace

// ---- preview --------------------------------------------------------------

QString CatalogImportPreview::summary() const {
    return QStringLiteral("%1 ready to import • %2 rejected").arg(acceptedCount).arg(rejectedCount);
}

QString CatalogImportPreview::importLabel() const { return QStringLiteral("Import %1").arg(acceptedCount); }

// ---- steps ------------------------------------------------------------------

QString CatalogImport::nextImportedProductCode(QSet<QString>& codes) {
    qint64 number = firstCandidate(highestGeneratedNumber(codes, itself));
    return claimCode(number, codes);
}

CatalogImportCheck CatalogImport::checkRows(const QList<CatalogSpreadsheetRow>& rows, const QList<Product>& existing) {
    ProductKeyIndex keys;
    keys.build(existing);
    return checkRows(rows, existing, keys);
}

CatalogImportCheck CatalogImport::checkRows(const QList<CatalogSpreadsheetRow>& rows, const QList<Product>& existing,
                                            const ProductKeyIndex& keys) {
    CatalogImportCheck check;
    QSet<QString> workbookBarcodes;
    // The row where the workbook first gave each value: (field, product key of the value) -> row number.
    QHash<std::pair<QString, QString>, int> firstRows;
    // A value in the business, or seen before in the workbook, is taken; the
    // reason tells which. A row claims its value even when it is rejected for
    // another reason. A value too long for any product is rejected as such
    // by the reader and not compared (nor repeated in a reason). Values are
    // compared by their product key, as the till finds them.
    const auto checkUnique = [&firstRows](const QString& field, const QString& value, const auto& inBusiness,
                                          QSet<QString>& seen, int rowNumber, QStringList& errors) {
        if (value.size() > CatalogSpreadsheet::kMaxTextLength) return;
        const QString key = product_key::of(value);
        if (key.isEmpty()) return;
        if (inBusiness(value)) {
            errors.append(QStringLiteral("%1 \"%2\" already exists.").arg(field, value));
            return;
        }
        if (seen.contains(key)) {
            errors.append(QStringLiteral("%1 \"%2\" repeats row %3.").arg(field, value).arg(firstRows.value({field, key})));
        } else {
            seen.insert(key);
            firstRows.insert({field, key}, rowNumber);
        }
    };
    for (const CatalogSpreadsheetRow& row : rows) {
        CatalogImportEntry entry{row, row.errors};
        checkUnique(QStringLiteral("SKU"), trimmedValue(row, QStringLiteral("sku")),
                    [&](const QString& value) { return keys.withCode(existing, value) >= 0; }, check.workbookCodes,
                    row.rowNumber, entry.errors);
        checkUnique(QStringLiteral("Barcode"), trimmedValue(row, QStringLiteral("barcode")),
                    [&](const QString& value) { return keys.withBarcode(existing, value) >= 0; }, workbookBarcodes,
                    row.rowNumber, entry.errors);
        const double purchase = catalog_numbers::decimal(row.values.value(QStringLiteral("purchase_price"))).value_or(0);
        const double retail = catalog_numbers::decimal(row.values.value(QStringLiteral("retail_price"))).value_or(0);
        const std::optional<double> wholesale = catalog_numbers::decimal(row.values.value(QStringLiteral("wholesale_price")));
        if (entry.errors.isEmpty() && retail > 0 && retail < purchase)
            entry.errors.append(QStringLiteral("Retail price cannot be below purchase price."));
        if (entry.errors.isEmpty() && wholesale && *wholesale < purchase)
            entry.errors.append(QStringLiteral("Wholesale price cannot be below purchase price."));
        if (entry.errors.isEmpty() && !(retail > 0) && !(wholesale && *wholesale > 0))
            entry.errors.append(QStringLiteral("Enter a retail or wholesale price."));
        (entry.accepted() ? check.accepted : check.rejected).append(std::move(entry));
    }
    return check;
}

CatalogImportPreview CatalogImport::preview(const CatalogImportCheck& check) {
    CatalogImportPreview preview;
    preview.acceptedCount = static_cast<int>(check.accepted.size());
    preview.rejectedCount = static_cast<int>(check.rejected.size());
    preview.noRows = check.accepted.isEmpty() && check.rejected.isEmpty();
    for (qsizetype i = 0; i < std::min<qsizetype>(check.rejected.size(), kPreviewRejectedRows); ++i) {
        const CatalogImportEntry& entry = check.rejected[i];
        preview.rejectedLines.append(QStringLiteral("Row %1: %2").arg(entry.row.rowNumber).arg(entry.errors.join(QLatin1Char(' '))));
    }
    if (preview.rejectedCount > kPreviewRejectedRows)
        preview.moreLine = QStringLiteral("And %1 more…").arg(preview.rejectedCount - kPreviewRejectedRows);
    return preview;
}

CatalogImportBuild CatalogImport::buildProducts(const QList<CatalogImportEntry>& accepted,
                                                const BusinessWorkspace& business, QSet<QString> workbookCodes,
                                                const rt::DateTime& now, bool darkTheme,
                                                const std::function<IconData(const QString&)>& iconForCategory) {
    CatalogImportBuild build;
    QSet<QString> categoriesSeen;
    // Generated codes only ever raise the highest number, so it is found once.
    // Codes past the highest number of the catalogue are free in it; only
    // when the numbers may wrap round to 1 are its codes claimed one by one.
    // `workbookCodes` gathers every code in use as the rows take theirs.
    std::optional<qint64> nextNumber;
    for (const CatalogImportEntry& entry : accepted) {
        const CatalogSpreadsheetRow& row = entry.row;
        QString code = trimmedValue(row, QStringLiteral("sku"));
        if (code.isEmpty()) {
            if (!nextNumber) {
                const qint64 highest =
                    std::max(highestGeneratedNumber(business.products, productCodeOf),
                             highestGeneratedNumber(workbookCodes, itself));
                if (highest > std::numeric_limits<qint64>::max() - accepted.size())
                    for (const Product& product : business.products)
                        if (const QString inUse = product.productCode.trimmed().toLower(); !inUse.isEmpty())
                            workbookCodes.insert(inUse);
                nextNumber = firstCandidate(highest);
            }
            code = claimCode(*nextNumber, workbookCodes);
        }
        workbookCodes.insert(code.toLower());

        QString category = trimmedValue(row, QStringLiteral("category"));
        if (category.isEmpty()) category = QStringLiteral("Uncategorized");
        if (!categoriesSeen.contains(category)) {
            categoriesSeen.insert(category);
            build.categories.append(category);
        }

        std::optional<QString> supplierId;
        const QString supplierName = trimmedValue(row, QStringLiteral("supplier")).toLower();
        if (!supplierName.isEmpty()) {
            for (const Supplier& supplier : business.suppliers) {
                if (supplier.name.trimmed().toLower() == supplierName) {
                    supplierId = supplier.id;
                    break;
                }
            }
        }

        Product product;
        product.name = trimmedValue(row, QStringLiteral("name"));
        product.category = category;
        product.productCode = code;
        product.barcode = trimmedValue(row, QStringLiteral("barcode"));
        product.description = trimmedValue(row, QStringLiteral("description"));
        product.stockQuantity = catalog_numbers::whole(row.values.value(QStringLiteral("stock_quantity"))).value_or(0);
        product.warehouseQuantity = 0;
        product.restockThreshold =
            catalog_numbers::whole(row.values.value(QStringLiteral("restock_threshold"))).value_or(10);
        product.supplierId = supplierId;
        product.purchasePrice = catalog_numbers::decimal(row.values.value(QStringLiteral("purchase_price"))).value_or(0);
        product.sellingPrice = catalog_numbers::decimal(row.values.value(QStringLiteral("retail_price"))).value_or(0);
        if (!trimmedValue(row, QStringLiteral("wholesale_price")).isEmpty())
            product.bulkSellingPrice = catalog_numbers::decimal(row.values.value(QStringLiteral("wholesale_price")));
        product.icon = iconForCategory(category);
        product.accentValue = darkTheme ? kDarkThemeAccent : kLightThemeAccent;
        for (const QString& tag : row.values.value(QStringLiteral("tags")).split(QLatin1Char(','))) {
            const QString trimmed = tag.trimmed();
            if (!trimmed.isEmpty()) product.tags.append(trimmed);
        }

        InventoryAuditEntry audit;
        audit.productCode = code;
        audit.productName = product.name;
        audit.action = InventoryAuditAction::created;
        audit.delta = product.stockQuantity;
        audit.previousQuantity = 0;
        audit.newQuantity = product.stockQuantity;
        audit.reason = QStringLiteral("Excel catalog import");
        audit.timestamp = now;

        build.products.append(std::move(product));
        build.auditEntries.append(std::move(audit));
    }
    return build;
}

namespace {

// `added` in front of `existing`, in a new list; the audit log's newest entry goes first.
template <typename T>
QList<T> withAddedInFront(const QList<T>& added, bool reversed, QList<T> existing) {
    QList<T> list;
    list.reserve(added.size() + existing.size());
    if (reversed)
        for (auto it = added.crbegin(); it != added.crend(); ++it) list.append(*it);
    else
        list.append(added);
    // Moved when `existing` is the only holder of its records, else copied.
    list.append(std::move(existing));
    return list;
}

// The same for a list this thread does not hold alone (the worker's share of
// the business's list), copied on several threads, with room in front for
// the next imports (see hasRoomInFront).
template <typename T>
QList<T> copiedWithAddedInFront(const QList<T>& added, bool reversed, const QList<T>& existing) {
    QList<T> list = parallel_copy::copiedBehind(existing, added.size(), parallel_copy::roomInFront(existing.size()) + added.size());
    if (reversed)
        std::copy(added.crbegin(), added.crend(), list.begin());
    else
        std::copy(added.cbegin(), added.cend(), list.begin());
    return list;
}

// Whether `count` records can go in front of `list` in its own storage:
// nothing else holds it, and it has room for them. A list made by the open or
// by copiedWithAddedInFront keeps all of its room in front, where they go in
// without moving the rest; room behind a list (one built by appends) counts
// too, and the first of them then moves the list once.
template <typename T>
bool hasRoomInFront(const QList<T>& list, qsizetype count) {
    return list.isDetached() && list.capacity() - list.size() >= count;
}

// The list made ahead when `list` is still the one it was made from; else
// the added records put in front of `list` here: in its own storage when
// nothing else holds it, else in a new list. `before` and `after` are
// emptied, so that nothing else shares the business's list afterwards.
template <typename T>
void putInFront(QList<T>& list, const QList<T>& added, bool reversed, QList<T>& before, QList<T>& after) {
    const bool madeAhead = !after.isEmpty() && before.isSharedWith(list);
    before = {};
    if (madeAhead) {
        // The records it held go on a worker: freeing a catalogue is no small task.
        rt::startDetached(rt::letGoOffThread(std::exchange(list, std::move(after))),
                          QStringLiteral("let the replaced catalogue go"));
    } else if (list.isDetached()) {
        if (reversed)
            for (const T& record : added) list.prepend(record);
        else
            for (auto it = added.crbegin(); it != added.crend(); ++it) list.prepend(*it);
    } else {
        list = withAddedInFront(added, reversed, std::move(list));
    }
    after = {};
}

}  // namespace

void CatalogImportBuild::withListsAfter(const QList<Product>* existingProducts,
                                        const QList<InventoryAuditEntry>* existingAuditLog) {
    if (existingProducts) {
        productsBefore = *existingProducts;
        productsAfter = copiedWithAddedInFront(products, false, *existingProducts);
    }
    if (existingAuditLog) {
        auditLogBefore = *existingAuditLog;
        auditLogAfter = copiedWithAddedInFront(auditEntries, true, *existingAuditLog);
    }
}

void CatalogImport::applyLocally(BusinessWorkspace& business, CatalogImportBuild& build) {
    putInFront(business.products, build.products, false, build.productsBefore, build.productsAfter);
    business.changes().products.notePrepended(build.products.size());
    putInFront(business.auditLog, build.auditEntries, true, build.auditLogBefore, build.auditLogAfter);
    business.changes().auditLog.notePrepended(build.auditEntries.size());
    business.changes().rest = true;  // the categories the rows brought
    for (const QString& category : build.categories) {
        // "Uncategorized" in any case is reserved for products without a category.
        if (category.compare(QLatin1String("Uncategorized"), Qt::CaseInsensitive) == 0) continue;
        const bool known = std::any_of(business.customCategories.cbegin(), business.customCategories.cend(),
                                       [&category](const QString& existing) {
                                           return existing.compare(category, Qt::CaseInsensitive) == 0;
                                       });
        if (!known) business.customCategories.append(category);
    }
}

// ---- actions ----------------------------------------------------------------

CatalogImport::CatalogImport(const OperationServices& services, const SyncStatus& syncStatus,
                             const firebase::CloudConnection& cloud, CatalogViewState& view, CatalogImportHost& host,
                             QObject* parent)
    : QObject(parent), _s(services), _syncStatus(syncStatus), _cloud(cloud), _view(view), _host(host) {}

CatalogImport::~CatalogImport() = default;

bool CatalogImport::importsThroughCloud() const {
    return _cloud.canUse() && _cloud.repository() != nullptr && _s.session.signedInUserId().has_value();
}

QCoro::Task<> CatalogImport::downloadCatalogTemplate() {
    const rt::LifetimeToken alive = _lifetime.token();
    try {
        QByteArray bytes = CatalogSpreadsheet::createTemplate();
        QCoro::Task<bool> saving = _host.saveCatalogWorkbook(std::move(bytes));
        const bool written = co_await std::move(saving);
        if (!written || !alive) co_return;
        _s.notifier.showMessage(QStringLiteral("Excel catalog template downloaded."), {.duration = kShortMessage});
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (alive) _s.notifier.showMessage(QStringLiteral("Could not create the template: ") + text);
    }
}

QCoro::Task<> CatalogImport::importCatalog() {
    // The workbook is read, checked against the catalogue and built into
    // products on a worker: with a large catalogue each step goes over every
    // product, which the UI thread must not wait for. The workers get shared
    // copies of the lists they read.
    const rt::LifetimeToken alive = _lifetime.token();
    auto reading = _readWorkbook();
    std::optional<CatalogImportCheck> check = co_await std::move(reading);
    if (!check || !alive || _s.workspaces.activeBusiness() == nullptr) co_return;
    auto confirming = _confirmImport(*check);
    const bool confirmed = co_await std::move(confirming);
    if (!confirmed || !alive) co_return;

    // The business may have changed while the preview was open: build against the current one.
    const BusinessWorkspace* current = _s.workspaces.activeBusiness();
    if (current == nullptr) co_return;
    const QString businessId = current->id;
    const int rejectedRows = static_cast<int>(check->rejected.size());
    // A list that has room in front takes the new records in place; one
    // without, or one shared (with a save still writing it, or a page
    // showing it), is made anew on the worker, with room for later imports,
    // so that the UI thread never copies or moves the catalogue.
    const bool local = !importsThroughCloud();
    const qsizetype added = check->accepted.size();
    auto building = _buildImport(*current, std::move(*check), local && !hasRoomInFront(current->products, added),
                                 local && !hasRoomInFront(current->auditLog, added));
    current = nullptr;  // the list may change while the worker builds
    std::optional<CatalogImportBuild> build = co_await std::move(building);
    if (!build || !alive) co_return;
    const BusinessWorkspace* target = _s.workspaces.businessById(businessId);
    if (target == nullptr) co_return;

    if (!importsThroughCloud()) {
        auto importing = _importLocally(businessId, std::move(*build), rejectedRows);
        co_await std::move(importing);
        co_return;
    }
    // Lists made for an import applied here would keep the catalogue shared.
    build->productsBefore = {};
    build->auditLogBefore = {};
    if (_syncStatus.isOffline()) {
        _s.notifier.showMessage(
            QStringLiteral("Catalog imports require an internet connection so duplicates and batch results can be confirmed."),
            {.duration = kShortMessage});
        co_return;
    }
    QCoro::Task<> importing = _importThroughCloud(*target, std::move(*build), rejectedRows);
    co_await std::move(importing);
}

QCoro::Task<std::optional<CatalogImportCheck>> CatalogImport::_readWorkbook() {
    const rt::LifetimeToken alive = _lifetime.token();
    try {
        QCoro::Task<std::optional<QByteArray>> picking = _host.pickCatalogWorkbook();
        std::optional<QByteArray> bytes = co_await std::move(picking);
        if (!bytes || !alive) co_return std::nullopt;
        const BusinessWorkspace* business = _s.workspaces.activeBusiness();
        QList<Product> catalogue = business ? business->products : QList<Product>();
        auto reading = rt::offThread([bytes = std::move(*bytes), catalogue = std::move(catalogue)] {
            // The catalogue's keys are indexed while the workbook is read.
            ProductKeyIndex keys;
            rt::ConcurrentTask indexed([&] { keys.build(catalogue); });
            const QList<CatalogSpreadsheetRow> rows = CatalogSpreadsheet::read(bytes);
            indexed.join();
            return checkRows(rows, catalogue, keys);
        });
        CatalogImportCheck check = co_await std::move(reading);
        co_return check;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (alive) _s.notifier.showMessage(QStringLiteral("Invalid Excel catalog: ") + text);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CatalogImport::_confirmImport(CatalogImportCheck check) {
    if (check.accepted.size() > kMaxImportRows) {
        _s.notifier.showMessage(QStringLiteral("Import at most 5,000 valid products in one workbook."),
                                {.duration = kShortMessage});
        co_return false;
    }
    try {
        QCoro::Task<bool> asking = _host.confirmImport(preview(check));
        const bool confirmed = co_await std::move(asking);
        co_return confirmed;
    } catch (...) {
        rt::logFailure(QStringLiteral("show the catalog import preview"), std::current_exception());
    }
    co_return false;
}

QCoro::Task<std::optional<CatalogImportBuild>> CatalogImport::_buildImport(BusinessWorkspace business,
                                                                           CatalogImportCheck check, bool makeProducts,
                                                                           bool makeAuditLog) {
    // The icons are looked up here, once per category, for the worker.
    QHash<QString, IconData> icons;
    for (const CatalogImportEntry& entry : check.accepted) {
        QString category = trimmedValue(entry.row, QStringLiteral("category"));
        if (category.isEmpty()) category = QStringLiteral("Uncategorized");
        if (!icons.contains(category)) icons.insert(category, catalog_queries::iconForCategory(category));
    }
    try {
        // The check goes with the worker, which also frees its sets of every code.
        auto building = rt::offThread([business = std::move(business), check = std::move(check),
                                       icons = std::move(icons), now = _s.clock.now(),
                                       dark = _host.isDarkTheme(), makeProducts, makeAuditLog]() mutable {
            CatalogImportBuild build =
                buildProducts(check.accepted, business, std::move(check.workbookCodes), now, dark,
                              [&icons](const QString& category) { return icons.value(category); });
            build.withListsAfter(makeProducts ? &business.products : nullptr, makeAuditLog ? &business.auditLog : nullptr);
            // Let go of the business's lists before the UI thread resumes, so
            // that it finds them held by the business alone.
            business = {};
            return build;
        });
        CatalogImportBuild build = co_await std::move(building);
        co_return build;
    } catch (...) {
        rt::logFailure(QStringLiteral("build the imported catalog"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> CatalogImport::_importLocally(QString businessId, CatalogImportBuild build, int rejectedRows) {
    const rt::LifetimeToken alive = _lifetime.token();
    const bool applied = _s.workspaces.edit(businessId, RecordKind::products | RecordKind::stock | RecordKind::auditLog,
                                            [&build](BusinessWorkspace& business) { applyLocally(business, build); });
    if (!applied) co_return;
    _view.setSelectedCategory(QStringLiteral("All"));
    _view.setInventorySubPage(InventorySubPage::overview);
    bool saved = false;
    try {
        QCoro::Task<bool> saving = _s.persistence.persistBusinessesOrNotify();
        saved = co_await std::move(saving);
    } catch (...) {
        rt::logFailure(QStringLiteral("save the imported catalog"), std::current_exception());
    }
    if (!saved || !alive) co_return;
    const qsizetype count = build.products.size();
    _s.notifier.showMessage(rejectedRows > 0
                                ? QStringLiteral("%1 imported; %2 skipped.")
                                      .arg(productsText(count), count_text::countText(rejectedRows, QStringLiteral("row"),
                                                                                      QStringLiteral("rows")))
                                : productsText(count) + QStringLiteral(" imported."));
}

QCoro::Task<> CatalogImport::_importThroughCloud(BusinessWorkspace business, CatalogImportBuild build,
                                                 int rejectedRows) {
    const rt::LifetimeToken alive = _lifetime.token();
    const QString businessId = business.id;
    try {
        emit importProgressChanged(QStringLiteral("Preparing import…"));
        rt::List products;
        for (const Product& product : build.products) products.append(product.toMap());
        build = {};
        // The job may report after this object is gone.
        std::function<void(int, int)> progress = [this, alive](int completed, int total) {
            if (!alive) return;
            emit importProgressChanged(QStringLiteral("Importing products: %1 of %2 batches").arg(completed).arg(total));
        };
        QCoro::Task<CatalogImportJobResult> submitting = _host.submitCatalogImport(
            businessId, std::move(products), _s.session.signedInUserId().value_or(QString()), std::move(progress));
        const CatalogImportJobResult result = co_await std::move(submitting);
        if (!alive) co_return;

        QCoro::Task<std::optional<rt::Map>> loading = _host.loadBusiness(businessId, business.toMap());
        const std::optional<rt::Map> loaded = co_await std::move(loading);
        if (!alive) co_return;
        if (const BusinessWorkspace* current = _s.workspaces.businessById(businessId); loaded && current != nullptr) {
            BusinessWorkspace reloaded = BusinessWorkspace::fromMap(*loaded, current->accentValue, _s.clock);
            // Whole: the reload brings the cloud's settings too.
            _s.workspaces.edit(businessId, kAllRecordKinds,
                               [&reloaded](BusinessWorkspace& workspace) { workspace = std::move(reloaded); });
        }
        emit importProgressChanged(std::nullopt);

        QCoro::Task<bool> saving = _s.persistence.persistBusinessesAndWait();
        co_await std::move(saving);
        if (!alive) co_return;
        _s.notifier.showMessage(QStringLiteral("%1 imported; %2 rejected.")
                                    .arg(productsText(result.importedCount))
                                    .arg(result.rejectedCount + rejectedRows));
    } catch (...) {
        const QString text = errorText(std::current_exception());
        rt::logDebug(QStringLiteral("Catalog batch import failed: ") + text);
        if (!alive) co_return;
        emit importProgressChanged(std::nullopt);
        _s.notifier.showMessage(QStringLiteral("The catalog was not added locally because a cloud batch failed: ") +
                                text);
    }
}

QCoro::Task<> CatalogImport::downloadCatalogPdf() {
    const rt::LifetimeToken alive = _lifetime.token();
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (business == nullptr || business->products.isEmpty()) {
        _s.notifier.showCashSaleMessage(QStringLiteral("There are no products to include in the catalogue."));
        co_return;
    }
    // A copy: later changes of the catalogue do not reach this document.
    const CatalogPdfInput input{business->name, business->products, _host.displayCurrency(),
                                _s.clock.now().toQDateTime()};
    try {
        const CatalogPdfFont font = CatalogPdf::loadFont(_host.fontsDirectory());
        QByteArray bytes = CatalogPdf::build(input, font);
        QCoro::Task<bool> saving = _host.saveCatalogPdf(std::move(bytes), CatalogPdf::fileName(input.generatedAt.date()));
        const bool written = co_await std::move(saving);
        if (!written || !alive) co_return;
        _s.notifier.showMessage(QStringLiteral("Product catalogue PDF downloaded."), {.duration = kShortMessage});
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (alive) _s.notifier.showMessage(QStringLiteral("Could not create catalogue PDF: ") + text);
    }
}

}  // namespace quorvel_app::inventory
