/*
 * Implements the public database interface as a layer over one engine per database. References,
 * queries, batches and transactions check and normalize their arguments, turn them into path
 * strings, query specs or write specs, and pass these to the engine, which answers with futures or
 * listener entries. Malformed paths and query arguments throw at once, while reads and writes on
 * an invalid handle mostly return an already failed future. Databases are shared through a
 * registry keyed by app name and database id, and an instance stays there until it is terminated.
 */
#include "platform/cloud_sdk/firestore.h"

#include "platform/cloud_sdk/engine.h"
#include "platform/cloud_sdk/value_codec.h"

#include <QRandomGenerator>

#include <map>
#include <mutex>

namespace cloud_sdk {

using detail::Engine;
using detail::FilterSpec;
using detail::QuerySpec;
using detail::WriteSpec;

const QString Settings::kDefaultHost = QStringLiteral("firestore.googleapis.com");
const QString Firestore::kDefaultDatabaseId = QStringLiteral("(default)");

namespace detail {

// Division truncates toward zero, so a time before the epoch leaves a negative remainder, which is
// moved into 0..999,999,999 by borrowing a second. For -1 the division gives 0 seconds and -1, and
// the result is -1 second and 999,999,999 nanoseconds.
Timestamp timestampFromNanos(std::int64_t nanos) {
    std::int64_t seconds = nanos / 1'000'000'000;
    std::int64_t rest = nanos % 1'000'000'000;
    if (rest < 0) {
        rest += 1'000'000'000;
        --seconds;
    }
    return Timestamp{seconds, static_cast<std::int32_t>(rest)};
}

// Decodes the stored bytes on each call. With a database at hand, the binder ties decoded
// references to a live object: this one if the id matches, otherwise the instance for that id,
// which getInstance() may have to create. Since getInstance() takes the registry lock, this must
// not be called while that lock is held. Without a database the binder stays empty.
MapFieldValue DocumentData::fields(const std::shared_ptr<Firestore>& firestore) const {
    if (!exists) return {};
    codec::ReferenceBinder binder;
    if (firestore) {
        binder = [firestore](const QString& databaseId, const QString& path) {
            std::shared_ptr<Firestore> target = databaseId == firestore->databaseId()
                                                    ? firestore
                                                    : Firestore::getInstance(firestore->app(), databaseId);
            return FieldValue::referenceTo(databaseId, path, std::move(target));
        };
    }
    return codec::decodeDocument(encoded, binder);
}

}  // namespace detail

namespace {

// Drops slashes at both ends but keeps empty segments inside, so that callers can reject them:
// "/a//b/" gives [a, "", b]. A path made up of slashes alone gives an empty list.
QStringList splitPath(const QString& path) {
    QString trimmed = path;
    while (trimmed.startsWith(QLatin1Char('/'))) trimmed.remove(0, 1);
    while (trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    if (trimmed.isEmpty()) return {};
    return trimmed.split(QLatin1Char('/'));
}

// The longest document or collection id the cloud keeps, in UTF-8 bytes.
constexpr qsizetype kMaxIdBytes = 1500;

// Ids the cloud refuses: ".", "..", its own "__...__" names and overlong ones.
void checkIds(const QStringList& segments, const QString& path) {
    for (const QString& id : segments) {
        // The length test keeps "__" and "___" out of the reserved names, because there the
        // leading and trailing underscores would be the same characters.
        const bool reserved = id.size() >= 4 && id.startsWith(QLatin1String("__")) && id.endsWith(QLatin1String("__"));
        if (id == QLatin1String(".") || id == QLatin1String("..") || reserved)
            throw InvalidArgumentError(QStringLiteral("Invalid path '%1': the id '%2' is not allowed.").arg(path, id));
        // The limit counts UTF-8 bytes, not characters: 751 letters of two bytes each make 1,502
        // bytes and are refused. The message quotes just the first 100 characters of the path.
        if (id.toUtf8().size() > kMaxIdBytes)
            throw InvalidArgumentError(
                QStringLiteral("Invalid path '%1': an id must not be longer than 1,500 bytes.").arg(path.left(100)));
    }
}

// A valid document path (even number of non-empty segments) in its plain form.
QString documentPath(const QString& path) {
    // Zero is even, so the empty list needs its own test. "users/u1" passes, while "users" and
    // "users//u1/x" fail, the latter for its empty segment. Joining the segments again gives
    // "/users/u1/" and "users/u1" the same spelling, so both name the same document.
    const QStringList segments = splitPath(path);
    if (segments.isEmpty() || segments.size() % 2 != 0 || segments.contains(QString()))
        throw InvalidArgumentError(
            QStringLiteral("Invalid document path '%1': a document path needs an even number of non-empty segments.")
                .arg(path));
    checkIds(segments, path);
    return segments.join(QLatin1Char('/'));
}

// The counterpart for collections, with an odd count: "users" and "users/u1/posts" pass,
// "users/u1" fails.
QString collectionPath(const QString& path) {
    const QStringList segments = splitPath(path);
    if (segments.isEmpty() || segments.size() % 2 != 1 || segments.contains(QString()))
        throw InvalidArgumentError(
            QStringLiteral("Invalid collection path '%1': a collection path needs an odd number of non-empty segments.")
                .arg(path));
    checkIds(segments, path);
    return segments.join(QLatin1Char('/'));
}

// Without a slash lastIndexOf() returns -1, so mid(0) returns the whole text, which is right for a
// top-level collection.
QString lastSegment(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// For errors found before an engine is involved: an invalid handle may have no database to get a
// promise from, so this one is built with a null argument.
template <typename T>
Future<T> failedFuture(ErrorCode code, const QString& message) {
    detail::Promise<T> promise(nullptr);
    promise.fail(code, message);
    return promise.future();
}

QString invalidQueryMessage() { return QStringLiteral("The query is invalid and cannot run."); }

// Draws 20 characters from an alphabet of 62, about 7 * 10^35 combinations, so uniqueness rests on
// chance and no lookup is made. bounded(62) yields 0..61 and therefore never picks the terminating
// zero of the array.
QString randomDocumentId() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(20);
    for (int i = 0; i < 20; ++i) id.append(QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(62)]));
    return id;
}

// This and the update and delete builders below serve single writes, batches and transactions
// alike, so a change here affects all three. They take just the path from the reference and don't
// check it; callers must do that first.
WriteSpec setWrite(const DocumentReference& document, const MapFieldValue& data, const SetOptions& options) {
    WriteSpec write;
    write.kind = WriteSpec::Kind::Set;
    write.path = document.path();
    write.data = data;
    write.options = options;
    return write;
}

WriteSpec updateWrite(const DocumentReference& document, const MapFieldPathValue& data) {
    WriteSpec write;
    write.kind = WriteSpec::Kind::Update;
    write.path = document.path();
    // The source is an ordered map, so the updates come out without duplicate paths and with a
    // parent path ahead of its descendants.
    write.updates.assign(data.begin(), data.end());
    return write;
}

// Update keys are paths: "a.b" addresses field b inside map a. setWrite() passes its keys on
// unsplit. A malformed key throws from here, directly out of the calling update().
MapFieldPathValue dottedUpdate(const MapFieldValue& data) {
    MapFieldPathValue result;
    for (const auto& [key, value] : data) result[FieldPath::fromDotSeparated(key)] = value;
    return result;
}

WriteSpec deleteWrite(const DocumentReference& document) {
    WriteSpec write;
    write.kind = WriteSpec::Kind::Delete;
    write.path = document.path();
    return write;
}

// Throws instead of returning a failed future, because batch and transaction methods have no
// future through which to report the problem.
void requireValid(const DocumentReference& document) {
    if (!document.isValid()) throw InvalidArgumentError(QStringLiteral("Invalid document reference."));
}

}  // namespace

