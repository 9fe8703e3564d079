/*
 * Runs the client on a delegate that finishes its work on foreign threads, and checks on which
 * thread the caller's code goes on. No cloud is started: the tests keep hold of the delegate and
 * play the host by pushing events into the sink that the latest query listen left there, so a
 * listen must come before an emit. Handed-over events reach the callbacks only when the event loop
 * runs, and the tests use that gap to cancel while events are still on their way.
 */
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/work_pool.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <coroutine>
#include <mutex>
#include <thread>
#include <vector>

// The client's own guarantee, whatever its delegate does: completions and live
// events reach the caller's thread, and nothing arrives after a cancel.

namespace {

using namespace cloud_client;
using testing_support::runTask;
using testing_support::waitUntil;

// Returned and not thrown, so that the overrides below can consist of a throw and need no return
// value. They contain no co_await or co_return and are no coroutines, so the exception leaves the
// call itself instead of being stored in a task.
rt::CloudException unimplemented() {
    return rt::CloudException(QStringLiteral("unimplemented"), QStringLiteral("not used by this test"));
}

// Has no link to the delegate, so ending a subscription does not stop the sink from being called.
// Dropping late events is therefore left to the client, which is what the tests check.
class NoHandle final : public ListenHandle {};

// Finishes reads on a thread of its own and emits listen events from another
// thread, as a channel or SDK callback would.
class ForeignThreadDelegate final : public FirestoreDelegate {
public:
    // Destroying a std::thread that is still joinable ends the program, so the threads are joined
    // before the vector goes.
    ~ForeignThreadDelegate() override {
        for (std::thread& thread : threads) thread.join();
    }

    struct ResumeElsewhere {
        ForeignThreadDelegate* owner;
        bool await_ready() const noexcept { return false; }
        // The new thread may resume the coroutine, and so end this awaiter's life, before
        // emplace_back returns. Nothing after it may touch the awaiter; the lock refers to the
        // delegate's mutex, and the handle is captured by value.
        void await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(owner->mutex);
            owner->threads.emplace_back([handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };

    QCoro::Task<DocumentData> documentReferenceGet(DatabaseRef, QString path, GetOptions) override {
        ResumeElsewhere elsewhere{this};
        co_await elsewhere;
        // From here on the body runs on the new thread, so the task completes there and the client
        // has to bring the result back.
        completedOn = std::this_thread::get_id();
        DocumentData data;
        data.path = path;
        data.data = rt::Map{{"n", 1}};
        co_return data;
    }

    QCoro::Task<> documentReferenceDelete(DatabaseRef, QString) override {
        ResumeElsewhere elsewhere{this};
        co_await elsewhere;
        throw rt::CloudException(QStringLiteral("permission-denied"), QStringLiteral("no"));
    }

    std::unique_ptr<ListenHandle> querySnapshot(DatabaseRef, QueryRequest, GetOptions, bool, ListenSource,
                                                ListenSink<QuerySnapshotData> listen) override {
        // A later listen replaces the sink of the one before, so the emit functions reach the
        // latest subscription only.
        sink = std::move(listen);
        return std::make_unique<NoHandle>();
    }

    // Emits from a new thread and waits until it has been handed over.
    void emitFromThread(int events, bool thenError) {
        std::thread emitter([this, events, thenError] {
            for (int i = 0; i < events; ++i) sink.onEvent(QuerySnapshotData{});
            if (thenError) sink.onError(rt::CloudException(QStringLiteral("permission-denied"), QStringLiteral("no")));
        });
        // After the join the sink has been called for all events, but the calling thread has not
        // yet turned its event loop. The cancel test depends on this.
        emitter.join();
    }

    // Emits on the calling thread, as the channel delegate does (it reads
    // each event on a worker and hands it over on the app's thread).
    void emitHere(const std::vector<int>& sizes, bool thenError) {
        for (const int size : sizes) {
            QuerySnapshotData data;
            for (int i = 0; i < size; ++i)
                data.documents.push_back(DocumentData{QStringLiteral("c/d%1").arg(i), rt::Map{{"n", i}}, {}});
            sink.onEvent(std::move(data));
        }
        if (thenError) sink.onError(rt::CloudException(QStringLiteral("permission-denied"), QStringLiteral("no")));
    }

    std::thread::id completedOn;
    ListenSink<QuerySnapshotData> sink;
    // Guards the list of threads only.
    std::mutex mutex;
    std::vector<std::thread> threads;

    // ---- not used here ----
    QCoro::Task<> clearPersistence(DatabaseRef) override { throw unimplemented(); }
    QCoro::Task<> disableNetwork(DatabaseRef) override { throw unimplemented(); }
    QCoro::Task<> enableNetwork(DatabaseRef) override { throw unimplemented(); }
    QCoro::Task<> terminate(DatabaseRef) override { throw unimplemented(); }
    QCoro::Task<> waitForPendingWrites(DatabaseRef) override { throw unimplemented(); }
    QCoro::Task<> setLoggingEnabled(bool) override { throw unimplemented(); }
    std::unique_ptr<ListenHandle> snapshotsInSync(DatabaseRef, SyncSink) override { throw unimplemented(); }
    QCoro::Task<QString> transactionCreate(DatabaseRef, std::chrono::milliseconds, int) override {
        throw unimplemented();
    }
    std::unique_ptr<ListenHandle> transactionListen(DatabaseRef, QString, TransactionSink) override {
        throw unimplemented();
    }
    QCoro::Task<> transactionStoreResult(QString, TransactionResult, std::vector<WriteCommand>) override {
        throw unimplemented();
    }
    QCoro::Task<DocumentData> transactionGet(DatabaseRef, QString, QString) override { throw unimplemented(); }
    QCoro::Task<> documentReferenceSet(DatabaseRef, QString, WriteData, SetOptions) override { throw unimplemented(); }
    QCoro::Task<> documentReferenceUpdate(DatabaseRef, QString, UpdateData) override { throw unimplemented(); }
    std::unique_ptr<ListenHandle> documentReferenceSnapshot(DatabaseRef, QString, GetOptions, bool, ListenSource,
                                                            ListenSink<DocumentData>) override {
        throw unimplemented();
    }
    QCoro::Task<QuerySnapshotData> queryGet(DatabaseRef, QueryRequest, GetOptions) override { throw unimplemented(); }
    QCoro::Task<std::vector<AggregateResult>> aggregateQuery(DatabaseRef, QueryRequest, AggregateSource,
                                                             std::vector<AggregateRequest>) override {
        throw unimplemented();
    }
    QCoro::Task<> writeBatchCommit(DatabaseRef, std::vector<WriteCommand>) override { throw unimplemented(); }
};

class ThreadHopTest : public ::testing::Test {
protected:
    // The members are initialised in this order: the client needs the delegate, and the database
    // handle needs the client.
    std::shared_ptr<ForeignThreadDelegate> delegate = std::make_shared<ForeignThreadDelegate>();
    FirestoreClient client{delegate};
    Firestore db = client.instance();
};

TEST_F(ThreadHopTest, CompletionsResumeOnTheCallersThread) {
    QThread* resumedOn = nullptr;
    const DocumentSnapshot snapshot = runTask([&]() -> QCoro::Task<DocumentSnapshot> {
        DocumentSnapshot read = co_await db.document("a/b").get();
        resumedOn = QThread::currentThread();
        co_return read;
    }());
    // Shows that the read did finish on another thread; otherwise the next check would prove
    // nothing.
    EXPECT_NE(delegate->completedOn, std::this_thread::get_id());
    EXPECT_EQ(resumedOn, QThread::currentThread());
    EXPECT_EQ(snapshot.get("n"), rt::Value(1));

    QThread* failedOn = nullptr;
    runTask([&]() -> QCoro::Task<> {
        try {
            co_await db.document("a/b").deleteDocument();
        } catch (const rt::CloudException& error) {
            EXPECT_EQ(error.code(), "permission-denied");
            failedOn = QThread::currentThread();
        }
    }());
    EXPECT_EQ(failedOn, QThread::currentThread());
}

TEST_F(ThreadHopTest, LiveEventsArriveOnTheListeningThreadAndStopAtCancelOrError) {
    std::vector<QThread*> events;
    std::vector<QString> errors;
    Subscription subscription = db.collection("c").listen(
        [&](const QuerySnapshot&) { events.push_back(QThread::currentThread()); },
        [&](const rt::CloudException& error) { errors.push_back(error.code()); });

    delegate->emitFromThread(2, false);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    for (QThread* thread : events) EXPECT_EQ(thread, QThread::currentThread());

    // Events already on their way when the subscription ends are dropped.
    delegate->emitFromThread(1, false);
    // The event loop has not run since the emit, so the third event is still waiting when the
    // subscription ends, and the count stays at 2.
    subscription.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 2u);

