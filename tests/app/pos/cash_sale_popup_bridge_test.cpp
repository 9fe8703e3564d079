/*
 * Runs several bridges in one process, one per engine, and checks what they tell each other across
 * windows. A shared entry function builds a BridgeApp for the main engine and again for each
 * window the service creates; the tests act through those bridges and then read what their streams
 * recorded. Messages between engines arrive through the event loop, so the tests wait for a result
 * with waitUntil before they compare it. A window's app has to be ready before a test relies on
 * it, and teardown waits for the same before it ends the engines.
 */
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "platform/multi_window/multi_window_service.h"
#include "platform/runtime/json.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel_app::pos {

using ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge;
using ui::cash_sale_popup_bridge_desktop::TextStream;
using engine::EncodableValue;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// One app instance linked into the test: a bridge and what its streams received.
struct BridgeApp {
    // Recording starts here, before startApp initializes the bridge, so a text that arrives during
    // initialization is recorded too.
    explicit BridgeApp(engine::BinaryMessenger& messenger) : bridge(messenger) {
        record(bridge.cashSalePopupSnapshotStream(), snapshots);
        record(bridge.cashSalePopupActionStream(), actions);
        record(bridge.cashSalePopupFeedbackStream(), feedback);
        record(bridge.cashSaleWindowControlStream(), controls);
    }
    // The lambda keeps a reference to one of this object's own lists, so a BridgeApp has to stay
    // at one address; the entry creates it with new and hands out only pointers. The bridge is the
    // connection's context, so the connection ends with it.
    void record(TextStream& stream, QStringList& into) {
        QObject::connect(&stream, &TextStream::received, &bridge, [&into](const QString& text) { into.append(text); });
    }
    CashSalePopupBridge bridge;
    // Set by startApp after the bridge's initialization has finished; the tests and TearDown wait
    // for it.
    bool ready = false;
    QStringList snapshots, actions, feedback, controls;
};

// The entry drops the returned task. A QCoro task starts at once and runs on without its handle,
// so the ready flag is the one sign that it has finished.
QCoro::Task<> startApp(BridgeApp* app) {
    co_await app->bridge.initializeCashSalePopupBridge();
    app->ready = true;
}

// Gives each test a running main engine and a service that can create windows, with the bridge app
// linked in through the entry instead of loaded from a library.
class BridgeTest : public ::testing::Test {
protected:
    // The main engine and each created window use this same entry, so apps grows by one per
    // engine, in the order they start. The instance owns its BridgeApp and deletes it in shutdown;
    // the pointer in apps is only borrowed and dangles after that.
    engine::AppEntry entry() {
        return [this](const QuorvelEngineContext* context, QuorvelAppInstance* instance) {
            auto* app = new BridgeApp(engine::messengerOf(*context));
            apps.push_back(app);
            startApp(app);
            instance->state = app;
            instance->shutdown = [](void* state) { delete static_cast<BridgeApp*>(state); };
            return 0;
        };
    }

    void SetUp() override {
        multi_window::ServiceOptions options;
        options.entry = entry();
        service = std::make_unique<multi_window::MultiWindowService>(options);
        // The host's side of the controls channel, as the host's hook installs it.
        service->setWindowCreatedCallback([this](const multi_window::CreatedWindow& created) {
            // Kept by window id so that a test can speak as the host on one particular window's
            // messenger.
            windowEngines[created.id] = created.engine;
            engine::MethodChannel(created.engine->messenger(), ui::cash_sale_popup_bridge_desktop::kControlsChannel)
                .setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
                    hostControlCalls.append(call.method);
                    result.success();
                });
        });
        engine::EngineOptions mainOptions;
        mainOptions.entry = entry();
        mainEngine = engine::Engine::create(mainOptions);
        // The service has to be registered before run, because run starts the entry, and the
        // bridge created there begins its initialization at once.
        service->registerWithRegistrar(mainEngine->registrarForPlugin(multi_window::MultiWindowService::kPluginName));
        ASSERT_TRUE(mainEngine->run());
        ASSERT_TRUE(waitUntil([&] { return main().ready; }));
    }

    void TearDown() override {
        // Every app finishes setting up first: an engine that ends while its
        // app still waits for the host's answer leaves that wait suspended.
        EXPECT_TRUE(waitUntil([&] {
            return std::all_of(apps.begin(), apps.end(), [](const BridgeApp* app) { return app->ready; });
        }));
        // The members alone would be destroyed in reverse order, the main engine first. The
        // explicit resets end the service before the engine it is registered with.
        service.reset();
        mainEngine.reset();
    }

    // SetUp runs the main engine before a window can exist, so its app is at the front. The back
    // is the newest app, which is the main one itself until a window's app has started.
    BridgeApp& main() { return *apps.front(); }
    BridgeApp& window() { return *apps.back(); }
    // Records a failure when there is not exactly one window. With no window it returns -1, an id
    // that stands for no window.
    qint64 onlyWindowId() {
        const auto windows = service->windows();
        EXPECT_EQ(windows.size(), 1);
        return windows.isEmpty() ? -1 : windows.front().id;
    }
    // Needs an open window, since the pointer looked up by id is used directly.
    bool windowVisible() { return service->window(onlyWindowId())->isVisible(); }

    std::vector<BridgeApp*> apps;
    std::map<qint64, engine::Engine*> windowEngines;
    QStringList hostControlCalls;
    std::unique_ptr<multi_window::MultiWindowService> service;
    std::unique_ptr<engine::Engine> mainEngine;
};

}  // namespace

