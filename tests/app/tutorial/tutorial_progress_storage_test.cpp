/*
 * Checks the storage of tutorial progress from the single stores up to the tracker that combines
 * them. The cache keeps one JSON text per user in a local store, and the repository keeps the same
 * fields in the user's preferences document in Firestore. On load the tracker reads the local copy
 * and, if asked, the cloud copy, takes the one saved last and falls back to the local one when the
 * cloud fails, is too slow or holds something unusable. Saves go to the local store and, when
 * online, to the cloud, in the order they were requested. Tests also write to the stores directly,
 * to set up states the tracker then has to sort out.
 */
#include "app/tutorial/firestore_tutorial_progress_repository.h"
#include "app/tutorial/tutorial_progress_cache.h"
#include "app/tutorial/tutorial_progress_tracker.h"

#include "platform/cloud_sdk/errors.h"
#include "platform/cloud_sdk/firestore.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace quorvel_app::tutorial {

using testing_support::runTask;

namespace {

const QString kUser = QStringLiteral("user-1");

// Uses version 1, the one the readers accept, and showAutomatically = false, so progress built
// here does not allow an automatic start.
TutorialProgress stepDone(const char* step, TutorialStatus status = TutorialStatus::inProgress) {
    return TutorialProgress(1, status, QString::fromLatin1(step), false);
}

class TutorialProgressCacheTest : public ::testing::Test {
protected:
    // Declared first so that it is set up before the store is built and torn down after the store
    // is gone.
    testing_support::TempEnvironment env;
    offline::FileWorkspaceStore store;
    TutorialProgressCache cache{store};
};

TEST_F(TutorialProgressCacheTest, SavesPerUserAndLoadsBack) {
    // A user without an entry reads as an empty optional, not as default progress.
    EXPECT_FALSE(runTask(cache.load(kUser)).has_value());
    runTask(cache.save(kUser, stepDone("dashboard")));
    runTask(cache.save(QStringLiteral("user-2"), stepDone("help", TutorialStatus::completed)));

    EXPECT_EQ(runTask(cache.load(kUser)), stepDone("dashboard"));
    EXPECT_EQ(runTask(cache.load(QStringLiteral("user-2"))), stepDone("help", TutorialStatus::completed));
    // Pins the stored form itself: the key is a prefix plus the user id, and the text is compared
    // as a whole, so even a changed key order fails.
    EXPECT_EQ(runTask(store.read(QStringLiteral("tutorial_progress_user-1"))),
              QStringLiteral(R"({"tutorialVersion":1,"status":"inProgress",)"
                             R"("lastCompletedStepId":"dashboard","showAutomatically":false})"));
}

TEST_F(TutorialProgressCacheTest, DamagedOrForeignTextReadsAsNoProgress) {
    // The texts cover JSON that breaks off, no JSON, JSON that is not an object, another version
    // and a field of the wrong kind.
    for (const char* text : {"{\"tutorialVersion\":1,", "not json", "[1]", "\"text\"", "{\"tutorialVersion\":2}",
                             "{\"status\":3}"}) {
        SCOPED_TRACE(text);
        // Written past the cache, because its save cannot produce such text.
        runTask(store.write(TutorialProgressCache::key(kUser), QString::fromUtf8(text)));
        EXPECT_FALSE(runTask(cache.load(kUser)).has_value());
    }
}

// The user's own preferences, which the cloud lets only that user reach.
class TutorialProgressCloudTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the user signs in once the cloud has been started by
    // the initialiser of db.
    TutorialProgressCloudTest() { cloud.signInAs(kUser); }

    testing_support::TempEnvironment env;
    testing_support::DirectCloud cloud;
    // Needs cloud above it and repository below it: starting the cloud yields the handle that the
    // repository is built with.
    cloud_client::Firestore db = runTask(cloud.start());
    FirestoreTutorialProgressRepository repository{db};
    testing_support::FakeClock clock;

