#pragma once

// The app's client of the cloud document database.
//
//   FirestoreClient client(delegate);                  // one per app instance (window)
//   Firestore db = client.instance();                  // the default app's default database
//   DocumentReference sale = db.collection("businesses").document(id)
//                              .collection("saleSubmissions").document(saleId);
//   DocumentSnapshot snap = co_await sale.get();
//   co_await sale.set(data);                           // replace
//   co_await sale.set(data, SetOptions::mergeAll());   // merge
//   co_await sale.update(changes);                     // an UpdateData built beforehand
//   QuerySnapshot page = co_await db.collection(path).orderBy("timestamp", true)
//                                   .startAfterDocument(last).limit(101).get();
//   Subscription live = query.listen([](const QuerySnapshot& s) { ... }, onError);
//   auto bump = [&](Transaction& t) -> QCoro::Task<int> { ... };
//   int revision = co_await db.runTransaction(std::move(bump));
//
// (Build lambdas, braced lists and awaiters in named locals before awaiting:
// GCC 12 destroys such temporaries inside a co_await expression twice.)
//
// Every awaited operation resumes on the thread that started it, and live
// snapshots arrive on the thread that called listen() (the app's thread),
// never on a thread of the cloud SDK. Failures are rt::CloudException with
// the cloud's text code; misuse (a malformed path, a bad query shape) throws
// rt::FormatException / rt::StateError at once.

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/field_value.h"
#include "platform/cloud_client/firestore_delegate.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace cloud_client {


class CollectionReference;
class DocumentReference;
class DocumentSnapshot;
class Firestore;
class Query;
class QuerySnapshot;
class Transaction;

namespace detail {
struct FirestoreState;
struct ListenRelay;
}  // namespace detail

// A live listen. Destroying it (or cancel()) stops the listen; no callback
// runs after that, even one already on its way.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<detail::ListenRelay> relay) : _relay(std::move(relay)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel();
    // False once cancelled, or after the listen ended with an error.
    bool isActive() const;

private:
    std::shared_ptr<detail::ListenRelay> _relay;
};

using ErrorCallback = std::function<void(const rt::CloudException& error)>;

struct ListenOptions {
    bool includeMetadataChanges = false;
    ListenSource source = ListenSource::Default;
    ServerTimestampBehavior serverTimestampBehavior = ServerTimestampBehavior::None;
};

class DocumentSnapshot {
public:
    DocumentSnapshot() = default;
    DocumentSnapshot(std::shared_ptr<detail::FirestoreState> firestore, DocumentData data)
        : _firestore(std::move(firestore)), _data(std::move(data)) {}

    QString id() const;
    const QString& path() const { return _data.path; }
    DocumentReference reference() const;
    bool exists() const { return _data.data.has_value(); }
    // The fields; empty for a missing document.
    const rt::Map& data() const;
    // One field (a dotted path reaches into maps); null when absent.
    rt::Value get(const FieldPath& field) const;
    // The field, or nullptr when absent.
    const rt::Value* find(const FieldPath& field) const;
    const SnapshotMetadata& metadata() const { return _data.metadata; }
    const DocumentData& raw() const { return _data; }

private:
    std::shared_ptr<detail::FirestoreState> _firestore;
    DocumentData _data;
};

class DocumentChange {
public:
    DocumentChange(DocumentChangeType type, DocumentSnapshot document, qint64 oldIndex, qint64 newIndex)
        : _type(type), _document(std::move(document)), _oldIndex(oldIndex), _newIndex(newIndex) {}
    DocumentChangeType type() const { return _type; }
    const DocumentSnapshot& document() const { return _document; }
    qint64 oldIndex() const { return _oldIndex; }  // -1 for an added document
    qint64 newIndex() const { return _newIndex; }  // -1 for a removed document

private:
    DocumentChangeType _type;
    DocumentSnapshot _document;
    qint64 _oldIndex;
    qint64 _newIndex;
};