// Follows messages in both directions between the main window and one transaction window, and
// checks that neither side receives its own.
TEST_F(BridgeTest, TwoEnginesExchangeSnapshotsActionsAndFeedback) {
    EXPECT_FALSE(main().bridge.runsTransactionWindow());
    EXPECT_EQ(main().bridge.thisWindow()->id, 0);

    // Sent before any transaction window exists: lost on the channel, but it
    // becomes the snapshot of the window's arguments.
    main().bridge.publishCashSalePopupSnapshot(R"({"total":1})");
    ASSERT_TRUE(runTask(main().bridge.openCashSalePopupWindow()));
    ASSERT_EQ(apps.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return window().ready; }));
    EXPECT_TRUE(window().bridge.runsTransactionWindow());
    // The first snapshot travelled in the window's arguments and not on the stream, which is why
    // the recorded list below starts with total 2 although the bridge knew total 1.
    EXPECT_EQ(window().bridge.latestSnapshotJson(), R"({"total":1})");

    main().bridge.publishCashSalePopupSnapshot(R"({"total":2})");
    main().bridge.publishCashSalePopupSnapshot(R"({"total":3})");
    window().bridge.publishCashSalePopupAction(R"({"type":"checkout"})");
    main().bridge.publishCashSalePopupFeedback(R"({"message":"Checkout complete."})");
    ASSERT_TRUE(waitUntil([&] { return window().feedback.size() == 1 && main().actions.size() == 1; }));
    // Both snapshots are awaited before the comparison, which then also proves their order.
    ASSERT_TRUE(waitUntil([&] { return window().snapshots.size() == 2; }));
    EXPECT_EQ(window().snapshots, QStringList({R"({"total":2})", R"({"total":3})"}));
    EXPECT_EQ(window().bridge.latestSnapshotJson(), R"({"total":3})");
    EXPECT_EQ(main().actions, QStringList({R"({"type":"checkout"})"}));
    EXPECT_EQ(window().feedback, QStringList({R"({"message":"Checkout complete."})"}));
    // Each side hears only the other's messages.
    EXPECT_TRUE(main().snapshots.isEmpty());
    EXPECT_TRUE(main().feedback.isEmpty());
    EXPECT_TRUE(window().actions.isEmpty());
}

// One window lives through the whole test: prepare creates it hidden, open shows it, hide conceals
// it, and the next open brings the same id back.
TEST_F(BridgeTest, TheTransactionWindowIsCreatedHiddenThenShownHiddenAndShownAgain) {
    main().bridge.publishCashSalePopupSnapshot("s1");
    runTask(main().bridge.prepareCashSalePopupWindow());
    const qint64 id = onlyWindowId();
    EXPECT_FALSE(windowVisible());
    EXPECT_EQ(service->windows().front().argument,
              ui::cash_sale_popup_bridge_desktop::transactionWindowArguments(QStringLiteral("s1")));
    runTask(main().bridge.prepareCashSalePopupWindow());  // one exists: nothing new
    ASSERT_TRUE(waitUntil([&] { return apps.size() == 2 && window().ready; }));

    ASSERT_TRUE(runTask(main().bridge.openCashSalePopupWindow()));
    EXPECT_EQ(onlyWindowId(), id);
    EXPECT_TRUE(windowVisible());
    // The main window asked the window to come back; the window passed it to the host.
    ASSERT_TRUE(waitUntil([&] { return hostControlCalls.size() == 1; }));
    EXPECT_EQ(hostControlCalls, QStringList({"restore"}));
    // Opening the prepared window sends s1 on the stream, although the window already had it from
    // its arguments.
    ASSERT_TRUE(waitUntil([&] { return window().snapshots.size() == 1; }));

    runTask(main().bridge.hideCashSalePopupWindow());
    EXPECT_FALSE(windowVisible());

    main().bridge.publishCashSalePopupSnapshot("s2");
    ASSERT_TRUE(runTask(main().bridge.openCashSalePopupWindow()));
    EXPECT_EQ(onlyWindowId(), id) << "the hidden window is reused";
    EXPECT_TRUE(windowVisible());
    // The newest snapshot is sent again when the window comes back.
    ASSERT_TRUE(waitUntil([&] { return window().snapshots.size() == 3; }));
    EXPECT_EQ(window().snapshots.back(), "s2");
}

