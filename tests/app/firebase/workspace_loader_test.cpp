/*
 * Runs the sign-in load of a user's businesses, and the core sync that sends their later edits,
 * against a test cloud. The fixture joins the loader and the sync through one context, so both
 * work on the same workspaces, cache, outboxes and clock. A load makes the repository through the
 * host, which keeps it in the fixture for the sync to use; a test therefore loads before it syncs.
 * The tests seed the cloud and the cache, load or sync, and compare memory, cache and cloud.
 * Limits are measured on a fake clock, which a slow cloud moves forward with its answers.
 */
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/workspace_loader.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_store_native.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "tests/app/firebase/repository_test_fixture.h"
#include "tests/support/forwarding_firestore_delegate.h"
#include "tests/support/run_task.h"
#include "platform/runtime/async.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <coroutine>
#include <optional>
#include <type_traits>

namespace quorvel_app::firebase {

using namespace repository_testing;
using namespace quorvel_app;

namespace {

// A cloud that takes `answerTime` of the test's clock to answer each read and
// each write, as a busy cloud takes for each page of a large shop; with
// `holdProducts`, a read of a products collection gets no answer until released.
class SlowCloud final : public testing_support::ForwardingFirestoreDelegate {
public:
    // The clock is held by reference and has to outlive this object; the wrapped delegate does the
    // real reading and writing.
    SlowCloud(std::shared_ptr<cloud_client::FirestoreDelegate> inner, testing_support::FakeClock& clock,
              std::chrono::milliseconds answerTime)
        : ForwardingFirestoreDelegate(std::move(inner)), _clock(clock), _answerTime(answerTime) {}

    bool holdProducts = false;
    bool released = false;
    std::atomic<int> held = 0;       // reads held and not yet answered
    std::atomic<int> answering = 0;  // requests on their way that are not held
    // A plain integer is enough, because slowly writes it after returning to the test's thread,
    // where the test reads it.
    qint64 lastAnswerAt = 0;     // on the test's clock

    QCoro::Task<cloud_client::DocumentData> documentReferenceGet(cloud_client::DatabaseRef db, QString path,
                                                                 cloud_client::GetOptions options) override {
        return slowly(_inner->documentReferenceGet(db, std::move(path), options));
    }
    QCoro::Task<cloud_client::QuerySnapshotData> queryGet(cloud_client::DatabaseRef db,
                                                          cloud_client::QueryRequest query,
                                                          cloud_client::GetOptions options) override {
        // Decided before the query is moved into the inner call, as its path can't be relied on
        // afterwards.
        const bool hold = holdProducts && query.path.endsWith(QStringLiteral("/products"));
        auto read = _inner->queryGet(db, std::move(query), options);
        if (hold) return heldBack(std::move(read));
        return slowly(std::move(read));
    }
    // Writes take time as well, so a whole save during a load moves the clock just as a download
    // does.
    QCoro::Task<> writeBatchCommit(cloud_client::DatabaseRef db, std::vector<cloud_client::WriteCommand> writes) override {
        return slowly(_inner->writeBatchCommit(db, std::move(writes)));
    }
    QCoro::Task<cloud_client::DocumentData> transactionGet(cloud_client::DatabaseRef db, QString transactionId,
                                                           QString path) override {
        return slowly(_inner->transactionGet(db, std::move(transactionId), std::move(path)));
    }

private:
    // Goes on on the test's thread, where the clock is advanced.
    struct OnTestThread {
        QObject* home;
        // Already on the right thread, the coroutine goes straight on without a trip through the
        // event loop.
        bool await_ready() const noexcept { return QThread::currentThread() == home->thread(); }
        void await_suspend(std::coroutine_handle<> handle) const {
            // Resuming is posted to the home object's thread, so an answer arrives there once that
            // thread's event loop runs.
            QMetaObject::invokeMethod(home, [handle] { handle.resume(); }, Qt::QueuedConnection);
        }
        void await_resume() const noexcept {}
    };