// A query's result. Copies share it: a large one (every product of a shop) is
// built, read and freed wherever its holders are, not copied.
class QuerySnapshot {
public:
    QuerySnapshot() = default;
    QuerySnapshot(std::shared_ptr<detail::FirestoreState> firestore, QuerySnapshotData data);

    const std::vector<DocumentSnapshot>& documents() const { return body().documents; }
    // Changes since the previous snapshot of the same listen; every document
    // is "added" in a first snapshot and in a one-time read.
    const std::vector<DocumentChange>& changes() const { return body().changes; }
    const SnapshotMetadata& metadata() const { return body().metadata; }
    qsizetype size() const { return static_cast<qsizetype>(documents().size()); }
    bool isEmpty() const { return documents().empty(); }

private:
    struct Body {
        std::vector<DocumentSnapshot> documents;
        std::vector<DocumentChange> changes;
        SnapshotMetadata metadata;
    };
    const Body& body() const;

    std::shared_ptr<const Body> _body;
};

// An immutable query: every builder returns a new query.
class Query {
public:
    Query() = default;
    bool isValid() const { return _firestore != nullptr; }
    Firestore firestore() const;
    const QueryRequest& request() const { return _request; }

    // `value` may not hold a write instruction; a list operator needs a
    // non-empty list. On FieldPath::documentId() a text value is a document id
    // (of a collection query) or a document path (of a collection group).
    Query where(const FieldPath& field, Operator op, FieldValue value) const;
    Query where(const Filter& filter) const;  // AND-ed with earlier filters
    Query orderBy(const FieldPath& field, bool descending = false) const;
    Query limit(qint64 count) const;        // replaces limitToLast
    Query limitToLast(qint64 count) const;  // replaces limit; needs an ordering
    // Cursors by values, one per ordering (given orderings first).
    Query startAt(std::vector<FieldValue> values) const;
    Query startAfter(std::vector<FieldValue> values) const;
    Query endAt(std::vector<FieldValue> values) const;
    Query endBefore(std::vector<FieldValue> values) const;
    // Cursors at a document: the values of its ordered fields and its id. The
    // orderings the cloud adds implicitly (the inequality field, then the
    // document id in the direction of the last ordering) become explicit, so
    // no orderBy may follow.
    Query startAfterDocument(const DocumentSnapshot& document) const;

    QCoro::Task<QuerySnapshot> get(Source source = Source::Default) const;
    QCoro::Task<QuerySnapshot> get(GetOptions options) const;
    // The number of documents, counted by the server.
    QCoro::Task<qint64> count() const;

    Subscription listen(std::function<void(const QuerySnapshot&)> onSnapshot, ErrorCallback onError = {},
                        ListenOptions options = {}) const;

protected:
    Query(std::shared_ptr<detail::FirestoreState> firestore, QueryRequest request)
        : _firestore(std::move(firestore)), _request(std::move(request)) {}
    friend class Firestore;
    friend class DocumentReference;

    std::shared_ptr<detail::FirestoreState> _firestore;
    QueryRequest _request;

private:
    enum class CursorKind { StartAt, StartAfter, EndAt, EndBefore };
    Query withCursor(CursorKind kind, std::vector<FieldValue> values) const;
    Query withDocumentCursor(CursorKind kind, const DocumentSnapshot& document) const;
    FieldValue normaliseDocumentIdValue(const FieldValue& value) const;
};

class CollectionReference : public Query {
public:
    CollectionReference() = default;
    QString id() const;
    const QString& path() const { return _request.path; }
    // The parent document; nullopt for a top-level collection.
    std::optional<DocumentReference> parent() const;
    // A document below this collection ("id", or "id/sub/id2").
    DocumentReference document(const QString& documentPath) const;
    // A document with a new random id of 20 letters and digits.
    DocumentReference newDocument(rt::RandomSource& random) const;
    // Sets a new document with a random id and gives its reference.
    QCoro::Task<DocumentReference> add(WriteData data, rt::RandomSource& random) const;

private:
    friend class Firestore;
    friend class DocumentReference;
    using Query::Query;
};