// ---- registry ---------------------------------------------------------------------

struct FirestoreRegistry {
    // Guards instances. Creation also happens under it, so two threads asking for the same
    // database cannot end up with two engines.
    std::mutex mutex;
    // Keyed by app name and database id. The map holds a strong reference, so an instance outlives
    // its callers' handles until terminate() takes it out.
    std::map<std::pair<QString, QString>, std::shared_ptr<Firestore>> instances;

    // Lives until the process ends: instances may be used from SDK threads at exit.
    static FirestoreRegistry& instance() {
        static auto* registry = new FirestoreRegistry;
        return *registry;
    }

    // Works in two steps because Engine::create() needs the shared pointer to the database, which
    // does not exist yet while the constructor runs. The other methods use _engine without a check
    // and rely on this step.
    static std::shared_ptr<Firestore> create(App* app, const QString& databaseId) {
        std::shared_ptr<Firestore> firestore(new Firestore(app, databaseId));
        firestore->_engine = Engine::create(firestore);
        return firestore;
    }
};

Firestore::Firestore(App* app, QString databaseId) : _app(app), _databaseId(std::move(databaseId)) {}

Firestore::~Firestore() {
    // The pointer is still empty if creating the engine threw and the half-built object is being
    // destroyed.
    if (_engine) _engine->shutdown();
}

