// The main window and a till window open with their whole frame (title bar
// and borders) on the screen. Run on the test platform's one screen and, as
// host_tests_screens, on a 1280x720 and a 1920x1080 screen side by side.

#include "host/host_window.h"
#include "host/program_info.h"
#include "host/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "tests/host/program/test_app.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

using namespace host;

namespace {

std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace

TEST(ScreenFit, AFrameIsMovedAndCutIntoTheArea) {
    struct Case {
        QRect frame;
        QRect area;
        QRect fitted;
    };
    const QRect small(0, 0, 1280, 720);
    const QRect right(1280, 0, 1920, 1080);
    const Case cases[] = {
        {QRect(10, 10, 1280, 720), small, QRect(0, 0, 1280, 720)},        // as large as the screen
        {QRect(10, 10, 1300, 760), small, QRect(0, 0, 1280, 720)},        // larger: cut
        {QRect(10, 10, 1280, 720), right, QRect(1280, 10, 1280, 720)},    // left of the screen: moved in
        {QRect(1290, 10, 1280, 720), right, QRect(1290, 10, 1280, 720)},  // inside already: as asked
        {QRect(2900, 900, 600, 400), right, QRect(2600, 680, 600, 400)},  // past the right and bottom edges
        {QRect(100, 30, 400, 300), QRect(0, 28, 1280, 692), QRect(100, 30, 400, 300)},  // below a panel
        {QRect(100, 0, 400, 300), QRect(0, 28, 1280, 692), QRect(100, 28, 400, 300)},   // under a panel
    };
    for (const Case& c : cases) EXPECT_EQ(text(fitInside(c.frame, c.area)), text(c.fitted)) << text(c.frame);
}

TEST(ScreenFit, TheMainAndTillWindowsOpenWithTheirFramesOnEveryScreen) {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        SCOPED_TRACE("on " + text(area));
        testing_support::TempEnvironment environment;
        auto apps = std::make_shared<std::vector<std::shared_ptr<host_testing::TestAppRecord>>>();
        EngineProject project;
        project.entry = host_testing::testAppEntry(apps);
        HostWindow main(project);
        const QPoint origin = area.topLeft() + kMainWindowOrigin;
        ASSERT_TRUE(main.create(kMainWindowTitle, origin, kMainWindowSize));
        QWidget* frame = main.window();
        ASSERT_TRUE(testing_support::waitUntil([&] { return frame->isVisible(); }));
        EXPECT_NE(frame->frameGeometry(), frame->geometry()) << "the test platform draws no frame";
        // The whole window is the size asked for where the screen has room.
        EXPECT_EQ(text(frame->frameGeometry()), text(fitInside(QRect(origin, kMainWindowSize), area)));

        const std::optional<qint64> id =
            main.windows()->createWindow(QStringLiteral(R"({"type":"stallwick_transaction","snapshot":null})"));
        ASSERT_TRUE(id);
        QWidget* till = main.windows()->window(*id);
        till->move(area.topLeft() + QPoint(200, 150));  // where a window manager might put it
        ASSERT_TRUE(main.windows()->showWindow(*id));
        ASSERT_TRUE(testing_support::waitUntil([&] { return till->isVisible(); }));
        EXPECT_TRUE(area.contains(till->frameGeometry())) << text(till->frameGeometry());
        EXPECT_EQ(till->frameGeometry().size(), frame->frameGeometry().size());
    }
}
