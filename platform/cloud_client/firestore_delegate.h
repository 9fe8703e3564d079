#pragma once

// The operations under the document database client. The client (firestore.h)
// turns every call of the app into one call of a FirestoreDelegate; in the
// program the delegate sends it over the host's channels, in tests a direct
// delegate calls the cloud SDK stand-in in the same process. One virtual per
// host operation, named after it.
//
// Contract for implementations:
// - Failures are rt::CloudException with the cloud's text code ("unavailable",
//   "permission-denied", "not-found", "aborted", "deadline-exceeded",
//   "failed-precondition", ...) and its message.
// - Tasks may complete on any thread; the client moves the continuation back
//   to the caller's thread itself.
// - Sink callbacks may run on any thread. The calls of one sink never overlap
//   and keep their order; after onError (or the end of a transaction) a sink
//   gets no further call. Destroying the returned ListenHandle cancels the
//   listen; a callback already running may still finish.
// - Values arrive normalised (see toCloudValue): no rt::DateTime is ever passed
//   down. Values read back are plain rt::Values: a stored timestamp is an
//   rt::Timestamp with nanoseconds, bytes are rt::Bytes, a stored document
//   reference is its path as text, a geo point a map {latitude, longitude}.
// - A value compared with or cursored on FieldPath::documentId() is a text
//   (the document id for a collection query, the document path for a
//   collection group) or a FieldValue::reference.

#include "platform/cloud_client/field_value.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cloud_client {

inline const QString kDefaultDatabaseId = QStringLiteral("(default)");

// Where one-time reads come from: the server when it can be reached, else the
// local cache (Default); the server only; the local cache only.
enum class Source { Default, Server, Cache };
// Where live snapshots come from.
enum class ListenSource { Default, Cache };
// What a read shows for a server timestamp not yet resolved.
enum class ServerTimestampBehavior { None, Estimate, Previous };
enum class AggregateSource { Server };
enum class AggregateType { Count, Sum, Average };
enum class DocumentChangeType { Added, Modified, Removed };
enum class TransactionResult { Success, Failure };

enum class Operator {
    Equal,               // ==
    NotEqual,            // !=
    LessThan,            // <
    LessThanOrEqual,     // <=
    GreaterThan,         // >
    GreaterThanOrEqual,  // >=
    ArrayContains,       // array-contains
    ArrayContainsAny,    // array-contains-any: a list value
    In,                  // in: a list value
    NotIn,               // not-in: a list value
};
// "==", "!=", "<", ..., "array-contains-any", "in", "not-in".
QString operatorText(Operator op);
bool isListOperator(Operator op);

// Settings of a database instance; each unset field keeps the cloud default.
// They take effect when the host creates the instance (its first operation).
struct Settings {
    std::optional<bool> persistenceEnabled;
    std::optional<QString> host;
    std::optional<bool> sslEnabled;
    std::optional<qint64> cacheSizeBytes;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// Which database an operation is for.
struct DatabaseRef {
    QString appName;
    QString databaseId = kDefaultDatabaseId;
    Settings settings;
    friend bool operator==(const DatabaseRef&, const DatabaseRef&) = default;
};

struct GetOptions {
    Source source = Source::Default;
    ServerTimestampBehavior serverTimestampBehavior = ServerTimestampBehavior::None;
};

struct SnapshotMetadata {
    bool hasPendingWrites = false;
    bool isFromCache = false;
    friend bool operator==(const SnapshotMetadata&, const SnapshotMetadata&) = default;
};

// A field filter, or the AND / OR of other filters.
class Filter {
public:
    enum class Kind { Field, And, Or };

    // A list operator needs a non-empty list (throws rt::StateError otherwise).
    static Filter field(FieldPath path, Operator op, FieldValue value);
    static Filter allOf(std::vector<Filter> filters);
    static Filter anyOf(std::vector<Filter> filters);

