#pragma once

// The cloud SDK stand-in: the document database of a cloud app, kept in one
// SQLite file per cloud project on this machine.
//
// Overview
//   App::create(options, name)               -> App*  (app.h)
//   Firestore::getInstance(app, databaseId)  -> shared Firestore; one per app and database id
//   firestore->document("a/b"), ->collection("a"), ->collectionGroup("a")
//   DocumentReference: get, set (replace / merge / merge fields), update, deleteDocument,
//                      addSnapshotListener
//   Query: where (Filter or field + Operator), orderBy, limit, limitToLast, startAt, startAfter,
//          endAt, endBefore (values or a document snapshot), get, count, addSnapshotListener
//   WriteBatch: set, update, deleteDocument, commit (one SQLite transaction)
//   runTransaction(options, function): the function runs on a thread of its own per attempt
//          and may block there (for example waiting for another thread); Transaction::get
//          may be called from any thread while the attempt runs.
//   Futures (future.h) complete on SDK threads; onCompletion callbacks and listener callbacks
//          run on the database's callback thread, one at a time, never inside the call.
//   Listeners see commits of other connections and processes on the same file: the database
//          thread polls SQLite's data version and brings each affected listener up to date
//          from the changed documents alone.
//   Queries with a limit, or an equality filter, read through an index of every document's
//          top-level fields instead of scanning the whole collection.
//   Access: every read, query, listener, write and transaction of an ordinary app is
//          checked against the project's access rules (access_rules.h) for the user
//          signed in to it; apps made with App::createService are the cloud's own.
//   Test hooks: disableNetwork/enableNetwork, setOperationDelay, injectError, waitForIdle,
//          grantServiceRights, Settings::setInMemory.
//
// Storage: $QUORVEL_CLOUD_DIR/<project id>.sqlite3 (a named database: <project id>@<database id>.sqlite3),
// else the user's data folder ($APPDATA, or the generic data location) + "quorvel-cloud/".

#include "platform/cloud_sdk/app.h"
#include "platform/cloud_sdk/errors.h"
#include "platform/cloud_sdk/field_value.h"
#include "platform/cloud_sdk/future.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cloud_sdk {

class CollectionReference;
class DocumentSnapshot;
class Firestore;
class Query;
class QuerySnapshot;

namespace detail {
class Engine;
struct QuerySpec;
struct FilterSpec;
struct DocumentData;
struct QueryResult;
struct ListenerEntry;
struct TransactionState;
struct WriteSpec;
}  // namespace detail

enum class Source { Default, Server, Cache };
enum class MetadataChanges { Exclude, Include };
// Server timestamps are resolved at commit here, so every behaviour reads the same.
enum class ServerTimestampBehavior { None, Estimate, Previous };
enum class AggregateSource { Server };

class Settings {
public:
    static constexpr std::int64_t kCacheSizeUnlimited = -1;
    static constexpr std::int64_t kDefaultCacheSizeBytes = 104857600;
    static const QString kDefaultHost;

    const QString& host() const { return _host; }
    bool isSslEnabled() const { return _sslEnabled; }
    bool isPersistenceEnabled() const { return _persistenceEnabled; }
    std::int64_t cacheSizeBytes() const { return _cacheSizeBytes; }
    void setHost(QString host) { _host = std::move(host); }
    void setSslEnabled(bool enabled) { _sslEnabled = enabled; }
    void setPersistenceEnabled(bool enabled) { _persistenceEnabled = enabled; }
    void setCacheSizeBytes(std::int64_t bytes) { _cacheSizeBytes = bytes; }

    // Keeps the database in memory (tests). Takes effect only before the first operation.
    bool isInMemory() const { return _inMemory; }
    void setInMemory(bool inMemory) { _inMemory = inMemory; }

    friend bool operator==(const Settings&, const Settings&) = default;

private:
    QString _host = kDefaultHost;
    bool _sslEnabled = true;
    bool _persistenceEnabled = true;
    std::int64_t _cacheSizeBytes = kDefaultCacheSizeBytes;
    bool _inMemory = false;
};

struct SnapshotMetadata {
    bool hasPendingWrites = false;  // always false: writes commit straight to the database
    bool isFromCache = false;
    friend bool operator==(const SnapshotMetadata&, const SnapshotMetadata&) = default;
};

