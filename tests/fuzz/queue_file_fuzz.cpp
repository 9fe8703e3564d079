// The readers of the three durable queues' files (sales, stock commands and
// business children): any text gives the readable entries without failing,
// those entries are written back as each queue writes its file, and that file
// reads back as the same entries.
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/queue_decoding.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/json.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <functional>

namespace {

template <typename Entry>
QList<Entry> readQueue(const QString& text) {
    const std::function<Entry(const rt::Map&)> reader = &Entry::fromMap;
    const std::function<void(const QString&)> ignore = [](const QString&) {};
    return queue_decoding::decodeQueue(std::optional(text), reader, ignore);
}

// The file text of a submission queue, as its outbox writes it.
template <typename Queue>
QString writeSubmissions(const QList<typename Queue::Entry>& entries) {
    QByteArray file = "[";
    for (const auto& entry : entries) {
        if (file.size() > 1) file.append(',');
        file.append(Queue::encodeEntry(entry.toMap()));
    }
    return QString::fromUtf8(file + "]");
}

QString writeChildren(const QList<PendingBusinessChildMutation>& entries) {
    rt::List list;
    for (const PendingBusinessChildMutation& entry : entries) {
        rt::Map map = entry.toMap();
        map.insert(QStringLiteral("value"), BusinessChildOutbox::_wrapDateTimes(entry.value));
        list.append(std::move(map));
    }
    return rt::json::encodeText(list);
}

template <typename Entry>
void checkRoundTrip(const QString& text, const std::function<QString(const QList<Entry>&)>& write) {
    const QList<Entry> entries = readQueue<Entry>(text);
    const QString written = write(entries);
    const QList<Entry> reread = readQueue<Entry>(written);
    FUZZ_CHECK(reread.size() == entries.size());
    FUZZ_CHECK(write(reread) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkRoundTrip<LocalSaleSubmission>(text, &writeSubmissions<SaleQueue>);
    checkRoundTrip<LocalInventoryCommand>(text, &writeSubmissions<InventoryCommandQueue>);
    checkRoundTrip<PendingBusinessChildMutation>(text, &writeChildren);
    return 0;
}
