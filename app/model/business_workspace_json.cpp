#include "app/model/business_workspace_json.h"

#include "app/model/parallel_copy.h"
#include "app/model/sale_record.h"
#include "platform/runtime/json.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/work_pool.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel_app {

namespace business_workspace_json {
namespace {

const QString kId = QStringLiteral("id");
const QString kProducts = QStringLiteral("products");
const QString kRecentSales = QStringLiteral("recentSales");
const QString kAuditLog = QStringLiteral("auditLog");

// Reads each item of the list that comes next into `out` with
// `readItem(items, span, setAside)`, which gives the record at that span of
// the text or none. The items are found first (brackets and quotes only),
// then read in runs on several threads, each with one parser, straight into
// their places, and the list closed up over the items that gave none;
// `parsed` hears of each run's bytes as it is done.
template <typename T, typename ReadItem>
void readList(rt::json::Reader& reader, QList<T>& out, int& setAside, const Progress& parsed, ReadItem readItem) {
    const std::vector<std::pair<qsizetype, qsizetype>> spans = reader.skipItems();

    struct Run {
        size_t from = 0;
        size_t to = 0;
        int setAside = 0;
        std::exception_ptr failure;
    };
    // Runs of about a thousand items: enough for every thread, and for a
    // progress that moves.
    const size_t runCount = std::clamp<size_t>(spans.size() / 1000, 1, 256);
    std::vector<Run> runs(runCount);
    for (size_t r = 0; r < runCount; ++r) {
        runs[r].from = spans.size() * r / runCount;
        runs[r].to = spans.size() * (r + 1) / runCount;
    }
    // With room in front; each record is put in its place by the thread
    // that reads it.
    const qsizetype count = qsizetype(spans.size());
    if (count == 0) {
        out.clear();
        return;
    }
    parallel_copy::StorageWithRoom<T> storage(parallel_copy::roomInFront(count), count);
    T* const records = storage.records();
    std::vector<char> kept(spans.size(), 0);
    const QByteArray& text = reader.text();
    const auto readRun = [&](Run& run) {
        qsizetype bytes = 0;
        std::optional<rt::json::SpanReader> items;
        for (size_t i = run.from; i < run.to; ++i) {
            // A place past a failure keeps its default record.
            std::optional<T> record;
            if (!run.failure) {
                try {
                    if (!items) items.emplace(text);
                    record = readItem(*items, spans[i], run.setAside);
                } catch (...) {
                    run.failure = std::current_exception();
                }
            }
            kept[i] = record.has_value();
            if (record) records[i] = std::move(*record);
            bytes += spans[i].second;
        }
        if (parsed && !run.failure) parsed(bytes);
    };
    if (runCount == 1)
        readRun(runs.front());
    else
        QtConcurrent::blockingMap(&rt::workPool(), runs, readRun);
    out = std::move(storage).take();

    for (const Run& run : runs) {
        if (run.failure) std::rethrow_exception(run.failure);
        setAside += run.setAside;
    }
    qsizetype at = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (!kept[size_t(i)]) continue;
        if (i != at) records[at] = std::move(records[i]);
        ++at;
    }
    out.resize(at);
}

// The record of a map item, read straight from its text by
// `fromText(items)`; when that fails (a record that cannot be read, an odd
// one such as with a key twice, or text that is no JSON), the item's map
// form decides as the map path would, through `fromValue(item, setAside)`.
template <typename T, typename FromText, typename FromValue>
auto itemReader(FromText fromText, FromValue fromValue) {
    return [fromText, fromValue](rt::json::SpanReader& items, std::pair<qsizetype, qsizetype> span,
                                 int& setAside) -> std::optional<T> {
        items.open(span);
        if (items.atMap()) {
            try {
                T record = fromText(items);
                items.finish();
                return record;
            } catch (const std::exception&) {
                // Read again below through the map form, which has the last word.
            }
        }
        return fromValue(items.read(span), setAside);
    };
}

// The record of each map item; one that cannot be read is left out and
// counted with a debug line, as fromMap does.
template <typename T, typename ReadRecord>
auto recordReader(const QString& key, ReadRecord readRecord) {
    return [key, readRecord](const rt::Value& item, int& setAside) -> std::optional<T> {
        const rt::Map* map = item.ifMap();
        if (!map) return std::nullopt;
        try {
            return readRecord(*map);
        } catch (const std::exception& error) {
            ++setAside;
            rt::logDebug(QStringLiteral("Set aside an unreadable %1 record: %2").arg(key, QString::fromUtf8(error.what())));
            return std::nullopt;
        }
    };
}

template <typename T>
void writeRecords(rt::json::StreamWriter& writer, const QList<T>& records) {
    writeEncodedList(writer, records.size(),
                     [&records](qsizetype i) { return rt::json::encodeWithDatesAsUtcText(records.at(i).toMap()); });
}

}  // namespace

