/*
 * Checks the program from the window helpers up to the started executable. The Win32Window tests
 * call static functions with a DPI or an environment value and need no running app. The HostWindow
 * tests start an engine with a small linked-in app, whose record shows what the host passed to it.
 * The Program tests cover the command line: one runs the real executable as a child process, the
 * other calls the argument conversion directly.
 */
#include "host/command_line.h"
#include "host/host_window.h"
#include "host/program_info.h"
#include "host/win32_window.h"
#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/channels/core_channel_delegate.h"
#include "platform/multi_window/multi_window_client.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>

#include <gtest/gtest.h>

#include "tests/host/program/test_app.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

using namespace host;
using host_testing::TestAppRecord;

namespace {

// A host window whose app is the recording test app. Nothing starts until a test calls create().
// Members are destroyed in reverse order, so the window and its engine go before the records and
// the temporary environment they run in.
struct MainWindow {
    testing_support::TempEnvironment environment;
    // Shared with the app entry, which appends one record for each engine it is started in.
    std::shared_ptr<std::vector<std::shared_ptr<TestAppRecord>>> apps =
        std::make_shared<std::vector<std::shared_ptr<TestAppRecord>>>();
    std::unique_ptr<HostWindow> window;

    explicit MainWindow(QStringList arguments = {}) {
        EngineProject project;
        project.arguments = std::move(arguments);
        project.entry = host_testing::testAppEntry(apps);
        window = std::make_unique<HostWindow>(project);
    }
};

}  // namespace

TEST(Win32Window, ScalesItsGeometryByTheMonitorsDpi) {
    struct Case {
        int dpi;
        QRect expected;
    };
    // 96 dpi is the unscaled case. At 120 dpi the factor is 1.25: 1280x720 becomes 1600x900, and
    // the origin 10 becomes 12.5, expected as 12 because the fraction is dropped.
    for (const Case& c : {Case{96, QRect(10, 10, 1280, 720)}, Case{120, QRect(12, 12, 1600, 900)},
                          Case{144, QRect(15, 15, 1920, 1080)}}) {
        EXPECT_EQ(Win32Window::scaledGeometry(kMainWindowOrigin, kMainWindowSize, c.dpi), c.expected) << c.dpi;
    }
}

TEST(Win32Window, WindowIconsAreDrawnForTheMonitorsDpi) {
    struct Case {
        int dpi;
        WindowIconSizes sizes;
    };
    QWidget window;
    // The small and big icons start at 16 and 32 pixels and grow with dpi / 96. At 168 dpi the
    // factor is 1.75, which gives 28 and 56.
    for (const Case& c : {Case{96, {16, 32}}, Case{120, {20, 40}}, Case{144, {24, 48}}, Case{168, {28, 56}}}) {
        EXPECT_EQ(Win32Window::applyWindowIcons(&window, c.dpi), c.sizes) << c.dpi;
        const QList<QSize> sizes = window.windowIcon().availableSizes();
        // The icon has to offer exactly these sizes, not merely a near one that would be rescaled
        // when drawn.
        EXPECT_TRUE(sizes.contains(QSize(c.sizes.small, c.sizes.small))) << c.dpi;
        EXPECT_TRUE(sizes.contains(QSize(c.sizes.big, c.sizes.big))) << c.dpi;
    }
    // The icon group of the program file: twelve sizes, drawn, not blank.
    const QIcon group = programIcon();
    EXPECT_EQ(group.availableSizes().size(), 12);
    const QImage big = programIconImage(256).toImage();
    EXPECT_EQ(big.pixelColor(128, 64), QColor(Qt::white)) << "the awning's edge shows on the square";
    // A QColor made from a plain RGB number is opaque, so a transparent pixel of the same colour
    // would fail too.
    EXPECT_EQ(big.pixelColor(128, 128), QColor(0x2563EB));
}

TEST(Win32Window, TheTitleBarFollowsTheDesktopSetting) {
    const QByteArray previous = qgetenv("QUORVEL_APPS_USE_LIGHT_THEME");
    QWidget window;
    struct Case {
        const char* value;
        std::optional<bool> dark;
    };
    // "0" comes twice to show that the title bar can turn dark again after light. "2" shows that a
    // number other than 0 counts as light, and it leaves the property false for the check of the
    // unreadable value below.
    for (const Case& c : {Case{"0", true}, Case{"1", false}, Case{"0", true}, Case{"2", false}}) {
        qputenv("QUORVEL_APPS_USE_LIGHT_THEME", c.value);
        EXPECT_EQ(Win32Window::applyTitleBarTheme(&window), c.dark) << c.value;
        EXPECT_EQ(window.property(Win32Window::kDarkTitleBarProperty).toBool(), *c.dark);
    }
    qputenv("QUORVEL_APPS_USE_LIGHT_THEME", "not a number");
    EXPECT_EQ(Win32Window::applyTitleBarTheme(&window), std::nullopt);
    EXPECT_FALSE(window.property(Win32Window::kDarkTitleBarProperty).toBool()) << "an unreadable value changes nothing";
    // qgetenv returns a null array for an unset variable; removing it again keeps later tests from
    // seeing a value that was not there before.
    if (previous.isNull())
        qunsetenv("QUORVEL_APPS_USE_LIGHT_THEME");
    else
        qputenv("QUORVEL_APPS_USE_LIGHT_THEME", previous);
}

