/*
 * Runs a main engine and the engines of extra windows in one process, with the small test app as
 * their entry point. An app's MultiWindowClient sends calls over its engine's messenger to the
 * MultiWindowService, which creates, shows, hides and lists windows or passes calls on to the app
 * in another engine. The fixture's list of apps grows when an engine starts an app and shrinks
 * when it shuts one down, so its size tells which engines are alive. The service is registered
 * with the main engine before that engine runs. One test leaves out the entry point to see a
 * window fail to load.
 */
#include "platform/multi_window/multi_window_client.h"
#include "platform/multi_window/multi_window_service.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using engine::EncodableMap;
using engine::EncodableValue;
using multi_window::MultiWindowClient;
using multi_window::MultiWindowService;
using multi_window::WindowInfo;
using multi_window::WindowMethodChannel;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// One instance of a small app linked into the test. It answers calls on the
// joined channel "test/echo" and on its window's control channel with its
// entry arguments, so the test sees which engine answered.
struct TestApp {
    explicit TestApp(engine::BinaryMessenger& messenger, QStringList arguments)
        : client(messenger), arguments(std::move(arguments)), echo(client, "test/echo") {
        // Reads the member, because the parameter of the same name has been moved from. A window
        // with id 1 and argument "w" gets "multi_window|1|w"; the main app gets "main".
        const QString me = this->arguments.join('|');
        // Captures the joined text by value and hands the arguments back untouched, so a test can
        // check both who answered and that the value kept its type.
        echo.setMethodCallHandler([me](const engine::MethodCall& call, engine::MethodResult result) {
            result.success(EncodableMap{{EncodableValue("from"), EncodableValue(me)},
                                        {EncodableValue("method"), EncodableValue(call.method)},
                                        {EncodableValue("arguments"), call.arguments}});
        });
        // Answers with one string, for example "multi_window|1|w:restore", which tells it apart
        // from an answer on the joined channel.
        client.setWindowControlHandler([me](const engine::MethodCall& call, engine::MethodResult result) {
            result.success(EncodableValue(me + ":" + call.method));
        });
    }
    // Declared before echo, which is built on it: members are initialised in declaration order and
    // destroyed in reverse.
    MultiWindowClient client;
    QStringList arguments;
    WindowMethodChannel echo;
};

// Holds one service and one main engine per test. The main app is started first and windows append
// theirs, so front() is the main app and back() the newest one.
class MultiWindowTest : public ::testing::Test {
protected:
    // Gives a start callback bound to this fixture, which must therefore outlive the engines using
    // it. The service and the main engine get one each.
    engine::AppEntry entry() {
        return [this](const QuorvelEngineContext* context, QuorvelAppInstance* instance) {
            auto* app = new TestApp(engine::messengerOf(*context), engine::argumentsOf(*context));
            apps.push_back(app);
            // The shutdown callback captures nothing and receives just this pointer, so the
            // fixture and the app travel together in a heap pair that the callback deletes.
            instance->state = new std::pair<MultiWindowTest*, TestApp*>(this, app);
            instance->shutdown = [](void* state) {
                auto* pair = static_cast<std::pair<MultiWindowTest*, TestApp*>*>(state);
                // Taken off the list before the delete, so the list holds no pointer to a
                // destroyed app.
                std::erase(pair->first->apps, pair->second);
                delete pair->second;
                delete pair;
            };
            return 0;
        };
    }

    void SetUp() override {
        multi_window::ServiceOptions options;
        options.entry = entry();
        service = std::make_unique<MultiWindowService>(options);
        // Runs while the window is still hidden, and expects the service to find the window and
        // its engine by id already at that point.
        service->setWindowCreatedCallback([this](const multi_window::CreatedWindow& created) {
            createdWindows.append(created);
            EXPECT_FALSE(created.window->isVisible());
            EXPECT_EQ(created.window, service->window(created.id));
            EXPECT_EQ(created.engine, service->engine(created.id));
        });
        engine::EngineOptions options2;
        options2.entry = entry();
        options2.arguments = {"main"};
        mainEngine = engine::Engine::create(options2);
        // Comes before run(), so the service is in place when the app starts.
        service->registerWithRegistrar(mainEngine->registrarForPlugin(MultiWindowService::kPluginName));
        ASSERT_TRUE(mainEngine->run());
        // The app is expected in the list as soon as run() returns, without waiting for the loop.
        ASSERT_EQ(apps.size(), 1u);
    }

    // Releases the service and then the main engine; an empty list afterwards shows that the
    // shutdown callback ran for the apps that were started.
    void TearDown() override {
        service.reset();
        mainEngine.reset();
        EXPECT_TRUE(apps.empty());
    }

    TestApp& mainApp() { return *apps.front(); }

    // Does not own the apps; they are deleted by their shutdown callback.
    std::vector<TestApp*> apps;
    QList<multi_window::CreatedWindow> createdWindows;
    std::unique_ptr<MultiWindowService> service;
    std::unique_ptr<engine::Engine> mainEngine;
};

}  // namespace