std::shared_ptr<Firestore> Firestore::getInstance(App* app, const QString& databaseId) {
    if (!app) return nullptr;
    // An empty id and the default id have to lead to the same key, otherwise one database would
    // get two instances.
    const QString id = databaseId.isEmpty() ? kDefaultDatabaseId : databaseId;
    auto& registry = FirestoreRegistry::instance();
    std::lock_guard lock(registry.mutex);
    // operator[] inserts an empty slot for a new key. If creation throws, the slot stays empty and
    // the next call tries again.
    auto& slot = registry.instances[{app->name(), id}];
    if (!slot) slot = FirestoreRegistry::create(app, id);
    return slot;
}

Settings Firestore::settings() const { return _engine->settings(); }
void Firestore::setSettings(const Settings& settings) { _engine->setSettings(settings); }
QString Firestore::storagePath() const { return _engine->storagePath(); }

// A collection is a query without conditions: the spec carries just the database id and the
// normalized path.
CollectionReference Firestore::collection(const QString& path) {
    auto spec = std::make_shared<QuerySpec>();
    spec->databaseId = _databaseId;
    spec->path = collectionPath(path);
    return CollectionReference(shared_from_this(), std::move(spec));
}

DocumentReference Firestore::document(const QString& path) {
    return DocumentReference(shared_from_this(), documentPath(path));
}

Query Firestore::collectionGroup(const QString& collectionId) {
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')))
        throw InvalidArgumentError(
            QStringLiteral("Invalid collection id '%1': a collection group needs an id without '/'.").arg(collectionId));
    auto spec = std::make_shared<QuerySpec>();
    spec->databaseId = _databaseId;
    // For a collection group, path holds a bare collection id such as "posts" instead of a full
    // path; the flag below tells the two meanings apart.
    spec->path = collectionId;
    spec->collectionGroup = true;
    return Query(shared_from_this(), std::move(spec));
}

WriteBatch Firestore::batch() { return WriteBatch(shared_from_this()); }

Future<void> Firestore::runTransaction(TransactionOptions options, TransactionFunction function) {
    return _engine->runTransaction(options, std::move(function));
}

ListenerRegistration Firestore::addSnapshotsInSyncListener(std::function<void()> callback) {
    return ListenerRegistration(_engine->listenSync(std::move(callback)));
}

// Reports failure through both channels: the optional progress callback gets an error state
// carrying the bundle's size in UTF-8 bytes, then the future fails with Unimplemented. The
// callback is handed to the engine's callback mechanism with its own copies of the function and
// the state, so nothing refers to this stack frame.
Future<LoadBundleTaskProgress> Firestore::loadBundle(const QString& bundle,
                                                     std::function<void(const LoadBundleTaskProgress&)> progress) {
    auto promise = _engine->promise<LoadBundleTaskProgress>();
    LoadBundleTaskProgress failed;
    failed.totalBytes = bundle.toUtf8().size();
    failed.state = LoadBundleTaskProgress::State::Error;
    if (progress) detail::postCallback(_engine->callbacks(), [progress, failed] { progress(failed); });
    promise.fail(ErrorCode::Unimplemented, QStringLiteral("Bundles are not supported by the local cloud database."));
    return promise.future();
}

// The name is ignored and the future succeeds with a default-constructed Query, so success alone
// doesn't mean that a query was found; check isValid() on the result.
Future<Query> Firestore::namedQuery(const QString&) {
    auto promise = _engine->promise<Query>();
    promise.succeed(Query());
    return promise.future();
}

Future<void> Firestore::disableNetwork() { return _engine->setNetworkEnabled(false); }
Future<void> Firestore::enableNetwork() { return _engine->setNetworkEnabled(true); }

Future<void> Firestore::clearPersistence() { return _engine->waitForPendingWrites(); }
Future<void> Firestore::waitForPendingWrites() { return _engine->waitForPendingWrites(); }

Future<QString> Firestore::documentCreator(const DocumentReference& document) {
    return _engine->documentCreator(document.path());
}

// Leaves the registry first, so that a later getInstance() creates a fresh instance instead of
// returning this one. The caller must hold its own shared pointer during the call, because the
// registry's reference is dropped before _engine is used again.
Future<void> Firestore::terminate() {
    auto& registry = FirestoreRegistry::instance();
    {
        std::lock_guard lock(registry.mutex);
        auto it = registry.instances.find({_app->name(), _databaseId});
        // The identity check matters when terminate() is called twice: by then the key may belong
        // to a newer instance, which must stay registered.
        if (it != registry.instances.end() && it->second.get() == this) registry.instances.erase(it);
    }
    return _engine->terminate();
}

