/*
 * Turns queries, references, batches and transactions into requests for a `FirestoreDelegate`,
 * checking paths, filters and cursors locally first. Handles got from one client for the same app
 * and database share a `FirestoreState`, which carries the delegate, the database settings and the
 * request counters. Reads and writes are awaited through `counted()`, which brings the answer back
 * to the awaiting thread. Listens go the other way: the delegate calls a sink, `BuildOrder` keeps
 * the events in order, and a `ListenRelay` posts them to the app's callbacks until the
 * `Subscription` is cancelled. A transaction uses such a relay for its attempts, gathers its
 * writes locally and hands them over when the app's function ends.
 */
#include "platform/cloud_client/firestore.h"

#include "platform/cloud_client/home_thread.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/off_thread.h"
#include "platform/runtime/work_pool.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace cloud_client {

namespace detail {

// Shared by pointer between handles, references, queries and snapshots. Its address is also the
// identity of the database: `checkSameDatabase` compares pointers, not names.
struct FirestoreState {
    std::shared_ptr<FirestoreDelegate> delegate;
    DatabaseRef db;
    // The requests waiting for their answer, and those answered (or failed) so far.
    std::atomic<qint64> waiting{0};
    std::atomic<quint64> answered{0};
};

// Awaits a request of `firestore`, counted in its activity, and goes on on
// the thread that awaits it.
template <typename T>
QCoro::Task<T> counted(std::shared_ptr<FirestoreState> firestore, QCoro::Task<T> request) {
    // Counting in a constructor and destructor covers each way out of the coroutine: a normal
    // answer, an exception from the request, or the destruction of the frame. The reference member
    // is valid because the frame's `firestore` parameter outlives this local.
    struct Waiting {
        explicit Waiting(FirestoreState& counted) : state(counted) { ++state.waiting; }
        ~Waiting() {
            --state.waiting;
            ++state.answered;
        }
        FirestoreState& state;
    };
    const Waiting waiting(*firestore);
    auto answer = onCallerThread(std::move(request));
    if constexpr (std::is_void_v<T>) {
        co_await std::move(answer);
    } else {
        co_return co_await std::move(answer);
    }
}

}  // namespace detail