    // Lets the inner request finish, returns to the test's thread and then charges the answer time
    // to the clock. With 8 seconds per answer, ten requests in a row move the clock by 80 seconds.
    template <typename T>
    QCoro::Task<T> slowly(QCoro::Task<T> request) {
        ++answering;
        // An optional can't hold void, so a request without a result gets an unused bool; for the
        // others the optional spares the result type a default constructor.
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> answer{};
        if constexpr (std::is_void_v<T>) {
            co_await std::move(request);
        } else {
            answer = co_await std::move(request);
        }
        OnTestThread back{&_home};
        co_await back;
        _clock.advance(_answerTime);
        lastAnswerAt = _clock.epochMicros();
        // Counted down after the clock and lastAnswerAt are set, so a test that sees zero also
        // sees the time of the last answer.
        --answering;
        if constexpr (!std::is_void_v<T>) co_return std::move(*answer);
    }
    // The answer is fetched first and then withheld, with a look at the release flag about every
    // millisecond of real time. Neither the clock nor lastAnswerAt is touched, so to the load the
    // cloud has simply gone quiet.
    QCoro::Task<cloud_client::QuerySnapshotData> heldBack(QCoro::Task<cloud_client::QuerySnapshotData> request) {
        ++held;
        cloud_client::QuerySnapshotData answer = co_await std::move(request);
        while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        --held;
        co_return answer;
    }

    testing_support::FakeClock& _clock;
    std::chrono::milliseconds _answerTime;
    // Belongs to the thread that creates the cloud, which makes that thread the one where answers
    // are delivered.
    QObject _home;
};

// The load and core-sync half of one terminal's home page, over the stand-in.
class WorkspaceLoaderTest : public RepositoryTest {
protected:
    // The rest of the home page: the owner's repository, the save count and
    // a Ghanaian first business; no listeners, queues or staff list.
    class Host final : public WorkspaceLoader::Host {
    public:
        explicit Host(WorkspaceLoaderTest& test) : _test(test) {}
        // Each repository made is also kept in the fixture, because the sync asks for the current
        // one through its callback and must work on the one the load made. Whether it is slow is
        // decided here, at load time.
        std::shared_ptr<FirestoreBusinessRepository> makeRepository(const QString& owner) override {
            if (_test.slowClient)
                return _test.current = std::make_shared<FirestoreBusinessRepository>(
                           owner, _test.slowClient->instance(), _test.clock);
            return _test.current = _test.cloud().repository(_test.clock, owner);
        }
        quint64 localSaveSerial() const override { return _test.serial; }
        void setLoadingWorkspace(bool loading) override { _test.loading = loading; }
        // The country is what the first business's time zone follows from: Ghana gives
        // Africa/Accra in the first test below.
        NewBusinessChoices newBusinessChoices() const override {
            NewBusinessChoices choices;
            choices.country = QStringLiteral("Ghana");
            choices.currency = QStringLiteral("GHS - Ghanaian Cedi");
            return choices;
        }
        quint32 defaultAccent() const override { return kAccent; }
        // These steps finish at once, so a load awaiting them spends no time there and a test sees
        // the loader's own work.
        QCoro::Task<> stopListeners() override { co_return; }
        QCoro::Task<> startListeners() override { co_return; }
        QCoro::Task<> readQueues() override { co_return; }
        QCoro::Task<> refreshTodaySummary() override { co_return; }
        QCoro::Task<> loadStaffMembers() override { co_return; }
        void retryPendingWorkspaceSync() override {}
        void resetSyncBookkeeping() override {}

    private:
        WorkspaceLoaderTest& _test;
    };

