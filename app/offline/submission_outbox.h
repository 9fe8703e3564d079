#pragma once

#include "app/offline/held_queue_file.h"
#include "app/offline/queue_damage.h"
#include "app/offline/queue_decoding.h"
#include "app/offline/workspace_store_native.h"
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/errors.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The durable queue behind the sale outbox and the inventory command outbox:
// entries are kept in one file per signed-in user, written into the cloud as
// submission documents under businesses/<businessId>/<collection>/<id>, and
// follow the status that the cloud's processing sets on those documents.
//
// A queue is described by a Queue type:
//   using Entry; using Status;          the entry record and its status enumeration
//   keyPrefix(), collection(), idKey()  "sale-outbox-v1", "saleSubmissions", "saleId"
//   submitterKey()                      the payload field naming the user who submits ("cashierId")
//   id(entry)                           the entry's key in the queue
//   belongsTo(entry, userId)            whether a copy found elsewhere is this user's
//   storedForm(entry map)               the map as the file gives it back (fails for what the file cannot hold)
//   encodeEntry(entry map)              its JSON text in the file's list: the stored form's
//   addDocumentFields(entry, data)      the entry's ids written into its cloud document
//   dependency(entry)                   a document that must exist on the server first
//   waitingText(dependency)             the lastError of an entry waiting for it
//   markAttempted(entry, now)           bookkeeping of each look at an entry
//   kNeedsReviewIsChange                whether turning needsReview counts as a change
// and, for a queue whose entries are held brief (optional):
//   shrink(entry)                       drops what the entry's text holds again (its payload)
//   expand(entry, stored map)           puts it back from its text's map
//
// A brief queue holds each entry whose text is known without what that text
// holds again, as compact as the file, and reads it back from the text when
// the entry is sent or asked for.
//
// The file is written in the framed form of queue_journal: an operation
// appends the records of the entries it changed, with one sync; the whole
// file is written when it is still of the older form, damaged, or holds more
// replaced records than live ones.
namespace quorvel_app::offline::submission_outbox {

// A cloud child document of the same business that must exist on the server
// before an entry may be submitted.
struct DocumentDependency {
    QString field;       // the workspace list ("purchaseOrders")
    QString documentId;  // its cloud child document id

    friend bool operator==(const DocumentDependency&, const DocumentDependency&) = default;
};

// How long one cloud read or write of a synchronize may take before the entry
// is given up for this round, so a call that never completes cannot hold
// every later synchronize behind it.
inline constexpr std::chrono::milliseconds kCloudCallTimeout{30000};

// Confirmed entries are kept this long after they were created.
inline constexpr qint64 kConfirmedRetentionSeconds = 604800;

template <typename Queue>
class SubmissionOutbox {
public:
    using Entry = typename Queue::Entry;
    using Status = typename Queue::Status;

    // `clock` must outlive the outbox.
    explicit SubmissionOutbox(rt::Clock& clock,
                              FileWorkspaceStore store = workspace_store_native::openWorkspaceStore());
    SubmissionOutbox(const SubmissionOutbox&) = delete;
    SubmissionOutbox& operator=(const SubmissionOutbox&) = delete;

