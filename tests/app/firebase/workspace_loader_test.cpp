#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/workspace_loader.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "tests/app/firebase/repository_test_fixture.h"
#include "tests/support/run_task.h"
#include "platform/runtime/async.h"

namespace quorvel_app::firebase {

using namespace repository_testing;
using namespace quorvel_app;

namespace {

// The load and core-sync half of one terminal's home page, over the stand-in.
class WorkspaceLoaderTest : public RepositoryTest {
protected:
    // The rest of the home page: the owner's repository, the save count and
    // a Ghanaian first business; no listeners, queues or staff list.
    class Host final : public WorkspaceLoader::Host {
    public:
        explicit Host(WorkspaceLoaderTest& test) : _test(test) {}
        std::shared_ptr<FirestoreBusinessRepository> makeRepository(const QString& owner) override {
            return _test.current = _test.cloud().repository(_test.clock, owner);
        }
        quint64 localSaveSerial() const override { return _test.serial; }
        void setLoadingWorkspace(bool loading) override { _test.loading = loading; }
        NewBusinessChoices newBusinessChoices() const override {
            NewBusinessChoices choices;
            choices.country = QStringLiteral("Ghana");
            choices.currency = QStringLiteral("GHS - Ghanaian Cedi");
            return choices;
        }
        quint32 defaultAccent() const override { return kAccent; }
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
        loader = std::make_unique<WorkspaceLoader>(shared, *coreSync, host);
    }
    void TearDown() override {
        loader.reset();
        coreSync.reset();
        current.reset();
        RepositoryTest::TearDown();
    }

    bool load(const quorvel_app::accounts::StaffAccess& access, const QString& name = QStringLiteral("Ama Business")) {
        return runTask(loader->loadWorkspaceForUser(access, name));
    }
    std::optional<offline::CachedWorkspaceSnapshot> cached(const QString& user = kOwner) { return runTask(cache.load(user)); }
    // The owner's business b1 in the cloud, as another terminal saved it.
    void cloudHas(rt::Map map) { runTask(repository->saveBusinesses(rt::List{std::move(map)})); }
    rt::Map cloudCopy(const QString& id = kBusiness) { return *runTask(repository->loadBusiness(id, std::nullopt)); }

