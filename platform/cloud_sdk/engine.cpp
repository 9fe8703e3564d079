/*
 * Runs the work of a database client on a single worker thread, where the storage, token verifier
 * and listener maps are used. Callers post operations into a queue and get futures; listener
 * events leave through a callback queue. A commit, or a poll that finds foreign commits, leads to
 * processChanges(), which compares what listeners last saw with the stored documents and posts the
 * differences. _mutex guards the queue, settings and flags shared with calling threads and is
 * released while an operation runs. Transactions run their function on a thread of their own and
 * post reads and commit to the worker.
 */
#include "platform/cloud_sdk/engine.h"

#include "platform/cloud_sdk/id_tokens.h"
#include "platform/cloud_sdk/value_codec.h"
#include "platform/runtime/logger.h"

#include <algorithm>
#include <future>
#include <utility>

namespace cloud_sdk::detail {

namespace {

// The pause between two looks for commits of other connections. It is counted from the end of a
// look, so a slow one does not make the next ones pile up.
constexpr auto kPollInterval = std::chrono::milliseconds(25);

QString terminatedMessage() { return QStringLiteral("The client has already been terminated."); }

QString unauthenticatedMessage() {
    return QStringLiteral("The signed-in user's ID token has expired or is not valid. Sign in again.");
}

QString offlineMessage() {
    return QStringLiteral("The cloud database is unavailable: the network is disabled for this client.");
}

}  // namespace

// ---- ListenerEntry ------------------------------------------------------------

void ListenerEntry::remove() {
    {
        // Events call back with this mutex held. Once remove() has returned, no callback of this
        // listener is running on another thread, and events still queued find `active` false and
        // are dropped.
        std::lock_guard lock(mutex);
        if (!active) return;
        active = false;
    }
    // The entry holds the engine weakly, so a kept registration does not keep the engine alive. A
    // second remove() has already returned above, so the map entry is erased through one posted
    // operation.
    if (auto e = engine.lock()) e->removeListener(id);
}

// ---- life cycle -----------------------------------------------------------------

Engine::Engine(std::weak_ptr<Firestore> firestore, QString databaseId, QString projectId)
    : _firestore(std::move(firestore)), _databaseId(std::move(databaseId)), _projectId(std::move(projectId)) {}

std::shared_ptr<Engine> Engine::create(const std::shared_ptr<Firestore>& firestore) {
    std::shared_ptr<Engine> engine(
        new Engine(firestore, firestore->databaseId(), firestore->app()->options().projectId));
    engine->_callbacks = CallbackQueue::create(engine->_work);
    // runWorker() takes the same mutex first. Holding it here keeps the new thread from looking at
    // anything before _worker and _workerId are set.
    std::lock_guard lock(engine->_mutex);
    // The thread owns a shared pointer to the engine, so the engine lives until the worker has
    // ended, even when every other owner lets go.
    engine->_worker = std::thread(&Engine::runWorker, engine);
    engine->_workerId = engine->_worker.get_id();
    return engine;
}

// The last owner may be the worker itself, when its own pointer is the final one to go. A thread
// cannot join itself, hence the detach in that case.
Engine::~Engine() {
    if (_worker.joinable()) {
        if (onWorkerThread())
            _worker.detach();
        else
            _worker.join();
    }
    if (_callbacks) _callbacks->stop();
}

// Operations still queued are not run: the worker leaves its loop after the current one and aborts
// the rest, which fails their futures. Called on another thread, this returns from the join only
// after that clean-up. The callback queue is stopped after the join because the worker may post
// events until it ends.
void Engine::shutdown() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_worker.joinable()) {
        if (onWorkerThread())
            _worker.detach();
        else
            _worker.join();
    }
    _callbacks->stop();
}

// Each pass does one thing: run the operation that is due, else poll, else sleep until the earlier
// of the two. Due operations go first, so a long run of them puts off polling.
void Engine::runWorker(std::shared_ptr<Engine> self) {
    Engine& e = *self;
    std::unique_lock lock(e._mutex);
    auto nextPoll = std::chrono::steady_clock::now() + kPollInterval;
    while (!e._stopping) {
        const auto now = std::chrono::steady_clock::now();
        // Only the front is looked at, so operations keep the order of posting whatever their
        // delay. One posted at 0 ms with a delay of 100 ms holds back another posted at 10 ms with
        // none: both run from 100 ms on.
        if (!e._ops.empty() && e._ops.front().readyAt <= now) {
            {
                Op op = std::move(e._ops.front());
                e._ops.pop_front();
                // Released so that the operation can post others and read settings, which take
                // this mutex too.
                lock.unlock();
                try {
                    op.run();
                } catch (const std::exception& error) {
                    // Operations from postWithPromise() turn their exceptions into failed futures
                    // themselves. This handler is for plain post() work, such as adding a
                    // listener, and keeps the worker alive after a failure there.
                    rt::logFailure(QStringLiteral("run a cloud database operation"), error);
                }
            }  // the op's work counts as done only after what it held is released
            lock.lock();
            continue;
        }
        // Sync listeners alone cause no polling. A lost storage still does, since polling is how a
        // file put back in its place gets noticed.
        const bool polling = e._networkEnabled && (e._storage || e._storageLost) &&
                             (!e._queryListeners.empty() || !e._documentListeners.empty());
        if (polling && now >= nextPoll) {
            lock.unlock();
            try {
                e.pollForChanges();
            } catch (const std::exception& error) {
                rt::logFailure(QStringLiteral("check the cloud database for changes"), error);
            }
            lock.lock();
            nextPoll = std::chrono::steady_clock::now() + kPollInterval;
            continue;
        }
        // The largest time point stands for "nothing planned"; the worker then sleeps until post()
        // or shutdown() wakes it. Waking without cause does no harm, as the loop checks everything
        // anew.
        auto deadline = std::chrono::steady_clock::time_point::max();
        if (!e._ops.empty()) deadline = e._ops.front().readyAt;
        if (polling) deadline = std::min(deadline, nextPoll);
        if (deadline == std::chrono::steady_clock::time_point::max())
            e._wake.wait(lock);
        else
            e._wake.wait_until(lock, deadline);
    }
    // Taken out under the lock, aborted without it: an abort completes a future, and code waiting
    // on that may call into the engine. Nothing can join the queue any more, because post()
    // refuses once _stopping is set.
    std::deque<Op> rest;
    rest.swap(e._ops);
    lock.unlock();
    for (auto& op : rest) {
        // Listener operations and the poll of waitForIdle() come without an abort and are simply
        // dropped.
        if (op.abort) op.abort();
    }
    rest.clear();
    // After terminate() this finds everything already released and does nothing; after shutdown()
    // it is the release itself.
    e.dropListeners();
    e._storage.reset();
    e._idTokens.reset();
}

// Returns false once the engine is stopping, and then calls neither `run` nor `abort`: the caller
// has to report the failure. Otherwise one of the two is called on the worker, `abort` if the
// engine stops first. The work token counts the operation as pending from here until it is
// destroyed.
bool Engine::post(std::function<void()> run, std::function<void()> abort) {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return false;
        _ops.push_back(Op{std::move(run), std::move(abort), std::chrono::steady_clock::now() + _delay, WorkToken(_work)});
    }
    _wake.notify_all();
    return true;
}

