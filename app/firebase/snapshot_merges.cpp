/*
 * Combines rows from the cloud with the records this device already holds, so that queued changes
 * and protected stock survive the merge. The functions keep no state of their own: the caller
 * passes in the lists, the queue and the record of when each product's stock was last heard of.
 * noteProductTimes fills that record from product rows, and applyInventoryMovements then accepts a
 * movement only when it is later than the time noted, so product times have to be noted before
 * movements can take effect. Sales are matched by sharing identity, other records by normalized
 * child id, and stock by product code.
 */
#include "app/firebase/snapshot_merges.h"

#include "app/model/business_content_hash.h"
#include "platform/runtime/logger.h"

#include <algorithm>
#include <vector>

namespace quorvel_app::firebase {

namespace snapshot_merges {

namespace {

using firestore_business_repository::normalizedBusinessChildId;

const QString kSales = QStringLiteral("recentSales");
const QString kProducts = QStringLiteral("products");

// Codes are compared in this one form throughout, so " AB-1 " and "ab-1" are the same product.
// Sets of codes passed in from outside must already be trimmed and lower-cased, or their lookups
// miss.
QString lowerCode(const QString& code) { return code.trimmed().toLower(); }

// The sort is stable, so sales with equal timestamps stay in the order the merge gave them.
void sortNewestFirst(QList<SaleRecord>& sales) {
    std::stable_sort(sales.begin(), sales.end(),
                     [](const SaleRecord& a, const SaleRecord& b) { return a.timestamp > b.timestamp; });
}

// An insertion-ordered map from key to value: a repeated key keeps its first
// position and takes the later value.
template <typename T>
class OrderedByKey {
public:
    void put(QString key, T value) {
        const auto found = _index.constFind(key);
        if (found != _index.cend()) {
            _values[*found] = std::move(value);
            return;
        }
        // The size before the append is the new value's index. A key that was removed and is put
        // again lands here too: it gets a fresh slot at the end, while its old slot stays dead.
        _index.insert(key, _values.size());
        _values.append(std::move(value));
        _alive.append(true);
    }
    void putIfAbsent(QString key, T value) {
        if (!_index.contains(key)) put(std::move(key), std::move(value));
    }
    // The slot is only marked dead, not taken out, because erasing it would shift the positions
    // that _index holds for later keys.
    void remove(const QString& key) {
        const auto found = _index.constFind(key);
        if (found == _index.cend()) return;
        _alive[*found] = false;
        _index.erase(found);
    }
    bool contains(const QString& key) const { return _index.contains(key); }
    QList<T> values() const {
        QList<T> out;
        // _index holds just the live keys, so its size is the exact length of the result even when
        // _values still has dead slots.
        out.reserve(_index.size());
        for (qsizetype i = 0; i < _values.size(); ++i)
            if (_alive[i]) out.append(_values[i]);
        return out;
    }

private:
    QHash<QString, qsizetype> _index;
    QList<T> _values;
    QList<bool> _alive;
};

// Reads one row with `read`; an unreadable row is skipped with a debug line.
template <typename T, typename Read>
std::optional<T> readRow(const rt::Value& row, const QString& field, Read read) {
    const rt::Map* map = row.ifMap();
    // A row that is not a map is passed over without a debug line; the line is logged only when
    // `read` throws. Either way the caller goes on with the next row, so one bad record does not
    // stop a merge.
    if (!map) return std::nullopt;
    try {
        return read(*map);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("read a %1 record").arg(field), error);
        return std::nullopt;
    }
}

// Merges rows into a typed list by child id: a row whose record is present
// replaces it in place; new ones are appended. Each is noted in `changes`.
template <typename T, typename Read>
bool mergeByChildId(QList<T>& list, ListChanges& changes, const QString& field, const rt::List& rows, Read read) {
    // The index is built once, so each row costs a lookup instead of a walk over the list.
    QHash<QString, qsizetype> positions;
    positions.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) positions.insert(normalizedBusinessChildId(field, list[i].toMap(), 0), i);
    bool changed = false;
    for (const rt::Value& row : rows) {
        std::optional<T> record = readRow<T>(row, field, read);
        if (!record) continue;
        const QString id = normalizedBusinessChildId(field, record->toMap(), 0);
        const auto found = positions.constFind(id);
        if (found != positions.cend()) {
            record_changes::replace(list, changes, *found, std::move(*record));
        } else {
            // The new record's position is noted before the append, while the size still equals
            // its index: in a list of 3 it becomes 3. A second row with the same id in this batch
            // then replaces that record instead of adding a duplicate.
            positions.insert(id, list.size());
            list.append(std::move(*record));
            changes.noteAppended();
        }
        // Set for each row that could be read, even if the record equals the one it replaced.
        changed = true;
    }
    return changed;
}

}  // namespace

