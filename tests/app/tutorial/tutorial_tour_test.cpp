#include "app/tutorial/tutorial_tour.h"

#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace stallwick_app::tutorial {

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

const QString kUser = QStringLiteral("user-1");

// A tour over a temporary store, no cloud, a window of `width` and an owner
// who may open Dashboard, Customers and Help.
struct TourFixture {
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock;
    offline::FileWorkspaceStore store;
    TutorialProgressCache cache{store};
    TutorialProgressTracker tracker{cache, std::optional<FirestoreTutorialProgressRepository>(), clock};
    int width = 1280;
    bool signedIn = true;
    QStringList opened;
    TutorialTour tour{tracker, TutorialTourHost{
                                   .stepInputs =
                                       [this] {
                                           return TutorialStepInputs{
                                               .windowWidth = width,
                                               .canAccessMenu =
                                                   [](const QString& t) {
                                                       return QStringList{"Dashboard", "Customers", "Help"}.contains(t);
                                                   },
                                               .isOwner = true,
                                               .retailMenuTitles = {"Dashboard", "Customers", "Help"},
                                               .pageAvailable = {}};
                                       },
                                   .isOffline = [] { return false; },
                                   .isSignedIn = [this] { return signedIn; },
                                   .selectMenu = [this](const QString& t) { opened.append(t); }}};

    QString shownId() const {
        const auto shown = tour.shownStep();
        return shown ? shown->step.id : QString();
    }
    std::optional<TutorialProgress> stored() { return runTask(cache.load(kUser)); }
    void settle() { QCoreApplication::processEvents(); }
};

// welcome, navigation, business_switcher, global_search, dashboard,
// customers, customer_tools, help, help_tools
TEST(TutorialTourTest, ANewUserWalksForwardAndBackAcrossPagesAndFinishes) {
    TourFixture f;
    runTask(f.tracker.loadTutorialProgress(kUser, false));
    f.tour.scheduleAutomaticTutorial();
    EXPECT_FALSE(f.tour.isShown());  // after the next turn of the loop
    ASSERT_TRUE(waitUntil([&] { return f.tour.isShown(); }));
    EXPECT_EQ(f.shownId(), QStringLiteral("welcome"));
    EXPECT_FALSE(f.tour.shownStep()->canGoBack);
    EXPECT_EQ(f.tour.shownStep()->count, 9);
    EXPECT_FALSE(f.tracker.tutorialProgress()->showAutomatically());

    for (int i = 0; i < 5; ++i) f.tour.advanceTutorial();
    EXPECT_EQ(f.shownId(), QStringLiteral("customers"));
    EXPECT_EQ(f.opened, (QStringList{"Dashboard", "Customers"}));
    f.tour.goBackInTutorial();
    EXPECT_EQ(f.shownId(), QStringLiteral("dashboard"));
    EXPECT_EQ(f.opened.last(), QStringLiteral("Dashboard"));
    // Back saves nothing: the progress still names the step before customers.
    EXPECT_EQ(f.tracker.tutorialProgress()->lastCompletedStepId(), QStringLiteral("dashboard"));

    while (f.tour.isShown()) f.tour.advanceTutorial();
    EXPECT_EQ(f.tracker.tutorialProgress(),
              TutorialProgress(1, TutorialStatus::completed, QStringLiteral("help_tools"), false));
    ASSERT_TRUE(waitUntil([&] { return f.stored() == f.tracker.tutorialProgress(); }));
}