// Posts `run` and makes sure the future gets an answer whichever way it goes: `run` settles it, an
// exception is turned into an error code, and a stop before or after queueing gives
// FailedPrecondition. Copies of a promise share one result, so the future may be taken after the
// copies have been handed out.
template <typename T>
Future<T> Engine::postWithPromise(Promise<T> promise, std::function<void(Promise<T>&)> run) {
    auto body = [promise, run = std::move(run)]() mutable {
        try {
            // Handlers are tried in order, so the general one has to stay last; before the others
            // it could swallow a format error or a busy database and report Internal for both.
            run(promise);
        } catch (const rt::FormatException& error) {
            promise.fail(ErrorCode::DataLoss, error.message());
        } catch (const DatabaseBusy& busy) {
            promise.fail(ErrorCode::Unavailable, busy.message());
        } catch (const std::exception& error) {
            promise.fail(ErrorCode::Internal, QString::fromUtf8(error.what()));
        }
    };
    auto abort = [promise] { promise.fail(ErrorCode::FailedPrecondition, terminatedMessage()); };
    if (!post(std::move(body), std::move(abort))) promise.fail(ErrorCode::FailedPrecondition, terminatedMessage());
    return promise.future();
}

Settings Engine::settings() const {
    std::lock_guard lock(_mutex);
    return _settings;
}

// Has no effect on a storage that is already open: storage() reads the settings only when it opens
// one.
void Engine::setSettings(const Settings& settings) {
    std::lock_guard lock(_mutex);
    _settings = settings;
}

QString Engine::storagePath() const {
    std::lock_guard lock(_mutex);
    return _storagePath;
}

// Set when the operation posted by terminate() runs, not when terminate() is called. shutdown()
// does not set it.
bool Engine::isTerminated() const {
    std::lock_guard lock(_mutex);
    return _terminated;
}

// Applies to operations posted from now on, as the due time is fixed on posting. A negative delay
// counts as zero.
void Engine::setOperationDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(_mutex);
    _delay = std::max(delay, std::chrono::milliseconds(0));
}

// The error waits for the next operation that names `path` in precheck(), which hands it out once
// and forgets it. For queries the path to give is that of the collection, or whatever else the
// query has as its path.
void Engine::injectError(const QString& path, ErrorCode code, const QString& message) {
    std::lock_guard lock(_mutex);
    _injected.insert(path, Failure{code, message.isEmpty() ? errorCodeMessage(code) : message});
}

bool Engine::waitForIdle(std::chrono::milliseconds timeout) {
    // Look at the file once more, so that commits of other connections are seen.
    post([this] { pollForChanges(); }, {});
    // The look posted above holds a work token and stands behind everything queued so far, so the
    // wait covers both. It is subject to the operation delay as well: with a delay of 200 ms, a
    // timeout of 100 ms cannot cover it.
    return _work->waitIdle(timeout);
}

// ---- database thread helpers ------------------------------------------------------

Storage* Engine::storage(Failure* failure) {
    // The pointer returned is good until the file is found moved or the client ends. Operations
    // therefore ask for it anew instead of keeping it.
    if (_storage && _storage->moved()) closeMovedStorage();
    if (_storage) return _storage.get();
    const Settings settings = this->settings();
    const QString file =
        settings.isInMemory() ? QString() : cloudDirectory() + QLatin1Char('/') + databaseFileName(_projectId, _databaseId);
    try {
        // After a loss only an existing file is opened. Otherwise the next poll would create an
        // empty database where the old one was removed, and listeners would see all their
        // documents vanish.
        _storage = std::make_unique<Storage>(file, _storageLost ? OpenMode::existingOnly : OpenMode::createIfMissing);
        // Listeners get their first state from a scan, so changes are followed from the current
        // commit number on, not from the beginning of the file.
        _sequence = _storage->currentSequence();
        _dataVersion = _storage->dataVersion();
        // Must be read before the next line clears it. A storage reopened after a loss makes
        // processChanges() run the listeners' queries again instead of asking for changes.
        _listenersBehind = _storageLost;
        _storageLost = false;
        // Taken for _storagePath alone, which storagePath() reads from other threads. The other
        // members set here stay on the worker.
        std::lock_guard lock(_mutex);
        _storagePath = file;
    } catch (const rt::Error& error) {  // unusable (StorageError) or held by another program (DatabaseBusy)
        // The storage may have been opened and a later line may have thrown. Kept, it would be
        // returned by the next call with the sequence and versions of this one missing.
        _storage.reset();
        if (failure) *failure = Failure{ErrorCode::Unavailable, error.message()};
        return nullptr;
    }
    return _storage.get();
}

void Engine::closeMovedStorage() {
    // _storagePath is read without the mutex: it is written only in storage(), on this same
    // thread.
    rt::logDebug(QStringLiteral("Failed to keep the cloud database open: %1 was removed or replaced while open")
                     .arg(_storagePath));
    _storage.reset();
    // The tokens are read from the same file: from the one at the path next.
    _idTokens.reset();
    // Keeps polling going while no storage is open, and has the next open demand an existing file.
    _storageLost = true;
}

// Injected errors come before the network check and are used up one per call. With errors set for
// two paths of a batch, the first commit fails with one of them, the second with the other, the
// third goes through. Cache reads and listeners pass `needsNetwork` as false.
Engine::Failure Engine::precheck(const QStringList& paths, bool needsNetwork) {
    {
        std::lock_guard lock(_mutex);
        for (const auto& path : paths) {
            auto it = _injected.find(path);
            if (it != _injected.end()) {
                Failure failure = *it;
                _injected.erase(it);
                return failure;
            }
        }
    }
    if (needsNetwork && !_networkEnabled) return Failure{ErrorCode::Unavailable, offlineMessage()};
    return {};
}

// A missing document gives an object with `exists` false, not a null pointer, so that listeners
// can compare it and report it like any other state.
DocumentDataPtr Engine::readDocument(Storage& storage, const QString& path) {
    auto data = std::make_shared<DocumentData>();
    data->path = path;
    if (auto stored = storage.read(path)) {
        data->exists = true;
        data->encoded = std::move(stored->fields);
        data->createTime = stored->createTime;
        data->updateTime = stored->updateTime;
    }
    return data;
}

// Operations call this while being posted, which fixes who asks. Listeners call it at each refresh
// and so follow a change of the signed-in user. With the client gone the requester is an empty
// one.
Requester Engine::requester() const {
    auto firestore = _firestore.lock();
    const App* app = firestore ? firestore->app() : nullptr;
    if (!app) return {};
    App::SignedInUser user = app->signedInUser();
    return Requester{_serviceRights || app->hasServiceRights(), std::move(user.uid), std::move(user.idToken)};
}

// Passes service requesters and those not signed in; what the latter may do is left to the access
// rules. Everyone else needs a token that belongs to their uid.
Engine::Failure Engine::authenticate(const Requester& requester) {
    if (requester.service || requester.uid.isEmpty()) return {};
    // Read before any transaction of the database thread: the authentication
    // may write a fresh token to the same file meanwhile.
    const QString token = requester.idToken ? requester.idToken() : QString();
    // Tokens are read from the project's default database, also when this engine works on another
    // one. The verifier is opened on first use and again after closeMovedStorage() dropped it.
    if (!_idTokens)
        _idTokens = std::make_unique<id_tokens::Verifier>(cloudDirectory() + QLatin1Char('/') +
                                                          databaseFileName(_projectId, Firestore::kDefaultDatabaseId));
    std::optional<QString> user;
    try {
        user = _idTokens->userOf(token, id_tokens::cloudNowMs());
    } catch (const rt::Error& error) {  // unreadable (StorageError) or held by another program (DatabaseBusy)
        // A file that cannot be read says nothing about the token, so this is Unavailable and not
        // Unauthenticated.
        return Failure{ErrorCode::Unavailable, error.message()};
    }
    // No user for the token compares unequal to any uid, so this one test refuses both an invalid
    // token and a token of someone else.
    if (user != requester.uid) return Failure{ErrorCode::Unauthenticated, unauthenticatedMessage()};
    return {};
}

