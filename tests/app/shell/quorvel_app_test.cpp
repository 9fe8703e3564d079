/*
 * Checks how the application starts, builds its root and changes its theme, with cloud starts and
 * page builders supplied by the tests. The StartupApp tests hold the cloud's answer back in a
 * Gate, or give it at once, and follow the path from the splash through the root's preparation to
 * its building. The QuorvelApp tests build the root directly and watch its build count, its theme
 * signal and the fonts and palette its pages receive. The builders and callbacks in AppRootContext
 * capture the tests' local variables by reference, so those locals have to outlive the window that
 * calls them.
 */
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/shell/splash_screen.h"
#include "app/shell/quorvel_app.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QSignalSpy>

#include <coroutine>

#include <gtest/gtest.h>

#include "tests/support/run_task.h"

using namespace quorvel_app;

namespace {

// A cloud start that answers when the test releases it.
struct Gate {
    // The suspended start, or empty while nothing waits. There is room for one: a second waiter
    // would overwrite the first.
    std::coroutine_handle<> waiter;
    // Stays set after the release, so a start that awaits later goes on without suspending.
    std::optional<bool> result;
    // Counts runs of the start itself; making the callable with start() does not raise it.
    int calls = 0;

    struct Awaiter {
        Gate& gate;
        bool await_ready() const { return gate.result.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { gate.waiter = h; }
        bool await_resume() const { return *gate.result; }
    };

    // The callable keeps a pointer to this gate, so the gate must outlive every use of it. The
    // tests declare the gate before the StartupApp for that reason.
    CloudStart start() {
        return [this]() -> QCoro::Task<bool> {
            ++calls;
            // Lives in the coroutine's frame and refers to the gate directly, so after the resume
            // nothing is read from the lambda's capture, which may be gone by then.
            Awaiter released{*this};
            co_return co_await released;
        };
    }
    void release(bool value) {
        // Set before the resume because await_resume() dereferences it. The waiter is emptied
        // before it is resumed, so a second release cannot resume the same handle again.
        result = value;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// The coroutine never suspends, so StartupApp has its answer while it is still being constructed.
CloudStart immediateStart(bool result) {
    return [result]() -> QCoro::Task<bool> { co_return result; };
}

}  // namespace

TEST(StartupApp, ShowsTheSplashUntilTheCloudStartAnswers) {
    Gate gate;
    StartupApp startup(gate.start(), AppRootContext{});
    QSignalSpy finished(&startup, &StartupApp::cloudStartFinished);

    EXPECT_EQ(gate.calls, 1);
    ASSERT_NE(startup.splash(), nullptr);
    EXPECT_EQ(startup.app(), nullptr);
    EXPECT_EQ(startup.splash()->titleText(), QStringLiteral("Quorvel POS"));
    EXPECT_EQ(startup.splash()->windowTitle(), QString()) << "the splash's frame has an empty title";
    EXPECT_FALSE(startup.cloudResult().has_value());

    gate.release(true);
    // No event loop runs between the release and this check: the answer is handled inside
    // release(). Only the splash's end is waited for below.
    ASSERT_EQ(finished.count(), 1);
    ASSERT_NE(startup.app(), nullptr);
    EXPECT_TRUE(startup.app()->cloudReady());
    EXPECT_EQ(startup.app()->root()->windowTitle(), QStringLiteral("Quorvel POS"));
    EXPECT_TRUE(testing_support::waitUntil([&] { return startup.splash() == nullptr; })) << "the splash is gone";
}

TEST(StartupApp, PreparesTheRootOnceAfterTheSplashIsDrawnWhileTheCloudStarts) {
    // The root's preparation and building in the order they happen.
    QStringList steps;
    AppRootContext context;
    context.prepareRoot = [&] { steps << QStringLiteral("prepare"); };
    context.buildHomePage = [&](QuorvelApp&) -> QWidget* {
        steps << QStringLiteral("build");
        return new QWidget;
    };

    Gate gate;
    StartupApp startup(gate.start(), context);
    // The constructor has already started the cloud here, but the window has not been shown, so no
    // frame can have been drawn.
    EXPECT_TRUE(steps.isEmpty()) << "nothing before the splash's first frame";
    startup.resize(640, 480);
    startup.show();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !steps.isEmpty(); }));
    EXPECT_EQ(steps, QStringList{QStringLiteral("prepare")}) << "prepared while the cloud still starts";
    EXPECT_EQ(startup.app(), nullptr);

    // A failed start builds the root too. The list would read prepare, prepare, build if the
    // answer repeated the preparation done after the first frame.
    gate.release(false);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("prepare"), QStringLiteral("build")})) << "prepared once";

    // An answer before the splash was ever drawn prepares the root first.
    steps.clear();
    // This window is never shown, so no first frame can trigger the preparation; the answer has to
    // do it within the constructor.
    StartupApp quick(immediateStart(true), context);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("prepare"), QStringLiteral("build")}));
}