// All three calls start before the event loop gets a turn. Both opens still report success, yet
// they share one window and it ends hidden, because the last request decides.
TEST_F(BridgeTest, AHideRightAfterAnOpenWins) {
    auto opening = main().bridge.openCashSalePopupWindow();
    auto secondOpening = main().bridge.openCashSalePopupWindow();  // shares the running one
    auto hiding = main().bridge.hideCashSalePopupWindow();
    runTask(std::move(hiding));
    EXPECT_TRUE(runTask(std::move(opening)));
    EXPECT_TRUE(runTask(std::move(secondOpening)));
    EXPECT_EQ(service->windows().size(), 1);
    EXPECT_FALSE(windowVisible());
    EXPECT_FALSE(main().bridge.windowWanted());
}

TEST_F(BridgeTest, OnlyATransactionArgumentMakesATransactionWindow) {
    struct Case {
        QString argument;
        bool listedAsTransaction;  // what the main window looks for among the windows
        bool runsTransaction;      // what the window itself becomes
        std::optional<QString> snapshot;
    };
    // Two readings of the argument can differ. With an object as the snapshot the type still
    // matches, so the window is listed as a transaction window, but the window itself does not run
    // as one. With another type the text snapshot is still read, as the "x" row shows.
    const Case cases[] = {
        {R"({"type":"stallwick_transaction","snapshot":"{\"a\":1}"})", true, true, R"({"a":1})"},
        {R"({"type":"stallwick_transaction","snapshot":null})", true, true, std::nullopt},
        {R"({"type":"stallwick_transaction"})", true, true, std::nullopt},
        {R"({"type":"stallwick_transaction","snapshot":{"a":1}})", true, false, std::nullopt},
        {R"({"type":"stallwick_transaction")", false, false, std::nullopt},
        {R"(["stallwick_transaction"])", false, false, std::nullopt},
        {R"({"type":"other","snapshot":"x"})", false, false, "x"},
        {"not json at all", false, false, std::nullopt},
        {"", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        EXPECT_EQ(ui::cash_sale_popup_bridge_desktop::isTransactionWindow(c.argument), c.listedAsTransaction);
        const auto id = service->createWindow(c.argument);
        ASSERT_TRUE(id);
        // Relies on createWindow having run the new window's entry before it returns; otherwise
        // the back of apps would still be the previous row's app. Earlier windows stay open while
        // the loop goes on.
        BridgeApp& app = window();
        ASSERT_TRUE(waitUntil([&] { return app.ready; }));
        EXPECT_EQ(app.bridge.thisWindow()->id, *id);
        EXPECT_EQ(app.bridge.runsTransactionWindow(), c.runsTransaction);
        EXPECT_EQ(app.bridge.latestSnapshotJson(), c.snapshot);

        // Only a transaction window takes the host's window events.
        engine::MethodChannel host(windowEngines.at(*id)->messenger(), ui::cash_sale_popup_bridge_desktop::kControlsChannel);
        // Four events are sent but at most three are expected on the stream: maximize does not
        // reach it even in a transaction window.
        for (const char* method : {"minimize", "maximize", "restore", "close"}) host.invokeMethod(method);
        bool answered = false;
        // Where the expected list is empty there is no arrival to wait for. This extra call marks
        // the end instead: a response of whatever kind counts, and the few event rounds after it
        // let late deliveries show up.
        host.invokeMethod("flush", {}, [&](const engine::MethodResponse&) { answered = true; });
        ASSERT_TRUE(waitUntil([&] { return answered; }));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(app.controls, c.runsTransaction ? QStringList({"minimize", "restore", "close"}) : QStringList());
    }
}

}  // namespace quorvel_app::pos
