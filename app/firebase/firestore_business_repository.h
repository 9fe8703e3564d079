#pragma once

// The business documents in the cloud document database: one core document
// "businesses/<id>" per workspace and fifteen child collections below it, one
// document per record (business_content_hash.h names them).
//
//   FirestoreBusinessRepository repository(ownerId, db, clock);
//   rt::List workspaces = co_await repository.loadBusinesses(cachedMaps);
//   QHash<QString, qint64> revisions = co_await repository.saveBusinesses(maps);
//
// The repository remembers, per business, the content hash of every child
// document and of the core as last seen in the cloud; a save writes only the
// records whose hash changed and always passes the core through a
// transaction that checks and raises "_revision". Cloud failures reach the
// caller as the client's rt::CloudException; callers bound the waits.

#include "app/firebase/record_hash_cache.h"
#include "app/model/business_content_hash.h"
#include "app/model/business_workspace.h"
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/async.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel_app::firebase {

// The result of saving one business: the revision its core now has.
struct BusinessRevision {
    QString businessId;
    qint64 revision = 0;
    friend bool operator==(const BusinessRevision&, const BusinessRevision&) = default;
};

// A list save stopped at one business. The businesses saved before it keep
// their new revisions (given here); the ones after it were not attempted.
class BusinessSaveException : public rt::Error {
public:
    BusinessSaveException(std::exception_ptr cause, const QString& causeText, QHash<QString, qint64> revisions,
                          bool conflict);
    // The failure that stopped the save.
    const std::exception_ptr& cause() const { return _cause; }
    const QString& causeText() const { return _causeText; }
    // Business id -> new revision of every business saved before the failure.
    const QHash<QString, qint64>& revisions() const { return _revisions; }
    // The cloud copy changed after it was loaded (the cause is a state error).
    bool isConflict() const { return _conflict; }

private:
    std::exception_ptr _cause;
    QString _causeText;
    QHash<QString, qint64> _revisions;
    bool _conflict;
};

// A core save found no core document to update.
class MissingBusinessParentException : public rt::Error {
public:
    explicit MissingBusinessParentException(QString businessId);
    const QString& businessId() const { return _businessId; }

private:
    QString _businessId;
};

// An argument the repository cannot work with ("field" naming no child collection).
class BusinessArgumentError : public rt::Error {
public:
    BusinessArgumentError(QString argumentName, rt::Value invalidValue, QString message);
    const QString& argumentName() const { return _argumentName; }
    const rt::Value& invalidValue() const { return _invalidValue; }

private:
    QString _argumentName;
    rt::Value _invalidValue;
};

// A live watch. Destroying it (or cancel()) stops the watch; nothing is
// delivered afterwards.
class WatchSubscription {
public:
    WatchSubscription() = default;
    WatchSubscription(cloud_client::Subscription live, std::shared_ptr<bool> open)
        : _live(std::move(live)), _open(std::move(open)) {}
    WatchSubscription(WatchSubscription&&) noexcept = default;
    WatchSubscription& operator=(WatchSubscription&& other) noexcept;
    WatchSubscription(const WatchSubscription&) = delete;
    WatchSubscription& operator=(const WatchSubscription&) = delete;
    ~WatchSubscription() { cancel(); }

    void cancel();
    bool isActive() const;

private:
    cloud_client::Subscription _live;
    std::shared_ptr<bool> _open;
};

// A stream of values from a live query: nothing runs until listen(), and each
// listen() is a watch of its own. Failures of the live query arrive as errors.
template <typename T>
class RepositoryWatch {
public:
    using ValueCallback = std::function<void(const T&)>;
    using Start = std::function<WatchSubscription(ValueCallback, cloud_client::ErrorCallback)>;

    explicit RepositoryWatch(Start start) : _start(std::move(start)) {}
    [[nodiscard]] WatchSubscription listen(ValueCallback onValue, cloud_client::ErrorCallback onError = {}) const {
        return _start(std::move(onValue), std::move(onError));
    }

private:
    Start _start;
};

// A products snapshot: its rows (without the sync keys), and when each row's
// document last changed ("_syncUpdatedAt"), by position; none where the
// document does not say (a product of an older core document).
struct ProductRows {
    rt::List rows;
    QList<std::optional<rt::Timestamp>> changedAt;
};

// The counts of a finished catalogue import job.
struct CatalogImportResult {
    qint64 importedCount = 0;
    qint64 rejectedCount = 0;
    friend bool operator==(const CatalogImportResult&, const CatalogImportResult&) = default;
};

struct FirestoreBusinessRepositoryOptions {
    // Every core save runs in one transaction with these limits.
    cloud_client::TransactionOptions transaction{};
};

// Own it through std::shared_ptr: each operation holds the repository until it
// ends, so one replaced at the next sign-in never resumes into freed memory.
class FirestoreBusinessRepository : public std::enable_shared_from_this<FirestoreBusinessRepository> {
public:
    using Options = FirestoreBusinessRepositoryOptions;

    // The product set a load brings in, and the newest change time it saw.
    struct IncrementalProducts {
        rt::DateTime cursor;
        rt::List products;
    };

    // `clock` gives the tombstones' expiry; it must outlive the repository.
    FirestoreBusinessRepository(QString ownerId, cloud_client::Firestore db, rt::Clock& clock,
                                Options options = Options());
    FirestoreBusinessRepository(const FirestoreBusinessRepository&) = delete;
    FirestoreBusinessRepository& operator=(const FirestoreBusinessRepository&) = delete;

    const QString& ownerId() const { return _ownerId; }
    cloud_client::CollectionReference businessCollection() const;
    // How the cloud answers this repository's requests, for a wait bounded by
    // the cloud's silence rather than by the work's length (rt::withStallLimit).
    std::function<rt::WorkProgress()> cloudProgress() const;

    // Page sizes of the child fields read a page at a time, newest first.
    static constexpr qint64 kPageSize = 100;
    static constexpr qint64 kAppointmentPageSize = 200;
    // At most this many writes go in one batch or with the core's transaction.
    static constexpr qsizetype kWritesPerCommit = 400;
    // Daily summaries are read in pages of this many documents.
    static constexpr qsizetype kDailySummaryPageSize = 400;
    static constexpr qsizetype kProductsPerDeleteBatch = 10;
    static constexpr qint64 kTombstoneLifetimeSeconds = 7'776'000;  // 90 days

    // ---- reads ----

    // Every business of the owner, hydrated; each with the cached map of the
    // same id as its local copy. In the order the cloud returns them.
    QCoro::Task<rt::List> loadBusinesses(std::optional<rt::List> cachedBusinesses = std::nullopt);
    // One business hydrated; none for a blank id or a missing document.
    QCoro::Task<std::optional<rt::Map>> loadBusiness(QString businessId, std::optional<rt::Map> localWorkspace);
    QCoro::Task<rt::Map> hydrateBusiness(cloud_client::DocumentSnapshot core, std::optional<rt::Map> localWorkspace);
    QCoro::Task<IncrementalProducts> loadIncrementalProducts(cloud_client::DocumentReference core,
                                                             rt::Map localWorkspace,
                                                             std::optional<rt::List> legacyProducts);

    // Whether an older page of a paged field is known to exist.
    bool hasMoreHydratedItems(const QString& businessId, const QString& field) const;
    // The next older page; empty when the field is not paged or no page was loaded yet.
    QCoro::Task<rt::List> loadMoreHydratedItems(QString businessId, QString field);

    QCoro::Task<std::optional<rt::Map>> loadBusinessChild(QString businessId, QString childId, QString field);
    // The product documents of these child ids as the server holds them now,
    // with the times they changed; a product the cloud does not hold is left
    // out. One read per product: for the few a piece of work touched.
    QCoro::Task<ProductRows> loadProducts(QString businessId, QStringList productIds);
    // The inventory movements the processing wrote for one piece of work:
    // `workId` "sale-<sale id>" or "command-<command id>", its first `count`
    // movements (one per stock change), each with "_documentId"; the ones the
    // cloud does not hold are left out.
    QCoro::Task<rt::List> loadWorkMovements(QString businessId, QString workId, int count);
    QCoro::Task<std::optional<rt::Map>> loadDailySummary(QString businessId, rt::DateTime instant, QString timeZone);
    // Every summary of the business dates from start to end, oldest first.
    QCoro::Task<rt::List> loadDailySummaries(QString businessId, rt::DateTime end, rt::DateTime start,
                                             QString timeZone);
    QCoro::Task<std::optional<rt::Map>> loadLifetimeSummary(QString businessId);
    QCoro::Task<rt::List> loadSalesForBusinessDate(QString businessId, rt::DateTime date, QString timeZone);
    QCoro::Task<rt::List> loadExpensesForBusinessDate(QString businessId, rt::DateTime date, QString timeZone);
    QCoro::Task<rt::List> loadOwnerWithdrawalsForBusinessDate(QString businessId, rt::DateTime date,
                                                              QString timeZone);
    QCoro::Task<rt::List> loadCollectionForBusinessDate(QString businessId, QString collection, rt::DateTime date,
                                                        QString timeZone, QString dateField);

    // ---- watchers (they read only; no cache changes) ----

    RepositoryWatch<rt::List> watchLatestSales(const QString& businessId) const;
    RepositoryWatch<ProductRows> watchProducts(const QString& businessId) const;
    RepositoryWatch<std::optional<rt::Map>> watchDailySummary(const QString& businessId, const rt::DateTime& instant,
                                                              const QString& timeZone) const;
    RepositoryWatch<rt::List> watchLatestInventoryMovements(const QString& businessId) const;
    RepositoryWatch<rt::List> watchLatestSpaAppointments(const QString& businessId) const;
    // The newest page of a list read a page at a time ("purchaseOrders",
    // "stockTransfers", ...), as a load reads it: rows without the sync keys.
    // Throws BusinessArgumentError for a list not read by pages.
    RepositoryWatch<rt::List> watchLatestRecords(const QString& businessId, const QString& field) const;

    // ---- writes ----

    // A full save of each business in order; business id -> new revision.
    // Throws BusinessSaveException at the first failure.
    QCoro::Task<QHash<QString, qint64>> saveBusinesses(rt::List workspaces);
    // A core-only save of each business in order; as saveBusinesses.
    QCoro::Task<QHash<QString, qint64>> saveBusinessCores(rt::List workspaces);
    // The same from the businesses themselves: a product or sale whose
    // change mark was seen at an earlier save is skipped without its map or
    // its hash (change_mark.h).
    QCoro::Task<QHash<QString, qint64>> saveWorkspaces(QList<BusinessWorkspace> businesses);
    // `typed`, when given, holds the products and sales; the map the rest.
    QCoro::Task<std::optional<BusinessRevision>> saveBusiness(rt::Map workspace,
                                                              std::optional<BusinessWorkspace> typed = std::nullopt);
    QCoro::Task<std::optional<BusinessRevision>> saveBusinessCore(rt::Map workspace);
    QCoro::Task<> ensurePersistedState(QString businessId, cloud_client::DocumentReference core);
    // Local revision + 1, or rt::StateError when the cloud's revision differs.
    static qint64 nextRevision(const QString& businessId, const std::optional<rt::Map>& cloudCore,
                               qint64 localRevision);

    QCoro::Task<> saveBusinessChild(QString businessId, QString field, rt::Map record);
    QCoro::Task<> deleteBusinessChild(QString businessId, QString field, rt::Map record);
    // Ten products per batch, each deleted with its tombstone; `onBatch` gets
    // the child ids of every committed batch.
    QCoro::Task<> deleteProductsInBatches(QString businessId, std::function<void(const QStringList&)> onBatch,
                                          rt::List products);

    // ---- registrations: what the cloud processing is about to write ----

    // A product snapshot's content hashes, worked out on a worker
    // (hashProductSnapshot) from the hashes known when the work began
    // (productSnapshotHashing), then taken in at once.
    struct ProductSnapshotHashes {
        RecordHashCache::Records::Entries known;
        RecordHashCache::Records::Entries fresh;
        QHash<QString, QString> hashes;  // child id -> content hash
    };
    ProductSnapshotHashes productSnapshotHashing(const QString& businessId);
    static void hashProductSnapshot(ProductSnapshotHashes& work, const rt::List& products);
    // Gives back the tables it replaced, for the caller to let go off this
    // thread.
    [[nodiscard]] ProductSnapshotHashes registerProductSnapshot(const QString& businessId,
                                                                ProductSnapshotHashes hashes);
    // The same, hashed here.
    void registerProductSnapshot(const QString& businessId, const rt::List& products);
    void registerPendingInventoryProducts(const QString& businessId, const rt::List& products);
    void registerPendingInventoryAuditEntries(const QString& businessId, const rt::List& entries);
    void registerPendingInventoryDocument(const QString& businessId, const QString& field, const rt::Map& record);
    void registerPendingCheckout(const rt::List& auditEntries, const QString& businessId, const rt::List& products,
                                 const rt::Map& sale);

    // ---- catalogue import jobs ----

    static constexpr qsizetype kMaxImportProducts = 5000;
    static constexpr qsizetype kImportChunkProducts = 100;
    // A chunk's products stay well below the cloud's 1 MiB document limit.
    static constexpr qsizetype kImportChunkBytes = 512 * 1024;
    static constexpr qsizetype kImportChunksPerBatch = 5;
    static constexpr std::chrono::seconds kImportDeadline{600};
    static constexpr std::chrono::milliseconds kImportPollInterval{500};

    // Hands 1 to 5000 products to the cloud processing as one import job (the
    // job document, then its chunks of at most 100 products and 512 KiB) and
    // waits until the processing reports the job completed; `progress` gets
    // (completed chunks, total chunks) whenever that changes. A job the
    // processing fails ends the call with the processing's text; a read that
    // fails while polling is tried again until the 10-minute deadline.
    QCoro::Task<CatalogImportResult> submitCatalogImport(QString businessId,
                                                         std::function<void(int completed, int total)> progress,
                                                         rt::List products, QString userId);
    // The products split into chunks: at most kImportChunkProducts each, and
    // a chunk grows past kImportChunkBytes of product text only with its
    // first product. A product over the cloud's document limit alone throws
    // BusinessArgumentError before anything is written.
    static QList<rt::List> importChunks(const rt::List& products);

private:
    using ChildHashes = QHash<QString, QString>;    // child id -> content hash
    using FieldHashes = QHash<QString, ChildHashes>;  // child field -> its documents

    struct FieldOutcome {
        bool place = false;  // whether `list` replaces the core document's value
        rt::List list;
        ChildHashes hashes;
        std::optional<QString> catalogCursor;  // ISO-8601 UTC
    };

    QCoro::Task<FieldOutcome> _hydrateField(QString businessId, cloud_client::DocumentReference core,
                                            firestore_business_repository::ChildField child, bool currentForm,
                                            std::optional<rt::Map> local, rt::Value coreValue);
    QCoro::Task<FieldOutcome> _hydrateProducts(cloud_client::DocumentReference core, rt::Map local,
                                               rt::Value coreValue);
    QCoro::Task<std::optional<BusinessRevision>> _createBusiness(QString businessId, rt::Map workspace,
                                                                 rt::Map createPayload, QString coreHash,
                                                                 std::optional<BusinessWorkspace> typed);

    cloud_client::DocumentReference _coreDocument(const QString& businessId) const;
    cloud_client::CollectionReference _childCollection(const QString& businessId, const QString& collection) const;
    cloud_client::WriteData _tombstone(const QString& childId, const rt::Map& product) const;
    // The content hash of a record of `field`, from the record hash cache.
    // Audit entries are hashed without it: a whole save never hashes them again.
    QString _contentHash(const QString& businessId, const QString& field, const QString& childId,
                         const rt::Map& record);
    // Records hashes of records into the business's entry; nothing when it has none.
    void _registerHashes(const QString& businessId, const QString& field, const rt::List& records,
                         bool byPosition);

    QString _ownerId;
    cloud_client::Firestore _db;
    rt::Clock& _clock;
    Options _options;

    QHash<QString, FieldHashes> _childHashes;
    QHash<QString, QString> _coreHashes;
    // The hashes of the records as last hashed here, to skip unchanged ones.
    RecordHashCache _recordHashes;
    QHash<QString, QHash<QString, cloud_client::DocumentSnapshot>> _pageCursors;
    QHash<QString, QSet<QString>> _fieldsWithMorePages;
    QSet<QString> _knownBusinessIds;
};

}  // namespace quorvel_app::firebase
