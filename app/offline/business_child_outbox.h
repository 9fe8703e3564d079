#pragma once

#include "app/offline/held_queue_file.h"
#include "app/offline/queue_damage.h"
#include "app/offline/queue_decoding.h"
#include "app/offline/workspace_store_native.h"
#include "platform/runtime/async.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::offline {

// One queued change of one cloud child document: a record of a workspace
// list written or deleted.
struct PendingBusinessChildMutation {
    QString businessId{};
    QString field{};    // the workspace list holding the record ("products", ...)
    QString childId{};  // the cloud child document id
    rt::Map value{};    // the record's map form; date-times as date-time values
    bool isDelete = false;
    rt::DateTime createdAt = rt::DateTime::utc(0);
    qint64 attempts = 0;  // failed replays
    std::optional<QString> lastError{};
    bool permanentFailure = false;  // retrying cannot cure the last failure
    // Read back from a damaged record of the queue file: held back (and
    // marked permanentFailure) until checked, or replaced by a newer change.
    bool keptForReview = false;

    // "<businessId>/<field>/<childId>": the queue holds one entry per key.
    QString key() const;
    // A copy after one more failed replay.
    PendingBusinessChildMutation withFailure(QString error, bool permanent) const;

    // Keys "businessId", "field", "childId", "value", "delete", "createdAt"
    // (ISO-8601 UTC text), "attempts", "lastError", "permanentFailure", and
    // "keptForReview" (true) only for a change kept for review.
    rt::Map toMap() const;
    // Restores "$dateTime" objects inside "value"; a value of the wrong kind
    // fails with rt::TypeError.
    static PendingBusinessChildMutation fromMap(const rt::Map& map);

    friend bool operator==(const PendingBusinessChildMutation&, const PendingBusinessChildMutation&) = default;
};

// Refused when the cloud refused it for good (or it is kept for review), else
// waiting; the id is its key.
EntryTally tallyOf(const PendingBusinessChildMutation& entry);
// Whether two entries queue the same change, whatever the key they are held
// by: value, deletion and creation time.
bool sameContent(const PendingBusinessChildMutation& a, const PendingBusinessChildMutation& b);

// The durable queue of single record changes. Every change stays until the
// cloud has accepted it; one the cloud refuses for good stays too, marked,
// until the user's next edit of that record discards it.
//
// The outbox is the only writer of its file: it keeps the entries as it last
// read or wrote them and reads the file again only in load, or when the bound
// user changes or a write failed. The file is in the framed form of
// queue_journal: each change appends its records with one sync.
//
// Storage work runs one operation at a time through a serial chain; the
// replay itself (apply) runs outside it, so changes can be queued while a
// replay waits for the cloud.
class BusinessChildOutbox {
public:
    // Writes or deletes the cloud document of one mutation; fails on error.
    using Apply = std::function<QCoro::Task<>(PendingBusinessChildMutation)>;
    // Whether a failure of apply is one that retrying cannot cure.
    using IsPermanent = std::function<bool(const std::exception&)>;

    explicit BusinessChildOutbox(FileWorkspaceStore store = workspace_store_native::openWorkspaceStore());
    BusinessChildOutbox(const BusinessChildOutbox&) = delete;
    BusinessChildOutbox& operator=(const BusinessChildOutbox&) = delete;

    // Every queued mutation, one per key, in queue order, merged with the
    // older copies of the file the store offers. Reads the file.
    QCoro::Task<QList<PendingBusinessChildMutation>> load();
    // The mutations as this outbox holds them; the file is read only when it
    // is not held yet (the first operation for the bound user).
    QCoro::Task<QList<PendingBusinessChildMutation>> entries();
    // Replaces any queued entry of the same key by `mutation`, at the end.
    // Fails, leaving the file as it was, when the save fails.
    QCoro::Task<> enqueue(PendingBusinessChildMutation mutation);
    // Removes the queued entries of the mutation's key that are not newer than it.
    QCoro::Task<> discard(PendingBusinessChildMutation mutation);
    // Replays every queued mutation in order through `apply`: a success removes
    // it (a newer change of the same record queued meanwhile stays), a failure
    // is recorded in it. Failures of apply are not passed on; a failure of the
    // queue's own storage is.
    QCoro::Task<> synchronize(Apply apply, IsPermanent isPermanent);
    // Whether a change of this record is still queued (refused ones included);
    // from the held entries once the queue has been read.
    QCoro::Task<bool> holdsChange(QString businessId, QString field, QString childId);
    // Writes the file whole, with only the entries it holds; done by itself
    // when replaced records outweigh the rest.
    QCoro::Task<> compact();
    // The queued mutations the cloud refused for good.
    QCoro::Task<QList<PendingBusinessChildMutation>> permanentFailures();
    // The trimmed id, or none; selects the queue file of later operations.
    // The counts are those of the new user's queue as held, empty until it is read.
    void setUserId(const std::optional<QString>& userId);
    const std::optional<QString>& userId() const { return _userId; }
    // Starts reading the bound user's queue on a worker thread, so that the
    // first change waits for that read instead of reading the file itself.
    // Nothing without a bound user or with the queue held.
    void startLoading();
    // What the bound user's queue holds (waiting, and refused for good), as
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
    // The changes kept for review after damage that the cashier sends: each
    // is replaced by what the cashier sends in its place and replayed like
    // any other from now on, unless the queue holds the same change soundly
    // already (queue_damage::planRelease); the notices that name them say
    // they were sent. How many kept changes that settled.
    QCoro::Task<int> sendKept(QList<KeptRelease<PendingBusinessChildMutation>> releases);
    // A change read back from a damaged record: held back, marked refused.
    static void keepForReview(PendingBusinessChildMutation& mutation);
    // Waits for the operations queued before it, then closes the store.
    QCoro::Task<> close();