// Builds the list in three layers: the cloud's sales, then local sales worth keeping that the
// cloud did not send, then queued changes over both. A local sale that is neither unconfirmed nor
// loaded from an older page drops out when the snapshot lacks it.
SalesMerge mergeSales(const rt::List& rows, const QList<SaleRecord>& local, const LocalSaleKeep& keep,
                      const QList<offline::PendingBusinessChildMutation>& queued, const QString& businessId) {
    SalesMerge result;
    OrderedByKey<SaleRecord> byIdentity;
    for (const SaleRecord& sale : quorvel_app::saleRecordsFromRaw(rows)) {
        const QString identity = quorvel_app::saleSharingIdentity(sale);
        if (identity.isEmpty()) continue;
        // Holds just what the cloud sent, not the local sales added further down, so the caller
        // can tell which sales the cloud has.
        result.cloudIdentities.insert(identity);
        byIdentity.put(identity, sale);
    }
    QSet<QString> localIdentities;
    for (const SaleRecord& sale : local) {
        const QString identity = quorvel_app::saleSharingIdentity(sale);
        localIdentities.insert(identity);
        // The cloud's copy wins here when both sides have the sale; a local copy only fills a gap.
        if (keep.unconfirmedSaleIds.contains(identity) || keep.olderLoadedIdentities.contains(identity))
            byIdentity.putIfAbsent(identity, sale);
    }
    // A return or credit payment still queued is newer than the cloud's copy.
    for (const offline::PendingBusinessChildMutation& change : queued) {
        if (change.businessId != businessId || change.field != kSales || change.isDelete) continue;
        std::optional<SaleRecord> sale =
            readRow<SaleRecord>(rt::Value(change.value), kSales, [](const rt::Map& m) { return SaleRecord::fromMap(m); });
        if (!sale) continue;
        const QString identity = quorvel_app::saleSharingIdentity(*sale);
        // A sale neither side lists any more is not brought back by its change.
        if (!byIdentity.contains(identity) && !localIdentities.contains(identity)) continue;
        // Queued changes are applied in queue order, so the last one for a sale decides. One for a
        // sale known locally but absent from the merge so far adds it.
        byIdentity.put(identity, std::move(*sale));
    }
    result.sales = byIdentity.values();
    sortNewestFirst(result.sales);
    return result;
}

// Later layers override earlier ones: cloud rows, queued changes, changes in flight, then local
// products with protected codes. A local product that none of these layers names is left out of
// the result, which is how a deletion in the cloud reaches this device.
QList<Product> mergeProducts(const ProductsMergeInput& input) {
    OrderedByKey<rt::Map> rows;
    for (qsizetype i = 0; i < input.rows.size(); ++i) {
        const rt::Map* row = input.rows[i].ifMap();
        if (row) rows.put(normalizedBusinessChildId(kProducts, *row, i), *row);
    }
    for (const offline::PendingBusinessChildMutation& change : input.queued) {
        if (change.businessId != input.businessId || change.field != kProducts) continue;
        if (change.isDelete)
            rows.remove(change.childId);
        else
            rows.put(change.childId, change.value);
    }
    QHash<QString, const Product*> localById;
    localById.reserve(input.local.size());
    // The pointers refer into input.local, which must stay unchanged until the last lookup below.
    for (const Product& product : input.local) localById.insert(normalizedBusinessChildId(kProducts, product.toMap(), 0), &product);
    for (auto it = input.inFlight.cbegin(); it != input.inFlight.cend(); ++it) {
        // A true value means the change in flight is a deletion. Otherwise the product as it is
        // held locally now replaces the row; if it is no longer held, the row stays as the earlier
        // layers left it.
        if (it.value()) {
            rows.remove(it.key());
        } else if (const Product* product = localById.value(it.key())) {
            rows.put(it.key(), product->toMap());
        }
    }
    // Runs last so that the whole local product, stock included, wins over the snapshot while its
    // stock changes are still on their way.
    if (!input.protectedCodes.isEmpty()) {
        for (auto it = localById.cbegin(); it != localById.cend(); ++it) {
            if (input.protectedCodes.contains(lowerCode(it.value()->productCode))) rows.put(it.key(), it.value()->toMap());
        }
    }
    QList<Product> products;
    for (const rt::Map& row : rows.values()) {
        std::optional<Product> product = readRow<Product>(
            rt::Value(row), kProducts, [&](const rt::Map& m) { return Product::fromMap(m, input.accent); });
        if (product) products.append(std::move(*product));
    }
    sortInCatalogueOrder(products);
    return products;
}

