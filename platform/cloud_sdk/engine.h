#pragma once

#include "platform/cloud_sdk/callback_queue.h"
#include "platform/cloud_sdk/document_data.h"
#include "platform/cloud_sdk/document_writes.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/cloud_sdk/query_spec.h"
#include "platform/cloud_sdk/storage.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace cloud_sdk::detail {

namespace id_tokens {
class Verifier;
}

class Engine;

// Shared between a ListenerRegistration and the engine. The mutex is held while
// the callback runs, so remove() waits for a running callback to finish.
struct ListenerEntry {
    std::recursive_mutex mutex;
    bool active = true;
    std::weak_ptr<Engine> engine;
    int id = 0;

    void remove();
};

// The reads and writes of one transaction attempt.
struct TransactionState {
    std::mutex mutex;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<Firestore> firestore;
    std::map<QString, std::int64_t> readVersions;  // path -> update time read (0: missing)
    std::vector<WriteSpec> writes;
    Requester requester;   // who runs the transaction
    QString invalidWrite;  // the first write that failed validation
    bool finished = false;
};

// The machinery behind one Firestore instance: a database thread that owns the
// SQLite connection and runs operations in order, a callback thread, and a
// thread per running transaction.
class Engine : public std::enable_shared_from_this<Engine> {
public:
    static std::shared_ptr<Engine> create(const std::shared_ptr<Firestore>& firestore);
    ~Engine();

    Settings settings() const;
    void setSettings(const Settings& settings);
    QString storagePath() const;
    const std::shared_ptr<CallbackQueue>& callbacks() const { return _callbacks; }

    Future<DocumentSnapshot> getDocument(const QString& path, Source source);
    Future<void> commit(std::vector<WriteSpec> writes);
    Future<QuerySnapshot> runQuery(const Query& query, Source source);
    Future<AggregateQuerySnapshot> count(const Query& query);
    Future<QString> documentCreator(const QString& path);
    std::shared_ptr<ListenerEntry> listenDocument(const QString& path, DocumentSnapshotListener listener);
    std::shared_ptr<ListenerEntry> listenQuery(const Query& query, QuerySnapshotListener listener);
    std::shared_ptr<ListenerEntry> listenSync(std::function<void()> listener);
    Future<void> runTransaction(TransactionOptions options, TransactionFunction function);
    DocumentSnapshot transactionGet(TransactionState& state, const QString& path, ErrorCode* error, QString* message);

    Future<void> setNetworkEnabled(bool enabled);
    Future<void> waitForPendingWrites();
    Future<void> terminate();
    bool isTerminated() const;
    // Ends the threads; called when the Firestore object goes away.
    void shutdown();

    void setOperationDelay(std::chrono::milliseconds delay);
    void grantServiceRights() { _serviceRights = true; }
    void injectError(const QString& path, ErrorCode code, const QString& message);
    bool waitForIdle(std::chrono::milliseconds timeout);

    void removeListener(int id);

    template <typename T>
    Promise<T> promise() const {
        return Promise<T>(_callbacks);
    }

private:
    explicit Engine(std::weak_ptr<Firestore> firestore, QString databaseId, QString projectId);

    struct Op {
        std::function<void()> run;
        std::function<void()> abort;  // completes the op's promise when it will never run
        std::chrono::steady_clock::time_point readyAt;
        WorkToken token;
    };
    struct Failure {
        ErrorCode code = ErrorCode::Ok;
        QString message;
        explicit operator bool() const { return code != ErrorCode::Ok; }
    };
    struct QueryListener {
        std::shared_ptr<ListenerEntry> entry;
        Query query;
        QuerySnapshotListener callback;
        std::vector<Match> last;
        QHash<QString, std::vector<FieldValue>> keysByPath;  // the order keys of each match in `last`
        bool started = false;
    };
    struct DocumentListener {
        std::shared_ptr<ListenerEntry> entry;
        QString path;
        DocumentSnapshotListener callback;
        DocumentDataPtr last;
        bool started = false;
    };
    struct SyncListener {
        std::shared_ptr<ListenerEntry> entry;
        std::function<void()> callback;
    };