// Set options: replace the document, merge all given fields, or merge only some paths.
class SetOptions {
public:
    enum class Kind { Overwrite, Merge, MergeFields };
    SetOptions() = default;
    static SetOptions merge();
    static SetOptions mergeFields(std::vector<FieldPath> fields);
    // Dotted paths ("address.city").
    static SetOptions mergeFieldPaths(const QStringList& dottedPaths);

    Kind kind() const { return _kind; }
    const std::vector<FieldPath>& fields() const { return _fields; }

private:
    Kind _kind = Kind::Overwrite;
    std::vector<FieldPath> _fields;
};

// Removes its listener when removed or destroyed. After remove() returns, the
// listener's callback does not run again (unless remove() is called from it):
// remove() waits for a callback that is running, so a callback must not block
// on the thread that removes it.
class ListenerRegistration {
public:
    ListenerRegistration() = default;
    explicit ListenerRegistration(std::shared_ptr<detail::ListenerEntry> entry);
    ListenerRegistration(ListenerRegistration&& other) noexcept = default;
    ListenerRegistration& operator=(ListenerRegistration&& other) noexcept;
    ListenerRegistration(const ListenerRegistration&) = delete;
    ListenerRegistration& operator=(const ListenerRegistration&) = delete;
    ~ListenerRegistration();

    void remove();
    bool isValid() const { return _entry != nullptr; }

private:
    std::shared_ptr<detail::ListenerEntry> _entry;
};

using DocumentSnapshotListener = std::function<void(const DocumentSnapshot&, ErrorCode, const QString&)>;
using QuerySnapshotListener = std::function<void(const QuerySnapshot&, ErrorCode, const QString&)>;

class DocumentReference {
public:
    DocumentReference() = default;  // invalid
    bool isValid() const { return _firestore != nullptr; }

    const std::shared_ptr<Firestore>& firestore() const { return _firestore; }
    QString id() const;
    const QString& path() const { return _path; }
    CollectionReference parent() const;
    // Throws InvalidArgumentError for an empty or slashed id.
    CollectionReference collection(const QString& collectionPath) const;

    Future<DocumentSnapshot> get(Source source = Source::Default) const;
    Future<void> set(const MapFieldValue& data, const SetOptions& options = SetOptions()) const;
    // Keys are dotted field paths ("address.city" updates the city inside address).
    Future<void> update(const MapFieldValue& data) const;
    // Keys are field paths taken segment by segment.
    Future<void> update(const MapFieldPathValue& data) const;
    Future<void> deleteDocument() const;

    ListenerRegistration addSnapshotListener(DocumentSnapshotListener listener) const {
        return addSnapshotListener(MetadataChanges::Exclude, std::move(listener));
    }
    ListenerRegistration addSnapshotListener(MetadataChanges changes, DocumentSnapshotListener listener) const;

    friend bool operator==(const DocumentReference& a, const DocumentReference& b) {
        return a._firestore == b._firestore && a._path == b._path;
    }

private:
    friend class Firestore;
    friend class DocumentSnapshot;
    friend class detail::Engine;
    DocumentReference(std::shared_ptr<Firestore> firestore, QString path)
        : _firestore(std::move(firestore)), _path(std::move(path)) {}

    std::shared_ptr<Firestore> _firestore;
    QString _path;
};

class DocumentSnapshot {
public:
    DocumentSnapshot() = default;  // invalid
    bool isValid() const { return _data != nullptr; }

    QString id() const;
    DocumentReference reference() const;
    bool exists() const;
    // The fields; empty for a missing document.
    MapFieldValue data(ServerTimestampBehavior behavior = ServerTimestampBehavior::None) const;
    // One field, or nothing when absent (documentId() gives the id as a string).
    std::optional<FieldValue> get(const FieldPath& field,
                                  ServerTimestampBehavior behavior = ServerTimestampBehavior::None) const;
    std::optional<FieldValue> get(const QString& dottedPath) const { return get(FieldPath::fromDotSeparated(dottedPath)); }
    SnapshotMetadata metadata() const;
    // Commit times of the document's creation and last change (zero when missing).
    Timestamp createTime() const;
    Timestamp updateTime() const;

private:
    friend class detail::Engine;
    friend class QuerySnapshot;
    DocumentSnapshot(std::shared_ptr<Firestore> firestore, std::shared_ptr<const detail::DocumentData> data,
                     SnapshotMetadata metadata)
        : _firestore(std::move(firestore)), _data(std::move(data)), _metadata(metadata) {}