    // The bound user's entries, all statuses, merged with the older copies of
    // the file the store offers (and, for a user without a file yet, with the
    // user's entries of the queue of earlier single-user builds).
    QCoro::Task<QList<Entry>> load();
    // The entries as this outbox holds them; the file is read only when it
    // is not held yet (the first operation for the bound user). Entries held
    // brief are read back whole on a worker thread.
    QCoro::Task<QList<Entry>> entries();
    // Completes once the bound user's queue is held (read from the file when
    // it is not): its counts are then those of the file.
    QCoro::Task<> hold();
    // Appends the entry unless one with its id is queued, and saves. Completes
    // when the file is written; fails, leaving the file as it was, when the
    // entry cannot be written. An entry without an id is refused.
    QCoro::Task<> enqueue(Entry entry);
    // Looks at every entry that is not confirmed in the cloud and moves it on;
    // true when some entry changed in a way that counts (see the Queue). False
    // at once without a cloud database. One synchronize runs at a time. Only
    // the entries it changed, and confirmed ones past their week, are written.
    QCoro::Task<bool> synchronize();
    // Takes the answers the cloud's processing has given on the documents of
    // the entries `ids` names, as synchronize() would, but sends nothing: an
    // entry whose document the cloud does not hold, or that cannot be read
    // now, stays as it is. Runs on the synchronize chain, reads only those
    // documents; true as synchronize() is.
    QCoro::Task<bool> followUp(QSet<QString> ids);
    // The same for every entry of the business that the cloud holds as
    // submitted, but those `stillPending` names.
    QCoro::Task<bool> followUpSubmitted(QString businessId, QSet<QString> stillPending);
    // Writes the file whole, with only the entries it holds; done by itself
    // when replaced records outweigh the rest.
    QCoro::Task<> compact();
    // Trimmed; an empty id unbinds. Takes effect at the next operation; the
    // counts are those of the new user's queue as held, empty until it is read.
    void setUserId(const std::optional<QString>& userId);
    // Starts reading the bound user's queue on a worker thread, so that the
    // first operation (a sale) waits for that read instead of reading the
    // file itself. Nothing without a bound user or with the queue held.
    void startLoading();
    const std::optional<QString>& userId() const { return _userId; }
    // What the bound user's queue holds that has not reached the cloud, as
    // last read or written; countsSignal() says when it changes. A failed
    // write leaves the counts of the file as it was.
    const OutboxCounts& counts() const { return _counts; }
    const OutboxCountsSignal& countsSignal() const { return _countsSignal; }
    // Says when a read of the file found damage that touched entries (the
    // file is then kept aside and written again with what still reads), and
    // when the notices of such damage changed.
    const QueueLossSignal& lossSignal() const { return _damage.signal(); }
    // The bound user's notices of damage found, until acknowledged.
    const QList<QueueDamageNotice>& damageNotices() const { return _damage.notices(storageKey()); }
    // The cashier has read them: they are no longer kept.
    QCoro::Task<> acknowledgeDamage();
    // The entries kept for review after damage that the cashier sends: each
    // is replaced by what the cashier sends in its place and goes out like
    // any waiting entry, unless the queue holds the same entry soundly
    // already (queue_damage::planRelease). Before one is written, the cloud
    // is asked for the same entry under another id (see reviewedAfterDamage).
    // The notices that name them say they were sent (as they do for one a
    // synchronize finds in the cloud already); how many kept entries settled.
    QCoro::Task<int> sendKept(QList<KeptRelease<Entry>> releases);
    // The database entries are submitted to; an invalid one means none.
    void setFirestore(cloud_client::Firestore firestore) { _firestore = std::move(firestore); }
    // Waits for every synchronize started before it, then for the storage work.
    QCoro::Task<> close();

    // Asked, for an entry whose cloud document does not exist yet, before its
    // dependency is looked up on the server: true keeps the entry waiting even
    // when that document exists, because a local change of it is still on its
    // way and would overwrite what the entry does once it arrives.
    using DependencyHold = std::function<QCoro::Task<bool>(QString businessId, DocumentDependency dependency)>;
    void setDependencyHold(DependencyHold hold) { _dependencyHold = std::move(hold); }