TEST_F(MultiWindowTest, CreatesHiddenWindowsThatKnowTheirArguments) {
    // Once the call completes, the new window's app is already running, hence two apps on the next
    // line.
    const qint64 id = runTask(mainApp().client.createWindow(R"({"type":"x"})"));
    ASSERT_EQ(apps.size(), 2u);
    TestApp& windowApp = *apps.back();
    // The entry arguments are a fixed word, the id in decimal and the caller's text unchanged.
    EXPECT_EQ(windowApp.arguments, QStringList({"multi_window", QString::number(id), R"({"type":"x"})"}));
    ASSERT_EQ(createdWindows.size(), 1);
    EXPECT_EQ(createdWindows[0].id, id);
    EXPECT_EQ(createdWindows[0].argument, R"({"type":"x"})");
    QWidget* window = createdWindows[0].window;
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isAncestorOf(service->engine(id)->view()));

    // The main window reports itself as id 0 with an empty argument.
    EXPECT_EQ(runTask(mainApp().client.currentWindow()), (WindowInfo{0, ""}));
    EXPECT_EQ(runTask(windowApp.client.currentWindow()), (WindowInfo{id, R"({"type":"x"})"}));
    // A window can create another one. The list then holds both in creation order and leaves out
    // the main window.
    const qint64 second = runTask(windowApp.client.createWindow(""));
    EXPECT_EQ(runTask(mainApp().client.windows()), (QList<WindowInfo>{{id, R"({"type":"x"})"}, {second, ""}}));

    runTask(mainApp().client.showWindow(id));
    EXPECT_TRUE(window->isVisible());
    runTask(mainApp().client.hideWindow(id));
    EXPECT_FALSE(window->isVisible());
    runTask(mainApp().client.showWindow(id));
    EXPECT_TRUE(window->isVisible());

    try {
        // An id no window has must fail with a code the caller can test, not pass quietly.
        runTask(mainApp().client.showWindow(9999));
        FAIL();
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), multi_window::kUnknownWindow);
    }
}

TEST_F(MultiWindowTest, JoinedChannelsCarryCallsBothWaysBetweenEngines) {
    const qint64 id = runTask(mainApp().client.createWindow("w"));
    TestApp& windowApp = *apps.back();
    // One member is not enough: a joined channel needs an app in another engine to answer.
    runTask(mainApp().echo.registerChannel());

    // The window has not joined yet: the call fails instead of hanging.
    try {
        runTask(mainApp().echo.invokeMethod("snapshot", "s1"));
        FAIL();
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), multi_window::kChannelNotRegistered);
    }

    runTask(windowApp.echo.registerChannel());
    // The "from" value names the window, which shows that the call crossed over and was not
    // answered by the caller's own handler.
    const auto fromWindow = runTask(mainApp().echo.invokeMethod("snapshot", "s1"));
    EXPECT_EQ(fromWindow, EncodableValue(EncodableMap{
                              {EncodableValue("from"), EncodableValue("multi_window|" + QString::number(id) + "|w")},
                              {EncodableValue("method"), EncodableValue("snapshot")},
                              {EncodableValue("arguments"), EncodableValue("s1")}}));
    // In the other direction the 64-bit integer must arrive as one, since the comparison includes
    // the type.
    const auto fromMain = runTask(windowApp.echo.invokeMethod("action", std::int64_t{7}));
    EXPECT_EQ(*fromMain.ifMap()->find(QStringLiteral("from")), EncodableValue("main"));
    EXPECT_EQ(*fromMain.ifMap()->find(QStringLiteral("arguments")), EncodableValue(std::int64_t{7}));

    // Control channels are addressed by window id.
    EXPECT_EQ(runTask(mainApp().client.invokeWindowControl(id, "restore")),
              EncodableValue("multi_window|" + QString::number(id) + "|w:restore"));
    // Id 0 reaches the main app, although windows() does not list it.
    EXPECT_EQ(runTask(windowApp.client.invokeWindowControl(0, "ping")), EncodableValue("main:ping"));

    // Once the window's engine is gone, the main window's calls fail again.
    delete service->window(id);
    // The engine may go after the window does, so this waits for the app's shutdown. windowApp
    // then refers to a deleted object and must not be used below.
    ASSERT_TRUE(waitUntil([&] { return apps.size() == 1; }));
    EXPECT_THROW(runTask(mainApp().echo.invokeMethod("snapshot", "s2")), engine::PlatformException);
    EXPECT_TRUE(runTask(mainApp().client.windows()).isEmpty());
}

TEST_F(MultiWindowTest, AWindowWhoseAppCannotLoadIsReportedAndNotListed) {
    QTemporaryDir empty;
    multi_window::ServiceOptions options;
    // No entry callback is set, so the service has to load the app from this directory, which is
    // empty.
    options.dataDirectory = empty.path();
    auto broken = std::make_unique<MultiWindowService>(options);
    engine::EngineOptions mainOptions;
    mainOptions.entry = entry();
    auto engine = engine::Engine::create(mainOptions);
    broken->registerWithRegistrar(engine->registrarForPlugin(MultiWindowService::kPluginName));
    ASSERT_TRUE(engine->run());
    // The fixture's main app is still running; back() picks the one just started by this test's
    // own engine.
    TestApp& app = *apps.back();
    try {
        runTask(app.client.createWindow("w"));
        FAIL();
    } catch (const engine::PlatformException& e) {
        EXPECT_EQ(e.code(), multi_window::kCreateFailed);
        // The message names the file that could not be loaded, so the cause reaches the app that
        // asked for the window.
        EXPECT_TRUE(e.errorMessage().contains("libapp.so"));
    }
    EXPECT_TRUE(broken->windows().isEmpty());

    // The engine outlives its service: requests then find nobody.
    broken.reset();
    // A different exception from the ones above: there a handler answered with an error, here no
    // handler is left.
    EXPECT_THROW(runTask(app.client.currentWindow()), engine::MissingPluginException);
    engine.reset();
}