    std::shared_ptr<Firestore> _firestore;
    std::shared_ptr<const detail::DocumentData> _data;
    SnapshotMetadata _metadata;
};

class DocumentChange {
public:
    enum class Type { Added, Modified, Removed };
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    DocumentChange(Type type, DocumentSnapshot document, std::size_t oldIndex, std::size_t newIndex)
        : _type(type), _document(std::move(document)), _oldIndex(oldIndex), _newIndex(newIndex) {}

    Type type() const { return _type; }
    const DocumentSnapshot& document() const { return _document; }
    // Position before the change (npos for an added document) and after it (npos when removed).
    std::size_t oldIndex() const { return _oldIndex; }
    std::size_t newIndex() const { return _newIndex; }

private:
    Type _type;
    DocumentSnapshot _document;
    std::size_t _oldIndex;
    std::size_t _newIndex;
};

enum class Operator {
    Equal,
    NotEqual,
    LessThan,
    LessThanOrEqual,
    GreaterThan,
    GreaterThanOrEqual,
    ArrayContains,
    ArrayContainsAny,  // value: an array
    In,                // value: an array
    NotIn,             // value: an array
};

// A field condition, or the conjunction / disjunction of other filters.
class Filter {
public:
    // Throws InvalidArgumentError when a list operator gets no array (or an empty one).
    static Filter field(const FieldPath& path, Operator op, const FieldValue& value);
    static Filter allOf(std::vector<Filter> filters);  // AND
    static Filter anyOf(std::vector<Filter> filters);  // OR

    const std::shared_ptr<const detail::FilterSpec>& spec() const { return _spec; }

private:
    explicit Filter(std::shared_ptr<const detail::FilterSpec> spec) : _spec(std::move(spec)) {}
    std::shared_ptr<const detail::FilterSpec> _spec;
};

class AggregateQuerySnapshot {
public:
    AggregateQuerySnapshot() = default;
    explicit AggregateQuerySnapshot(std::int64_t count) : _count(count) {}
    std::int64_t count() const { return _count; }

private:
    std::int64_t _count = 0;
};

class Query;

// The count of a query's documents. A default-constructed aggregate query is
// invalid: reading it fails with failed-precondition.
class AggregateQuery {
public:
    AggregateQuery() = default;
    bool isValid() const;
    Future<AggregateQuerySnapshot> get(AggregateSource source = AggregateSource::Server) const;

private:
    friend class Query;
    explicit AggregateQuery(std::shared_ptr<Query> query) : _query(std::move(query)) {}
    std::shared_ptr<Query> _query;
};

// An immutable query; every builder returns a new query. The builders throw
// InvalidArgumentError for shapes that can never run. A default-constructed
// query is invalid: reads fail with failed-precondition and listeners stay silent.
class Query {
public:
    enum class Direction { Ascending, Descending };

    Query() = default;
    bool isValid() const { return _firestore != nullptr && _spec != nullptr; }
    const std::shared_ptr<Firestore>& firestore() const { return _firestore; }

    Query where(const Filter& filter) const;
    Query where(const FieldPath& field, Operator op, const FieldValue& value) const;
    Query orderBy(const FieldPath& field, Direction direction = Direction::Ascending) const;
    Query orderBy(const QString& dottedField, Direction direction = Direction::Ascending) const;
    // The last of limit / limitToLast wins. Throws for a count below 1.
    Query limit(std::int32_t count) const;
    Query limitToLast(std::int32_t count) const;
    // Cursors: one value per ordering (explicit orderings first, then the implicit
    // ones). A snapshot gives the values of its document, id included.
    Query startAt(std::vector<FieldValue> values) const;
    Query startAt(const DocumentSnapshot& snapshot) const;
    Query startAfter(std::vector<FieldValue> values) const;
    Query startAfter(const DocumentSnapshot& snapshot) const;
    Query endAt(std::vector<FieldValue> values) const;
    Query endAt(const DocumentSnapshot& snapshot) const;
    Query endBefore(std::vector<FieldValue> values) const;
    Query endBefore(const DocumentSnapshot& snapshot) const;