    void SetUp() override {
        RepositoryTest::SetUp();
        // The callbacks read the fixture's members when called, not now: the current repository is
        // still null here and is replaced by later loads.
        const SyncContext shared{.workspaces = workspaces,
                                 .session = session,
                                 .status = status,
                                 .cache = cache,
                                 .childOutbox = childOutbox,
                                 .saleOutbox = saleOutbox,
                                 .inventoryOutbox = commandOutbox,
                                 .clock = clock,
                                 .repository = [this] { return current; },
                                 .firestore = {},
                                 .canUseCloud = [] { return true; },
                                 .isLoadingWorkspace = [this] { return loading; },
                                 .isPersisting = [] { return false; },
                                 .coreSyncOwed = {},
                                 .queueBusinessPersist = {},
                                 .isSpaBusiness = [] { return false; }};
        coreSync = std::make_unique<CloudCoreSync>(shared, CloudCoreSync::Setup{
            .localSaveSerial = [this] { return serial; },
            .restartListeners = {},
            .defaultAccent = [] { return kAccent; }});
        // Made after the core sync, which it takes by reference.
        loader = std::make_unique<WorkspaceLoader>(shared, *coreSync, host);
    }
    // Takes things down from user to used: the loader refers to the core sync, the repository may
    // use the slow client, and the client uses the slow cloud. The base fixture goes last.
    void TearDown() override {
        loader.reset();
        coreSync.reset();
        current.reset();
        slowClient.reset();
        slowCloud.reset();
        RepositoryTest::TearDown();
    }
    // Has to come before the load it should slow down, as the host picks the client when it makes
    // the repository. The fixture's own repository, used to seed and inspect the cloud, is not
    // slowed.
    void answerSlowly(std::chrono::milliseconds answerTime) {
        slowCloud = std::make_shared<SlowCloud>(cloud().recorder, clock, answerTime);
        slowClient = std::make_unique<cloud_client::FirestoreClient>(slowCloud);
    }

    bool load(const quorvel_app::accounts::StaffAccess& access, const QString& name = QStringLiteral("Ama Business")) {
        return runTask(loader->loadWorkspaceForUser(access, name));
    }
    std::optional<offline::CachedWorkspaceSnapshot> cached(const QString& user = kOwner) { return runTask(cache.load(user)); }
    // The owner's business b1 in the cloud, as another terminal saved it.
    void cloudHas(rt::Map map) { runTask(repository->saveBusinesses(rt::List{std::move(map)})); }
    // The result is dereferenced without a check, so the business must exist in the cloud. The map
    // includes _revision, which lets a test save an edited copy on top of the revision it read.
    rt::Map cloudCopy(const QString& id = kBusiness) { return *runTask(repository->loadBusiness(id, std::nullopt)); }

    quorvel_app::accounts::StaffAccess owner = quorvel_app::accounts::StaffAccess::owner(kOwner, QStringLiteral("ama@shop.co"), QStringLiteral("Ama"));
    WorkspacesState workspaces;
    SessionState session;
    SyncStatus status;
    offline::WorkspaceCache cache{offline::workspace_store_native::openWorkspaceStore(), clock};
    offline::BusinessChildOutbox childOutbox{offline::workspace_store_native::openWorkspaceStore()};
    offline::SaleOutbox saleOutbox{clock, offline::workspace_store_native::openWorkspaceStore()};
    offline::InventoryCommandOutbox commandOutbox{clock, offline::workspace_store_native::openWorkspaceStore()};
    // Null until the first load; afterwards the repository of the latest one.
    std::shared_ptr<FirestoreBusinessRepository> current;
    // Where set, the loads' repositories go through it.
    std::shared_ptr<SlowCloud> slowCloud;
    std::unique_ptr<cloud_client::FirestoreClient> slowClient;
    std::unique_ptr<CloudCoreSync> coreSync;
    // Declared before the loader, which keeps using it, so it also outlives the loader.
    Host host{*this};
    std::unique_ptr<WorkspaceLoader> loader;
    // Raised by a test to tell the core sync that the user has saved again on this device.
    quint64 serial = 0;
    bool loading = false;
};

}  // namespace

TEST_F(WorkspaceLoaderTest, ANewOwnerGetsAFirstBusinessSavedHereThenInTheCloud) {
    // A blank name falls back to "My Business".
    ASSERT_TRUE(load(owner, QStringLiteral("  ")));
    ASSERT_EQ(workspaces.businesses().size(), 1);
    const BusinessWorkspace& business = workspaces.businesses().first();
    EXPECT_EQ(business.id, QStringLiteral("business-") + kOwner);
    EXPECT_EQ(business.name, QStringLiteral("My Business"));
    EXPECT_EQ(business.timeZone, QStringLiteral("Africa/Accra"));
    EXPECT_EQ(business.roleLabel, QStringLiteral("Owner"));
    ASSERT_EQ(business.suppliers.size(), 1);
    EXPECT_EQ(business.suppliers.first().name, QStringLiteral("Default Supplier"));
    // A revision above zero shows that the save reached the cloud and that its revision came back
    // into memory.
    EXPECT_GT(business.cloudRevision, 0);
    EXPECT_FALSE(loading);

    const auto snapshot = cached();
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->pendingSync);
    EXPECT_EQ(cloudCopy(business.id).value("name"), rt::Value("My Business"));
    EXPECT_EQ(session.signedInUserId(), kOwner);
}

