/*
 * Tests how a transaction window and the app inside it keep each other informed. One method
 * channel serves both directions: the host calls the app when the window is closed, minimised or
 * restored, and the app may call the host to ask for a restore. The fixture creates the main
 * window first and the transaction window through its window service, then offers a helper for
 * each direction.
 */
#include "host/host_window.h"
#include "host/program_info.h"
#include "host/transaction_window_hook.h"
#include "platform/engine/method_channel.h"

#include <gtest/gtest.h>

#include "tests/host/program/test_app.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

using namespace host;
using host_testing::TestAppRecord;

namespace {

// The main window with one transaction window created by the service.
struct TransactionFixture {
    testing_support::TempEnvironment environment;
    std::shared_ptr<std::vector<std::shared_ptr<TestAppRecord>>> apps =
        std::make_shared<std::vector<std::shared_ptr<TestAppRecord>>>();
    // Declared after the environment and the records, so the host and its engines are destroyed
    // before them.
    std::unique_ptr<HostWindow> host;
    qint64 id = 0;
    QWidget* window = nullptr;
    std::shared_ptr<TestAppRecord> app;

    TransactionFixture() {
        EngineProject project;
        project.entry = host_testing::testAppEntry(apps);
        host = std::make_unique<HostWindow>(project);
        // EXPECT and not ASSERT, because the fatal macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(host->create(kMainWindowTitle, kMainWindowOrigin, kMainWindowSize));
        id = host->windows()->createWindow(QStringLiteral(R"({"type":"stallwick_transaction","snapshot":null})"))
                 .value_or(-1);
        window = host->windows()->window(id);
        // Both engines run the same entry and append in order of starting, so the last record
        // belongs to the transaction window and the first to the main window.
        app = apps->back();
    }

    // Waits until the calls match the whole list, in order and number. An extra or missing call
    // keeps them unequal and ends in false after two seconds.
    bool received(const QStringList& expected) {
        return testing_support::waitUntil([&] { return app->controls == expected; }, std::chrono::seconds(2));
    }
    // Calls the host as the app would and waits for the answer. If none comes, the expectation has
    // already failed the test, and notImplemented only gives the caller something to return.
    engine::MethodResponse callHost(const QString& method) {
        std::optional<engine::MethodResponse> response;
        engine::MethodChannel(*app->messenger, QString::fromLatin1(multi_window::kTransactionControlsChannel))
            .invokeMethod(method, {}, [&](const engine::MethodResponse& r) { response = r; });
        EXPECT_TRUE(testing_support::waitUntil([&] { return response.has_value(); }));
        return response.value_or(engine::MethodResponse::notImplemented());
    }
};

}  // namespace

TEST(TransactionWindow, EveryCreatedWindowIsTitledAsATransactionWindow) {
    TransactionFixture f;
    ASSERT_NE(f.window, nullptr);
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("Quorvel POS - Transaction"));
    // Created without a snapshot, unlike the fixture's window; the title must not depend on it.
    const auto second = f.host->windows()->createWindow(QStringLiteral(R"({"type":"stallwick_transaction"})"));
    ASSERT_TRUE(second);
    EXPECT_EQ(f.host->windows()->window(*second)->windowTitle(), QStringLiteral("Quorvel POS - Transaction"));
}

TEST(TransactionWindow, TheCloseButtonOnlyHidesTheWindowAndTellsTheApp) {
    TransactionFixture f;
    f.host->windows()->showWindow(f.id);
    ASSERT_TRUE(f.window->isVisible());
    f.window->close();
    EXPECT_FALSE(f.window->isVisible());
    EXPECT_EQ(f.host->windows()->window(f.id), f.window) << "the window and its engine stay";
    EXPECT_TRUE(f.received({QStringLiteral("close")}));

    // Restore must also bring back a window that was hidden by closing, not only a minimised one.
    const engine::MethodResponse restored = f.callHost(QStringLiteral("restore"));
    EXPECT_TRUE(restored.isSuccess());
    EXPECT_TRUE(f.window->isVisible());
}

TEST(TransactionWindow, MinimisingAndRestoringAreReported) {
    TransactionFixture f;
    f.host->windows()->showWindow(f.id);

    // The window system reports each change (the test platform cannot
    // minimise, so the reports are made here).
    // overrideWindowState is how a window system's report reaches a widget.
    auto report = [&](Qt::WindowStates state) { f.window->overrideWindowState(state); };
    // The calls are counted exactly below, so there must be just one such object on the window.
    ASSERT_EQ(f.window->findChildren<TransactionWindowState*>().size(), 1);
    report(Qt::WindowMaximized);  // not minimised before: nothing
    report(Qt::WindowMinimized);
    report(Qt::WindowMinimized);  // every minimise notification counts
    report(Qt::WindowMaximized);  // restored, to maximised
    report(Qt::WindowNoState);    // already restored: nothing
    // Five reports make three calls: none for the first, one for each of the two minimises, one
    // for leaving that state, none for the last.
    EXPECT_TRUE(f.received({QStringLiteral("minimize"), QStringLiteral("minimize"), QStringLiteral("restore")}))
        << f.app->controls.join(QLatin1Char(',')).toStdString();
}

TEST(TransactionWindow, TheAppMayOnlyAskForRestore) {
    TransactionFixture f;
    f.host->windows()->showWindow(f.id);
    f.window->setWindowState(Qt::WindowMinimized);

    EXPECT_TRUE(f.callHost(QStringLiteral("restore")).isSuccess());
    // Tests the single flag, since a window state can combine several.
    EXPECT_FALSE(f.window->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(f.window->isVisible());

    // The host sends these two names to the app on this channel; coming from the app they must be
    // refused and leave the window showing.
    EXPECT_TRUE(f.callHost(QStringLiteral("close")).isNotImplemented());
    EXPECT_TRUE(f.callHost(QStringLiteral("minimize")).isNotImplemented());
    EXPECT_TRUE(f.window->isVisible());
}
