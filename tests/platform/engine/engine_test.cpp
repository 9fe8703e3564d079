/*
 * Follows an engine through its life: creation, the single run of the app's entry, the first
 * frame, messages between host and app, and shutdown. Apart from the checks of a library that
 * cannot be loaded, the app is an entry function passed in the options. The entry gets a context
 * with the view, the messenger and the arguments, and may fill in an instance with its state and a
 * shutdown function. Frames and answers need the event loop, so tests wait for them, while the
 * effects of shutDown are checked right after it returns.
 */
#include "platform/engine/engine.h"
#include "platform/engine/method_channel.h"
#include "platform/runtime/work_pool.h"
#include "tests/support/run_task.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <optional>

#include <gtest/gtest.h>

using engine::Engine;
using engine::EngineOptions;
using engine::EncodableValue;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// A small app linked into the test: it answers "args" with its entry
// arguments and counts its shutdowns.
struct TestApp {
    QStringList arguments;
    // Belongs to the test and must outlive the engine, because shutting down the app writes to it.
    int* shutdowns;
};

// A status other than 0 makes the entry refuse to start and return that number.
EngineOptions testOptions(QStringList arguments, int* shutdowns, int status = 0) {
    EngineOptions options;
    options.arguments = std::move(arguments);
    // Captures copies, since the entry runs long after this function has returned.
    options.entry = [shutdowns, status](const QuorvelEngineContext* context, QuorvelAppInstance* instance) {
        if (context->abiVersion != QUORVEL_ENGINE_ABI_VERSION || status != 0) return status;
        // Owned by the instance once state is set below, and deleted by the shutdown function. A
        // refused start returns before this line, so it leaves nothing to free.
        auto* app = new TestApp{engine::argumentsOf(*context), shutdowns};
        auto* layout = new QVBoxLayout(engine::viewOf(*context));
        layout->addWidget(new QLabel("hello"));
        // The handler outlives this temporary channel and holds a bare pointer to the app. It must
        // therefore never run after shutdown has deleted the app.
        engine::MethodChannel(engine::messengerOf(*context), "app")
            .setMethodCallHandler([app](const engine::MethodCall&, engine::MethodResult result) {
                engine::EncodableList list;
                for (const auto& a : app->arguments) list.push_back(EncodableValue(a));
                result.success(list);
            });
        instance->state = app;
        // Captures nothing; all it needs comes back through the state pointer.
        instance->shutdown = [](void* state) {
            auto* app = static_cast<TestApp*>(state);
            ++*app->shutdowns;
            delete app;
        };
        return 0;
    };
    return options;
}

// Shows when the engine lets go of a plugin by counting destructions in a variable of the test.
struct CountingPlugin : engine::Plugin {
    explicit CountingPlugin(int* destroyed) : destroyed(destroyed) {}
    ~CountingPlugin() override { ++*destroyed; }
    int* destroyed;
};

}  // namespace

// The app's long work runs on the program's pool, which outlives the app.
TEST(Engine, TheAppIsHandedTheProgramsWorkPool) {
    QThreadPool* handed = nullptr;
    EngineOptions options;
    options.entry = [&handed](const QuorvelEngineContext* context, QuorvelAppInstance* instance) {
        handed = engine::workPoolOf(*context);
        instance->state = nullptr;
        instance->shutdown = [](void*) {};
        return 0;
    };
    std::unique_ptr<Engine> engine = Engine::create(options);
    ASSERT_TRUE(engine && engine->run());
    EXPECT_EQ(handed, &rt::workPool());
    EXPECT_NE(handed, QThreadPool::globalInstance());
}

TEST(Engine, RunsTheAppWithItsArgumentsAndEndsItOnce) {
    int shutdowns = 0;
    int pluginsDestroyed = 0;
    auto engine = Engine::create(testOptions({"--kiosk", "Zwölf ✓"}, &shutdowns));
    ASSERT_TRUE(engine);
    auto& registrar = engine->registrarForPlugin("Counting");
    // Asking again under the same name gives the same registrar, not a second one.
    EXPECT_EQ(&registrar, &engine->registrarForPlugin("Counting"));
    EXPECT_EQ(&registrar.messenger(), &engine->messenger());
    registrar.addPlugin(std::make_unique<CountingPlugin>(&pluginsDestroyed));

    ASSERT_TRUE(engine->run());
    EXPECT_FALSE(engine->run()) << "the entry runs once";
    EXPECT_EQ(runTask(engine::MethodChannel(engine->messenger(), "app").call("args")),
              EncodableValue(engine::EncodableList{EncodableValue("--kiosk"), EncodableValue("Zwölf ✓")}));

    // Turns null when the view is deleted, so the deletion can be checked without touching a dead
    // object.
    QPointer<engine::EngineView> view = engine->view();
    engine->shutDown();
    EXPECT_EQ(shutdowns, 1);
    EXPECT_EQ(pluginsDestroyed, 1);
    EXPECT_TRUE(view.isNull());
    // Destroying an engine that was already shut down must not end the app again; a second call
    // would delete its state twice.
    engine.reset();
    EXPECT_EQ(shutdowns, 1);
}