TEST_F(WorkspaceLoaderTest, ACleanCacheTakesTheCloudCopyWithQueuedChangesLaidOver) {
    cloudHas(sampleWorkspace());
    rt::Map stale = sampleWorkspace();
    stale.insert("name", "Old name");
    // The last argument is the pending flag: false says that this copy holds nothing unsent, so
    // the load may replace it with the cloud's.
    runTask(cache.save(kOwner, {stale}, false));
    // The outbox works for one user at a time, so the owner is set before anything is queued.
    childOutbox.setUserId(kOwner);
    const rt::Map customer = record<Customer>({{"id", "cu-2"}, {"name", "Kofi"}, {"created", day(2)}});
    runTask(childOutbox.enqueue({.businessId = kBusiness, .field = "customers",
                                 .childId = firestore_business_repository::normalizedBusinessChildId("customers", customer, 0),
                                 .value = customer}));

    ASSERT_TRUE(load(owner));
    ASSERT_EQ(workspaces.businesses().size(), 1);
    EXPECT_EQ(workspaces.businesses().first().name, QStringLiteral("Corner Shop"));
    // The count includes cu-2, which this test puts in the outbox and in neither the cloud nor the
    // cached copy.
    EXPECT_EQ(workspaces.businesses().first().customers.size(), 2);
    EXPECT_FALSE(coreSync->isPaused());
}

TEST_F(WorkspaceLoaderTest, OfflineChangesAndAnotherTerminalsChangePauseTheSync) {
    cloudHas(sampleWorkspace());
    // Both copies start from the same revision. Saving the remote one moves the cloud a step
    // ahead, so the local copy, marked as pending, rests on an outdated revision and has a
    // different phone.
    rt::Map local = cloudCopy();
    local.insert("phone", "0700 000 001");
    rt::Map remote = cloudCopy();
    remote.insert("phone", "0700 000 002");
    cloudHas(remote);  // the cloud is a revision ahead with another phone
    runTask(cache.save(kOwner, {local}, true));

    ASSERT_TRUE(load(owner));
    EXPECT_TRUE(coreSync->isPaused());
    EXPECT_EQ(status.cloudSyncIssue(), cloud_sync_messages::kSyncPaused);
    // Neither side gives way: the till keeps its own number, still marked as pending so that it
    // isn't lost, and the cloud keeps the other terminal's.
    EXPECT_EQ(workspaces.businesses().first().phone, QStringLiteral("0700 000 001"));
    EXPECT_TRUE(cached()->pendingSync);
    EXPECT_EQ(cloudCopy().value("phone"), rt::Value("0700 000 002"));
}

TEST_F(WorkspaceLoaderTest, OfflineChangesOnTheSameRevisionAreUploaded) {
    cloudHas(sampleWorkspace());
    rt::Map local = cloudCopy();
    const qint64 revision = local.value("_revision").asInt();
    local.insert("phone", "0700 000 003");
    runTask(cache.save(kOwner, {local}, true));

    ASSERT_TRUE(load(owner));
    EXPECT_FALSE(coreSync->isPaused());
    EXPECT_EQ(cloudCopy().value("phone"), rt::Value("0700 000 003"));
    // One step above the starting revision: the offline change went up in a single save, and the
    // till learned the new number.
    EXPECT_EQ(workspaces.businesses().first().cloudRevision, revision + 1);
    EXPECT_FALSE(cached()->pendingSync);
}

