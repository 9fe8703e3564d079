#include "app/model/business_workspace_json.h"

#include "app/model/sale_record.h"
#include "platform/runtime/logger.h"

namespace business_workspace_json {
namespace {

const QString kId = QStringLiteral("id");
const QString kProducts = QStringLiteral("products");
const QString kRecentSales = QStringLiteral("recentSales");
const QString kAuditLog = QStringLiteral("auditLog");

// Reads each entry of the list that comes next with `read(const rt::Value&)`.
template <typename Read>
void forEachItem(rt::json::Reader& reader, Read read) {
    reader.enterList();
    while (reader.nextItem()) {
        const rt::Value item = reader.read();
        read(item);
    }
}

// Appends the record of each map entry of the list that comes next; one that
// cannot be read is left out and counted with a debug line, as fromMap does.
template <typename T, typename ReadRecord>
void readRecords(rt::json::Reader& reader, const QString& key, QList<T>& out, int& setAside, ReadRecord readRecord) {
    forEachItem(reader, [&](const rt::Value& item) {
        const rt::Map* map = item.ifMap();
        if (!map) return;
        try {
            out.append(readRecord(*map));
        } catch (const std::exception& error) {
            ++setAside;
            rt::logDebug(QStringLiteral("Set aside an unreadable %1 record: %2").arg(key, QString::fromUtf8(error.what())));
        }
    });
}

template <typename T>
void writeRecords(rt::json::StreamWriter& writer, const QList<T>& records) {
    writer.beginList();
    for (const T& record : records) writer.value(record.toMap());
    writer.endList();
}

}  // namespace

BusinessWorkspace read(rt::json::Reader& reader, quint32 fallbackAccent, const rt::Clock& clock, rt::Value* rawId) {
    // Everything but the long lists goes through fromMap as it is; the long
    // lists are read entry by entry by the same record readers fromMap uses,
    // and stand in the map as empty lists.
    rt::Map rest;
    std::optional<QList<Product>> products;
    std::optional<QList<SaleRecord>> sales;
    std::optional<QList<InventoryAuditEntry>> auditLog;
    // Per list, so that a list read twice (a repeated key) counts only its last reading.
    int productsSetAside = 0, auditSetAside = 0;
    reader.enterMap();
    while (const std::optional<QString> key = reader.nextKey()) {
        if (*key == kProducts && reader.atList()) {
            products.emplace();
            productsSetAside = 0;
            readRecords(reader, *key, *products, productsSetAside,
                        [&](const rt::Map& map) { return Product::fromMap(map, fallbackAccent); });
            rest.insert(*key, rt::List());
        } else if (*key == kRecentSales && reader.atList()) {
            sales.emplace();
            forEachItem(reader, [&](const rt::Value& item) {
                if (std::optional<SaleRecord> sale = stallwick_app::_saleRecordFromRaw(item))
                    sales->append(std::move(*sale));
            });
            rest.insert(*key, rt::List());
        } else if (*key == kAuditLog && reader.atList()) {
            auditLog.emplace();
            auditSetAside = 0;
            readRecords(reader, *key, *auditLog, auditSetAside,
                        [](const rt::Map& map) { return InventoryAuditEntry::fromMap(map); });
            rest.insert(*key, rt::List());
        } else {
            rest.insert(*key, reader.read());
        }
    }
    // A later key replaces an earlier one, as in a map; a long list the map
    // ended up holding in another form fails in fromMap.
    BusinessWorkspace business = BusinessWorkspace::fromMap(rest, fallbackAccent, clock);
    if (products && rest.value(kProducts).isList()) {
        business.products = std::move(*products);
        business.setAsideRecords += productsSetAside;
    }
    if (sales && rest.value(kRecentSales).isList()) business.recentSales = std::move(*sales);
    if (auditLog && rest.value(kAuditLog).isList()) {
        business.auditLog = std::move(*auditLog);
        business.setAsideRecords += auditSetAside;
    }
    if (rawId) *rawId = rest.value(kId);
    return business;
}

void write(rt::json::StreamWriter& writer, const BusinessWorkspace& business) {
    writer.beginMap();
    for (const auto& [key, value] : business._toMapWithoutLongLists()) {
        writer.key(key);
        if (key == kProducts)
            writeRecords(writer, business.products);
        else if (key == kRecentSales)
            writeRecords(writer, business.recentSales);
        else if (key == kAuditLog)
            writeRecords(writer, business.auditLog);
        else
            writer.value(value);
    }
    writer.endMap();
}

}  // namespace business_workspace_json