    Kind kind() const { return _kind; }
    const FieldPath& fieldPath() const { return _path; }
    Operator op() const { return _op; }
    const FieldValue& value() const { return _value; }
    const std::vector<Filter>& filters() const { return _filters; }

private:
    Kind _kind = Kind::Field;
    FieldPath _path;
    Operator _op = Operator::Equal;
    FieldValue _value;
    std::vector<Filter> _filters;
};

struct Condition {
    FieldPath field;
    Operator op = Operator::Equal;
    FieldValue value;
};

struct Ordering {
    FieldPath field;
    bool descending = false;
};

// The shape of a query below its collection (or collection group). Cursors
// hold one value per ordering, in the order of `orderBy`.
struct QueryParameters {
    std::vector<Condition> where;
    std::vector<Ordering> orderBy;
    std::optional<qint64> limit;
    std::optional<qint64> limitToLast;
    std::optional<std::vector<FieldValue>> startAt;
    std::optional<std::vector<FieldValue>> startAfter;
    std::optional<std::vector<FieldValue>> endAt;
    std::optional<std::vector<FieldValue>> endBefore;
    std::optional<Filter> filters;  // composite filter, AND-ed with `where`
};

struct QueryRequest {
    QString path;  // collection path, or the collection id of a collection group
    bool isCollectionGroup = false;
    QueryParameters parameters;
};

struct AggregateRequest {
    AggregateType type = AggregateType::Count;
    QString field;  // of a sum or an average
};

struct AggregateResult {
    AggregateType type = AggregateType::Count;
    QString field;
    std::optional<double> value;  // a count is given as a double
};

// One write of a batch or a transaction.
struct WriteCommand {
    enum class Kind { Set, Update, Delete };
    Kind kind = Kind::Set;
    QString path;
    WriteData setData;      // Set
    SetOptions setOptions;  // Set
    UpdateData updateData;  // Update
};

// A document as read. `data` is absent when the document does not exist (over
// the host's channels also when it exists without any field).
struct DocumentData {
    QString path;
    std::optional<rt::Map> data;
    SnapshotMetadata metadata;
};

struct DocumentChangeData {
    DocumentChangeType type = DocumentChangeType::Added;
    DocumentData document;
    qint64 oldIndex = -1;  // -1: the document was not in the previous result
    qint64 newIndex = -1;  // -1: the document left the result
};

struct QuerySnapshotData {
    std::vector<DocumentData> documents;
    std::vector<DocumentChangeData> changes;
    SnapshotMetadata metadata;
};

// Events of a live listen.
template <typename T>
struct ListenSink {
    std::function<void(T)> onEvent;
    std::function<void(const rt::CloudException&)> onError;
};

// Events of a running transaction: onAttempt at the start of every attempt
// (the app then reads with transactionGet and hands its writes over with
// transactionStoreResult), then onComplete after a successful commit or
// onError (for example "aborted" after the last attempt, "deadline-exceeded"
// when an attempt's result did not come in time).
struct TransactionSink {
    std::function<void()> onAttempt;
    std::function<void()> onComplete;
    std::function<void(const rt::CloudException&)> onError;
};

struct SyncSink {
    std::function<void()> onSync;
    std::function<void(const rt::CloudException&)> onError;
};

// A running listen; destroying it cancels the listen.
class ListenHandle {
public:
    virtual ~ListenHandle() = default;
};

class FirestoreDelegate {
public:
    virtual ~FirestoreDelegate() = default;

    // ---- housekeeping ----
    virtual QCoro::Task<> clearPersistence(DatabaseRef db) = 0;
    virtual QCoro::Task<> disableNetwork(DatabaseRef db) = 0;
    virtual QCoro::Task<> enableNetwork(DatabaseRef db) = 0;
    virtual QCoro::Task<> terminate(DatabaseRef db) = 0;
    virtual QCoro::Task<> waitForPendingWrites(DatabaseRef db) = 0;
    virtual QCoro::Task<> setLoggingEnabled(bool enabled) = 0;
    // Calls sink.onSync once at the start and after every round of snapshot events.
    virtual std::unique_ptr<ListenHandle> snapshotsInSync(DatabaseRef db, SyncSink sink) = 0;

    // ---- transactions ----
    // Creates a transaction; nothing runs until transactionListen.
    virtual QCoro::Task<QString> transactionCreate(DatabaseRef db, std::chrono::milliseconds timeout,
                                                   int maxAttempts) = 0;
    // Starts the transaction and reports its attempts and its end to `sink`.
    virtual std::unique_ptr<ListenHandle> transactionListen(DatabaseRef db, QString transactionId,
                                                            TransactionSink sink) = 0;
    // Hands over the outcome of the current attempt: its writes, or Failure to
    // end the transaction without writing.
    virtual QCoro::Task<> transactionStoreResult(QString transactionId, TransactionResult result,
                                                 std::vector<WriteCommand> commands) = 0;
    // Reads a document within the current attempt.
    virtual QCoro::Task<DocumentData> transactionGet(DatabaseRef db, QString transactionId, QString path) = 0;

    // ---- documents ----
    virtual QCoro::Task<> documentReferenceSet(DatabaseRef db, QString path, WriteData data, SetOptions options) = 0;
    virtual QCoro::Task<> documentReferenceUpdate(DatabaseRef db, QString path, UpdateData data) = 0;
    virtual QCoro::Task<DocumentData> documentReferenceGet(DatabaseRef db, QString path, GetOptions options) = 0;
    virtual QCoro::Task<> documentReferenceDelete(DatabaseRef db, QString path) = 0;
    virtual std::unique_ptr<ListenHandle> documentReferenceSnapshot(DatabaseRef db, QString path, GetOptions options,
                                                                    bool includeMetadataChanges, ListenSource source,
                                                                    ListenSink<DocumentData> sink) = 0;

    // ---- queries and batches ----
    virtual QCoro::Task<QuerySnapshotData> queryGet(DatabaseRef db, QueryRequest query, GetOptions options) = 0;
    virtual QCoro::Task<std::vector<AggregateResult>> aggregateQuery(DatabaseRef db, QueryRequest query,
                                                                     AggregateSource source,
                                                                     std::vector<AggregateRequest> aggregates) = 0;
    virtual QCoro::Task<> writeBatchCommit(DatabaseRef db, std::vector<WriteCommand> writes) = 0;
    virtual std::unique_ptr<ListenHandle> querySnapshot(DatabaseRef db, QueryRequest query, GetOptions options,
                                                        bool includeMetadataChanges, ListenSource source,
                                                        ListenSink<QuerySnapshotData> sink) = 0;
};

}  // namespace cloud_client
