/*
 * Takes pending work of all businesses to the processor for its kind, either once on the calling
 * thread or continuously on one background thread. In the background, listeners put changed
 * documents into a queue, the thread takes one item at a time, and work that waits or failed for a
 * passing reason goes to a retry set that refills the queue at each interval. One mutex guards the
 * queue, both sets and the flags; it is released while an item is processed and while listeners
 * are replaced. The same path may be processed repeatedly, so the processors must decide from the
 * stored document whether anything is left to do.
 */
#include "platform/cloud_processing/cloud_processor.h"

#include "platform/cloud_processing/command_processing.h"
#include "platform/cloud_processing/import_processing.h"
#include "platform/cloud_processing/order_settling.h"
#include "platform/cloud_processing/sale_processing.h"
#include "platform/runtime/logger.h"

namespace cloud_processing {

namespace {

const QString kSales = QStringLiteral("saleSubmissions");
const QString kCommands = QStringLiteral("inventoryCommands");
const QString kImports = QStringLiteral("catalogImports");

// A collection group query matches the collection name at whatever depth it occurs, across
// businesses, which is why process() still checks the path of each hit.
cloud_sdk::Query pendingIn(cloud_sdk::Firestore& db, const QString& collection) {
    return db.collectionGroup(collection).where(cloud_sdk::FieldPath{QStringLiteral("status")},
                                                cloud_sdk::Operator::Equal,
                                                FieldValue::fromString(QStringLiteral("pending")));
}

// Work sits at businesses/<id>/<collection>/<id>; anything else is not ours.
bool isBusinessWork(const QString& path) {
    // "businesses/b1/saleSubmissions/s1" splits into four parts and passes; a collection nested
    // one document deeper gives six and is ignored.
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.size() == 4 && parts.front() == QLatin1String("businesses");
}

}  // namespace

const QStringList& CloudProcessor::workCollections() {
    static const QStringList collections{kSales, kCommands, kImports};
    return collections;
}

CloudProcessor::CloudProcessor(std::shared_ptr<cloud_sdk::Firestore> db) : CloudProcessor(std::move(db), Options()) {}

// The context's database has to be set before creatorOf is built: the lambda copies that pointer,
// and the parameter has been moved from by then. The copy keeps the database alive for as long as
// the lambda exists.
CloudProcessor::CloudProcessor(std::shared_ptr<cloud_sdk::Firestore> db, Options options) : _options(options) {
    _context.db = std::move(db);
    _context.clock = options.clock;
    _context.uploadGrace = options.uploadGrace;
    _context.creatorOf = [firestore = _context.db](const QString& path) {
        cloud_sdk::Future<QString> creator = firestore->documentCreator(firestore->document(path));
        // Blocks the processing thread until the answer is there. The exception thrown on failure
        // ends the processing of that piece.
        creator.wait();
        // A read that failed must not turn the work into nobody's: it is tried again.
        if (creator.errorCode() != cloud_sdk::ErrorCode::Ok || !creator.result())
            throw ReadFailed(creator.errorCode(), creator.errorMessage());
        return *creator.result();
    };
}

// The background thread uses this object's members, so it has to be joined before they are
// destroyed.
CloudProcessor::~CloudProcessor() { stop(); }

// Picks the processor by collection name. An exception becomes a Retry outcome here, so one bad
// piece neither ends the background thread nor stops the rest of a processWaiting() pass.
Outcome CloudProcessor::process(const Work& work) {
    if (!isBusinessWork(work.path)) return {};
    const cloud_sdk::DocumentReference document = _context.db->document(work.path);
    try {
        if (work.collection == kSales) return processSaleSubmission(_context, document);
        if (work.collection == kCommands) return processInventoryCommand(_context, document);
        if (work.collection == kImports) return processImportJob(_context, document);
        if (work.collection == kPurchaseOrders) return settlePurchaseOrder(_context, document);
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("process %1").arg(work.path), error);
        return {Outcome::Result::Retry, QString::fromUtf8(error.what())};
    }
    return {};
}

// Waiting, Retry and Progress share one counter because all three leave work to do; Done is not
// reported at all.
void CloudProcessor::count(const Outcome& outcome, Report& report) const {
    switch (outcome.result) {
    case Outcome::Result::Confirmed: ++report.confirmed; break;
    case Outcome::Result::NeedsReview: ++report.needsReview; break;
    case Outcome::Result::Failed: ++report.failed; break;
    case Outcome::Result::Waiting:
    case Outcome::Result::Retry:
    case Outcome::Result::Progress: ++report.waiting; break;
    case Outcome::Result::Done: break;
    }
}

