// Writes of the business repository: whole-business and core saves with the
// revision check, single child writes and deletions, product tombstones, and
// the registrations of what the cloud processing is about to write.

#include "app/firebase/firestore_business_repository.h"

#include "app/firebase/firestore_business_repository_internal.h"
#include "platform/runtime/read_ahead.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quorvel_app::firebase {

using cloud_client::DocumentReference;
using cloud_client::DocumentSnapshot;
using cloud_client::FieldValue;
using cloud_client::SetOptions;
using cloud_client::Transaction;
using cloud_client::UpdateData;
using cloud_client::WriteBatch;
using cloud_client::WriteData;
using namespace firestore_business_repository;
using namespace business_repository_internal;

namespace {

const QString kRevision = QStringLiteral("_revision");
const QString kClientUpdatedAt = QStringLiteral("_clientUpdatedAt");
// Marks of records gone from a list that a save keeps before it sorts them out.
constexpr qsizetype kSpareMarks = 1024;

// Keys the cloud processing keeps up to date in documents that exist; a save
// of a known record leaves them alone.
const QStringList& processingOwnedKeys(const QString& field) {
    static const QStringList kProducts{QStringLiteral("stockQuantity"), QStringLiteral("warehouseQuantity"),
                                       QStringLiteral("costLayers")};
    static const QStringList kPurchaseOrders{QStringLiteral("receipts"), QStringLiteral("status")};
    static const QStringList kNone;
    if (field == QLatin1String("products")) return kProducts;
    if (field == QLatin1String("purchaseOrders")) return kPurchaseOrders;
    return kNone;
}

const QString kPurchaseOrders = QStringLiteral("purchaseOrders");

// Lists whose records only the cloud processing writes, as it applies the
// stock commands that make them: a transfer is its dispatch's.
bool processingWritesAll(const QString& field) { return field == QLatin1String("stockTransfers"); }

// An order as a till writes it: what it orders, never what came of it. Its
// receipts, status and each line's received quantity are the processing's,
// worked out from the receipts it recorded, new order or not: a till's copy
// may count a delivery the processing has yet to take, or miss one it took.
rt::Map orderedOnly(rt::Map order) {
    for (const QString& key : processingOwnedKeys(kPurchaseOrders)) order.remove(key);
    if (const rt::List* lines = order.value(QStringLiteral("lines")).ifList()) {
        rt::List ordered;
        ordered.reserve(lines->size());
        for (const rt::Value& line : *lines) {
            rt::Value copy = line;
            if (copy.isMap()) copy.asMap().remove(QStringLiteral("receivedQuantity"));
            ordered.append(std::move(copy));
        }
        order.insert(QStringLiteral("lines"), std::move(ordered));
    }
    return order;
}

// The hash by which the cloud's copy of a record is known: of what a till
// writes of it. An order whose receipts or received quantities differ from
// the cloud's (the processing's, after its answer) is still the same order.
QString cloudHash(RecordHashCache::Records& records, const QString& field, const QString& childId,
                  const rt::Map& record) {
    return field == kPurchaseOrders ? records.hashOf(childId, orderedOnly(record)) : records.hashOf(childId, record);
}

// The id of a workspace map: its text "id" as it is; none when it is not text
// or blank.
std::optional<QString> workspaceId(const rt::Map& workspace) {
    const QString* id = workspace.value(QStringLiteral("id")).ifText();
    if (!id || id->trimmed().isEmpty()) return std::nullopt;
    documentSegment(*id);
    return *id;
}

// The workspace map as the core document holds it, before the child lists are
// cleared: without "id" and "_catalogSyncCursor", with the owner and the schema.
rt::Map coreBase(const rt::Map& workspace, const QString& ownerId) {
    rt::Map base;
    base.reserve(workspace.size() + 2);
    for (const auto& [key, value] : workspace)
        if (key != QLatin1String("id") && key != QLatin1String("_catalogSyncCursor")) base.insert(key, value);
    base.insert(QStringLiteral("ownerId"), ownerId);
    base.insert(QStringLiteral("_schemaVersion"), 2);
    return base;
}

// The core payload of a save: the child lists removed from the document, so
// the embedded arrays of an older form disappear at the first save.
WriteData corePayload(const rt::Map& base) {
    WriteData payload(base);
    for (const QString& field : childFieldNames()) payload.insert(field, FieldValue::deleteField());
    return payload;
}

// One child write of a whole-business save.
struct ChildMutation {
    DocumentReference document;
    WriteData data;
    bool merge = false;
};
using ChildMutations = std::vector<ChildMutation>;

// A record as written: for a record the cloud already has, without the keys
// the processing owns, merged.
ChildMutation recordWrite(DocumentReference document, const QString& field, const rt::Map& record, bool known) {
    if (field == kPurchaseOrders) return {std::move(document), WriteData(orderedOnly(record)), true};
    rt::Map copy = record;
    const QStringList& owned = processingOwnedKeys(field);
    const bool merge = known && !owned.isEmpty();
    if (merge)
        for (const QString& key : owned) copy.remove(key);
    WriteData data(copy);
    if (field == QLatin1String("products")) data.insert(kSyncUpdatedAt, FieldValue::serverTimestamp());
    return {std::move(document), std::move(data), merge};
}

// A walk over a long list of records reads a few bytes of each, a record's
// size apart: how far ahead of its place it asks for the next ones.
constexpr qsizetype kReadAhead = 32;

SetOptions setOptions(bool merge) { return merge ? SetOptions::mergeAll() : SetOptions::overwrite(); }

bool isStateError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const rt::StateError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// One attempt of the core transaction of a whole save: check the revision,
// set the core and the child writes that travel with it.
QCoro::Task<qint64> coreAttempt(Transaction& transaction, DocumentReference core, QString businessId,
                                qint64 localRevision, std::shared_ptr<const WriteData> payload,
                                std::shared_ptr<const ChildMutations> writes,
                                bool requireDocument) {
    const DocumentSnapshot snapshot = co_await transaction.get(core);
    if (requireDocument && !snapshot.exists()) throw MissingBusinessParentException(businessId);
    std::optional<rt::Map> cloudCore;
    if (snapshot.exists()) cloudCore = snapshot.data();
    const qint64 revision = FirestoreBusinessRepository::nextRevision(businessId, cloudCore, localRevision);
    WriteData data = *payload;
    data.insert(kRevision, revision);
    data.insert(kClientUpdatedAt, FieldValue::serverTimestamp());
    transaction.set(core, std::move(data), SetOptions::mergeAll());
    for (const ChildMutation& write : *writes) transaction.set(write.document, write.data, setOptions(write.merge));
    co_return revision;
}

// Creates the core document unless it exists already; true when it created it.
QCoro::Task<bool> createAttempt(Transaction& transaction, DocumentReference core,
                                std::shared_ptr<const WriteData> payload) {
    const DocumentSnapshot snapshot = co_await transaction.get(core);
    if (snapshot.exists()) co_return false;
    transaction.set(core, *payload);
    co_return true;
}

}  // namespace

