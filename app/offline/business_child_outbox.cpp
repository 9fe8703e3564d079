#include "app/offline/business_child_outbox.h"

#include "app/model/map_reading.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"

#include <QHash>

#include <algorithm>

namespace {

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

bool exactlyTrue(const rt::Map& map, const QString& key) {
    const bool* flag = map.value(key).ifBool();
    return flag && *flag;
}

bool hasIds(const PendingBusinessChildMutation& mutation) {
    return !mutation.businessId.isEmpty() && !mutation.childId.isEmpty();
}

// The applied or failed entry and the stored ones it stands for: the same
// record, queued no later than it (a newer change of the record is another).
bool coveredBy(const PendingBusinessChildMutation& stored, const PendingBusinessChildMutation& mutation,
               const QString& key) {
    return stored.key() == key && stored.createdAt <= mutation.createdAt;
}

}  // namespace

// --- entry -----------------------------------------------------------------

QString PendingBusinessChildMutation::key() const { return businessId + u'/' + field + u'/' + childId; }

PendingBusinessChildMutation PendingBusinessChildMutation::withFailure(QString error, bool permanent) const {
    PendingBusinessChildMutation copy = *this;
    copy.attempts = attempts + 1;
    copy.lastError = std::move(error);
    copy.permanentFailure = permanent;
    return copy;
}

rt::Map PendingBusinessChildMutation::toMap() const {
    return rt::Map{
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
}

PendingBusinessChildMutation PendingBusinessChildMutation::fromMap(const rt::Map& map) {
    PendingBusinessChildMutation mutation;
    mutation.businessId = map_reading::text(map, kBusinessId);
    mutation.field = map_reading::text(map, kField);
    mutation.childId = map_reading::text(map, kChildId);
    const rt::Value restored = BusinessChildOutbox::_restoreDateTimes(map.value(kValue));
    if (const rt::Map* value = restored.ifMap()) mutation.value = *value;
    mutation.isDelete = exactlyTrue(map, kDelete);
    mutation.createdAt = queue_decoding::optionalIsoDate(map, kCreatedAt).value_or(rt::DateTime::utc(0));
    mutation.attempts = map_reading::wholeNumber(map, kAttempts);
    mutation.lastError = map_reading::optionalText(map, kLastError);
    mutation.permanentFailure = exactlyTrue(map, kPermanentFailure);
    return mutation;
}

// --- date-time wrapping ----------------------------------------------------

rt::Value BusinessChildOutbox::_restoreDateTimes(const rt::Value& value) {
    if (const rt::Map* map = value.ifMap()) {
        if (map->size() == 1) {
            if (const QString* text = map->value(kDateTime).ifText()) {
                if (const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(*text)) return parsed->toUtc();
            }
        }
        rt::Map out;
        out.reserve(map->size());
        for (const auto& [key, entry] : *map) out.insert(key, _restoreDateTimes(entry));
        return out;
    }
    if (const rt::List* list = value.ifList()) {
        rt::List out;
        out.reserve(list->size());
        for (const rt::Value& entry : *list) out.append(_restoreDateTimes(entry));
        return out;
    }
    return value;
}

rt::Value BusinessChildOutbox::_wrapDateTimes(const rt::Value& value) {
    if (const rt::DateTime* dateTime = value.ifDateTime())
        return rt::Map{{kDateTime, rt::iso_date::format(dateTime->toUtc())}};
    if (const rt::Map* map = value.ifMap()) {
        rt::Map out;
        out.reserve(map->size());
        for (const auto& [key, entry] : *map) out.insert(key, _wrapDateTimes(entry));
        return out;
    }
    if (const rt::List* list = value.ifList()) {
        rt::List out;
        out.reserve(list->size());
        for (const rt::Value& entry : *list) out.append(_wrapDateTimes(entry));
        return out;
    }
    return value;
}

// --- outbox ----------------------------------------------------------------

BusinessChildOutbox::BusinessChildOutbox(FileWorkspaceStore store) : _store(std::move(store)) {}

QString BusinessChildOutbox::_storageKey() const { return kKeyPrefix + _userId.value_or(QStringLiteral("none")); }

void BusinessChildOutbox::setUserId(const std::optional<QString>& userId) {
    // An id that is blank stays bound as the empty text, unlike the other queues.
    _userId = userId ? std::optional(userId->trimmed()) : std::nullopt;
}

QList<PendingBusinessChildMutation> BusinessChildOutbox::_decode(const std::optional<QString>& text, bool track) {
    const std::function<PendingBusinessChildMutation(const rt::Map&)> reader = &PendingBusinessChildMutation::fromMap;
    const std::function<void(const QString&)> onUnreadable = [this, track](const QString& raw) {
        if (track) _unreadable.note(raw);
    };
    QList<PendingBusinessChildMutation> entries = queue_decoding::decodeQueue(text, reader, onUnreadable);
    entries.removeIf([](const PendingBusinessChildMutation& entry) { return !hasIds(entry); });
    return entries;
}

QCoro::Task<BusinessChildOutbox::MainEntries> BusinessChildOutbox::_readMain() {
    const QString key = _storageKey();
    // Every save follows a read of the same file in the same operation, so what
    // is noted now is exactly what that save must keep aside.
    _unreadable.clear();
    const queue_decoding::QueueFile file = co_await queue_decoding::readQueueFile(_store, key);
    if (file.unreadableFile) _unreadable.noteUnreadableFile();
    MainEntries main{_decode(file.text), false};
    // A file with nothing readable left: the version before the last write is
    // the best there is, rather than an empty queue.
    if (main.entries.isEmpty() && _unreadable.hasPending()) {
        main.entries = _decode(co_await _store.readBackup(key), /*track=*/false);
        main.fromBackup = !main.entries.isEmpty();
    }
    co_return main;
}

QCoro::Task<> BusinessChildOutbox::_save(QList<PendingBusinessChildMutation> entries) {
    const QString key = _storageKey();
    rt::List list;
    list.reserve(entries.size());
    for (const PendingBusinessChildMutation& entry : entries) {
        rt::Map map = entry.toMap();
        map.insert(kValue, _wrapDateTimes(entry.value));
        list.append(std::move(map));
    }
    // Encoding fails before anything is written or set aside.
    const QString text = rt::json::encodeText(list);
    co_await _unreadable.preserve(_store, key);
    co_await _store.write(key, text);
}

QCoro::Task<QList<PendingBusinessChildMutation>> BusinessChildOutbox::_loadLocked() {
    const QString key = _storageKey();
    const MainEntries main = co_await _readMain();

    // Later entries of a key replace earlier ones in place.
    QList<PendingBusinessChildMutation> merged;
    QHash<QString, qsizetype> positions;
    const auto add = [&](const PendingBusinessChildMutation& entry, bool replace) {
        const QString entryKey = entry.key();
        const auto found = positions.constFind(entryKey);
        if (found == positions.constEnd()) {
            positions.insert(entryKey, merged.size());
            merged.append(entry);
        } else if (replace) {
            merged[*found] = entry;
        }
    };
    for (const PendingBusinessChildMutation& entry : main.entries) add(entry, true);

    // Older copies only add records the main file does not hold.
    const QStringList candidates = co_await _store.readRecoveryCandidates(key);
    for (const QString& candidate : candidates)
        for (const PendingBusinessChildMutation& entry : _decode(candidate, /*track=*/false)) add(entry, false);

    if (merged.size() > main.entries.size() || main.fromBackup) co_await _save(merged);
    co_await _store.acknowledgeRecoveryCandidates(key);
    co_return merged;
}

QCoro::Task<QList<PendingBusinessChildMutation>> BusinessChildOutbox::load() {
    return _exclusive([this] { return _loadLocked(); });
}

QCoro::Task<> BusinessChildOutbox::_enqueueLocked(PendingBusinessChildMutation mutation) {
    QList<PendingBusinessChildMutation> entries = (co_await _readMain()).entries;
    const QString key = mutation.key();
    entries.removeIf([&](const PendingBusinessChildMutation& entry) { return entry.key() == key; });
    entries.append(std::move(mutation));
    co_await _save(std::move(entries));
}

QCoro::Task<> BusinessChildOutbox::enqueue(PendingBusinessChildMutation mutation) {
    return _exclusive([this, mutation = std::move(mutation)] { return _enqueueLocked(mutation); });
}

QCoro::Task<> BusinessChildOutbox::_removeNotNewer(PendingBusinessChildMutation mutation) {
    QList<PendingBusinessChildMutation> entries = (co_await _readMain()).entries;
    const QString key = mutation.key();
    entries.removeIf([&](const PendingBusinessChildMutation& entry) { return coveredBy(entry, mutation, key); });
    co_await _save(std::move(entries));
}

QCoro::Task<> BusinessChildOutbox::discard(PendingBusinessChildMutation mutation) {
    return _exclusive([this, mutation = std::move(mutation)] { return _removeNotNewer(mutation); });
}

QCoro::Task<> BusinessChildOutbox::_recordFailure(PendingBusinessChildMutation mutation, QString error,
                                                  bool permanent) {
    const MainEntries main = co_await _readMain();
    QList<PendingBusinessChildMutation> entries = main.entries;
    const QString key = mutation.key();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const PendingBusinessChildMutation& entry) {
        return coveredBy(entry, mutation, key);
    });
    if (found != entries.end()) {
        *found = found->withFailure(error, permanent);
    } else if (!main.fromBackup) {
        co_return;  // the entry went meanwhile: nothing to record
    }
    co_await _save(std::move(entries));
}