void sortInCatalogueOrder(QList<Product>& products) {
    // Each name lower-cased once, not at every comparison.
    std::vector<std::pair<QString, qsizetype>> keys;
    keys.reserve(size_t(products.size()));
    for (qsizetype i = 0; i < products.size(); ++i) keys.emplace_back(products[i].name.toLower(), i);
    // Only positions are sorted, so products are not moved during the comparisons. Equal names
    // fall back to the product code, compared as stored, with case counting.
    std::stable_sort(keys.begin(), keys.end(), [&products](const auto& a, const auto& b) {
        const int byName = a.first.compare(b.first);
        if (byName != 0) return byName < 0;
        return products[a.second].productCode < products[b.second].productCode;
    });
    // The order is unchanged exactly when each key still carries its own position. "Banana" at 0
    // and "apple" at 1 sort to positions 1, 0, so the first check fails and the list is rebuilt.
    bool inOrder = true;
    for (size_t i = 0; i < keys.size() && inOrder; ++i) inOrder = keys[i].second == qsizetype(i);
    if (inOrder) return;  // the list keeps its storage
    QList<Product> sorted;
    sorted.reserve(products.size());
    // Each position occurs once in the keys, so no product is read after it has been moved from.
    for (const auto& key : keys) sorted.append(std::move(products[key.second]));
    products = std::move(sorted);
}

QSet<QString> productCodesOfSales(const QList<SaleRecord>& sales, const QSet<QString>& saleIds) {
    QSet<QString> codes;
    if (saleIds.isEmpty()) return codes;
    for (const SaleRecord& sale : sales) {
        // The sale's id is trimmed before the lookup, so `saleIds` must hold trimmed ids. A sale
        // without a receipt names no products and adds no codes.
        if (!sale.receipt || !saleIds.contains(sale.saleId.trimmed())) continue;
        for (const ReceiptItem& item : sale.receipt->items) {
            const QString code = lowerCode(item.productCode);
            if (!code.isEmpty()) codes.insert(code);
        }
    }
    return codes;
}

void noteProductTimes(StockHeardAt& heardAt, const rt::List& rows,
                      const QList<std::optional<rt::Timestamp>>& changedAt) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const rt::Map* row = rows[i].ifMap();
        const QString* code = row ? row->value(QStringLiteral("productCode")).ifText() : nullptr;
        const QString key = code ? lowerCode(*code) : QString();
        if (key.isEmpty()) continue;
        // The two lists run in parallel: changedAt[i] belongs to rows[i]. If changedAt is shorter,
        // the remaining rows count as having no time.
        const std::optional<rt::Timestamp> changed = i < changedAt.size() ? changedAt[i] : std::nullopt;
        if (changed)
            heardAt.insert(key, *changed);
        else
            heardAt.remove(key);
    }
}

