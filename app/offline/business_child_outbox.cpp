/*
 * Keeps a user's unsent record changes in a file and replays them to the cloud. Storage operations
 * take turns on a serial chain and work on the held queue, which is read from the file first when
 * it is not the bound user's. A change moves that queue out, alters it and passes it to _commit,
 * which holds it again only once it is written. Replay lists the entries on the chain, calls the
 * cloud outside it, then returns to the chain to remove or mark each entry, comparing creation
 * times so that newer edits stay.
 */
#include "app/offline/business_child_outbox.h"

#include "app/model/map_reading.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"
#include "platform/runtime/off_thread.h"

#include <QHash>

#include <algorithm>
#include <cctype>

namespace quorvel_app::offline {

namespace {

// These names are the stored format: toMap writes them and fromMap looks them up, so a renamed key
// would make entries already in a file read as if the value were missing.
const QString kBusinessId = QStringLiteral("businessId");
const QString kField = QStringLiteral("field");
const QString kChildId = QStringLiteral("childId");
const QString kValue = QStringLiteral("value");
const QString kDelete = QStringLiteral("delete");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kAttempts = QStringLiteral("attempts");
const QString kLastError = QStringLiteral("lastError");
const QString kPermanentFailure = QStringLiteral("permanentFailure");
const QString kDateTime = QStringLiteral("$dateTime");
const QString kKeptForReview = QStringLiteral("keptForReview");

// A missing flag or one of another kind counts as false: the text "true" or the number 1 does not
// set it.
bool exactlyTrue(const rt::Map& map, const QString& key) {
    const bool* flag = map.value(key).ifBool();
    return flag && *flag;
}

// The key as a plain function, the form in which the held queue's remove and planRelease take it.
QString keyOf(const PendingBusinessChildMutation& mutation) { return mutation.key(); }

// The field is not required here: only the business and the child id decide whether an entry can
// be named by its key.
bool hasIds(const PendingBusinessChildMutation& mutation) {
    return !mutation.businessId.isEmpty() && !mutation.childId.isEmpty();
}

// The applied or failed entry and the stored ones it stands for: the same
// record, queued no later than it (a newer change of the record is another).
bool coveredBy(const PendingBusinessChildMutation& stored, const PendingBusinessChildMutation& mutation,
               const QString& key) {
    // With a replayed change created at 10:00:00, a stored entry of 10:00:00 is covered, while an
    // edit of the same record from 10:00:05 is not and stays queued.
    return stored.key() == key && stored.createdAt <= mutation.createdAt;
}

// The entry's JSON text in the file's list, its value's date-times wrapped;
// fails for what the file cannot hold.
QByteArray encodeEntry(const PendingBusinessChildMutation& entry) {
    // toMap leaves date-times inside the value as they are, so the plain value is replaced by its
    // wrapped form before the map becomes JSON.
    rt::Map map = entry.toMap();
    map.insert(kValue, BusinessChildOutbox::wrapDateTimes(entry.value));
    return rt::json::encode(map);
}

}  // namespace

// --- entry -----------------------------------------------------------------

QString PendingBusinessChildMutation::key() const { return businessId + u'/' + field + u'/' + childId; }

// An entry kept for review is tallied as refused and as kept, since keepForReview sets
// permanentFailure too.
EntryTally tallyOf(const PendingBusinessChildMutation& entry) {
    EntryTally tally;
    tally.state = entry.permanentFailure ? EntryTally::State::refused : EntryTally::State::waiting;
    tally.kept = entry.keptForReview;
    tally.id = entry.key();
    tally.businessId = entry.businessId;
    return tally;
}

// Attempts, last error and the two failure flags are left out, so a change that has failed twice
// still equals the same change never tried.
bool sameContent(const PendingBusinessChildMutation& a, const PendingBusinessChildMutation& b) {
    return a.createdAt == b.createdAt && a.isDelete == b.isDelete && a.value == b.value;
}

// The flag follows the latest failure only: an entry once refused for good goes back to waiting
// when a later replay fails for a passing reason.
PendingBusinessChildMutation PendingBusinessChildMutation::withFailure(QString error, bool permanent) const {
    PendingBusinessChildMutation copy = *this;
    copy.attempts = attempts + 1;
    copy.lastError = std::move(error);
    copy.permanentFailure = permanent;
    return copy;
}

// The value goes in with its date-times unwrapped; encodeEntry is what makes the map fit for the
// file.
rt::Map PendingBusinessChildMutation::toMap() const {
    rt::Map map{
        {kBusinessId, businessId},
        {kField, field},
        {kChildId, childId},
        {kValue, value},
        {kDelete, isDelete},
        {kCreatedAt, rt::iso_date::format(createdAt.toUtc())},
        {kAttempts, attempts},
        {kLastError, lastError},
        {kPermanentFailure, permanentFailure},
    };
    // Written only when set; fromMap reads the missing key as false.
    if (keptForReview) map.insert(kKeptForReview, true);
    return map;
}

// Takes the map as decoded from the file, or one from toMap: date-times that are not wrapped pass
// through restoreDateTimes unchanged.
PendingBusinessChildMutation PendingBusinessChildMutation::fromMap(const rt::Map& map) {
    PendingBusinessChildMutation mutation;
    mutation.businessId = map_reading::text(map, kBusinessId);
    mutation.field = map_reading::text(map, kField);
    mutation.childId = map_reading::text(map, kChildId);
    const rt::Value restored = BusinessChildOutbox::restoreDateTimes(map.value(kValue));
    if (const rt::Map* value = restored.ifMap()) mutation.value = *value;
    mutation.isDelete = exactlyTrue(map, kDelete);
    // An entry without a time gets the epoch, so coveredBy treats it as older than a change made
    // today, and discarding or replaying that change removes it.
    mutation.createdAt = queue_decoding::optionalIsoDate(map, kCreatedAt).value_or(rt::DateTime::utc(0));
    mutation.attempts = map_reading::wholeNumber(map, kAttempts);
    mutation.lastError = map_reading::optionalText(map, kLastError);
    mutation.permanentFailure = exactlyTrue(map, kPermanentFailure);
    mutation.keptForReview = exactlyTrue(map, kKeptForReview);
    return mutation;
}

// --- date-time wrapping ----------------------------------------------------

rt::Value BusinessChildOutbox::restoreDateTimes(const rt::Value& value) {
    if (const rt::Map* map = value.ifMap()) {
        // Only a map with this single key is a wrapped date-time. With a second key beside it, or
        // with text that does not parse, the map is kept as a map and its entries are restored one
        // by one.
        if (map->size() == 1) {
            if (const QString* text = map->value(kDateTime).ifText()) {
                if (const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(*text)) return parsed->toUtc();
            }
        }
        rt::Map out;
        out.reserve(map->size());
        for (const auto& [key, entry] : *map) out.insert(key, restoreDateTimes(entry));
        return out;
    }
    if (const rt::List* list = value.ifList()) {
        rt::List out;
        out.reserve(list->size());
        for (const rt::Value& entry : *list) out.append(restoreDateTimes(entry));
        return out;
    }
    return value;
}

// The inverse of restoreDateTimes for date-time values: 12:00 at +02:00 is written as 10:00 UTC
// and comes back as that UTC instant. Kinds other than date-time, map and list pass through
// unchanged.
rt::Value BusinessChildOutbox::wrapDateTimes(const rt::Value& value) {
    if (const rt::DateTime* dateTime = value.ifDateTime())
        return rt::Map{{kDateTime, rt::iso_date::format(dateTime->toUtc())}};
    if (const rt::Map* map = value.ifMap()) {
        rt::Map out;
        out.reserve(map->size());
        for (const auto& [key, entry] : *map) out.insert(key, wrapDateTimes(entry));
        return out;
    }
    if (const rt::List* list = value.ifList()) {
        rt::List out;
        out.reserve(list->size());
        for (const rt::Value& entry : *list) out.append(wrapDateTimes(entry));
        return out;
    }
    return value;
}

// --- outbox ----------------------------------------------------------------

BusinessChildOutbox::BusinessChildOutbox(FileWorkspaceStore store) : _store(std::move(store)) {}

// No user and a blank id name different files: the first ends in "none", the second is the bare
// prefix.
QString BusinessChildOutbox::storageKey() const { return kKeyPrefix + _userId.value_or(QStringLiteral("none")); }

void BusinessChildOutbox::setUserId(const std::optional<QString>& userId) {
    // An id that is blank stays bound as the empty text, unlike the other queues.
    const std::optional<QString> next = userId ? std::optional(userId->trimmed()) : std::nullopt;
    // Ids are compared after trimming, so " u1 " after "u1" changes nothing and sends no signal.
    // No user and the empty id do count as different.
    if (next == _userId) return;
    _userId = next;
    // The counts shown so far were of another queue: what is shown next is
    // counted whole.
    if (_held) _held->countAnew();
    // The held queue is not dropped on a change of user. Its key no longer matches, so empty
    // counts are shown and the next operation reads the new file; if the first user is bound again
    // before that, the held queue serves without a read.
    _publishHeld();
    _damage.rebound();
}

void BusinessChildOutbox::_hold(Held held) {
    _held = std::move(held);
    _publishHeld();
}

void BusinessChildOutbox::_publishHeld() {
    // As the sale queue: only the bound user's held queue is shown.
    if (!_held || _held->key != storageKey()) {
        // The empty counts published next replace what this queue had shown, so it must be counted
        // from the start if it is shown again.
        if (_held) _held->countAnew();
        _publish({});
        return;
    }
    if (_held->publishTo(_counts)) emit _countsSignal.changed();
}

void BusinessChildOutbox::_publish(const OutboxCounts& counts) {
    // Listeners hear only of real changes: publishing the same counts twice emits once.
    if (counts == _counts) return;
    _counts = counts;
    emit _countsSignal.changed();
}

queue_decoding::ReadQueue<PendingBusinessChildMutation> BusinessChildOutbox::_read(
    const std::optional<QByteArray>& bytes, bool keepDamaged) {
    const std::function<PendingBusinessChildMutation(const rt::Map&)> reader = &PendingBusinessChildMutation::fromMap;
    // An entry that lacks an id is reported with an empty one instead of a key such as
    // "/products/", which would look like a real name.
    const std::function<QString(const PendingBusinessChildMutation&)> idOf = [](const PendingBusinessChildMutation& e) {
        return hasIds(e) ? e.key() : QString();
    };
    // Left empty for backups and older copies, which _decode reads: only the main file's damaged
    // records are kept for review.
    std::function<void(PendingBusinessChildMutation&)> keep;
    if (keepDamaged) keep = &keepForReview;
    return queue_decoding::readQueue(bytes, reader, idOf, keep);
}

QList<PendingBusinessChildMutation> BusinessChildOutbox::_decode(const std::optional<QString>& text) {
    return _read(text ? std::optional(text->toUtf8()) : std::nullopt, false).entries;
}

// Both flags are needed: permanentFailure has the entry tallied as refused, while keptForReview
// makes synchronize skip it and permanentFailures leave it out.
void BusinessChildOutbox::keepForReview(PendingBusinessChildMutation& mutation) {
    mutation.permanentFailure = true;
    mutation.keptForReview = true;
    mutation.lastError = QStringLiteral("Its record in the queue file was damaged. Check the record, then send it.");
}

QCoro::Task<bool> BusinessChildOutbox::_readMain() {
    // The key is taken once, before the first wait. If another user is bound during the read, the
    // result still carries the key of the file it came from, and _publishHeld does not show it as
    // the new user's.
    const QString key = storageKey();
    // Dropped before the read, so a read that fails leaves nothing held and the next operation
    // tries the file again.
    _held.reset();
    // What is noted now stays noted until the next save of this queue, which
    // keeps it aside before it overwrites the file.
    _damage.unreadable().clear();
    const std::weak_ptr<const bool> alive = _lifetime;
    // A long offline day queues thousands of changes: read and decoded off
    // the caller's (UI) thread.
    struct Found {
        queue_decoding::ReadQueue<PendingBusinessChildMutation> read;
        QList<QueueDamageNotice> notices;
    };
    // The worker gets its own copies of the store and the key and touches no member, because the
    // outbox may be gone before the read ends.
    auto reading = rt::offThread([store = _store, key]() mutable {
        return Found{_read(store.readBytesNow(key), true),
                     queue_damage::decodeNotices(store.readBytesNow(queue_damage::noticesKey(key)))};
    });
    Found found = co_await std::move(reading);
    if (alive.expired()) throw rt::StateError(QStringLiteral("The queue has closed."));
    queue_decoding::ReadQueue<PendingBusinessChildMutation>& read = found.read;
    // Changes are known by their keys: no other name to give them.
    const QueueDamageNotice damage = _damage.found(
        read, [](const QString&) -> const PendingBusinessChildMutation* { return nullptr; },
        [](const PendingBusinessChildMutation&) { return QString(); });
    Held held;
    held.key = key;
    held.adopt(std::move(read));
    auto keeping = _damage.afterRead(_store, key, damage, std::move(found.notices));
    const std::optional<QString> keptAt = co_await std::move(keeping);
    // A file with nothing readable left: the version before the last write is
    // the best there is, rather than an empty queue.
    bool fromBackup = false;
    // The backup is tried only when a damaged file was kept aside. A sound file that is simply
    // empty stays an empty queue, otherwise changes already sent would return.
    if (held.entries.isEmpty() && keptAt) {
        auto readingBackup = _store.readBackup(key);
        const std::optional<QString> backup = co_await std::move(readingBackup);
        for (PendingBusinessChildMutation& entry : _decode(backup)) {
            const QString id = entry.key();
            held.hold(id, std::move(entry), QByteArray());
        }
        fromBackup = !held.entries.isEmpty();
    }
    // What is held no longer matches the file, so the append position goes and the next commit
    // writes the file whole. This serves _heldQueue too, which ignores the returned flag.
    if (fromBackup || keptAt.has_value()) held.appendAt.reset();
    _hold(std::move(held));
    co_return fromBackup || keptAt.has_value();
}

void BusinessChildOutbox::startLoading() {
    // Without a user the key would name the "none" file, which is not worth reading ahead.
    if (!_userId) return;
    auto holding = [this]() -> QCoro::Task<> {
        auto reading = _heldQueue();
        co_await std::move(reading);
    };
    rt::startDetached(_exclusive(std::move(holding)), QStringLiteral("read the queue of record changes"));
}

// To be called within the chain. The pointer goes into _held and is good only until _commit or a
// new read resets it. Older copies of the file are not merged here; that is left to _loadLocked.
QCoro::Task<BusinessChildOutbox::Held*> BusinessChildOutbox::_heldQueue() {
    if (!_held || _held->key != storageKey()) {
        auto reading = _readMain();
        co_await std::move(reading);
    }
    co_return &*_held;
}

// Takes the queue by value, so when the write throws the altered queue is lost together with _held
// and cannot pass for the file's content. The counts are not touched until _hold runs, so they
// still show the state before the write.
QCoro::Task<> BusinessChildOutbox::_commit(Held next) {
    // What the file holds is unknown until the write completes: a failed
    // write leaves the queue to be read again.
    _held.reset();
    const std::weak_ptr<const bool> alive = _lifetime;
    auto writing = queue_decoding::commitHeldQueue(_store, _damage.unreadable(), std::move(next), &encodeEntry);
    Held written = co_await std::move(writing);
    // The write ran on a worker; the outbox may have gone meanwhile.
    if (alive.expired()) throw rt::StateError(QStringLiteral("The queue has closed."));
    _hold(std::move(written));
}

QCoro::Task<QList<PendingBusinessChildMutation>> BusinessChildOutbox::_loadLocked() {
    const QString key = storageKey();
    auto reading = _readMain();
    const bool rewrite = co_await std::move(reading);
    // The queue is moved out to be merged; both branches below hold it again, the first through
    // _commit.
    Held next = std::move(*_held);

    // Older copies only add records the main file does not hold.
    bool added = false;
    auto readingCandidates = _store.readRecoveryCandidates(key);
    const QStringList candidates = co_await std::move(readingCandidates);
    for (const QString& candidate : candidates) {
        for (PendingBusinessChildMutation& entry : _decode(candidate)) {
            const QString id = entry.key();
            // The main file wins over the copies, and an earlier candidate over a later one: once
            // a key is held, further entries with it are skipped.
            if (next.positions.contains(id)) continue;
            next.hold(id, std::move(entry), QByteArray());
            added = true;
        }
    }
    // Copied before the queue is moved into _commit or _hold, which would leave nothing to return.
    const QList<PendingBusinessChildMutation> merged = next.entries;

    // Entries taken from older copies are written now: the old folders'
    // copies are not offered again once acknowledged below.
    if (added || rewrite) {
        next.appendAt.reset();
        auto writing = _commit(std::move(next));
        co_await std::move(writing);
    } else {
        _hold(std::move(next));
    }
    // Comes last on purpose: a failed commit throws before this point, so the older copies are not
    // acknowledged while their entries are still unsaved.
    auto acknowledging = _store.acknowledgeRecoveryCandidates(key);
    co_await std::move(acknowledging);
    co_return merged;
}

QCoro::Task<QList<PendingBusinessChildMutation>> BusinessChildOutbox::load() {
    return _exclusive([this] { return _loadLocked(); });
}

QCoro::Task<QList<PendingBusinessChildMutation>> BusinessChildOutbox::entries() {
    return _exclusive([this] { return _entriesLocked(); });
}

QCoro::Task<QList<PendingBusinessChildMutation>> BusinessChildOutbox::_entriesLocked() {
    if (_held && _held->key == storageKey()) {
        // A copy: co_return moves from what it is given.
        QList<PendingBusinessChildMutation> entries = _held->entries;
        co_return entries;
    }
    // The first call for a user does a full load, so the answer includes entries recovered from
    // older copies.
    auto loading = _loadLocked();
    co_return co_await std::move(loading);
}

QCoro::Task<> BusinessChildOutbox::_enqueueLocked(PendingBusinessChildMutation mutation) {
    auto reading = _heldQueue();
    Held* held = co_await std::move(reading);
    // Encoding comes before the held queue is moved from, so a value that cannot be written fails
    // here and leaves both the file and the held queue as they were.
    const QByteArray text = encodeEntry(mutation);  // fails before anything is written
    const QString key = mutation.key();
    Held next = std::move(*held);
    // The record's earlier change leaves its place: the new one goes last,
    // held as the file gives it back, as a later read would.
    if (next.positions.contains(key)) next.remove({key}, keyOf);
    next.put(key, PendingBusinessChildMutation::fromMap(rt::json::decode(text).asMap()), text);
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
}

QCoro::Task<> BusinessChildOutbox::enqueue(PendingBusinessChildMutation mutation) {
    return _exclusive([this, mutation = std::move(mutation)] { return _enqueueLocked(mutation); });
}

// Used by discard and after a successful replay. The caller's mutation serves as key and time
// limit only; the entry that goes is the stored one.
QCoro::Task<> BusinessChildOutbox::_removeNotNewer(PendingBusinessChildMutation mutation) {
    auto reading = _heldQueue();
    Held* held = co_await std::move(reading);
    const QString key = mutation.key();
    const auto found = held->positions.constFind(key);
    const bool covered = found != held->positions.constEnd() && coveredBy(held->entries[*found], mutation, key);
    // Nothing to remove from a sound file: nothing to write.
    if (!covered && held->appendAt) co_return;
    Held next = std::move(*held);
    if (covered) next.remove({key}, keyOf);
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
}

QCoro::Task<> BusinessChildOutbox::discard(PendingBusinessChildMutation mutation) {
    return _exclusive([this, mutation = std::move(mutation)] { return _removeNotNewer(mutation); });
}

QCoro::Task<> BusinessChildOutbox::_recordFailure(PendingBusinessChildMutation mutation, QString error,
                                                  bool permanent) {
    auto reading = _heldQueue();
    Held* held = co_await std::move(reading);
    const QString key = mutation.key();
    const auto found = held->positions.constFind(key);
    const bool covered = found != held->positions.constEnd() && coveredBy(held->entries[*found], mutation, key);
    if (!covered && held->appendAt) co_return;  // the entry went meanwhile: nothing to record
    std::optional<std::pair<PendingBusinessChildMutation, QByteArray>> failed;
    if (covered) {
        // Built from the stored entry, not from the caller's copy, so the count goes up from what
        // the queue holds, say from 2 to 3. It must also happen before the move below, which takes
        // away the entries and positions that the lookup refers to.
        PendingBusinessChildMutation updated = held->entries[*found].withFailure(error, permanent);
        QByteArray text = encodeEntry(updated);  // fails before anything is written
        failed.emplace(std::move(updated), std::move(text));
    }
    Held next = std::move(*held);
    if (failed) next.put(key, std::move(failed->first), std::move(failed->second));
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
}

QCoro::Task<> BusinessChildOutbox::_compactLocked() {
    auto reading = _heldQueue();
    Held* held = co_await std::move(reading);
    Held next = std::move(*held);
    // The entries stay the same; dropping the append position is all it takes to make the commit
    // write the whole file.
    next.appendAt.reset();
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
}

QCoro::Task<> BusinessChildOutbox::compact() {
    auto whole = [this] { return _compactLocked(); };
    co_await _exclusive(std::move(whole));
}

QCoro::Task<> BusinessChildOutbox::synchronize(Apply apply, IsPermanent isPermanent) {
    // A snapshot: changes queued while the loop waits for the cloud are not replayed in this run.
    // Entries refused earlier are in it and are tried again, unless they are kept for review.
    const QList<PendingBusinessChildMutation> queued = co_await load();
    for (const PendingBusinessChildMutation& mutation : queued) {
        if (mutation.keptForReview) continue;  // not sent until checked
        // The failure is carried out of the handler because co_await is not allowed inside a catch
        // block, and recording it has to wait for the chain.
        std::exception_ptr failure;
        try {
            co_await apply(mutation);
        } catch (...) {
            failure = std::current_exception();
        }
        // Closures are named before they are awaited: GCC 12 destroys the
        // captures of a closure temporary in a co_await expression twice.
        if (!failure) {
            // Removal goes by key and time, so if the user edited the record during apply, the
            // newer entry stays for the next run.
            auto removal = [this, mutation] { return _removeNotNewer(mutation); };
            co_await _exclusive(std::move(removal));
            continue;
        }
        bool permanent = false;
        try {
            // Thrown again only to reach the error as a std::exception. Anything else thrown, or
            // an empty isPermanent, counts as a failure worth retrying.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            permanent = isPermanent && isPermanent(error);
        } catch (...) {
        }
        auto record = [this, mutation, error = queue_decoding::errorText(failure), permanent] {
            return _recordFailure(mutation, error, permanent);
        };
        co_await _exclusive(std::move(record));
    }
}

QCoro::Task<QList<PendingBusinessChildMutation>> BusinessChildOutbox::permanentFailures() {
    auto held = [this] { return _entriesLocked(); };
    QList<PendingBusinessChildMutation> entries = co_await _exclusive(std::move(held));
    // Changes kept for review after damage were never refused by the cloud.
    entries.removeIf(
        [](const PendingBusinessChildMutation& entry) { return !entry.permanentFailure || entry.keptForReview; });
    co_return entries;
}

QCoro::Task<> BusinessChildOutbox::acknowledgeDamage() {
    // The storage key is worked out when the operation's turn comes, so it belongs to the user
    // bound at that time.
    auto acknowledging = [this] { return _damage.acknowledge(_store, storageKey()); };
    co_await _exclusive(std::move(acknowledging));
}

QCoro::Task<int> BusinessChildOutbox::_sendKeptLocked(QList<KeptRelease<PendingBusinessChildMutation>> releases) {
    auto reading = _heldQueue();
    Held* held = co_await std::move(reading);
    // Clears the marks that hold an entry back, so that synchronize sends it again. The count of
    // attempts is kept.
    const auto release = [](PendingBusinessChildMutation& entry) {
        entry.keptForReview = false;
        entry.permanentFailure = false;
        entry.lastError.reset();
    };
    // The plan reads entries through the held pointer and encodes the copies, so it has to be
    // complete before the queue is moved out below.
    queue_damage::ReleasePlan<PendingBusinessChildMutation> plan = queue_damage::planRelease(
        held->entries, held->positions, releases, keyOf, [held](qsizetype i) { return held->entries[i]; }, release,
        &encodeEntry);
    // Nothing has been moved yet, so the held queue stays valid and no write is made.
    if (plan.settled.isEmpty()) co_return 0;
    Held next = std::move(*held);
    // The leaving entries go first: a copy put under the same key beforehand would be removed
    // along with them.
    next.remove(plan.leaving, keyOf);
    for (auto& [entry, text] : plan.copies) {
        const QString key = entry.key();
        next.put(key, std::move(entry), std::move(text));
    }
    auto writing = _commit(std::move(next));
    co_await std::move(writing);
    // Counted before the list is moved into markSent.
    const int settled = int(plan.settled.size());
    // The notices are marked only after the commit. If the write fails, they do not claim that the
    // changes were sent.
    auto noting = _damage.markSent(_store, storageKey(), std::move(plan.settled));
    co_await std::move(noting);
    co_return settled;
}

QCoro::Task<int> BusinessChildOutbox::sendKept(QList<KeptRelease<PendingBusinessChildMutation>> releases) {
    auto releasing = [this, releases = std::move(releases)] { return _sendKeptLocked(releases); };
    co_return co_await _exclusive(std::move(releasing));
}

QCoro::Task<> BusinessChildOutbox::close() {
    // An empty operation takes a place in the chain, so its end means that the operations queued
    // before it are done and the store can be closed.
    auto nothing = []() -> QCoro::Task<> { co_return; };
    co_await _exclusive(nothing);
    co_await _store.close();
}

// Entries that were refused or are kept for review count too, since they are still in the queue.
// The texts are taken by value because the coroutine uses them after it has waited for its turn.
QCoro::Task<bool> BusinessChildOutbox::holdsChange(QString businessId, QString field, QString childId) {
    auto held = [this] { return _entriesLocked(); };
    const QList<PendingBusinessChildMutation> queued = co_await _exclusive(std::move(held));
    co_return std::any_of(queued.begin(), queued.end(), [&](const PendingBusinessChildMutation& mutation) {
        return mutation.businessId == businessId && mutation.field == field && mutation.childId == childId;
    });
}

}  // namespace quorvel_app::offline