namespace {

using detail::FirestoreState;
using detail::ListenRelay;
using detail::onCallerThread;

// From this many documents an answer or a live snapshot is wrapped off the
// caller's thread.
constexpr std::size_t kLargeAnswer = 1000;

// `split` keeps empty parts, so "a//b", "/a" and "a/" all yield an empty segment and are refused
// here, while "a/b" gives two segments. The callers then decide by the parity of the count. `what`
// only names the kind of path in the message.
QStringList pathSegments(const QString& path, const char* what) {
    if (path.isEmpty()) throw rt::FormatException(QStringLiteral("A %1 path cannot be empty.").arg(QLatin1String(what)));
    QStringList segments = path.split(QLatin1Char('/'));
    for (const QString& segment : segments) {
        if (segment.isEmpty())
            throw rt::FormatException(
                QStringLiteral("Invalid %1 path \"%2\": empty segment.").arg(QLatin1String(what), path));
    }
    return segments;
}

// Collections and documents alternate along a path, starting with a collection: "users" (1) and
// "users/u1/posts" (3) pass, "users/u1" (2) throws.
void checkCollectionPath(const QString& path) {
    if (pathSegments(path, "collection").size() % 2 != 1)
        throw rt::FormatException(
            QStringLiteral("\"%1\" is not a collection path (it needs an odd number of segments).").arg(path));
}

// The even counterpart of `checkCollectionPath`: "users/u1" (2) and "users/u1/posts/p1" (4) pass.
// Zero segments cannot slip through as even, because `pathSegments` refuses the empty path.
void checkDocumentPath(const QString& path) {
    if (pathSegments(path, "document").size() % 2 != 0)
        throw rt::FormatException(
            QStringLiteral("\"%1\" is not a document path (it needs an even number of segments).").arg(path));
}

// "users/u1" gives "u1"; a path without a slash is its own last segment.
QString lastSegment(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// "users/u1/posts" gives "users/u1". A top-level collection such as "users" gives an empty string,
// which `CollectionReference::parent` turns into "no parent".
QString parentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Decides which filter fields need an ordering of their own when a document serves as cursor.
// `NotEqual` and `NotIn` count as inequalities too. An operator added to the enum lands in
// `default`, so it must be listed here if the cloud orders by its field.
bool isInequality(Operator op) {
    switch (op) {
        case Operator::LessThan:
        case Operator::LessThanOrEqual:
        case Operator::GreaterThan:
        case Operator::GreaterThanOrEqual:
        case Operator::NotEqual:
        case Operator::NotIn:
            return true;
        default:
            return false;
    }
}

// A value that may stand in a filter or a cursor: plain values and references only.
void checkQueryValue(const FieldValue& value) {
    if (value.kind() != FieldValue::Kind::Value && value.kind() != FieldValue::Kind::Reference)
        throw rt::StateError(QStringLiteral("A write instruction cannot be used in a query."));
}

// For the list operators a reference is refused as well as a scalar: the value must be a plain one
// that holds a list with at least one element. Other operators take any value that passes
// `checkQueryValue`.
void checkFilterValue(Operator op, const FieldValue& value) {
    checkQueryValue(value);
    if (isListOperator(op)) {
        const rt::List* list = value.value().ifList();
        if (value.kind() != FieldValue::Kind::Value || !list || list->isEmpty())
            throw rt::StateError(
                QStringLiteral("The operator \"%1\" needs a non-empty list.").arg(operatorText(op)));
    }
}

// Walks the whole tree, so an empty group nested deep inside is found too. The factories check
// when a filter is made and `Query::where` checks again before it is stored.
void checkFilter(const Filter& filter) {
    if (filter.kind() == Filter::Kind::Field) {
        checkFilterValue(filter.op(), filter.value());
        return;
    }
    if (filter.filters().empty()) throw rt::StateError(QStringLiteral("A composite filter needs at least one filter."));
    for (const Filter& inner : filter.filters()) checkFilter(inner);
}

// Recurses through And and Or groups alike and appends in tree order, duplicates included; the
// overload for `QueryParameters` sorts and removes them. Document id filters are left out because
// `withDocumentCursor` adds the document id ordering separately, as the last one.
void collectInequalityFields(const Filter& filter, std::vector<FieldPath>& out) {
    if (filter.kind() != Filter::Kind::Field) {
        for (const Filter& inner : filter.filters()) collectInequalityFields(inner, out);
        return;
    }
    if (isInequality(filter.op()) && !filter.fieldPath().isDocumentId()) out.push_back(filter.fieldPath());
}

// The fields of the query's inequality filters, each once, in field path order.
void collectInequalityFields(const QueryParameters& parameters, std::vector<FieldPath>& out) {
    // Conditions from `where(field, op, value)` and the composite filter are stored apart, so both
    // have to be searched.
    for (const Condition& condition : parameters.where) {
        if (isInequality(condition.op) && !condition.field.isDocumentId()) out.push_back(condition.field);
    }
    if (parameters.filters) collectInequalityFields(*parameters.filters, out);
    // `std::unique` drops only neighbouring duplicates, so the sort must come first. Filters price
    // > 10, age >= 18 and price < 20 give price, age, price, then age, price, price, and at last
    // age, price. Comparing segment by segment puts a path before the longer paths that begin with
    // it.
    std::sort(out.begin(), out.end(), [](const FieldPath& a, const FieldPath& b) {
        const QStringList& x = a.segments();
        const QStringList& y = b.segments();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
    });
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Follows the segments into nested maps. For address.city the first step must find a map under
// "address"; if it holds a number, `map` becomes null and the next step returns nullptr. The last
// segment may hold any kind of value. The pointer leads into `data` and is valid only as long as
// that map lives unchanged.
const rt::Value* findField(const rt::Map& data, const FieldPath& field) {
    const rt::Map* map = &data;
    const rt::Value* found = nullptr;
    for (const QString& segment : field.segments()) {
        if (!map) return nullptr;
        found = map->find(segment);
        if (!found) return nullptr;
        map = found->ifMap();
    }
    return found;
}

// The three make functions serve both `WriteBatch` and `Transaction`, so a write has the same form
// in either. Each fills only the members that belong to its `kind`.
WriteCommand makeSet(const DocumentReference& document, WriteData data, SetOptions options) {
    WriteCommand command;
    command.kind = WriteCommand::Kind::Set;
    command.path = document.path();
    command.setData = std::move(data);
    command.setOptions = std::move(options);
    return command;
}

WriteCommand makeUpdate(const DocumentReference& document, UpdateData data) {
    WriteCommand command;
    command.kind = WriteCommand::Kind::Update;
    command.path = document.path();
    command.updateData = std::move(data);
    return command;
}

WriteCommand makeDelete(const DocumentReference& document) {
    WriteCommand command;
    command.kind = WriteCommand::Kind::Delete;
    command.path = document.path();
    return command;
}

// Validity is tested first, so that the state is not asked of an empty reference. Equal app and
// database names are not enough: a reference obtained from another `FirestoreClient` has another
// state and is refused.
void checkSameDatabase(const std::shared_ptr<FirestoreState>& own, const DocumentReference& document) {
    if (!document.isValid() || document.firestore().state() != own)
        throw rt::StateError(QStringLiteral("The document belongs to another database."));
}

// The last N documents have a meaning only relative to an ordering. The check waits until the
// query is run, not until `limitToLast` is called, so that `orderBy` may still follow it in the
// chain.
void checkListenable(const QueryRequest& request) {
    if (request.parameters.limitToLast && request.parameters.orderBy.empty())
        throw rt::StateError(QStringLiteral("A limitToLast query needs at least one orderBy."));
}

}  // namespace

// ---- operators and filters ----

QString operatorText(Operator op) {
    // Has no `default`, so a compiler that checks switches over enums can point out an operator
    // without a text. The empty string after the switch is reached only by a value outside the
    // listed ones.
    switch (op) {
        case Operator::Equal: return QStringLiteral("==");
        case Operator::NotEqual: return QStringLiteral("!=");
        case Operator::LessThan: return QStringLiteral("<");
        case Operator::LessThanOrEqual: return QStringLiteral("<=");
        case Operator::GreaterThan: return QStringLiteral(">");
        case Operator::GreaterThanOrEqual: return QStringLiteral(">=");
        case Operator::ArrayContains: return QStringLiteral("array-contains");
        case Operator::ArrayContainsAny: return QStringLiteral("array-contains-any");
        case Operator::In: return QStringLiteral("in");
        case Operator::NotIn: return QStringLiteral("not-in");
    }
    return QString();
}

// Besides the check for a non-empty list, this decides in `Query::where` whether a document id
// filter is checked element by element or as a single value.
bool isListOperator(Operator op) {
    return op == Operator::ArrayContainsAny || op == Operator::In || op == Operator::NotIn;
}

// The value is checked before anything is moved, so a refused filter throws before an object is
// built from it.
Filter Filter::field(FieldPath path, Operator op, FieldValue value) {
    checkFilterValue(op, value);
    Filter filter;
    filter._kind = Kind::Field;
    filter._path = std::move(path);
    filter._op = op;
    filter._value = std::move(value);
    return filter;
}

Filter Filter::allOf(std::vector<Filter> filters) {
    Filter filter;
    filter._kind = Kind::And;
    filter._filters = std::move(filters);
    // Checked after the move, on the finished filter, because `checkFilter` needs the kind and the
    // children together. An empty list throws here.
    checkFilter(filter);
    return filter;
}

Filter Filter::anyOf(std::vector<Filter> filters) {
    Filter filter;
    filter._kind = Kind::Or;
    filter._filters = std::move(filters);
    checkFilter(filter);
    return filter;
}

// ---- subscription ----

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    // The listen held so far is cancelled before its relay is replaced; otherwise it would lose
    // its owner without being ended. Without the self-check, assigning a subscription to itself
    // would cancel its own listen.
    if (this != &other) {
        cancel();
        _relay = std::move(other._relay);
    }
    return *this;
}

void Subscription::cancel() {
    // The member is emptied before the relay is told, so a second `cancel()`, even one made while
    // the first still runs, finds nothing to do. The local pointer keeps the relay alive through
    // the call.
    if (auto relay = std::exchange(_relay, nullptr)) relay->cancel();
}

bool Subscription::isActive() const { return _relay && _relay->isActive(); }

namespace {

// What a listen delivers to, owned by its relay while the listen is active.
template <typename Snapshot>
struct ListenCallbacks {
    std::shared_ptr<FirestoreState> firestore;
    std::function<void(const Snapshot&)> onSnapshot;
    ErrorCallback onError;
};

// How many documents and changes an event holds; from this many its
// snapshot is built on a worker.
std::size_t sizeOf(const DocumentData&) { return 1; }
// Changes count as well because each one becomes a `DocumentSnapshot` of its own: 500 documents
// with 500 changes make 1000 and reach `kLargeAnswer`.
std::size_t sizeOf(const QuerySnapshotData& data) { return data.documents.size() + data.changes.size(); }

// Builds one listen's snapshots in the order their events came: a large one
// (every document of a collection, one DocumentSnapshot each) on a worker,
// and every event after it there too until the worker has caught up, so that
// none overtakes another; a small one, with none waiting, at once on the
// event's thread. The sink's calls never overlap, so run() is never entered
// twice at once.
class BuildOrder : public std::enable_shared_from_this<BuildOrder> {
public:
    // Queues the build if a worker is busy or the event is large, and otherwise runs it in place.
    // With a large A followed by a small B, A starts the worker, and B is queued behind it if
    // `_draining` is still set; B runs directly only once A is done.
    void run(std::function<void()> build, bool large) {
        {
            std::lock_guard lock(_mutex);
            if (_draining || large) {
                _waiting.push_back(std::move(build));
                // A moved-from `std::function` has an unspecified value. Emptying it makes the
                // test after the lock a reliable sign of whether the build still has to run here.
                build = {};
                if (_draining) return;
                // Set under the lock and before the worker is started, so an event that arrives
                // before `drain()` gets going already queues up instead of overtaking, and no
                // second worker is started.
                _draining = true;
            }
        }
        if (build) {
            // Runs outside the lock, as the build posts to the relay and may take a while.
            build();
            return;
        }
        // The captured pointer keeps this object alive until the queue is empty, even if the
        // delegate destroys the sink, and the sink's reference with it, in the meantime.
        rt::workPool().start([self = shared_from_this()] { self->drain(); });
    }

private:
    // Runs on a worker, one instance at a time as guarded by `_draining`, and takes builds from
    // the front so that they keep the order of their events.
    void drain() {
        for (;;) {
            std::function<void()> build;
            {
                std::lock_guard lock(_mutex);
                if (_waiting.empty()) {
                    // Cleared in the same locked section that finds the queue empty. If the lock
                    // were released in between, `run()` could queue a build while still seeing
                    // `_draining` set, and that build would wait with no worker to take it.
                    _draining = false;
                    return;
                }
                build = std::move(_waiting.front());
                _waiting.pop_front();
            }
            // The lock is released by now, so `run()` can queue further events while a long build
            // is under way.
            build();
        }
    }

