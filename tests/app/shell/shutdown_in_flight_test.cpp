// Ending the program while a cloud write and a local save are still in flight:
// what was saved on this device is on disk, and nothing that resumes later
// touches the state that has gone.

#include "app/offline/workspace_cache.h"
#include "app/firebase/sync_feature.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/offline/workspace_store_native.h"
#include "app/shell/home/local_workspace_persistence.h"
#include "tests/app/shell/cloud_home_fixture.h"
#include "platform/runtime/errors.h"
#include "tests/app/shell/holding_firestore_delegate.h"

using quorvel_app::offline::CachedWorkspaceSnapshot;
using quorvel_app::offline::WorkspaceCache;
namespace workspace_store_native = quorvel_app::offline::workspace_store_native;
using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

class ShutdownInFlightTest : public CloudHomeTest, public ::testing::WithParamInterface<std::optional<QString>> {
protected:
    void SetUp() override {
        holding = std::make_shared<testing_support::HoldingFirestoreDelegate>(cloud.firestoreDelegate());
        firestoreDelegate = holding;
        CloudHomeTest::SetUp();
    }

    std::shared_ptr<testing_support::HoldingFirestoreDelegate> holding;
};

void rename(QuorvelHomePageState& home, const QString& businessId, const QString& name) {
    home.workspaces().edit(businessId, quorvel_app::kAllRecordKinds, [&](quorvel_app::BusinessWorkspace& business) { business.name = name; });
}

}  // namespace

TEST_P(ShutdownInFlightTest, TheLastLocalSaveIsOnDiskAndLateAnswersTouchNothing) {
    signInNewOwner();
    ASSERT_TRUE(waitUntil([&] { return !home->syncCycle().isRunning() && home->sync().coreSync().isIdle(); }));
    const QString userId = *home->session().signedInUserId();
    const QString businessId = home->workspaces().activeBusiness()->id;

    // A change saved here whose cloud write is held...
    holding->hold();
    rename(*home, businessId, "Ama Stores East");
    ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
    ASSERT_TRUE(waitUntil([&] { return holding->heldCount() > 0; }));
    const int held = holding->heldCount();

    // ...and a newer one still being written when the program ends.
    rename(*home, businessId, "Ama Stores West");
    auto lastSave = home->persistence().persistBusinessesOrNotify();
    signIn.reset();
    home.reset();

    // The cloud answers afterwards, with success or a failure.
    holding->release(GetParam());
    // The save ends without a report to a page that has gone...
    EXPECT_THROW(runTask(std::move(lastSave)), rt::StateError);
    ASSERT_TRUE(waitUntil([&] { return holding->finishedCount() == held; }));

    // ...and its file is complete on disk, still marked as owed to the cloud.
    WorkspaceCache cache(workspace_store_native::openWorkspaceStore(), clock);
    const std::optional<CachedWorkspaceSnapshot> onDisk = runTask(cache.load(userId));
    ASSERT_TRUE(onDisk.has_value());
    ASSERT_EQ(onDisk->businesses.size(), 1);
    EXPECT_EQ(onDisk->businesses.front().value("name").asText(), "Ama Stores West");
    EXPECT_TRUE(onDisk->pendingSync);
}

INSTANTIATE_TEST_SUITE_P(CloudAnswers, ShutdownInFlightTest,
                         ::testing::Values(std::nullopt, std::optional<QString>("unavailable")),
                         [](const auto& info) { return info.param ? std::string("Fails") : std::string("Succeeds"); });