namespace {

// Accepts either of the two time types a value can hold here; anything else gives none, and the
// movement is then not applied.
std::optional<rt::Timestamp> instantOf(const rt::Value& value) {
    if (const rt::Timestamp* timestamp = value.ifTimestamp()) return *timestamp;
    if (const rt::DateTime* dateTime = value.ifDateTime()) return rt::Timestamp::fromDateTime(*dateTime);
    return std::nullopt;
}

std::optional<double> numberOf(const rt::Map& map, const char* key) {
    const rt::Value& value = map.value(QLatin1String(key));
    return value.isNumber() ? std::optional<double>(value.asNumber()) : std::nullopt;
}

// Whether the movement moved stock at the location of `deltaKey`; one that
// does not say counts as moving it.
bool moved(const rt::Map& movement, const char* deltaKey) {
    // A delta of 0 means this location was not touched; a missing or non-numeric delta counts as
    // moved.
    const std::optional<double> delta = numberOf(movement, deltaKey);
    return !delta || *delta != 0;
}

}  // namespace

bool applyInventoryMovements(QList<Product>& products, const rt::List& rows, const QSet<QString>& protectedCodes,
                             StockHeardAt& heardAt, ListChanges* changes) {
    // The first row for a code is kept and later ones are ignored, so `rows` must come newest
    // first. The pointers refer into `rows`.
    QHash<QString, const rt::Map*> latest;
    for (const rt::Value& row : rows) {
        const rt::Map* map = row.ifMap();
        if (!map) continue;
        const QString* code = map->value(QStringLiteral("productCode")).ifText();
        const QString key = code ? lowerCode(*code) : QString();
        if (!key.isEmpty() && !latest.contains(key)) latest.insert(key, map);
    }
    if (latest.isEmpty()) return false;
    bool changed = false;
    for (qsizetype index = 0; index < products.size(); ++index) {
        const QString code = lowerCode(products.at(index).productCode);
        if (protectedCodes.contains(code)) continue;
        const rt::Map* movement = latest.value(code);
        if (!movement) continue;
        const std::optional<rt::Timestamp> at = instantOf(movement->value(QStringLiteral("createdAt")));
        const auto heard = heardAt.constFind(code);
        // Equal times are skipped as well, so the same movement is not applied twice. With 10:00
        // noted, a movement at 10:00 is ignored; one at 10:01 is taken and 10:01 becomes the new
        // mark, even if the product turns out unchanged.
        if (!at || heard == heardAt.cend() || *at <= *heard) continue;
        heardAt.insert(code, *at);

        // Quantities are the totals after the movement, not amounts to add. With newShopQuantity
        // 12, shopDelta 0, newWarehouseQuantity 30 and warehouseDelta 5, the shop stock stays as
        // it is and the warehouse becomes 30.
        std::optional<double> shop = numberOf(*movement, "newShopQuantity");
        if (!shop) shop = numberOf(*movement, "newQuantity");
        if (!moved(*movement, "shopDelta")) shop.reset();
        std::optional<double> warehouse = numberOf(*movement, "newWarehouseQuantity");
        if (!moved(*movement, "warehouseDelta")) warehouse.reset();
        const rt::List* layers = movement->value(QStringLiteral("costLayers")).ifList();
        Product next = products.at(index);
        if (shop) next.stockQuantity = qRound64(*shop);
        if (warehouse) next.warehouseQuantity = qRound64(*warehouse);
        // A movement without a layer list leaves the product's layers alone, while an empty list
        // clears them. Used-up layers are dropped.
        if (layers) {
            next.costLayers.clear();
            for (const rt::Value& layer : *layers) {
                std::optional<InventoryCostLayer> read = readRow<InventoryCostLayer>(
                    layer, QStringLiteral("cost layer"), [](const rt::Map& m) { return InventoryCostLayer::fromMap(m); });
                if (read && read->remainingQuantity > 0) next.costLayers.append(std::move(*read));
            }
        }
        // An equal product is neither noted nor written. Reading through at() up to here keeps a
        // shared list from being copied when nothing changes.
        if (next == products.at(index)) continue;
        if (changes) changes->noteReplaced(index, products.size());
        products[index] = std::move(next);
        changed = true;
    }
    return changed;
}

