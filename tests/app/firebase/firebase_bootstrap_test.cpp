/*
 * Tests how the default cloud app is started and which options it starts with. A scripted host
 * delegate takes the starts, counts them, and can fail them or keep them suspended until the test
 * lets them go on; the app client under the bootstrap talks to that delegate. Time limits run on a
 * fake clock, and messages are read back from a captured log. The last test needs no host: it
 * gives made-up environments and a JSON file to the function that resolves the options.
 */
#include "app/firebase/firebase_bootstrap.h"
#include "app/firebase/firebase_runtime_options.h"
#include "platform/runtime/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

#include <coroutine>
#include <utility>

namespace quorvel_app::firebase {

using namespace quorvel_app;
using cloud_client::AppOptions;
using cloud_client::CloudApp;
using testing_support::runTask;
using namespace std::chrono_literals;

namespace {

// Collects the debug lines written while it lives.
class LogCapture {
public:
    // Qt takes a plain function pointer as handler, so the lambda can capture nothing and the
    // lines go to a static list. All instances share that list, hence the clearing here and the
    // rule of one capture at a time.
    LogCapture() {
        lines().clear();
        _previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
            lines() << line;
        });
    }
    // Puts back the handler found at construction. Until then messages reach only the list,
    // because the capturing handler does not pass them on.
    ~LogCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines() {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler _previous;
};

// The host's side of the app client, scripted per test.
class FakeAppDelegate final : public cloud_client::AppDelegate {
public:
    // What the host reports as running: a test may fill it beforehand, and a successful start adds
    // to it.
    std::vector<CloudApp> running;
    std::optional<rt::CloudException> startFailure;
    bool hang = false;
    // Counted on entry, so starts that fail or hang are included.
    int starts = 0;
    AppOptions startedWith;

    QCoro::Task<CloudApp> initializeApp(QString name, AppOptions options) override {
        ++starts;
        startedWith = options;
        if (hang) {
            Hold held{this};
            // Suspends the start until finishHang. startFailure is read only after this point, so
            // a test can still decide the outcome while the start hangs.
            co_await held;
        }
        if (startFailure) throw *startFailure;
        CloudApp app{name, options, {}};
        running.push_back(app);
        co_return app;
    }
    QCoro::Task<std::vector<CloudApp>> initializeCore() override { co_return running; }
    QCoro::Task<AppOptions> optionsFromResource() override { co_return AppOptions{}; }
    QCoro::Task<> setAutomaticDataCollectionEnabled(QString, bool) override { co_return; }
    QCoro::Task<> setAutomaticResourceManagementEnabled(QString, bool) override { co_return; }
    QCoro::Task<> deleteApp(QString) override { co_return; }

    // Lets a hung start go on (to fail), so that its frames and those of
    // whoever still waits for it end with the test.
    void releaseHang() {
        // The failure has to be set before the resume, which runs the start on at once.
        startFailure = rt::CloudException(QStringLiteral("app-deleted"), QStringLiteral("The test ended."));
        finishHang();
    }
    // Lets a hung start go on as it was set up (to succeed, unless a failure is set).
    void finishHang() {
        // The handle is taken out before it is resumed, so a second call finds nothing and cannot
        // resume a coroutine that has moved on or ended.
        if (auto held = std::exchange(_held, {})) held.resume();
    }

private:
    struct Hold {
        FakeAppDelegate* delegate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { delegate->_held = handle; }
        void await_resume() const noexcept {}
    };
    // Set only while a start is suspended. There is room for one, so a test lets no second start
    // hang beside it.
    std::coroutine_handle<> _held;
};

struct Fixture {
    // Declared before apps, which is built from it; members are initialised in the order of their
    // declaration.
    std::shared_ptr<FakeAppDelegate> host = std::make_shared<FakeAppDelegate>();
    cloud_client::AppClient apps{host};
};

AppOptions someOptions() { return FirebaseRuntimeOptions::builtInOptions(); }

}  // namespace

