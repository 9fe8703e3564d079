// Reads of the business repository: loading and hydrating workspaces, paging
// older records, single records, summaries and day queries.

#include "app/firebase/firestore_business_repository.h"

#include "app/firebase/firestore_business_repository_internal.h"
#include "app/model/business_time.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/off_thread.h"

#include <algorithm>

namespace quorvel_app::firebase {

using cloud_client::CollectionReference;
using cloud_client::DocumentReference;
using cloud_client::DocumentSnapshot;
using cloud_client::FieldPath;
using cloud_client::Operator;
using cloud_client::Query;
using cloud_client::QuerySnapshot;
using namespace firestore_business_repository;
using namespace business_repository_internal;

// ---- errors ----

BusinessSaveException::BusinessSaveException(std::exception_ptr cause, const QString& causeText,
                                             QHash<QString, qint64> revisions, bool conflict)
    : rt::Error(QStringLiteral("Business save failed: ") + causeText),
      _cause(std::move(cause)),
      _causeText(causeText),
      _revisions(std::move(revisions)),
      _conflict(conflict) {}

// The base class is initialised before _businessId, so the message is formatted from businessId
// while it still holds its text; only then is it moved into the member.
MissingBusinessParentException::MissingBusinessParentException(QString businessId)
    : rt::Error(QStringLiteral("Business %1 has not been created yet.").arg(businessId)),
      _businessId(std::move(businessId)) {}

BusinessArgumentError::BusinessArgumentError(QString argumentName, rt::Value invalidValue, QString message)
    : rt::Error(std::move(message)), _argumentName(std::move(argumentName)), _invalidValue(std::move(invalidValue)) {}

// ---- construction ----

FirestoreBusinessRepository::FirestoreBusinessRepository(QString ownerId, cloud_client::Firestore db,
                                                         rt::Clock& clock, Options options)
    : _ownerId(std::move(ownerId)), _db(std::move(db)), _clock(clock), _options(options) {}

CollectionReference FirestoreBusinessRepository::businessCollection() const {
    return _db.collection(QStringLiteral("businesses"));
}

// The returned function holds its own copy of the database handle and not `this`, so calling it
// doesn't depend on the repository still existing. Each call takes a fresh reading: the count of
// answered requests, and whether at least one is still waiting.
std::function<rt::WorkProgress()> FirestoreBusinessRepository::cloudProgress() const {
    return [db = _db] {
        const cloud_client::RequestActivity activity = db.requestActivity();
        return rt::WorkProgress{activity.answered, activity.waiting > 0};
    };
}

DocumentReference FirestoreBusinessRepository::_coreDocument(const QString& businessId) const {
    return businessCollection().document(documentSegment(businessId));
}

// Goes through _coreDocument, so the business id gets the same documentSegment treatment here as
// for the core itself. Document ids below the collection are left to the caller.
CollectionReference FirestoreBusinessRepository::_childCollection(const QString& businessId,
                                                                  const QString& collection) const {
    return _coreDocument(businessId).collection(collection);
}

// ---- loading businesses ----

QCoro::Task<rt::List> FirestoreBusinessRepository::loadBusinesses(std::optional<rt::List> cachedBusinesses) {
    // Kept in the coroutine frame until the coroutine ends, so the members used after a co_await
    // still exist. When no shared_ptr owns the object, lock() gives null instead of throwing;
    // nothing is held then, and the owner must outlast the task itself.
    const auto alive = weak_from_this().lock();
    const Query owned = businessCollection().where(QStringLiteral("ownerId"), Operator::Equal, _ownerId);
    const QuerySnapshot snapshot = co_await owned.get();
    // Recorded before hydration starts, so the ids found by the query stay known even if reading
    // one of the businesses fails later.
    for (const DocumentSnapshot& document : snapshot.documents()) _knownBusinessIds.insert(document.id());

    // Index of the cached maps by id. Entries that are not maps, or whose id is not text, are
    // passed over; when two share an id, the later one replaces the earlier. A business without an
    // entry is hydrated with no local copy.
    QHash<QString, rt::Map> cached;
    if (cachedBusinesses) {
        for (const rt::Value& item : *cachedBusinesses) {
            const rt::Map* map = item.ifMap();
            if (!map) continue;
            if (const QString* id = map->value(QStringLiteral("id")).ifText()) cached.insert(*id, *map);
        }
    }
    // QCoro tasks start running when they are created, so the businesses are hydrated side by side
    // and awaitAll only gathers the results. Each task gets its own copy of the snapshot and of
    // the cached map, so none depends on the locals of this loop.
    std::vector<QCoro::Task<rt::Map>> hydrations;
    hydrations.reserve(snapshot.documents().size());
    for (const DocumentSnapshot& document : snapshot.documents()) {
        const auto found = cached.constFind(document.id());
        std::optional<rt::Map> local;
        if (found != cached.constEnd()) local = *found;
        hydrations.push_back(hydrateBusiness(document, std::move(local)));
    }
    const std::vector<rt::Map> hydrated = co_await awaitAll(std::move(hydrations));
    rt::List out;
    out.reserve(static_cast<qsizetype>(hydrated.size()));
    for (const rt::Map& map : hydrated) out.append(map);
    co_return out;
}

QCoro::Task<std::optional<rt::Map>> FirestoreBusinessRepository::loadBusiness(QString businessId,
                                                                              std::optional<rt::Map> localWorkspace) {
    const auto alive = weak_from_this().lock();
    const QString id = businessId.trimmed();
    // A blank id ends here without a request, because it could not name a document.
    if (id.isEmpty()) co_return std::optional<rt::Map>();
    const DocumentReference core = _coreDocument(id);
    const DocumentSnapshot snapshot = co_await core.get();
    // A document that exists but has no fields is treated like a missing one, and its id is not
    // added to _knownBusinessIds.
    if (!snapshot.exists() || snapshot.data().isEmpty()) co_return std::optional<rt::Map>();
    _knownBusinessIds.insert(id);
    rt::Map hydrated = co_await hydrateBusiness(snapshot, std::move(localWorkspace));
    co_return std::optional<rt::Map>(std::move(hydrated));
}

// ---- hydration ----

QCoro::Task<rt::Map> FirestoreBusinessRepository::hydrateBusiness(DocumentSnapshot core,
                                                                    std::optional<rt::Map> localWorkspace) {
    const auto alive = weak_from_this().lock();
    const QString businessId = core.id();
    rt::Map result;
    result.reserve(core.data().size() + 2);
    result.insert(QStringLiteral("id"), businessId);
    for (const auto& [key, value] : core.data()) result.insert(key, value);

    // Decides in _hydrateField whether a child collection may replace the value embedded in the
    // core. With _schemaVersion 2 the collection's rows are placed; with 1 most fields keep the
    // core's own list, and only products and sales are taken from their collections.
    const bool currentForm = wholeNumberOf(core.data().value(QStringLiteral("_schemaVersion"))) > 1;
    const DocumentReference coreReference = core.reference();

    // One step per child field, all running at once. Each step receives the value the core
    // document itself holds for its field, which _hydrateProducts needs as the fallback for an
    // empty products collection.
    std::vector<QCoro::Task<FieldOutcome>> steps;
    steps.reserve(static_cast<size_t>(childFields().size()));
    for (const ChildField& child : childFields())
        steps.push_back(_hydrateField(businessId, coreReference, child, currentForm, localWorkspace,
                                      result.value(child.field)));
    const std::vector<FieldOutcome> outcomes = co_await awaitAll(std::move(steps));

    FieldHashes hashes;
    // Outcomes are matched to fields by position: steps were pushed in the order of childFields()
    // and awaitAll must give the results back in that same order.
    for (qsizetype i = 0; i < childFields().size(); ++i) {
        const ChildField& child = childFields()[i];
        const FieldOutcome& outcome = outcomes[static_cast<size_t>(i)];
        // Hashes are recorded even when the list is not placed. They describe the documents held
        // in the child collection, which is what a later save compares with, and not the list the
        // workspace shows.
        hashes.insert(child.field, outcome.hashes);
        // Without `place` the core document's own value for the field, or its absence, stays in
        // the result.
        if (outcome.place) result.insert(child.field, outcome.list);
        if (outcome.catalogCursor) result.insert(QStringLiteral("_catalogSyncCursor"), *outcome.catalogCursor);
    }
    // Both tables are replaced as a whole, and only once all the steps have succeeded. A failed
    // read throws at the await above and leaves the hashes of the previous load in force.
    _childHashes.insert(businessId, hashes);
    _coreHashes.insert(businessId, normalizedBusinessCoreHash(result));
    co_return result;
}

QCoro::Task<FirestoreBusinessRepository::FieldOutcome> FirestoreBusinessRepository::_hydrateProducts(
    DocumentReference core, rt::Map local, rt::Value coreValue) {
    const auto alive = weak_from_this().lock();
    // Only a core value that is a list counts as an embedded catalogue; anything else means there
    // is no fallback.
    std::optional<rt::List> legacy;
    if (const rt::List* embedded = coreValue.ifList()) legacy = *embedded;
    const IncrementalProducts loaded = co_await loadIncrementalProducts(core, std::move(local), std::move(legacy));
    const QString businessId = core.id();
    // Every product of a large shop is hashed: on a worker, against the
    // hashes known when it began (as a product snapshot is).
    auto hashing = rt::offThread([work = productSnapshotHashing(businessId), products = loaded.products]() mutable {
        // Works only on what was moved or copied into the lambda. productSnapshotHashing ran on
        // the calling thread while the lambda was being built, so the worker touches no member of
        // the repository.
        hashProductSnapshot(work, products);
        return work;
    });
    ProductSnapshotHashes hashed = co_await std::move(hashing);

    FieldOutcome outcome;
    // The list from loadIncrementalProducts is already complete, with cached, changed and legacy
    // products considered, so it replaces the core's value even when it is empty.
    outcome.place = true;
    outcome.list = loaded.products;
    // Stored in the workspace as _catalogSyncCursor. The next load parses this text to know from
    // which time on it must ask for changes.
    outcome.catalogCursor = rt::iso_date::format(loaded.cursor.toUtc());
    outcome.hashes = std::move(hashed.hashes);
    // The fresh entries go into the cache in one step on this thread. What takeEntries hands back
    // is released on a worker, so that freeing a large table does not hold up the event loop.
    auto letGo = rt::letGoOffThread(
        _recordHashes.records(businessId, QStringLiteral("products")).takeEntries(std::move(hashed.fresh)));
    co_await std::move(letGo);
    co_return outcome;
}

QCoro::Task<FirestoreBusinessRepository::FieldOutcome> FirestoreBusinessRepository::_hydrateField(
    QString businessId, DocumentReference core, ChildField child, bool currentForm, std::optional<rt::Map> local,
    rt::Value coreValue) {
    const auto alive = weak_from_this().lock();
    const bool isProducts = child.field == QLatin1String("products");
    // With a local copy, products are brought up to date by an incremental read. Without one there
    // is nothing to lay changes over, so they fall through to the plain read of the whole
    // collection below.
    if (isProducts && local) {
        FieldOutcome products = co_await _hydrateProducts(core, std::move(*local), std::move(coreValue));
        co_return products;
    }

    const std::optional<PagedField> paging = pagedField(child.field);
    Query query = core.collection(child.collection);
    // Asks for one row more than a page to learn whether older rows exist without a second query.
    // With a page size of 100 the limit is 101: if 101 rows come back, the last is dropped and
    // hasMore is set; with 100 or fewer there is no older page.
    if (paging) query = query.orderBy(paging->orderField, true).limit(paging->pageSize + 1);
    const QuerySnapshot snapshot = co_await query.get();

    std::vector<DocumentSnapshot> page = snapshot.documents();
    bool hasMore = false;
    if (paging && static_cast<qint64>(page.size()) > paging->pageSize) {
        page.resize(static_cast<size_t>(paging->pageSize));
        hasMore = true;
    }
    // The cursor is the last row kept, not the extra one that was cut off, so the next page starts
    // with exactly that extra row. An empty page leaves an earlier cursor untouched.
    if (paging && !page.empty()) _pageCursors[businessId].insert(child.field, page.back());
    if (hasMore)
        _fieldsWithMorePages[businessId].insert(child.field);
    else if (auto found = _fieldsWithMorePages.find(businessId); found != _fieldsWithMorePages.end())
        found->remove(child.field);

    FieldOutcome outcome;
    const bool isSales = child.field == QLatin1String("recentSales");
    // No documents: apart from cached sales, the outcome stays empty with `place` false, so a list
    // embedded in the core survives whatever the schema version is.
    if (page.empty()) {
        // Cached sales the cloud has not written yet stay in the workspace even
        // while the cloud holds no sale at all.
        if (isSales && local && currentForm) {
            outcome.place = true;
            outcome.list = normalizedSalesWithCachedFallback(listOrNone(local->value(child.field)), rt::List());
        }
        co_return outcome;
    }

    std::vector<Row> rows;
    rows.reserve(page.size());
    for (size_t i = 0; i < page.size(); ++i) {
        rows.push_back({page[i].id(), page[i].data()});
        // Gives the event loop a turn after each kRowsPerYield rows, so copying a large collection
        // does not freeze the thread. Counting from i + 1 avoids a pause before any work is done.
        // Other operations may run during the pause, but the page and rows are local to this
        // coroutine.
        if ((i + 1) % kRowsPerYield == 0) {
            YieldToEventLoop pause;
            co_await pause;
        }
    }
    // Paged rows already come ordered by the query, and that order must stay because the cursor
    // depends on it. Unpaged ones were read without an order and are sorted here, before the loop
    // below strips kOrder and kSyncUpdatedAt, so the comparison sees complete records. Rows that
    // compare equal keep the order they arrived in.
    if (!paging) {
        const QString field = child.field;
        std::stable_sort(rows.begin(), rows.end(),
                         [&field](const Row& a, const Row& b) { return compareChildren(field, a.data, b.data) < 0; });
    }

    rt::DateTime cursor = rt::DateTime::utc(0);
    rt::List list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    for (Row& row : rows) {
        // Must come before kSyncUpdatedAt is removed below. The cursor starts at the epoch and
        // ends at the newest change time among the products.
        if (isProducts) raiseCursor(cursor, row.data.value(kSyncUpdatedAt));
        row.data.remove(kOrder);
        row.data.remove(kSyncUpdatedAt);
        // Hashed after the two bookkeeping keys are gone, so a document that differs only in its
        // order or sync time counts as unchanged. The hash is keyed by the document id, not by an
        // id inside the record, and is taken before the data is moved into the list.
        outcome.hashes.insert(row.id, _contentHash(businessId, child.field, row.id, row.data));
        list.append(std::move(row.data));
    }

    // With a local copy the sales read are merged with the cached ones under either schema
    // version, whereas an empty collection does so only for the current form.
    if (isSales && local) {
        outcome.place = true;
        outcome.list = normalizedSalesWithCachedFallback(listOrNone(local->value(child.field)), list);
    } else if (currentForm || isProducts || isSales) {
        // Products and sales are placed even for an older core. Other fields of such a core keep
        // the embedded list, though the hashes gathered above are still returned.
        outcome.place = true;
        outcome.list = std::move(list);
    }
    if (isProducts) outcome.catalogCursor = rt::iso_date::format(cursor);
    co_return outcome;
}

QCoro::Task<FirestoreBusinessRepository::IncrementalProducts> FirestoreBusinessRepository::loadIncrementalProducts(
    DocumentReference core, rt::Map localWorkspace, std::optional<rt::List> legacyProducts) {
    const auto alive = weak_from_this().lock();
    std::optional<rt::DateTime> cursor;
    // A missing, non-text or unparsable cursor leaves `cursor` empty and so leads to the full read
    // below; a damaged local value costs time but not products.
    if (const QString* text = localWorkspace.value(QStringLiteral("_catalogSyncCursor")).ifText()) {
        if (const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(*text)) cursor = parsed->toUtc();
    }
    const rt::List localProducts = listOrNone(localWorkspace.value(QStringLiteral("products"))).value_or(rt::List());
    const CollectionReference products = core.collection(QStringLiteral("products"));

    // A cursor alone is not enough: with no cached products, a read of changes would return only
    // the recently changed ones and leave the rest of the catalogue out.
    if (!cursor || localProducts.isEmpty()) {
        // Full read: every product of a large shop, read on a worker.
        QuerySnapshot snapshot = co_await products.get();
        auto reading = rt::offThread([snapshot = std::move(snapshot)]() mutable {
            rt::DateTime newest = rt::DateTime::utc(0);
            rt::List list;
            list.reserve(snapshot.size());
            for (const DocumentSnapshot& document : snapshot.documents()) {
                rt::Map data = document.data();
                raiseCursor(newest, data.value(kSyncUpdatedAt));
                data.remove(kSyncUpdatedAt);
                list.append(std::move(data));
            }
            // The snapshot is emptied here so that its documents are freed on the worker rather
            // than wherever the closure is destroyed.
            snapshot = {};
            return IncrementalProducts{newest, list};
        });
        IncrementalProducts read = co_await std::move(reading);
        // The list embedded in the core is used only when the collection holds no product at all.
        // The cursor is then still the epoch.
        if (read.products.isEmpty()) read.products = normalizedProductsWithLegacyFallback(legacyProducts, rt::List());
        co_return read;
    }

    // Reads again the last minute before the cursor, so a change stamped slightly earlier than the
    // newest one already seen is not missed. A cursor of 12:00:00 asks for changes after 11:59:00.
    // Rows seen twice do no harm, since they are put under the same id. Products without
    // kSyncUpdatedAt never match this query.
    const rt::Timestamp lowerBound = rt::Timestamp::fromDateTime(cursor->addSeconds(-60));
    const Query changedQuery =
        products.where(kSyncUpdatedAt, Operator::GreaterThan, lowerBound).orderBy(kSyncUpdatedAt);
    QuerySnapshot changed = co_await changedQuery.get();

    const Query deletionsQuery = core.collection(QStringLiteral("productDeletions"))
                                     .where(QStringLiteral("deletedAt"), Operator::GreaterThan, lowerBound)
                                     .orderBy(QStringLiteral("deletedAt"));
    QuerySnapshot deletions = co_await deletionsQuery.get();
    // A tombstone may outlive the deletion it records, because a product can be created again
    // under the same id. Each one is therefore checked against the product document itself; the
    // reads run side by side.
    std::vector<QCoro::Task<DocumentSnapshot>> checks;
    checks.reserve(deletions.documents().size());
    for (const DocumentSnapshot& tombstone : deletions.documents())
        checks.push_back(products.document(tombstone.id()).get());
    const std::vector<DocumentSnapshot> current = co_await awaitAll(std::move(checks));
    QSet<QString> presentAgain;
    for (const DocumentSnapshot& document : current)
        if (document.exists()) presentAgain.insert(document.id());

    // The cached catalogue with the cloud's changes laid over it, in its
    // order: every product of a large shop, on a worker.
    auto merging = rt::offThread([localProducts, newest = *cursor, changed = std::move(changed),
                                  deletions = std::move(deletions),
                                  presentAgain = std::move(presentAgain)]() mutable {
        // Starts from the cached products, keyed by the same kind of child id as the cloud
        // documents, so that a change finds the entry it belongs to. Cached entries that are not
        // maps drop out.
        OrderedIndex index;
        for (qsizetype i = 0; i < localProducts.size(); ++i)
            if (const rt::Map* product = localProducts[i].ifMap())
                index.put(normalizedBusinessChildId(QStringLiteral("products"), *product, i), *product);
        QHash<QString, rt::DateTime> updatedAt;
        for (const DocumentSnapshot& document : changed.documents()) {
            rt::Map data = document.data();
            // The change time is kept per id for the comparison with the tombstones, and read
            // before the key is removed below. A row without a timestamp is still laid over the
            // cached one.
            if (const rt::Timestamp* stamp = data.value(kSyncUpdatedAt).ifTimestamp()) {
                const rt::DateTime when = stamp->toDateTime();
                if (when > newest) newest = when;
                updatedAt.insert(document.id(), when);
            }
            data.remove(kSyncUpdatedAt);
            index.put(document.id(), std::move(data));
        }
        for (const DocumentSnapshot& tombstone : deletions.documents()) {
            const rt::Timestamp* deletedAt = tombstone.data().value(QStringLiteral("deletedAt")).ifTimestamp();
            // Without a deletion time the tombstone can neither be compared nor move the cursor,
            // so it is skipped completely.
            if (!deletedAt) continue;
            const rt::DateTime when = deletedAt->toDateTime();
            if (!presentAgain.contains(tombstone.id())) {
                const auto updated = updatedAt.constFind(tombstone.id());
                // A product whose document exists again is kept. Otherwise the later event wins,
                // and a tie goes to the deletion: updated 10:00 and deleted 10:05 removes it,
                // updated 10:10 and deleted 10:05 keeps it. With no update in this read, the
                // tombstone alone is enough.
                if (updated == updatedAt.constEnd() || when >= *updated) index.remove(tombstone.id());
            }
            // Raised even when the product was kept, so that tombstones already handled fall
            // behind the next load's lower bound, apart from the one-minute overlap.
            if (when > newest) newest = when;
        }
        IncrementalProducts merged{newest, index.values()};
        // The index and the changed rows are released while still on the worker, once the merged
        // list has been taken from them.
        index = {};
        changed = {};
        return merged;
    });
    IncrementalProducts merged = co_await std::move(merging);
    co_return merged;
}

// ---- paging ----

bool FirestoreBusinessRepository::hasMoreHydratedItems(const QString& businessId, const QString& field) const {
    // A business or field that has not been loaded yet answers false, just like one whose last
    // page has been reached.
    const auto found = _fieldsWithMorePages.constFind(businessId);
    return found != _fieldsWithMorePages.constEnd() && found->contains(field);
}

QCoro::Task<rt::List> FirestoreBusinessRepository::loadMoreHydratedItems(QString businessId, QString field) {
    const auto alive = weak_from_this().lock();
    const std::optional<PagedField> paging = pagedField(field);
    const std::optional<QString> collection = childCollection(field);
    const auto cursors = _pageCursors.constFind(businessId);
    // A cursor exists only after _hydrateField or an earlier call here has read at least one row,
    // so hydration must come first.
    if (!paging || !collection || cursors == _pageCursors.constEnd() || !cursors->contains(field))
        co_return rt::List();
    // Copied before the await: other operations may change _pageCursors while the query is
    // running.
    const DocumentSnapshot cursor = cursors->value(field);

    // Order, direction and limit must match the first page's query in _hydrateField, because the
    // cursor marks a place in exactly that order. The limit again includes one extra row to detect
    // a further page.
    const Query query = _childCollection(businessId, *collection)
                            .orderBy(paging->orderField, true)
                            .startAfterDocument(cursor)
                            .limit(paging->pageSize + 1);
    const QuerySnapshot snapshot = co_await query.get();
    std::vector<DocumentSnapshot> page = snapshot.documents();
    const bool hasMore = static_cast<qint64>(page.size()) > paging->pageSize;
    if (hasMore) page.resize(static_cast<size_t>(paging->pageSize));

    rt::List rows;
    rows.reserve(static_cast<qsizetype>(page.size()));
    const auto known = _childHashes.find(businessId);
    for (const DocumentSnapshot& document : page) {
        rt::Map row = document.data();
        row.remove(kOrder);
        // Only a business that already has a hash table gets these rows recorded; for one that was
        // never hydrated the rows are returned without leaving a partial table behind.
        if (known != _childHashes.end())
            (*known)[field].insert(document.id(), _contentHash(businessId, field, document.id(), row));
        rows.append(std::move(row));
    }
    // The cursor moves only after the page has arrived, so a failed read can simply be repeated.
    // Calls for the same field must follow one another: overlapping ones would start from the same
    // cursor and return the same page.
    if (!page.empty()) _pageCursors[businessId].insert(field, page.back());
    if (hasMore)
        _fieldsWithMorePages[businessId].insert(field);
    else if (auto more = _fieldsWithMorePages.find(businessId); more != _fieldsWithMorePages.end())
        more->remove(field);
    co_return rows;
}

// ---- single records and summaries ----

QCoro::Task<std::optional<rt::Map>> FirestoreBusinessRepository::loadBusinessChild(QString businessId,
                                                                                   QString childId, QString field) {
    const auto alive = weak_from_this().lock();
    const std::optional<QString> collection = childCollection(field);
    // Thrown inside the coroutine, so the caller meets it when awaiting the task and not at the
    // call itself.
    if (!collection) throw unknownCollection(field);
    const DocumentReference document = _childCollection(businessId, *collection).document(documentSegment(childId));
    const DocumentSnapshot snapshot = co_await document.get();
    if (!snapshot.exists() || snapshot.data().isEmpty()) co_return std::optional<rt::Map>();
    rt::Map record = snapshot.data();
    record.remove(kOrder);
    record.remove(kSyncUpdatedAt);
    // Strips the same keys as _hydrateField before hashing, so both produce comparable hashes for
    // a document. Unlike loadMoreHydratedItems, this creates the tables for the business and field
    // when they do not exist yet.
    _childHashes[businessId][field].insert(childId, _contentHash(businessId, field, childId, record));
    co_return std::optional<rt::Map>(std::move(record));
}

QCoro::Task<ProductRows> FirestoreBusinessRepository::loadProducts(QString businessId, QStringList productIds) {
    const auto alive = weak_from_this().lock();
    const CollectionReference products = _childCollection(businessId, QStringLiteral("products"));
    ProductRows rows;
    for (const QString& productId : productIds) {
        // Source::Server bypasses the client's local cache, so a stale copy is never returned in
        // place of the server's; without a connection the read fails instead. The products are
        // read one after another, in the order of productIds, and no hash is recorded.
        auto reading = products.document(documentSegment(productId)).get(cloud_client::Source::Server);
        const DocumentSnapshot snapshot = co_await std::move(reading);
        if (!snapshot.exists() || snapshot.data().isEmpty()) continue;
        rt::Map row = snapshot.data();
        const rt::Timestamp* changed = row.value(kSyncUpdatedAt).ifTimestamp();
        // Copied out here because `changed` points into `row`, and removing the key below would
        // leave it dangling. One entry is appended for each row kept, even an empty one, so that
        // changedAt and rows stay aligned by position.
        rows.changedAt.append(changed ? std::optional<rt::Timestamp>(*changed) : std::nullopt);
        row.remove(kOrder);
        row.remove(kSyncUpdatedAt);
        rows.rows.append(std::move(row));
    }
    co_return rows;
}

QCoro::Task<rt::List> FirestoreBusinessRepository::loadWorkMovements(QString businessId, QString workId, int count) {
    const auto alive = weak_from_this().lock();
    const CollectionReference movements = _childCollection(businessId, QStringLiteral("inventoryMovements"));
    rt::List rows;
    for (int i = 0; i < count; ++i) {
        // Movement ids are derived, not searched for: workId "sale-7" with count 3 reads sale-7-0,
        // sale-7-1 and sale-7-2.
        const QString id = QStringLiteral("%1-%2").arg(workId).arg(i);
        auto reading = movements.document(documentSegment(id)).get(cloud_client::Source::Server);
        const DocumentSnapshot snapshot = co_await std::move(reading);
        // A gap does not end the loop, as later movements may exist although an earlier one does
        // not. The result can therefore be shorter than count, and a position in it is not the
        // movement's number; _documentId tells which one a row is.
        if (!snapshot.exists()) continue;
        rows.append(withLeadingKey(QStringLiteral("_documentId"), snapshot.id(), snapshot.data()));
    }
    co_return rows;
}

QCoro::Task<std::optional<rt::Map>> FirestoreBusinessRepository::loadDailySummary(QString businessId,
                                                                                  rt::DateTime instant,
                                                                                  QString timeZone) {
    const auto alive = weak_from_this().lock();
    // The business date in the given time zone is itself the document id, so the summary is found
    // by a direct read and no query is needed.
    const QString dateId = business_time::businessDateId(instant, timeZone);
    const DocumentReference document =
        _childCollection(businessId, QStringLiteral("dailySummaries")).document(dateId);
    const DocumentSnapshot snapshot = co_await document.get();
    if (!snapshot.exists() || snapshot.data().isEmpty()) co_return std::optional<rt::Map>();
    co_return std::optional<rt::Map>(withLeadingKey(QStringLiteral("id"), snapshot.id(), snapshot.data()));
}

QCoro::Task<rt::List> FirestoreBusinessRepository::loadDailySummaries(QString businessId, rt::DateTime end,
                                                                      rt::DateTime start, QString timeZone) {
    const auto alive = weak_from_this().lock();
    const QString first = business_time::businessDateId(start, timeZone);
    const QString last = business_time::businessDateId(end, timeZone);
    // Ids are compared as text, here and in the range query below, so date ids must sort in date
    // order. A reversed range gives an empty list without a request; equal dates read a single
    // day, since both bounds are included.
    if (first > last) co_return rt::List();
    const Query range = _childCollection(businessId, QStringLiteral("dailySummaries"))
                            .where(FieldPath::documentId(), Operator::GreaterThanOrEqual, first)
                            .where(FieldPath::documentId(), Operator::LessThanOrEqual, last)
                            .orderBy(FieldPath::documentId());
    // Page by page, so a long range is never cut off silently at the page size.
    rt::List out;
    std::optional<DocumentSnapshot> after;
    // Each round continues after the last document of the one before. With pages of 400, a range
    // of 850 summaries takes reads of 400, 400 and 50; one of exactly 800 needs a third, empty
    // read to learn that it has ended.
    while (true) {
        Query page = range.limit(kDailySummaryPageSize);
        if (after) page = page.startAfterDocument(*after);
        const QuerySnapshot snapshot = co_await page.get();
        const std::vector<DocumentSnapshot> documents = snapshot.documents();
        for (const DocumentSnapshot& document : documents)
            out.append(withLeadingKey(QStringLiteral("id"), document.id(), document.data()));
        // A short page is the last one. Leaving here also guarantees that documents.back() below
        // is not called on an empty list.
        if (static_cast<qsizetype>(documents.size()) < kDailySummaryPageSize) break;
        after = documents.back();
    }
    co_return out;
}

QCoro::Task<std::optional<rt::Map>> FirestoreBusinessRepository::loadLifetimeSummary(QString businessId) {
    const auto alive = weak_from_this().lock();
    const DocumentReference document =
        _childCollection(businessId, QStringLiteral("summaries")).document(QStringLiteral("lifetime"));
    const DocumentSnapshot snapshot = co_await document.get();
    if (!snapshot.exists() || snapshot.data().isEmpty()) co_return std::optional<rt::Map>();
    // Returned as stored, without the leading id that daily summaries get: the document name is
    // fixed, so it tells the caller nothing.
    co_return std::optional<rt::Map>(snapshot.data());
}

QCoro::Task<rt::List> FirestoreBusinessRepository::loadSalesForBusinessDate(QString businessId, rt::DateTime date,
                                                                            QString timeZone) {
    // Not a coroutine itself: it hands back the task of loadCollectionForBusinessDate, which owns
    // its arguments by value and keeps the repository alive. Sales are dated by "timestamp",
    // whereas expenses and owner withdrawals use "createdAt".
    return loadCollectionForBusinessDate(std::move(businessId), QStringLiteral("sales"), date, std::move(timeZone),
                                         QStringLiteral("timestamp"));
}

QCoro::Task<rt::List> FirestoreBusinessRepository::loadExpensesForBusinessDate(QString businessId, rt::DateTime date,
                                                                               QString timeZone) {
    return loadCollectionForBusinessDate(std::move(businessId), QStringLiteral("expenses"), date,
                                         std::move(timeZone), QStringLiteral("createdAt"));
}

QCoro::Task<rt::List> FirestoreBusinessRepository::loadOwnerWithdrawalsForBusinessDate(QString businessId,
                                                                                       rt::DateTime date,
                                                                                       QString timeZone) {
    return loadCollectionForBusinessDate(std::move(businessId), QStringLiteral("ownerWithdrawals"), date,
                                         std::move(timeZone), QStringLiteral("createdAt"));
}

QCoro::Task<rt::List> FirestoreBusinessRepository::loadCollectionForBusinessDate(QString businessId,
                                                                                 QString collection,
                                                                                 rt::DateTime date, QString timeZone,
                                                                                 QString dateField) {
    const auto alive = weak_from_this().lock();
    // The day becomes a half-open range in UTC: a record exactly at day.start belongs to it, one
    // exactly at day.end to the next day, so neighbouring days never both count the same record.
    // Records whose dateField is missing or not a timestamp do not match.
    const business_time::BusinessDayRange day = business_time::businessDayUtcRange(date, timeZone);
    const Query query = _childCollection(businessId, collection)
                            .where(dateField, Operator::GreaterThanOrEqual, rt::Timestamp::fromDateTime(day.start))
                            .where(dateField, Operator::LessThan, rt::Timestamp::fromDateTime(day.end))
                            .orderBy(dateField);
    const QuerySnapshot snapshot = co_await query.get();
    rt::List out;
    out.reserve(snapshot.size());
    // Fields are passed on as stored, bookkeeping keys included, and no hashes are recorded, so
    // this read does not affect what a later save considers changed.
    for (const DocumentSnapshot& document : snapshot.documents())
        out.append(withLeadingKey(QStringLiteral("_documentId"), document.id(), document.data()));
    co_return out;
}

}  // namespace quorvel_app::firebase