namespace {

// The stored documents, for the rules of a read.
class StoredDocuments final : public RuleDocuments {
public:
    explicit StoredDocuments(Storage& storage) : _storage(storage) {}
    // A read changes nothing, so the state before and after it is the same.
    std::optional<MapFieldValue> before(const QString& path) override { return _storage.readFields(path); }
    std::optional<MapFieldValue> after(const QString& path) override { return _storage.readFields(path); }
    bool ownsBusiness(const QString& uid) override {
        return _storage.anyWithField(QStringLiteral("businesses"), QStringLiteral("ownerId"), uid);
    }

private:
    // Not owned. The object is made for one check and must not outlive the storage it was given.
    Storage& _storage;
};

}  // namespace

// A result that tests false means the read is allowed. The token is checked before the rules,
// which take the requester's uid as given.
Engine::Failure Engine::readRefusal(Storage& storage, const Requester& requester, const QString& path) {
    if (requester.service) return {};
    if (Failure failure = authenticate(requester)) return failure;
    StoredDocuments documents(storage);
    const QString refusal = AccessRules(requester, documents).readRefusal(path);
    return refusal.isEmpty() ? Failure{} : Failure{ErrorCode::PermissionDenied, refusal};
}

// The rules judge the query as a whole, before scanForQuery() reads its rows: it is either refused
// or answered in full, with no rows left out silently.
Engine::Failure Engine::queryRefusal(Storage& storage, const Requester& requester, const QuerySpec& query) {
    if (requester.service) return {};
    if (Failure failure = authenticate(requester)) return failure;
    StoredDocuments documents(storage);
    const QString refusal = AccessRules(requester, documents).queryRefusal(query);
    return refusal.isEmpty() ? Failure{} : Failure{ErrorCode::PermissionDenied, refusal};
}

// Runs on the worker. The authentication comes before the storage's commit, for the reason given
// in authenticate(). The reads are the versions a transaction saw; a plain commit passes none.
Engine::Failure Engine::commitNow(const std::vector<WriteSpec>& writes, const std::vector<Storage::ReadVersion>& reads,
                                  const Requester& requester) {
    Failure failure;
    Storage* s = storage(&failure);
    if (!s) return failure;
    if (Failure refused = authenticate(requester)) return refused;
    Storage::CommitCheck check;
    if (!requester.service) {
        // Holding the requester by reference is enough, because the check is used within the
        // commit call below. The first refusal ends the check; an empty string means all paths may
        // be written.
        check = [&requester](RuleDocuments& documents, const std::vector<QString>& paths) {
            AccessRules rules(requester, documents);
            for (const QString& path : paths)
                if (QString refusal = rules.writeRefusal(path); !refusal.isEmpty()) return refusal;
            return QString();
        };
    }
    const Storage::CommitResult result = s->commit(writes, reads, requester.uid, check);
    if (result.error != ErrorCode::Ok) return Failure{result.error, result.message};
    // Listeners of this client are told in the same operation, so their events are queued before
    // the writer's future succeeds.
    processChanges();
    return {};
}

// ---- query plans ------------------------------------------------------------------

namespace {

bool isRange(Operator op) {
    return op == Operator::LessThan || op == Operator::LessThanOrEqual || op == Operator::GreaterThan ||
           op == Operator::GreaterThanOrEqual;
}

// How a query reads the field index: the rows of one field from `lower` to
// `upper`; with `limit`, rows arrive in query order of their key, so the scan
// ends after the key of the limit-th match.
struct IndexPlan {
    QString field;
    bool descending = false;
    // Both ends belong to the range, since an equality uses the same key for the two. The range
    // may let in rows that do not match, for example the operand itself for "greater than"; the
    // evaluator sorts them out.
    QByteArray lower;
    QByteArray upper;
    std::optional<size_t> limit;
};

// No plan means scanning the whole collection. The index is read for one collection and one
// top-level field, which rules out collection groups, nested paths and the document id.
std::optional<IndexPlan> planIndex(const QuerySpec& spec) {
    if (spec.collectionGroup || spec.limitToLast) return std::nullopt;
    auto topLevel = [](const FieldPath& path) { return !path.isDocumentId() && path.size() == 1; };
    // An equality narrows the rows to one key (in document-id order).
    for (const FilterPtr& filter : spec.filters) {
        if (filter->kind != FilterSpec::Kind::Field || filter->op != Operator::Equal || !topLevel(filter->field))
            continue;
        if (filter->value.isArray() || filter->value.isMap()) continue;
        const QByteArray key = indexKey(filter->value);
        // No limit is passed on, as rows of one key do not come in query order. For a == 1 ordered
        // by b with a limit of 2, the first two rows by id need not have the two lowest b, so all
        // of them have to be offered.
        return IndexPlan{filter->field[0], false, key, key, std::nullopt};
    }
    const std::vector<OrderSpec> order = spec.normalizedOrder();
    if (order.empty() || !topLevel(order.front().field)) return std::nullopt;
    IndexPlan plan;
    plan.field = order.front().field[0];
    plan.descending = order.front().descending;
    // The widest bounds to start with; each range filter below can only narrow them. Filters on
    // other fields and combined filters are left to the evaluator.
    plan.lower = QByteArray(1, '\0');
    plan.upper = QByteArray(1, '\x7f');
    for (const FilterPtr& filter : spec.filters) {
        if (filter->kind != FilterSpec::Kind::Field || !isRange(filter->op) || filter->field != order.front().field)
            continue;
        const QByteArray key = indexKey(filter->value);
        // The first byte of a key tells the type of its value, so indexKey() must give at least
        // one byte. The byte above it, taken alone, sorts after every key of that type.
        const QByteArray typeStart(1, key.at(0));
        const QByteArray typeEnd(1, static_cast<char>(key.at(0) + 1));
        // A range holds values of the operand's type only.
        if (filter->op == Operator::GreaterThan || filter->op == Operator::GreaterThanOrEqual) {
            // For n > 3 and n <= 10, the first filter sets the lower bound to the key of 3 and the
            // upper to the end of the type; the second then brings the upper down to the key of
            // 10. Contradictory filters leave the lower bound above the upper one, a range without
            // rows.
            plan.lower = std::max(plan.lower, key);
            plan.upper = std::min(plan.upper, typeEnd);
        } else {
            plan.lower = std::max(plan.lower, typeStart);
            plan.upper = std::min(plan.upper, key);
        }
    }
    // Without a limit the rows of a wide range are read faster in storage order.
    if (!spec.limit) return std::nullopt;
    plan.limit = static_cast<size_t>(*spec.limit);
    return plan;
}

}  // namespace