class DocumentReference {
public:
    DocumentReference() = default;
    bool isValid() const { return _firestore != nullptr; }
    Firestore firestore() const;
    QString id() const;
    const QString& path() const { return _path; }
    CollectionReference parent() const;
    CollectionReference collection(const QString& collectionPath) const;

    QCoro::Task<DocumentSnapshot> get(Source source = Source::Default) const;
    QCoro::Task<DocumentSnapshot> get(GetOptions options) const;
    QCoro::Task<> set(WriteData data, SetOptions options = {}) const;
    // Fails with "not-found" when the document does not exist.
    QCoro::Task<> update(UpdateData data) const;
    QCoro::Task<> deleteDocument() const;

    Subscription listen(std::function<void(const DocumentSnapshot&)> onSnapshot, ErrorCallback onError = {},
                        ListenOptions options = {}) const;

    friend bool operator==(const DocumentReference& a, const DocumentReference& b) {
        return a._firestore == b._firestore && a._path == b._path;
    }

private:
    friend class CollectionReference;
    friend class DocumentSnapshot;
    friend class Firestore;
    DocumentReference(std::shared_ptr<detail::FirestoreState> firestore, QString path)
        : _firestore(std::move(firestore)), _path(std::move(path)) {}

    std::shared_ptr<detail::FirestoreState> _firestore;
    QString _path;
};

// Writes that commit together or not at all. Collect, then commit once.
class WriteBatch {
public:
    WriteBatch& set(const DocumentReference& document, WriteData data, SetOptions options = {});
    WriteBatch& update(const DocumentReference& document, UpdateData data);
    WriteBatch& deleteDocument(const DocumentReference& document);
    qsizetype size() const { return static_cast<qsizetype>(_writes.size()); }
    // Throws rt::StateError when committed before.
    QCoro::Task<> commit();

private:
    friend class Firestore;
    explicit WriteBatch(std::shared_ptr<detail::FirestoreState> firestore) : _firestore(std::move(firestore)) {}
    std::shared_ptr<detail::FirestoreState> _firestore;
    std::vector<WriteCommand> _writes;
    bool _committed = false;
};

struct TransactionOptions {
    std::chrono::milliseconds timeout{30000};  // for the app's work in one attempt
    int maxAttempts = 5;
};

// One attempt of a transaction. Reads come before writes; the attempt commits
// only when nothing it read has changed meanwhile, else the function runs again.
class Transaction {
public:
    // Throws rt::StateError after a write of this attempt, or once the attempt is over.
    QCoro::Task<DocumentSnapshot> get(const DocumentReference& document);
    Transaction& set(const DocumentReference& document, WriteData data, SetOptions options = {});
    Transaction& update(const DocumentReference& document, UpdateData data);
    Transaction& deleteDocument(const DocumentReference& document);
    int attempt() const { return _attempt; }  // 1 for the first attempt

    Transaction(std::shared_ptr<detail::FirestoreState> firestore, QString transactionId, int attempt)
        : _firestore(std::move(firestore)), _id(std::move(transactionId)), _attempt(attempt) {}
    std::vector<WriteCommand> takeWrites();  // ends the attempt (used by the client)

private:
    void checkOpen(const DocumentReference& document) const;
    std::shared_ptr<detail::FirestoreState> _firestore;
    QString _id;
    int _attempt;
    std::vector<WriteCommand> _writes;
    bool _closed = false;
};

// How a database's requests stand, for a caller that bounds long work by the
// cloud's silence rather than by its length.
struct RequestActivity {
    qint64 waiting = 0;    // requests sent and not answered yet
    quint64 answered = 0;  // requests answered (or failed) so far
};

// One database of one cloud app. A cheap handle; copies share the instance.
class Firestore {
public:
    Firestore() = default;
    explicit Firestore(std::shared_ptr<detail::FirestoreState> state) : _state(std::move(state)) {}
    bool isValid() const { return _state != nullptr; }