TEST_F(WorkspaceLoaderTest, StaffWhoseBusinessIsGoneKeepTheirCachedCopy) {
    quorvel_app::accounts::StaffAccess staff = quorvel_app::accounts::StaffAccess::fromMap({{"userId", "staff-1"}, {"ownerId", kOwner}, {"businessIds", rt::List{"gone"}},
                                              {"name", "Esi"}, {"role", "cashier"}, {"active", true}});
    // With neither a cloud business nor a cached copy there is nothing to show, so the load fails
    // and says why.
    EXPECT_FALSE(load(staff));
    EXPECT_EQ(status.cloudSyncIssue(), QStringLiteral("Changes were made on another device. Review and retry."));

    rt::Map kept = sampleWorkspace(QStringLiteral("gone"));
    // Cached under the staff member's own id rather than the owner's, which is where the second
    // load finds it.
    runTask(cache.save(QStringLiteral("staff-1"), {kept}, false));
    EXPECT_TRUE(load(staff));
    EXPECT_EQ(workspaces.businesses().first().id, QStringLiteral("gone"));
}

TEST_F(WorkspaceLoaderTest, CoreSyncSettlesItsOwnLateSaveAndKeepsLaterEdits) {
    cloudHas(sampleWorkspace());
    runTask(cache.save(kOwner, {cloudCopy()}, false));
    ASSERT_TRUE(load(owner));
    // A sync whose wait runs out: the cloud takes the save later, this
    // device never learns its revision, and the user edits again.
    workspaces.edit(kBusiness, kAllRecordKinds, [](BusinessWorkspace& b) { b.phone = QStringLiteral("first"); });
    // Started without waiting, so the clock can be moved past the limit while the save is still
    // under way.
    rt::startDetached(coreSync->syncBusinessesToCloud(), QStringLiteral("sync"));
    clock.advance(CloudCoreSync::kCloudLimit + std::chrono::seconds(1));
    runTask(coreSync->waitUntilIdle());
    // The sync has given up by now, but its save still lands. From here the cloud is ahead of the
    // revision this till knows.
    ASSERT_TRUE(testing_support::waitUntil([&] { return cloudCopy().value("phone") == rt::Value("first"); }));
    EXPECT_EQ(status.cloudSyncIssue(), QStringLiteral("Cloud sync is delayed. Your changes are saved locally and will retry automatically."));

    workspaces.edit(kBusiness, kAllRecordKinds, [](BusinessWorkspace& b) { b.phone = QStringLiteral("second"); });
    ++serial;
    // The cloud's core still equals what this till sent last ("first"), so the newer revision is
    // recognised as its own late save. It counts as no conflict, and "second" goes up on top of
    // it.
    runTask(coreSync->syncBusinessesToCloud());
    runTask(coreSync->waitUntilIdle());
    EXPECT_EQ(cloudCopy().value("phone"), rt::Value("second"));
    EXPECT_FALSE(status.cloudSyncIssue());

    // Another terminal's different core is a real conflict: nothing changes.
    rt::Map other = cloudCopy();
    other.insert("phone", "theirs");
    cloudHas(other);
    workspaces.edit(kBusiness, kAllRecordKinds, [](BusinessWorkspace& b) { b.phone = QStringLiteral("mine"); });
    // This time the cloud holds "theirs", which this till never sent, so the sync reports a
    // conflict and leaves both numbers as they are.
    runTask(coreSync->syncBusinessesToCloud());
    EXPECT_EQ(status.cloudSyncIssue(), cloud_sync_messages::kRevisionConflict);
    EXPECT_EQ(workspaces.businesses().first().phone, QStringLiteral("mine"));
    EXPECT_EQ(cloudCopy().value("phone"), rt::Value("theirs"));
}