// Offers rows to the evaluator until it declines one or the rows run out. Which way they are read
// affects the speed only, as the evaluator decides what matches.
void Engine::scanForQuery(Storage& storage, const QuerySpec& spec, QueryEvaluator& evaluator) {
    auto visit = [&](const RowRef& row) { return evaluator.offer(row); };
    if (spec.collectionGroup) return storage.scanCollectionGroup(spec.path, visit);
    const std::optional<IndexPlan> plan = planIndex(spec);
    if (!plan) return storage.scanCollection(spec.path, visit);
    // The key at which the limit was reached. With a limit of 2 and matching rows of keys 1, 2, 2,
    // 3, the second row sets it to 2, the third is still offered, and the fourth ends the scan.
    std::optional<QByteArray> last;
    storage.scanIndexed(spec.path, plan->field, plan->descending, plan->lower, plan->upper,
                        [&](const RowRef& row, const QByteArray& key) {
                            // Rows of one key may still differ in order: all of them are offered.
                            if (last && key != *last) return false;
                            if (!evaluator.offer(row)) return false;
                            if (plan->limit && !last && evaluator.matchCount() >= *plan->limit)
                                last = QByteArray(key.constData(), key.size());  // a copy: `key` lives in the row
                            return true;
                        });
}

// ---- operations -------------------------------------------------------------------

Future<DocumentSnapshot> Engine::getDocument(const QString& path, Source source) {
    // The asker is settled now, on the calling thread, so signing out while the operation waits
    // changes nothing. The bare `this` is enough because the worker owns the engine while it runs
    // operations.
    return postWithPromise<DocumentSnapshot>(promise<DocumentSnapshot>(), [this, path, source, asker = requester()](auto& p) {
        const bool fromCache = source == Source::Cache;
        Failure failure = precheck({path}, !fromCache);
        Storage* s = failure ? nullptr : storage(&failure);
        if (s) failure = readRefusal(*s, asker, path);
        // Without a storage, `failure` was filled by precheck() or storage(); with one, by the
        // rules. Either way it holds the reason here.
        if (!s || failure) return p.fail(failure.code, failure.message);
        DocumentDataPtr data = readDocument(*s, path);
        // Cache reads look into the same storage, so they differ in what a missing document means:
        // an error here, a snapshot that does not exist for the other sources.
        if (fromCache && !data->exists)
            return p.fail(ErrorCode::Unavailable,
                          QStringLiteral("Failed to get document from cache. (However, this document may exist on "
                                         "the server. Run again without setting source to CACHE to attempt to "
                                         "retrieve the document from the server.)"));
        // The client may have gone while the operation waited, and a snapshot needs a strong
        // pointer to it.
        auto firestore = _firestore.lock();
        if (!firestore) return p.fail(ErrorCode::FailedPrecondition, terminatedMessage());
        p.succeed(DocumentSnapshot(firestore, std::move(data), SnapshotMetadata{false, fromCache}));
    });
}

Future<void> Engine::commit(std::vector<WriteSpec> writes) {
    auto p = promise<void>();
    // Checked on the calling thread before anything is posted, so one bad write fails the whole
    // batch and nothing of it is stored.
    for (const auto& write : writes) {
        if (QString problem = validateWrite(write); !problem.isEmpty()) {
            p.fail(ErrorCode::InvalidArgument, problem);
            return p.future();
        }
    }
    // The writer is whoever is signed in when the write is made.
    return postWithPromise<void>(p, [this, writes = std::move(writes), asker = requester()](auto& p) {
        QStringList paths;
        for (const auto& w : writes) paths.append(w.path);
        if (Failure failure = precheck(paths, true)) return p.fail(failure.code, failure.message);
        if (Failure failure = commitNow(writes, {}, asker)) return p.fail(failure.code, failure.message);
        p.succeed();
    });
}

Future<QuerySnapshot> Engine::runQuery(const Query& query, Source source) {
    return postWithPromise<QuerySnapshot>(promise<QuerySnapshot>(), [this, query, source, asker = requester()](auto& p) {
        // Refers into the query captured by the operation, which lives as long as it runs.
        const QuerySpec& spec = *query.spec();
        const bool fromCache = source == Source::Cache;
        Failure failure = precheck({spec.path}, !fromCache);
        Storage* s = failure ? nullptr : storage(&failure);
        if (s) failure = queryRefusal(*s, asker, spec);
        if (!s || failure) return p.fail(failure.code, failure.message);
        QueryEvaluator evaluator(spec);
        scanForQuery(*s, spec, evaluator);
        auto result = std::make_shared<QueryResult>();
        for (auto& match : evaluator.finish()) result->documents.push_back(std::move(match.document));
        result->metadata = SnapshotMetadata{false, fromCache};
        p.succeed(QuerySnapshot(query, std::move(result)));
    });
}

Future<AggregateQuerySnapshot> Engine::count(const Query& query) {
    return postWithPromise<AggregateQuerySnapshot>(promise<AggregateQuerySnapshot>(), [this, query, asker = requester()](auto& p) {
        const QuerySpec& spec = *query.spec();
        Failure failure = precheck({spec.path}, true);
        Storage* s = failure ? nullptr : storage(&failure);
        if (s) failure = queryRefusal(*s, asker, spec);
        if (!s || failure) return p.fail(failure.code, failure.message);
        QueryEvaluator evaluator(spec, false);
        scanForQuery(*s, spec, evaluator);
        p.succeed(AggregateQuerySnapshot(static_cast<std::int64_t>(evaluator.finish().size())));
    });
}

Future<QString> Engine::documentCreator(const QString& path) {
    return postWithPromise<QString>(promise<QString>(), [this, path, asker = requester()](auto& p) {
        // Who wrote what is the cloud's own knowledge.
        if (!asker.service) return p.fail(ErrorCode::PermissionDenied, AccessRules::kRefused);
        // No precheck(): this works with the network disabled and leaves injected errors for
        // others.
        Failure failure;
        Storage* s = storage(&failure);
        if (!s) return p.fail(failure.code, failure.message);
        p.succeed(s->creatorOf(path));
    });
}

Future<void> Engine::setNetworkEnabled(bool enabled) {
    return postWithPromise<void>(promise<void>(), [this, enabled](auto& p) {
        // Only the step from off to on has work to do. Say one listener last saw commit 10, a
        // second was added while offline, and the file is at 14 now: refreshListeners(false) gives
        // the second its first snapshot, then processChanges() brings the first from 10 to 14 in
        // one event. The flag is set beforehand because processChanges() returns at once without
        // it.
        if (enabled && !_networkEnabled) {
            _networkEnabled = true;
            refreshListeners(false);
            processChanges();
        } else if (!enabled) {
            _networkEnabled = false;
        }
        p.succeed();
    });
}

Future<void> Engine::waitForPendingWrites() {
    // Commits are complete when their operation ends and operations run in order, so once this
    // empty one runs, the commits posted before it are done. A transaction whose function is still
    // running is not covered.
    return postWithPromise<void>(promise<void>(), [](auto& p) { p.succeed(); });
}

// Takes its place in the queue: operations posted earlier finish normally, those behind it are
// aborted. Ending a client that has already stopped counts as success.
Future<void> Engine::terminate() {
    auto p = promise<void>();
    auto body = [this, p] {
        {
            std::lock_guard lock(_mutex);
            _terminated = true;
            _stopping = true;  // the worker ends after this operation
        }
        dropListeners();
        _storage.reset();
        _idTokens.reset();
        // Comes after the storage and the verifier are closed, so whoever waits for the future
        // finds them released.
        p.succeed();
    };
    if (!post(std::move(body), [p] { p.succeed(); })) p.succeed();
    return p.future();
}

// ---- listeners ----------------------------------------------------------------------