    Future<QuerySnapshot> get(Source source = Source::Default) const;
    AggregateQuery count() const;

    ListenerRegistration addSnapshotListener(QuerySnapshotListener listener) const {
        return addSnapshotListener(MetadataChanges::Exclude, std::move(listener));
    }
    ListenerRegistration addSnapshotListener(MetadataChanges changes, QuerySnapshotListener listener) const;

    const std::shared_ptr<const detail::QuerySpec>& spec() const { return _spec; }

protected:
    friend class Firestore;
    friend class detail::Engine;
    Query(std::shared_ptr<Firestore> firestore, std::shared_ptr<const detail::QuerySpec> spec)
        : _firestore(std::move(firestore)), _spec(std::move(spec)) {}
    Query withSpec(detail::QuerySpec spec) const;
    Query withCursor(const DocumentSnapshot& snapshot, bool start, bool inclusive) const;
    Query withCursor(std::vector<FieldValue> values, bool start, bool inclusive) const;

    std::shared_ptr<Firestore> _firestore;
    std::shared_ptr<const detail::QuerySpec> _spec;
};

class CollectionReference : public Query {
public:
    CollectionReference() = default;
    QString id() const;
    QString path() const;
    // The parent document; invalid for a root collection.
    DocumentReference parent() const;
    // A document with a new random id (20 letters and digits).
    DocumentReference document() const;
    DocumentReference document(const QString& documentPath) const;
    // Sets a new document with a random id; its reference is the result.
    Future<DocumentReference> add(const MapFieldValue& data) const;

private:
    friend class Firestore;
    friend class DocumentReference;
    using Query::Query;
};

class QuerySnapshot {
public:
    QuerySnapshot() = default;
    bool isValid() const { return _result != nullptr; }

    Query query() const { return _query; }
    std::vector<DocumentSnapshot> documents() const;
    // Changes since the previous snapshot of the same listener (all "added" for a first
    // snapshot or a plain read). There are no metadata-only changes here.
    std::vector<DocumentChange> documentChanges(MetadataChanges changes = MetadataChanges::Exclude) const;
    SnapshotMetadata metadata() const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    friend class detail::Engine;
    QuerySnapshot(Query query, std::shared_ptr<const detail::QueryResult> result)
        : _query(std::move(query)), _result(std::move(result)) {}

    Query _query;
    std::shared_ptr<const detail::QueryResult> _result;
};

// Writes that commit together or not at all.
class WriteBatch {
public:
    WriteBatch() = default;
    WriteBatch& set(const DocumentReference& document, const MapFieldValue& data,
                    const SetOptions& options = SetOptions());
    WriteBatch& update(const DocumentReference& document, const MapFieldValue& data);
    WriteBatch& update(const DocumentReference& document, const MapFieldPathValue& data);
    WriteBatch& deleteDocument(const DocumentReference& document);
    // Commits every write in one SQLite transaction. An update of a missing
    // document fails the whole batch with not-found.
    Future<void> commit();

private:
    friend class Firestore;
    explicit WriteBatch(std::shared_ptr<Firestore> firestore) : _firestore(std::move(firestore)) {}
    std::shared_ptr<Firestore> _firestore;
    std::shared_ptr<std::vector<detail::WriteSpec>> _writes;
    bool _committed = false;
};

// One attempt of a transaction. Reads come before writes; the attempt commits
// only when no document it read has changed since.
class Transaction {
public:
    // Blocks until the read is done. On failure returns an invalid snapshot and
    // fills `error` / `errorMessage` (when given). Callable from any thread while
    // the attempt runs.
    DocumentSnapshot get(const DocumentReference& document, ErrorCode* error = nullptr,
                         QString* errorMessage = nullptr);
    void set(const DocumentReference& document, const MapFieldValue& data, const SetOptions& options = SetOptions());
    void update(const DocumentReference& document, const MapFieldValue& data);
    void update(const DocumentReference& document, const MapFieldPathValue& data);
    void deleteDocument(const DocumentReference& document);

