/*
 * Carries the Firestore client's requests to the SDK in this process and converts values both
 * ways. Requests go through sdkFirestore, which keeps one instance per app and database; toSdk
 * builds the SDK's form, the future is awaited, and fromSdk turns the answer into plain client
 * data. Listens report failures to their sink and end when their handle is destroyed. Transactions
 * join two threads: runAttempt blocks an SDK thread until transactionStoreResult delivers the
 * app's commands. _mutex guards the delegate's tables, while each transaction entry has a mutex of
 * its own.
 */
#include "tests/support/direct_firestore_delegate.h"

#include "platform/cloud_sdk/await_future.h"
#include "platform/runtime/errors.h"

#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <condition_variable>
#include <coroutine>
#include <exception>
#include <optional>

namespace testing_support {

namespace cc = cloud_client;
namespace sdk = cloud_sdk;

namespace {

// ---- values -------------------------------------------------------------------------

sdk::FieldValue toSdk(const rt::Value& value);

// Works hand in hand with toSdk, which calls back here for a nested map, so the recursion goes as
// deep as the data does.
sdk::MapFieldValue toSdkMap(const rt::Map& map) {
    sdk::MapFieldValue result;
    for (const auto& [key, item] : map) result.emplace(key, toSdk(item));
    return result;
}

std::vector<sdk::FieldValue> toSdkList(const rt::List& list) {
    std::vector<sdk::FieldValue> result;
    result.reserve(static_cast<size_t>(list.size()));
    for (const rt::Value& item : list) result.push_back(toSdk(item));
    return result;
}

// Converts plain data, which holds no write instructions. DateTime and Timestamp both become an
// SDK timestamp, so a DateTime that is written and read again comes back as a Timestamp.
sdk::FieldValue toSdk(const rt::Value& value) {
    switch (value.kind()) {
        case rt::Value::Kind::Null: return sdk::FieldValue::null();
        case rt::Value::Kind::Bool: return sdk::FieldValue::fromBool(value.asBool());
        case rt::Value::Kind::Int: return sdk::FieldValue::fromInt(value.asInt());
        case rt::Value::Kind::Double: return sdk::FieldValue::fromDouble(value.asDouble());
        case rt::Value::Kind::Text: return sdk::FieldValue::fromString(value.asText());
        case rt::Value::Kind::Bytes: return sdk::FieldValue::fromBlob(value.asBytes());
        case rt::Value::Kind::DateTime:
            return sdk::FieldValue::fromTimestamp(rt::Timestamp::fromDateTime(value.asDateTime()));
        case rt::Value::Kind::Timestamp: return sdk::FieldValue::fromTimestamp(value.asTimestamp());
        case rt::Value::Kind::List: return sdk::FieldValue::fromArray(toSdkList(value.asList()));
        case rt::Value::Kind::Map: return sdk::FieldValue::fromMap(toSdkMap(value.asMap()));
    }
    // Reached just for a kind outside the cases above; without it the function could end with no
    // value to return.
    return sdk::FieldValue::null();
}

// Declared ahead because this overload and toSdkData call each other for nested maps. The instance
// is passed along since a reference value has to be tied to a database.
sdk::FieldValue toSdk(const cc::FieldValue& value, const std::shared_ptr<sdk::Firestore>& firestore);

sdk::MapFieldValue toSdkData(const cc::WriteData& data, const std::shared_ptr<sdk::Firestore>& firestore) {
    sdk::MapFieldValue result;
    for (const auto& [key, item] : data) result.insert_or_assign(key, toSdk(item, firestore));
    return result;
}

sdk::FieldValue toSdk(const cc::FieldValue& value, const std::shared_ptr<sdk::Firestore>& firestore) {
    switch (value.kind()) {
        case cc::FieldValue::Kind::Value: return toSdk(value.value());
        case cc::FieldValue::Kind::Map: return sdk::FieldValue::fromMap(toSdkData(value.map(), firestore));
        // The value carries a path alone, so the reference is bound to the database the write goes
        // to.
        case cc::FieldValue::Kind::Reference:
            return sdk::FieldValue::referenceTo(firestore->databaseId(), value.referencePath(), firestore);
        case cc::FieldValue::Kind::Delete: return sdk::FieldValue::deleteField();
        case cc::FieldValue::Kind::ServerTimestamp: return sdk::FieldValue::serverTimestamp();
        case cc::FieldValue::Kind::ArrayUnion: return sdk::FieldValue::arrayUnion(toSdkList(value.value().asList()));
        case cc::FieldValue::Kind::ArrayRemove: return sdk::FieldValue::arrayRemove(toSdkList(value.value().asList()));
        case cc::FieldValue::Kind::Increment:
            // The number's kind is kept: an increment by 1 is sent as an integer and one by 1.0 as
            // a double.
            return value.value().isInt() ? sdk::FieldValue::increment(value.value().asInt())
                                         : sdk::FieldValue::increment(value.value().asDouble());
    }
    return sdk::FieldValue::null();
}

// The document id is a special path in the SDK and not a field of some name, so it must not be
// built from segments.
sdk::FieldPath toSdk(const cc::FieldPath& path) {
    return path.isDocumentId() ? sdk::FieldPath::documentId() : sdk::FieldPath(path.segments());
}

sdk::MapFieldPathValue toSdkUpdate(const cc::UpdateData& data, const std::shared_ptr<sdk::Firestore>& firestore) {
    sdk::MapFieldPathValue result;
    for (const auto& [path, item] : data) result.insert_or_assign(toSdk(path), toSdk(item, firestore));
    return result;
}

// Merging everything wins over a list of fields when both are set. With neither, the default
// options make the set replace the whole document.
sdk::SetOptions toSdk(const cc::SetOptions& options) {
    if (options.merge) return sdk::SetOptions::merge();
    if (!options.mergeFields.empty()) {
        std::vector<sdk::FieldPath> fields;
        for (const cc::FieldPath& field : options.mergeFields) fields.push_back(toSdk(field));
        return sdk::SetOptions::mergeFields(std::move(fields));
    }
    return sdk::SetOptions();
}

// As the channel's client reads an answer: one copy of each field name.
class FieldNames {
public:
    // QSet::insert gives back the element already present when the name is known, and QString
    // shares its buffer on copy. For 1000 documents with a "status" field, the keys of all 1000
    // maps point to one text.
    QString operator()(const QString& name) { return *_names.insert(name); }

private:
    QSet<QString> _names;
};

// Reading does not always give back the kind that was written: a reference becomes its path as
// text, and a geo point becomes a map with latitude and longitude. The caller passes names so that
// nested maps share their keys with the rest of the answer.
rt::Value fromSdk(const sdk::FieldValue& value, FieldNames& names) {
    using Type = sdk::FieldValue::Type;
    switch (value.type()) {
        case Type::Null: return rt::Value();
        case Type::Boolean: return rt::Value(value.asBool());
        case Type::Integer: return rt::Value(static_cast<long long>(value.asInt()));
        case Type::Double: return rt::Value(value.asDouble());
        case Type::Timestamp: return rt::Value(value.asTimestamp());
        case Type::String: return rt::Value(value.asString());
        case Type::Blob: return rt::Value(value.asBlob());
        case Type::Reference: return rt::Value(value.referencePath());
        case Type::GeoPoint:
            return rt::Value(rt::Map{{QStringLiteral("latitude"), value.asGeoPoint().latitude},
                                     {QStringLiteral("longitude"), value.asGeoPoint().longitude}});
        case Type::Array: {
            rt::List list;
            list.reserve(static_cast<qsizetype>(value.asArray().size()));
            for (const sdk::FieldValue& item : value.asArray()) list.append(fromSdk(item, names));
            return rt::Value(std::move(list));
        }
        case Type::Map: {
            rt::Map map;
            map.reserve(static_cast<qsizetype>(value.asMap().size()));
            for (const auto& [key, item] : value.asMap()) map.insert(names(key), fromSdk(item, names));
            return rt::Value(std::move(map));
        }
        default:  // write instructions never come back from a read
            return rt::Value();
    }
}

sdk::Source toSdk(cc::Source source) {
    switch (source) {
        case cc::Source::Server: return sdk::Source::Server;
        case cc::Source::Cache: return sdk::Source::Cache;
        default: return sdk::Source::Default;
    }
}

sdk::ServerTimestampBehavior toSdk(cc::ServerTimestampBehavior behavior) {
    switch (behavior) {
        case cc::ServerTimestampBehavior::Estimate: return sdk::ServerTimestampBehavior::Estimate;
        case cc::ServerTimestampBehavior::Previous: return sdk::ServerTimestampBehavior::Previous;
        default: return sdk::ServerTimestampBehavior::None;
    }
}

sdk::Operator toSdk(cc::Operator op) {
    switch (op) {
        case cc::Operator::Equal: return sdk::Operator::Equal;
        case cc::Operator::NotEqual: return sdk::Operator::NotEqual;
        case cc::Operator::LessThan: return sdk::Operator::LessThan;
        case cc::Operator::LessThanOrEqual: return sdk::Operator::LessThanOrEqual;
        case cc::Operator::GreaterThan: return sdk::Operator::GreaterThan;
        case cc::Operator::GreaterThanOrEqual: return sdk::Operator::GreaterThanOrEqual;
        case cc::Operator::ArrayContains: return sdk::Operator::ArrayContains;
        case cc::Operator::ArrayContainsAny: return sdk::Operator::ArrayContainsAny;
        case cc::Operator::In: return sdk::Operator::In;
        case cc::Operator::NotIn: return sdk::Operator::NotIn;
    }
    return sdk::Operator::Equal;
}

// ---- snapshots ----------------------------------------------------------------------

cc::SnapshotMetadata fromSdk(const sdk::SnapshotMetadata& metadata) {
    return cc::SnapshotMetadata{metadata.hasPendingWrites, metadata.isFromCache};
}

// Fills path and metadata even for a document that does not exist; data stays unset then, which is
// how the client tells a missing document from an empty one. The behavior decides what a server
// timestamp still waiting for the server looks like.
cc::DocumentData fromSdk(const sdk::DocumentSnapshot& snapshot, sdk::ServerTimestampBehavior behavior,
                         FieldNames& names) {
    cc::DocumentData document;
    document.path = snapshot.reference().path();
    document.metadata = fromSdk(snapshot.metadata());
    if (snapshot.exists()) {
        const sdk::MapFieldValue fields = snapshot.data(behavior);
        rt::Map data;
        data.reserve(static_cast<qsizetype>(fields.size()));
        for (const auto& [key, item] : fields) data.insert(names(key), fromSdk(item, names));
        document.data = std::move(data);
    }
    return document;
}

// For a single document, where the names need to be shared just among its own nested maps.
cc::DocumentData fromSdk(const sdk::DocumentSnapshot& snapshot, sdk::ServerTimestampBehavior behavior) {
    FieldNames names;
    return fromSdk(snapshot, behavior, names);
}

// The SDK marks a missing position with npos, the client with -1. An added document has no old
// index, so it arrives as -1; index 3 stays 3.
qint64 changeIndex(std::size_t index) {
    return index == sdk::DocumentChange::npos ? -1 : static_cast<qint64>(index);
}

cc::QuerySnapshotData fromSdk(const sdk::QuerySnapshot& snapshot, sdk::ServerTimestampBehavior behavior,
                              sdk::MetadataChanges changes) {
    cc::QuerySnapshotData result;
    result.metadata = fromSdk(snapshot.metadata());
    // One set for the whole answer, used for the documents and for the changes below, so repeated
    // field names are stored once.
    FieldNames names;
    const std::vector<sdk::DocumentSnapshot> documents = snapshot.documents();
    result.documents.reserve(documents.size());
    for (const sdk::DocumentSnapshot& document : documents) result.documents.push_back(fromSdk(document, behavior, names));
    for (const sdk::DocumentChange& change : snapshot.documentChanges(changes)) {
        cc::DocumentChangeData data;
        switch (change.type()) {
            case sdk::DocumentChange::Type::Added: data.type = cc::DocumentChangeType::Added; break;
            case sdk::DocumentChange::Type::Modified: data.type = cc::DocumentChangeType::Modified; break;
            case sdk::DocumentChange::Type::Removed: data.type = cc::DocumentChangeType::Removed; break;
        }
        data.oldIndex = changeIndex(change.oldIndex());
        data.newIndex = changeIndex(change.newIndex());
        // As the channel's client reads it: a document in the result is converted once.
        const bool inResult = data.newIndex >= 0 && data.newIndex < qint64(result.documents.size()) &&
                              result.documents[size_t(data.newIndex)].path == change.document().reference().path();
        // A removed document has newIndex -1 and is converted from the change itself. The range is
        // tested before the cast to size_t, where -1 would turn into a huge index, and the paths
        // are compared so that a position holding another document is not taken for this one.
        data.document = inResult ? result.documents[size_t(data.newIndex)] : fromSdk(change.document(), behavior, names);
        result.changes.push_back(std::move(data));
    }
    return result;
}

// ---- queries ------------------------------------------------------------------------

sdk::Filter toSdk(const cc::Filter& filter, const std::shared_ptr<sdk::Firestore>& firestore) {
    // A field filter is a leaf; the other kinds hold inner filters, converted first and then
    // joined. For "a and (b or c)" the recursion builds b and c, joins them with anyOf, and joins
    // the result to a with allOf.
    if (filter.kind() == cc::Filter::Kind::Field)
        return sdk::Filter::field(toSdk(filter.fieldPath()), toSdk(filter.op()), toSdk(filter.value(), firestore));
    std::vector<sdk::Filter> filters;
    for (const cc::Filter& inner : filter.filters()) filters.push_back(toSdk(inner, firestore));
    return filter.kind() == cc::Filter::Kind::And ? sdk::Filter::allOf(std::move(filters))
                                                   : sdk::Filter::anyOf(std::move(filters));
}

// Keeps the order of the values, since cursor values are matched by position with the query's
// orderings.
std::vector<sdk::FieldValue> toSdkCursor(const std::vector<cc::FieldValue>& values,
                                         const std::shared_ptr<sdk::Firestore>& firestore) {
    std::vector<sdk::FieldValue> result;
    for (const cc::FieldValue& value : values) result.push_back(toSdk(value, firestore));
    return result;
}

// A shape the SDK refuses becomes failed-precondition, as an invalid query
// does behind the host; the reason stays in the message.
sdk::Query buildQuery(const std::shared_ptr<sdk::Firestore>& firestore, const cc::QueryRequest& request) {
    try {
        // The cast reduces the collection reference to its Query part, because both branches of
        // the conditional need one common type.
        sdk::Query query = request.isCollectionGroup ? firestore->collectionGroup(request.path)
                                                     : static_cast<sdk::Query>(firestore->collection(request.path));
        const cc::QueryParameters& p = request.parameters;
        // Each SDK call returns a new query and leaves the old one as it was, so the result has to
        // be assigned back. The combined filter and the separate conditions add up: a document
        // must meet both.
        if (p.filters) query = query.where(toSdk(*p.filters, firestore));
        for (const cc::Condition& condition : p.where)
            query = query.where(toSdk(condition.field), toSdk(condition.op), toSdk(condition.value, firestore));
        for (const cc::Ordering& ordering : p.orderBy)
            query = query.orderBy(toSdk(ordering.field),
                                  ordering.descending ? sdk::Query::Direction::Descending : sdk::Query::Direction::Ascending);
        // These tests ask whether a limit or cursor was given, not for its value, so a limit of 0
        // is handed to the SDK too. The cursors come after the orderings they refer to.
        if (p.limit) query = query.limit(static_cast<std::int32_t>(*p.limit));
        if (p.limitToLast) query = query.limitToLast(static_cast<std::int32_t>(*p.limitToLast));
        if (p.startAt) query = query.startAt(toSdkCursor(*p.startAt, firestore));
        if (p.startAfter) query = query.startAfter(toSdkCursor(*p.startAfter, firestore));
        if (p.endAt) query = query.endAt(toSdkCursor(*p.endAt, firestore));
        if (p.endBefore) query = query.endBefore(toSdkCursor(*p.endBefore, firestore));
        return query;
    } catch (const std::exception& error) {
        throw rt::CloudException(QStringLiteral("failed-precondition"), QString::fromUtf8(error.what()));
    }
}

// Turns whatever the SDK throws for a malformed path into the client's exception, so callers have
// to handle one type.
sdk::DocumentReference documentAt(const std::shared_ptr<sdk::Firestore>& firestore, const QString& path) {
    try {
        return firestore->document(path);
    } catch (const std::exception& error) {
        throw rt::CloudException(QStringLiteral("invalid-argument"), QString::fromUtf8(error.what()));
    }
}

// ---- listens ------------------------------------------------------------------------

class RegistrationHandle final : public cc::ListenHandle {
public:
    // Holding the handle is what keeps the listen going; destroying it removes the registration
    // from the SDK.
    explicit RegistrationHandle(sdk::ListenerRegistration registration) : _registration(std::move(registration)) {}
    ~RegistrationHandle() override { _registration.remove(); }

private:
    sdk::ListenerRegistration _registration;
};

// Returned where no listen was started, so the app can treat it like any other handle.
class EmptyHandle final : public cc::ListenHandle {};

// Reports the failure during the call that starts the listen, so onError runs before the caller
// has the handle in its hands.
template <typename T>
std::unique_ptr<cc::ListenHandle> refuse(const cc::ListenSink<T>& sink, rt::CloudException error) {
    if (sink.onError) sink.onError(error);
    return std::make_unique<EmptyHandle>();
}

// Uses the SDK's specific message if there is one, and the general text of the code otherwise, so
// the exception does not go out with an empty message from the SDK.
rt::CloudException sdkError(sdk::ErrorCode code, const QString& message) {
    return rt::CloudException(sdk::errorCodeName(code), message.isEmpty() ? sdk::errorCodeMessage(code) : message);
}

// The SDK refuses data it can never store (nested arrays, bad paths) at once;
// the app sees that as the cloud's invalid-argument failure.
template <typename F>
auto sdkCall(F&& call) -> decltype(call()) {
    // Runs the call at once, before the caller waits on the future it returns. Just the SDK's
    // InvalidArgumentError is translated; a CloudException from documentAt inside the call passes
    // through unchanged.
    try {
        return call();
    } catch (const sdk::InvalidArgumentError& error) {
        throw rt::CloudException(QStringLiteral("invalid-argument"), error.message());
    }
}

// Runs blocking `work` on a pool thread and goes on on the awaiting thread.
template <typename T>
struct PoolAwaiter {
    explicit PoolAwaiter(std::function<T()> job) : work(std::move(job)) {}
    PoolAwaiter(PoolAwaiter&&) = default;

