// Catalogue import jobs: the products go to the cloud processing as one job
// document and its chunks; the repository then follows the job's progress.

#include "app/firebase/firestore_business_repository.h"

#include "app/firebase/firestore_business_repository_internal.h"
#include "platform/runtime/logger.h"

#include <cmath>

namespace quorvel_app::firebase {

using cloud_client::DocumentReference;
using cloud_client::DocumentSnapshot;
using cloud_client::FieldValue;
using cloud_client::WriteBatch;
using cloud_client::WriteData;
using namespace firestore_business_repository;
using namespace business_repository_internal;

namespace {

// The cloud refuses documents over 1 MiB; a chunk also carries its keys and ids.
constexpr qsizetype kDocumentLimitBytes = 1024 * 1024 - 16 * 1024;

// Gives an empty string for any value that is not text, so callers treat a missing field and one
// of the wrong type alike.
QString textValue(const rt::Value& value) {
    const QString* text = value.ifText();
    return text ? *text : QString();
}

// Counters may come back from the cloud as integers or doubles, so both are accepted. Doubles lose
// their fraction toward zero: 7.9 gives 7 and -7.9 gives -7. NaN, infinity and anything that is
// not a number count as 0.
qint64 truncatedNumber(const rt::Map& map, const QString& key) {
    const rt::Value& value = map.value(key);
    if (const std::int64_t* whole = value.ifInt()) return *whole;
    if (const double* real = value.ifDouble()) return std::isfinite(*real) ? static_cast<qint64>(*real) : 0;
    return 0;
}

// Failures of a poll read that pass: the job keeps running in the cloud.
bool isPassingFailure(const rt::CloudException& error) {
    static const QStringList passing{
        QStringLiteral("unavailable"),       QStringLiteral("deadline-exceeded"), QStringLiteral("aborted"),
        QStringLiteral("resource-exhausted"), QStringLiteral("internal"),         QStringLiteral("unknown"),
        QStringLiteral("cancelled"),
    };
    // Any code not in the list, such as permission-denied, makes the poll loop rethrow and ends
    // the wait.
    return passing.contains(error.code());
}

}  // namespace

// Splits the products greedily, in their given order, into lists that each become one chunk
// document. It runs before anything is written, so a product that is too large stops the import
// with nothing stored.
QList<rt::List> FirestoreBusinessRepository::importChunks(const rt::List& products) {
    QList<rt::List> chunks;
    qsizetype chunkBytes = 0;
    for (const rt::Value& item : products) {
        const rt::Map* product = item.ifMap();
        const qsizetype bytes = product ? canonicalJson(*product).size() : 0;
        // A product of exactly the limit still passes. An item that is not a map measures 0 bytes,
        // so product is never null inside this branch.
        if (bytes > kDocumentLimitBytes)
            throw BusinessArgumentError(
                QStringLiteral("products"), product->value(QStringLiteral("productCode")),
                QStringLiteral("Product %1 is too large to import.").arg(textValue(product->value(QStringLiteral("productCode")))));
        // The empty check must come first, because last() needs an existing chunk. A product that
        // alone exceeds kImportChunkBytes but fits a document gets a chunk to itself: it opens a
        // new one, and the sum then pushes the next product of any size into another.
        const bool full = chunks.isEmpty() || chunks.last().size() >= kImportChunkProducts ||
                          chunkBytes + bytes > kImportChunkBytes;
        if (full) {
            chunks.append(rt::List());
            chunkBytes = 0;
        }
        chunks.last().append(item);
        chunkBytes += bytes;
    }
    return chunks;
}

// The parameters are taken by value because the coroutine goes on using them after its first
// suspension, when references to the caller's objects could dangle.
QCoro::Task<CatalogImportResult> FirestoreBusinessRepository::submitCatalogImport(
    QString businessId, std::function<void(int completed, int total)> progress, rt::List products, QString userId) {
    // Holds the repository for the whole upload and polling, since _db and _clock are used after
    // each suspension.
    const auto alive = weak_from_this().lock();
    // Refusing an empty list also guarantees at least one chunk, which the commit condition in the
    // upload loop relies on.
    if (products.isEmpty() || products.size() > kMaxImportProducts)
        throw BusinessArgumentError(QStringLiteral("products"), static_cast<qint64>(products.size()),
                                    QStringLiteral("An import must contain 1 to 5000 products."));
    const QList<rt::List> chunks = importChunks(products);
    const int totalChunks = static_cast<int>(chunks.size());

    const QString jobId = QStringLiteral("import-%1-%2").arg(_clock.nowUtc().microsecondsSinceEpoch()).arg(userId);
    // A job id that cannot be one path segment, for instance because the user id holds a slash,
    // throws here before the first write.
    const DocumentReference job =
        _childCollection(businessId, QStringLiteral("catalogImports")).document(documentSegment(jobId));
    WriteData jobData;
    jobData.insert(QStringLiteral("jobId"), jobId);
    jobData.insert(QStringLiteral("businessId"), businessId);
    jobData.insert(QStringLiteral("userId"), userId);
    jobData.insert(QStringLiteral("status"), QStringLiteral("pending"));
    jobData.insert(QStringLiteral("totalProducts"), static_cast<qint64>(products.size()));
    jobData.insert(QStringLiteral("totalChunks"), static_cast<qint64>(totalChunks));
    jobData.insert(QStringLiteral("completedChunks"), qint64(0));
    jobData.insert(QStringLiteral("importedCount"), qint64(0));
    jobData.insert(QStringLiteral("rejectedCount"), qint64(0));
    jobData.insert(QStringLiteral("createdAt"), FieldValue::serverTimestamp());
    // The job document is awaited before any chunk is sent, so its totals are already stored when
    // the first chunk appears beneath it.
    co_await job.set(std::move(jobData));

    WriteBatch batch = _db.batch();
    int inBatch = 0;
    for (int k = 0; k < totalChunks; ++k) {
        // Pads to three digits, so chunk 7 becomes "007" and ids sort by name in upload order up
        // to 999.
        const QString chunkId = QStringLiteral("%1").arg(k, 3, 10, QLatin1Char('0'));
        rt::List entries;
        for (const rt::Value& item : chunks[k]) {
            // An item that is not a map is sent as an empty product rather than dropped, so the
            // number of entries still matches totalProducts.
            const rt::Map product = item.ifMap() ? *item.ifMap() : rt::Map();
            rt::Map entry;
            entry.insert(QStringLiteral("productId"), normalizedBusinessChildId(QStringLiteral("products"), product, 0));
            entry.insert(QStringLiteral("product"), product);
            entries.append(entry);
        }
        WriteData chunk;
        chunk.insert(QStringLiteral("jobId"), jobId);
        chunk.insert(QStringLiteral("chunkId"), chunkId);
        chunk.insert(QStringLiteral("userId"), userId);
        chunk.insert(QStringLiteral("status"), QStringLiteral("pending"));
        chunk.insert(QStringLiteral("products"), entries);
        chunk.insert(QStringLiteral("createdAt"), FieldValue::serverTimestamp());
        batch.set(job.collection(QStringLiteral("chunks")).document(chunkId), std::move(chunk));
        // Commits when the batch is full or the last chunk has been added. With 5 chunks and a
        // limit of 2, commits would follow k = 1, 3 and 4. Each commit is atomic only for itself:
        // if a later one throws, the job document and earlier batches stay stored.
        if (++inBatch == kImportChunksPerBatch || k + 1 == totalChunks) {
            co_await batch.commit();
            // A committed batch accepts no more writes, so the next chunks need a new one.
            batch = _db.batch();
            inBatch = 0;
        }
    }

    // The time limit starts after the upload, so a slow upload does not shorten the wait for the
    // processing.
    const rt::DateTime deadline =
        _clock.nowUtc().addSeconds(std::chrono::duration_cast<std::chrono::seconds>(kImportDeadline).count());
    // Starts unset rather than at 0, so the first successful read reports progress even when no
    // chunk is completed. After that only a changed count is reported.
    std::optional<qint64> reported;
    while (_clock.nowUtc() < deadline) {
        std::optional<DocumentSnapshot> snapshot;
        try {
            // Reads from the server because a cached copy could still show the job as this client
            // wrote it.
            snapshot = co_await job.get(cloud_client::Source::Server);
        } catch (const rt::CloudException& error) {
            if (!isPassingFailure(error)) throw;
            rt::logDebug(QStringLiteral("Failed to read catalog import %1, trying again: %2").arg(jobId, error.message()));
        }
        if (snapshot) {
            // A job document that does not exist reads as an empty map: 0 completed and no status,
            // so polling goes on until the deadline. A document that exists without a status text
            // is treated as ended below.
            const rt::Map data = snapshot->exists() ? snapshot->data() : rt::Map();
            const qint64 completed = truncatedNumber(data, QStringLiteral("completedChunks"));
            if (!reported || *reported != completed) {
                reported = completed;
                if (progress) progress(static_cast<int>(completed), totalChunks);
            }
            const QString status = textValue(data.value(QStringLiteral("status")));
            if (status == QLatin1String("completed"))
                co_return CatalogImportResult{truncatedNumber(data, QStringLiteral("importedCount")),
                                              truncatedNumber(data, QStringLiteral("rejectedCount"))};
            if (snapshot->exists() && status != QLatin1String("pending")) {
                // Any other status is final: the processing will not go on.
                const QString error = textValue(data.value(QStringLiteral("error")));
                throw rt::StateError(error.isEmpty()
                                         ? QStringLiteral("Catalog import %1 ended with status \"%2\".").arg(jobId, status)
                                         : error);
            }
        }
        // Reached after a pending status as well as after a passing failure, so both wait one
        // interval before the next read.
        co_await _clock.sleep(kImportPollInterval);
    }
    // Giving up ends only the waiting; the job document is not changed here, so the processing may
    // still finish later.
    throw rt::TimeoutException(QStringLiteral("Catalog import %1 did not finish in 10 minutes.").arg(jobId));
}

}  // namespace quorvel_app::firebase