    static void runWorker(std::shared_ptr<Engine> self);
    bool post(std::function<void()> run, std::function<void()> abort);
    template <typename T>
    Future<T> postWithPromise(Promise<T> promise, std::function<void(Promise<T>&)> run);
    bool onWorkerThread() const { return std::this_thread::get_id() == _workerId; }

    // Database-thread helpers.
    // The open database while its path still names its file. One that was
    // removed or replaced is closed, and the file at the path opened in its
    // place, never made anew; none (with `failure` unavailable) while there
    // is none. Listeners start over from the file opened in place of another.
    Storage* storage(Failure* failure);
    void closeMovedStorage();
    Failure precheck(const QStringList& paths, bool needsNetwork);
    DocumentDataPtr readDocument(Storage& storage, const QString& path);
    Failure commitNow(const std::vector<WriteSpec>& writes, const std::vector<Storage::ReadVersion>& reads,
                      const Requester& requester);
    void transactionLoop(const std::shared_ptr<Firestore>& firestore, TransactionOptions options,
                         const TransactionFunction& function, const Promise<void>& promise,
                         const Requester& requester);
    Failure commitTransaction(const std::vector<WriteSpec>& writes, const std::vector<Storage::ReadVersion>& reads,
                              const Requester& requester);
    // Who asks right now: the app's service rights, or the user signed in to
    // this database's app (the access rules decide by it).
    Requester requester() const;
    // Unauthenticated when a signed-in requester's ID token is not an unexpired
    // token of that user, as the project's authentication issued it.
    Failure authenticate(const Requester& requester);
    // Why the project's access rules refuse the read of a document or a query; empty when they allow it.
    Failure readRefusal(Storage& storage, const Requester& requester, const QString& path);
    Failure queryRefusal(Storage& storage, const Requester& requester, const QuerySpec& query);
    // Feeds the query's candidate rows to `evaluator`: through the field
    // index when it narrows the rows or lets the scan stop early, else all
    // rows of the collection (or group).
    void scanForQuery(Storage& storage, const QuerySpec& spec, QueryEvaluator& evaluator);
    void processChanges();
    void pollForChanges();
    // Runs the listeners that have had their first event (`started`), or
    // those still waiting for it, afresh against the storage.
    void refreshListeners(bool started);
    // The storage the listener's query reads, when it may; else none, after
    // the listener got the error event.
    Storage* readableStorage(QueryListener& listener);
    // Each returns whether it delivered an event; `dead` is set after an error event.
    bool refreshQueryListener(QueryListener& listener, bool* dead);
    // Brings a started listener up to date from the documents at `paths` alone;
    // falls back to refreshQueryListener when the window of a limited query may
    // need documents that were not among them.
    bool updateQueryListener(QueryListener& listener, const std::vector<QString>& paths, bool* dead);
    void postQueryEvent(QueryListener& listener, std::vector<ChangeEntry> changes);
    bool refreshDocumentListener(DocumentListener& listener, bool* dead);
    void deliverSync();
    void dropListeners();

    std::weak_ptr<Firestore> _firestore;
    const QString _databaseId;
    const QString _projectId;
    std::shared_ptr<WorkCounter> _work = std::make_shared<WorkCounter>();
    std::atomic<bool> _serviceRights{false};
    std::shared_ptr<CallbackQueue> _callbacks;

    mutable std::mutex _mutex;  // guards the fields up to the worker thread
    std::condition_variable _wake;
    std::deque<Op> _ops;
    bool _stopping = false;
    bool _terminated = false;
    Settings _settings;
    QString _storagePath;
    std::chrono::milliseconds _delay{0};
    QHash<QString, Failure> _injected;
    std::thread _worker;
    std::thread::id _workerId;
    int _nextListenerId = 1;

    // Database thread only.
    std::unique_ptr<Storage> _storage;
    bool _storageLost = false;  // a database was open and went away: none is created in its place
    bool _listenersBehind = false;  // the storage was opened in place of another
    std::unique_ptr<id_tokens::Verifier> _idTokens;
    QString _storageError;
    bool _networkEnabled = true;
    std::int64_t _sequence = 0;
    std::int64_t _dataVersion = -1;
    std::map<int, QueryListener> _queryListeners;
    std::map<int, DocumentListener> _documentListeners;
    std::map<int, SyncListener> _syncListeners;
};

}  // namespace cloud_sdk::detail