TEST(FirebaseBootstrap, StartsTheDefaultAppOnceAndReportsItRunning) {
    Fixture f;
    FirebaseBootstrap bootstrap(f.apps, [] { return std::optional<AppOptions>(someOptions()); });
    EXPECT_TRUE(runTask(bootstrap.initialize()));
    EXPECT_EQ(f.host->starts, 1);
    EXPECT_EQ(f.host->startedWith, someOptions());
    EXPECT_TRUE(f.apps.isDefaultAppRunning());

    EXPECT_TRUE(runTask(bootstrap.initialize()));
    EXPECT_EQ(f.host->starts, 1) << "a second call finds the app running";
}

TEST(FirebaseBootstrap, AnAppTheHostAlreadyRunsIsNotStartedAgain) {
    Fixture f;
    // The app is running before the client first asks the host, so the bootstrap can learn of it
    // only from the host's list.
    f.host->running.push_back(CloudApp{cloud_client::kDefaultAppName, someOptions(), {}});
    FirebaseBootstrap bootstrap(f.apps, [] { return std::optional<AppOptions>(someOptions()); });
    EXPECT_TRUE(runTask(bootstrap.initialize()));
    EXPECT_EQ(f.host->starts, 0);
}

TEST(FirebaseBootstrap, WithoutOptionsItStartsNothing) {
    Fixture f;
    LogCapture log;
    FirebaseBootstrap bootstrap(f.apps, [] { return std::optional<AppOptions>(); });
    EXPECT_FALSE(runTask(bootstrap.initialize()));
    EXPECT_EQ(f.host->starts, 0);
    EXPECT_TRUE(LogCapture::lines().contains(
        QStringLiteral("Firebase is not configured yet. Add platform options before enabling cloud features.")));
}

TEST(FirebaseBootstrap, AFailedStartIsFalseWithTheClientsMessage) {
    Fixture f;
    f.host->startFailure = rt::CloudException(QStringLiteral("invalid-api-key"),
                                              QStringLiteral("API key not valid. Please pass a valid API key."),
                                              QStringLiteral("core"));
    LogCapture log;
    FirebaseBootstrap bootstrap(f.apps, [] { return std::optional<AppOptions>(someOptions()); });
    EXPECT_FALSE(runTask(bootstrap.initialize()));
    // The list is searched for the whole line, so the log must carry the exception's message
    // without its code.
    EXPECT_TRUE(LogCapture::lines().contains(
        QStringLiteral("Firebase initialization failed: API key not valid. Please pass a valid API key.")))
        << LogCapture::lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.apps.isDefaultAppRunning());
}

TEST(FirebaseBootstrap, AStartThatHangsCountsAsUnavailableAfterTheLimitAndGoesOn) {
    // The start goes on after the limit: a late failure leaves no app; a late
    // success leaves the app for the saved sign-in and the sign-in, while the
    // start-up's answer stays false.
    for (const bool succeedsLater : {false, true}) {
        SCOPED_TRACE(succeedsLater ? "succeeds later" : "fails later");
        Fixture f;
        f.host->hang = true;
        testing_support::FakeClock clock;
        FirebaseBootstrap bootstrap(f.apps, [] { return std::optional<AppOptions>(someOptions()); });

        std::optional<bool> result;
        // Named: the suspended coroutine reads its captures from the lambda object.
        auto waitingBody = [&]() -> QCoro::Task<> {
            result = co_await bootstrap.initializeWithin(FirebaseBootstrap::kStartLimit, clock);
        };
        // The coroutine is started by hand because its end depends on the clock being moved below;
        // waiting for it here would never get that far.
        auto waiting = waitingBody();
        // The two steps straddle the limit: at 7999 ms there is no answer yet, and one more
        // millisecond makes the 8 seconds full.
        clock.advance(7999ms);
        EXPECT_FALSE(result.has_value());
        clock.advance(1ms);
        EXPECT_EQ(result, std::optional<bool>(false));
        EXPECT_EQ(f.host->starts, 1);
        EXPECT_FALSE(f.apps.isDefaultAppRunning());

        if (succeedsLater)
            f.host->finishHang();
        else
            f.host->releaseHang();
        // Resuming runs the start to its end within the call, so the outcome can be checked
        // without waiting.
        EXPECT_EQ(f.apps.isDefaultAppRunning(), succeedsLater);
        // The late outcome must not change an answer that was already given.
        EXPECT_EQ(result, std::optional<bool>(false));
    }
}