    static inline const QString kKeyPrefix = QStringLiteral("business-child-outbox-v1.");

    // "business-child-outbox-v1." + the user id, or + "none" without a user.
    QString storageKey() const;
    // An object {"$dateTime": ISO text} becomes that date-time, recursively.
    static rt::Value restoreDateTimes(const rt::Value& value);
    // Every date-time becomes {"$dateTime": ISO-8601 UTC text}, recursively.
    static rt::Value wrapDateTimes(const rt::Value& value);

private:
    // The queue as this outbox last read or wrote it, with each entry's
    // text, so that no operation reads or decodes the file again. Dropped
    // when a write fails: the file is then read again.
    using Held = queue_decoding::HeldQueueFile<PendingBusinessChildMutation>;

    // With `keepDamaged`, damaged records that still read are kept for review.
    static queue_decoding::ReadQueue<PendingBusinessChildMutation> _read(const std::optional<QByteArray>& bytes,
                                                                          bool keepDamaged);
    // The readable entries of a copy of the file (either form).
    static QList<PendingBusinessChildMutation> _decode(const std::optional<QString>& text);
    // Reads the main file into the held queue, keeping a damaged one aside;
    // true when it must be written whole: it was kept aside, or its backup stood in.
    QCoro::Task<bool> _readMain();
    // The held queue of the bound user, read from the file when not held.
    QCoro::Task<Held*> _heldQueue();
    // Writes what `next` changed (an append, or the whole file), then holds it.
    QCoro::Task<> _commit(Held next);
    // Holds the queue as the file now is, and tells its counts.
    void _hold(Held held);
    // Shows the counts of the held queue when it is the bound user's, else none.
    void _publishHeld();
    void _publish(const OutboxCounts& counts);
    QCoro::Task<> _compactLocked();
    // An operation whose turn comes after the outbox has gone (a read on a
    // worker held the chain meanwhile) fails instead of touching it.
    template <typename F>
    auto _exclusive(F operation) {
        auto guarded = [alive = std::weak_ptr<const bool>(_lifetime), operation = std::move(operation)]() mutable {
            if (alive.expired()) throw rt::StateError(QStringLiteral("The queue has closed."));
            return operation();
        };
        return _chain.run(std::move(guarded));
    }

    QCoro::Task<QList<PendingBusinessChildMutation>> _loadLocked();
    QCoro::Task<QList<PendingBusinessChildMutation>> _entriesLocked();
    QCoro::Task<> _enqueueLocked(PendingBusinessChildMutation mutation);
    QCoro::Task<> _removeNotNewer(PendingBusinessChildMutation mutation);
    QCoro::Task<> _recordFailure(PendingBusinessChildMutation mutation, QString error, bool permanent);
    QCoro::Task<int> _sendKeptLocked(QList<KeptRelease<PendingBusinessChildMutation>> releases);

    FileWorkspaceStore _store;
    QueueDamageKeeper _damage;
    std::optional<Held> _held;
    std::optional<QString> _userId;
    OutboxCounts _counts;
    OutboxCountsSignal _countsSignal;
    rt::SerialChain _chain;
    // Expires with the outbox: a read still on a worker when the outbox goes
    // checks it before touching a member again.
    std::shared_ptr<const bool> _lifetime = std::make_shared<const bool>(true);
};

}  // namespace quorvel_app::offline
