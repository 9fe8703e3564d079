#include "host/host_window.h"
#include "host/program_info.h"
#include "platform/cloud_sdk/app.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

// The program as it starts: the real app library in the main window and in
// a transaction window.

using namespace host;
using testing_support::waitUntil;

namespace {

// Widgets of the app library are found by class name: the library keeps its
// own copy of their type information.
bool holds(QWidget* view, const char* className) {
    if (!view) return false;
    for (QWidget* child : view->findChildren<QWidget*>())
        if (qstrcmp(child->metaObject()->className(), className) == 0) return true;
    return false;
}

QString orderText(QWidget* view) {
    auto* label = view ? view->findChild<QLabel*>(QStringLiteral("popupOrderText")) : nullptr;
    return label ? label->text() : QString();
}

}  // namespace

TEST(ProgramStartup, TheMainWindowStartsTheCloudThenOpensTheRootInLight) {
    testing_support::TempEnvironment environment;
    EngineProject project;
    project.dataDirectory = QStringLiteral(QUORVEL_TEST_DATA_DIR);
    HostWindow window(project);
    ASSERT_TRUE(window.create(kMainWindowTitle, kMainWindowOrigin, kMainWindowSize)) << window.startError().toStdString();
    QWidget* view = window.engine()->view();

    ASSERT_TRUE(waitUntil([&] { return holds(view, "quorvel_app::QuorvelApp"); }));
    EXPECT_NE(cloud_sdk::App::getInstance(QStringLiteral("[DEFAULT]")), nullptr) << "the app started the cloud";
    EXPECT_TRUE(waitUntil([&] { return !holds(view, "quorvel_app::SplashScreen"); })) << "the splash is gone";
    EXPECT_TRUE(holds(view, "quorvel_app::QuorvelHomePage")) << "the home page is the main window's page";
    EXPECT_TRUE(waitUntil([&] { return window.window()->isVisible(); }));

    // A transaction window opens its page at once, without splash or cloud start.
    const auto id = window.windows()->createWindow(
        QStringLiteral(R"({"type":"stallwick_transaction","snapshot":"{\"useLightTheme\":true}"})"));
    ASSERT_TRUE(id);
    QWidget* transactionView = window.windows()->engine(*id)->view();
    ASSERT_TRUE(waitUntil([&] { return holds(transactionView, "quorvel_app::QuorvelApp"); }));
    EXPECT_FALSE(holds(transactionView, "quorvel_app::StartupApp"));
    EXPECT_TRUE(holds(transactionView, "quorvel_app::pos::ui::CashSalePopupPage"));
    EXPECT_EQ(orderText(transactionView), QStringLiteral("New sale • 0 items"));
}