std::shared_ptr<ListenerEntry> Engine::listenDocument(const QString& path, DocumentSnapshotListener listener) {
    // The entry is returned at once, while the registration happens on the worker. If the engine
    // has stopped, the post is refused and the entry never gets an event.
    auto entry = std::make_shared<ListenerEntry>();
    entry->engine = weak_from_this();
    {
        std::lock_guard lock(_mutex);
        // One counter serves the three kinds of listeners, so an id is unique across their maps
        // and removeListener() need not know the kind. The mutex is needed because callers may be
        // on different threads.
        entry->id = _nextListenerId++;
    }
    post(
        [this, entry, path, listener = std::move(listener)] {
            // remove() may have been called before this ran. When it is called later, its own
            // operation stands behind this one and finds the map entry to erase.
            if (!entry->active) return;
            auto& l = _documentListeners[entry->id];
            l = DocumentListener{entry, path, listener, nullptr, false};
            // The listener stays in the map without having started; setNetworkEnabled() gets it
            // its first snapshot.
            if (!_networkEnabled) return;
            bool dead = false;
            const bool delivered = refreshDocumentListener(l, &dead);
            // Ends the life of what `l` refers to, so `l` must not be used below this line.
            if (dead) _documentListeners.erase(entry->id);
            if (delivered) deliverSync();
        },
        {});
    return entry;
}

namespace {

// Queues one event for a listener. Whether the entry is active is asked when the event runs, not
// when it is queued, so a removal in between silences it.
template <typename Snapshot, typename Callback>
void postEvent(const std::shared_ptr<CallbackQueue>& queue, const std::shared_ptr<ListenerEntry>& entry,
               const Callback& callback, Snapshot snapshot, ErrorCode code = ErrorCode::Ok, QString message = {}) {
    queue->post([entry, callback, snapshot = std::move(snapshot), code, message = std::move(message)] {
        std::lock_guard lock(entry->mutex);
        if (entry->active) callback(snapshot, code, message);
    });
}

}  // namespace

std::shared_ptr<ListenerEntry> Engine::listenQuery(const Query& query, QuerySnapshotListener listener) {
    auto entry = std::make_shared<ListenerEntry>();
    entry->engine = weak_from_this();
    {
        std::lock_guard lock(_mutex);
        entry->id = _nextListenerId++;
    }
    post(
        [this, entry, query, listener = std::move(listener)] {
            if (!entry->active) return;
            // Reported as an event and not stored, so this error is the last thing the listener
            // hears.
            if (QString refusal = query.spec()->refusal(); !refusal.isEmpty())
                return postEvent(_callbacks, entry, listener, QuerySnapshot(), ErrorCode::InvalidArgument, refusal);
            auto& l = _queryListeners[entry->id];
            l = QueryListener{entry, query, listener, {}, {}, false};
            if (!_networkEnabled) return;
            bool dead = false;
            const bool delivered = refreshQueryListener(l, &dead);
            if (dead) _queryListeners.erase(entry->id);
            if (delivered) deliverSync();
        },
        {});
    return entry;
}

std::shared_ptr<ListenerEntry> Engine::listenSync(std::function<void()> listener) {
    auto entry = std::make_shared<ListenerEntry>();
    entry->engine = weak_from_this();
    {
        std::lock_guard lock(_mutex);
        entry->id = _nextListenerId++;
    }
    post(
        [this, entry, listener = std::move(listener)] {
            if (!entry->active) return;
            _syncListeners[entry->id] = SyncListener{entry, listener};
            // The first call comes with the registration, whether or not there are other listeners
            // or a network. Later ones come from deliverSync().
            _callbacks->post([entry, listener] {
                std::lock_guard lock(entry->mutex);
                if (entry->active) listener();
            });
        },
        {});
    return entry;
}

// The maps belong to the worker, so the erasing is posted. The id is in one of the three at most;
// the other calls do nothing.
void Engine::removeListener(int id) {
    post(
        [this, id] {
            _queryListeners.erase(id);
            _documentListeners.erase(id);
            _syncListeners.erase(id);
        },
        {});
}

void Engine::dropListeners() {
    auto deactivate = [](const std::shared_ptr<ListenerEntry>& entry) {
        // Waits for a callback of this listener that is just running, and makes queued events drop
        // out afterwards.
        std::lock_guard lock(entry->mutex);
        entry->active = false;
    };
    for (auto& [id, l] : _queryListeners) deactivate(l.entry);
    for (auto& [id, l] : _documentListeners) deactivate(l.entry);
    for (auto& [id, l] : _syncListeners) deactivate(l.entry);
    _queryListeners.clear();
    _documentListeners.clear();
    _syncListeners.clear();
}


// Returns whether an event was queued, be it a snapshot or an error. An error is final: `dead`
// tells the caller to erase the listener, which this method cannot do itself as the caller may be
// iterating over the map.
bool Engine::refreshDocumentListener(DocumentListener& listener, bool* dead) {
    Failure failure = precheck({listener.path}, false);
    Storage* s = failure ? nullptr : storage(&failure);
    if (s) failure = readRefusal(*s, requester(), listener.path);
    if (!s || failure) {
        postEvent(_callbacks, listener.entry, listener.callback, DocumentSnapshot(), failure.code, failure.message);
        *dead = true;
        return true;
    }
    DocumentDataPtr data = readDocument(*s, listener.path);
    // `last` is null until the first snapshot, so `started` has to be tested first. The first
    // state is reported in any case, even for a missing document.
    if (listener.started && listener.last->sameContent(*data)) return false;
    auto firestore = _firestore.lock();
    if (!firestore) return false;
    listener.started = true;
    // Has to precede the move below, which empties `data`. Listener and snapshot then share one
    // object.
    listener.last = data;
    postEvent(_callbacks, listener.entry, listener.callback,
              DocumentSnapshot(firestore, std::move(data), SnapshotMetadata{false, false}));
    return true;
}