TEST(HostWindow, ShowsTheMainWindowOnceTheAppHasDrawn) {
    MainWindow main({QStringLiteral("--first"), QStringLiteral("zwei ü")});
    ASSERT_TRUE(main.window->create(kMainWindowTitle, kMainWindowOrigin, kMainWindowSize));
    QWidget* frame = main.window->window();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Quorvel POS"));
    EXPECT_TRUE(frame->screen()->availableGeometry().contains(frame->geometry()));
    EXPECT_FALSE(frame->isVisible()) << "hidden until the first frame";
    // The record exists as soon as create() returns, so the app is started inside that call while
    // its window is still hidden.
    ASSERT_EQ(main.apps->size(), 1u);
    EXPECT_EQ(main.apps->front()->arguments, (QStringList{QStringLiteral("--first"), QStringLiteral("zwei ü")}));
    // The first frame needs the event loop, so visibility is waited for here and not checked at
    // once.
    EXPECT_TRUE(testing_support::waitUntil([&] { return frame->isVisible(); }));
    EXPECT_EQ(main.window->content(), main.window->engine()->view());
    EXPECT_FALSE(frame->windowIcon().isNull());
}

TEST(HostWindow, ItsEngineHasTheNativePlugins) {
    MainWindow main;
    ASSERT_TRUE(main.window->create(kMainWindowTitle, kMainWindowOrigin, kMainWindowSize));
    // This is the messenger the app itself was given, so the calls below take the same way to the
    // host as the app's own. It is a bare pointer into the engine, usable only while the window
    // lives.
    engine::BinaryMessenger& app = *main.apps->front()->messenger;

    // The core bridge answers the app's cloud client.
    cloud_client::AppClient clouds(std::make_shared<cloud_client::CoreChannelDelegate>(app));
    // Only an answer without an error is required; the list itself may hold anything.
    EXPECT_NO_THROW(testing_support::runTask(clouds.listApps()));
    // The multi-window service knows this engine as the main window.
    const multi_window::WindowInfo self = testing_support::runTask(multi_window::MultiWindowClient(app).currentWindow());
    EXPECT_EQ(self.id, 0);
}

TEST(HostWindow, AnAppThatCannotStartFailsTheWindow) {
    EngineProject project;
    // No entry is set, so the app would have to come from this directory, which does not exist.
    project.dataDirectory = QStringLiteral("/nonexistent/data");
    HostWindow window(project);
    EXPECT_FALSE(window.create(kMainWindowTitle, kMainWindowOrigin, kMainWindowSize));
    EXPECT_FALSE(window.startError().isEmpty());
}

TEST(Program, ReportsItsVersionWithoutADisplay) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables Qt has no display to connect to, so the version must be printed
    // without needing one.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(QLatin1String(name));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(QUORVEL_PROGRAM), {QStringLiteral("--version")});
    // Also false when the program could not be started, which stops the test before it reads an
    // exit code that means nothing.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardOutput()).trimmed(),
              QStringLiteral("Quorvel POS 1.0.36+36 (Quorvel Apps)"));
}

TEST(Program, TheAppReceivesTheArgumentsAsGivenQtOptionsIncluded) {
    // Kept in a named variable because argv below only points into its bytes.
    const QByteArray accented = QStringLiteral("caf\u00e9").toUtf8();
    // QApplication takes options such as -reverse, -style and -session out of the arguments it is
    // given; the app must still see them.
    const char* argv[] = {"QuorvelPOS", "-reverse", "-style", "fusion", "-session", "s1", "--plain", accented.constData()};
    const QStringList expected{QStringLiteral("-reverse"), QStringLiteral("-style"), QStringLiteral("fusion"),
                               QStringLiteral("-session"), QStringLiteral("s1"),      QStringLiteral("--plain"),
                               QStringLiteral("caf\u00e9")};
    // Eight entries go in and seven come out: the program name is dropped and the order kept. The
    // array has no closing null, so the count alone limits the reading.
    EXPECT_EQ(host::commandLineArgumentsUtf8(8, argv), expected);
    // With only the program name counted, nothing is left to pass on.
    EXPECT_TRUE(host::commandLineArgumentsUtf8(1, argv).isEmpty());
}