// ---- revision ----

qint64 FirestoreBusinessRepository::nextRevision(const QString& businessId, const std::optional<rt::Map>& cloudCore,
                                                 qint64 localRevision) {
    const qint64 cloudRevision = cloudCore ? wholeNumberOf(cloudCore->value(kRevision)) : 0;
    if (cloudRevision != localRevision)
        throw rt::StateError(QStringLiteral("Business %1 changed in the cloud after it was loaded.").arg(businessId));
    return localRevision + 1;
}

// ---- list saves ----

namespace {

// Saves each item in order; `save` takes one and skips what is no business.
template <typename Items, typename Save>
QCoro::Task<QHash<QString, qint64>> saveEach(Items items, Save save) {
    QHash<QString, qint64> revisions;
    for (const auto& item : items) {
        std::exception_ptr failure;
        std::optional<BusinessRevision> saved;
        try {
            auto saving = save(item);
            saved = co_await std::move(saving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) throw BusinessSaveException(failure, rt::errorText(failure), revisions, isStateError(failure));
        if (saved) revisions.insert(saved->businessId, saved->revision);
    }
    co_return revisions;
}

const rt::Map& mapOrEmpty(const rt::Value& item) {
    static const rt::Map kEmpty;
    const rt::Map* map = item.ifMap();
    return map ? *map : kEmpty;
}

}  // namespace

QCoro::Task<QHash<QString, qint64>> FirestoreBusinessRepository::saveBusinesses(rt::List workspaces) {
    const auto alive = weak_from_this().lock();
    auto save = [this](const rt::Value& workspace) { return saveBusiness(mapOrEmpty(workspace)); };
    QCoro::Task<QHash<QString, qint64>> run = saveEach(std::move(workspaces), std::move(save));
    QHash<QString, qint64> revisions = co_await std::move(run);
    co_return revisions;
}

QCoro::Task<QHash<QString, qint64>> FirestoreBusinessRepository::saveWorkspaces(QList<BusinessWorkspace> businesses) {
    const auto alive = weak_from_this().lock();
    auto save = [this](const BusinessWorkspace& business) {
        return saveBusiness(business.toMapWithoutLongLists(), business);
    };
    QCoro::Task<QHash<QString, qint64>> run = saveEach(std::move(businesses), std::move(save));
    QHash<QString, qint64> revisions = co_await std::move(run);
    co_return revisions;
}

QCoro::Task<QHash<QString, qint64>> FirestoreBusinessRepository::saveBusinessCores(rt::List workspaces) {
    const auto alive = weak_from_this().lock();
    auto save = [this](const rt::Value& workspace) { return saveBusinessCore(mapOrEmpty(workspace)); };
    QCoro::Task<QHash<QString, qint64>> run = saveEach(std::move(workspaces), std::move(save));
    QHash<QString, qint64> revisions = co_await std::move(run);
    co_return revisions;
}

// ---- core save ----

QCoro::Task<std::optional<BusinessRevision>> FirestoreBusinessRepository::saveBusinessCore(rt::Map workspace) {
    const auto alive = weak_from_this().lock();
    const std::optional<QString> id = workspaceId(workspace);
    if (!id) co_return std::optional<BusinessRevision>();
    const qint64 localRevision = wholeNumberOf(workspace.value(kRevision));
    const QString coreHash = normalizedBusinessCoreHash(workspace);
    const auto known = _coreHashes.constFind(*id);
    if (known != _coreHashes.constEnd() && *known == coreHash)
        co_return std::optional<BusinessRevision>(BusinessRevision{*id, localRevision});

    const DocumentReference core = _coreDocument(*id);
    auto payload = std::make_shared<const WriteData>(corePayload(coreBase(workspace, _ownerId)));
    auto writes = std::make_shared<const ChildMutations>();
    const QString businessId = *id;
    auto attempt = [core, businessId, localRevision, payload, writes](Transaction& transaction) {
        return coreAttempt(transaction, core, businessId, localRevision, payload, writes, true);
    };
    const qint64 revision = co_await _db.runTransaction(std::move(attempt), _options.transaction);
    _knownBusinessIds.insert(businessId);
    _coreHashes.insert(businessId, coreHash);
    co_return std::optional<BusinessRevision>(BusinessRevision{businessId, revision});
}

// ---- whole save ----

QCoro::Task<std::optional<BusinessRevision>> FirestoreBusinessRepository::_createBusiness(QString businessId,
                                                                                          rt::Map workspace,
                                                                                          rt::Map createPayload,
                                                                                          QString coreHash,
                                                                                          std::optional<BusinessWorkspace> typed) {
    const auto alive = weak_from_this().lock();
    WriteData data(createPayload);
    data.insert(kRevision, 1);
    data.insert(kClientUpdatedAt, FieldValue::serverTimestamp());
    auto payload = std::make_shared<const WriteData>(std::move(data));
    const DocumentReference core = _coreDocument(businessId);
    auto attempt = [core, payload](Transaction& transaction) { return createAttempt(transaction, core, payload); };
    const bool created = co_await _db.runTransaction(std::move(attempt), _options.transaction);
    _knownBusinessIds.insert(businessId);
    if (created) {
        FieldHashes empty;
        for (const QString& field : childFieldNames()) empty.insert(field, ChildHashes());
        _childHashes.insert(businessId, empty);
        _coreHashes.insert(businessId, coreHash);
        workspace.insert(kRevision, 1);
    }
    // A business another terminal created meanwhile is saved like any known
    // one: its cloud state is read and the revision check applies.
    auto save = saveBusiness(std::move(workspace), std::move(typed));
    std::optional<BusinessRevision> saved = co_await std::move(save);
    co_return saved;
}

namespace {

// The writes of one child list of a whole save, added to `writes`, and the
// hashes that differ from the known ones once they land.
QHash<QString, QString> childListWrites(const ChildField& child, const cloud_client::CollectionReference& collection,
                                        const QHash<QString, QString>& knownHashes,
                                        RecordHashCache::Records& recordHashes, const rt::Map& workspace,
                                        const std::optional<BusinessWorkspace>& typed, ChildMutations& writes) {
    // Documents are never deleted by a whole save: they may belong to pages
    // not loaded yet. So the known hashes stay, and the records' own
    // replace them. Only those are collected: a copy of the known hashes
    // would cost as much as the list is long, however little changed.
    QHash<QString, QString> hashes;
    const bool isSales = child.field == QLatin1String("recentSales");
    // One record by its id and hash; its map is asked for only to write
    // it. True when the cloud holds that hash.
    auto take = [&](const QString& childId, const QString& hash, const auto& mapOf, bool mayHaveReturns) {
        const auto knownHash = knownHashes.constFind(childId);
        const bool isKnown = knownHash != knownHashes.constEnd();
        const bool unchanged = isKnown && *knownHash == hash;
        // Once the writes land, the cloud holds for each id the last record
        // written under it, and what it held for the rest.
        if (!unchanged) hashes.insert(childId, hash);
        if (processingWritesAll(child.field)) return unchanged;
        if (isSales) {
            // Sales belong to the cloud processing; only their returns travel.
            if (!mayHaveReturns || !isKnown) return unchanged;
            const rt::Map& record = mapOf();
            const rt::List* returns = record.value(QStringLiteral("returns")).ifList();
            if (returns && !returns->isEmpty())
                writes.push_back({collection.document(documentSegment(childId)),
                                  WriteData(rt::Map{{QStringLiteral("returns"), *returns}}), true});
            return unchanged;
        }
        if (!unchanged)
            writes.push_back(
                recordWrite(collection.document(documentSegment(childId)), child.field, mapOf(), isKnown));
        return unchanged;
    };
    // Records that carry a change mark seen at an earlier save are taken
    // as they were then, without their map or their hash; those the cloud
    // held then, against the same known hashes, are not even looked up. A
    // list found all so, and untouched since, is not walked at all.
    auto takeMarked = [&](const auto& records, ChangeMark listMark) {
        using Record = std::decay_t<decltype(records.front())>;
        const quint64 generation = recordHashes.knownGeneration(knownHashes);
        const RecordHashCache::Records::ListState list{listMark.value, records.constData(), records.size()};
        if (recordHashes.allKnown(list, generation)) return;
        const size_t writesBefore = writes.size();
        for (qsizetype i = 0; i < records.size(); ++i) {
            const Record& record = records[i];
            if (i + kReadAhead < records.size()) rt::readAhead(&records[i + kReadAhead].changeMark);
            std::optional<rt::Map> map;
            auto mapOf = [&]() -> const rt::Map& {
                if (!map) map = record.toMap();
                return *map;
            };
            bool mayHaveReturns = false;
            if constexpr (std::is_same_v<Record, SaleRecord>) mayHaveReturns = !record.returns.isEmpty();
            const quint64 mark = record.changeMark.value;
            if (RecordHashCache::Records::Marked* seen = mark ? recordHashes.marked(mark) : nullptr) {
                if (seen->knownAt == generation && !mayHaveReturns) continue;
                seen->knownAt = take(seen->childId, seen->hash, mapOf, mayHaveReturns) ? generation : 0;
                continue;
            }
            const BusinessChildId childId = businessChildIdOf(child.field, mapOf(), i);
            const QString hash = cloudHash(recordHashes, child.field, childId.id, mapOf());
            if (mark && !childId.positional) recordHashes.noteMarked(mark, childId.id, hash);
            take(childId.id, hash, mapOf, mayHaveReturns);
        }
        if (recordHashes.markCount() > 2 * records.size() + kSpareMarks) {
            std::vector<quint64> live;
            live.reserve(size_t(records.size()));
            for (const Record& record : records)
                if (record.changeMark.value) live.push_back(record.changeMark.value);
            recordHashes.keepMarks(live);
        }
        if (writes.size() == writesBefore && hashes.isEmpty()) recordHashes.noteAllKnown(list, generation);
    };
    if (typed && child.field == QLatin1String("products")) {
        takeMarked(typed->products, typed->productsMark);
    } else if (typed && isSales) {
        takeMarked(typed->recentSales, typed->salesMark);
    } else {
        const rt::List records = listOrNone(workspace.value(child.field)).value_or(rt::List());
        for (qsizetype i = 0; i < records.size(); ++i) {
            const rt::Map* record = records[i].ifMap();
            if (!record) continue;
            const QString childId = normalizedBusinessChildId(child.field, *record, i);
            take(childId, cloudHash(recordHashes, child.field, childId, *record),
                 [record]() -> const rt::Map& { return *record; },
                 true);
        }
    }
    return hashes;
}

}  // namespace

QCoro::Task<std::optional<BusinessRevision>> FirestoreBusinessRepository::saveBusiness(
    rt::Map workspace, std::optional<BusinessWorkspace> typed) {
    const auto alive = weak_from_this().lock();
    const std::optional<QString> id = workspaceId(workspace);
    if (!id) co_return std::optional<BusinessRevision>();
    const QString businessId = *id;
    const qint64 localRevision = wholeNumberOf(workspace.value(kRevision));
    const DocumentReference core = _coreDocument(businessId);
    const QString coreHash = normalizedBusinessCoreHash(workspace);
    const rt::Map base = coreBase(workspace, _ownerId);

    if (!_knownBusinessIds.contains(businessId)) {
        auto create = _createBusiness(businessId, std::move(workspace), normalizedBusinessCreatePayload(base), coreHash,
                                      std::move(typed));
        std::optional<BusinessRevision> created = co_await std::move(create);
        co_return created;
    }
    co_await ensurePersistedState(businessId, core);

    const bool coreChanged = _coreHashes.value(businessId) != coreHash || !_coreHashes.contains(businessId);
    // The hashes that change once the writes land, by field.
    FieldHashes changed;
    ChildMutations writes;
    {
        const FieldHashes known = _childHashes.value(businessId);
        for (const ChildField& child : childFields()) {
            if (child.field == QLatin1String("auditLog")) continue;
            changed.insert(child.field,
                           childListWrites(child, core.collection(child.collection), known.value(child.field),
                                           _recordHashes.records(businessId, child.field), workspace, typed, writes));
        }
    }

    if (!coreChanged && writes.empty())
        co_return std::optional<BusinessRevision>(BusinessRevision{businessId, localRevision});

    // All but the last batch go first; the last one travels with the core, so
    // a small change lands together with its revision.
    const size_t inTransaction = std::min(writes.size(), static_cast<size_t>(kWritesPerCommit));
    const size_t ahead = writes.size() - inTransaction;
    for (size_t start = 0; start < ahead; start += static_cast<size_t>(kWritesPerCommit)) {
        WriteBatch batch = _db.batch();
        const size_t stop = std::min(ahead, start + static_cast<size_t>(kWritesPerCommit));
        for (size_t i = start; i < stop; ++i)
            batch.set(writes[i].document, writes[i].data, setOptions(writes[i].merge));
        co_await batch.commit();
    }
    auto withCore =
        std::make_shared<const ChildMutations>(writes.begin() + static_cast<std::ptrdiff_t>(ahead), writes.end());
    auto payload = std::make_shared<const WriteData>(corePayload(base));
    auto attempt = [core, businessId, localRevision, payload, withCore](Transaction& transaction) {
        return coreAttempt(transaction, core, businessId, localRevision, payload, withCore, false);
    };
    const qint64 revision = co_await _db.runTransaction(std::move(attempt), _options.transaction);
    // Taken in place, so that no copy of a long list's hashes is made: the
    // save holds no other reference to them by now.
    FieldHashes& held = _childHashes[businessId];
    for (auto field = changed.cbegin(); field != changed.cend(); ++field)
        _recordHashes.records(businessId, field.key()).takeKnownChanges(held[field.key()], field.value());
    _coreHashes.insert(businessId, coreHash);
    co_return std::optional<BusinessRevision>(BusinessRevision{businessId, revision});
}

QCoro::Task<> FirestoreBusinessRepository::ensurePersistedState(QString businessId, DocumentReference core) {
    const auto alive = weak_from_this().lock();
    if (_childHashes.contains(businessId) && _coreHashes.contains(businessId)) co_return;
    QCoro::Task<DocumentSnapshot> coreRead = core.get();
    std::vector<QCoro::Task<cloud_client::QuerySnapshot>> reads;
    reads.reserve(static_cast<size_t>(childFields().size()));
    for (const ChildField& child : childFields()) reads.push_back(core.collection(child.collection).get());
    std::exception_ptr failure;
    DocumentSnapshot coreSnapshot;
    try {
        coreSnapshot = co_await std::move(coreRead);
    } catch (...) {
        failure = std::current_exception();
    }
    std::vector<cloud_client::QuerySnapshot> collections;
    try {
        collections = co_await awaitAll(std::move(reads));
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);

    FieldHashes hashes;
    for (qsizetype i = 0; i < childFields().size(); ++i) {
        ChildHashes field;
        for (const DocumentSnapshot& document : collections[static_cast<size_t>(i)].documents()) {
            rt::Map data = document.data();
            data.remove(kOrder);
            data.remove(kSyncUpdatedAt);
            field.insert(document.id(), _contentHash(businessId, childFields()[i].field, document.id(), data));
        }
        hashes.insert(childFields()[i].field, field);
    }
    _childHashes.insert(businessId, hashes);
    _coreHashes.insert(businessId, normalizedBusinessCoreHash(withLeadingKey(QStringLiteral("id"), core.id(),
                                                                             coreSnapshot.data())));
}

// ---- single records ----

QCoro::Task<> FirestoreBusinessRepository::saveBusinessChild(QString businessId, QString field, rt::Map record) {
    const auto alive = weak_from_this().lock();
    if (field == QLatin1String("auditLog")) throw rt::StateError(QStringLiteral("Audit entries are created by the server."));
    const std::optional<QString> collection = childCollection(field);
    if (!collection) throw unknownCollection(field);
    const QString childId = normalizedBusinessChildId(field, record, 0);
    const DocumentReference document = _childCollection(businessId, *collection).document(documentSegment(childId));

    if (field == QLatin1String("recentSales")) {
        const rt::List returns = listOrNone(record.value(QStringLiteral("returns"))).value_or(rt::List());
        const rt::List credits = listOrNone(record.value(QStringLiteral("creditPayments"))).value_or(rt::List());
        UpdateData changes;
        changes.insert(cloud_client::FieldPath::fromSegments({QStringLiteral("returns")}), returns);
        changes.insert(cloud_client::FieldPath::fromSegments({QStringLiteral("creditPayments")}), credits);
        co_await document.update(std::move(changes));
        co_return;
    }

    if (processingWritesAll(field)) co_return;
    const bool known = _childHashes.value(businessId).value(field).contains(childId);
    ChildMutation write = recordWrite(document, field, record, known);
    co_await document.set(std::move(write.data), setOptions(write.merge));
    _childHashes[businessId][field].insert(childId, _contentHash(businessId, field, childId, record));
}

cloud_client::WriteData FirestoreBusinessRepository::_tombstone(const QString& childId, const rt::Map& product) const {
    const rt::DateTime expiry = _clock.nowUtc().addSeconds(kTombstoneLifetimeSeconds);
    WriteData tombstone;
    tombstone.insert(QStringLiteral("productId"), childId);
    tombstone.insert(QStringLiteral("productCode"), product.value(QStringLiteral("productCode")));
    tombstone.insert(QStringLiteral("deletedAt"), FieldValue::serverTimestamp());
    tombstone.insert(QStringLiteral("deletedBy"), _ownerId);
    tombstone.insert(QStringLiteral("expireAt"), rt::Timestamp::fromDateTime(expiry));
    return tombstone;
}

QCoro::Task<> FirestoreBusinessRepository::deleteBusinessChild(QString businessId, QString field, rt::Map record) {
    const auto alive = weak_from_this().lock();
    const std::optional<QString> collection = childCollection(field);
    if (!collection) throw unknownCollection(field);
    const QString childId = normalizedBusinessChildId(field, record, 0);
    const DocumentReference document = _childCollection(businessId, *collection).document(documentSegment(childId));
    if (field == QLatin1String("products")) {
        WriteBatch batch = _db.batch();
        batch.deleteDocument(document);
        batch.set(_childCollection(businessId, QStringLiteral("productDeletions")).document(childId),
                  _tombstone(childId, record));
        co_await batch.commit();
    } else {
        co_await document.deleteDocument();
    }
    _recordHashes.forget(businessId, field, childId);
    const auto business = _childHashes.find(businessId);
    if (business != _childHashes.end()) {
        const auto hashes = business->find(field);
        if (hashes != business->end()) hashes->remove(childId);
    }
}

QCoro::Task<> FirestoreBusinessRepository::deleteProductsInBatches(QString businessId,
                                                                   std::function<void(const QStringList&)> onBatch,
                                                                   rt::List products) {
    const auto alive = weak_from_this().lock();
    const cloud_client::CollectionReference productDocuments = _childCollection(businessId, QStringLiteral("products"));
    const cloud_client::CollectionReference tombstones =
        _childCollection(businessId, QStringLiteral("productDeletions"));
    for (qsizetype start = 0; start < products.size(); start += kProductsPerDeleteBatch) {
        const qsizetype stop = std::min(products.size(), start + kProductsPerDeleteBatch);
        WriteBatch batch = _db.batch();
        QStringList ids;
        for (qsizetype i = start; i < stop; ++i) {
            const rt::Map* product = products[i].ifMap();
            if (!product) continue;
            const QString childId = normalizedBusinessChildId(QStringLiteral("products"), *product, 0);
            batch.deleteDocument(productDocuments.document(documentSegment(childId)));
            batch.set(tombstones.document(childId), _tombstone(childId, *product));
            ids.append(childId);
        }
        co_await batch.commit();
        for (const QString& id : ids) _recordHashes.forget(businessId, QStringLiteral("products"), id);
        const auto business = _childHashes.find(businessId);
        if (business != _childHashes.end()) {
            const auto hashes = business->find(QStringLiteral("products"));
            if (hashes != business->end())
                for (const QString& id : ids) hashes->remove(id);
        }
        if (onBatch) onBatch(ids);
    }
}

// ---- registrations ----

void FirestoreBusinessRepository::_registerHashes(const QString& businessId, const QString& field,
                                                  const rt::List& records, bool byPosition) {
    const auto business = _childHashes.find(businessId);
    if (business == _childHashes.end()) return;
    ChildHashes& hashes = (*business)[field];
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (const rt::Map* record = records[i].ifMap()) {
            const QString childId = normalizedBusinessChildId(field, *record, byPosition ? i : 0);
            hashes.insert(childId, _contentHash(businessId, field, childId, *record));
        }
    }
}