    const QString& appName() const;
    const QString& databaseId() const;
    // Settings go to the host with the instance's first operation.
    Settings settings() const;
    void setSettings(Settings settings);
    // The reads, writes and transactions of every copy of this handle.
    RequestActivity requestActivity() const;

    // Throw rt::FormatException for a path of the wrong shape.
    CollectionReference collection(const QString& collectionPath) const;
    DocumentReference document(const QString& documentPath) const;
    Query collectionGroup(const QString& collectionId) const;

    WriteBatch batch() const;

    // Runs `function` (Transaction& -> QCoro::Task<R>) once per attempt, on this
    // thread, and gives the result of the attempt that committed. An exception
    // thrown by the function ends the transaction without writing and reaches
    // the caller; running out of attempts fails with "aborted" (or the code the
    // cloud gives), an attempt slower than the time-out with "deadline-exceeded".
    template <typename F>
    auto runTransaction(F function, TransactionOptions options = {}) const
        -> QCoro::Task<typename std::invoke_result_t<F&, Transaction&>::value_type>;

    QCoro::Task<> enableNetwork() const;
    QCoro::Task<> disableNetwork() const;
    QCoro::Task<> terminate() const;
    QCoro::Task<> clearPersistence() const;
    QCoro::Task<> waitForPendingWrites() const;
    // Called once at first and after every round of snapshot events.
    Subscription snapshotsInSync(std::function<void()> onSync, ErrorCallback onError = {}) const;

    const std::shared_ptr<detail::FirestoreState>& state() const { return _state; }
    friend bool operator==(const Firestore& a, const Firestore& b) { return a._state == b._state; }

private:
    using AttemptFunction = std::function<QCoro::Task<>(Transaction&)>;
    QCoro::Task<> runTransactionAttempts(AttemptFunction attempt, TransactionOptions options) const;

    std::shared_ptr<detail::FirestoreState> _state;
};

// The document databases of one app instance (window): one Firestore per
// cloud app and database id, all over the same delegate.
class FirestoreClient {
public:
    explicit FirestoreClient(std::shared_ptr<FirestoreDelegate> delegate);
    ~FirestoreClient();
    FirestoreClient(const FirestoreClient&) = delete;
    FirestoreClient& operator=(const FirestoreClient&) = delete;

    Firestore instance(const QString& appName = kDefaultAppName, const QString& databaseId = kDefaultDatabaseId);
    QCoro::Task<> setLoggingEnabled(bool enabled);
    FirestoreDelegate& delegate() const { return *_delegate; }

private:
    std::shared_ptr<FirestoreDelegate> _delegate;
    QHash<QString, std::shared_ptr<detail::FirestoreState>> _instances;
};

// ---- implementation of the template ----

namespace detail {
template <typename R>
QCoro::Task<> storeResult(QCoro::Task<R> task, std::shared_ptr<std::optional<R>> into) {
    into->emplace(co_await std::move(task));
}
}  // namespace detail

template <typename F>
auto Firestore::runTransaction(F function, TransactionOptions options) const
    -> QCoro::Task<typename std::invoke_result_t<F&, Transaction&>::value_type> {
    using R = typename std::invoke_result_t<F&, Transaction&>::value_type;
    // The attempt function is built outside the co_await expression: GCC 12
    // destroys lambda temporaries there twice.
    if constexpr (std::is_void_v<R>) {
        AttemptFunction attempt = [function = std::move(function)](Transaction& transaction) mutable {
            return function(transaction);
        };
        QCoro::Task<> run = runTransactionAttempts(std::move(attempt), options);
        co_await std::move(run);
    } else {
        auto result = std::make_shared<std::optional<R>>();
        AttemptFunction attempt = [function = std::move(function), result](Transaction& transaction) mutable {
            result->reset();
            return detail::storeResult<R>(function(transaction), result);
        };
        QCoro::Task<> run = runTransactionAttempts(std::move(attempt), options);
        co_await std::move(run);
        co_return std::move(**result);
    }
}

}  // namespace cloud_client