QCoro::Task<> BusinessChildOutbox::synchronize(Apply apply, IsPermanent isPermanent) {
    const QList<PendingBusinessChildMutation> queued = co_await load();
    for (const PendingBusinessChildMutation& mutation : queued) {
        std::exception_ptr failure;
        try {
            co_await apply(mutation);
        } catch (...) {
            failure = std::current_exception();
        }
        // Closures are named before they are awaited: GCC 12 destroys the
        // captures of a closure temporary in a co_await expression twice.
        if (!failure) {
            auto removal = [this, mutation] { return _removeNotNewer(mutation); };
            co_await _exclusive(std::move(removal));
            continue;
        }
        bool permanent = false;
        try {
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
    QList<PendingBusinessChildMutation> entries = co_await load();
    entries.removeIf([](const PendingBusinessChildMutation& entry) { return !entry.permanentFailure; });
    co_return entries;
}

QCoro::Task<> BusinessChildOutbox::close() {
    auto nothing = []() -> QCoro::Task<> { co_return; };
    co_await _exclusive(nothing);
    co_await _store.close();
}

QCoro::Task<bool> BusinessChildOutbox::holdsChange(QString businessId, QString field, QString childId) {
    const QList<PendingBusinessChildMutation> queued = co_await load();
    co_return std::any_of(queued.begin(), queued.end(), [&](const PendingBusinessChildMutation& mutation) {
        return mutation.businessId == businessId && mutation.field == field && mutation.childId == childId;
    });
}
