#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "platform/multi_window/multi_window_service.h"
#include "tests/support/run_task.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace quorvel_app::pos {

using engine::EncodableValue;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The main window shows the home page: its sign-in screen at the start.
bool showsHomePage(engine::Engine& engine) {
    return engine.view() && engine.view()->findChild<QWidget*>(QStringLiteral("loginScreen"));
}

// The business name the transaction window's page shows from its snapshot.
QString windowBusiness(engine::Engine& engine) {
    auto* label = engine.view() ? engine.view()->findChild<QLabel*>(QStringLiteral("popupBusinessName")) : nullptr;
    return label ? label->text() : QString();
}

// A host-side call on the window channel of one engine, straight to its app.
void sendToApp(engine::Engine& engine, const QString& method, const QString& text) {
    EXPECT_EQ(runTask(engine::MethodChannel(engine.messenger(), ui::cash_sale_popup_bridge_desktop::kWindowChannel)
                          .call(method, EncodableValue(text))),
              EncodableValue(true));
}

}  // namespace

// The real data/libapp.so, loaded once, runs two instances in one process:
// the main window's and a transaction window's. What one instance is told
// must not show up in the other.
TEST(AppLibrary, TwoEnginesInOneProcessKeepTheirOwnState) {
    multi_window::ServiceOptions options;
    options.dataDirectory = QStringLiteral(QUORVEL_TEST_DATA_DIR);
    multi_window::MultiWindowService service(options);

    engine::EngineOptions mainOptions;
    mainOptions.dataDirectory = options.dataDirectory;
    QString error;
    auto mainEngine = engine::Engine::create(mainOptions, &error);
    ASSERT_TRUE(mainEngine) << error.toStdString();
    service.registerWithRegistrar(mainEngine->registrarForPlugin(multi_window::MultiWindowService::kPluginName));
    ASSERT_TRUE(mainEngine->run(&error)) << error.toStdString();

    const auto id = service.createWindow(
        ui::cash_sale_popup_bridge_desktop::transactionWindowArguments(QStringLiteral(R"({"businessName":"Window Shop"})")),
        &error);
    ASSERT_TRUE(id) << error.toStdString();
    engine::Engine& windowEngine = *service.engine(*id);

    ASSERT_TRUE(waitUntil([&] { return showsHomePage(*mainEngine); }));
    ASSERT_TRUE(waitUntil([&] { return windowBusiness(windowEngine) == "Window Shop"; }))
        << windowBusiness(windowEngine).toStdString();

    sendToApp(*mainEngine, "snapshot", R"({"businessName":"Main Shop"})");

    // Make each instance redraw from its own state.
    sendToApp(windowEngine, "feedback", "{}");
    sendToApp(*mainEngine, "action", "{}");
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(windowBusiness(windowEngine), "Window Shop");
    EXPECT_TRUE(showsHomePage(*mainEngine));

    // Ending one instance leaves the other working.
    delete service.window(*id);
    ASSERT_TRUE(waitUntil([&] { return service.windows().isEmpty(); }));
    sendToApp(*mainEngine, "snapshot", "after");
    EXPECT_TRUE(showsHomePage(*mainEngine));
}

}  // namespace quorvel_app::pos