    // The job, its result and its error live in the awaiter, which the suspended coroutine keeps
    // in its frame while the pool thread works on them.
    std::function<T()> work;
    std::optional<T> result;
    std::exception_ptr error;
    // Belongs to the thread that creates the awaiter, so a call queued to it runs there. That
    // thread has to process events, or the coroutine is not resumed.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();

    // The work goes to the pool even if it would be quick, so the awaiting thread does not run it.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // An exception must not leave the pool thread, so it is stored and thrown again in
        // await_resume. Result or error is written before the resume is queued, which means the
        // awaiting thread finds one of them in place.
        QThreadPool::globalInstance()->start([this, handle] {
            try {
                result.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
            // Queued and not called directly: a direct resume would run the rest of the coroutine
            // on the pool thread.
            QMetaObject::invokeMethod(context.get(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    // Moves the result out, so an awaiter serves for a single await.
    T await_resume() {
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
};

// The line break keeps the two parts apart: app "a" with database "bc" and app "ab" with database
// "c" would otherwise share the key "abc".
QString instanceKey(const cc::DatabaseRef& db) { return db.appName + QLatin1Char('\n') + db.databaseId; }

// The instance settings as the host applies them when it creates an instance.
void applySettings(sdk::Firestore& firestore, const cc::Settings& settings) {
    // Default settings leave the instance as the SDK made it.
    if (settings == cc::Settings()) return;
    sdk::Settings applied = firestore.settings();
    // The cache size counts only with persistence switched on; given alone it has no effect. An
    // unlimited size is replaced by the SDK's default, and so is a missing one.
    if (settings.persistenceEnabled.value_or(false)) {
        const qint64 size = settings.cacheSizeBytes.value_or(sdk::Settings::kDefaultCacheSizeBytes);
        applied.setCacheSizeBytes(size == sdk::Settings::kCacheSizeUnlimited ? sdk::Settings::kDefaultCacheSizeBytes
                                                                           : size);
    }
    if (settings.host) {
        applied.setHost(*settings.host);
        // Encryption is switched off just for an explicit false together with a host. An unset
        // value is not equal to false and keeps the SDK's setting, and without a host sslEnabled
        // is not looked at.
        if (settings.sslEnabled == false) applied.setSslEnabled(false);
    }
    firestore.setSettings(applied);
}

}  // namespace

// ---- instances ------------------------------------------------------------------------

DirectFirestoreDelegate::~DirectFirestoreDelegate() = default;

// Returns the instance of an app and database, creating it on first use. The lock covers both
// lookup and creation, so two threads asking at once get the same instance. Settings are applied
// at creation alone: a later request with other settings gets the existing instance unchanged.
std::shared_ptr<sdk::Firestore> DirectFirestoreDelegate::sdkFirestore(const cc::DatabaseRef& db) {
    std::lock_guard lock(_mutex);
    const QString key = instanceKey(db);
    if (auto known = _instances.value(key)) return known;
    // terminateAll empties the table, so after it the lookup above finds nothing and requests end
    // here instead of opening a database again.
    if (_terminated)
        throw rt::CloudException(QStringLiteral("failed-precondition"),
                                 QStringLiteral("The client has already been terminated."), QStringLiteral("core"));
    sdk::App* app = _scope.sdkApp(db.appName);
    if (!app)
        throw rt::CloudException(QStringLiteral("no-app"),
                                 QStringLiteral("No app named \"%1\" has been started.").arg(db.appName),
                                 QStringLiteral("core"));
    auto firestore = sdk::Firestore::getInstance(app, db.databaseId);
    applySettings(*firestore, db.settings);
    _instances.insert(key, firestore);
    return firestore;
}

bool DirectFirestoreDelegate::waitForIdleAll(std::chrono::milliseconds timeout) {
    QHash<QString, std::shared_ptr<sdk::Firestore>> instances;
    {
        // The table is copied under the lock and the waiting done without it, since the work being
        // waited for may itself need sdkFirestore.
        std::lock_guard lock(_mutex);
        instances = _instances;
    }
    bool idle = true;
    // The wait stands before the && so that it also happens once an earlier instance was found
    // busy. The time-out applies to each instance: three busy ones with 50 ms take up to 150 ms.
    for (const auto& firestore : instances) idle = firestore->waitForIdle(timeout) && idle;
    return idle;
}

void DirectFirestoreDelegate::terminateAll() {
    QHash<QString, std::shared_ptr<sdk::Firestore>> instances;
    {
        std::lock_guard lock(_mutex);
        // The flag and the swap share one lock, so no request can put a new instance in the table
        // between them.
        _terminated = true;
        instances.swap(_instances);
        _transactions.clear();
    }
    // Waits outside the lock, at most 30 seconds for each instance. The local copy keeps the
    // instances alive until their termination has been waited for.
    for (const auto& firestore : instances) firestore->terminate().wait(std::chrono::seconds(30));
}

// ---- housekeeping -------------------------------------------------------------------------

QCoro::Task<> DirectFirestoreDelegate::clearPersistence(cc::DatabaseRef db) {
    co_await sdk::awaitFuture(sdkFirestore(db)->clearPersistence());
}

QCoro::Task<> DirectFirestoreDelegate::disableNetwork(cc::DatabaseRef db) {
    co_await sdk::awaitFuture(sdkFirestore(db)->disableNetwork());
}

QCoro::Task<> DirectFirestoreDelegate::enableNetwork(cc::DatabaseRef db) {
    co_await sdk::awaitFuture(sdkFirestore(db)->enableNetwork());
}

QCoro::Task<> DirectFirestoreDelegate::terminate(cc::DatabaseRef db) {
    // The pointer is kept for the comparison after the wait. Until then the instance stays in the
    // table, so requests made meanwhile still reach it.
    auto firestore = sdkFirestore(db);
    co_await sdk::awaitFuture(firestore->terminate());
    // The next operation gets a fresh instance, as behind the host.
    std::lock_guard lock(_mutex);
    // Taken out only if the table still holds the instance terminated here. When two terminate
    // calls overlap, the first may already have removed it and a new request put a fresh one in
    // its place, which must stay.
    auto it = _instances.find(instanceKey(db));
    if (it != _instances.end() && it.value() == firestore) _instances.erase(it);
}

QCoro::Task<> DirectFirestoreDelegate::waitForPendingWrites(cc::DatabaseRef db) {
    co_await sdk::awaitFuture(sdkFirestore(db)->waitForPendingWrites());
}

QCoro::Task<> DirectFirestoreDelegate::setLoggingEnabled(bool enabled) {
    // The log level is a static setting of the SDK, so it applies to all instances and not to one
    // database.
    sdk::Firestore::setLogLevel(enabled ? sdk::LogLevel::Debug : sdk::LogLevel::Error);
    co_return;
}

std::unique_ptr<cc::ListenHandle> DirectFirestoreDelegate::snapshotsInSync(cc::DatabaseRef db, cc::SyncSink sink) {
    std::shared_ptr<sdk::Firestore> firestore;
    // The method hands back a handle and no task, so a missing app is told to the sink instead of
    // being thrown at the caller.
    try {
        firestore = sdkFirestore(db);
    } catch (const rt::CloudException& error) {
        if (sink.onError) sink.onError(error);
        return std::make_unique<EmptyHandle>();
    }
    return std::make_unique<RegistrationHandle>(firestore->addSnapshotsInSyncListener([sink] {
        if (sink.onSync) sink.onSync();
    }));
}

// ---- transactions ---------------------------------------------------------------------------

// One transaction: the SDK's function waits on its thread, per attempt, until
// the app has stored that attempt's result (or the time-out passes).
struct DirectFirestoreDelegate::TransactionEntry {
    // The database, time-out and attempt limit are set before the entry enters the table and are
    // just read afterwards, while the fields after the mutex change on several threads and are
    // used under it.
    cc::DatabaseRef db;
    std::chrono::milliseconds timeout{0};
    int maxAttempts = 1;

    std::mutex mutex;
    std::condition_variable wake;
    // Set by the first listen, which starts the SDK's transaction; a second listen on the same id
    // is refused.
    bool started = false;
    bool ended = false;      // no more events go to the sink
    bool cancelled = false;  // the app stopped listening
    int attempt = 0;
    // Compared with the attempt's number so that an old answer is not taken for a new one: while
    // attempt 2 waits, storedFor is still 1 and the wait goes on until the app answers again.
    int storedFor = 0;  // the attempt whose result is stored
    cc::TransactionResult result = cc::TransactionResult::Success;
    std::vector<cc::WriteCommand> commands;
    // The SDK's transaction while an attempt waits for the app, and empty otherwise.
    // transactionGet reads through it.
    std::optional<sdk::Transaction> running;
    cc::TransactionSink sink;
};

namespace {

// The app's side of a running transaction. Destroying it means the app no longer listens: the sink
// is dropped, and an attempt waiting for an answer wakes up without sitting out its time-out.
class TransactionHandle final : public cc::ListenHandle {
public:
    explicit TransactionHandle(std::shared_ptr<DirectFirestoreDelegate::TransactionEntry> entry)
        : _entry(std::move(entry)) {}
    ~TransactionHandle() override {
        // Declared before the lock on purpose. Locals are destroyed in reverse order, so the mutex
        // is released first and the callbacks' captured objects are destroyed after that; they
        // could otherwise run code that needs the same mutex.
        cc::TransactionSink dropped;
        std::lock_guard lock(_entry->mutex);
        _entry->cancelled = true;
        _entry->ended = true;
        dropped = std::exchange(_entry->sink, {});
        _entry->wake.notify_all();
    }

private:
    std::shared_ptr<DirectFirestoreDelegate::TransactionEntry> _entry;
};

// The SDK's function for one attempt (on an SDK thread).
sdk::ErrorCode runAttempt(const std::shared_ptr<DirectFirestoreDelegate::TransactionEntry>& entry,
                          const std::shared_ptr<sdk::Firestore>& firestore, sdk::Transaction& transaction,
                          QString& message) {
    int attempt = 0;
    cc::TransactionSink sink;
    {
        std::lock_guard lock(entry->mutex);
        // Attempts count from 1, so the initial storedFor of 0 matches none of them. The
        // transaction is stored before the app is told, because the app may start reading at once.
        attempt = ++entry->attempt;
        entry->running = transaction;
        if (!entry->ended) sink = entry->sink;
    }
    // Called without the lock, as the app may answer from inside the callback and
    // transactionStoreResult takes the same mutex. Such an early answer is not lost: the wait
    // below tests its condition first and does not sleep when storedFor already matches.
    if (sink.onAttempt) sink.onAttempt();

    std::unique_lock lock(entry->mutex);
    // A time-out of zero or less skips the wait, and the attempt counts as timed out straight
    // away.
    const bool answered = entry->timeout.count() > 0 &&
                          entry->wake.wait_for(lock, entry->timeout,
                                               [&] { return entry->storedFor == attempt || entry->cancelled; });
    // The attempt takes no more reads from here on; a transactionGet arriving now fails with
    // "transaction_not_found".
    entry->running.reset();
    if (!answered) {
        // Setting ended here keeps the completion handler in transactionListen from reporting the
        // same failure again. If the handle is already gone, nobody is told. The lock is released
        // before the callback, which may call back into the delegate.
        const bool tell = !entry->ended;
        entry->ended = true;
        entry->sink = {};
        lock.unlock();
        message = QStringLiteral("Transaction timed out.");
        if (tell && sink.onError) sink.onError(rt::CloudException(QStringLiteral("deadline-exceeded"), message));
        return sdk::ErrorCode::DeadlineExceeded;
    }
    if (entry->result == cc::TransactionResult::Failure) {
        message = QStringLiteral("The transaction was ended by the app.");
        return sdk::ErrorCode::Aborted;
    }
    try {
        for (const cc::WriteCommand& command : entry->commands) {
            // A command with an empty path is passed over and does not fail the transaction.
            if (command.path.isEmpty()) continue;
            sdk::DocumentReference document = firestore->document(command.path);
            switch (command.kind) {
                case cc::WriteCommand::Kind::Set:
                    transaction.set(document, toSdkData(command.setData, firestore), toSdk(command.setOptions));
                    break;
                case cc::WriteCommand::Kind::Update:
                    transaction.update(document, toSdkUpdate(command.updateData, firestore));
                    break;
                case cc::WriteCommand::Kind::Delete:
                    transaction.deleteDocument(document);
                    break;
            }
        }
    } catch (const std::exception& error) {
        // The exception must not travel into the SDK's thread, so it becomes an error code.
        // Commands already added to the transaction are not committed, because that needs the Ok
        // below.
        message = QString::fromUtf8(error.what());
        return sdk::ErrorCode::InvalidArgument;
    }
    return sdk::ErrorCode::Ok;
}

}  // namespace

// Looks up an entry and shares its ownership, so it stays usable after _mutex is released, even if
// terminateAll clears the table meanwhile.
std::shared_ptr<DirectFirestoreDelegate::TransactionEntry> DirectFirestoreDelegate::transaction(const QString& id) {
    std::lock_guard lock(_mutex);
    auto entry = _transactions.value(id);
    if (!entry)
        throw rt::CloudException(QStringLiteral("transaction_not_found"), QStringLiteral("Transaction not found"));
    return entry;
}

QCoro::Task<QString> DirectFirestoreDelegate::transactionCreate(cc::DatabaseRef db, std::chrono::milliseconds timeout,
                                                                int maxAttempts) {
    sdkFirestore(db);  // the app must exist
    auto entry = std::make_shared<TransactionEntry>();
    entry->db = db;
    entry->timeout = timeout;
    entry->maxAttempts = maxAttempts;
    // The random id is the app's sole link to the entry. Nothing runs yet; the SDK's transaction
    // starts in transactionListen.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        std::lock_guard lock(_mutex);
        _transactions.insert(id, entry);
    }
    co_return id;
}

std::unique_ptr<cc::ListenHandle> DirectFirestoreDelegate::transactionListen(cc::DatabaseRef db, QString transactionId,
                                                                             cc::TransactionSink sink) {
    std::shared_ptr<TransactionEntry> entry;
    std::shared_ptr<sdk::Firestore> firestore;
    // Both lookups can throw, for an unknown id or an app that was not started, and the sink hears
    // of it in either case.
    try {
        entry = transaction(transactionId);
        firestore = sdkFirestore(db);
    } catch (const rt::CloudException& error) {
        if (sink.onError) sink.onError(error);
        return std::make_unique<EmptyHandle>();
    }
    {
        std::lock_guard lock(entry->mutex);
        if (entry->started) {
            if (sink.onError)
                sink.onError(rt::CloudException(QStringLiteral("failed-precondition"),
                                                QStringLiteral("The transaction is already running.")));
            return std::make_unique<EmptyHandle>();
        }
        // The sink has to be in place before runTransaction, since the first attempt may begin on
        // an SDK thread at once and picks it up from the entry.
        entry->started = true;
        entry->sink = sink;
    }
    sdk::TransactionOptions options;
    options.maxAttempts = entry->maxAttempts;
    // The SDK may call this function several times, up to maxAttempts, and each call is one
    // runAttempt. The captured pointers keep entry and instance alive as long as the SDK holds the
    // function.
    sdk::Future<void> done = firestore->runTransaction(
        options, [entry, firestore](sdk::Transaction& transaction, QString& message) {
            return runAttempt(entry, firestore, transaction, message);
        });
    done.onCompletion([entry](const sdk::Future<void>& future) {
        cc::TransactionSink sink;
        {
            std::lock_guard lock(entry->mutex);
            // A time-out or a destroyed handle has already closed the transaction, so the sink
            // gets one final event at most.
            if (entry->ended) return;
            entry->ended = true;
            // Moved out under the lock and called after it, so a callback may use the delegate
            // freely.
            sink = std::exchange(entry->sink, {});
            entry->commands.clear();
        }
        if (future.errorCode() == sdk::ErrorCode::Ok) {
            if (sink.onComplete) sink.onComplete();
        } else if (sink.onError) {
            sink.onError(sdkError(future.errorCode(), future.errorMessage()));
        }
    });
    return std::make_unique<TransactionHandle>(entry);
}

QCoro::Task<> DirectFirestoreDelegate::transactionStoreResult(QString transactionId, cc::TransactionResult result,
                                                              std::vector<cc::WriteCommand> commands) {
    auto entry = transaction(transactionId);
    // Held until the coroutine ends. There is no co_await in between, so the lock is not carried
    // over a suspension.
    std::lock_guard lock(entry->mutex);
    entry->result = result;
    entry->commands = std::move(commands);
    // Ties the answer to the attempt running now. An answer given before the first attempt is
    // stored for 0, which no attempt waits for. Result and commands change under the same lock, so
    // the woken thread sees them together.
    entry->storedFor = entry->attempt;
    entry->wake.notify_all();
    co_return;
}

QCoro::Task<cc::DocumentData> DirectFirestoreDelegate::transactionGet(cc::DatabaseRef db, QString transactionId,
                                                                      QString path) {
    auto firestore = sdkFirestore(db);
    sdk::DocumentReference document = documentAt(firestore, path);
    auto entry = transaction(transactionId);
    std::optional<sdk::Transaction> running;
    {
        std::lock_guard lock(entry->mutex);
        // Copied out under the lock, so the read below can block without holding up the attempt or
        // the app's answer.
        running = entry->running;
    }
    if (!running)
        throw rt::CloudException(QStringLiteral("transaction_not_found"), QStringLiteral("Transaction not found"));
    // The SDK's read blocks until it is done: keep it off the app's thread.
    PoolAwaiter<cc::DocumentData> read([transaction = *running, document]() mutable {
        sdk::ErrorCode code = sdk::ErrorCode::Ok;
        QString message;
        sdk::DocumentSnapshot snapshot = transaction.get(document, &code, &message);
        // Thrown on the pool thread; PoolAwaiter stores it and throws it again where the app
        // awaits.
        if (code != sdk::ErrorCode::Ok) throw sdkError(code, message);
        return fromSdk(snapshot, sdk::ServerTimestampBehavior::None);
    });
    cc::DocumentData data = co_await std::move(read);
    co_return data;
}

// ---- documents ------------------------------------------------------------------------------

QCoro::Task<> DirectFirestoreDelegate::documentReferenceSet(cc::DatabaseRef db, QString path, cc::WriteData data,
                                                            cc::SetOptions options) {
    auto firestore = sdkFirestore(db);
    // The conversion and the SDK's call both run inside sdkCall, so refused data fails here and
    // there is no future to wait for.
    auto future = sdkCall([&] { return documentAt(firestore, path).set(toSdkData(data, firestore), toSdk(options)); });
    co_await sdk::awaitFuture(std::move(future));
}

QCoro::Task<> DirectFirestoreDelegate::documentReferenceUpdate(cc::DatabaseRef db, QString path, cc::UpdateData data) {
    auto firestore = sdkFirestore(db);
    // Shares the path of a set, but the keys are field paths, so a nested field can be changed
    // without replacing the map around it.
    auto future = sdkCall([&] { return documentAt(firestore, path).update(toSdkUpdate(data, firestore)); });
    co_await sdk::awaitFuture(std::move(future));
}

QCoro::Task<cc::DocumentData> DirectFirestoreDelegate::documentReferenceGet(cc::DatabaseRef db, QString path,
                                                                            cc::GetOptions options) {
    auto firestore = sdkFirestore(db);
    sdk::DocumentSnapshot snapshot =
        co_await sdk::awaitFuture(documentAt(firestore, path).get(toSdk(options.source)));
    co_return fromSdk(snapshot, toSdk(options.serverTimestampBehavior));
}

QCoro::Task<> DirectFirestoreDelegate::documentReferenceDelete(cc::DatabaseRef db, QString path) {
    auto firestore = sdkFirestore(db);
    co_await sdk::awaitFuture(documentAt(firestore, path).deleteDocument());
}

std::unique_ptr<cc::ListenHandle> DirectFirestoreDelegate::documentReferenceSnapshot(
    cc::DatabaseRef db, QString path, cc::GetOptions options, bool includeMetadataChanges, cc::ListenSource source,
    cc::ListenSink<cc::DocumentData> sink) {
    if (source == cc::ListenSource::Cache)
        return refuse(sink, rt::CloudException(QStringLiteral("unimplemented"),
                                               QStringLiteral("Listening from cache isn't supported on Windows")));
    // Declared outside the try block because the listener is added after it; a missing app or a
    // bad path leaves through refuse.
    sdk::DocumentReference document;
    try {
        document = documentAt(sdkFirestore(db), path);
    } catch (const rt::CloudException& error) {
        return refuse(sink, error);
    }
    const auto behavior = toSdk(options.serverTimestampBehavior);
    return std::make_unique<RegistrationHandle>(document.addSnapshotListener(
        includeMetadataChanges ? sdk::MetadataChanges::Include : sdk::MetadataChanges::Exclude,
        [sink, behavior](const sdk::DocumentSnapshot& snapshot, sdk::ErrorCode code, const QString& message) {
            // An error event carries no usable snapshot, so the handler returns before converting
            // one. The sink is copied into the lambda, as it is needed long after this method has
            // returned.
            if (code != sdk::ErrorCode::Ok) {
                if (sink.onError) sink.onError(sdkError(code, message));
                return;
            }
            if (sink.onEvent) sink.onEvent(fromSdk(snapshot, behavior));
        }));
}

// ---- queries and batches ---------------------------------------------------------------------

QCoro::Task<cc::QuerySnapshotData> DirectFirestoreDelegate::queryGet(cc::DatabaseRef db, cc::QueryRequest query,
                                                                     cc::GetOptions options) {
    // The query is built before the wait starts, so a shape the SDK refuses fails with
    // "failed-precondition" and sends no request.
    auto firestore = sdkFirestore(db);
    sdk::QuerySnapshot snapshot = co_await sdk::awaitFuture(buildQuery(firestore, query).get(toSdk(options.source)));
    // A shop's whole catalogue decodes for seconds: as the channel's client
    // reads an answer, off the app's thread. The snapshot is let go there too.
    PoolAwaiter<cc::QuerySnapshotData> converting(
        [snapshot = std::make_shared<sdk::QuerySnapshot>(std::move(snapshot)),
         behavior = toSdk(options.serverTimestampBehavior)]() mutable {
            cc::QuerySnapshotData data = fromSdk(*snapshot, behavior, sdk::MetadataChanges::Exclude);
            // The job stays in the awaiter until the app's thread is done with it, so without this
            // reset the snapshot would be freed over there. The shared pointer also lets the job
            // be copied, as std::function requires, without copying the snapshot.
            snapshot.reset();
            return data;
        });
    cc::QuerySnapshotData data = co_await std::move(converting);
    co_return data;
}

QCoro::Task<std::vector<cc::AggregateResult>> DirectFirestoreDelegate::aggregateQuery(
    cc::DatabaseRef db, cc::QueryRequest query, cc::AggregateSource, std::vector<cc::AggregateRequest> aggregates) {
    auto firestore = sdkFirestore(db);
    const bool counts = std::any_of(aggregates.begin(), aggregates.end(),
                                    [](const cc::AggregateRequest& a) { return a.type == cc::AggregateType::Count; });
    // Only counts exist in the SDK; an aggregate query without one is invalid.
    sdk::AggregateQuery aggregate = counts ? buildQuery(firestore, query).count() : sdk::AggregateQuery();
    sdk::AggregateQuerySnapshot snapshot = co_await sdk::awaitFuture(aggregate.get());
    std::vector<cc::AggregateResult> results;
    for (const cc::AggregateRequest& request : aggregates) {
        // Other aggregates are left out, so the answer can be shorter than the request: a count
        // and a sum give one result. Several counts get the same number from the one snapshot.
        if (request.type != cc::AggregateType::Count) continue;
        results.push_back(cc::AggregateResult{cc::AggregateType::Count, {}, static_cast<double>(snapshot.count())});
    }
    co_return results;
}

QCoro::Task<> DirectFirestoreDelegate::writeBatchCommit(cc::DatabaseRef db, std::vector<cc::WriteCommand> writes) {
    auto firestore = sdkFirestore(db);
    sdk::WriteBatch batch = firestore->batch();
    // The commands are all added before the commit. If one is refused the exception leaves here,
    // and none of the batch is written.
    sdkCall([&] { addWrites(batch, firestore, writes); });
    co_await sdk::awaitFuture(batch.commit());
}

// Adds the commands in the order given, which matters when two touch the same document. Unlike in
// a transaction, an empty path is not passed over but goes to documentAt.
void DirectFirestoreDelegate::addWrites(sdk::WriteBatch& batch, const std::shared_ptr<sdk::Firestore>& firestore,
                                        const std::vector<cc::WriteCommand>& writes) {
    for (const cc::WriteCommand& command : writes) {
        sdk::DocumentReference document = documentAt(firestore, command.path);
        switch (command.kind) {
            case cc::WriteCommand::Kind::Set:
                batch.set(document, toSdkData(command.setData, firestore), toSdk(command.setOptions));
                break;
            case cc::WriteCommand::Kind::Update:
                batch.update(document, toSdkUpdate(command.updateData, firestore));
                break;
            case cc::WriteCommand::Kind::Delete:
                batch.deleteDocument(document);
                break;
        }
    }
}

std::unique_ptr<cc::ListenHandle> DirectFirestoreDelegate::querySnapshot(cc::DatabaseRef db, cc::QueryRequest query,
                                                                         cc::GetOptions options,
                                                                         bool includeMetadataChanges,
                                                                         cc::ListenSource source,
                                                                         cc::ListenSink<cc::QuerySnapshotData> sink) {
    if (source == cc::ListenSource::Cache)
        return refuse(sink, rt::CloudException(QStringLiteral("unimplemented"),
                                               QStringLiteral("Listening from cache isn't supported on Windows")));
    sdk::Query built;
    try {
        // Finding the instance and building the query share one try block, so a missing app and an
        // invalid query are refused in the same way.
        built = buildQuery(sdkFirestore(db), query);
    } catch (const rt::CloudException& error) {
        return refuse(sink, error);
    }
    const auto behavior = toSdk(options.serverTimestampBehavior);
    // Used twice, for the registration and for the conversion of each event. Both must agree, or
    // the list of changes would not match the events the listener asked for.
    const auto changes = includeMetadataChanges ? sdk::MetadataChanges::Include : sdk::MetadataChanges::Exclude;
    return std::make_unique<RegistrationHandle>(built.addSnapshotListener(
        changes, [sink, behavior, changes](const sdk::QuerySnapshot& snapshot, sdk::ErrorCode code,
                                           const QString& message) {
            if (code != sdk::ErrorCode::Ok) {
                if (sink.onError) sink.onError(sdkError(code, message));
                return;
            }
            if (sink.onEvent) sink.onEvent(fromSdk(snapshot, behavior, changes));
        }));
}

}  // namespace testing_support
