/*
 * Runs the tour against a real tracker, cache and file store, with a fake clock and a plain struct
 * in place of the window. A test first loads or sets the progress, then starts the tour directly
 * or schedules it, moves through the steps and checks both the shown step and the progress kept by
 * the tracker. The tour reads width, access and session through references, so tests change those
 * objects to change its steps. Scheduled starts and writes to the store finish in later turns of
 * the event loop, which is why tests wait for them.
 */
#include "app/tutorial/tutorial_tour.h"

#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace quorvel_app::tutorial {

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

const QString kUser = QStringLiteral("user-1");

// The window a tour runs in: its width, the menu entries the access may
// open, and every page built.
struct TourWindow final : TutorialTourHost {
    TourWindow(int width, QStringList accessible) : width(width), accessible(std::move(accessible)) {}
    int width;
    QStringList accessible;
    int windowWidth() const override { return width; }
    bool canAccessMenu(const QString& title) const override { return accessible.contains(title); }
    bool pageAvailable(const QString&) const override { return true; }
};

// Sets no role, so what these tests get beyond a plain user rests on isOwner alone.
void signInOwner(SessionState& session, bool owner) {
    accounts::StaffAccess access;
    access.userId = kUser;
    access.name = QStringLiteral("Ann");
    access.isOwner = owner;
    session.signIn(access);
}

// A tour over a temporary store, no cloud, a window of 1280 and a signed-in
// owner who may open Dashboard, Customers and Help; the menu entries it
// selects are recorded.
struct TourFixture {
    // The body runs once all members are built, so the tour already refers to the session and
    // workspaces filled here. The connection has no context object; it stays valid because opened
    // is declared before the tour and thus outlives it.
    TourFixture() {
        signInOwner(session, true);
        workspaces.setBusinesses({BusinessWorkspace{.id = QStringLiteral("b1"), .roleLabel = QStringLiteral("Owner")}});
        QObject::connect(&tour, &TutorialTour::menuSelectionRequested,
                         [this](const QString& title) { opened.append(title); });
    }

    // The order of these members matters: each is built from those above it and destroyed before
    // them. The environment has to exist before the store, and the tour comes last because it
    // refers to the tracker, the states and the window.
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock;
    offline::FileWorkspaceStore store;
    TutorialProgressCache cache{store};
    TutorialProgressTracker tracker{cache, std::optional<FirestoreTutorialProgressRepository>(), clock};
    SessionState session;
    SyncStatus syncStatus;
    WorkspacesState workspaces;
    TourWindow window{1280, {"Dashboard", "Customers", "Help"}};
    QStringList opened;
    TutorialTour tour{tracker, {.session = session, .syncStatus = syncStatus, .workspaces = workspaces}, window,
                      {"Dashboard", "Customers", "Help"}};

    // An empty string means that no step is shown.
    QString shownId() const {
        const auto shown = tour.shownStep();
        return shown ? shown->step.id : QString();
    }
    // Reads through the cache rather than the tracker, so it tells what was really saved.
    std::optional<TutorialProgress> stored() { return runTask(cache.load(kUser)); }
    // For checks that nothing happens: there is no condition to wait for, so the pending events
    // are run once before looking.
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
    // Showing the tour is enough to turn the automatic start off, before any step is completed.
    EXPECT_FALSE(f.tracker.tutorialProgress()->showAutomatically());

    // Five moves from welcome (index 0) reach customers (index 5). The first three steps after
    // welcome belong to no menu entry, so just the last two moves ask for a page.
    for (int i = 0; i < 5; ++i) f.tour.advanceTutorial();
    EXPECT_EQ(f.shownId(), QStringLiteral("customers"));
    EXPECT_EQ(f.opened, (QStringList{"Dashboard", "Customers"}));
    f.tour.goBackInTutorial();
    EXPECT_EQ(f.shownId(), QStringLiteral("dashboard"));
    EXPECT_EQ(f.opened.last(), QStringLiteral("Dashboard"));
    // Back saves nothing: the progress still names the step before customers.
    EXPECT_EQ(f.tracker.tutorialProgress()->lastCompletedStepId(), QStringLiteral("dashboard"));

    while (f.tour.isShown()) f.tour.advanceTutorial();
    // Each move forward records the step being left, so finishing stores help_tools, the last one.
    EXPECT_EQ(f.tracker.tutorialProgress(),
              TutorialProgress(1, TutorialStatus::completed, QStringLiteral("help_tools"), false));
    // The tracker changes at once, while the write to the store completes later.
    ASSERT_TRUE(waitUntil([&] { return f.stored() == f.tracker.tutorialProgress(); }));
}