QString FirestoreBusinessRepository::_contentHash(const QString& businessId, const QString& field,
                                                  const QString& childId, const rt::Map& record) {
    if (field == QLatin1String("auditLog")) return normalizedBusinessContentHash(record);
    return cloudHash(_recordHashes.records(businessId, field), field, childId, record);
}

FirestoreBusinessRepository::ProductSnapshotHashes FirestoreBusinessRepository::productSnapshotHashing(
    const QString& businessId) {
    ProductSnapshotHashes work;
    work.known = _recordHashes.records(businessId, QStringLiteral("products")).entries();
    return work;
}

void FirestoreBusinessRepository::hashProductSnapshot(ProductSnapshotHashes& work, const rt::List& products) {
    work.fresh.reserve(products.size());
    work.hashes.reserve(products.size());
    for (qsizetype i = 0; i < products.size(); ++i) {
        if (const rt::Map* product = products[i].ifMap()) {
            const QString childId = normalizedBusinessChildId(QStringLiteral("products"), *product, i);
            work.hashes.insert(childId, RecordHashCache::Records::hashInto(work.fresh, work.known, childId, *product));
        }
    }
    work.known = {};
}

FirestoreBusinessRepository::ProductSnapshotHashes FirestoreBusinessRepository::registerProductSnapshot(
    const QString& businessId, ProductSnapshotHashes hashes) {
    ProductSnapshotHashes replaced;
    replaced.known = std::move(hashes.known);
    replaced.fresh =
        _recordHashes.records(businessId, QStringLiteral("products")).takeEntries(std::move(hashes.fresh));
    replaced.hashes = std::exchange(_childHashes[businessId][QStringLiteral("products")], std::move(hashes.hashes));
    return replaced;
}

