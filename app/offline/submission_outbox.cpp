#include "app/offline/submission_outbox.h"

#include "app/model/business_content_hash.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"
#include "platform/runtime/off_thread.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cctype>

namespace quorvel_app::offline::submission_outbox {
namespace {

const QString kBusinesses = QStringLiteral("businesses");
const QString kStatus = QStringLiteral("status");
const QString kError = QStringLiteral("error");
const QString kSubmittedAt = QStringLiteral("submittedAt");
const QString kPending = QStringLiteral("pending");
const QString kConfirmed = QStringLiteral("confirmed");
const QString kNeedsReview = QStringLiteral("needsReview");
const QString kFailed = QStringLiteral("failed");
const QString kOccurredAt = QStringLiteral("occurredAt");

// A document id taken from a queue entry must name one document: a "/" would
// make it a path to another one.
const QString& segment(const QString& id, const char* what) {
    if (id.isEmpty() || id.contains(u'/'))
        throw rt::FormatException(QStringLiteral("\"%1\" is not a valid %2.").arg(id, QLatin1String(what)));
    return id;
}

// An operation that waited for a worker stops here once its outbox has gone.
void throwIfGone(const std::weak_ptr<const bool>& alive) {
    if (alive.expired()) throw rt::StateError(QStringLiteral("The queue has closed."));
}

}  // namespace

template <typename Queue>
SubmissionOutbox<Queue>::SubmissionOutbox(rt::Clock& clock, FileWorkspaceStore store)
    : _clock(clock), _store(std::move(store)) {}

template <typename Queue>
QString SubmissionOutbox<Queue>::storageKey() const {
    return _userId ? Queue::keyPrefix() + u'.' + *_userId : Queue::keyPrefix();
}

template <typename Queue>
void SubmissionOutbox<Queue>::setUserId(const std::optional<QString>& userId) {
    const QString trimmed = userId ? userId->trimmed() : QString();
    const std::optional<QString> next = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    if (next == _userId) return;
    _userId = next;
    // The counts shown so far were of another queue: what is shown next is
    // counted whole.
    if (_held) _held->countAnew();
    _publishHeld();
    _damage.rebound();
}

template <typename Queue>
void SubmissionOutbox<Queue>::_hold(Held held) {
    _held = std::move(held);
    _publishHeld();
}

template <typename Queue>
void SubmissionOutbox<Queue>::_publishHeld() {
    // Steps are published only onto the counts of the queue they were
    // counted in: a queue held for a user no longer bound (its write ended
    // after a sign-out) is not shown, and shown whole once bound again.
    if (!_held || _held->key != storageKey()) {
        if (_held) _held->countAnew();
        _publish({});
        return;
    }
    if (_held->publishTo(_counts)) emit _countsSignal.changed();
}

template <typename Queue>
void SubmissionOutbox<Queue>::_publish(const OutboxCounts& counts) {
    if (counts == _counts) return;
    _counts = counts;
    emit _countsSignal.changed();
}

template <typename Queue>
queue_decoding::ReadQueue<typename Queue::Entry> SubmissionOutbox<Queue>::_read(const std::optional<QByteArray>& bytes,
                                                                               bool keepDamaged, bool brief) {
    const std::function<Entry(const rt::Map&)> reader = &Entry::fromMap;
    const std::function<QString(const Entry&)> idOf = [](const Entry& entry) { return Queue::id(entry); };
    std::function<void(Entry&)> keep;
    if (keepDamaged) keep = &Queue::keepForReview;
    std::function<void(Entry&)> shrink;
    if (kBrief && brief) shrink = &_shrink;
    return queue_decoding::readQueue(bytes, reader, idOf, keep, shrink);
}

template <typename Queue>
typename Queue::Entry SubmissionOutbox<Queue>::_whole(Entry entry, const QByteArray& text) {
    if constexpr (kBrief) {
        if (!text.isNull()) Queue::expand(entry, rt::json::decode(text).asMap());
    }
    return entry;
}

template <typename Queue>
QCoro::Task<typename SubmissionOutbox<Queue>::Snapshot> SubmissionOutbox<Queue>::_apartOffThread(Snapshot shared,
                                                                                                 bool whole) {
    auto copying = rt::offThread([shared = std::move(shared), whole]() mutable {
        Snapshot apart = std::move(shared);
        // Copied first, which lets go of the held lists at once.
        apart.entries.detach();
        apart.texts.detach();
        if (whole && kBrief) {
            for (qsizetype i = 0; i < apart.entries.size(); ++i)
                apart.entries[i] = _whole(std::move(apart.entries[i]), apart.texts[i]);
        }
        return apart;
    });
    co_return co_await std::move(copying);
}

template <typename Queue>
QCoro::Task<std::optional<typename SubmissionOutbox<Queue>::HeldRead>> SubmissionOutbox<Queue>::_readHeldOffThread(
    QString key) {
    auto reading = rt::offThread([store = _store, key]() mutable -> std::optional<HeldRead> {
        const std::optional<QByteArray> bytes = store.readBytesNow(key);
        if (!bytes) return std::nullopt;
        HeldRead found;
        found.read = _read(bytes, true, true);
        found.held.key = key;
        found.held.adopt(std::move(found.read));
        found.held.noteConfirmed();
        found.held.copyCountsApart();
        return found;
    });
    co_return co_await std::move(reading);
}

template <typename Queue>
QCoro::Task<std::optional<queue_decoding::ReadQueue<typename Queue::Entry>>> SubmissionOutbox<Queue>::_readOffThread(
    QString key) {
    // A week offline is thousands of entries: read and decoded off the
    // caller's (UI) thread.
    auto reading = rt::offThread([store = _store, key]() mutable {
        const std::optional<QByteArray> bytes = store.readBytesNow(key);
        return bytes ? std::optional(_read(bytes, true)) : std::nullopt;
    });
    co_return co_await std::move(reading);
}

template <typename Queue>
QCoro::Task<QList<QueueDamageNotice>> SubmissionOutbox<Queue>::_readNoticesOffThread(QString key) {
    auto reading = rt::offThread([store = _store, key = queue_damage::noticesKey(key)]() mutable {
        return queue_damage::decodeNotices(store.readBytesNow(key));
    });
    co_return co_await std::move(reading);
}

template <typename Queue>
void SubmissionOutbox<Queue>::startLoading() {
    if (!_userId) return;
    auto holding = [this]() -> QCoro::Task<> {
        auto reading = _heldUnlocked();
        co_await std::move(reading);
    };
    rt::startDetached(_runStorageExclusive(std::move(holding)), QStringLiteral("read the %1 queue").arg(Queue::collection()));
}

template <typename Queue>
QList<typename Queue::Entry> SubmissionOutbox<Queue>::_decode(const std::optional<QString>& text) {
    return _read(text ? std::optional(text->toUtf8()) : std::nullopt, false).entries;
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_loadUnlocked() {
    const QString key = storageKey();
    // Every save follows a load of the same file within one storage
    // operation, so what is noted now is what that save must keep aside.
    _damage.unreadable().clear();
    _held.reset();
    const std::weak_ptr<const bool> alive = _lifetime;
    auto reading = _readHeldOffThread(key);
    std::optional<HeldRead> file = co_await std::move(reading);
    throwIfGone(alive);

    if (!file && _userId) {
        // A user's first load takes over the user's entries from the queue of
        // earlier single-user builds; that queue itself stays as it is.
        auto readingLegacy = _readOffThread(Queue::keyPrefix());
        std::optional<queue_decoding::ReadQueue<Entry>> legacy = co_await std::move(readingLegacy);
        throwIfGone(alive);
        QList<Entry> own = legacy ? std::move(legacy->entries) : QList<Entry>();
        own.removeIf([this](const Entry& entry) { return !belongsToActiveUser(entry); });
        if (!own.isEmpty()) {
            co_await _save(std::move(own));
            auto readingAgain = _readHeldOffThread(key);
            file = co_await std::move(readingAgain);
            throwIfGone(alive);
        }
    }

    HeldRead found = file ? std::move(*file) : HeldRead();
    Held held = std::move(found.held);
    held.key = key;
    // Entries kept for review are held whole.
    const QueueDamageNotice damage = _damage.found(
        found.read,
        [&held](const QString& id) {
            const auto at = held.positions.constFind(id);
            return at == held.positions.constEnd() ? nullptr : &held.entries[*at];
        },
        &_reviewName);
    auto readingNotices = _readNoticesOffThread(key);
    QList<QueueDamageNotice> notices = co_await std::move(readingNotices);
    throwIfGone(alive);
    auto keeping = _damage.afterRead(_store, key, damage, std::move(notices));
    const std::optional<QString> keptAt = co_await std::move(keeping);

    bool added = false;
    QStringList candidates;
    // A file with nothing readable left: the version before its last write
    // still holds the entries, and is merged like an older copy.
    if (held.entries.isEmpty() && keptAt) {
        if (const std::optional<QString> backup = co_await _store.readBackup(key)) candidates.append(*backup);
    }
    candidates += co_await _store.readRecoveryCandidates(key);
    for (const QString& candidate : candidates) {
        for (Entry& entry : _decode(candidate)) {
            if (entry.status == Status::confirmed || !belongsToActiveUser(entry)) continue;
            const QString id = Queue::id(entry);
            if (held.positions.contains(id)) continue;  // the main file wins
            held.hold(id, std::move(entry), QByteArray());
            added = true;
        }
    }
    // What was added is not confirmed: the oldest confirmed entry, noted by
    // the read, stays the same.
    // Entries taken from older copies are written now: the old folders'
    // copies are not offered again once acknowledged below.
    if (added || keptAt.has_value()) {
        held.appendAt.reset();
        auto writing = _commit(std::move(held));
        co_await std::move(writing);
    } else {
        _hold(std::move(held));
    }
    co_await _store.acknowledgeRecoveryCandidates(key);
}

template <typename Queue>
QCoro::Task<typename SubmissionOutbox<Queue>::Held*> SubmissionOutbox<Queue>::_heldUnlocked() {
    if (!_held || _held->key != storageKey()) {
        auto loading = _loadUnlocked();
        co_await std::move(loading);
    }
    // A load that does not fail leaves the queue held.
    co_return &*_held;
}

template <typename Queue>
QCoro::Task<typename SubmissionOutbox<Queue>::Snapshot> SubmissionOutbox<Queue>::_snapshotUnlocked() {
    auto holding = _heldUnlocked();
    const Held* held = co_await std::move(holding);
    auto copying = _apartOffThread(held->snapshot(), false);
    co_return co_await std::move(copying);
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_commit(Held next) {
    // What the file holds is unknown until the write completes: a failed
    // write leaves the queue to be read again.
    _held.reset();
    // An entry is held brief once its text is known.
    auto encode = [](Entry& entry) {
        QByteArray text = Queue::encodeEntry(entry.toMap());
        _shrink(entry);
        return text;
    };
    const std::weak_ptr<const bool> alive = _lifetime;
    auto writing = queue_decoding::commitHeldQueue(_store, _damage.unreadable(), std::move(next), encode);
    Held written = co_await std::move(writing);
    throwIfGone(alive);  // the write ran on a worker; the outbox may have gone meanwhile
    _hold(std::move(written));
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_save(QList<Entry> entries) {
    const QString key = storageKey();
    const rt::DateTime cutoff = _retentionCutoff();
    // Entries unchanged since the last write keep their text.
    const Held* previous = _held && _held->key == key ? &*_held : nullptr;
    Held next;
    next.key = key;
    for (Entry& entry : entries) {
        // Confirmed entries are final; they are kept a while for the history.
        if (_expired(entry, cutoff)) continue;
        const QString id = Queue::id(entry);
        QByteArray text;
        if (previous) {
            const auto found = previous->positions.constFind(id);
            if (found != previous->positions.constEnd() && previous->whole(*found) == entry)
                text = previous->texts[*found];
        }
        if (!text.isNull()) _shrink(entry);
        next.hold(id, std::move(entry), std::move(text));
    }
    next.noteConfirmed();
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
}

template <typename Queue>
QCoro::Task<QList<typename Queue::Entry>> SubmissionOutbox<Queue>::load() {
    auto loading = [this]() -> QCoro::Task<Snapshot> {
        const std::weak_ptr<const bool> alive = _lifetime;
        auto reading = _loadUnlocked();
        co_await std::move(reading);
        throwIfGone(alive);
        auto copying = _apartOffThread(_held->snapshot(), false);
        co_return co_await std::move(copying);
    };
    Snapshot loaded = co_await _runStorageExclusive(std::move(loading));
    co_return co_await _wholeEntries(std::move(loaded));
}

template <typename Queue>
QCoro::Task<QList<typename Queue::Entry>> SubmissionOutbox<Queue>::_wholeEntries(Snapshot apart) {
    // Read back after the storage work: a sale queued meanwhile does not wait for it.
    if constexpr (kBrief) {
        auto expanding = _apartOffThread(std::move(apart), true);
        apart = co_await std::move(expanding);
    }
    co_return std::move(apart.entries);
}

template <typename Queue>
QCoro::Task<QList<typename Queue::Entry>> SubmissionOutbox<Queue>::entries() {
    auto reading = [this] { return _snapshotUnlocked(); };
    Snapshot held = co_await _runStorageExclusive(std::move(reading));
    co_return co_await _wholeEntries(std::move(held));
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::hold() {
    auto holding = [this]() -> QCoro::Task<> {
        auto reading = _heldUnlocked();
        co_await std::move(reading);
    };
    co_await _runStorageExclusive(std::move(holding));
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_enqueueUnlocked(Entry entry) {
    auto holding = _heldUnlocked();
    Held* held = co_await std::move(holding);
    const QString id = Queue::id(entry);
    if (held->positions.contains(id)) co_return;  // the first queued version stays

    const rt::DateTime cutoff = _retentionCutoff();
    // Held as the file gives it back (dates as text), as a later read would:
    // the JSON text reads back as the stored form it was written from.
    const rt::Map stored = Queue::storedForm(entry.toMap());  // fails before anything is written
    const QByteArray text = rt::json::encode(stored);
    Entry written = Entry::fromMap(stored);
    Held next = std::move(*held);
    next.dropExpired(cutoff);
    // Confirmed entries past their week are not kept, not even new ones.
    if (!_expired(written, cutoff)) next.putEntry(std::move(written), text);
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::enqueue(Entry entry) {
    // An entry without an id would be dropped by the next read of the file.
    if (Queue::id(entry).trimmed().isEmpty())
        throw rt::StateError(QStringLiteral("A queue entry needs its %1.").arg(Queue::idKey()));
    // Closures are named before they are awaited: GCC 12 destroys the
    // captures of a closure temporary in a co_await expression twice.
    auto append = [this, entry = std::move(entry)] { return _enqueueUnlocked(entry); };
    co_await _runStorageExclusive(std::move(append));
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_compactUnlocked() {
    auto holding = _heldUnlocked();
    Held* held = co_await std::move(holding);
    Held next = std::move(*held);
    next.dropExpired(_retentionCutoff());
    next.appendAt.reset();
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::compact() {
    auto whole = [this] { return _compactUnlocked(); };
    co_await _runStorageExclusive(std::move(whole));
}

template <typename Queue>
QCoro::Task<typename SubmissionOutbox<Queue>::Outcome> SubmissionOutbox<Queue>::_process(cloud_client::Firestore db,
                                                                                         Entry entry,
                                                                                         Sending sending) {
    Outcome outcome{entry, false};
    Entry& next = outcome.entry;
    const std::weak_ptr<const bool> alive = _lifetime;
    try {
        const cloud_client::DocumentReference business =
            db.collection(kBusinesses).document(segment(entry.businessId, "business id"));
        const cloud_client::DocumentReference document =
            business.collection(Queue::collection()).document(segment(Queue::id(entry), "queue entry id"));
        // Named before they are awaited: this compiler destroys temporaries of
        // a co_await expression twice.
        auto read = rt::withTimeout(document.get(), kCloudCallTimeout, _clock,
                                    QStringLiteral("Reading %1").arg(document.path()));
        const cloud_client::DocumentSnapshot snapshot = co_await std::move(read);
        if (alive.expired()) co_return outcome;
        // A look only: what the cloud does not hold yet is the cycle's to send.
        if (sending == Sending::lookOnly && !snapshot.exists()) {
            outcome.unanswered = true;
            co_return outcome;
        }
        // An entry read back from a damaged record may be in the cloud under
        // another id, its own being the damaged part: then that document
        // answers for it, and it is never written a second time.
        std::optional<cloud_client::DocumentSnapshot> twin;
        if (!snapshot.exists() && sending == Sending::submit && (entry.keptForReview || entry.reviewedAfterDamage)) {
            auto looking = _cloudTwin(business, entry);
            twin = co_await std::move(looking);
            if (alive.expired()) co_return outcome;
        }
        const cloud_client::DocumentSnapshot& answer = twin ? *twin : snapshot;
        // Such an entry is not sent on its own; once the cloud has it, the
        // cloud's word is what counts.
        if (entry.keptForReview && !answer.exists()) co_return outcome;
        next.keptForReview = false;
        const rt::Value& status = answer.data().value(kStatus);

        if (status == rt::Value(kConfirmed)) {
            next.status = Status::confirmed;
            next.lastError.reset();
            outcome.changed = true;
        } else if (status == rt::Value(kNeedsReview) || status == rt::Value(kFailed)) {
            outcome.changed = Queue::kNeedsReviewIsChange && entry.status != Status::needsReview;
            next.status = Status::needsReview;
            if (const QString* error = answer.data().value(kError).ifText()) next.lastError = *error;
        } else {
            bool waiting = false;
            const std::optional<DocumentDependency> dependency = Queue::dependency(entry);
            if (!answer.exists()) {
                if (dependency && _dependencyHold) {
                    auto hold = _dependencyHold(entry.businessId, *dependency);
                    waiting = co_await std::move(hold);
                    if (alive.expired()) co_return outcome;
                }
                if (dependency && !waiting) {
                    // Only the server's word counts: the processing must never
                    // see this entry before what it depends on.
                    const cloud_client::DocumentReference required =
                        business.collection(segment(dependency->field, "collection"))
                            .document(segment(dependency->documentId, "document id"));
                    auto readRequired = rt::withTimeout(required.get(cloud_client::Source::Server), kCloudCallTimeout,
                                                        _clock, QStringLiteral("Reading %1").arg(required.path()));
                    const cloud_client::DocumentSnapshot found = co_await std::move(readRequired);
                    if (alive.expired()) co_return outcome;
                    waiting = !found.exists();
                }
                if (!waiting) {
                    cloud_client::WriteData data(entry.payload);
                    Queue::addDocumentFields(entry, data);
                    data.insert(kStatus, kPending);
                    data.insert(kSubmittedAt, cloud_client::FieldValue::serverTimestamp());
                    auto write = rt::withTimeout(document.set(std::move(data)), kCloudCallTimeout, _clock,
                                                 QStringLiteral("Writing %1").arg(document.path()));
                    co_await std::move(write);
                }
            }
            if (waiting) {
                next.status = Status::pending;
                next.lastError = Queue::waitingText(*dependency);
            } else {
                next.status = Status::submitted;
                next.lastError.reset();
            }
        }
    } catch (...) {
        if (alive.expired()) co_return outcome;
        next = entry;
        // A look that could not read leaves the entry to the next cycle.
        if (sending == Sending::lookOnly) {
            outcome.unanswered = true;
            co_return outcome;
        }
        // A rejection stays one, with its reason, when the cloud cannot be
        // read now: only a read that answers may change it.
        if (entry.status != Status::needsReview) {
            next.status = Status::pending;
            next.lastError = queue_decoding::errorText(std::current_exception());
        }
        outcome.changed = false;
    }
    if (alive.expired()) co_return outcome;
    Queue::markAttempted(next, _clock.nowUtc());
    co_return outcome;
}

template <typename Queue>
QCoro::Task<std::optional<cloud_client::DocumentSnapshot>> SubmissionOutbox<Queue>::_cloudTwin(
    cloud_client::DocumentReference business, Entry entry) {
    const rt::Value& submitter = entry.payload.value(Queue::submitterKey());
    const rt::Value& occurredAt = entry.payload.value(kOccurredAt);
    if (!submitter.ifText() || !occurredAt.ifText()) co_return std::nullopt;
    const cloud_client::Query query = business.collection(Queue::collection())
                                          .where(Queue::submitterKey(), cloud_client::Operator::Equal, submitter)
                                          .where(kOccurredAt, cloud_client::Operator::Equal, occurredAt);
    // Only the server's word counts: a copy this device has not seen yet is
    // still one the cloud holds.
    auto reading = rt::withTimeout(query.get(cloud_client::Source::Server), kCloudCallTimeout, _clock,
                                   QStringLiteral("Looking for %1 in %2").arg(Queue::id(entry), Queue::collection()));
    const cloud_client::QuerySnapshot found = co_await std::move(reading);
    for (const cloud_client::DocumentSnapshot& document : found.documents()) {
        const rt::Map& fields = document.data();
        // Compared in canonical form: the cloud need not keep the order of a map's keys.
        const bool holdsPayload = std::all_of(entry.payload.begin(), entry.payload.end(), [&](const auto& field) {
            const rt::Value* held = fields.find(field.first);
            return held && firestore_business_repository::canonicalJson(*held) ==
                               firestore_business_repository::canonicalJson(field.second);
        });
        if (holdsPayload) co_return document;
    }
    co_return std::nullopt;
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_mergeProcessed(QList<Processed> processed) {
    const std::weak_ptr<const bool> alive = _lifetime;
    auto holding = _heldUnlocked();
    Held* held = co_await std::move(holding);
    if (alive.expired()) co_return;
    // Only what changed is written. Entries queued while the cloud calls ran
    // stay; entries the file no longer holds are not brought back.
    QList<qsizetype> changed;
    // Entries kept for review that the cloud turned out to have.
    QSet<QString> found;
    for (qsizetype i = 0; i < processed.size(); ++i) {
        const auto at = held->positions.constFind(Queue::id(processed[i].entry));
        if (at == held->positions.constEnd() || _sameHeld(held->entries.at(*at), processed[i].entry)) continue;
        changed.append(i);
        if (held->entries.at(*at).keptForReview && !processed[i].entry.keptForReview)
            found.insert(tallyOf(processed[i].entry).id);
    }
    const rt::DateTime cutoff = _retentionCutoff();
    if (changed.isEmpty() && !held->hasExpired(cutoff)) co_return;
    Held next = std::move(*held);
    for (qsizetype i : changed) next.putEntry(std::move(processed[i].entry), std::move(processed[i].text));
    next.dropExpired(cutoff);
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
    if (found.isEmpty()) co_return;
    auto noting = _damage.markSent(_store, storageKey(), std::move(found));
    co_await std::move(noting);
}

template <typename Queue>
QCoro::Task<bool> SubmissionOutbox<Queue>::_synchronizeUnlocked() {
    if (!_firestore.isValid()) co_return false;
    const cloud_client::Firestore db = _firestore;
    // The queue as held: a cycle reads the file only when it is not.
    auto held = [this] { return _snapshotUnlocked(); };
    const std::weak_ptr<const bool> alive = _lifetime;
    const Snapshot queued = co_await _runStorageExclusive(held);
    if (alive.expired()) co_return false;

    bool changed = false;
    QList<Processed> processed;
    for (qsizetype i = 0; i < queued.entries.size(); ++i) {
        if (queued.entries[i].status == Status::confirmed) continue;
        auto processing = _process(db, _whole(queued.entries[i], queued.texts[i]), Sending::submit);
        Outcome outcome = co_await std::move(processing);
        if (alive.expired()) co_return false;
        changed = changed || outcome.changed;
        // Encoded now, one at a time, and held brief until the merge.
        QByteArray text = Queue::encodeEntry(outcome.entry.toMap());
        _shrink(outcome.entry);
        processed.append({std::move(outcome.entry), std::move(text)});
    }
    // Also when nothing was processed: confirmed entries past their week go.
    auto merge = [this, processed = std::move(processed)]() mutable { return _mergeProcessed(std::move(processed)); };
    co_await _runStorageExclusive(std::move(merge));
    co_return changed;
}

template <typename Queue>
QCoro::Task<bool> SubmissionOutbox<Queue>::synchronize() {
    return _synchronizeChain.run([this] { return _synchronizeUnlocked(); });
}

template <typename Queue>
QCoro::Task<bool> SubmissionOutbox<Queue>::_followUpUnlocked(
    std::function<QList<qsizetype>(const Held&)> choose) {
    if (!_firestore.isValid()) co_return false;
    const cloud_client::Firestore db = _firestore;
    const std::weak_ptr<const bool> alive = _lifetime;
    // Only the chosen entries are taken whole (their texts read back): the
    // rest of the queue is not copied.
    auto picking = [this, choose = std::move(choose)]() -> QCoro::Task<QList<Entry>> {
        auto holding = _heldUnlocked();
        const Held* held = co_await std::move(holding);
        QList<Entry> picked;
        for (const qsizetype i : choose(*held))
            if (held->entries.at(i).status != Status::confirmed) picked.append(held->whole(i));
        co_return picked;
    };
    const QList<Entry> picked = co_await _runStorageExclusive(std::move(picking));
    if (alive.expired()) co_return false;

    bool changed = false;
    QList<Processed> processed;
    for (const Entry& entry : picked) {
        auto looking = _process(db, entry, Sending::lookOnly);
        Outcome outcome = co_await std::move(looking);
        if (alive.expired()) co_return false;
        if (outcome.unanswered) continue;
        changed = changed || outcome.changed;
        QByteArray text = Queue::encodeEntry(outcome.entry.toMap());
        _shrink(outcome.entry);
        processed.append({std::move(outcome.entry), std::move(text)});
    }
    if (processed.isEmpty()) co_return false;
    auto merge = [this, processed = std::move(processed)]() mutable { return _mergeProcessed(std::move(processed)); };
    co_await _runStorageExclusive(std::move(merge));
    co_return changed;
}

template <typename Queue>
QCoro::Task<bool> SubmissionOutbox<Queue>::followUp(QSet<QString> ids) {
    auto named = [ids = std::move(ids)](const Held& held) {
        QList<qsizetype> positions;
        for (const QString& id : ids)
            if (const auto found = held.positions.constFind(id); found != held.positions.constEnd())
                positions.append(*found);
        std::sort(positions.begin(), positions.end());  // in queue order
        return positions;
    };
    return _runSynchronizeExclusive([this, named = std::move(named)] { return _followUpUnlocked(named); });
}

template <typename Queue>
QCoro::Task<bool> SubmissionOutbox<Queue>::followUpSubmitted(QString businessId, QSet<QString> stillPending) {
    auto answered = [businessId = std::move(businessId), stillPending = std::move(stillPending)](const Held& held) {
        QList<qsizetype> positions;
        for (qsizetype i = 0; i < held.entries.size(); ++i) {
            const Entry& entry = held.entries.at(i);
            if (entry.status == Status::submitted && entry.businessId == businessId &&
                !stillPending.contains(Queue::id(entry)))
                positions.append(i);
        }
        return positions;
    };
    return _runSynchronizeExclusive([this, answered = std::move(answered)] { return _followUpUnlocked(answered); });
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::acknowledgeDamage() {
    auto acknowledging = [this] { return _damage.acknowledge(_store, storageKey()); };
    co_await _runStorageExclusive(std::move(acknowledging));
}

template <typename Queue>
QCoro::Task<int> SubmissionOutbox<Queue>::_sendKeptUnlocked(QList<KeptRelease<Entry>> releases) {
    auto holding = _heldUnlocked();
    Held* held = co_await std::move(holding);
    const auto release = [](Entry& entry) {
        entry.keptForReview = false;
        entry.reviewedAfterDamage = true;
        entry.status = Status::pending;
        entry.lastError.reset();
    };
    const auto encode = [](const Entry& entry) { return Queue::encodeEntry(entry.toMap()); };
    const auto idOf = [](const Entry& entry) { return Queue::id(entry); };
    queue_damage::ReleasePlan<Entry> plan = queue_damage::planRelease(
        held->entries, held->positions, releases, idOf, [held](qsizetype i) { return held->whole(i); }, release,
        encode);
    if (plan.settled.isEmpty()) co_return 0;
    Held next = std::move(*held);
    next.remove(plan.leaving, idOf);
    for (auto& [entry, text] : plan.copies) next.putEntry(std::move(entry), std::move(text));
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
    const int settled = int(plan.settled.size());
    auto noting = _damage.markSent(_store, storageKey(), std::move(plan.settled));
    co_await std::move(noting);
    co_return settled;
}

template <typename Queue>
QCoro::Task<int> SubmissionOutbox<Queue>::sendKept(QList<KeptRelease<Entry>> releases) {
    auto releasing = [this, releases = std::move(releases)] { return _sendKeptUnlocked(releases); };
    co_return co_await _runStorageExclusive(std::move(releasing));
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::close() {
    auto nothing = []() -> QCoro::Task<> { co_return; };
    co_await _synchronizeChain.run(nothing);
    auto closeStore = [this] { return _store.close(); };
    co_await _runStorageExclusive(closeStore);
}

template class SubmissionOutbox<SaleQueue>;
template class SubmissionOutbox<InventoryCommandQueue>;

}  // namespace quorvel_app::offline::submission_outbox