    explicit Transaction(std::shared_ptr<detail::TransactionState> state) : _state(std::move(state)) {}

private:
    std::shared_ptr<detail::TransactionState> _state;
};

struct TransactionOptions {
    int maxAttempts = 5;
};

// Runs once per attempt, on a thread of its own; returning anything but Ok ends
// the transaction with that error and commits nothing.
using TransactionFunction = std::function<ErrorCode(Transaction& transaction, QString& errorMessage)>;

struct LoadBundleTaskProgress {
    enum class State { InProgress, Success, Error };
    std::int32_t documentsLoaded = 0;
    std::int32_t totalDocuments = 0;
    std::int64_t bytesLoaded = 0;
    std::int64_t totalBytes = 0;
    State state = State::InProgress;
};

class Firestore : public std::enable_shared_from_this<Firestore> {
public:
    static const QString kDefaultDatabaseId;  // "(default)"

    // The instance of that app and database, created on first use. Returns nullptr
    // for a null app.
    static std::shared_ptr<Firestore> getInstance(App* app, const QString& databaseId = kDefaultDatabaseId);
    static void setLogLevel(LogLevel level) { App::setLogLevel(level); }

    ~Firestore();
    Firestore(const Firestore&) = delete;
    Firestore& operator=(const Firestore&) = delete;

    App* app() const { return _app; }
    const QString& databaseId() const { return _databaseId; }
    Settings settings() const;
    void setSettings(const Settings& settings);
    // The database file (empty while in memory or before the first operation).
    QString storagePath() const;

    // Throw InvalidArgumentError for a path of the wrong shape.
    CollectionReference collection(const QString& collectionPath);
    DocumentReference document(const QString& documentPath);
    Query collectionGroup(const QString& collectionId);

    WriteBatch batch();
    Future<void> runTransaction(TransactionFunction function) {
        return runTransaction(TransactionOptions(), std::move(function));
    }
    Future<void> runTransaction(TransactionOptions options, TransactionFunction function);

    // Called once after registration and then after every round of snapshot events.
    ListenerRegistration addSnapshotsInSyncListener(std::function<void()> callback);

    // Bundles are not supported by this stand-in: the load fails (state Error) and
    // namedQuery yields an invalid query.
    Future<LoadBundleTaskProgress> loadBundle(const QString& bundle,
                                              std::function<void(const LoadBundleTaskProgress&)> progress = {});
    Future<Query> namedQuery(const QString& name);

    // While disabled every operation fails with unavailable (reads from Source::Cache
    // excepted) and listeners get no updates; enabling catches the listeners up.
    Future<void> disableNetwork();
    Future<void> enableNetwork();
    Future<void> clearPersistence();
    Future<void> waitForPendingWrites();
    // Ends the instance: later operations fail with failed-precondition, and the
    // next getInstance creates a new one.
    Future<void> terminate();

    // The id of the signed-in user whose write created the document (the
    // app's signed-in user at the time); empty when unknown or missing. For
    // the cloud's own processing: terminals never see it.
    Future<QString> documentCreator(const DocumentReference& document);

    // ---- test hooks ----
    // Every later operation waits this long on the database thread before it runs.
    void setOperationDelay(std::chrono::milliseconds delay);
    // The next operation that touches `path` (a document, or a query's collection path
    // or group id) fails with `code`.
    void injectError(const QString& path, ErrorCode code, const QString& message = QString());
    // Lets this instance act with the cloud's service rights, so that the
    // project's access rules do not bind it (tests of the bridges and clients,
    // whose subject is not the rules; the program never calls it).
    void grantServiceRights();
    // Blocks until no operation, transaction or callback of this instance is pending.
    // Never call it from an SDK thread. Returns false when `timeout` passed first.
    bool waitForIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    detail::Engine& engine() const { return *_engine; }

private:
    Firestore(App* app, QString databaseId);
    friend struct FirestoreRegistry;

    App* _app;
    QString _databaseId;
    std::shared_ptr<detail::Engine> _engine;
};

}  // namespace cloud_sdk