namespace {

// The changes that turn `before` into `after` (both in query order), as the
// listener reports them: removals, then additions, then modifications, each in
// query order, every index valid right after the changes before it.
std::vector<ChangeEntry> diffMatches(const std::vector<Match>& before, const std::vector<Match>& after,
                                     const QueryEvaluator& evaluator) {
    QHash<QString, size_t> oldIndex, newIndex;
    for (size_t i = 0; i < before.size(); ++i) oldIndex.insert(before[i].document->path, i);
    for (size_t i = 0; i < after.size(); ++i) newIndex.insert(after[i].document->path, i);
    std::vector<ChangeEntry> changes;
    // Plays the changes through on a copy, so that each index fits the list as the listener has it
    // by then. Take a=1, b=2, c=3 turning into c=0, b=2, d=4: a is removed at 0, d added at 2
    // behind b and c, then c moves from 1 to 0.
    std::vector<Match> tracker = before;
    auto less = [&](const Match& a, const Match& b) { return evaluator.compare(a, b) < 0; };
    auto position = [&](const Match& m) {
        // Needs the tracker sorted at each step, and an order without ties between different
        // documents; otherwise the place found could be that of another one.
        return static_cast<size_t>(std::lower_bound(tracker.begin(), tracker.end(), m, less) - tracker.begin());
    };
    for (const auto& old : before) {
        if (newIndex.contains(old.document->path)) continue;
        const size_t at = position(old);
        tracker.erase(tracker.begin() + static_cast<std::ptrdiff_t>(at));
        changes.push_back({DocumentChange::Type::Removed, old.document, at, DocumentChange::npos});
    }
    for (const auto& m : after) {
        if (oldIndex.contains(m.document->path)) continue;
        const size_t at = position(m);
        tracker.insert(tracker.begin() + static_cast<std::ptrdiff_t>(at), m);
        changes.push_back({DocumentChange::Type::Added, m.document, DocumentChange::npos, at});
    }
    for (const auto& m : after) {
        auto it = oldIndex.constFind(m.document->path);
        if (it == oldIndex.cend()) continue;
        const Match& old = before[*it];
        // A document written again with the same content is no change.
        if (old.document->sameContent(*m.document)) continue;
        // Looked up with the old keys, as the tracker still holds the old version. The new place
        // is searched only after the old one is erased, so the document does not count itself.
        const size_t from = position(old);
        tracker.erase(tracker.begin() + static_cast<std::ptrdiff_t>(from));
        const size_t to = position(m);
        tracker.insert(tracker.begin() + static_cast<std::ptrdiff_t>(to), m);
        changes.push_back({DocumentChange::Type::Modified, m.document, from, to});
    }
    return changes;
}

// The order keys under which a listener's documents are filed. moveChangedMatches() needs them to
// find the old place of a document whose stored fields have changed since.
QHash<QString, std::vector<FieldValue>> keysOf(const std::vector<Match>& matches) {
    QHash<QString, std::vector<FieldValue>> keys;
    keys.reserve(static_cast<qsizetype>(matches.size()));
    for (const auto& m : matches) keys.insert(m.path, m.keys);
    return keys;
}

// The documents at `paths` that match the query now, in query order.
std::vector<Match> changedMatches(Storage& storage, QueryEvaluator& evaluator, const QSet<QString>& paths) {
    for (const QString& path : paths) {
        std::optional<Storage::Stored> stored = storage.read(path);
        // Deleted documents are passed over. The callers recognise them as changed paths that are
        // missing from the result.
        if (!stored) continue;
        // The path "shops/1/items/9" gives the parent "shops/1/items" and the id "9".
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QByteArray parent = path.left(slash).toUtf8();
        const QByteArray id = path.mid(slash + 1).toUtf8();
        // Holds bare pointers into `parent`, `id` and `stored`, so those have to stay alive until
        // the row has been offered.
        const RowRef row{parent.constData(), parent.size(), id.constData(), id.size(),
                         stored->fields.constData(), stored->fields.size(), stored->createTime, stored->updateTime};
        evaluator.offer(row);
    }
    std::vector<Match> fresh = evaluator.finish();
    // The set yields its paths in no fixed order.
    std::sort(fresh.begin(), fresh.end(),
              [&](const Match& a, const Match& b) { return evaluator.compare(a, b) < 0; });
    return fresh;
}

// A limited query's window after the documents at `changed` moved to
// `fresh`: small, so it is rebuilt whole. Documents outside the old window
// all sort after its last one; while the new window ends no later than that,
// nothing outside can belong in it. None when something outside might: the
// query must be run again.
std::optional<std::vector<Match>> nextWindow(const std::vector<Match>& window, const std::vector<Match>& fresh,
                                             const QSet<QString>& changed, size_t limit,
                                             const QueryEvaluator& evaluator) {
    auto less = [&](const Match& a, const Match& b) { return evaluator.compare(a, b) < 0; };
    // A window that was not full held every match, so nothing lies outside and the query need not
    // be run again.
    const bool wasFull = window.size() >= limit;
    std::vector<Match> next;
    next.reserve(window.size() + fresh.size());
    // Changed documents leave their old place first; those that still match come back from `fresh`
    // at the new one.
    for (const auto& m : window)
        if (!changed.contains(m.path)) next.push_back(m);
    for (const auto& m : fresh) next.insert(std::lower_bound(next.begin(), next.end(), m, less), m);
    if (next.size() > limit) next.resize(limit);
    // Take limit 3 and window 10, 20, 30. If 20 becomes 25, the window still ends at 30 and
    // stands. If 20 becomes 40, it would end at 40, and an unseen 35 might belong in it: run
    // again. If 20 is deleted, two are left and the third is unknown: run again too. The test for
    // an empty window keeps back() off an empty list.
    if (wasFull && (next.size() < limit || (!window.empty() && less(window.back(), next.back()))))
        return std::nullopt;
    return next;
}

// An unlimited query's matches, where only the changed documents move: each
// removed, added or modified one taken out of or put into `list` (and its
// keys) at its place, as the changes the listener reports.
std::vector<ChangeEntry> moveChangedMatches(std::vector<Match>& list,
                                            QHash<QString, std::vector<FieldValue>>& keysByPath,
                                            const QSet<QString>& changed, const std::vector<Match>& fresh,
                                            const QueryEvaluator& evaluator) {
    auto less = [&](const Match& a, const Match& b) { return evaluator.compare(a, b) < 0; };
    auto position = [&](const Match& m) {
        return static_cast<size_t>(std::lower_bound(list.begin(), list.end(), m, less) - list.begin());
    };
    // Finds the version the listener last saw by binary search with its remembered keys. The probe
    // has a path and keys but no document, so compare() must get by with those two. The path is
    // checked afterwards because the search yields a place even when the document is not there.
    auto oldMatch = [&](const QString& path) -> std::optional<Match> {
        auto it = keysByPath.constFind(path);
        if (it == keysByPath.cend()) return std::nullopt;
        Match probe;
        probe.path = path;
        probe.keys = *it;
        const size_t at = position(probe);
        if (at >= list.size() || list[at].path != path) return std::nullopt;
        return list[at];
    };
    // Points into `fresh`, which stays unchanged throughout.
    QHash<QString, const Match*> freshByPath;
    for (const auto& m : fresh) freshByPath.insert(m.path, &m);
    std::vector<Match> removed, modifiedOld;
    std::vector<const Match*> added, modified;
    // Sorts each path by whether it matched before and matches now. One that did neither, or whose
    // content is the same, is left out. All old versions are looked up before the list is altered.
    for (const QString& path : changed) {
        std::optional<Match> old = oldMatch(path);
        const Match* now = freshByPath.value(path);
        if (old && !now)
            removed.push_back(std::move(*old));
        else if (!old && now)
            added.push_back(now);
        else if (old && now && !old->document->sameContent(*now->document)) {
            modifiedOld.push_back(std::move(*old));
            modified.push_back(now);
        }
    }
    std::vector<ChangeEntry> changes;
    if (removed.empty() && added.empty() && modified.empty()) return changes;
    std::sort(removed.begin(), removed.end(), less);
    auto byOrder = [&](const Match* a, const Match* b) { return less(*a, *b); };
    std::sort(added.begin(), added.end(), byOrder);
    // `modifiedOld` and `modified` belong together by index, so an order of indexes is sorted
    // instead of the vectors themselves.
    std::vector<size_t> modifiedOrder(modified.size());
    for (size_t i = 0; i < modifiedOrder.size(); ++i) modifiedOrder[i] = i;
    std::sort(modifiedOrder.begin(), modifiedOrder.end(),
              [&](size_t a, size_t b) { return less(*modified[a], *modified[b]); });

    for (const auto& old : removed) {
        // Places are found anew after each change: removing the first and third of a, b, c reports
        // 0 and then 1, not 2.
        const size_t at = position(old);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        // The keys have to follow the list at every step. With stale ones, oldMatch() would miss
        // the document next time and take a modification for an addition.
        keysByPath.remove(old.path);
        changes.push_back({DocumentChange::Type::Removed, old.document, at, DocumentChange::npos});
    }
    for (const Match* m : added) {
        const size_t at = position(*m);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), *m);
        keysByPath.insert(m->path, m->keys);
        changes.push_back({DocumentChange::Type::Added, m->document, DocumentChange::npos, at});
    }
    for (const size_t i : modifiedOrder) {
        const size_t from = position(modifiedOld[i]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
        const size_t to = position(*modified[i]);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), *modified[i]);
        keysByPath.insert(modified[i]->path, modified[i]->keys);
        changes.push_back({DocumentChange::Type::Modified, modified[i]->document, from, to});
    }
    return changes;
}

}  // namespace