TEST(FirebaseBootstrap, AQuickStartIsNotCutShort) {
    Fixture f;
    testing_support::FakeClock clock;
    FirebaseBootstrap bootstrap(f.apps, [] { return std::optional<AppOptions>(someOptions()); });
    EXPECT_TRUE(runTask(bootstrap.initializeWithin(FirebaseBootstrap::kStartLimit, clock)));
    EXPECT_EQ(clock.pendingTimers(), 0) << "the time limit ends with the start";
}

TEST(FirebaseRuntimeOptions, TheBuiltInOptionsAreTheDefaultAndCanBeOverridden) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cloud.json"));
    {
        // The inner scope closes the file and so flushes it before resolve reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The file mixes two usable texts with an unknown key and an appId that is a number, so
        // one read shows what is taken over and what is passed by.
        out.write(R"({"projectId": "from-file", "apiKey": "file-key", "ignored": 1, "appId": 7})");
    }
    const AppOptions builtIn = FirebaseRuntimeOptions::builtInOptions();
    EXPECT_EQ(builtIn.apiKey.size(), 39);
    EXPECT_TRUE(FirebaseRuntimeOptions::hasBuiltInOptions());

    // A QProcessEnvironment built this way is empty and does not hold the variables of the machine
    // running the test.
    QProcessEnvironment empty;
    EXPECT_EQ(FirebaseRuntimeOptions::resolve(empty, true), std::optional<AppOptions>(builtIn));
    // The second argument says whether the built-in options may be used; without them and with
    // nothing in the environment there is no result.
    EXPECT_EQ(FirebaseRuntimeOptions::resolve(empty, false), std::nullopt) << "a build without options";

    QProcessEnvironment withFile;
    withFile.insert(QStringLiteral("QUORVEL_CLOUD_OPTIONS_FILE"), file);
    const auto fromFile = FirebaseRuntimeOptions::resolve(withFile, true);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->projectId, QStringLiteral("from-file"));
    EXPECT_EQ(fromFile->apiKey, QStringLiteral("file-key"));
    EXPECT_EQ(fromFile->appId, builtIn.appId) << "a value that is not text is skipped";

    // The same option now comes from two sources, and the variable wins: from-env replaces the
    // file's from-file.
    QProcessEnvironment both = withFile;
    both.insert(QStringLiteral("QUORVEL_CLOUD_PROJECT_ID"), QStringLiteral("from-env"));
    EXPECT_EQ(FirebaseRuntimeOptions::resolve(both, true)->projectId, QStringLiteral("from-env"));

    QProcessEnvironment blanked;
    blanked.insert(QStringLiteral("QUORVEL_CLOUD_API_KEY"), QString());
    EXPECT_EQ(FirebaseRuntimeOptions::resolve(blanked, true), std::nullopt) << "a required option set empty";

    QProcessEnvironment complete;
    // With the built-in options switched off nothing else can fill a gap, so a result shows that
    // these four are enough.
    for (const char* name : {"QUORVEL_CLOUD_API_KEY", "QUORVEL_CLOUD_APP_ID", "QUORVEL_CLOUD_MESSAGING_SENDER_ID",
                             "QUORVEL_CLOUD_PROJECT_ID"})
        complete.insert(QString::fromLatin1(name), QStringLiteral("x"));
    EXPECT_TRUE(FirebaseRuntimeOptions::resolve(complete, false)) << "the environment alone can configure a build";

    QProcessEnvironment broken;
    // No such file was written. A path that leads nowhere leaves the built-in options as they are
    // and does not make the call fail.
    broken.insert(QStringLiteral("QUORVEL_CLOUD_OPTIONS_FILE"), dir.filePath(QStringLiteral("missing.json")));
    EXPECT_EQ(FirebaseRuntimeOptions::resolve(broken, true), std::optional<AppOptions>(builtIn));
}

}  // namespace quorvel_app::firebase