    quorvel_app::accounts::StaffAccess owner = quorvel_app::accounts::StaffAccess::owner(kOwner, QStringLiteral("ama@shop.co"), QStringLiteral("Ama"));
    WorkspacesState workspaces;
    SessionState session;
    SyncStatus status;
    offline::WorkspaceCache cache{offline::workspace_store_native::openWorkspaceStore(), clock};
    offline::BusinessChildOutbox childOutbox{offline::workspace_store_native::openWorkspaceStore()};
    offline::SaleOutbox saleOutbox{clock, offline::workspace_store_native::openWorkspaceStore()};
    offline::InventoryCommandOutbox commandOutbox{clock, offline::workspace_store_native::openWorkspaceStore()};
    std::shared_ptr<FirestoreBusinessRepository> current;
    std::unique_ptr<CloudCoreSync> coreSync;
    Host host{*this};
    std::unique_ptr<WorkspaceLoader> loader;
    quint64 serial = 0;
    bool loading = false;
};

}  // namespace

TEST_F(WorkspaceLoaderTest, ANewOwnerGetsAFirstBusinessSavedHereThenInTheCloud) {
    ASSERT_TRUE(load(owner, QStringLiteral("  ")));
    ASSERT_EQ(workspaces.businesses().size(), 1);
    const BusinessWorkspace& business = workspaces.businesses().first();
    EXPECT_EQ(business.id, QStringLiteral("business-") + kOwner);
    EXPECT_EQ(business.name, QStringLiteral("My Business"));
    EXPECT_EQ(business.timeZone, QStringLiteral("Africa/Accra"));
    EXPECT_EQ(business.roleLabel, QStringLiteral("Owner"));
    ASSERT_EQ(business.suppliers.size(), 1);
    EXPECT_EQ(business.suppliers.first().name, QStringLiteral("Default Supplier"));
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
    runTask(cache.save(kOwner, {stale}, false));
    childOutbox.setUserId(kOwner);
    const rt::Map customer = record<Customer>({{"id", "cu-2"}, {"name", "Kofi"}, {"created", day(2)}});
    runTask(childOutbox.enqueue({.businessId = kBusiness, .field = "customers",
                                 .childId = firestore_business_repository::normalizedBusinessChildId("customers", customer, 0),
                                 .value = customer}));

    ASSERT_TRUE(load(owner));
    ASSERT_EQ(workspaces.businesses().size(), 1);
    EXPECT_EQ(workspaces.businesses().first().name, QStringLiteral("Corner Shop"));
    EXPECT_EQ(workspaces.businesses().first().customers.size(), 2);
    EXPECT_FALSE(coreSync->isPaused());
}

TEST_F(WorkspaceLoaderTest, OfflineChangesAndAnotherTerminalsChangePauseTheSync) {
    cloudHas(sampleWorkspace());
    rt::Map local = cloudCopy();
    local.insert("phone", "0700 000 001");
    rt::Map remote = cloudCopy();
    remote.insert("phone", "0700 000 002");
    cloudHas(remote);  // the cloud is a revision ahead with another phone
    runTask(cache.save(kOwner, {local}, true));

    ASSERT_TRUE(load(owner));
    EXPECT_TRUE(coreSync->isPaused());
    EXPECT_EQ(status.cloudSyncIssue(), cloud_sync_messages::kSyncPaused);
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
    EXPECT_EQ(workspaces.businesses().first().cloudRevision, revision + 1);
    EXPECT_FALSE(cached()->pendingSync);
}

TEST_F(WorkspaceLoaderTest, StaffWhoseBusinessIsGoneKeepTheirCachedCopy) {
    quorvel_app::accounts::StaffAccess staff = quorvel_app::accounts::StaffAccess::fromMap({{"userId", "staff-1"}, {"ownerId", kOwner}, {"businessIds", rt::List{"gone"}},
                                              {"name", "Esi"}, {"role", "cashier"}, {"active", true}});
    EXPECT_FALSE(load(staff));
    EXPECT_EQ(status.cloudSyncIssue(), QStringLiteral("Changes were made on another device. Review and retry."));

    rt::Map kept = sampleWorkspace(QStringLiteral("gone"));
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
    rt::startDetached(coreSync->syncBusinessesToCloud(), QStringLiteral("sync"));
    clock.advance(CloudCoreSync::kCloudLimit + std::chrono::seconds(1));
    runTask(coreSync->waitUntilIdle());
    ASSERT_TRUE(testing_support::waitUntil([&] { return cloudCopy().value("phone") == rt::Value("first"); }));
    EXPECT_EQ(status.cloudSyncIssue(), QStringLiteral("Cloud sync is delayed. Your changes are saved locally and will retry automatically."));

    workspaces.edit(kBusiness, kAllRecordKinds, [](BusinessWorkspace& b) { b.phone = QStringLiteral("second"); });
    ++serial;
    runTask(coreSync->syncBusinessesToCloud());
    runTask(coreSync->waitUntilIdle());
    EXPECT_EQ(cloudCopy().value("phone"), rt::Value("second"));
    EXPECT_FALSE(status.cloudSyncIssue());

    // Another terminal's different core is a real conflict: nothing changes.
    rt::Map other = cloudCopy();
    other.insert("phone", "theirs");
    cloudHas(other);
    workspaces.edit(kBusiness, kAllRecordKinds, [](BusinessWorkspace& b) { b.phone = QStringLiteral("mine"); });
    runTask(coreSync->syncBusinessesToCloud());
    EXPECT_EQ(status.cloudSyncIssue(), cloud_sync_messages::kRevisionConflict);
    EXPECT_EQ(workspaces.businesses().first().phone, QStringLiteral("mine"));
    EXPECT_EQ(cloudCopy().value("phone"), rt::Value("theirs"));
}

}  // namespace quorvel_app::firebase