void Firestore::setOperationDelay(std::chrono::milliseconds delay) { _engine->setOperationDelay(delay); }

void Firestore::injectError(const QString& path, ErrorCode code, const QString& message) {
    _engine->injectError(path, code, message);
}

void Firestore::grantServiceRights() { _engine->grantServiceRights(); }

bool Firestore::waitForIdle(std::chrono::milliseconds timeout) { return _engine->waitForIdle(timeout); }

// ---- SetOptions ---------------------------------------------------------------------

SetOptions SetOptions::merge() {
    SetOptions options;
    options._kind = Kind::Merge;
    return options;
}

SetOptions SetOptions::mergeFields(std::vector<FieldPath> fields) {
    SetOptions options;
    options._kind = Kind::MergeFields;
    options._fields = std::move(fields);
    return options;
}

// Splits the dotted strings up front, so mergeFields() receives only segment lists; a malformed
// path throws before any options are built.
SetOptions SetOptions::mergeFieldPaths(const QStringList& dottedPaths) {
    std::vector<FieldPath> fields;
    for (const auto& path : dottedPaths) fields.push_back(FieldPath::fromDotSeparated(path));
    return mergeFields(std::move(fields));
}

// ---- ListenerRegistration --------------------------------------------------------------

ListenerRegistration::ListenerRegistration(std::shared_ptr<detail::ListenerEntry> entry) : _entry(std::move(entry)) {}

// The current listener is removed before its entry is overwritten; otherwise it would stay
// registered with no handle left to stop it. The self-check keeps an assignment to itself from
// ending the listener.
ListenerRegistration& ListenerRegistration::operator=(ListenerRegistration&& other) noexcept {
    if (this != &other) {
        remove();
        _entry = std::move(other._entry);
    }
    return *this;
}

// Listening ends with the handle, so callers have to keep the registration for as long as they
// want callbacks. Discarding the returned object stops the listener at once.
ListenerRegistration::~ListenerRegistration() { remove(); }

void ListenerRegistration::remove() {
    // Moving the entry out leaves _entry empty before the entry is told to stop, so a second call,
    // or the destructor after an explicit remove(), does nothing.
    if (auto entry = std::move(_entry)) entry->remove();
}

// ---- DocumentReference -------------------------------------------------------------------

QString DocumentReference::id() const { return lastSegment(_path); }

// Cuts the last segment: "users/u1" gives "users". A valid document path has at least two
// segments, so there is a slash to find.
CollectionReference DocumentReference::parent() const {
    if (!isValid()) return {};
    return _firestore->collection(_path.left(_path.lastIndexOf(QLatin1Char('/'))));
}

// The argument may span several levels. "posts/p1/comments" under "users/u1" makes five segments,
// an odd count, and is accepted; "posts/p1" makes four and throws.
CollectionReference DocumentReference::collection(const QString& collectionPath) const {
    requireValid(*this);
    return _firestore->collection(_path + QLatin1Char('/') + collectionPath);
}

Future<DocumentSnapshot> DocumentReference::get(Source source) const {
    if (!isValid()) return failedFuture<DocumentSnapshot>(ErrorCode::InvalidArgument, QStringLiteral("Invalid document reference."));
    return _firestore->engine().getDocument(_path, source);
}

Future<void> DocumentReference::set(const MapFieldValue& data, const SetOptions& options) const {
    if (!isValid()) return failedFuture<void>(ErrorCode::InvalidArgument, QStringLiteral("Invalid document reference."));
    // A single write takes the same route as a batch, as a list of one.
    return _firestore->engine().commit({setWrite(*this, data, options)});
}

// The keys are split before the reference is checked, so a malformed key throws even where an
// invalid reference would just give a failed future.
Future<void> DocumentReference::update(const MapFieldValue& data) const { return update(dottedUpdate(data)); }

Future<void> DocumentReference::update(const MapFieldPathValue& data) const {
    if (!isValid()) return failedFuture<void>(ErrorCode::InvalidArgument, QStringLiteral("Invalid document reference."));
    return _firestore->engine().commit({updateWrite(*this, data)});
}

Future<void> DocumentReference::deleteDocument() const {
    if (!isValid()) return failedFuture<void>(ErrorCode::InvalidArgument, QStringLiteral("Invalid document reference."));
    return _firestore->engine().commit({deleteWrite(*this)});
}

// The MetadataChanges argument is ignored. An invalid reference gives an empty registration, and
// the listener is dropped without being called.
ListenerRegistration DocumentReference::addSnapshotListener(MetadataChanges, DocumentSnapshotListener listener) const {
    if (!isValid()) return {};
    return ListenerRegistration(_firestore->engine().listenDocument(_path, std::move(listener)));
}