BusinessWorkspace read(rt::json::Reader& reader, quint32 fallbackAccent, const rt::Clock& clock, rt::Value* rawId,
                       const Progress& parsed) {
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
            readList(reader, *products, productsSetAside, parsed,
                     itemReader<Product>(
                         [fallbackAccent](rt::json::Reader& in) { return Product::fromReader(in, fallbackAccent); },
                         recordReader<Product>(*key, [fallbackAccent](const rt::Map& map) {
                             return Product::fromMap(map, fallbackAccent);
                         })));
            rest.insert(*key, rt::List());
        } else if (*key == kRecentSales && reader.atList()) {
            sales.emplace();
            int none = 0;
            readList(reader, *sales, none, parsed,
                     itemReader<SaleRecord>(
                         [](rt::json::Reader& in) { return SaleRecord::fromReader(in); },
                         [](const rt::Value& item, int&) { return quorvel_app::saleRecordFromRaw(item); }));
            rest.insert(*key, rt::List());
        } else if (*key == kAuditLog && reader.atList()) {
            auditLog.emplace();
            auditSetAside = 0;
            readList(reader, *auditLog, auditSetAside, parsed,
                     itemReader<InventoryAuditEntry>(
                         [](rt::json::Reader& in) { return InventoryAuditEntry::fromReader(in); },
                         recordReader<InventoryAuditEntry>(*key, [](const rt::Map& map) {
                             return InventoryAuditEntry::fromMap(map);
                         })));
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

void writeEncodedList(rt::json::StreamWriter& writer, qsizetype count,
                      const std::function<QByteArray(qsizetype index)>& encode) {
    // A batch's texts are held until written: a few megabytes, not the list's.
    constexpr qsizetype kSlice = 512;
    constexpr qsizetype kBatch = 16 * kSlice;
    writer.beginList();
    QList<QByteArray> texts;
    QList<qsizetype> slices;
    for (qsizetype batch = 0; batch < count; batch += kBatch) {
        const qsizetype size = std::min(kBatch, count - batch);
        texts.resize(size);
        QByteArray* const out = texts.data();
        slices.clear();
        for (qsizetype start = 0; start < size; start += kSlice) slices.append(start);
        std::vector<std::exception_ptr> failures(size_t(slices.size()));
        QtConcurrent::blockingMap(&rt::workPool(), slices, [&](qsizetype start) {
            try {
                for (qsizetype i = start; i < std::min(start + kSlice, size); ++i) out[i] = encode(batch + i);
            } catch (...) {
                failures[size_t(start / kSlice)] = std::current_exception();
            }
        });
        for (const std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
        for (const QByteArray& text : std::as_const(texts)) writer.encoded(text);
    }
    writer.endList();
}

void write(rt::json::StreamWriter& writer, const BusinessWorkspace& business) {
    writer.beginMap();
    for (const auto& [key, value] : business.toMapWithoutLongLists()) {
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

}  // namespace quorvel_app
