#include "host/host_window.h"
#include "host/program_info.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/host/program/test_app.h"
#include "tests/support/temp_environment.h"

// Its own test program: ending the event loop the way the program does
// (QCoreApplication::exit) stops every later event loop of the process.

using namespace host;
using host_testing::TestAppRecord;

TEST(HostWindow, ClosingTheMainWindowEndsTheLoopEvenWithATransactionWindow) {
    testing_support::TempEnvironment environment;
    auto apps = std::make_shared<std::vector<std::shared_ptr<TestAppRecord>>>();
    EngineProject project;
    project.entry = host_testing::testAppEntry(apps);
    auto window = std::make_unique<HostWindow>(project);
    ASSERT_TRUE(window->create(kMainWindowTitle, kMainWindowOrigin, kMainWindowSize));
    window->setQuitOnClose(true);
    const auto transaction = window->windows()->createWindow(QStringLiteral(R"({"type":"stallwick_transaction"})"));
    ASSERT_TRUE(transaction);
    window->windows()->showWindow(*transaction);

    QEventLoop loop;
    QTimer::singleShot(0, [&] { window->window()->close(); });
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.exit(7); });
    guard.start(5000);
    EXPECT_EQ(loop.exec(), 0);
    window.reset();  // ends both engines
    SUCCEED();
}