// The cloud started while the splash was drawn: its answer is already queued
// when the first frame is done, and it goes before the root's preparation
// (which would draw the splash again), preparing and building the root at once.
TEST(StartupApp, AnAnswerQueuedByTheSplashsFirstFrameGoesBeforeThePreparation) {
    Gate gate;
    std::unique_ptr<StartupApp> startup;
    // Tells three outcomes apart: empty if the root was never prepared, false if it was prepared
    // before the answer, true if after it.
    std::optional<bool> answeredWhenPrepared;
    AppRootContext context;
    // Reads startup, which is null until make_unique returns. The closed gate and the unshown
    // window keep the preparation out of the constructor.
    context.prepareRoot = [&] { answeredWhenPrepared = startup->cloudResult().has_value(); };
    startup = std::make_unique<StartupApp>(gate.start(), context);
    QObject::connect(startup->splash(), &SplashScreen::firstFrameDrawn, startup.get(),
            [&] { QMetaObject::invokeMethod(startup.get(), [&] { gate.release(true); }, Qt::QueuedConnection); });
    startup->resize(640, 480);
    startup->show();
    ASSERT_TRUE(testing_support::waitUntil([&] { return startup->app() != nullptr; }));
    ASSERT_TRUE(answeredWhenPrepared.has_value()) << "prepared once, before the build";
    EXPECT_TRUE(*answeredWhenPrepared);
}

TEST(StartupApp, AnImmediateFailureOpensTheRootAtOnceWithoutCloud) {
    StartupApp startup(immediateStart(false), AppRootContext{});
    ASSERT_NE(startup.app(), nullptr);
    EXPECT_FALSE(startup.app()->cloudReady());
    // An answer of false is kept apart from no answer yet, which would be an empty optional.
    EXPECT_EQ(startup.cloudResult(), std::optional<bool>(false));
}

TEST(StartupApp, ALateAnswerAfterTheWindowClosedIsDropped) {
    Gate gate;
    auto startup = std::make_unique<StartupApp>(gate.start(), AppRootContext{});
    // Becomes null when the splash is deleted, so the last check can tell without touching freed
    // memory.
    QPointer<SplashScreen> splash = startup->splash();
    startup.reset();
    gate.release(true);  // must not touch the destroyed screen
    EXPECT_TRUE(splash.isNull());
}