    // An error ends the listen: later events are dropped too.
    Subscription second = db.collection("c").listen(
        [&](const QuerySnapshot&) { events.push_back(QThread::currentThread()); },
        [&](const rt::CloudException& error) { errors.push_back(error.code()); });
    // The event comes before the error and is still delivered, which makes the count 3. The one
    // after the error is dropped although cancel was not called.
    delegate->emitFromThread(1, true);
    ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<QString>{"permission-denied"}));
    EXPECT_EQ(events.size(), 3u);
    EXPECT_FALSE(second.isActive());
    delegate->emitFromThread(1, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 3u);
}

// A snapshot of a whole collection is made into its documents away from the
// listening thread, even when the delegate hands it over there; the events
// and the error after them still arrive in the order they were handed over,
// and none after a cancel.
TEST_F(ThreadHopTest, LargeSnapshotsAreBuiltElsewhereAndKeepTheirOrder) {
    // Sizes and the error code go into one list, so their order among each other can be compared.
    std::vector<QString> got;
    Subscription subscription = db.collection("c").listen(
        [&](const QuerySnapshot& snapshot) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            got.push_back(QString::number(snapshot.size()));
        },
        [&](const rt::CloudException& error) { got.push_back(error.code()); });
    // Small snapshots stand between large ones on purpose: 2 and 0 documents are built faster than
    // 3000 and 1500 and would overtake them if results were passed on as they became ready. Five
    // sizes and the error make six entries.
    delegate->emitHere({3000, 2, 1500, 0, 2000}, true);
    ASSERT_TRUE(waitUntil([&] { return got.size() == 6; }));
    EXPECT_EQ(got, (std::vector<QString>{"3000", "2", "1500", "0", "2000", "permission-denied"}));

    got.clear();
    Subscription cancelled = db.collection("c").listen([&](const QuerySnapshot& snapshot) {
        got.push_back(QString::number(snapshot.size()));
    });
    delegate->emitHere({3000, 1}, false);
    cancelled.cancel();
    // Waits for the workers first, so that finished snapshots are already queued when the event
    // loop is turned. Several turns leave room for an event that queues another.
    rt::workPool().waitForDone();
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(got.empty());
}

}  // namespace