void FirestoreBusinessRepository::registerProductSnapshot(const QString& businessId, const rt::List& products) {
    ProductSnapshotHashes work = productSnapshotHashing(businessId);
    hashProductSnapshot(work, products);
    (void)registerProductSnapshot(businessId, std::move(work));
}

void FirestoreBusinessRepository::registerPendingInventoryProducts(const QString& businessId,
                                                                   const rt::List& products) {
    _registerHashes(businessId, QStringLiteral("products"), products, false);
}

void FirestoreBusinessRepository::registerPendingInventoryAuditEntries(const QString& businessId,
                                                                       const rt::List& entries) {
    _registerHashes(businessId, QStringLiteral("auditLog"), entries, true);
}

void FirestoreBusinessRepository::registerPendingInventoryDocument(const QString& businessId, const QString& field,
                                                                   const rt::Map& record) {
    _registerHashes(businessId, field, rt::List{record}, false);
}

void FirestoreBusinessRepository::registerPendingCheckout(const rt::List& auditEntries, const QString& businessId,
                                                          const rt::List& products, const rt::Map& sale) {
    if (!_childHashes.contains(businessId)) return;
    _registerHashes(businessId, QStringLiteral("products"), products, false);
    _registerHashes(businessId, QStringLiteral("recentSales"), rt::List{sale}, false);
    _registerHashes(businessId, QStringLiteral("auditLog"), auditEntries, true);
}

}  // namespace quorvel_app::firebase