// ---- DocumentSnapshot ----------------------------------------------------------------------

QString DocumentSnapshot::id() const { return _data ? lastSegment(_data->path) : QString(); }

// Works for a missing document too, because the data carries the path even when exists is false.
DocumentReference DocumentSnapshot::reference() const {
    if (!_data || !_firestore) return {};
    return DocumentReference(_firestore, _data->path);
}

bool DocumentSnapshot::exists() const { return _data && _data->exists; }

// Goes through fields(), which decodes again on each call; keep the returned map when reading
// several fields. The timestamp behavior argument has no effect.
MapFieldValue DocumentSnapshot::data(ServerTimestampBehavior) const {
    if (!exists()) return {};
    return _data->fields(_firestore);
}

// Walks the path one map at a time. For a.b it finds a, requires it to be a map, then looks up b
// in it. No value means that the document or a step of the path is missing, whereas a field that
// stores null returns a FieldValue of type Null.
std::optional<FieldValue> DocumentSnapshot::get(const FieldPath& field, ServerTimestampBehavior) const {
    if (!exists() || field.isEmpty()) return std::nullopt;
    // The document id comes back as a string holding the last path segment, not as a reference;
    // withCursor() therefore treats that ordering separately.
    if (field.isDocumentId()) return FieldValue::fromString(id());
    const MapFieldValue fields = _data->fields(_firestore);
    // The pointer moves down into nested maps owned by fields, so fields has to stay alive for the
    // whole loop. The value found is copied on return.
    const MapFieldValue* map = &fields;
    for (qsizetype i = 0; i < field.size(); ++i) {
        auto it = map->find(field[i]);
        if (it == map->end()) return std::nullopt;
        if (i + 1 == field.size()) return it->second;
        if (!it->second.isMap()) return std::nullopt;
        map = &it->second.asMap();
    }
    return std::nullopt;
}

SnapshotMetadata DocumentSnapshot::metadata() const { return _metadata; }

// Stored as a nanosecond count and split on request. A missing document gives a default Timestamp,
// so check exists() to tell it from a real time.
Timestamp DocumentSnapshot::createTime() const {
    return exists() ? detail::timestampFromNanos(_data->createTime) : Timestamp{};
}

Timestamp DocumentSnapshot::updateTime() const {
    return exists() ? detail::timestampFromNanos(_data->updateTime) : Timestamp{};
}

// ---- Filter ----------------------------------------------------------------------------------

Filter Filter::field(const FieldPath& path, Operator op, const FieldValue& value) {
    return Filter(detail::makeFieldFilter(path, op, value));
}

// Filters combine without knowing a database; Query::where() binds them to its own spec. The same
// Filter can therefore be used in several queries.
Filter Filter::allOf(std::vector<Filter> filters) {
    std::vector<detail::FilterPtr> children;
    for (auto& f : filters) children.push_back(f._spec);
    return Filter(detail::makeCompositeFilter(FilterSpec::Kind::And, std::move(children)));
}

Filter Filter::anyOf(std::vector<Filter> filters) {
    std::vector<detail::FilterPtr> children;
    for (auto& f : filters) children.push_back(f._spec);
    return Filter(detail::makeCompositeFilter(FilterSpec::Kind::Or, std::move(children)));
}

// ---- Query ------------------------------------------------------------------------------------

namespace {
void requireValid(const Query& query) {
    if (!query.isValid()) throw InvalidArgumentError(QStringLiteral("Invalid query."));
}
}  // namespace

// The builder methods copy the spec, change the copy and wrap it here. The query they are called
// on stays as it was, so several queries can be derived from one base.
Query Query::withSpec(QuerySpec spec) const { return Query(_firestore, std::make_shared<QuerySpec>(std::move(spec))); }

Query Query::where(const Filter& filter) const {
    requireValid(*this);
    QuerySpec spec = *_spec;
    // The filter is bound against the copied spec as it stands before the filter is added, and the
    // bound result is stored, not the caller's filter.
    spec.filters.push_back(detail::bindFilter(filter.spec(), spec));
    return withSpec(std::move(spec));
}

Query Query::where(const FieldPath& field, Operator op, const FieldValue& value) const {
    return where(Filter::field(field, op, value));
}