// A paused sync whose business the cloud holds with the same core (another
// terminal saved its lists meanwhile) takes the cloud's copy as a change: the
// product that differs and the revision, beside the cache file, which is not
// written whole; the sync goes on.
TEST_F(WorkspaceLoaderTest, AMatchingCloudRevisionIsTakenAsAChange) {
    rt::Map shop = sampleWorkspace();
    rt::List products;
    for (int i = 0; i < 6; ++i) products.append(product(QStringLiteral("SKU-%1").arg(i), QStringLiteral("Item %1").arg(i), 2.0));
    shop.insert("products", products);
    cloudHas(shop);
    runTask(cache.save(kOwner, {cloudCopy()}, false));
    ASSERT_TRUE(load(owner));
    // Saved once as the program saves: from here the cache takes changes beside its file.
    runTask(saveWorkspacesToCache(cache, workspaces, kOwner, false));
    // Reads the raw bytes of the owner's cache file, or nothing if it can't be opened. The check
    // for emptiness below keeps two failed reads from passing as an unchanged file.
    const auto cacheFile = [] {
        QFile file(offline::FileWorkspaceStore().fileFor(kOwner));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray file = cacheFile();
    ASSERT_FALSE(file.isEmpty());

    rt::Map elsewhere = cloudCopy();
    rt::List repriced = elsewhere.value("products").asList();
    // Index 3 is SKU-3. Just its price changes, from 2.0 to 9.5, so the core stays the same while
    // the cloud's revision moves on.
    rt::Map changed = repriced.at(3).asMap();
    changed.insert("sellingPrice", 9.5);
    repriced[3] = changed;
    elsewhere.insert("products", repriced);
    cloudHas(elsewhere);
    const qint64 revision = cloudCopy().value("_revision").asInt();
    ASSERT_GT(revision, workspaces.businesses().first().cloudRevision);
    // Paused by hand to get the state that resolveMatchingCloudRevision is meant to end.
    coreSync->setPaused(true);

    ASSERT_TRUE(runTask(coreSync->resolveMatchingCloudRevision()));
    EXPECT_FALSE(coreSync->isPaused());
    const BusinessWorkspace& business = workspaces.businesses().first();
    EXPECT_EQ(business.cloudRevision, revision);
    ASSERT_EQ(business.products.size(), 6);
    EXPECT_EQ(business.productWithCode(QStringLiteral("SKU-3"))->sellingPrice, 9.5);
    // A neighbour of the changed product keeps its price.
    EXPECT_EQ(business.productWithCode(QStringLiteral("SKU-2"))->sellingPrice, 2.0);
    // Compared inside a true check, so a failure prints the message and not the bytes of both
    // files.
    EXPECT_TRUE(cacheFile() == file) << "the cache file was written whole";
    // The change is in the cache, through its journal.
    const std::optional<offline::CachedWorkspaces> reopened = runTask(cache.loadWorkspaces(kOwner, kAccent));
    ASSERT_TRUE(reopened && reopened->businesses.size() == 1);
    EXPECT_EQ(reopened->businesses.first().productWithCode(QStringLiteral("SKU-3"))->sellingPrice, 9.5);
    EXPECT_EQ(reopened->businesses.first().cloudRevision, revision);
}

// The first sign-in on a device to a shop the cloud holds: a large shop's
// download (and the whole save a business of an older version takes) runs
// for as long as it runs while the cloud keeps answering, though it takes
// far longer than the load's limit.
TEST_F(WorkspaceLoaderTest, AFirstSignInRunsAsLongAsTheCloudKeepsAnswering) {
    rt::Map shop = sampleWorkspace();
    rt::List products;
    for (int i = 0; i < 30; ++i) products.append(product(QStringLiteral("SKU-%1").arg(i), QStringLiteral("Item %1").arg(i), 2.0));
    shop.insert("products", products);
    cloudHas(shop);
    // The second pass marks the cloud's copy with data version 1, which makes the load save the
    // whole business as well; the cloud must hold version 2 afterwards.
    for (const bool olderVersion : {false, true}) {
        SCOPED_TRACE(olderVersion ? "a download and a whole save" : "a download");
        if (olderVersion) {
            rt::Map older = cloudCopy();
            older.insert("dataVersion", 1);
            cloudHas(older);
        }
        // A device that has never held the shop.
        runTask(cache.save(kOwner, {}, false));
        workspaces.setBusinesses({});
        answerSlowly(std::chrono::seconds(8));
        const qint64 start = clock.epochMicros();

        ASSERT_TRUE(load(owner));
        // The whole load takes more than three times the limit and still succeeds, so the limit
        // can't be counted from the start of the load.
        EXPECT_GT(clock.epochMicros() - start,
                  3 * std::chrono::microseconds(WorkspaceLoader::kCloudLimit).count());
        ASSERT_EQ(workspaces.businesses().size(), 1);
        EXPECT_EQ(workspaces.businesses().first().products.size(), 30);
        EXPECT_FALSE(status.cloudSyncIssue());
        EXPECT_EQ(cached()->businesses.size(), 1);
        if (olderVersion) {
            EXPECT_EQ(cloudCopy().value("dataVersion"), rt::Value(2));
        }
    }
}

// A cloud that stops answering still ends the first sign-in once the load
// has waited the limit for an answer, and the cashier is told.
TEST_F(WorkspaceLoaderTest, AFirstSignInToAStalledCloudEndsAfterTheLimit) {
    cloudHas(sampleWorkspace());
    answerSlowly(std::chrono::seconds(1));
    slowCloud->holdProducts = true;
    // Stays empty until the load ends, which tells a load still running from one that returned
    // false.
    std::optional<bool> loaded;
    // Kept in a named variable because the coroutine goes on reading the captures through this
    // object after the call has returned.
    auto body = [&]() -> QCoro::Task<> {
        auto loading = loader->loadWorkspaceForUser(owner, QStringLiteral("Ama Business"));
        loaded = co_await std::move(loading);
    };
    // When the cashier is told: the clock goes on moving while the load
    // winds down, as long as that takes on a busy machine.
    const QString delayed =
        QStringLiteral("Cloud sync is delayed. Your changes are saved locally and will retry automatically.");
    std::optional<qint64> toldAt;
    // Ends the connection when it is destroyed. Being declared after toldAt, it goes first, so the
    // handler can't write to a variable that is gone.
    QObject told;
    QObject::connect(&status, &SyncStatus::cloudSyncIssueChanged, &told, [&] {
        if (!toldAt && status.cloudSyncIssue() == delayed) toldAt = clock.epochMicros();
    });
    auto running = body();
    // The load is now waiting for the products, which will not come; moving the clock any earlier
    // would count time the cloud still needed for other answers.
    ASSERT_TRUE(testing_support::waitUntil([&] { return slowCloud->held > 0; }));
    // Time passes only while nothing but the held read is on its way: on a
    // busy machine the cloud's other answers take real time to come.
    const qint64 heldAt = clock.epochMicros();
    QElapsedTimer realTime;
    realTime.start();
    // Two bounds keep a load that never ends from hanging the test: 120 seconds on the fake clock
    // and 60 seconds of real time.
    while (!loaded && clock.epochMicros() - heldAt < 120'000'000 && realTime.elapsed() < 60'000) {
        if (slowCloud->answering == 0) clock.advance(std::chrono::milliseconds(500));
        // Delivers the posted answers and lets timers fire; without it the load could not move on
        // while this loop holds the thread.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(*loaded);
    // From the last answer of the cloud, within a look of the limit.
    ASSERT_TRUE(toldAt);
    // Counted from the last answer and not from heldAt, because answers to other requests may have
    // arrived after the read was held.
    const qint64 waited = *toldAt - slowCloud->lastAnswerAt;
    EXPECT_GE(waited, std::chrono::microseconds(WorkspaceLoader::kCloudLimit).count());
    // The load looks at the clock at intervals, so it may notice the limit a little late; up to 6
    // seconds are allowed for that.
    EXPECT_LE(waited, std::chrono::microseconds(WorkspaceLoader::kCloudLimit + std::chrono::seconds(6)).count());
    EXPECT_EQ(status.cloudSyncIssue(), delayed);
    // The held read is let go and waited for, so its coroutine has finished with the slow cloud
    // before the fixture is taken down.
    slowCloud->released = true;
    ASSERT_TRUE(testing_support::waitUntil([&] { return slowCloud->held == 0; }));
}

}  // namespace quorvel_app::firebase
