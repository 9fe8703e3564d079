/*
 * Each transaction applies one chunk, and the "completedChunks" number stored in the job is the
 * cursor that says which one. processNextChunk reads the job afresh, checks it and its creator,
 * reads the chunk and its products, then writes products, chunk result and job progress together.
 * processImportJob repeats this until the outcome is something other than Progress. Because cursor
 * and products commit as one, a run that stops midway resumes at the next chunk and counts none
 * twice.
 */
#include "platform/cloud_processing/import_processing.h"

#include "platform/cloud_processing/processing_writes.h"

#include <QRegularExpression>

namespace cloud_processing {

namespace {

using cloud_sdk::DocumentReference;
using cloud_sdk::DocumentSnapshot;

constexpr std::int64_t kMaxProducts = 5000;
// Also caps the products accepted from a single chunk, which bounds the reads and writes of one
// transaction.
constexpr std::int64_t kChunkSize = 100;

// Product document ids are "pr-" and a 16-digit content hash.
bool isProductId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^pr-[0-9a-f]{16}$"));
    return pattern.match(id).hasMatch();
}

// Pads to three digits, so 7 gives "007"; a larger index simply grows, 1000 giving "1000". Chunks
// are looked up by this exact id, so their sort order does not matter.
QString chunkId(std::int64_t index) { return QStringLiteral("%1").arg(index, 3, 10, QLatin1Char('0')); }

// Stock belongs to the processing: an imported product that exists keeps its own.
const QStringList& stockKeys() {
    static const QStringList keys{QStringLiteral("stockQuantity"), QStringLiteral("warehouseQuantity"),
                                  QStringLiteral("costLayers")};
    return keys;
}

// Gives Done when the job is gone or no longer pending, Waiting when the next chunk is absent, and
// Progress or Confirmed after applying one. The body may run several times when commits collide,
// so it keeps all its state in locals.
Outcome processNextChunk(const ProcessingContext& context, const DocumentReference& job, const QString& creator) {
    cloud_sdk::Firestore& db = *context.db;
    const DocumentReference businessRef = job.parent().parent();
    const QString businessId = businessRef.id();
    return runInTransaction(context, [&](cloud_sdk::Transaction& t, TransactionReader& reader) -> Outcome {
        const DocumentSnapshot current = reader.get(job);
        if (!current.exists()) return {};
        const MapFieldValue data = current.data();
        if (textOf(data, QStringLiteral("status")) != QLatin1String("pending")) return {};
        // Writes the refusal into the job. Callers return at once, so no read follows this write
        // in the transaction.
        auto finish = [&](Outcome outcome) {
            setStatus(t, job, outcome);
            return outcome;
        };

        const DocumentSnapshot core = reader.get(businessRef);
        if (!core.exists())
            return finish({Outcome::Result::Failed, QStringLiteral("Business %1 does not exist.").arg(businessId)});
        // Rights are checked again for every chunk: a user who loses them midway fails the job,
        // while chunks already committed stay. The check may read a membership, so it has to come
        // before any write.
        const QString refusal =
            accessRefusal(reader, db, businessId, core.data(), creator, cloud_sdk::detail::mayImportCatalog);
        if (!refusal.isEmpty()) return finish({Outcome::Result::Failed, refusal});

        const std::int64_t totalProducts = countOf(data, QStringLiteral("totalProducts"));
        const std::int64_t totalChunks = countOf(data, QStringLiteral("totalChunks"));
        const std::int64_t completed = countOf(data, QStringLiteral("completedChunks"));
        // The division rounds up: 250 products need at least (250 + 99) / 100 = 3 chunks, and at
        // most 250, one product each. A missing or unreadable total counts as 0 and fails here.
        if (totalProducts < 1 || totalProducts > kMaxProducts ||
            totalChunks < (totalProducts + kChunkSize - 1) / kChunkSize || totalChunks > totalProducts || completed < 0 ||
            completed > totalChunks)
            return finish({Outcome::Result::Failed, QStringLiteral("The import job is not readable.")});

        const DocumentReference chunkRef = job.collection(QStringLiteral("chunks")).document(chunkId(completed));
        const DocumentSnapshot chunk = reader.get(chunkRef);
        if (!chunk.exists()) {
            const std::optional<rt::Timestamp> created = instantOf(field(data, QStringLiteral("createdAt")));
            // Age runs from the job's creation, not from the last chunk that arrived. Without a
            // readable "createdAt" it counts as 0, so the job goes on waiting.
            const qint64 age = created ? context.now().seconds - created->seconds : 0;
            if (age > context.uploadGrace.count())
                return finish({Outcome::Result::Failed,
                               QStringLiteral("The import did not arrive completely. Import the workbook again.")});
            // Nothing is written, so the job stays pending and a later run looks for the same
            // chunk.
            return {Outcome::Result::Waiting, QStringLiteral("Waiting for chunk %1.").arg(chunkId(completed))};
        }

        // Read every product first: a transaction reads before it writes.
        struct Entry {
            QString productId;
            MapFieldValue product;
            bool exists = false;
        };
        std::vector<Entry> entries;
        std::int64_t rejected = 0;
        const cloud_sdk::CollectionReference products = businessRef.collection(QStringLiteral("products"));
        const std::vector<FieldValue> items = listOf(chunk.data(), QStringLiteral("products"));
        for (const FieldValue& item : items) {
            const MapFieldValue map = item.isMap() ? item.asMap() : MapFieldValue();
            const QString productId = textOf(map, QStringLiteral("productId"));
            const MapFieldValue product = mapOf(map, QStringLiteral("product"));
            // An item that is not a map became an empty one above and fails the id test. Bad
            // items, and those beyond the first 100 accepted, are only counted; the rest of the
            // chunk still goes in.
            if (!isProductId(productId) || product.empty() || entries.size() >= kChunkSize ||
                textOf(product, QStringLiteral("name")).trimmed().isEmpty()) {
                ++rejected;
                continue;
            }
            entries.push_back({productId, product, reader.get(products.document(productId)).exists()});
        }

        for (const Entry& entry : entries) {
            MapFieldValue document = withTimestamps(entry.product);
            // Set after the conversion, so it replaces any value the import carried under this
            // key.
            document[QStringLiteral("_syncUpdatedAt")] = FieldValue::serverTimestamp();
            if (entry.exists) {
                // With the stock keys left out, the merge keeps the stored stock and any other
                // field the import does not name. A new product, below, is written whole,
                // including the stock it came with.
                for (const QString& key : stockKeys()) document.erase(key);
                t.set(products.document(entry.productId), document, cloud_sdk::SetOptions::merge());
            } else {
                t.set(products.document(entry.productId), document);
            }
        }
        const std::int64_t imported = static_cast<std::int64_t>(entries.size());
        // The merge keeps the chunk's product list beside its result.
        t.set(chunkRef,
              {{QStringLiteral("status"), FieldValue::fromString(QStringLiteral("completed"))},
               {QStringLiteral("importedCount"), FieldValue::fromInt(imported)},
               {QStringLiteral("rejectedCount"), FieldValue::fromInt(rejected)}},
              cloud_sdk::SetOptions::merge());
        const bool last = completed + 1 == totalChunks;
        // The totals build on the job as read in this attempt, so a retried attempt adds its
        // counts once. The status is left out until the last chunk, since the next round goes on
        // only while it is "pending".
        MapFieldValue progress{
            {QStringLiteral("completedChunks"), FieldValue::fromInt(completed + 1)},
            {QStringLiteral("importedCount"), FieldValue::fromInt(countOf(data, QStringLiteral("importedCount")) + imported)},
            {QStringLiteral("rejectedCount"), FieldValue::fromInt(countOf(data, QStringLiteral("rejectedCount")) + rejected)},
            {QStringLiteral("processedBy"), FieldValue::fromString(creator)},
        };
        if (last) {
            progress[QStringLiteral("status")] = FieldValue::fromString(QStringLiteral("completed"));
            progress[QStringLiteral("completedAt")] = FieldValue::serverTimestamp();
        }
        t.set(job, progress, cloud_sdk::SetOptions::merge());
        return {last ? Outcome::Result::Confirmed : Outcome::Result::Progress, {}};
    });
}

}  // namespace

Outcome processImportJob(const ProcessingContext& context, const DocumentReference& job) {
    // Asked once for all chunks and outside the transaction, so a ReadFailed thrown here reaches
    // the caller instead of becoming Retry. Without a creatorOf the creator is empty, and
    // accessRefusal then fails the job.
    const QString creator = context.creatorOf ? context.creatorOf(job.path()) : QString();
    // Ends because each Progress has moved the stored cursor on by one, and the last chunk gives
    // Confirmed. A Retry also ends it, with the earlier chunks kept.
    for (;;) {
        Outcome outcome = processNextChunk(context, job, creator);
        if (outcome.result != Outcome::Result::Progress) return outcome;
    }
}

}  // namespace cloud_processing