Query Query::orderBy(const FieldPath& field, Direction direction) const {
    requireValid(*this);
    // Cursor values were matched by position with the orderings known when the cursor was set.
    // Another ordering added afterwards could change which field a value belongs to.
    if (_spec->start || _spec->end)
        throw InvalidArgumentError(QStringLiteral("Invalid query. You must not call a cursor method before orderBy()."));
    if (field.isEmpty()) throw InvalidArgumentError(QStringLiteral("Invalid query. The field path is empty."));
    QuerySpec spec = *_spec;
    spec.explicitOrder.push_back({field, direction == Direction::Descending});
    return withSpec(std::move(spec));
}

Query Query::orderBy(const QString& dottedField, Direction direction) const {
    return orderBy(FieldPath::fromDotSeparated(dottedField), direction);
}

Query Query::limit(std::int32_t count) const {
    requireValid(*this);
    if (count < 1)
        throw InvalidArgumentError(QStringLiteral("Invalid query. Query limit (%1) is invalid. Limit must be positive.").arg(count));
    QuerySpec spec = *_spec;
    spec.limit = count;
    // limit() and limitToLast() share one count, and the last call wins, so the flag must be reset
    // here. limitToLast(3) followed by limit(5) means the first five.
    spec.limitToLast = false;
    return withSpec(std::move(spec));
}

Query Query::limitToLast(std::int32_t count) const {
    requireValid(*this);
    if (count < 1)
        throw InvalidArgumentError(QStringLiteral("Invalid query. Query limit (%1) is invalid. Limit must be positive.").arg(count));
    QuerySpec spec = *_spec;
    spec.limit = count;
    spec.limitToLast = true;
    return withSpec(std::move(spec));
}

// Values pair with the normalized orderings by position, and fewer values than orderings are
// allowed: with two orderings one value is accepted, three throw. A second cursor on the same side
// replaces the first.
Query Query::withCursor(std::vector<FieldValue> values, bool start, bool inclusive) const {
    requireValid(*this);
    const auto order = _spec->normalizedOrder();
    if (values.size() > order.size())
        throw InvalidArgumentError(QStringLiteral("Too many arguments provided to a cursor. The number of arguments "
                                                  "must be less than or equal to the number of orderings."));
    for (size_t i = 0; i < values.size(); ++i) {
        // Write instructions such as a server timestamp hold no value that documents could be
        // compared with.
        if (values[i].isSentinel())
            throw InvalidArgumentError(QStringLiteral("Invalid query. A cursor value cannot be a %1.")
                                           .arg(QLatin1String(values[i].typeName())));
        // For the document id ordering the spec converts the caller's value into the form it uses
        // for ids; the other values are kept as given.
        if (order[i].field.isDocumentId()) values[i] = _spec->documentIdValue(values[i]);
    }
    QuerySpec spec = *_spec;
    (start ? spec.start : spec.end) = detail::CursorSpec{std::move(values), inclusive};
    return withSpec(std::move(spec));
}

// Takes one value per normalized ordering from the document, then lets the overload above check
// and store them. The cursor thus marks this document's own position, including its id where that
// is part of the ordering.
Query Query::withCursor(const DocumentSnapshot& snapshot, bool start, bool inclusive) const {
    requireValid(*this);
    if (!snapshot.exists())
        throw InvalidArgumentError(QStringLiteral("Invalid query. You are trying to start or end a query using a "
                                                  "document that doesn't exist."));
    std::vector<FieldValue> values;
    for (const auto& order : _spec->normalizedOrder()) {
        if (order.field.isDocumentId()) {
            // The full path is used because the same id can occur under several parents in a
            // collection group. No database pointer is attached, so the cursor doesn't keep the
            // database alive.
            values.push_back(FieldValue::referenceTo(_spec->databaseId, snapshot.reference().path()));
            continue;
        }
        auto value = snapshot.get(order.field);
        // A document without the ordered field has no position in that order. A field that is
        // present but null does have one and is accepted.
        if (!value)
            throw InvalidArgumentError(QStringLiteral("Invalid query. You are trying to start or end a query using a "
                                                      "document for which the field '%1' (used as the orderBy) does "
                                                      "not exist.")
                                           .arg(order.field.toString()));
        values.push_back(*value);
    }
    return withCursor(std::move(values), start, inclusive);
}