TEST(TutorialTourTest, ContinueLaterResumesAtTheSameStepAfterARestart) {
    QString dir;
    {
        TourFixture f;
        runTask(f.tracker.loadTutorialProgress(kUser, false));
        f.tour.startTutorial(false);
        for (int i = 0; i < 4; ++i) f.tour.advanceTutorial();  // on step 5, dashboard
        f.tour.closeTutorial(true);
        EXPECT_FALSE(f.tour.isShown());
        const TutorialProgress expected(1, TutorialStatus::inProgress, QStringLiteral("global_search"), false);
        ASSERT_TRUE(waitUntil([&] { return f.stored() == expected; }));

        // A second tour object over the same store: the program started again.
        TutorialProgressTracker tracker{f.cache, std::optional<FirestoreTutorialProgressRepository>(), f.clock};
        runTask(tracker.loadTutorialProgress(kUser, false));
        EXPECT_FALSE(tracker.mayStartAutomatically());
        EXPECT_TRUE(tracker.resumesAutomatically());
        TutorialTour again(tracker, TutorialTourHost{.stepInputs = [&f] {
                                                          auto in = TutorialStepInputs{.windowWidth = 1280,
                                                                                       .canAccessMenu = [](const QString& t) {
                                                                                           return t == "Dashboard" || t == "Help";
                                                                                       },
                                                                                       .retailMenuTitles = {},
                                                                                       .pageAvailable = {}};
                                                          return in;
                                                      },
                                                      .isOffline = {},
                                                      .isSignedIn = [] { return true; },
                                                      .selectMenu = {}});
        again.scheduleAutomaticTutorial();
        f.settle();
        EXPECT_FALSE(again.isShown());  // never again by itself
        again.startTutorial(true);
        EXPECT_EQ(again.shownStep()->step.id, QStringLiteral("dashboard"));
    }
}

TEST(TutorialTourTest, ResumeFallsBackToTheFirstStepAndCloseKeepsTheEarlierStep) {
    TourFixture f;
    runTask(f.tracker.loadTutorialProgress(kUser, false));
    struct Case {
        const char* lastDone;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {"global_search", 650, "welcome"},  // the step vanished on a narrow window
        {"help_tools", 1280, "welcome"},    // the last step: start over
        {"customers", 1280, "customer_tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastDone);
        f.width = c.width;
        f.tracker.setProgress(TutorialProgress(1, TutorialStatus::skipped, QString::fromLatin1(c.lastDone), false));
        f.tour.startTutorial(true);
        EXPECT_EQ(f.shownId(), QString::fromLatin1(c.expected));
        EXPECT_EQ(f.tracker.tutorialProgress()->status(), TutorialStatus::inProgress);
        f.tour.closeTutorial(false);
    }
    // Closing on the first step keeps the step stored before.
    f.tracker.setProgress(TutorialProgress(1, TutorialStatus::inProgress, QStringLiteral("navigation"), false));
    f.tour.startTutorial(false);
    EXPECT_FALSE(f.tracker.tutorialProgress()->lastCompletedStepId().has_value());
    f.tour.closeTutorial(false);
    EXPECT_EQ(f.tracker.tutorialProgress(), TutorialProgress(1, TutorialStatus::skipped, std::nullopt, false));
}

TEST(TutorialTourTest, TheAutomaticStartWaitsForASignedInUserAndRespectsTheProgress) {
    TourFixture f;
    runTask(f.tracker.loadTutorialProgress(kUser, false));
    f.signedIn = false;
    f.tour.scheduleAutomaticTutorial();
    f.settle();
    EXPECT_FALSE(f.tour.isShown());

    f.signedIn = true;
    for (TutorialStatus status : {TutorialStatus::completed, TutorialStatus::skipped}) {
        f.tracker.setProgress(TutorialProgress(1, status, std::nullopt, true));
        f.tour.scheduleAutomaticTutorial();
        f.settle();
        EXPECT_FALSE(f.tour.isShown());
    }
    // In progress and still automatic: resumes after the stored step.
    f.tracker.setProgress(TutorialProgress(1, TutorialStatus::inProgress, QStringLiteral("dashboard"), true));
    f.tour.scheduleAutomaticTutorial();
    ASSERT_TRUE(waitUntil([&] { return f.tour.isShown(); }));
    EXPECT_EQ(f.shownId(), QStringLiteral("customers"));
}

}  // namespace

}  // namespace stallwick_app::tutorial