    // The queue key of the bound user, or the bare prefix without one.
    QString storageKey() const;
    bool belongsToActiveUser(const Entry& entry) const { return Queue::belongsTo(entry, _userId); }

protected:
    static constexpr bool kBrief = requires(Entry& entry, const rt::Map& stored) {
        Queue::shrink(entry);
        Queue::expand(entry, stored);
    };
    // With `keepDamaged`, damaged records that still read are kept for review;
    // with `brief`, entries read with their text are held brief.
    static queue_decoding::ReadQueue<Entry> _read(const std::optional<QByteArray>& bytes, bool keepDamaged,
                                                  bool brief = false);
    // The readable entries of a copy of the file (either form).
    static QList<Entry> _decode(const std::optional<QString>& text);
    // The file of `key` read and decoded on a worker thread, entries whole;
    // none without a file.
    QCoro::Task<std::optional<queue_decoding::ReadQueue<Entry>>> _readOffThread(QString key);
    QCoro::Task<QList<QueueDamageNotice>> _readNoticesOffThread(QString key);
    QCoro::Task<> _loadUnlocked();
    // Writes `entries` as the whole file (confirmed ones past their week left
    // out), reusing the text of entries held unchanged.
    QCoro::Task<> _save(QList<Entry> entries);
    // An operation whose turn comes after the outbox has gone (a read on a
    // worker held the chain meanwhile) fails instead of touching it.
    template <typename F>
    auto _runExclusive(rt::SerialChain& chain, F operation) {
        auto guarded = [alive = std::weak_ptr<const bool>(_lifetime), operation = std::move(operation)]() mutable {
            if (alive.expired()) throw rt::StateError(QStringLiteral("The queue has closed."));
            return operation();
        };
        return chain.run(std::move(guarded));
    }
    template <typename F>
    auto _runStorageExclusive(F operation) {
        return _runExclusive(_storageChain, std::move(operation));
    }
    template <typename F>
    auto _runSynchronizeExclusive(F operation) {
        return _runExclusive(_synchronizeChain, std::move(operation));
    }
    QCoro::Task<bool> _synchronizeUnlocked();

private:
    struct Outcome {
        Entry entry;
        bool changed = false;
        // Nothing was learnt (a follow-up that found no document, or could
        // not read it): the entry stays as it is held.
        bool unanswered = false;
    };
    // Whether a look at an entry may write its document when the cloud has none.
    enum class Sending { submit, lookOnly };
    // An entry a synchronize looked at, as it is to be held, with its new text.
    struct Processed {
        Entry entry;
        QByteArray text;
    };
    // The held entries and their texts, as an operation found them.
    struct Snapshot {
        QList<Entry> entries;
        QList<QByteArray> texts;
    };
    // The entry whole, what it holds brief read back from `text` (none: it is whole).
    static Entry _whole(Entry entry, const QByteArray& text);
    static void _shrink(Entry& entry) {
        if constexpr (kBrief) Queue::shrink(entry);
    }
    // What the cashier knows an entry by, where its queue names entries.
    static QString _reviewName(const Entry& entry) {
        if constexpr (requires { Queue::reviewName(entry); }) return Queue::reviewName(entry);
        return {};
    }
    // Whether two versions of an entry agree in what is held of them.
    static bool _sameHeld(Entry a, Entry b) {
        _shrink(a);
        _shrink(b);
        return a == b;
    }
    // A copy of the snapshot that shares nothing with the held queue, made on
    // a worker thread: a shared one would be copied whole on the UI thread by
    // the next change of the queue (a sale). With `whole`, entries are read back whole.
    static QCoro::Task<Snapshot> _apartOffThread(Snapshot shared, bool whole);
    // The entries of a snapshot apart, whole.
    static QCoro::Task<QList<Entry>> _wholeEntries(Snapshot apart);
    QCoro::Task<> _enqueueUnlocked(Entry entry);
    QCoro::Task<int> _sendKeptUnlocked(QList<KeptRelease<Entry>> releases);
    // An entry read back from a damaged record, as the cloud may hold it
    // under another id: a document of the business's collection submitted by
    // the same user at the same moment whose fields hold the entry's
    // payload. None when there is none, or the entry names no such moment.
    QCoro::Task<std::optional<cloud_client::DocumentSnapshot>> _cloudTwin(cloud_client::DocumentReference business,
                                                                           Entry entry);
    // Whether a save at `cutoff` would drop the entry (a confirmed one past its retention).
    static bool _expired(const Entry& entry, const rt::DateTime& cutoff) {
        return entry.status == Status::confirmed && entry.createdAt <= cutoff;
    }
    rt::DateTime _retentionCutoff() const { return _clock.nowUtc().addSeconds(-kConfirmedRetentionSeconds); }
    QCoro::Task<Outcome> _process(cloud_client::Firestore db, Entry entry, Sending sending);
    QCoro::Task<> _mergeProcessed(QList<Processed> processed);