void overlayPendingChildren(rt::Map& workspace, const QList<offline::PendingBusinessChildMutation>& queued) {
    const rt::Value& idValue = workspace.value(QStringLiteral("id"));
    const QString businessId = idValue.ifText() ? idValue.asText() : QString();
    for (const offline::PendingBusinessChildMutation& change : queued) {
        if (change.businessId != businessId) continue;
        // The list is rebuilt without the changed child and the new value goes to the end, so
        // several queued changes of one child leave just the last. Elements that are not maps are
        // dropped along the way.
        rt::List list;
        if (const rt::List* present = workspace.value(change.field).ifList()) {
            for (const rt::Value& element : *present) {
                const rt::Map* map = element.ifMap();
                if (map && normalizedBusinessChildId(change.field, *map, 0) != change.childId) list.append(*map);
            }
        }
        if (!change.isDelete) list.append(change.value);
        // Inserted even when the field was absent before, so a lone deletion leaves an empty list
        // there.
        workspace.insert(change.field, std::move(list));
    }
}

bool mergeOlderPage(BusinessWorkspace& workspace, const QString& field, const rt::List& rows,
                    QSet<QString>& olderLoaded) {
    if (field == kSales) {
        const QList<SaleRecord> page = quorvel_app::saleRecordsFromRaw(rows);
        if (page.isEmpty()) return false;
        OrderedByKey<SaleRecord> byIdentity;
        for (const SaleRecord& sale : workspace.recentSales) byIdentity.put(quorvel_app::saleSharingIdentity(sale), sale);
        for (const SaleRecord& sale : page) {
            const QString identity = quorvel_app::saleSharingIdentity(sale);
            // Noted so that the next sales snapshot, which may not reach back this far, keeps
            // these sales through mergeSales.
            if (!identity.isEmpty()) olderLoaded.insert(identity);
            // The page's copy replaces a sale already in the workspace, unlike in mergeSales,
            // where local copies only fill gaps.
            byIdentity.put(identity, sale);
        }
        workspace.recentSales = byIdentity.values();
        sortNewestFirst(workspace.recentSales);
        return true;
    }
    // The lists the save writes with the rest take no notes.
    ListChanges unkept;
    if (field == QLatin1String("customers"))
        return mergeByChildId(workspace.customers, workspace.changes().customers, field, rows, [](const rt::Map& m) { return Customer::fromMap(m); });
    if (field == QLatin1String("purchaseOrders"))
        return mergeByChildId(workspace.purchaseOrders, unkept, field, rows,
                              [](const rt::Map& m) { return PurchaseOrder::fromMap(m); });
    if (field == QLatin1String("expenses"))
        return mergeByChildId(workspace.expenses(), workspace.changes().expenses, field, rows,
                              [](const rt::Map& m) { return ExpenseRecord::fromMap(m); });
    if (field == QLatin1String("ownerWithdrawals"))
        return mergeByChildId(workspace.ownerWithdrawals(), workspace.changes().ownerWithdrawals, field, rows,
                              [](const rt::Map& m) { return OwnerWithdrawalRecord::fromMap(m); });
    if (field == QLatin1String("stockTransfers"))
        return mergeByChildId(workspace.stockTransfers(), unkept, field, rows,
                              [](const rt::Map& m) { return StockTransfer::fromMap(m); });
    if (field == QLatin1String("stockCounts"))
        return mergeByChildId(workspace.stockCounts(), unkept, field, rows,
                              [](const rt::Map& m) { return StockCount::fromMap(m); });
    if (field == QLatin1String("auditLog"))
        return mergeByChildId(workspace.auditLog, workspace.changes().auditLog, field, rows,
                              [](const rt::Map& m) { return InventoryAuditEntry::fromMap(m); });
    // A field not handled above changes nothing.
    return false;
}

// Keeps local sales the cloud did not return, whether or not they are still unconfirmed, which
// makes it more lenient than mergeSales. For a sale on both sides the cloud's copy stays.
QList<SaleRecord> mergeReloadedSales(const QList<SaleRecord>& cloud, const QList<SaleRecord>& local) {
    QSet<QString> identities;
    QList<SaleRecord> merged = cloud;
    for (const SaleRecord& sale : cloud) identities.insert(quorvel_app::saleSharingIdentity(sale));
    for (const SaleRecord& sale : local)
        if (!identities.contains(quorvel_app::saleSharingIdentity(sale))) merged.append(sale);
    sortNewestFirst(merged);
    return merged;
}

}  // namespace snapshot_merges

}  // namespace quorvel_app::firebase