TEST(Engine, ReportsALibraryOrEntryThatCannotStart) {
    QTemporaryDir empty;
    EngineOptions options;
    // No entry is set, so the engine has to look for the app's library, and this directory holds
    // none.
    options.dataDirectory = empty.path();
    QString error;
    EXPECT_FALSE(Engine::create(options, &error));
    EXPECT_TRUE(error.contains("libapp.so")) << error.toStdString();

    // Placed exactly where the engine looks, so this time the file is found and it is the loading
    // that fails.
    QFile notALibrary(Engine::appLibraryPath(empty.path()));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("not an ELF file");
    notALibrary.close();
    // Cleared so that the check below sees only the message of the second attempt.
    error.clear();
    EXPECT_FALSE(Engine::create(options, &error));
    EXPECT_FALSE(error.isEmpty());

    int shutdowns = 0;
    // Creation succeeds because the entry is called only by run(). Its status 3 then appears in
    // the error text, and as no state was handed over, shutdown is not called.
    auto refusing = Engine::create(testOptions({}, &shutdowns, 3));
    ASSERT_TRUE(refusing);
    EXPECT_FALSE(refusing->run(&error));
    EXPECT_TRUE(error.contains("3"));
    refusing.reset();
    EXPECT_EQ(shutdowns, 0);
}

TEST(Engine, FirstFrameCallbackRunsOnceWhileTheViewIsStillHidden) {
    int shutdowns = 0;
    auto engine = Engine::create(testOptions({}, &shutdowns));
    ASSERT_TRUE(engine->run());
    int frames = 0;
    engine->setNextFrameCallback([&] { ++frames; });
    engine->forceRedraw();
    // Asking for a redraw does not draw at once; the frame comes from the event loop.
    EXPECT_EQ(frames, 0);
    ASSERT_TRUE(waitUntil([&] { return frames == 1; }));
    EXPECT_FALSE(engine->view()->isVisible());

    // The callback was used up by the first frame, so another redraw must not call it again.
    engine->forceRedraw();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(frames, 1);
}

// An app that fills its view only after a wait: the first frame is the one
// with its content, never the empty view.
TEST(Engine, FirstFrameWaitsForTheAppsContent) {
    EngineOptions options;
    QPointer<QWidget> view;
    options.entry = [&view](const QuorvelEngineContext* context, QuorvelAppInstance*) {
        view = engine::viewOf(*context);
        return 0;
    };
    auto engine = Engine::create(options);
    ASSERT_TRUE(engine->run());
    int frames = 0;
    engine->setNextFrameCallback([&] { ++frames; });
    engine->forceRedraw();
    // A redraw was asked for, but with no content in the view these rounds must not count as a
    // frame.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(frames, 0);
    auto* layout = new QVBoxLayout(view);
    layout->addWidget(new QLabel("later"));
    // No second forceRedraw is needed: the callback is still waiting, and adding the content is
    // enough to bring the frame.
    ASSERT_TRUE(waitUntil([&] { return frames == 1; }));
}

// The app asks the host something, and on the answer asks again, while its
// first frame is drawn (the cloud start does so): the second question reaches
// the host before the window shows, not after its first paint.
TEST(Engine, AQuestionTheAppAsksOnTheWayToItsFirstFrameGoesBeforeTheWindowShows) {
    EngineOptions options;
    options.entry = [](const QuorvelEngineContext* context, QuorvelAppInstance*) {
        engine::BinaryMessenger& messenger = engine::messengerOf(*context);
        // The second question is sent from the answer to the first, so it needs the first to go to
        // the host and back. The messenger is captured by reference because it outlives the entry.
        messenger.send("first", "?", [&messenger](const QByteArray&) { messenger.send("second", "?"); });
        (new QVBoxLayout(engine::viewOf(*context)))->addWidget(new QLabel("splash"));
        return 0;
    };
    auto engine = Engine::create(options);
    int frames = 0;
    // Empty until the second question arrives, which keeps "not asked yet" apart from "asked at
    // frame 0".
    std::optional<int> framesAtSecond;
    // Both handlers are set before run(), since the entry sends its first question at once.
    engine->messenger().setMessageHandler("first", [](const QByteArray&, engine::ReplyHandle reply) { reply.send("!"); });
    engine->messenger().setMessageHandler("second", [&](const QByteArray&, engine::ReplyHandle) { framesAtSecond = frames; });
    engine->setNextFrameCallback([&] { ++frames; });
    ASSERT_TRUE(engine->run());
    engine->forceRedraw();
    ASSERT_TRUE(waitUntil([&] { return frames == 1 && framesAtSecond; }));
    EXPECT_EQ(*framesAtSecond, 0);
}

