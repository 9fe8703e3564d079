#include "app/offline/submission_outbox.h"

#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/errors.h"

#include <QHash>

#include <cctype>

namespace submission_outbox {
namespace {

const QString kBusinesses = QStringLiteral("businesses");
const QString kStatus = QStringLiteral("status");
const QString kError = QStringLiteral("error");
const QString kSubmittedAt = QStringLiteral("submittedAt");
const QString kPending = QStringLiteral("pending");
const QString kConfirmed = QStringLiteral("confirmed");
const QString kNeedsReview = QStringLiteral("needsReview");
const QString kFailed = QStringLiteral("failed");

// A document id taken from a queue entry must name one document: a "/" would
// make it a path to another one.
const QString& segment(const QString& id, const char* what) {
    if (id.isEmpty() || id.contains(u'/'))
        throw rt::FormatException(QStringLiteral("\"%1\" is not a valid %2.").arg(id, QLatin1String(what)));
    return id;
}

}  // namespace

template <typename Queue>
SubmissionOutbox<Queue>::SubmissionOutbox(rt::Clock& clock, FileWorkspaceStore store)
    : _clock(clock), _store(std::move(store)) {}

template <typename Queue>
QString SubmissionOutbox<Queue>::_storageKey() const {
    return _userId ? Queue::keyPrefix() + u'.' + *_userId : Queue::keyPrefix();
}

template <typename Queue>
void SubmissionOutbox<Queue>::setUserId(const std::optional<QString>& userId) {
    const QString trimmed = userId ? userId->trimmed() : QString();
    _userId = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

template <typename Queue>
QList<typename Queue::Entry> SubmissionOutbox<Queue>::_decode(const std::optional<QString>& text, bool track,
                                                              bool* complete) {
    bool readable = true;
    const std::function<Entry(const rt::Map&)> reader = &Entry::fromMap;
    const std::function<void(const QString&)> onUnreadable = [this, track, &readable](const QString& raw) {
        readable = false;
        if (track) _unreadable.note(raw);
    };
    QList<Entry> entries = queue_decoding::decodeQueue(text, reader, onUnreadable);
    const qsizetype read = entries.size();
    entries.removeIf([](const Entry& entry) { return Queue::id(entry).isEmpty(); });
    if (complete) *complete = readable && entries.size() == read;
    return entries;
}

template <typename Queue>
QCoro::Task<QList<typename Queue::Entry>> SubmissionOutbox<Queue>::_loadUnlocked() {
    const QString key = _storageKey();
    // Every save follows a load of the same file within one storage
    // operation, so what is noted now is what that save must keep aside.
    _unreadable.clear();
    queue_decoding::QueueFile file = co_await queue_decoding::readQueueFile(_store, key);
    if (file.unreadableFile) _unreadable.noteUnreadableFile();

    if (!file.text && !file.unreadableFile && _userId) {
        // A user's first load takes over the user's entries from the queue of
        // earlier single-user builds; that queue itself stays as it is.
        const queue_decoding::QueueFile legacy = co_await queue_decoding::readQueueFile(_store, Queue::keyPrefix());
        QList<Entry> own = _decode(legacy.text, /*track=*/false);
        own.removeIf([this](const Entry& entry) { return !_belongsToActiveUser(entry); });
        if (!own.isEmpty()) {
            co_await _save(std::move(own));
            file = co_await queue_decoding::readQueueFile(_store, key);
        }
    }

    bool complete = false;
    const QList<Entry> decoded = _decode(file.text, /*track=*/true, &complete);
    QList<Entry> merged;
    QHash<QString, qsizetype> positions;
    for (const Entry& entry : decoded) {
        const auto found = positions.constFind(Queue::id(entry));
        if (found != positions.constEnd()) {
            merged[*found] = entry;  // a later duplicate replaces the earlier one in place
        } else {
            positions.insert(Queue::id(entry), merged.size());
            merged.append(entry);
        }
    }
    const bool duplicates = merged.size() < decoded.size();

    bool added = false;
    QStringList candidates;
    // A file with nothing readable left: the version before its last write
    // still holds the entries, and is merged like an older copy.
    if (decoded.isEmpty() && _unreadable.hasPending()) {
        if (const std::optional<QString> backup = co_await _store.readBackup(key)) candidates.append(*backup);
    }
    candidates += co_await _store.readRecoveryCandidates(key);
    for (const QString& candidate : candidates) {
        for (const Entry& entry : _decode(candidate, /*track=*/false)) {
            if (entry.status == Status::confirmed || !_belongsToActiveUser(entry)) continue;
            if (positions.contains(Queue::id(entry))) continue;  // the main file wins
            positions.insert(Queue::id(entry), merged.size());
            merged.append(entry);
            added = true;
        }
    }

    // Entries taken from older copies are written now: the old folders'
    // copies are not offered again once acknowledged below.
    if (added) {
        auto saving = _save(merged);
        co_await std::move(saving);
    } else {
        Held held;
        held.key = key;
        for (const Entry& entry : merged) held.add(entry, {});
        // Bytes that hold just these entries take appends as they are.
        if (file.text && complete && !duplicates) held.holdReadText(*file.text, /*findSpans=*/false);
        _held = std::move(held);
    }
    co_await _store.acknowledgeRecoveryCandidates(key);
    co_return merged;
}

template <typename Queue>
QCoro::Task<QList<typename Queue::Entry>> SubmissionOutbox<Queue>::_entriesUnlocked() {
    if (_held && _held->key == _storageKey()) {
        // A copy: co_return moves from what it is given.
        QList<Entry> entries = _held->entries;
        co_return entries;
    }
    co_return co_await _loadUnlocked();
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_save(QList<Entry> entries) {
    const QString key = _storageKey();
    const rt::DateTime cutoff = _retentionCutoff();
    // Entries unchanged since the last write keep their text.
    const Held* previous = _held && _held->key == key ? &*_held : nullptr;
    Held next;
    next.key = key;
    next.entries.reserve(entries.size());
    next.spans.reserve(entries.size());
    next.positions.reserve(entries.size());
    if (previous) next.file.reserve(previous->file.size() + previous->file.size() / 8 + 4096);
    next.file.append('[');
    for (Entry& entry : entries) {
        // Confirmed entries are final; they are kept a while for the history.
        if (_expired(entry, cutoff)) continue;
        // The encoding fails before anything is set aside or written.
        const auto span = next.appendElement(previous, Queue::id(entry), entry,
                                             [](const Entry& e) { return Queue::encodeEntry(e.toMap()); });
        next.add(std::move(entry), span);
    }
    next.file.append(']');

    _held.reset();  // what the file holds is unknown until the write completes
    auto preserving = _unreadable.preserve(_store, key);
    co_await std::move(preserving);
    {
        // The write's copy of the bytes ends with this scope, so later
        // appends change the held bytes in place.
        auto writing = _store.writeBytes(key, next.file);
        co_await std::move(writing);
    }
    _held = std::move(next);
}

template <typename Queue>
QCoro::Task<QList<typename Queue::Entry>> SubmissionOutbox<Queue>::load() {
    return _runStorageExclusive([this] { return _loadUnlocked(); });
}

template <typename Queue>
QCoro::Task<> SubmissionOutbox<Queue>::_enqueueUnlocked(Entry entry) {
    if (!_held || _held->key != _storageKey()) {
        auto loading = _loadUnlocked();
        co_await std::move(loading);
    }
    // A load that does not fail leaves the queue held.
    if (_held->positions.contains(Queue::id(entry))) co_return;  // the first queued version stays

    const rt::DateTime cutoff = _retentionCutoff();
    const bool dropsNothing = !_expired(entry, cutoff) && !(_held->oldestConfirmed && *_held->oldestConfirmed <= cutoff);
    if (_held->file.isNull() || !dropsNothing) {
        QList<Entry> entries = _held->entries;
        entries.append(std::move(entry));
        auto saving = _save(std::move(entries));
        co_await std::move(saving);
        co_return;
    }

    // The file as held plus this entry: "[a,b]" becomes "[a,b,c]".
    const QByteArray text = Queue::encodeEntry(entry.toMap());  // fails before anything is written
    Held next = std::move(*_held);
    _held.reset();  // what the file holds is unknown until the write completes
    auto preserving = _unreadable.preserve(_store, next.key);
    co_await std::move(preserving);
    const auto appended = next.appendEntryText(text);
    {
        auto writing =
            _store.writeBytesOverBackup(next.key, next.file, appended.reusedBackup, appended.reusedBackup - 1);
        co_await std::move(writing);
    }
    next.add(std::move(entry), {appended.offset, text.size()});
    _held = std::move(next);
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
QCoro::Task<typename SubmissionOutbox<Queue>::Outcome> SubmissionOutbox<Queue>::_process(cloud_client::Firestore db,
                                                                                         Entry entry) {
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
        const rt::Value& status = snapshot.data().value(kStatus);

        if (status == rt::Value(kConfirmed)) {
            next.status = Status::confirmed;
            next.lastError.reset();
            outcome.changed = true;
        } else if (status == rt::Value(kNeedsReview) || status == rt::Value(kFailed)) {
            outcome.changed = Queue::kNeedsReviewIsChange && entry.status != Status::needsReview;
            next.status = Status::needsReview;
            if (const QString* error = snapshot.data().value(kError).ifText()) next.lastError = *error;
        } else {
            bool waiting = false;
            if (!snapshot.exists()) {
                const auto dependency = Queue::dependency(entry);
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
                next.lastError = inventory_command_outbox::kWaitingForPurchaseOrder;
            } else {
                next.status = Status::submitted;
                next.lastError.reset();
            }
        }
    } catch (...) {
        if (alive.expired()) co_return outcome;
        next = entry;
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
QCoro::Task<> SubmissionOutbox<Queue>::_mergeProcessed(QList<Entry> processed) {
    QHash<QString, qsizetype> byId;
    for (qsizetype i = 0; i < processed.size(); ++i) byId.insert(Queue::id(processed[i]), i);
    // Entries queued while the cloud calls ran stay; entries the file no
    // longer holds are not brought back.
    const std::weak_ptr<const bool> alive = _lifetime;
    QList<Entry> entries = co_await _entriesUnlocked();
    if (alive.expired()) co_return;
    for (Entry& entry : entries) {
        const auto found = byId.constFind(Queue::id(entry));
        if (found != byId.constEnd()) entry = processed[*found];
    }
    co_await _save(std::move(entries));
}

template <typename Queue>
QCoro::Task<bool> SubmissionOutbox<Queue>::_synchronizeUnlocked() {
    if (!_firestore.isValid()) co_return false;
    const cloud_client::Firestore db = _firestore;
    auto loadQueue = [this] { return _loadUnlocked(); };
    const std::weak_ptr<const bool> alive = _lifetime;
    const QList<Entry> queued = co_await _runStorageExclusive(loadQueue);
    if (alive.expired()) co_return false;

    bool changed = false;
    QList<Entry> processed;
    for (const Entry& entry : queued) {
        if (entry.status == Status::confirmed) continue;
        auto processing = _process(db, entry);
        Outcome outcome = co_await std::move(processing);
        if (alive.expired()) co_return false;
        changed = changed || outcome.changed;
        processed.append(std::move(outcome.entry));
    }
    if (!processed.isEmpty() || Queue::kSaveAfterEverySynchronize) {
        auto merge = [this, processed = std::move(processed)] { return _mergeProcessed(processed); };
        co_await _runStorageExclusive(std::move(merge));
    }
    co_return changed;
}

template <typename Queue>
QCoro::Task<bool> SubmissionOutbox<Queue>::synchronize() {
    return _synchronizeChain.run([this] { return _synchronizeUnlocked(); });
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

}  // namespace submission_outbox