TEST(TutorialTourTest, ContinueLaterResumesAtTheSameStepAfterARestart) {
    QString dir;
    {
        TourFixture f;
        runTask(f.tracker.loadTutorialProgress(kUser, false));
        f.tour.startTutorial(false);
        for (int i = 0; i < 4; ++i) f.tour.advanceTutorial();  // on step 5, dashboard
        // With true the progress stays in progress and can be resumed; with false, as in the next
        // test, it becomes skipped. Four moves left global_search as the last completed step, with
        // dashboard on show.
        f.tour.closeTutorial(true);
        EXPECT_FALSE(f.tour.isShown());
        const TutorialProgress expected(1, TutorialStatus::inProgress, QStringLiteral("global_search"), false);
        // The second tracker reads the store, so the write must have landed before it loads.
        ASSERT_TRUE(waitUntil([&] { return f.stored() == expected; }));

        // A second tour object over the same store: the program started again.
        TutorialProgressTracker tracker{f.cache, std::optional<FirestoreTutorialProgressRepository>(), f.clock};
        runTask(tracker.loadTutorialProgress(kUser, false));
        EXPECT_FALSE(tracker.mayStartAutomatically());
        EXPECT_TRUE(tracker.resumesAutomatically());
        // A cashier who may open Dashboard and Help, without the retail menu's keys.
        SessionState cashier;
        signInOwner(cashier, false);
        TourWindow window{1280, {"Dashboard", "Help"}};
        // The session, the window and the empty list of retail titles differ from the first tour.
        // Resuming goes by the stored step id and not by an index, so it finds dashboard after
        // global_search in this shorter list too.
        TutorialTour again(tracker, {.session = cashier, .syncStatus = f.syncStatus, .workspaces = f.workspaces},
                           window, {});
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
    // Resuming shows the step after the stored one. An id absent from the current list, or one
    // with nothing after it, leads back to welcome.
    const Case cases[] = {
        {"global_search", 650, "welcome"},  // the step vanished on a narrow window
        {"help_tools", 1280, "welcome"},    // the last step: start over
        {"customers", 1280, "customer_tools"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastDone);
        // The tour holds a reference to this window, so the new width counts from the next start.
        f.window.width = c.width;
        f.tracker.setProgress(TutorialProgress(1, TutorialStatus::skipped, QString::fromLatin1(c.lastDone), false));
        f.tour.startTutorial(true);
        EXPECT_EQ(f.shownId(), QString::fromLatin1(c.expected));
        EXPECT_EQ(f.tracker.tutorialProgress()->status(), TutorialStatus::inProgress);
        f.tour.closeTutorial(false);
    }
    // Closing on the first step keeps the step stored before.
    f.tracker.setProgress(TutorialProgress(1, TutorialStatus::inProgress, QStringLiteral("navigation"), false));
    f.tour.startTutorial(false);
    // Starting without resuming clears the stored navigation at once, so closing on welcome leaves
    // no completed step.
    EXPECT_FALSE(f.tracker.tutorialProgress()->lastCompletedStepId().has_value());
    f.tour.closeTutorial(false);
    EXPECT_EQ(f.tracker.tutorialProgress(), TutorialProgress(1, TutorialStatus::skipped, std::nullopt, false));
}

TEST(TutorialTourTest, TheAutomaticStartWaitsForASignedInUserAndRespectsTheProgress) {
    TourFixture f;
    runTask(f.tracker.loadTutorialProgress(kUser, false));
    // The progress is loaded and would allow a start; the missing user alone holds it back.
    f.session.signOut();
    f.tour.scheduleAutomaticTutorial();
    f.settle();
    EXPECT_FALSE(f.tour.isShown());

    signInOwner(f.session, true);
    for (TutorialStatus status : {TutorialStatus::completed, TutorialStatus::skipped}) {
        // The automatic flag is true here on purpose: a completed or skipped status must win over
        // it.
        f.tracker.setProgress(TutorialProgress(1, status, std::nullopt, true));
        f.tour.scheduleAutomaticTutorial();
        // Lets the scheduled start run against this status before the next pass replaces it.
        f.settle();
        EXPECT_FALSE(f.tour.isShown());
    }
    // In progress and still automatic: resumes after the stored step.
    f.tracker.setProgress(TutorialProgress(1, TutorialStatus::inProgress, QStringLiteral("dashboard"), true));
    f.tour.scheduleAutomaticTutorial();
    ASSERT_TRUE(waitUntil([&] { return f.tour.isShown(); }));
    EXPECT_EQ(f.shownId(), QStringLiteral("customers"));
}

// The owner's and the settings managers' steps follow the signed-in access,
// and, for the local demo mode without one, the active business's role.
TEST(TutorialTourTest, TheStepsFollowTheSignedInAccessAndTheActiveBusinessRole) {
    struct Case {
        const char* who;
        std::optional<QString> role;  // none: the local demo mode
        bool owner;
        QString businessRole;
        bool employeeTools;
        bool settingsSave;
    };
    // The business role is set against the access role in the first three rows, so a result taken
    // from the wrong source fails. The cashier in a business labelled Manager gets neither step;
    // the demo user in the same business gets settings_save.
    const Case cases[] = {
        {"owner", QStringLiteral("Owner"), true, QStringLiteral("Cashier"), true, true},
        {"manager", QStringLiteral("Manager"), false, QStringLiteral("Cashier"), false, true},
        {"cashier", QStringLiteral("Cashier"), false, QStringLiteral("Manager"), false, false},
        {"demo in a managed business", std::nullopt, false, QStringLiteral("Manager"), false, true},
        {"demo in a cashier's business", std::nullopt, false, QStringLiteral("Cashier"), false, false},
    };
    TourFixture f;
    // Both steps under test belong to pages opened here, so access cannot be what hides them.
    f.window.accessible = {"Employees", "Settings", "Help"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        if (c.role) {
            accounts::StaffAccess access;
            access.userId = kUser;
            access.role = *c.role;
            access.isOwner = c.owner;
            f.session.signIn(access);
        } else {
            f.session.signInLocally(QStringLiteral("Demo"));
        }
        f.workspaces.setBusinesses({BusinessWorkspace{.id = QStringLiteral("b1"), .roleLabel = c.businessRole}});
        QStringList ids;
        // The list is asked for without starting the tour, and it reflects the session and
        // businesses set just above.
        for (const QuorvelTutorialStep& step : f.tour.tutorialSteps()) ids.append(step.id);
        EXPECT_EQ(ids.contains(QStringLiteral("employee_tools")), c.employeeTools) << ids.join(u',').toStdString();
        EXPECT_EQ(ids.contains(QStringLiteral("settings_save")), c.settingsSave) << ids.join(u',').toStdString();
    }
}

}  // namespace

}  // namespace quorvel_app::tutorial