    std::mutex _mutex;
    std::deque<std::function<void()>> _waiting;
    // True from the moment a worker is requested until it finds the queue empty; guarded by
    // `_mutex`, as is `_waiting`.
    bool _draining = false;
};

// Builds the sink of a listen whose events become `Snapshot`s, delivered on
// the caller's thread. The sink holds only weak references.
template <typename Data, typename Snapshot>
ListenSink<Data> relaySink(const std::shared_ptr<ListenRelay>& relay, std::shared_ptr<FirestoreState> firestore,
                           std::function<void(const Snapshot&)> onSnapshot, ErrorCallback onError) {
    auto callbacks = std::make_shared<ListenCallbacks<Snapshot>>(
        ListenCallbacks<Snapshot>{std::move(firestore), std::move(onSnapshot), std::move(onError)});
    // From here the relay owns the callbacks; the local pointer goes when this function returns.
    // It must happen before the sink reaches the delegate, or an early event would find no
    // callbacks.
    relay->setPayload(callbacks);
    std::weak_ptr<ListenRelay> weakRelay = relay;
    std::weak_ptr<ListenCallbacks<Snapshot>> weakCallbacks = callbacks;
    ListenSink<Data> sink;
    std::weak_ptr<FirestoreState> weakFirestore = callbacks->firestore;
    // Held strongly by both handlers of the sink, so that snapshots and errors pass through one
    // queue. That makes no ownership cycle, as the queued builds refer to the relay, the callbacks
    // and the state weakly.
    auto order = std::make_shared<BuildOrder>();
    sink.onEvent = [weakRelay, weakCallbacks, weakFirestore, order](Data data) {
        // Measured before `data` is moved into the build below.
        const bool large = sizeOf(data) >= kLargeAnswer;
        // Held by a shared pointer: a std::function must be copyable, a snapshot's data is not cheap to copy.
        auto build = [weakRelay, weakCallbacks, weakFirestore, data = std::make_shared<Data>(std::move(data))] {
            auto relay = weakRelay.lock();
            auto firestore = weakFirestore.lock();
            // A listen that ended while its event waited in the queue stops here and saves the
            // cost of building the snapshot.
            if (!relay || !firestore) return;
            // Moves the data out, so a build can run only once, which `BuildOrder` ensures. The
            // snapshot is made here, on whichever thread runs the build; the posted function only
            // passes it on.
            relay->post([weakCallbacks, snapshot = Snapshot(std::move(firestore), std::move(*data))] {
                // Locked again at delivery, since the listen may have been cancelled after the
                // post. The strong pointer also keeps the callback alive while it runs, even if it
                // cancels its own subscription.
                auto callbacks = weakCallbacks.lock();
                if (callbacks && callbacks->onSnapshot) callbacks->onSnapshot(snapshot);
            });
        };
        order->run(std::move(build), large);
    };
    sink.onError = [weakRelay, weakCallbacks, order](const rt::CloudException& error) {
        auto fail = [weakRelay, weakCallbacks, error] {
            auto relay = weakRelay.lock();
            if (!relay) return;
            relay->post([weakRelay, weakCallbacks, error] {
                // Taken before `cancel()`, because cancelling can release the payload that owns
                // the callbacks. In the other order there might be no `onError` left to call.
                // Since the listen is over before the app hears of the error, the callback may
                // start a new one.
                auto callbacks = weakCallbacks.lock();
                // A listen ends with its first error.
                if (auto self = weakRelay.lock()) self->cancel();
                if (callbacks && callbacks->onError) callbacks->onError(error);
            });
        };
        // An error is small, but it goes through the same queue so that it cannot overtake a large
        // snapshot still being built. If it did, the cancel would drop that snapshot.
        order->run(std::move(fail), false);
    };
    return sink;
}

}  // namespace

// ---- snapshots ----

QString DocumentSnapshot::id() const { return lastSegment(_data.path); }

DocumentReference DocumentSnapshot::reference() const { return DocumentReference(_firestore, _data.path); }

// A missing document gives a reference to one shared empty map, not a dangling one. Use `exists()`
// to tell it from a document without fields.
const rt::Map& DocumentSnapshot::data() const {
    static const rt::Map empty;
    return _data.data ? *_data.data : empty;
}

// The document id is not part of the data, so `isDocumentId()` gives nullptr here; `get()` answers
// it from the path instead. The pointer leads into this snapshot's data.
const rt::Value* DocumentSnapshot::find(const FieldPath& field) const {
    if (!_data.data || field.isEmpty() || field.isDocumentId()) return nullptr;
    return findField(*_data.data, field);
}

// Returns a copy, and a default `Value` if the field is missing. Callers that must know whether
// the field was there use `find()`, as `withDocumentCursor` does.
rt::Value DocumentSnapshot::get(const FieldPath& field) const {
    if (field.isDocumentId()) return rt::Value(id());
    const rt::Value* found = find(field);
    return found ? *found : rt::Value();
}

QuerySnapshot::QuerySnapshot(std::shared_ptr<FirestoreState> firestore, QuerySnapshotData data) {
    // The body is filled while it is still private to this constructor and then shared, so copying
    // a snapshot copies a pointer and not its documents. This keeps delivery through the relay
    // cheap.
    auto body = std::make_shared<Body>();
    body->metadata = std::move(data.metadata);
    body->documents.reserve(data.documents.size());
    for (DocumentData& document : data.documents) body->documents.emplace_back(firestore, std::move(document));
    body->changes.reserve(data.changes.size());
    for (DocumentChangeData& change : data.changes) {
        body->changes.emplace_back(change.type, DocumentSnapshot(firestore, std::move(change.document)),
                                   change.oldIndex, change.newIndex);
    }
    _body = std::move(body);
}

// A default-made snapshot has no body and reads as one shared empty result, so the accessors need
// no null check.
const QuerySnapshot::Body& QuerySnapshot::body() const {
    static const Body none;
    return _body ? *_body : none;
}

// ---- queries ----

Firestore Query::firestore() const { return Firestore(_firestore); }

Query Query::where(const FieldPath& field, Operator op, FieldValue value) const {
    if (field.isEmpty()) throw rt::StateError(QStringLiteral("A filter needs a field."));
    checkFilterValue(op, value);
    // Document id values follow stricter rules than other fields, checked by
    // `normaliseDocumentIdValue`. For a list operator each element must pass; `checkFilterValue`
    // has already made sure that there is a non-empty list.
    if (field.isDocumentId()) {
        if (isListOperator(op)) {
            for (const rt::Value& element : value.value().asList()) normaliseDocumentIdValue(element);
        } else {
            normaliseDocumentIdValue(value);
        }
    }
    // Like the other builder methods, this changes a copy and leaves the query it was called on as
    // it was, so one base query can be refined in several ways.
    Query query = *this;
    query._request.parameters.where.push_back(Condition{field, op, std::move(value)});
    return query;
}

Query Query::where(const Filter& filter) const {
    checkFilter(filter);
    Query query = *this;
    auto& current = query._request.parameters.filters;
    // The first filter is stored as it is, later ones are joined by And around what is there: f1,
    // f2 and f3 end as and(and(f1, f2), f3).
    current = current ? Filter::allOf({*current, filter}) : filter;
    return query;
}

Query Query::orderBy(const FieldPath& field, bool descending) const {
    if (field.isEmpty()) throw rt::StateError(QStringLiteral("An ordering needs a field."));
    const QueryParameters& p = _request.parameters;
    // Cursor values are matched to the orderings by position and checked against those present
    // when the cursor is set. The orderings must therefore be complete before the first cursor
    // method is called.
    if (p.startAt || p.startAfter || p.endAt || p.endBefore)
        throw rt::StateError(QStringLiteral("orderBy cannot follow a cursor."));
    Query query = *this;
    query._request.parameters.orderBy.push_back(Ordering{field, descending});
    return query;
}

Query Query::limit(qint64 count) const {
    if (count < 1) throw rt::StateError(QStringLiteral("A query limit must be at least 1."));
    Query query = *this;
    query._request.parameters.limit = count;
    // `limit` and `limitToLast` exclude each other and the later call wins:
    // `limit(10).limitToLast(5)` keeps only the last 5.
    query._request.parameters.limitToLast.reset();
    return query;
}

Query Query::limitToLast(qint64 count) const {
    if (count < 1) throw rt::StateError(QStringLiteral("A query limit must be at least 1."));
    Query query = *this;
    query._request.parameters.limitToLast = count;
    query._request.parameters.limit.reset();
    return query;
}

Query Query::startAt(std::vector<FieldValue> values) const { return withCursor(CursorKind::StartAt, std::move(values)); }
Query Query::startAfter(std::vector<FieldValue> values) const {
    return withCursor(CursorKind::StartAfter, std::move(values));
}
Query Query::endAt(std::vector<FieldValue> values) const { return withCursor(CursorKind::EndAt, std::move(values)); }
Query Query::endBefore(std::vector<FieldValue> values) const {
    return withCursor(CursorKind::EndBefore, std::move(values));
}

Query Query::startAfterDocument(const DocumentSnapshot& document) const {
    return withDocumentCursor(CursorKind::StartAfter, document);
}

// Checks the value and returns it unchanged. A collection query wants a bare id such as "u1". A
// collection group spans many collections, so there only a whole document path such as "users/u1"
// is unambiguous. A reference is accepted for both.
FieldValue Query::normaliseDocumentIdValue(const FieldValue& value) const {
    if (value.kind() == FieldValue::Kind::Reference) return value;
    const QString* text = value.value().ifText();
    if (!text || text->isEmpty())
        throw rt::StateError(QStringLiteral("A document id value must be a non-empty text."));
    if (_request.isCollectionGroup) {
        checkDocumentPath(*text);
    } else if (text->contains(QLatin1Char('/'))) {
        throw rt::StateError(QStringLiteral("A document id of a collection query cannot hold a slash: \"%1\".").arg(*text));
    }
    return value;
}

Query Query::withCursor(CursorKind kind, std::vector<FieldValue> values) const {
    if (values.empty()) throw rt::StateError(QStringLiteral("A cursor needs at least one value."));
    Query query = *this;
    auto& orderBy = query._request.parameters.orderBy;
    // Without an ordering the cloud orders by document id; the host applies
    // cursors only to explicit orderings.
    if (orderBy.empty()) orderBy.push_back(Ordering{FieldPath::documentId(), false});
    // Fewer values than orderings are fine and match the first ones. With no `orderBy` at all,
    // only the document id ordering added above exists, so a second value throws.
    if (values.size() > orderBy.size())
        throw rt::StateError(QStringLiteral("A cursor has more values than the query has orderings."));
    for (size_t i = 0; i < values.size(); ++i) {
        checkQueryValue(values[i]);
        if (orderBy[i].field.isDocumentId()) values[i] = normaliseDocumentIdValue(values[i]);
    }
    auto& p = query._request.parameters;
    // Each case clears its counterpart, so a query has at most one start and one end, and the
    // later call wins. A start and an end can stand side by side.
    switch (kind) {
        case CursorKind::StartAt: p.startAt = std::move(values); p.startAfter.reset(); break;
        case CursorKind::StartAfter: p.startAfter = std::move(values); p.startAt.reset(); break;
        case CursorKind::EndAt: p.endAt = std::move(values); p.endBefore.reset(); break;
        case CursorKind::EndBefore: p.endBefore = std::move(values); p.endAt.reset(); break;
    }
    return query;
}

// Builds a cursor that marks exactly one position: the document id as last ordering separates
// documents with equal values in the other fields. A query filtered by price > 10 without
// orderings gets price and document id, both ascending; with `orderBy(name, true)` it gets name,
// price and document id, all descending.
Query Query::withDocumentCursor(CursorKind kind, const DocumentSnapshot& document) const {
    if (!document.exists()) throw rt::StateError(QStringLiteral("A cursor cannot start at a missing document."));
    Query query = *this;
    auto& orderBy = query._request.parameters.orderBy;
    // The orderings the cloud adds implicitly become explicit: every inequality
    // field not ordered yet (in field path order), then the document id, both in
    // the direction of the last ordering.
    const bool descending = !orderBy.empty() && orderBy.back().descending;
    std::vector<FieldPath> inequalities;
    collectInequalityFields(_request.parameters, inequalities);
    for (const FieldPath& field : inequalities) {
        // A field the app has already ordered by keeps its place and direction; a second ordering
        // for it would also demand a second cursor value.
        const bool ordered = std::any_of(orderBy.begin(), orderBy.end(),
                                         [&](const Ordering& ordering) { return ordering.field == field; });
        if (!ordered) orderBy.push_back(Ordering{field, descending});
    }
    const bool hasDocumentId = std::any_of(orderBy.begin(), orderBy.end(),
                                           [](const Ordering& ordering) { return ordering.field.isDocumentId(); });
    if (!hasDocumentId) orderBy.push_back(Ordering{FieldPath::documentId(), descending});

    std::vector<FieldValue> values;
    values.reserve(orderBy.size());
    for (const Ordering& ordering : orderBy) {
        if (ordering.field.isDocumentId()) {
            // The form must match what `normaliseDocumentIdValue` accepts when `withCursor` checks
            // it: the full path for a collection group, the bare id otherwise.
            values.emplace_back(_request.isCollectionGroup ? document.path() : document.id());
            continue;
        }
        // A field that is absent gives no position to start from, so it is an error and not a null
        // value.
        const rt::Value* value = document.find(ordering.field);
        if (!value)
            throw rt::StateError(QStringLiteral("The cursor document %1 has no field \"%2\" to order by.")
                                     .arg(document.path(), ordering.field.toString()));
        values.emplace_back(*value);
    }
    // Called on the extended copy, so that the values, one for each ordering, are checked against
    // the orderings built here and not the shorter original list.
    return query.withCursor(kind, std::move(values));
}

QCoro::Task<QuerySnapshot> Query::get(Source source) const { return get(GetOptions{source, {}}); }

QCoro::Task<QuerySnapshot> Query::get(GetOptions options) const {
    // This is a coroutine, so a check that fails here shows when the task is awaited. `listen()`
    // is a plain function and throws at the call.
    if (!_firestore) throw rt::StateError(QStringLiteral("The query has no database."));
    checkListenable(_request);
    // A copy in the coroutine frame. The query may be a temporary that is gone when the answer
    // comes, so no member is used after the `co_await`. The other request methods do the same.
    auto firestore = _firestore;
    QuerySnapshotData data =
        co_await detail::counted(firestore, firestore->delegate->queryGet(firestore->db, _request, options));
    // A whole catalogue is wrapped on a worker: its holder reads and frees it there too.
    if (data.documents.size() < kLargeAnswer) co_return QuerySnapshot(firestore, std::move(data));
    // Only the number of documents decides: 999 are wrapped directly above, 1000 go to a worker.
    // The lambda is `mutable` because it moves its captured data into the snapshot.
    auto wrapping = rt::offThread([firestore, data = std::move(data)]() mutable {
        return QuerySnapshot(std::move(firestore), std::move(data));
    });
    co_return co_await std::move(wrapping);
}

QCoro::Task<qint64> Query::count() const {
    if (!_firestore) throw rt::StateError(QStringLiteral("The query has no database."));
    auto firestore = _firestore;
    std::vector<AggregateRequest> aggregates(1);
    aggregates[0].type = AggregateType::Count;
    std::vector<AggregateResult> results = co_await detail::counted(firestore, 
        firestore->delegate->aggregateQuery(firestore->db, _request, AggregateSource::Server, std::move(aggregates)));
    // Takes the first count that has a value and skips anything else in the answer. An answer
    // without one is reported as an error, so that it cannot be mistaken for a count of 0.
    for (const AggregateResult& result : results) {
        if (result.type == AggregateType::Count && result.value) co_return static_cast<qint64>(*result.value);
    }
    throw rt::CloudException(QStringLiteral("internal"), QStringLiteral("The count query gave no count."));
}

Subscription Query::listen(std::function<void(const QuerySnapshot&)> onSnapshot, ErrorCallback onError,
                           ListenOptions options) const {
    if (!_firestore) throw rt::StateError(QStringLiteral("The query has no database."));
    checkListenable(_request);
    auto relay = ListenRelay::create();
    auto sink = relaySink<QuerySnapshotData, QuerySnapshot>(relay, _firestore, std::move(onSnapshot),
                                                             std::move(onError));
    // The sink and its callbacks are ready before the delegate is called, so an event raised
    // during this very call is not lost. The handle goes to the relay, which the returned
    // subscription then holds.
    relay->setHandle(_firestore->delegate->querySnapshot(_firestore->db, _request,
                                                         GetOptions{Source::Default, options.serverTimestampBehavior},
                                                         options.includeMetadataChanges, options.source, sink));
    return Subscription(relay);
}

// ---- collection references ----

QString CollectionReference::id() const { return lastSegment(_request.path); }

std::optional<DocumentReference> CollectionReference::parent() const {
    const QString parent = parentPath(_request.path);
    if (parent.isEmpty()) return std::nullopt;
    return DocumentReference(_firestore, parent);
}

// Accepts a longer path below the collection: on "users", both "u1" and "u1/posts/p1" are valid,
// and "u1/posts" throws. An empty argument leaves a trailing slash, which fails as an empty
// segment.
DocumentReference CollectionReference::document(const QString& documentPath) const {
    const QString path = _request.path + QLatin1Char('/') + documentPath;
    checkDocumentPath(path);
    return DocumentReference(_firestore, path);
}

// Picks 20 characters from an alphabet of 62 and makes the reference locally, without asking the
// database. The alphabet has no slash, so the id always forms one path segment.
DocumentReference CollectionReference::newDocument(rt::RandomSource& random) const {
    static const QLatin1String kAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString id;
    id.reserve(20);
    for (int i = 0; i < 20; ++i) id.append(QChar(kAlphabet[random.nextBelow(static_cast<quint32>(kAlphabet.size()))]));
    return document(id);
}

// `random` and the members are used only before the first suspension, so they need not outlive the
// call. The reference is returned once the write has succeeded; if `set` fails, its exception
// reaches the caller instead.
QCoro::Task<DocumentReference> CollectionReference::add(WriteData data, rt::RandomSource& random) const {
    DocumentReference document = newDocument(random);
    co_await document.set(std::move(data));
    co_return document;
}

// ---- document references ----

Firestore DocumentReference::firestore() const { return Firestore(_firestore); }

QString DocumentReference::id() const { return lastSegment(_path); }

// "users/u1" gives the collection "users". No path check is needed for a valid document: removing
// one segment from an even number leaves an odd one.
CollectionReference DocumentReference::parent() const {
    return CollectionReference(_firestore, QueryRequest{parentPath(_path), false, {}});
}

// Relative like `CollectionReference::document`: on "users/u1", "posts" gives three segments and
// passes, "posts/p1" gives four and throws.
CollectionReference DocumentReference::collection(const QString& collectionPath) const {
    const QString path = _path + QLatin1Char('/') + collectionPath;
    checkCollectionPath(path);
    return CollectionReference(_firestore, QueryRequest{path, false, {}});
}

QCoro::Task<DocumentSnapshot> DocumentReference::get(Source source) const { return get(GetOptions{source, {}}); }

QCoro::Task<DocumentSnapshot> DocumentReference::get(GetOptions options) const {
    if (!_firestore) throw rt::StateError(QStringLiteral("The document reference has no database."));
    auto firestore = _firestore;
    DocumentData data =
        co_await detail::counted(firestore, firestore->delegate->documentReferenceGet(firestore->db, _path, options));
    co_return DocumentSnapshot(firestore, std::move(data));
}

QCoro::Task<> DocumentReference::set(WriteData data, SetOptions options) const {
    if (!_firestore) throw rt::StateError(QStringLiteral("The document reference has no database."));
    auto firestore = _firestore;
    co_await detail::counted(
        firestore, firestore->delegate->documentReferenceSet(firestore->db, _path, std::move(data), std::move(options)));
}

QCoro::Task<> DocumentReference::update(UpdateData data) const {
    if (!_firestore) throw rt::StateError(QStringLiteral("The document reference has no database."));
    auto firestore = _firestore;
    co_await detail::counted(firestore,
                             firestore->delegate->documentReferenceUpdate(firestore->db, _path, std::move(data)));
}

QCoro::Task<> DocumentReference::deleteDocument() const {
    if (!_firestore) throw rt::StateError(QStringLiteral("The document reference has no database."));
    auto firestore = _firestore;
    co_await detail::counted(firestore, firestore->delegate->documentReferenceDelete(firestore->db, _path));
}

Subscription DocumentReference::listen(std::function<void(const DocumentSnapshot&)> onSnapshot,
                                       ErrorCallback onError, ListenOptions options) const {
    if (!_firestore) throw rt::StateError(QStringLiteral("The document reference has no database."));
    // Same order as in `Query::listen`: first the relay, then the sink that fills its payload,
    // last the delegate call.
    auto relay = ListenRelay::create();
    auto sink = relaySink<DocumentData, DocumentSnapshot>(relay, _firestore, std::move(onSnapshot),
                                                           std::move(onError));
    relay->setHandle(_firestore->delegate->documentReferenceSnapshot(
        _firestore->db, _path, GetOptions{Source::Default, options.serverTimestampBehavior},
        options.includeMetadataChanges, options.source, sink));
    return Subscription(relay);
}

// ---- batches ----

WriteBatch& WriteBatch::set(const DocumentReference& document, WriteData data, SetOptions options) {
    // Checked when the write is added, so the error appears at the wrong call and not at
    // `commit()`. Writes keep the order in which they were added.
    checkSameDatabase(_firestore, document);
    _writes.push_back(makeSet(document, std::move(data), std::move(options)));
    return *this;
}

WriteBatch& WriteBatch::update(const DocumentReference& document, UpdateData data) {
    checkSameDatabase(_firestore, document);
    _writes.push_back(makeUpdate(document, std::move(data)));
    return *this;
}

WriteBatch& WriteBatch::deleteDocument(const DocumentReference& document) {
    checkSameDatabase(_firestore, document);
    _writes.push_back(makeDelete(document));
    return *this;
}

QCoro::Task<> WriteBatch::commit() {
    if (_committed) throw rt::StateError(QStringLiteral("A write batch can be committed only once."));
    // Set before the request goes out, so a second `commit()` throws even while the first is still
    // waiting. A batch whose commit failed stays used up, as its writes have been handed over.
    _committed = true;
    auto firestore = _firestore;
    std::vector<WriteCommand> writes = std::move(_writes);
    _writes.clear();
    co_await detail::counted(firestore, firestore->delegate->writeBatchCommit(firestore->db, std::move(writes)));
}

// ---- transactions ----

QCoro::Task<DocumentSnapshot> Transaction::get(const DocumentReference& document) {
    checkOpen(document);
    // Reads must all come before the first write. The writes are only gathered in `_writes`, so a
    // read after them would not see their effect.
    if (!_writes.empty())
        throw rt::StateError(QStringLiteral("A transaction must read every document before it writes."));
    auto firestore = _firestore;
    DocumentData data =
        co_await detail::counted(firestore, firestore->delegate->transactionGet(firestore->db, _id, document.path()));
    co_return DocumentSnapshot(firestore, std::move(data));
}

Transaction& Transaction::set(const DocumentReference& document, WriteData data, SetOptions options) {
    checkOpen(document);
    _writes.push_back(makeSet(document, std::move(data), std::move(options)));
    return *this;
}

Transaction& Transaction::update(const DocumentReference& document, UpdateData data) {
    checkOpen(document);
    _writes.push_back(makeUpdate(document, std::move(data)));
    return *this;
}

Transaction& Transaction::deleteDocument(const DocumentReference& document) {
    checkOpen(document);
    _writes.push_back(makeDelete(document));
    return *this;
}

// Closes the attempt and hands over its writes. The app's function may have kept a reference to
// the transaction; from here on, `checkOpen` refuses its calls.
std::vector<WriteCommand> Transaction::takeWrites() {
    _closed = true;
    return std::move(_writes);
}

void Transaction::checkOpen(const DocumentReference& document) const {
    if (_closed) throw rt::StateError(QStringLiteral("This transaction attempt is over."));
    checkSameDatabase(_firestore, document);
}

namespace detail {

// One transaction while it runs: the app's function, the attempt count and
// how it ended.
struct TransactionRun {
    std::shared_ptr<FirestoreState> firestore;
    QString id;
    std::function<QCoro::Task<>(Transaction&)> function;
    int attempts = 0;
    // Overwritten by each current attempt, with null after a success, so an old failure does not
    // hide the reason for a later end.
    std::exception_ptr functionError;  // thrown by the function in the latest attempt
    Completion completion;
};

namespace {

// Runs the app's function once and reports the outcome to the delegate. It is started from a
// posted function that drops the task, so it owns the run through its parameter and keeps errors
// from storing the result inside.
QCoro::Task<> runAttempt(std::shared_ptr<TransactionRun> run) {
    // Remembered across the `co_await`: if attempt 2 starts while attempt 1 still waits,
    // `run->attempts` is 2, and attempt 1 sees below that 1 is no longer current.
    const int number = ++run->attempts;
    auto transaction = std::make_shared<Transaction>(run->firestore, run->id, number);
    std::exception_ptr failure;
    try {
        co_await run->function(*transaction);
    } catch (...) {
        failure = std::current_exception();
    }
    // Done before the check for an outdated attempt, so that the transaction object is closed on
    // every path.
    std::vector<WriteCommand> writes = transaction->takeWrites();
    // The transaction ended meanwhile (an attempt that took too long): nobody waits.
    if (run->completion.done || number != run->attempts) co_return;
    run->functionError = failure;
    // A failed function writes nothing. (Kept out of the co_await expression:
    // GCC 12 mishandles temporaries there.)
    if (failure) writes.clear();
    // A failure is reported too, not just left unanswered, so that the delegate learns of it
    // without waiting for a time-out.
    const TransactionResult result = failure ? TransactionResult::Failure : TransactionResult::Success;
    try {
        auto store = run->firestore->delegate->transactionStoreResult(run->id, result, std::move(writes));
        co_await counted(run->firestore, std::move(store));
    } catch (const std::exception& error) {
        // The host then ends the attempt by its time-out.
        rt::logFailure(QStringLiteral("store the result of a transaction attempt"), error);
    }
}

}  // namespace

}  // namespace detail

QCoro::Task<> Firestore::runTransactionAttempts(AttemptFunction attempt, TransactionOptions options) const {
    if (!_state) throw rt::StateError(QStringLiteral("The database handle is empty."));
    if (options.maxAttempts < 1) throw rt::StateError(QStringLiteral("A transaction needs at least one attempt."));
    auto state = _state;
    auto run = std::make_shared<detail::TransactionRun>();
    run->firestore = state;
    run->function = std::move(attempt);
    // The id has to exist before the listen starts, as both the attempts and the stored results
    // refer to it. If creating the transaction fails, the exception leaves here and nothing has to
    // be cancelled.
    run->id = co_await detail::counted(
        state, state->delegate->transactionCreate(state->db, options.timeout, options.maxAttempts));

    auto relay = ListenRelay::create();
    // The sink holds the run weakly: a delegate that keeps its sinks must not
    // keep the transaction (and through it the database) alive.
    std::weak_ptr<ListenRelay> weak = relay;
    std::weak_ptr<detail::TransactionRun> weakRun = run;
    TransactionSink sink;
    sink.onAttempt = [weak, weakRun] {
        auto relay = weak.lock();
        auto run = weakRun.lock();
        // Posted, so that the app's function runs where the relay delivers and not on the
        // delegate's thread. The posted function holds the run strongly until the attempt has
        // taken its own reference.
        if (relay && run) relay->post([run] { detail::runAttempt(run); });
    };
    sink.onComplete = [weak, weakRun] {
        auto relay = weak.lock();
        auto run = weakRun.lock();
        if (relay && run) relay->post([run] { run->completion.finish(); });
    };
    sink.onError = [weak, weakRun](const rt::CloudException& error) {
        auto relay = weak.lock();
        auto run = weakRun.lock();
        if (relay && run) {
            relay->post([run, error] {
                // The function's own failure explains the end better than "aborted".
                run->completion.finish(run->functionError ? run->functionError : std::make_exception_ptr(error));
            });
        }
    };
    relay->setHandle(state->delegate->transactionListen(state->db, run->id, sink));
    // Resumes when `onComplete` or `onError` finishes the completion. Until then this frame holds
    // the strong references to the relay and the run that the weak pointers in the sink depend on.
    co_await run->completion;
    // The listen ends before an error is rethrown, so success and failure both release it.
    relay->cancel();
    if (run->completion.error) std::rethrow_exception(run->completion.error);
}

// ---- database ----

const QString& Firestore::appName() const { return _state->db.appName; }
const QString& Firestore::databaseId() const { return _state->db.databaseId; }
Settings Firestore::settings() const { return _state->db.settings; }

// An empty handle reads as no activity. The two counters are loaded one after the other, so they
// are meant for display and waiting, not as one consistent pair.
RequestActivity Firestore::requestActivity() const {
    if (!_state) return {};
    return {_state->waiting.load(), _state->answered.load()};
}
// Writes to the shared state, so the change is seen by every handle of this database and goes
// along with requests made afterwards.
void Firestore::setSettings(Settings settings) { _state->db.settings = std::move(settings); }

CollectionReference Firestore::collection(const QString& collectionPath) const {
    checkCollectionPath(collectionPath);
    return CollectionReference(_state, QueryRequest{collectionPath, false, {}});
}

DocumentReference Firestore::document(const QString& documentPath) const {
    checkDocumentPath(documentPath);
    return DocumentReference(_state, documentPath);
}

Query Firestore::collectionGroup(const QString& collectionId) const {
    if (collectionId.isEmpty() || collectionId.contains(QLatin1Char('/')))
        throw rt::FormatException(QStringLiteral("\"%1\" is not a collection id.").arg(collectionId));
    // For a collection group `path` holds just the id, and the flag set to true makes document id
    // values full paths. A slash is refused above because the id names collections at any depth,
    // not one place.
    return Query(_state, QueryRequest{collectionId, true, {}});
}

WriteBatch Firestore::batch() const { return WriteBatch(_state); }

QCoro::Task<> Firestore::enableNetwork() const {
    auto state = _state;
    // This and the four calls below are awaited without `counted()`, so they do not show in
    // `requestActivity()`. The local copy of the state serves while the handle may already be
    // gone.
    co_await onCallerThread(state->delegate->enableNetwork(state->db));
}

QCoro::Task<> Firestore::disableNetwork() const {
    auto state = _state;
    co_await onCallerThread(state->delegate->disableNetwork(state->db));
}

QCoro::Task<> Firestore::terminate() const {
    auto state = _state;
    co_await onCallerThread(state->delegate->terminate(state->db));
}

QCoro::Task<> Firestore::clearPersistence() const {
    auto state = _state;
    co_await onCallerThread(state->delegate->clearPersistence(state->db));
}

QCoro::Task<> Firestore::waitForPendingWrites() const {
    auto state = _state;
    co_await onCallerThread(state->delegate->waitForPendingWrites(state->db));
}

// Follows the pattern of `relaySink`, but without a `BuildOrder`: these events carry no data, so
// there is no snapshot to build and each one is posted directly.
Subscription Firestore::snapshotsInSync(std::function<void()> onSync, ErrorCallback onError) const {
    struct Callbacks {
        std::function<void()> onSync;
        ErrorCallback onError;
    };
    auto relay = ListenRelay::create();
    auto callbacks = std::make_shared<Callbacks>(Callbacks{std::move(onSync), std::move(onError)});
    relay->setPayload(callbacks);
    std::weak_ptr<ListenRelay> weakRelay = relay;
    std::weak_ptr<Callbacks> weakCallbacks = callbacks;
    SyncSink sink;
    sink.onSync = [weakRelay, weakCallbacks] {
        if (auto relay = weakRelay.lock()) {
            relay->post([weakCallbacks] {
                auto callbacks = weakCallbacks.lock();
                if (callbacks && callbacks->onSync) callbacks->onSync();
            });
        }
    };
    sink.onError = [weakRelay, weakCallbacks](const rt::CloudException& error) {
        if (auto relay = weakRelay.lock()) {
            relay->post([weakRelay, weakCallbacks, error] {
                // As in `relaySink`, the callbacks are locked before the cancel, which can release
                // the payload that owns them.
                auto callbacks = weakCallbacks.lock();
                if (auto self = weakRelay.lock()) self->cancel();
                if (callbacks && callbacks->onError) callbacks->onError(error);
            });
        }
    };
    relay->setHandle(_state->delegate->snapshotsInSync(_state->db, sink));
    return Subscription(relay);
}

// ---- client ----

FirestoreClient::FirestoreClient(std::shared_ptr<FirestoreDelegate> delegate) : _delegate(std::move(delegate)) {
    if (!_delegate) throw rt::StateError(QStringLiteral("The document database client needs a delegate."));
}

FirestoreClient::~FirestoreClient() = default;

Firestore FirestoreClient::instance(const QString& appName, const QString& databaseId) {
    // The line break keeps the two names apart: "ab" with "c" and "a" with "bc" would give the
    // same key if they were simply joined.
    const QString key = appName + QChar(u'\n') + databaseId;
    // `operator[]` adds an empty entry for a new key, which is filled below. Later calls return
    // the same state, which is what lets references from separate calls pass `checkSameDatabase`.
    // The map holds it strongly, so settings and counters last even when no handle is left.
    auto& state = _instances[key];
    if (!state) {
        state = std::make_shared<FirestoreState>();
        state->delegate = _delegate;
        state->db.appName = appName;
        state->db.databaseId = databaseId;
    }
    return Firestore(state);
}

QCoro::Task<> FirestoreClient::setLoggingEnabled(bool enabled) {
    auto delegate = _delegate;
    co_await onCallerThread(delegate->setLoggingEnabled(enabled));
}

}  // namespace cloud_client