    // The queue as this outbox last read or wrote it, with each entry's text,
    // so that no operation reads or re-encodes the whole file. Dropped when a
    // write fails: the file is then read again.
    struct Held : queue_decoding::HeldQueueFile<Entry> {
        // The creation time of the oldest confirmed entry: until it passes
        // the retention, no entry is due to leave.
        std::optional<rt::DateTime> oldestConfirmed;

        void noteConfirmed() {
            oldestConfirmed.reset();
            for (const Entry& entry : this->entries)
                if (entry.status == Status::confirmed && (!oldestConfirmed || entry.createdAt < *oldestConfirmed))
                    oldestConfirmed = entry.createdAt;
        }
        // put() of the entry, noting a confirmed one; held brief.
        void putEntry(Entry entry, QByteArray text) {
            if (entry.status == Status::confirmed && (!oldestConfirmed || entry.createdAt < *oldestConfirmed))
                oldestConfirmed = entry.createdAt;
            const QString id = Queue::id(entry);
            _shrink(entry);
            this->put(id, std::move(entry), std::move(text));
        }
        // The entry at `index`, whole.
        Entry whole(qsizetype index) const { return _whole(this->entries[index], this->texts[index]); }
        Snapshot snapshot() const { return {this->entries, this->texts}; }
        bool hasExpired(const rt::DateTime& cutoff) const { return oldestConfirmed && *oldestConfirmed <= cutoff; }
        // A record removing the confirmed entries past their week.
        void dropExpired(const rt::DateTime& cutoff) {
            if (!hasExpired(cutoff)) return;
            QStringList ids;
            for (const Entry& entry : this->entries)
                if (_expired(entry, cutoff)) ids.append(Queue::id(entry));
            this->remove(ids, [](const Entry& entry) { return Queue::id(entry); });
            noteConfirmed();
        }
    };

    // A queue file read on a worker thread as it is to be held, with what its
    // reader found damaged (its entries taken).
    struct HeldRead {
        Held held;
        queue_decoding::ReadQueue<Entry> read;
    };
    // The file of `key` read, decoded and counted on a worker thread, so that
    // what is left to the UI thread does not grow with the queue; none
    // without a file.
    QCoro::Task<std::optional<HeldRead>> _readHeldOffThread(QString key);
    // The held queue of the bound user, read from the file when not held.
    QCoro::Task<Held*> _heldUnlocked();
    // The held queue as _heldUnlocked gives it, apart (see _apartOffThread), brief.
    QCoro::Task<Snapshot> _snapshotUnlocked();
    // A follow-up of the held entries at the positions `choose` gives
    // (confirmed ones are passed over).
    QCoro::Task<bool> _followUpUnlocked(std::function<QList<qsizetype>(const Held&)> choose);
    // Holds the queue as the file now is, and tells its counts.
    void _hold(Held held);
    // Shows the counts of the held queue when it is the bound user's, else none.
    void _publishHeld();
    void _publish(const OutboxCounts& counts);
    // Writes what `next` changed (an append, or the whole file), then holds it.
    QCoro::Task<> _commit(Held next);
    QCoro::Task<> _compactUnlocked();

    rt::Clock& _clock;
    FileWorkspaceStore _store;
    std::optional<Held> _held;
    QueueDamageKeeper _damage;
    cloud_client::Firestore _firestore;
    std::optional<QString> _userId;
    OutboxCounts _counts;
    OutboxCountsSignal _countsSignal;
    rt::SerialChain _storageChain;
    rt::SerialChain _synchronizeChain;
    // Expires with the outbox. A synchronize still waiting on the cloud when
    // its owner goes away wakes up to a dead outbox; it checks this before it
    // touches a member again.
    std::shared_ptr<const bool> _lifetime = std::make_shared<const bool>(true);
    DependencyHold _dependencyHold;
};

}  // namespace quorvel_app::offline::submission_outbox