    // Direct access to the document, so tests can write or check its fields without going through
    // the repository.
    cloud_client::DocumentReference document(const QString& userId = kUser) {
        return db.collection(QStringLiteral("user_preferences")).document(userId);
    }
};

TEST_F(TutorialProgressCloudTest, SaveMergesTheMapFormWithServerTimeIntoThePreferences) {
    // The theme belongs to another feature and has to survive the save; the status is there to be
    // overwritten.
    cloud_client::WriteData existing{{"theme", "dark"}, {"status", "completed"}};
    runTask(document().set(existing));

    runTask(repository.save(kUser, stepDone("products").toMap()));

    const cloud_client::DocumentSnapshot snapshot = runTask(document().get());
    const rt::Map& data = snapshot.data();
    EXPECT_EQ(data.value("theme"), rt::Value("dark"));
    EXPECT_EQ(data.value("tutorialVersion"), rt::Value(1));
    EXPECT_EQ(data.value("status"), rt::Value("inProgress"));
    EXPECT_EQ(data.value("lastCompletedStepId"), rt::Value("products"));
    EXPECT_EQ(data.value("showAutomatically"), rt::Value(false));
    // The server sets this time, so the test checks only that it is a timestamp, not its value.
    EXPECT_NE(data.value("updatedAt").ifTimestamp(), nullptr);

    const std::optional<rt::Map> loaded = runTask(repository.load(kUser));
    ASSERT_TRUE(loaded.has_value());
    // The loaded map still holds theme and updatedAt; reading progress from it ignores keys it
    // does not know.
    EXPECT_EQ(TutorialProgress::fromStoredMap(*loaded), stepDone("products"));
    // Another user's preferences are out of this user's reach, there or not.
    EXPECT_THROW(runTask(repository.load(QStringLiteral("nobody"))), rt::CloudException);
}

// Joined to the collection, this id would give user_preferences/user-1/private/x, which has four
// segments and is therefore a valid path to a different document. The FormatException shows that
// the id itself is refused, as is an empty one.
TEST_F(TutorialProgressCloudTest, AUserIdCannotReachAnotherDocument) {
    EXPECT_THROW(runTask(repository.save(QStringLiteral("user-1/private/x"), TutorialProgress().toMap())),
                 rt::FormatException);
    EXPECT_THROW(runTask(repository.load(QString())), rt::FormatException);
}

// The base class is built first, so repository and clock exist when the tracker is made from them;
// cache and store must stay above the tracker for the same reason.
class TutorialProgressTrackerTest : public TutorialProgressCloudTest {
protected:
    offline::FileWorkspaceStore store;
    TutorialProgressCache cache{store};
    TutorialProgressTracker tracker{cache, repository, clock};
};

TEST_F(TutorialProgressTrackerTest, CloudVersionOneWinsAndIsCachedLocally) {
    // Both copies are written past the tracker and carry no save time of its own, so there is
    // nothing to show the local one as newer and the cloud copy is taken.
    runTask(cache.save(kUser, stepDone("welcome")));
    runTask(repository.save(kUser, stepDone("reports", TutorialStatus::skipped).toMap()));

    runTask(tracker.loadTutorialProgress(kUser, true));
    EXPECT_EQ(tracker.tutorialUserId(), kUser);
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("reports", TutorialStatus::skipped));
    // The load also writes the winner back to the cache, replacing "welcome", so a later offline
    // start sees it.
    EXPECT_EQ(runTask(cache.load(kUser)), stepDone("reports", TutorialStatus::skipped));
    EXPECT_FALSE(tracker.mayStartAutomatically());
}