// A change of the system's fonts reaches every widget of the app's view.
TEST(Engine, ReloadingTheSystemFontsTellsEveryWidgetOfTheView) {
    struct FontWatcher : QLabel {
        int changes = 0;
        bool event(QEvent* event) override {
            if (event->type() == QEvent::ApplicationFontChange) ++changes;
            return QLabel::event(event);
        }
    };
    EngineOptions options;
    FontWatcher* watcher = nullptr;
    options.entry = [&watcher](const QuorvelEngineContext* context, QuorvelAppInstance*) {
        auto* column = new QVBoxLayout(engine::viewOf(*context));
        // Puts the watcher two levels below the view, so telling only the view's direct children
        // would not reach it.
        auto* inner = new QWidget;
        watcher = new FontWatcher;
        (new QVBoxLayout(inner))->addWidget(watcher);
        column->addWidget(inner);
        return 0;
    };
    auto engine = Engine::create(options);
    ASSERT_TRUE(engine->run());
    ASSERT_NE(watcher, nullptr);
    engine->reloadSystemFonts();
    // No event loop runs in between, so the event is delivered within the call, and exactly once.
    EXPECT_EQ(watcher->changes, 1);
    engine->shutDown();
    engine->reloadSystemFonts();  // nothing left to tell
}

TEST(Engine, AppHandlersStopWithTheApp) {
    int shutdowns = 0;
    auto engine = Engine::create(testOptions({}, &shutdowns));
    ASSERT_TRUE(engine->run());
    engine::MethodChannel hostSide(engine->messenger(), "app");
    std::optional<engine::MethodResponse> response;
    hostSide.invokeMethod("args", {}, [&](const engine::MethodResponse& r) { response = r; });
    // Shut down while the call is in flight: the app's handler must not run
    // on freed state, and the caller hears that nobody answered.
    engine->shutDown();
    // Checked without waiting: shutDown itself answers the open call before it returns.
    ASSERT_TRUE(response.has_value());
    EXPECT_TRUE(response->isNotImplemented());
    // Gives a queued call the chance to arrive late; it must neither reach the app nor replace the
    // answer.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(response->isNotImplemented());
}

namespace {

// Its destructor runs when the coroutine's locals are destroyed, which shows that the frame did
// not stay suspended.
struct FrameMarker {
    bool* gone;
    ~FrameMarker() { *gone = true; }
};

// An app-side caller of a host operation that may never answer.
QCoro::Task<> awaitHostCall(engine::BinaryMessenger& messenger, int* resumed, QString* outcome, bool* frameGone) {
    FrameMarker marker{frameGone};
    engine::MethodChannel channel(messenger, "slow");
    try {
        auto call = channel.call("wait");
        co_await std::move(call);
        *outcome = "answered";
    } catch (const engine::MissingPluginException&) {
        *outcome = "closed";
    }
    // Reached after either outcome, so a second resumption would show as 2.
    ++*resumed;
}

}  // namespace

TEST(Engine, CallInFlightAtShutdownResumesItsAwaiterOnce) {
    int shutdowns = 0;
    auto engine = Engine::create(testOptions({}, &shutdowns));
    ASSERT_TRUE(engine->run());
    // Keeping the result leaves the call open, so it is the shutdown that ends it and not a
    // dropped answer.
    std::vector<engine::MethodResult> held;
    engine::MethodChannel(engine->messenger(), "slow")
        .setMethodCallHandler([&](const engine::MethodCall&, engine::MethodResult result) { held.push_back(result); });

    int resumed = 0;
    QString outcome;
    bool frameGone = false;
    // Runs at once up to its co_await. The task is kept so that the coroutine can be observed
    // across the shutdown.
    auto task = awaitHostCall(engine->appMessenger(), &resumed, &outcome, &frameGone);
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    EXPECT_EQ(resumed, 0);

    engine->shutDown();
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(outcome, "closed");
    EXPECT_TRUE(frameGone) << "the awaiting coroutine must run to its end, not stay suspended";

    // The host's late answer reaches nobody.
    held.front().success(EncodableValue(1));
    held.clear();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(outcome, "closed");
}