// The two flags are start and inclusive: startAt is true, true; startAfter is true, false; endAt
// is false, true; endBefore is false, false.
Query Query::startAt(std::vector<FieldValue> values) const { return withCursor(std::move(values), true, true); }
Query Query::startAt(const DocumentSnapshot& snapshot) const { return withCursor(snapshot, true, true); }
Query Query::startAfter(std::vector<FieldValue> values) const { return withCursor(std::move(values), true, false); }
Query Query::startAfter(const DocumentSnapshot& snapshot) const { return withCursor(snapshot, true, false); }
Query Query::endAt(std::vector<FieldValue> values) const { return withCursor(std::move(values), false, true); }
Query Query::endAt(const DocumentSnapshot& snapshot) const { return withCursor(snapshot, false, true); }
Query Query::endBefore(std::vector<FieldValue> values) const { return withCursor(std::move(values), false, false); }
Query Query::endBefore(const DocumentSnapshot& snapshot) const { return withCursor(snapshot, false, false); }

Future<QuerySnapshot> Query::get(Source source) const {
    if (!isValid()) return failedFuture<QuerySnapshot>(ErrorCode::FailedPrecondition, invalidQueryMessage());
    // A query is built step by step, so its spec is judged as a whole only when it runs. refusal()
    // returns the reason, which becomes the error message, or an empty text if the query may run.
    if (QString refusal = _spec->refusal(); !refusal.isEmpty())
        return failedFuture<QuerySnapshot>(ErrorCode::InvalidArgument, refusal);
    return _firestore->engine().runQuery(*this, source);
}

// Stores its own copy of the query, so the count doesn't depend on the life of this object.
AggregateQuery Query::count() const { return AggregateQuery(std::make_shared<Query>(*this)); }

ListenerRegistration Query::addSnapshotListener(MetadataChanges, QuerySnapshotListener listener) const {
    if (!isValid()) return {};  // an invalid query never delivers anything
    return ListenerRegistration(_firestore->engine().listenQuery(*this, std::move(listener)));
}

bool AggregateQuery::isValid() const { return _query && _query->isValid(); }

Future<AggregateQuerySnapshot> AggregateQuery::get(AggregateSource) const {
    if (!isValid()) return failedFuture<AggregateQuerySnapshot>(ErrorCode::FailedPrecondition, invalidQueryMessage());
    return _query->firestore()->engine().count(*_query);
}

// ---- CollectionReference ----------------------------------------------------------------------

QString CollectionReference::id() const { return _spec ? lastSegment(_spec->path) : QString(); }
QString CollectionReference::path() const { return _spec ? _spec->path : QString(); }

// "users/u1/posts" gives the document "users/u1". A top-level collection such as "users" has no
// parent document and gives an invalid reference.
DocumentReference CollectionReference::parent() const {
    if (!isValid() || !_spec->path.contains(QLatin1Char('/'))) return {};
    return _firestore->document(_spec->path.left(_spec->path.lastIndexOf(QLatin1Char('/'))));
}

// The id is chosen locally and nothing is written; the document comes into being only with a later
// write.
DocumentReference CollectionReference::document() const { return document(randomDocumentId()); }

DocumentReference CollectionReference::document(const QString& documentPath) const {
    requireValid(*this);
    return _firestore->document(_spec->path + QLatin1Char('/') + documentPath);
}

// The id is picked before the write so that the future can deliver the reference once the write
// succeeds. set() returns a future without a value, hence the second promise, which passes on
// either the error or the reference. An invalid collection throws in document(), before the engine
// is touched.
Future<DocumentReference> CollectionReference::add(const MapFieldValue& data) const {
    const DocumentReference document = this->document();
    auto promise = _firestore->engine().promise<DocumentReference>();
    // The promise and the reference are captured by value, because the write may complete after
    // this method has returned.
    document.set(data).onCompletion([promise, document](const Future<void>& done) {
        if (done.errorCode() != ErrorCode::Ok)
            promise.fail(done.errorCode(), done.errorMessage());
        else
            promise.succeed(document);
    });
    return promise.future();
}

// ---- QuerySnapshot -----------------------------------------------------------------------------

std::vector<DocumentSnapshot> QuerySnapshot::documents() const {
    std::vector<DocumentSnapshot> result;
    if (!_result) return result;
    result.reserve(_result->documents.size());
    for (const auto& doc : _result->documents) result.push_back(DocumentSnapshot(_query.firestore(), doc, _result->metadata));
    return result;
}

std::vector<DocumentChange> QuerySnapshot::documentChanges(MetadataChanges) const {
    std::vector<DocumentChange> result;
    if (!_result) return result;
    // Without a change list each document counts as added: three documents give the new indexes 0,
    // 1 and 2, each with npos as the old index.
    if (!_result->changes) {
        for (size_t i = 0; i < _result->documents.size(); ++i)
            result.emplace_back(DocumentChange::Type::Added,
                                DocumentSnapshot(_query.firestore(), _result->documents[i], _result->metadata),
                                DocumentChange::npos, i);
        return result;
    }
    for (const auto& change : *_result->changes)
        result.emplace_back(change.type, DocumentSnapshot(_query.firestore(), change.document, _result->metadata),
                            change.oldIndex, change.newIndex);
    return result;
}

