/*
 * Turns a stored workspace map into a BusinessWorkspace and back, and answers questions about the
 * loaded records. fromMap reads the single fields first and then the record lists, where readEach
 * leaves out and counts a record it cannot read. toMap builds on toMapWithoutLongLists, which
 * writes null for the lists it leaves out. Product and sale lookups get a position from an index
 * and turn it into a pointer into the list.
 */
#include "app/model/business_workspace.h"

#include "app/model/business_classification.h"
#include "app/model/business_time.h"
#include "app/model/date_readers.h"
#include "app/model/map_reading.h"
#include "platform/runtime/base64.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/logger.h"

#include <algorithm>

namespace quorvel_app {

namespace {

// fromMap passes each of these through map_reading::list before it reads anything else and drops
// the result, so an error about a whole list comes before any record is read. A new record list
// belongs here as well as in fromMap and the map writers.
const QString kRecordListKeys[] = {
    QStringLiteral("products"),         QStringLiteral("recentSales"),       QStringLiteral("auditLog"),
    QStringLiteral("suppliers"),        QStringLiteral("purchaseOrders"),    QStringLiteral("stockTransfers"),
    QStringLiteral("customers"),        QStringLiteral("taxRates"),          QStringLiteral("expenses"),
    QStringLiteral("ownerWithdrawals"), QStringLiteral("stockDispositions"), QStringLiteral("stockCounts"),
    QStringLiteral("spaServices"),      QStringLiteral("spaStaff"),          QStringLiteral("spaResources"),
    QStringLiteral("spaAppointments"),
};

// Reads each record of the list at `key`; one that cannot be read is left
// out with a debug line and counted, so it does not cost the business the rest.
template <typename T, typename Reader>
QList<T> readEach(const rt::Map& map, const QString& key, int& setAside, Reader read) {
    // An entry that is not a map is skipped without being counted; one whose reader throws a
    // std::exception adds one to `setAside`. Of five entries with one of each kind, three are
    // returned and the count rises by 1. The count is not reset here, so one counter can serve
    // many lists. The list itself is fetched outside the try, so an error there goes to the
    // caller.
    QList<T> out;
    const rt::List values = map_reading::list(map, key);
    out.reserve(values.size());
    for (const rt::Value& entry : values) {
        const rt::Map* record = entry.ifMap();
        if (!record) continue;
        try {
            out.append(read(*record));
        } catch (const std::exception& error) {
            ++setAside;
            rt::logDebug(QStringLiteral("Set aside an unreadable %1 record: %2").arg(key, QString::fromUtf8(error.what())));
        }
    }
    return out;
}

// For types whose fromMap needs nothing but the map; appointments and products need more and call
// readEach with their own lambda.
template <typename T>
QList<T> readAll(const rt::Map& map, const QString& key, int& setAside) {
    return readEach<T>(map, key, setAside, [](const rt::Map& entry) { return T::fromMap(entry); });
}

// Records that carry no money are dropped on reading (NaN is not above 0 either).
template <typename T>
QList<T> withPositiveAmount(QList<T> list) {
    // The test is negated because `amount <= 0` is false for NaN and would keep such a record.
    list.removeIf([](const T& record) { return !(record.amount > 0); });
    return list;
}

rt::Value isoTextOrNull(const std::optional<rt::DateTime>& value) {
    if (!value) return {};
    return rt::iso_date::format(value->toUtc());
}

template <typename T>
bool hasAny(const std::optional<QList<T>>& list) {
    return list && !list->isEmpty();
}

}  // namespace

std::optional<QByteArray> decodeLogoBytes(const rt::Value& raw) {
    if (raw.isNull()) return std::nullopt;
    const QString* text = raw.ifText();
    // wrongKind has to leave by throwing, since the next line dereferences `text`. fromMap does
    // not catch this, so a logo of another kind fails the whole workspace.
    if (!text) map_reading::wrongKind(QStringLiteral("logoBase64"), "text", raw);
    if (text->isEmpty()) return std::nullopt;
    return rt::base64::decode(text->toLatin1());
}

// The pointer leads into `products` and holds only until that list is changed; null means the code
// was not found.
const Product* BusinessWorkspace::productWithCode(const QString& code) const {
    const qsizetype at = productKeys.withCode(products, code);
    return at < 0 ? nullptr : &products.at(at);
}

Product* BusinessWorkspace::productWithCode(const QString& code) {
    const qsizetype at = productKeys.withCode(products, code);
    // A miss returns before the changeable access below, so an unknown code does not make a shared
    // list copy itself.
    if (at < 0) return nullptr;
    // Asking for a changeable element may copy a shared list: an edit's
    // index follows the copy at the edit's end, any other is built again.
    return &products[at];
}

// The lookup may rebuild `lookupIndex` although this method is const, so two threads must not
// search the same workspace at once without a lock.
const SaleRecord* BusinessWorkspace::saleWithId(const QString& saleId) const {
    const qsizetype at = lookupIndex.saleWithId(recentSales, saleId);
    return at < 0 ? nullptr : &recentSales.at(at);
}

const SaleRecord* BusinessWorkspace::saleWithReceiptReference(const QString& reference) const {
    const qsizetype at = lookupIndex.saleWithReceiptReference(recentSales, reference);
    return at < 0 ? nullptr : &recentSales.at(at);
}

// Products, suppliers, customers, tax rates and spa services do not count, nor does an audit entry
// for a creation. Ten products with ten `created` entries give false; one sale, or one entry with
// another action, gives true.
bool BusinessWorkspace::hasOperationalTransactions() const {
    if (!recentSales.isEmpty() || !purchaseOrders.isEmpty() || hasAny(lazyStockTransfers) || hasAny(lazyExpenses) ||
        hasAny(lazyOwnerWithdrawals) || hasAny(lazyStockDispositions) || hasAny(lazyStockCounts) || !spaAppointments.isEmpty())
        return true;
    return std::any_of(auditLog.begin(), auditLog.end(),
                       [](const InventoryAuditEntry& entry) { return entry.action != InventoryAuditAction::created; });
}

// The stored flag can add a lock but not lift one: with the flag false, a single sale still locks
// the classification.
bool BusinessWorkspace::isBusinessClassificationLocked() const {
    return businessClassificationLocked || hasOperationalTransactions();
}

BusinessWorkspace BusinessWorkspace::fromMap(const rt::Map& map, quint32 fallbackAccent, const rt::Clock& clock) {
    using namespace map_reading;
    for (const QString& key : kRecordListKeys) list(map, key);

    const QString businessType = text(map, QStringLiteral("businessType"), QStringLiteral("Retail and wholesale"));
    // The stored type goes in as it is, or as empty text, and not as the default filled in above;
    // otherwise a business without a type would be classified as if it had stored that one.
    const quorvel_app::BusinessClassification classification = quorvel_app::normalizedBusinessClassification(
        optionalText(map, QStringLiteral("businessCategory")), optionalText(map, QStringLiteral("salesModel")),
        optionalText(map, QStringLiteral("businessIndustry")), optionalText(map, QStringLiteral("serviceType")),
        optionalText(map, QStringLiteral("businessType")).value_or(QString()));

    BusinessWorkspace w;
    // A map without an id gets one from the clock, such as "business-1700000000000". Reading the
    // same map again later gives another id, so the new one lasts only if the workspace is written
    // back.
    w.id = optionalText(map, QStringLiteral("id"))
               .value_or(QStringLiteral("business-") + QString::number(clock.nowUtc().millisecondsSinceEpoch()));
    w.name = text(map, QStringLiteral("name"), QStringLiteral("Unnamed business"));
    w.address = text(map, QStringLiteral("address"));
    w.phone = text(map, QStringLiteral("phone"));
    w.dataVersion = wholeNumber(map, QStringLiteral("dataVersion"), 0);
    // The sync fields have map keys that differ from the member names; toMapWithoutLongLists must
    // write the same keys, or the values are lost on the next read.
    w.cloudUpdatedAt = quorvel_app::dateTimeOrNullFromRaw(map.value(QStringLiteral("_clientUpdatedAt")));
    w.cloudRevision = wholeNumber(map, QStringLiteral("_revision"), 0);
    w.catalogSyncCursor = quorvel_app::dateTimeOrNullFromRaw(map.value(QStringLiteral("_catalogSyncCursor")));
    w.location = text(map, QStringLiteral("location"));
    // Needs `location` set first, because it serves as the country. Without a known zone, "Kenya"
    // gives "Africa/Nairobi", while a town such as "Nairobi" gives "UTC".
    w.timeZone = business_time::normalizedBusinessTimeZone(text(map, QStringLiteral("timeZone")), w.location);
    w.currency = text(map, QStringLiteral("currency"));
    w.businessType = businessType;
    w.businessCategory = classification.businessCategory;
    w.salesModel = classification.salesModel;
    w.businessIndustry = classification.businessIndustry;
    w.serviceType = classification.serviceType;
    w.businessClassificationLocked = flag(map, QStringLiteral("businessClassificationLocked"), false);
    w.businessClassificationLockedAt =
        quorvel_app::dateTimeOrNullFromRaw(map.value(QStringLiteral("businessClassificationLockedAt")));
    w.roleLabel = text(map, QStringLiteral("roleLabel"), QStringLiteral("Owner"));
    // ARGB in the low 32 bits, as a colour value keeps it.
    w.accentValue = static_cast<quint32>(
        optionalWholeNumber(map, QStringLiteral("accentValue")).value_or(static_cast<qint64>(fallbackAccent)));
    w.printerEndpoint = text(map, QStringLiteral("printerEndpoint"), QStringLiteral("Front Desk Printer"));
    w.printerType = quorvel_app::printerConnectionTypeFromName(optionalText(map, QStringLiteral("printerType")));
    w.scannerListening = flag(map, QStringLiteral("scannerListening"), true);
    w.logoBytes = quorvel_app::decodeLogoBytes(map.value(QStringLiteral("logoBase64")));
    w.logoName = optionalText(map, QStringLiteral("logoName"));

    w.taxRates = readAll<TaxRate>(map, QStringLiteral("taxRates"), w.setAsideRecords);
    // These rates were readable, so dropping them does not raise setAsideRecords; the same goes
    // for the amount filter on expenses and withdrawals below.
    w.taxRates.removeIf([](const TaxRate& rate) { return rate.name.trimmed().isEmpty() || !(rate.percentage > 0); });
    w.spaServices = readAll<SpaService>(map, QStringLiteral("spaServices"), w.setAsideRecords);
    w.spaStaff = readAll<SpaStaffProfile>(map, QStringLiteral("spaStaff"), w.setAsideRecords);
    w.spaResources = readAll<SpaResource>(map, QStringLiteral("spaResources"), w.setAsideRecords);
    // One reading of the clock serves the whole list, so its appointments are read against the
    // same moment.
    const rt::DateTime now = clock.now();
    w.spaAppointments = readEach<SpaAppointment>(map, QStringLiteral("spaAppointments"), w.setAsideRecords,
                                                 [&now](const rt::Map& entry) {
        return SpaAppointment::fromMap(entry, now);
    });
    w.products = readEach<Product>(map, QStringLiteral("products"), w.setAsideRecords,
                                   [fallbackAccent](const rt::Map& entry) {
        return Product::fromMap(entry, fallbackAccent);
    });
    // Sales have their own reader, which is given no counter, so setAsideRecords says nothing
    // about them.
    w.recentSales = quorvel_app::saleRecordsFromRaw(list(map, QStringLiteral("recentSales")));
    w.auditLog = readAll<InventoryAuditEntry>(map, QStringLiteral("auditLog"), w.setAsideRecords);
    w.suppliers = readAll<Supplier>(map, QStringLiteral("suppliers"), w.setAsideRecords);
    w.purchaseOrders = readAll<PurchaseOrder>(map, QStringLiteral("purchaseOrders"), w.setAsideRecords);
    w.lazyStockTransfers = readAll<StockTransfer>(map, QStringLiteral("stockTransfers"), w.setAsideRecords);
    w.customers = readAll<Customer>(map, QStringLiteral("customers"), w.setAsideRecords);
    w.customCategories = texts(map, QStringLiteral("customCategories"), /*lenient=*/true);
    w.lazyExpenses = withPositiveAmount(readAll<ExpenseRecord>(map, QStringLiteral("expenses"), w.setAsideRecords));
    w.lazyOwnerWithdrawals = withPositiveAmount(readAll<OwnerWithdrawalRecord>(map, QStringLiteral("ownerWithdrawals"), w.setAsideRecords));
    w.lazyStockDispositions = readAll<StockDispositionRecord>(map, QStringLiteral("stockDispositions"), w.setAsideRecords);
    w.lazyStockCounts = readAll<StockCount>(map, QStringLiteral("stockCounts"), w.setAsideRecords);
    // toMap writes neither setAsideRecords nor the records left out, so the count is what tells a
    // caller that the map held more.
    return w;
}

rt::Map BusinessWorkspace::toMap() const {
    rt::Map map = toMapWithoutLongLists();
    map.insert(QStringLiteral("products"), map_reading::toList(products));
    map.insert(QStringLiteral("recentSales"), map_reading::toList(recentSales));
    map.insert(QStringLiteral("auditLog"), map_reading::toList(auditLog));
    return map;
}

rt::Map BusinessWorkspace::toMapWithoutLongLists(RecordKinds leftOut) const {
    // A kind in `leftOut` gives null, since an empty list would read as a business without such
    // records. Only customers and expenses are looked at here; other kinds change nothing.
    const auto listOf = [leftOut](RecordKind kind, const auto& list) {
        return (leftOut & kind) != 0 ? rt::Value() : rt::Value(map_reading::toList(list));
    };
    const bool product = businessCategory == QLatin1String("product");
    const bool service = businessCategory == QLatin1String("service");
    rt::Map map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("address"), address);
    map.insert(QStringLiteral("phone"), phone);
    map.insert(QStringLiteral("dataVersion"), dataVersion);
    map.insert(QStringLiteral("_clientUpdatedAt"), isoTextOrNull(cloudUpdatedAt));
    map.insert(QStringLiteral("_revision"), cloudRevision);
    map.insert(QStringLiteral("_catalogSyncCursor"), isoTextOrNull(catalogSyncCursor));
    map.insert(QStringLiteral("location"), location);
    map.insert(QStringLiteral("timeZone"), timeZone);
    map.insert(QStringLiteral("currency"), currency);
    map.insert(QStringLiteral("businessType"), businessType);
    map.insert(QStringLiteral("businessCategory"), businessCategory);
    // Only the fields of the business's own category keep their values. For "service" the sales
    // model and industry become empty text and the service type stays; for a category other than
    // these two, all three are empty.
    map.insert(QStringLiteral("salesModel"), product ? salesModel : QString());
    map.insert(QStringLiteral("businessIndustry"), product ? businessIndustry : QString());
    map.insert(QStringLiteral("serviceType"), service ? serviceType : QString());
    // Writes the worked-out lock, not the stored flag. A business with sales is therefore read
    // back with the flag true and stays locked even when those sales are no longer in the lists.
    map.insert(QStringLiteral("businessClassificationLocked"), isBusinessClassificationLocked());
    map.insert(QStringLiteral("businessClassificationLockedAt"), isoTextOrNull(businessClassificationLockedAt));
    map.insert(QStringLiteral("roleLabel"), roleLabel);
    // Widened to 64 bits so that an opaque colour stays positive: 0xFF000000 is written as
    // 4278190080, and the cast in fromMap brings it back.
    map.insert(QStringLiteral("accentValue"), static_cast<qint64>(accentValue));
    map.insert(QStringLiteral("printerEndpoint"), printerEndpoint);
    map.insert(QStringLiteral("printerType"), enumName(printerType));
    map.insert(QStringLiteral("scannerListening"), scannerListening);
    map.insert(QStringLiteral("logoBase64"),
               logoBytes ? rt::Value(QString::fromLatin1(rt::base64::encode(*logoBytes))) : rt::Value());
    map.insert(QStringLiteral("logoName"), logoName);
    // These three are null whatever `leftOut` says; toMap puts the full lists in their place.
    map.insert(QStringLiteral("products"), rt::Value());
    map.insert(QStringLiteral("recentSales"), rt::Value());
    map.insert(QStringLiteral("auditLog"), rt::Value());
    map.insert(QStringLiteral("suppliers"), map_reading::toList(suppliers));
    map.insert(QStringLiteral("purchaseOrders"), map_reading::toList(purchaseOrders));
    map.insert(QStringLiteral("stockTransfers"), map_reading::toList(stockTransfers()));
    map.insert(QStringLiteral("customers"), listOf(RecordKind::customers, customers));
    rt::List categories;
    categories.reserve(customCategories.size());
    for (const QString& category : customCategories) categories.append(category);
    map.insert(QStringLiteral("customCategories"), categories);
    map.insert(QStringLiteral("taxRates"), map_reading::toList(taxRates));
    map.insert(QStringLiteral("expenses"), listOf(RecordKind::expenses, expenses()));
    // Owner withdrawals have no kind of their own here and are left out together with the
    // expenses.
    map.insert(QStringLiteral("ownerWithdrawals"), listOf(RecordKind::expenses, ownerWithdrawals()));
    map.insert(QStringLiteral("stockDispositions"), map_reading::toList(stockDispositions()));
    map.insert(QStringLiteral("stockCounts"), map_reading::toList(stockCounts()));
    map.insert(QStringLiteral("spaServices"), map_reading::toList(spaServices));
    map.insert(QStringLiteral("spaStaff"), map_reading::toList(spaStaff));
    map.insert(QStringLiteral("spaResources"), map_reading::toList(spaResources));
    map.insert(QStringLiteral("spaAppointments"), map_reading::toList(spaAppointments));
    return map;
}

}  // namespace quorvel_app