TEST_F(TutorialProgressTrackerTest, LocalCopyServesWhenTheCloudGivesNothingUsable) {
    runTask(cache.save(kUser, stepDone("navigation")));

    // Another tour version in the cloud is ignored.
    cloud_client::WriteData newer{{"tutorialVersion", 2}, {"status", "completed"}};
    // A plain set replaces the whole document, so version 2 is all the cloud has to offer.
    runTask(document().set(newer));
    runTask(tracker.loadTutorialProgress(kUser, true));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("navigation"));

    // A failing read counts as no cloud progress.
    tracker.clear();
    // The error is tied to the path of this user's document, so the read fails although the user
    // is signed in.
    cloud.sdkFirestore()->injectError(QStringLiteral("user_preferences/user-1"),
                                      cloud_sdk::ErrorCode::PermissionDenied);
    runTask(tracker.loadTutorialProgress(kUser, true));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("navigation"));

    // Not asking the cloud reads only the local copy; a user with neither has none.
    runTask(repository.save(kUser, stepDone("help").toMap()));
    // The cloud now holds a readable "help", so getting "navigation" shows that false really
    // leaves the cloud out.
    runTask(tracker.loadTutorialProgress(kUser, false));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("navigation"));
    // The signed-in user may not read this document, so the cloud gives nothing here either. The
    // tracker still switches to the new id and drops the previous user's progress; no progress
    // means the tour may start by itself.
    runTask(tracker.loadTutorialProgress(QStringLiteral("new-user"), true));
    EXPECT_EQ(tracker.tutorialUserId(), QStringLiteral("new-user"));
    EXPECT_FALSE(tracker.tutorialProgress().has_value());
    EXPECT_TRUE(tracker.mayStartAutomatically());
}

TEST_F(TutorialProgressTrackerTest, ASlowCloudReadTimesOutToTheLocalCopy) {
    runTask(cache.save(kUser, stepDone("inventory")));
    runTask(repository.save(kUser, stepDone("help").toMap()));
    // The delay is real time, while the tracker's timeout runs on the fake clock.
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(300));

    // A QCoro task starts running when it is called, so the load is already waiting when the clock
    // jumps to the timeout. Advancing before the call would not time anything out.
    QCoro::Task<> loading = tracker.loadTutorialProgress(kUser, true);
    clock.advance(TutorialProgressTracker::kCloudTimeout);
    runTask(std::move(loading));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("inventory"));
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(0));
    // The abandoned read is still under way; waiting lets it finish before the fixture is taken
    // down.
    cloud.sdkFirestore()->waitForIdle();
}

TEST_F(TutorialProgressTrackerTest, SavesGoLocallyAndOnlineAlsoToTheCloud) {
    // Without a user nothing is saved and the progress stays as set.
    tracker.setProgress(stepDone("welcome"));
    // There is no user yet, so the save is dropped as a whole: neither the cache nor the progress
    // in memory takes "navigation".
    runTask(tracker.saveTutorialProgress(stepDone("navigation"), false));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("welcome"));
    EXPECT_FALSE(runTask(cache.load(kUser)).has_value());

    // Loading is what gives the tracker its user; saves before it have no owner.
    runTask(tracker.loadTutorialProgress(kUser, true));
    // The flag has the opposite sense to the one on load: true here means offline, so only the
    // cache is written and the cloud stays empty.
    runTask(tracker.saveTutorialProgress(stepDone("dashboard"), true));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("dashboard"));
    EXPECT_EQ(runTask(cache.load(kUser)), stepDone("dashboard"));
    EXPECT_FALSE(runTask(repository.load(kUser)).has_value());

    // Two saves in a row land in order.
    QCoro::Task<> first = tracker.saveTutorialProgress(stepDone("products"), false);
    // Started before the first save has been awaited. Without an order between them, "products"
    // could land last and undo the completed state.
    QCoro::Task<> second = tracker.saveTutorialProgress(stepDone("help", TutorialStatus::completed), false);
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(runTask(cache.load(kUser)), stepDone("help", TutorialStatus::completed));
    const std::optional<rt::Map> cloudCopy = runTask(repository.load(kUser));
    ASSERT_TRUE(cloudCopy.has_value());
    EXPECT_EQ(TutorialProgress::fromStoredMap(*cloudCopy), stepDone("help", TutorialStatus::completed));
}

