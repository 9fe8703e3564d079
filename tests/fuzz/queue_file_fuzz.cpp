// The readers of the three durable queues' files (sales, stock commands and
// business children), in the list form of earlier builds and the framed form:
// any bytes give the readable entries without failing, those entries are
// written back as each queue writes its file whole, and that file reads back
// as the same entries.
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/queue_decoding.h"
#include "app/offline/queue_journal.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/json.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <functional>

using quorvel_app::offline::BusinessChildOutbox;
using quorvel_app::offline::InventoryCommandQueue;
using quorvel_app::offline::PendingBusinessChildMutation;
using quorvel_app::offline::SaleQueue;
namespace queue_decoding = quorvel_app::offline::queue_decoding;
namespace queue_journal = quorvel_app::offline::queue_journal;

namespace {

// The entries of a queue file in either form, one per id, as an outbox reads them.
template <typename Entry>
QList<Entry> readQueue(const QByteArray& bytes, const std::function<QString(const Entry&)>& idOf) {
    const std::function<Entry(const rt::Map&)> reader = &Entry::fromMap;
    return queue_decoding::readQueue(std::optional(bytes), reader, idOf).entries;
}

// The file of a queue in the framed form, as its outbox writes it whole.
template <typename Entry>
QByteArray writeQueue(const QList<Entry>& entries, const std::function<QByteArray(const Entry&)>& encode) {
    QByteArray file = queue_journal::header();
    for (const Entry& entry : entries) file.append(queue_journal::frame(queue_journal::RecordKind::put, encode(entry)));
    return file;
}

template <typename Entry>
void checkRoundTrip(const QByteArray& bytes, const std::function<QString(const Entry&)>& idOf,
                    const std::function<QByteArray(const Entry&)>& encode) {
    const QList<Entry> entries = readQueue<Entry>(bytes, idOf);
    const QByteArray written = writeQueue(entries, encode);
    const QList<Entry> reread = readQueue<Entry>(written, idOf);
    FUZZ_CHECK(reread.size() == entries.size());
    FUZZ_CHECK(writeQueue(reread, encode) == written);
}

template <typename Queue>
void checkSubmissions(const QByteArray& bytes) {
    using Entry = typename Queue::Entry;
    checkRoundTrip<Entry>(
        bytes, [](const Entry& entry) { return Queue::id(entry); },
        [](const Entry& entry) { return Queue::encodeEntry(entry.toMap()); });
}

QByteArray encodeChild(const PendingBusinessChildMutation& entry) {
    rt::Map map = entry.toMap();
    map.insert(QStringLiteral("value"), BusinessChildOutbox::wrapDateTimes(entry.value));
    return rt::json::encode(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as they are, and framed as the records of a file of the framed form.
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& bytes : {raw, queue_journal::header() + queue_journal::frame(queue_journal::RecordKind::put, raw)}) {
        checkSubmissions<SaleQueue>(bytes);
        checkSubmissions<InventoryCommandQueue>(bytes);
        checkRoundTrip<PendingBusinessChildMutation>(
            bytes, [](const PendingBusinessChildMutation& entry) { return entry.key(); }, &encodeChild);
    }
    return 0;
}
