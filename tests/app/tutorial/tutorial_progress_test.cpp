/*
 * Checks TutorialProgress as a value: its map form, the two ways of reading it back, and the rules
 * for starting and resuming the tour. Reading with fromMap fills missing or null fields with
 * defaults and throws on a wrong kind, while fromStoredMap gives an empty optional for anything
 * unreadable or of another version, so that stored data cannot stop the caller. The start and
 * resume rules then depend on the status, the last step and the automatic flag.
 */
#include "app/tutorial/tutorial_progress.h"

#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

namespace quorvel_app::tutorial {

namespace {

TEST(TutorialProgress, MapFormKeepsKeyOrderAndRoundTrips) {
    const TutorialProgress progress(1, TutorialStatus::skipped, QStringLiteral("products"), false);
    const rt::Map map = progress.toMap();
    QStringList keys;
    // The map is walked in its own order, so this checks the order of the keys and not just that
    // they are present.
    for (const auto& [key, value] : map) keys.append(key);
    EXPECT_EQ(keys, (QStringList{"tutorialVersion", "status", "lastCompletedStepId", "showAutomatically"}));
    EXPECT_EQ(map.value("status"), rt::Value("skipped"));
    EXPECT_EQ(TutorialProgress::fromMap(map), progress);

    const rt::Map fresh = TutorialProgress().toMap();
    EXPECT_EQ(fresh.value("tutorialVersion"), rt::Value(1));
    // An unset step is written as a key with a null value, not left out; find() checks for the key
    // and isNull() for the value.
    EXPECT_TRUE(fresh.find("lastCompletedStepId") != nullptr);
    EXPECT_TRUE(fresh.value("lastCompletedStepId").isNull());
    EXPECT_EQ(TutorialProgress::fromMap(fresh), TutorialProgress());
}

TEST(TutorialProgress, MissingNullOrUnknownValuesTakeTheDefaults) {
    const TutorialProgress defaults;
    EXPECT_EQ(TutorialProgress::fromMap({}), defaults);
    EXPECT_EQ(TutorialProgress::fromMap({{"status", rt::Value()}, {"showAutomatically", rt::Value()}}), defaults);
    // An unknown status falls back to inProgress instead of failing. The match is case-sensitive,
    // so "Completed" counts as unknown too.
    EXPECT_EQ(TutorialProgress::fromMap({{"status", "paused"}}).status(), TutorialStatus::inProgress);
    EXPECT_EQ(TutorialProgress::fromMap({{"status", "Completed"}}).status(), TutorialStatus::inProgress);
    EXPECT_EQ(TutorialProgress::fromMap({{"status", "completed"}}).status(), TutorialStatus::completed);
    // A missing flag reads as true, whatever the status is.
    EXPECT_TRUE(TutorialProgress::fromMap({{"status", "completed"}}).showAutomatically());
}

// A wrong kind is not converted: even 1.0 is refused as a version, although it equals 1.
TEST(TutorialProgress, WrongKindsOrAnotherVersionAreUnreadable) {
    const struct {
        const char* what;
        rt::Map map;
    } cases[] = {
        {"version as text", {{"tutorialVersion", "1"}}},
        {"version as double", {{"tutorialVersion", 1.0}}},
        {"status as number", {{"status", 2}}},
        {"step as number", {{"lastCompletedStepId", 4}}},
        {"flag as text", {{"showAutomatically", "false"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(TutorialProgress::fromMap(c.map), rt::TypeError);
        EXPECT_FALSE(TutorialProgress::fromStoredMap(c.map).has_value());
    }
    // A whole number other than 1 is the right kind but still unreadable, below as well as above
    // the known version.
    EXPECT_FALSE(TutorialProgress::fromStoredMap({{"tutorialVersion", 2}}).has_value());
    EXPECT_FALSE(TutorialProgress::fromStoredMap({{"tutorialVersion", 0}}).has_value());
    // Unknown keys are ignored, whatever their kind.
    EXPECT_TRUE(TutorialProgress::fromStoredMap({{"tutorialVersion", 1}, {"updatedAt", "x"}}).has_value());
}

TEST(TutorialProgress, BeginKeepsTheLastStepOnlyWhenResumingAndNeverStartsByItselfAgain) {
    // Starts from skipped with the flag set, so that begin has to change both: the status goes to
    // inProgress and the flag to false.
    const TutorialProgress done(1, TutorialStatus::skipped, QStringLiteral("dashboard"), true);
    EXPECT_EQ(done.begin(true), TutorialProgress(1, TutorialStatus::inProgress, QStringLiteral("dashboard"), false));
    EXPECT_EQ(done.begin(false), TutorialProgress(1, TutorialStatus::inProgress, std::nullopt, false));
}

// The tour starts by itself with no progress, or while in progress with the flag still set. It
// resumes when there is a last step and the status is not completed, so a skipped tour can go on
// from "navigation" but one skipped before any step begins anew. The two answers are independent:
// a tour in progress with a step and the flag set gives true for both.
TEST(TutorialProgress, AutomaticStartAndResumeRules) {
    const std::optional<QString> step = QStringLiteral("navigation");
    const struct {
        const char* what;
        std::optional<TutorialProgress> progress;
        bool starts;
        bool resumes;
    } cases[] = {
        {"no progress yet", std::nullopt, true, false},
        {"fresh progress", TutorialProgress(), true, false},
        {"in progress with a step", TutorialProgress(1, TutorialStatus::inProgress, step, true), true, true},
        {"already started once", TutorialProgress(1, TutorialStatus::inProgress, step, false), false, true},
        {"completed", TutorialProgress(1, TutorialStatus::completed, step, true), false, false},
        {"skipped", TutorialProgress(1, TutorialStatus::skipped, step, true), false, true},
        {"skipped on the first step", TutorialProgress(1, TutorialStatus::skipped, std::nullopt, false), false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tutorial_progress::mayStartAutomatically(c.progress), c.starts);
        EXPECT_EQ(tutorial_progress::resumes(c.progress), c.resumes);
    }
}

}  // namespace

}  // namespace quorvel_app::tutorial