TEST_F(TutorialProgressTrackerTest, ALoadOvertakenByLogoutDoesNotApply) {
    runTask(repository.save(kUser, stepDone("help").toMap()));
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(50));
    QCoro::Task<> loading = tracker.loadTutorialProgress(kUser, true);
    // Clearing while the read is still delayed stands for a logout. When the read ends, its result
    // belongs to nobody and must bring back neither the user nor the progress.
    tracker.clear();
    runTask(std::move(loading));
    EXPECT_FALSE(tracker.tutorialUserId().has_value());
    EXPECT_FALSE(tracker.tutorialProgress().has_value());
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(0));
}

TEST_F(TutorialProgressTrackerTest, TheCopySavedLastWinsWhicheverStoreHoldsIt) {
    // Saved online at t0, then offline at t1: the local copy is newer.
    runTask(tracker.loadTutorialProgress(kUser, true));
    runTask(tracker.saveTutorialProgress(stepDone("dashboard"), false));
    clock.advance(std::chrono::minutes(5));
    // The cloud still has "dashboard" from t0, while the local copy is stamped five minutes later.
    runTask(tracker.saveTutorialProgress(stepDone("reports"), true));

    // A second tracker over the same stores has nothing in memory, so it has to decide by the save
    // times in the two copies.
    TutorialProgressTracker nextStart{cache, repository, clock};
    runTask(nextStart.loadTutorialProgress(kUser, true));
    EXPECT_EQ(nextStart.tutorialProgress(), stepDone("reports"));

    // Another computer saved later: its cloud copy wins and is cached here.
    clock.advance(std::chrono::minutes(5));
    // storedMap adds the save time to the fields. At t0 + 10 minutes it beats the local copy from
    // t0 + 5 minutes.
    runTask(repository.save(kUser, tutorial_progress::storedMap(stepDone("help"), clock.epochMicros())));
    runTask(nextStart.loadTutorialProgress(kUser, true));
    EXPECT_EQ(nextStart.tutorialProgress(), stepDone("help"));
    EXPECT_EQ(runTask(cache.load(kUser)), stepDone("help"));
}

TEST_F(TutorialProgressTrackerTest, FastSavesLandInOrderAndALoadDoesNotReplaceARunningTour) {
    runTask(tracker.loadTutorialProgress(kUser, true));
    const char* steps[] = {"welcome", "navigation", "business_switcher", "global_search", "dashboard"};
    std::vector<QCoro::Task<>> saves;
    for (const char* step : steps) {
        // The tasks are kept and not awaited, so five saves overlap. Moving the clock by 10 ms
        // after each gives them rising save times, and the last step has to win in both stores.
        saves.push_back(tracker.saveTutorialProgress(stepDone(step), false));
        clock.advance(std::chrono::milliseconds(10));
    }
    for (QCoro::Task<>& save : saves) runTask(std::move(save));
    EXPECT_EQ(runTask(cache.load(kUser)), stepDone("dashboard"));
    const std::optional<rt::Map> cloudCopy = runTask(repository.load(kUser));
    ASSERT_TRUE(cloudCopy.has_value());
    EXPECT_EQ(TutorialProgress::fromStoredMap(*cloudCopy), stepDone("dashboard"));

    // The tour on screen moved on in memory; a restore's load of the older
    // stored copy leaves it alone, and applies again once the tour is closed.
    bool tourShown = true;
    // The callback holds a reference to tourShown and is asked at each load, so the variable has
    // to live as long as loads can run.
    tracker.setHoldWhile([&tourShown] { return tourShown; });
    // Changes memory only: both stores still hold "dashboard", which is why the last load brings
    // that back.
    tracker.setProgress(stepDone("customers"));
    runTask(tracker.loadTutorialProgress(kUser, true));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("customers"));
    tourShown = false;
    runTask(tracker.loadTutorialProgress(kUser, true));
    EXPECT_EQ(tracker.tutorialProgress(), stepDone("dashboard"));
}

}  // namespace

}  // namespace quorvel_app::tutorial