// Works from its own reads and lists, without the queue or the mutex. A collection that cannot be
// read is logged and skipped, so the report then covers only the others.
CloudProcessor::Report CloudProcessor::processWaiting() {
    Report report;
    // The submitted work, then every purchase order: one a till changed is settled again.
    std::vector<std::pair<QString, cloud_sdk::Query>> reads;
    for (const QString& collection : workCollections()) reads.emplace_back(collection, pendingIn(*_context.db, collection));
    // Purchase orders are read without a status filter, so each call goes through all of them.
    reads.emplace_back(kPurchaseOrders, _context.db->collectionGroup(kPurchaseOrders));
    for (const auto& [collection, query] : reads) {
        cloud_sdk::Future<cloud_sdk::QuerySnapshot> read = query.get(cloud_sdk::Source::Server);
        read.wait();
        if (read.errorCode() != cloud_sdk::ErrorCode::Ok) {
            rt::logDebug(QStringLiteral("Failed to read pending %1: %2").arg(collection, read.errorMessage()));
            continue;
        }
        std::vector<Work> work;
        for (const cloud_sdk::DocumentSnapshot& document : read.result()->documents())
            work.push_back({collection, document.reference().path()});
        // A transaction that lost to other processors too often gets a few more passes.
        for (int pass = 0; pass < 3 && !work.empty(); ++pass) {
            // Only Retry outcomes of passes 0 and 1 come back. An item that still asks for a retry
            // in pass 2 is counted as waiting, so an item enters the report at most once.
            std::vector<Work> again;
            for (const Work& item : work) {
                const Outcome outcome = process(item);
                if (outcome.result == Outcome::Result::Retry && pass < 2)
                    again.push_back(item);
                else
                    count(outcome, report);
            }
            work = std::move(again);
        }
    }
    return report;
}

void CloudProcessor::enqueue(std::vector<Work> work) {
    {
        std::lock_guard lock(_mutex);
        for (Work& item : work) {
            // _queued mirrors the contents of _queue, so a document that changes several times
            // before its turn is processed once. The insert must come before the push, which moves
            // the item away.
            if (_queued.contains(item)) continue;
            _queued.insert(item);
            _queue.push_back(std::move(item));
        }
    }
    _wake.notify_all();
}

// Replaces all listeners. The caller must not hold _mutex: the callbacks take it, and removing a
// listener waits for a running callback.
void CloudProcessor::listen() {
    _listeners.clear();
    std::vector<std::pair<QString, cloud_sdk::Query>> follows;
    for (const QString& collection : workCollections())
        follows.emplace_back(collection, pendingIn(*_context.db, collection));
    follows.emplace_back(kPurchaseOrders, _context.db->collectionGroup(kPurchaseOrders));
    for (const auto& [collection, query] : follows) {
        _listeners.push_back(query.addSnapshotListener([this, collection](const cloud_sdk::QuerySnapshot& snapshot,
                                                                          cloud_sdk::ErrorCode code,
                                                                          const QString& message) {
            if (code != cloud_sdk::ErrorCode::Ok) {
                rt::logDebug(QStringLiteral("Failed to follow pending %1: %2").arg(collection, message));
                // Only leaves a note for run(), which sets the listeners up anew at the next retry
                // interval. Calling listen() from here would remove the listener whose callback is
                // still running.
                std::lock_guard lock(_mutex);
                _relisten = true;
                return;
            }
            std::vector<Work> work;
            // A removed document has left the query, for example because its status is no longer
            // pending, so there is nothing to process.
            for (const cloud_sdk::DocumentChange& change : snapshot.documentChanges())
                if (change.type() != cloud_sdk::DocumentChange::Type::Removed)
                    work.push_back({collection, change.document().reference().path()});
            enqueue(std::move(work));
        }));
    }
}

// A joinable thread means the processor already runs, which makes a second call harmless. After
// stop() the thread is no longer joinable, and a new start() goes on with whatever the queue and
// retry set still hold.
void CloudProcessor::start() {
    std::lock_guard lock(_mutex);
    if (_thread.joinable()) return;
    _stopping = false;
    _thread = std::thread([this] { run(); });
}

void CloudProcessor::stop() {
    {
        std::lock_guard lock(_mutex);
        if (!_thread.joinable()) return;
        _stopping = true;
    }
    // Both the wake-up and the join happen without the lock, since run() needs it to see _stopping
    // and leave its loop.
    _wake.notify_all();
    _thread.join();
}

// Holds the lock except around process() and listen(). Items still queued when _stopping is seen
// are not processed.
void CloudProcessor::run() {
    listen();
    auto nextRetry = std::chrono::steady_clock::now() + _options.retryInterval;
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        // Checked before the queue on every round, so a steady stream of new work cannot hold back
        // the retries.
        if (std::chrono::steady_clock::now() >= nextRetry) {
            for (const Work& work : _retry)
                if (!_queued.contains(work)) {
                    _queued.insert(work);
                    _queue.push_back(work);
                }
            _retry.clear();
            if (_relisten) {
                // Cleared before listening again, so that a listener failing straight away can set
                // it for the next interval.
                _relisten = false;
                lock.unlock();
                listen();
                lock.lock();
            }
            nextRetry = std::chrono::steady_clock::now() + _options.retryInterval;
            continue;
        }
        if (_queue.empty()) {
            // Wakes for new work, for stop() or when retries fall due; the loop checks all three
            // again, so a spurious wake-up does no harm.
            _wake.wait_until(lock, nextRetry);
            continue;
        }
        Work work = _queue.front();
        _queue.pop_front();
        // Taken out before processing starts: a change reported meanwhile then queues the document
        // again instead of being dropped as a duplicate.
        _queued.erase(work);
        lock.unlock();
        const Outcome outcome = process(work);
        lock.lock();
        // Other outcomes are not kept; such a document comes back only when a listener reports
        // another change of it.
        if (outcome.result == Outcome::Result::Waiting || outcome.result == Outcome::Result::Retry)
            _retry.insert(work);
    }
    lock.unlock();
    // Removing a listener waits for a callback that runs; none takes the lock for long.
    _listeners.clear();
}

}  // namespace cloud_processing
