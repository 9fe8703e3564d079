#include "app/accounts/app_update_controller.h"

#include "tests/app/accounts/app_update_test_server.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel_app::accounts {

namespace {

using namespace std::chrono_literals;
using testing_support::FakeClock;
using testing_support::runTask;
using testing_support::waitUntil;
using update_test::LocalNetwork;
using update_test::ScriptedServer;
namespace io = app_update_service_io;

// Reports no error for any file, so a download refused in these tests is refused by the code
// around the verifier.
class PassingVerifier final : public io::InstallerVerifier {
public:
    std::optional<QString> verify(const QString&, const QString&) override { return std::nullopt; }
};

// Counts the calls and starts nothing. The comma expressions raise the counter first and then give
// the fixed result, 99 or true.
class CountingLauncher final : public io::InstallerLauncher {
public:
    qint64 startInstallerAfterExit(const QString&, const QString&, qint64) override { return ++started, 99; }
    bool openInBrowser(const QUrl&) override { return ++opened, true; }
    int started = 0;
    int opened = 0;
};

class AppUpdateControllerTest : public ::testing::Test {
protected:
    // The network needs the server's port, so the server member must stay declared before it.
    AppUpdateControllerTest() : network(server.port()) {
        context.settings.updateManifestHost = QStringLiteral("updates.example.com");
        context.settings.trustedInstallerHosts = {QStringLiteral("dl.example.com")};
        context.settings.installerPublisherName = QStringLiteral("Quorvel Test Ltd");
        context.clock = &clock;
        context.network = &network;
        context.verifier = &verifier;
        context.launcher = &launcher;
        context.stagingFolder = staging.path();
    }

    // Builds a controller wired to the fixture's recorders. The counters belong to the fixture, so
    // they carry over to the next controller unless the test resets them.
    std::unique_ptr<AppUpdateController> make() {
        auto controller = std::make_unique<AppUpdateController>(
            context, notifier,
            AppUpdateController::Setup{.closeApplication = [this] { ++closeRequests; },
                                       .persistBeforeClose = [this]() -> QCoro::Task<bool> {
                                           ++persists;
                                           // Read when the save runs, so a test can still change
                                           // the result after make().
                                           co_return saveSucceeds;
                                       }});
        // The lambda has no receiver object, so the connection lasts as long as the controller.
        // The tests hold the controller in a local variable, which is gone before the fixture it
        // writes to.
        QObject::connect(controller.get(), &AppUpdateController::changed, [this] { ++redraws; });
        controller->setDialogs(&dialogs);
        return controller;
    }

    // Sets the manifest that the next check reads. The arguments go into the JSON unescaped, so
    // they must not contain quotes or backslashes. An empty url still announces the version but
    // offers no download.
    void offer(const QByteArray& version, const QByteArray& url) {
        server.route(QStringLiteral("/desktop-update.json"),
                     ScriptedServer::response(200, "{\"version\":\"" + version + "\",\"downloadUrl\":\"" + url +
                                                       "\",\"releaseNotes\":\"Notes\"}"));
    }

    ScriptedServer server;
    LocalNetwork network;
    FakeClock clock;
    PassingVerifier verifier;
    CountingLauncher launcher;
    QTemporaryDir staging;
    io::UpdateIo context;

    // The card's dialogs, recording what they were asked to show.
    struct Dialogs final : AppUpdateDialogs {
        explicit Dialogs(AppUpdateControllerTest& test) : test(test) {}
        QCoro::Task<bool> confirm(QString title, QString) override {
            test.confirmTitles.append(title);
            const bool accepted = test.answer;
            co_return accepted;
        }
        void showProgress(const AppUpdateProgress& p) override {
            // Joins text and percentage so that one comparison covers both. When the fraction is
            // unknown nothing follows the bar, as in "Connecting to the update server...|".
            test.progressMessages.append(p.message + QLatin1Char('|') + p.percentText());
        }
        void closeProgress() override { ++test.progressClosed; }
        void showFailure(const QString& title, const QString& text, std::function<QCoro::Task<bool>()> open) override {
            test.failures.append(title + QLatin1Char('|') + text);
            // Kept so that a test can take the browser route itself. It is empty when the
            // controller offers no such route.
            test.openInBrowser = std::move(open);
        }
        AppUpdateControllerTest& test;
    };