TEST(QuorvelApp, StartsLightAndBuildsTheGivenHome) {
    bool seenCloudReady = false;
    bool seenLight = false;
    AppRootContext context;
    QPointer<QLabel> text;
    context.buildHomePage = [&](QuorvelApp& app) -> QWidget* {
        // Recorded inside the builder, because a page reads these while it is being built: both
        // must be set before the builder is called.
        seenCloudReady = app.cloudReady();
        seenLight = app.useLightTheme();
        // Built apart, as the pages are, then placed under the root.
        auto* home = new QWidget;
        text = new QLabel(QStringLiteral("home"));
        (new QVBoxLayout(home))->addWidget(text);
        return home;
    };
    QuorvelApp app(true, context);
    EXPECT_TRUE(seenCloudReady);
    EXPECT_TRUE(seenLight);
    ASSERT_NE(app.home(), nullptr);
    EXPECT_TRUE(AppPalette::of(app.home()).isLight());
    EXPECT_EQ(app.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    // The page's text is in the theme's body typeface, not the system's.
    ASSERT_TRUE(text);
    const QFont body = app_theme::font(app_theme::TextStyle::bodyMedium);
    EXPECT_EQ(text->font().families().join(u',').toStdString(), body.families().join(u',').toStdString());
    EXPECT_EQ(text->font().pixelSize(), body.pixelSize());
    // So is the text of a page made later (the pages after a sign-in).
    auto* later = new QLabel(QStringLiteral("later"));
    app.home()->layout()->addWidget(later);
    EXPECT_EQ(later->font().families().join(u',').toStdString(), body.families().join(u',').toStdString());
    EXPECT_EQ(later->font().pixelSize(), body.pixelSize());
}

TEST(QuorvelApp, AChangeOfTheSystemsFontsLaysTheTextOutAgain) {
    QuorvelApp app(false, AppRootContext{});
    const int builds = app.buildCount();
    QEvent fontsChanged(QEvent::ApplicationFontChange);
    // Delivered directly, so the rebuild has to be done when the call returns. The count is
    // compared with the one taken before it.
    QCoreApplication::sendEvent(&app, &fontsChanged);
    EXPECT_EQ(app.buildCount(), builds + 1);
    EXPECT_TRUE(app.useLightTheme()) << "the appearance stays";
}

// A change of the application's font reaches every window through a posted
// event: made while a root that is a window builds, it would build the root a
// second time.
TEST(QuorvelApp, TypefacesPreparedAheadLeaveTheRootBuiltOnce) {
    QApplication::setFont(QFont());  // as a new process has it
    // Delivers what the reset above posted while no root exists yet, so that the later delivery
    // can only bring changes made from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
    app_theme::prepareTypefaces(QStringLiteral(QUORVEL_TEST_FONTS_DIR));
    QuorvelApp app(false, AppRootContext{});
    // A font change made during the build would arrive here and raise the count to 2.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationFontChange);
    EXPECT_EQ(app.buildCount(), 1);
    EXPECT_EQ(QApplication::font(), app_theme::font(app_theme::TextStyle::bodyMedium));
}

TEST(QuorvelApp, ThemeChangesApplyOnlyWhenTheyDiffer) {
    QuorvelApp app(false, AppRootContext{});
    QSignalSpy changed(&app, &QuorvelApp::themeChanged);
    const int builds = app.buildCount();
    QWidget* home = app.home();

    app.setLightTheme(true);
    EXPECT_EQ(app.buildCount(), builds) << "already light: no rebuild";
    EXPECT_EQ(changed.count(), 0);

    app.setLightTheme(false);
    // Must hold before at(0) reads the first signal, whose argument is the new value of the light
    // theme.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    EXPECT_FALSE(AppPalette::of(home).isLight());
    // Pages keep their state through a theme change because the same widget stays in place;
    // pointers to it remain valid.
    EXPECT_EQ(app.home(), home) << "the page is kept, only recoloured";
    EXPECT_EQ(app.palette().surface(), AppPalette(false).surface());
    EXPECT_EQ(app.palette().surface(), app.home()->palette().color(QPalette::Base));
}

TEST(QuorvelApp, ATransactionWindowFollowsItsSnapshots) {
    std::function<void(const std::optional<QString>&)> deliver;
    int subscriptions = 0;
    // Stands for the subscription. It is moved out to the subscriber, so the test keeps only the
    // weak pointer and the handle lives as long as the window holds it.
    auto handle = std::make_shared<int>(0);
    std::weak_ptr<int> watch = handle;
    bool transactionPageBuilt = false;

    AppRootContext context;
    context.runsTransactionWindow = true;
    context.latestSnapshotJson = [] { return std::optional<QString>(QStringLiteral(R"({"useLightTheme": false})")); };
    context.subscribeToSnapshots = [&](std::function<void(const std::optional<QString>&)> callback) {
        ++subscriptions;
        deliver = std::move(callback);
        return std::shared_ptr<void>(std::move(handle));
    };
    context.buildTransactionPage = [&](QuorvelApp&) -> QWidget* {
        transactionPageBuilt = true;
        return new QWidget;
    };
    context.buildHomePage = [](QuorvelApp&) -> QWidget* {
        ADD_FAILURE() << "a transaction window never builds the home page";
        return new QWidget;
    };

    {
        MyApp window(false, context);
        QuorvelApp& app = *window.root();
        EXPECT_TRUE(transactionPageBuilt);
        EXPECT_FALSE(app.useLightTheme()) << "the snapshot of the window arguments applies before the first frame";
        EXPECT_EQ(subscriptions, 1);
        // Made after the window, so the dark theme taken from the first snapshot is not counted as
        // a change.
        QSignalSpy changed(&app, &QuorvelApp::themeChanged);

        // Only an object whose useLightTheme is a boolean may change the theme. A missing key,
        // another type, an array around the object or broken text leaves it dark, and a value
        // equal to the current one sends no signal.
        const std::optional<QString> ignored[] = {
            std::nullopt,
            QString(),
            QStringLiteral("{}"),
            QStringLiteral(R"({"useLightTheme": "no"})"),
            QStringLiteral(R"({"useLightTheme": null})"),
            QStringLiteral(R"([{"useLightTheme": true}])"),
            QStringLiteral("not json"),
            QStringLiteral(R"({"useLightTheme": false})"),  // already dark
        };
        for (const auto& snapshot : ignored) {
            deliver(snapshot);
            EXPECT_FALSE(app.useLightTheme()) << snapshot.value_or(QStringLiteral("<none>")).toStdString();
        }
        EXPECT_EQ(changed.count(), 0);

        // Other keys beside the theme do not stop it from being applied.
        deliver(QStringLiteral(R"({"useLightTheme": true, "cart": []})"));
        EXPECT_TRUE(app.useLightTheme());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(AppPalette::of(app.home()).isLight());
    }
    // The inner scope has destroyed the window by now, and with it the last owner of the handle.
    EXPECT_TRUE(watch.expired()) << "closing the root ends its subscription";
}

TEST(QuorvelApp, TheMainWindowIgnoresSnapshots) {
    int subscriptions = 0;
    AppRootContext context;
    context.subscribeToSnapshots = [&](auto) {
        ++subscriptions;
        return std::shared_ptr<void>();
    };
    // Asks for the dark theme, so the root would start dark if it read the snapshot. Only
    // runsTransactionWindow, left unset here, makes a difference from the test above.
    context.latestSnapshotJson = [] { return std::optional<QString>(QStringLiteral(R"({"useLightTheme": false})")); };
    QuorvelApp app(true, context);
    EXPECT_EQ(subscriptions, 0);
    EXPECT_TRUE(app.useLightTheme());
}