// Expects `listener.last` to hold the new state already. The snapshot carries the full list of
// documents each time; the changes are added from the second event on.
void Engine::postQueryEvent(QueryListener& listener, std::vector<ChangeEntry> changes) {
    auto result = std::make_shared<QueryResult>();
    result->metadata = SnapshotMetadata{false, false};
    if (listener.started) result->changes = std::move(changes);
    result->documents.reserve(listener.last.size());
    for (const auto& m : listener.last) result->documents.push_back(m.document);
    listener.started = true;
    postEvent(_callbacks, listener.entry, listener.callback, QuerySnapshot(listener.query, std::move(result)));
}

// Checks errors, storage and access again for each refresh, with whoever is signed in now. On null
// the error event is already queued, and the caller has to declare the listener dead.
Storage* Engine::readableStorage(QueryListener& listener) {
    const QuerySpec& spec = *listener.query.spec();
    Failure failure = precheck({spec.path}, false);
    Storage* s = failure ? nullptr : storage(&failure);
    if (s) failure = queryRefusal(*s, requester(), spec);
    if (s && !failure) return s;
    postEvent(_callbacks, listener.entry, listener.callback, QuerySnapshot(), failure.code, failure.message);
    return nullptr;
}

bool Engine::refreshQueryListener(QueryListener& listener, bool* dead) {
    const QuerySpec& spec = *listener.query.spec();
    Storage* s = readableStorage(listener);
    if (!s) {
        *dead = true;
        return true;
    }
    QueryEvaluator evaluator(spec);
    scanForQuery(*s, spec, evaluator);
    std::vector<Match> now = evaluator.finish();

    std::vector<ChangeEntry> changes;
    // The first result is posted even when it is empty; later ones only if something differs. The
    // comparison has to come before `last` is replaced below.
    if (listener.started) {
        changes = diffMatches(listener.last, now, evaluator);
        if (changes.empty()) return false;
    }
    listener.last = std::move(now);
    listener.keysByPath = keysOf(listener.last);
    postQueryEvent(listener, std::move(changes));
    return true;
}

// Works out the new result from the changed documents where it can and falls back to running the
// query again: for limitToLast at once, for a limit when nextWindow() cannot tell, without a limit
// not at all.
bool Engine::updateQueryListener(QueryListener& listener, const std::vector<QString>& paths, bool* dead) {
    const QuerySpec& spec = *listener.query.spec();
    if (spec.limitToLast) return refreshQueryListener(listener, dead);
    Storage* s = readableStorage(listener);
    if (!s) {
        *dead = true;
        return true;
    }

    // The changed documents that match now, with their order keys; the limit
    // is applied below, against the whole window.
    QuerySpec unlimited = spec;
    unlimited.limit.reset();
    QueryEvaluator evaluator(unlimited);
    const QSet<QString> changed(paths.begin(), paths.end());
    const std::vector<Match> fresh = changedMatches(*s, evaluator, changed);
    std::vector<ChangeEntry> changes;
    if (spec.limit) {
        std::optional<std::vector<Match>> next =
            nextWindow(listener.last, fresh, changed, static_cast<size_t>(*spec.limit), evaluator);
        if (!next) return refreshQueryListener(listener, dead);
        changes = diffMatches(listener.last, *next, evaluator);
        if (changes.empty()) return false;
        listener.last = std::move(*next);
        listener.keysByPath = keysOf(listener.last);
    } else {
        // Updates `last` and `keysByPath` in place, so unlike the branch above nothing is assigned
        // back.
        changes = moveChangedMatches(listener.last, listener.keysByPath, changed, fresh, evaluator);
        if (changes.empty()) return false;
    }
    postQueryEvent(listener, std::move(changes));
    return true;
}

// Called once after a round of events has been queued, not once per event. Entry and callback are
// copied, as the map may change before the call is run.
void Engine::deliverSync() {
    for (const auto& [id, l] : _syncListeners) {
        auto entry = l.entry;
        auto callback = l.callback;
        _callbacks->post([entry, callback] {
            std::lock_guard lock(entry->mutex);
            if (entry->active) callback();
        });
    }
}

// With false, gives listeners added while offline their first snapshot. With true, runs those
// already started again from scratch, as needed after the file was replaced.
void Engine::refreshListeners(bool started) {
    bool delivered = false;
    for (auto it = _queryListeners.begin(); it != _queryListeners.end();) {
        bool dead = false;
        if (it->second.started == started) delivered |= refreshQueryListener(it->second, &dead);
        it = dead ? _queryListeners.erase(it) : std::next(it);
    }
    for (auto it = _documentListeners.begin(); it != _documentListeners.end();) {
        bool dead = false;
        if (it->second.started == started) delivered |= refreshDocumentListener(it->second, &dead);
        it = dead ? _documentListeners.erase(it) : std::next(it);
    }
    if (delivered) deliverSync();
}

void Engine::pollForChanges() {
    // Repeats the conditions of the worker loop, because waitForIdle() gets here without them.
    if (!_networkEnabled || !(_storage || _storageLost)) return;
    if (_queryListeners.empty() && _documentListeners.empty()) return;
    // A database removed or replaced is let go here too, and the one put
    // back in its place taken up, with or without writes meanwhile.
    if (!storage(nullptr)) return;
    // After a reopening, storage() has just noted the version of the new file, so comparing would
    // find no difference and the listeners would stay behind.
    if (!_listenersBehind) {
        const std::int64_t version = _storage->dataVersion();
        if (version == _dataVersion) return;
        _dataVersion = version;
    }
    processChanges();
}

// Brings started listeners up to the latest commit. While offline it returns without moving
// _sequence, so the changes missed meanwhile are still there to fetch later.
void Engine::processChanges() {
    if (!_networkEnabled || !_storage) return;
    // Commit numbers of another file say nothing of what listeners last saw.
    if (std::exchange(_listenersBehind, false)) return refreshListeners(true);
    if (_queryListeners.empty() && _documentListeners.empty()) {
        // A listener added later starts from a scan, so the changes skipped here are not needed.
        _sequence = _storage->currentSequence();  // nobody to tell
        return;
    }
    std::int64_t latest = _sequence;
    const std::vector<Storage::Change> changes = _storage->changesSince(_sequence, &latest);
    _sequence = latest;
    if (changes.empty()) return;
    // Grouped once so that each listener looks up just its own changes: a plain query by the path
    // of its collection, a collection group query by the collection id.
    QHash<QString, std::vector<QString>> byParent, byGroup;
    QSet<QString> paths;
    for (const auto& change : changes) {
        const QString path = change.path();
        byParent[change.parent].push_back(path);
        byGroup[change.collectionId].push_back(path);
        paths.insert(path);
    }
    bool delivered = false;
    for (auto it = _queryListeners.begin(); it != _queryListeners.end();) {
        auto& l = it->second;
        bool dead = false;
        // Listeners that have not started have no state to compare with; their first snapshot
        // comes from elsewhere.
        if (l.started && l.entry->active) {
            const QuerySpec& spec = *l.query.spec();
            const auto& changed = spec.collectionGroup ? byGroup : byParent;
            if (auto found = changed.constFind(spec.path); found != changed.cend())
                delivered |= updateQueryListener(l, *found, &dead);
        }
        // Erasing yields the next element, so the loop must not step on by itself in that case.
        it = dead ? _queryListeners.erase(it) : std::next(it);
    }
    for (auto it = _documentListeners.begin(); it != _documentListeners.end();) {
        auto& l = it->second;
        bool dead = false;
        if (l.started && l.entry->active && paths.contains(l.path)) delivered |= refreshDocumentListener(l, &dead);
        it = dead ? _documentListeners.erase(it) : std::next(it);
    }
    if (delivered) deliverSync();
}