SnapshotMetadata QuerySnapshot::metadata() const { return _result ? _result->metadata : SnapshotMetadata{}; }
std::size_t QuerySnapshot::size() const { return _result ? _result->documents.size() : 0; }

// ---- WriteBatch ---------------------------------------------------------------------------------

namespace {
// Creates the list on the first write. A batch without writes keeps a null pointer, which commit()
// replaces with an empty list.
std::vector<WriteSpec>& writesOf(std::shared_ptr<std::vector<WriteSpec>>& writes) {
    if (!writes) writes = std::make_shared<std::vector<WriteSpec>>();
    return *writes;
}
}  // namespace

// Records the write only; nothing reaches the engine before commit(). The writes keep the order of
// the calls.
WriteBatch& WriteBatch::set(const DocumentReference& document, const MapFieldValue& data, const SetOptions& options) {
    requireValid(document);
    writesOf(_writes).push_back(setWrite(document, data, options));
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& document, const MapFieldValue& data) {
    return update(document, dottedUpdate(data));
}

WriteBatch& WriteBatch::update(const DocumentReference& document, const MapFieldPathValue& data) {
    requireValid(document);
    writesOf(_writes).push_back(updateWrite(document, data));
    return *this;
}

WriteBatch& WriteBatch::deleteDocument(const DocumentReference& document) {
    requireValid(document);
    writesOf(_writes).push_back(deleteWrite(document));
    return *this;
}

Future<void> WriteBatch::commit() {
    if (!_firestore) return failedFuture<void>(ErrorCode::FailedPrecondition, QStringLiteral("Invalid write batch."));
    if (_committed)
        return failedFuture<void>(ErrorCode::FailedPrecondition,
                                  QStringLiteral("A write batch can no longer be used after commit() has been called."));
    // Set before the engine is called, so a batch is used up even if its commit fails; a retry
    // needs a new batch. An empty batch is also sent to the engine.
    _committed = true;
    return _firestore->engine().commit(_writes ? *_writes : std::vector<WriteSpec>());
}

// ---- Transaction ---------------------------------------------------------------------------------

DocumentSnapshot Transaction::get(const DocumentReference& document, ErrorCode* error, QString* errorMessage) {
    // The engine pointer is copied under the lock, and the lock is released before the read. The
    // copy keeps the engine alive during the call, and the state's mutex is not held while the
    // engine works on the same state.
    std::shared_ptr<Engine> engine;
    {
        std::lock_guard lock(_state->mutex);
        engine = _state->engine;
    }
    if (!engine || !document.isValid()) {
        // A missing engine means that the transaction has ended, and this takes precedence over an
        // invalid reference. Both output pointers are optional.
        if (error) *error = engine ? ErrorCode::InvalidArgument : ErrorCode::FailedPrecondition;
        if (errorMessage)
            *errorMessage = engine ? QStringLiteral("Invalid document reference.")
                                   : QStringLiteral("The transaction is no longer running.");
        return {};
    }
    return engine->transactionGet(*_state, document.path(), error, errorMessage);
}

namespace {
// Writes are queued in the shared state instead of being sent. Since the public methods return
// nothing, a validation failure is recorded in the state; only the first message is kept, because
// later ones are not even computed. Once the transaction has finished, further writes are dropped
// silently.
void addTransactionWrite(detail::TransactionState& state, WriteSpec write) {
    std::lock_guard lock(state.mutex);
    if (state.finished) return;
    if (state.invalidWrite.isEmpty()) state.invalidWrite = detail::validateWrite(write);
    state.writes.push_back(std::move(write));
}
}  // namespace

void Transaction::set(const DocumentReference& document, const MapFieldValue& data, const SetOptions& options) {
    requireValid(document);
    addTransactionWrite(*_state, setWrite(document, data, options));
}

// Splits the dotted keys before anything is queued, so a malformed key throws out of the caller's
// transaction code and leaves the queue unchanged.
void Transaction::update(const DocumentReference& document, const MapFieldValue& data) {
    update(document, dottedUpdate(data));
}

void Transaction::update(const DocumentReference& document, const MapFieldPathValue& data) {
    requireValid(document);
    addTransactionWrite(*_state, updateWrite(document, data));
}

void Transaction::deleteDocument(const DocumentReference& document) {
    requireValid(document);
    addTransactionWrite(*_state, deleteWrite(document));
}

}  // namespace cloud_sdk