    bool answer = true;
    int redraws = 0;
    int progressClosed = 0;
    int closeRequests = 0;
    int persists = 0;
    bool saveSucceeds = true;
    QStringList messages;
    // Built from the message list, so it must stay declared after it.
    testing_support::RecordingNotifier notifier{messages};
    Dialogs dialogs{*this};
    QStringList confirmTitles;
    QStringList progressMessages;
    QStringList failures;
    std::function<QCoro::Task<bool>()> openInBrowser;
};

TEST_F(AppUpdateControllerTest, CheckOutcomesSetTheBadgeStatusAndMessages) {
    auto controller = make();
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Update status has not been checked."));
    EXPECT_EQ(AppUpdateController::currentVersionLine(), QStringLiteral("Current version 1.0.36+36"));

    // Silent start-up check that finds nothing: only the status line says so.
    server.route(QStringLiteral("/desktop-update.json"), ScriptedServer::response(404, "none"));
    runTask(controller->checkForAppUpdate());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(controller->appUpdateCheckFailed());
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Unable to check for updates right now."));

    // The response still fails, but with true passed the failure is also reported as a message.
    runTask(controller->checkForAppUpdate(true));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Unable to check for updates right now.")});

    // The manifest names the running version with a leading "v", which must still compare as
    // equal.
    offer("v1.0.36+36", "");
    runTask(controller->checkForAppUpdate(true));
    EXPECT_FALSE(controller->hasAvailableAppUpdate());
    EXPECT_EQ(messages.last(), QStringLiteral("This app is up to date."));
    EXPECT_EQ(controller->statusLine(), QStringLiteral("This app is up to date."));

    // A newer version shows in the status line only. The list is cleared first so that the check
    // for no message does not see the earlier ones.
    offer("1.0.37", "");
    messages.clear();
    runTask(controller->checkForAppUpdate(true));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(controller->hasAvailableAppUpdate());
    EXPECT_EQ(controller->statusLine(), QStringLiteral("Version 1.0.37 is available."));
    EXPECT_FALSE(controller->showsDownloadButton());  // no download address
    EXPECT_FALSE(controller->isCheckingForAppUpdate());
    EXPECT_EQ(controller->checkButtonText(), QStringLiteral("Check for updates"));
}

TEST_F(AppUpdateControllerTest, CancellingTheConfirmationChangesNothing) {
    offer("1.0.37", "https://dl.example.com/QuorvelPOS-Setup-1.0.37.exe");
    auto controller = make();
    runTask(controller->checkForAppUpdate());
    ASSERT_TRUE(controller->showsDownloadButton());
    answer = false;
    // The check may have redrawn already, so only redraws after this point count against the
    // cancelled download.
    const int before = redraws;
    runTask(controller->downloadAvailableAppUpdate());
    EXPECT_EQ(confirmTitles, QStringList{QStringLiteral("Install Quorvel POS 1.0.37?")});
    EXPECT_FALSE(controller->isDownloadingAppUpdate());
    EXPECT_EQ(redraws, before);
    EXPECT_TRUE(progressMessages.isEmpty());
    EXPECT_EQ(server.requested().size(), 1);  // the manifest only
}

TEST_F(AppUpdateControllerTest, FailedDownloadShowsTheFailureDialog) {
    // The host is on the trusted list and the other tests use it with https, so the plain http
    // scheme is what gets this link refused.
    offer("1.0.37", "http://dl.example.com/QuorvelPOS-Setup-1.0.37.exe");
    auto controller = make();
    runTask(controller->checkForAppUpdate());
    runTask(controller->downloadAvailableAppUpdate());
    // Only the connecting message appears: the refusal comes before any download progress is
    // reported.
    EXPECT_EQ(progressMessages, QStringList{QStringLiteral("Connecting to the update server...|")});
    EXPECT_EQ(progressClosed, 1);
    EXPECT_FALSE(controller->isDownloadingAppUpdate());
    EXPECT_EQ(failures, QStringList{QStringLiteral("Automatic update could not continue|The update link is not trusted."
                                                   "\n\nYou can try again, or open the verified installer in your "
                                                   "browser.")});
    ASSERT_TRUE(openInBrowser);
    EXPECT_FALSE(runTask(openInBrowser()));  // untrusted: the dialog stays open
    EXPECT_EQ(launcher.opened, 0);
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(AppUpdateControllerTest, VerifiedDownloadClosesTheAppAfterAPause) {
    offer("1.0.37", "https://dl.example.com/QuorvelPOS-Setup-1.0.37.exe");
    QByteArray body("MZ");
    // Pads the body to 2 + (2 * 1048576 - 2) = 2097152 bytes, which the progress text shows as 2.0
    // MB. "MZ" is how a Windows executable begins.
    body.append(QByteArray(2 * 1048576 - 2, 'x'));
    server.route(QStringLiteral("/QuorvelPOS-Setup-1.0.37.exe"), ScriptedServer::response(200, body));
    auto controller = make();
    runTask(controller->checkForAppUpdate());

    bool done = false;
    // The lambda captures nothing and takes its state as parameters, because a coroutine copies
    // parameters into its frame, while captures stay in the closure and must outlive every
    // suspension.
    auto run = [](AppUpdateController* c, bool* finished) -> QCoro::Task<> {
        co_await c->downloadAvailableAppUpdate();
        *finished = true;
    };
    // Started without runTask, which would wait for an end that cannot come until this test
    // advances the clock.
    auto running = run(controller.get(), &done);
    // By the time the launcher has been called, progress has been reported, so last() in the next
    // wait has an element to read.
    ASSERT_TRUE(waitUntil([&] { return launcher.started == 1; }));
    ASSERT_TRUE(waitUntil([&] { return progressMessages.last().startsWith(QStringLiteral("Update verified")); }));
    EXPECT_EQ(progressMessages.last(), QStringLiteral("Update verified. Closing Quorvel POS to start Setup...|100%"));
    EXPECT_TRUE(progressMessages.contains(QStringLiteral("Downloading 2.0 of 2.0 MB...|100%")));
    // Setup has been handed to the launcher, but the pause is not over: the download still counts
    // as running and no close has been requested.
    EXPECT_TRUE(controller->isDownloadingAppUpdate());
    EXPECT_EQ(controller->downloadButtonText(), QStringLiteral("Downloading update..."));
    EXPECT_EQ(closeRequests, 0);

    // The pause follows the fake clock, so moving it by 1400 ms ends the wait without real
    // sleeping.
    clock.advance(1400ms);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(progressClosed, 1);
    EXPECT_FALSE(controller->isDownloadingAppUpdate());
    EXPECT_TRUE(failures.isEmpty());
}

TEST(AppUpdateProgressText, MegabytesAndPercent) {
    // A megabyte is 1048576 bytes here: 1572864 / 1048576 = 1.5 and 3145728 / 1048576 = 3.0.
    EXPECT_EQ(AppUpdateController::downloadMessage(1572864, 3145728), QStringLiteral("Downloading 1.5 of 3.0 MB..."));
    // 104858 bytes is just over a tenth of a megabyte. Without a total the "of" part is left out.
    EXPECT_EQ(AppUpdateController::downloadMessage(104858, std::nullopt), QStringLiteral("Downloading 0.1 MB..."));
    // 0.426 is 42.6 %, rounded to 43. Below, 1.7 is capped at 100 % and a missing fraction gives
    // empty text.
    EXPECT_EQ((AppUpdateProgress{0.426, {}}.percentText()), QStringLiteral("43%"));
    EXPECT_EQ((AppUpdateProgress{1.7, {}}.percentText()), QStringLiteral("100%"));
    EXPECT_EQ((AppUpdateProgress{std::nullopt, {}}.percentText()), QString());
}

TEST_F(AppUpdateControllerTest, ADownloadThatFailsVerificationIsNeverOfferedThroughTheBrowser) {
    offer("1.0.37", "https://dl.example.com/QuorvelPOS-Setup-1.0.37.exe");
    // Same size and address as the accepted download; only the first two bytes differ, so they
    // alone cause the refusal.
    QByteArray body("PK");
    body.append(QByteArray(2 * 1048576 - 2, 'x'));
    server.route(QStringLiteral("/QuorvelPOS-Setup-1.0.37.exe"), ScriptedServer::response(200, body));
    auto controller = make();
    runTask(controller->checkForAppUpdate());
    runTask(controller->downloadAvailableAppUpdate());
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(QStringLiteral("The downloaded file is not a valid Windows installer.")));
    EXPECT_FALSE(failures.first().contains(QStringLiteral("verified")));
    // Unlike the refused link, which still hands the dialog a function to call, a file that failed
    // its check comes with none.
    EXPECT_FALSE(openInBrowser);
    EXPECT_EQ(launcher.started, 0);
}

TEST_F(AppUpdateControllerTest, TheAppStaysOpenWhenPendingChangesCannotBeSaved) {
    offer("1.0.37", "https://dl.example.com/QuorvelPOS-Setup-1.0.37.exe");
    QByteArray body("MZ");
    body.append(QByteArray(2 * 1048576 - 2, 'x'));
    server.route(QStringLiteral("/QuorvelPOS-Setup-1.0.37.exe"), ScriptedServer::response(200, body));
    // Both outcomes run on one fixture, so each round resets what the previous one recorded.
    // Otherwise the old "Update verified" message would end the wait below too early.
    for (const bool saved : {false, true}) {
        saveSucceeds = saved;
        persists = 0;
        closeRequests = 0;
        messages.clear();
        progressMessages.clear();
        auto controller = make();
        runTask(controller->checkForAppUpdate());
        bool done = false;
        auto run = [](AppUpdateController* c, bool* finished) -> QCoro::Task<> {
            co_await c->downloadAvailableAppUpdate();
            *finished = true;
        };
        auto running = run(controller.get(), &done);
        ASSERT_TRUE(waitUntil([&] {
            // The list was just cleared, and last() must not be called on an empty list.
            return !progressMessages.isEmpty() && progressMessages.last().startsWith(QStringLiteral("Update verified"));
        }));
        clock.advance(1400ms);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(persists, 1);
        // A failed save leaves the app open with the unsaved message, and a good one closes it
        // once without that message. The save is tried once in both cases, and the download state
        // ends either way.
        EXPECT_EQ(closeRequests, saved ? 1 : 0);
        EXPECT_EQ(messages.contains(AppUpdateController::kUnsavedBeforeUpdate), !saved);
        EXPECT_FALSE(controller->isDownloadingAppUpdate());
    }
}

}  // namespace

}  // namespace quorvel_app::accounts