// ---- transactions -----------------------------------------------------------------------

Future<void> Engine::runTransaction(TransactionOptions options, TransactionFunction function) {
    auto p = promise<void>();
    if (options.maxAttempts < 1) {
        p.fail(ErrorCode::InvalidArgument, QStringLiteral("A transaction needs at least one attempt."));
        return p.future();
    }
    auto firestore = _firestore.lock();
    if (!firestore || isTerminated()) {
        p.fail(ErrorCode::FailedPrecondition, terminatedMessage());
        return p.future();
    }
    // The function blocks on reads and on the commit, both served by the worker, so it cannot run
    // there. The thread owns the engine and the client, and its token makes waitForIdle() wait for
    // it.
    std::thread(
        [self = shared_from_this(), firestore, options, function = std::move(function), p,
         token = WorkToken(_work), asker = requester()]() mutable {
            self->transactionLoop(firestore, options, function, p, asker);
            // Let go while the token is still held, so that what the function captured is gone
            // before the work counts as done.
            function = nullptr;
            firestore.reset();
        })
        .detach();
    return p.future();
}

// Runs the function and tries to commit, again and again while the commit ends in Aborted and
// attempts remain. The function may thus run several times, each time with a fresh state. With
// five attempts, the fifth Aborted is reported as the failure.
void Engine::transactionLoop(const std::shared_ptr<Firestore>& firestore, TransactionOptions options,
                             const TransactionFunction& function, const Promise<void>& promise,
                             const Requester& requester) {
    for (int attempt = 1;; ++attempt) {
        auto state = std::make_shared<TransactionState>();
        state->engine = shared_from_this();
        state->firestore = firestore;
        state->requester = requester;
        Transaction transaction(state);
        QString message;
        ErrorCode code = ErrorCode::Ok;
        try {
            code = function(transaction, message);
        } catch (const std::exception& error) {
            code = ErrorCode::Unknown;
            message = QString::fromUtf8(error.what());
        } catch (...) {
            code = ErrorCode::Unknown;
        }
        std::vector<WriteSpec> writes;
        std::vector<Storage::ReadVersion> reads;
        QString invalid;
        {
            std::lock_guard lock(state->mutex);
            // A transaction object kept beyond the end of the function finds this flag and gets an
            // error instead of a read. Dropping the engine below keeps such an object from holding
            // it alive.
            state->finished = true;
            writes = std::move(state->writes);
            for (const auto& [path, version] : state->readVersions) reads.push_back({path, version});
            invalid = state->invalidWrite;
            state->engine.reset();
        }
        // An error from the function itself ends the transaction: nothing is committed and there
        // is no further attempt.
        if (code != ErrorCode::Ok) return promise.fail(code, message);
        if (!invalid.isEmpty()) return promise.fail(ErrorCode::InvalidArgument, invalid);
        const Failure failure = commitTransaction(writes, reads, requester);
        if (!failure) return promise.succeed();
        if (failure.code == ErrorCode::Aborted) {
            if (attempt < options.maxAttempts) continue;
            return promise.fail(ErrorCode::Aborted, QStringLiteral("The transaction failed after %1 attempts: %2")
                                                        .arg(attempt)
                                                        .arg(failure.message));
        }
        return promise.fail(failure.code, failure.message);
    }
}

Engine::Failure Engine::commitTransaction(const std::vector<WriteSpec>& writes,
                                          const std::vector<Storage::ReadVersion>& reads, const Requester& requester) {
    auto outcome = std::make_shared<std::promise<Failure>>();
    auto result = outcome->get_future();
    // The references are valid because this thread waits in get() until the body or the abort has
    // run. It must not be called on the worker, which would wait for itself.
    auto body = [this, &writes, &reads, &requester, outcome] {
        try {
            QStringList paths;
            for (const auto& w : writes) paths.append(w.path);
            for (const auto& r : reads) paths.append(r.path);
            Failure failure = precheck(paths, true);
            if (!failure) failure = commitNow(writes, reads, requester);
            outcome->set_value(failure);
        } catch (const std::exception& error) {
            // Some value has to be set on every path: `outcome` is also held here, so without one
            // get() would never return.
            outcome->set_value(Failure{ErrorCode::Internal, QString::fromUtf8(error.what())});
        }
    };
    if (!post(body, [outcome] { outcome->set_value(Failure{ErrorCode::FailedPrecondition, terminatedMessage()}); }))
        return Failure{ErrorCode::FailedPrecondition, terminatedMessage()};
    return result.get();
}

DocumentSnapshot Engine::transactionGet(TransactionState& state, const QString& path, ErrorCode* error,
                                        QString* message) {
    // Fills whichever outputs the caller asked for and gives an empty snapshot. On success
    // `message` is left as it was.
    auto report = [&](ErrorCode code, const QString& text) {
        if (error) *error = code;
        if (message) *message = text;
        return DocumentSnapshot();
    };
    {
        std::lock_guard lock(state.mutex);
        if (state.finished) return report(ErrorCode::FailedPrecondition, QStringLiteral("The transaction is no longer running."));
        if (!state.writes.empty())
            return report(ErrorCode::InvalidArgument,
                          QStringLiteral("Firestore transactions require all reads to be executed before all writes."));
    }
    using Outcome = std::pair<Failure, DocumentDataPtr>;
    auto read = [this, path, asker = state.requester]() -> Outcome {
        Failure failure = precheck({path}, true);
        Storage* s = failure ? nullptr : storage(&failure);
        if (s) failure = readRefusal(*s, asker, path);
        if (!s || failure) return {failure, nullptr};
        return {Failure{}, readDocument(*s, path)};
    };
    Outcome outcome;
    // On the worker the read is done directly; posting it and waiting would block the thread that
    // has to run it.
    if (onWorkerThread()) {
        outcome = read();
    } else {
        auto waiter = std::make_shared<std::promise<Outcome>>();
        auto result = waiter->get_future();
        const bool posted = post(
            [read, waiter] {
                try {
                    waiter->set_value(read());
                } catch (const std::exception& e) {
                    waiter->set_value({Failure{ErrorCode::Internal, QString::fromUtf8(e.what())}, nullptr});
                }
            },
            [waiter] { waiter->set_value({Failure{ErrorCode::FailedPrecondition, terminatedMessage()}, nullptr}); });
        if (!posted) return report(ErrorCode::FailedPrecondition, terminatedMessage());
        outcome = result.get();
    }
    if (outcome.first) return report(outcome.first.code, outcome.first.message);
    const DocumentDataPtr& data = outcome.second;
    {
        std::lock_guard lock(state.mutex);
        // A missing document counts as version 0, so its creation by someone else shows as a
        // change. emplace() keeps the version of the first read when a path is read twice.
        state.readVersions.emplace(path, data->exists ? data->updateTime : 0);
    }
    if (error) *error = ErrorCode::Ok;
    return DocumentSnapshot(state.firestore, data, SnapshotMetadata{false, false});
}

}  // namespace cloud_sdk::detail
