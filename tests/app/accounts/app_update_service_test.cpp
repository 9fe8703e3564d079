/*
 * These tests cover the path of an app update: comparing versions, reading the manifest,
 * downloading the installer, staging it and handing it to a launcher. The fixture fills one io
 * context with a local scripted server, a fake clock, a verifier that accepts and a launcher that
 * only records, so a test sees how far a run got by looking at what each of them was asked. Routes
 * have to be set before a download or manifest read starts, because a path without one gets no
 * answer. The last group checks helper functions and settings on their own, without the fixture.
 */
#include "app/accounts/app_update_service.h"
#include "app/accounts/app_update_service_io.h"

#include "tests/app/accounts/app_update_test_server.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace quorvel_app::accounts {

namespace {

using namespace std::chrono_literals;
using testing_support::FakeClock;
using testing_support::runTask;
using testing_support::waitUntil;
using update_test::LocalNetwork;
using update_test::ScriptedServer;
namespace io = app_update_service_io;

// ---------------------------------------------------------------- versions and entries

TEST(AppUpdateVersions, ComparesWithTheBuiltInVersion) {
    // Versions compare as lists of numbers, and the built-in one reads as 1, 0, 36, 36. "1.0.37"
    // wins at the third number and "2" at the first, while missing trailing numbers count as 0, so
    // "1.0.36+36.0" is equal. A leading "v" and the word "beta" add no number of their own: if
    // "beta" counted as a 0, "1.0.36-beta+36" would read 1, 0, 36, 0, 36 and lose.
    const struct {
        const char* version;
        int expected;
    } cases[] = {
        {"1.0.37", 1},
        {"1.0.36+37", 1},
        {"2", 1},
        {"1.0.36+36", 0},
        {"v1.0.36+36", 0},
        {"1.0.36-beta+36", 0},
        {"1.0.36+36.0", 0},
        {"1.0.36", -1},  // 1, 0, 36, 0 against 1, 0, 36, 36
        {"1.0.35+99", -1},
        {"", -1},
        {"beta", -1},
        {"99999999999999999999999", -1},  // a part that does not fit counts 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_update_service::compareAppVersions(QString::fromUtf8(c.version)), c.expected) << c.version;
}

// A manifest may carry numbers where text is expected, so the read has to turn each value into
// text before trimming it. The key "channel" is not one the entry is checked for; it is there to
// show that an extra key does not disturb the others.
TEST(AppUpdateInfo, ReadsEachValueAsTrimmedText) {
    rt::Map map;
    // The version is a floating-point number here, and must come out as "1.1" with no padding or
    // rounding noise.
    map.insert(QStringLiteral("version"), rt::Value(1.1));
    map.insert(QStringLiteral("downloadUrl"), rt::Value(QStringLiteral("  https://a.example/x.exe \n")));
    map.insert(QStringLiteral("releaseNotes"), rt::Value());
    map.insert(QStringLiteral("channel"), rt::Value(QStringLiteral("beta")));
    const AppUpdateInfo info = AppUpdateInfo::fromMap(map);
    EXPECT_EQ(info.version, QStringLiteral("1.1"));
    EXPECT_EQ(info.downloadUrl, QStringLiteral("https://a.example/x.exe"));
    // A null value reads as empty text, not as the word "null". QString compares null and empty
    // strings as equal, so this line accepts either.
    EXPECT_EQ(info.releaseNotes, QString());
    EXPECT_TRUE(info.isNewerThanCurrent());  // 1, 1 against 1, 0, 36, 36

    rt::Map other;
    // An integer must become "1" and not "1.0".
    other.insert(QStringLiteral("version"), rt::Value(qint64(1)));
    const AppUpdateInfo whole = AppUpdateInfo::fromMap(other);
    EXPECT_EQ(whole.version, QStringLiteral("1"));
    EXPECT_TRUE(whole.downloadUrl.isEmpty());
    // The single 1 is filled up with zeros: 1, 0, 0, 0 loses to 1, 0, 36, 36 at the third number.
    EXPECT_FALSE(whole.isNewerThanCurrent());
}

// Accepts each file by returning no error text, and keeps the paths it was given. An empty list
// afterwards proves that a download was turned down before the signature step.
class AcceptingVerifier final : public io::InstallerVerifier {
public:
    std::optional<QString> verify(const QString& path, const QString& publisher) override {
        checked.append(path);
        // The publisher has to arrive as the fixture configured it. A mismatch fails the test but
        // does not stop the method, so the run still goes on to the launcher.
        EXPECT_EQ(publisher, QStringLiteral("Quorvel Test Ltd"));
        return std::nullopt;
    }
    QStringList checked;
};

// Stands in for starting a process or a browser: it writes down the arguments and starts nothing.
// The process id is stored as text so that one call fits in a single QStringList, in the order
// installer, log, process id.
class RecordingLauncher final : public io::InstallerLauncher {
public:
    qint64 startInstallerAfterExit(const QString& installer, const QString& log, qint64 pid) override {
        started.append({installer, log, QString::number(pid)});
        return pidToReturn;
    }
    bool openInBrowser(const QUrl& address) override {
        opened.append(address);
        return true;
    }
    QList<QStringList> started;
    QList<QUrl> opened;
    // Any non-zero value works as a successful start; the test of a failed start sets it to 0.
    qint64 pidToReturn = 4242;
};

class AppUpdateIoTest : public ::testing::Test {
protected:
    // The port can be read here because the server member is declared before the network member,
    // and so is already listening when the network is built.
    AppUpdateIoTest() : network(server.port()) {
        // The manifest host is also listed among the installer hosts, which lets a download be
        // redirected to it.
        ioContext.settings.updateManifestHost = QStringLiteral("updates.example.com");
        ioContext.settings.trustedInstallerHosts = {QStringLiteral("updates.example.com"),
                                                    QStringLiteral("dl.example.com")};
        ioContext.settings.installerPublisherName = QStringLiteral("Quorvel Test Ltd");
        ioContext.clock = &clock;
        ioContext.network = &network;
        ioContext.verifier = &verifier;
        ioContext.launcher = &launcher;
        // Only the parent directory exists at this point. The code under test has to create the
        // folder itself before it can write there.
        ioContext.stagingFolder = staging.filePath(QStringLiteral("QuorvelPOS-Updates"));
        ioContext.appProcessId = 77;
    }

    // Runs a whole download and hand-over and returns what the caller would see: no value on
    // success, otherwise the message for the user.
    std::optional<QString> prepare(const QString& url) {
        auto onProgress = [this](qint64 received, std::optional<qint64> total) {
            // Only the latest report is kept. An unknown total is stored as -1, which cannot be
            // mistaken for a real size.
            lastProgress = {received, total.value_or(-1)};
        };
        return runTask(io::prepareUpdateInstall(ioContext, url, onProgress));
    }
    // Lists every plain file, including a leftover ".part" file, so an empty result means that
    // nothing stayed behind. A folder that was never created also gives an empty list.
    QStringList stagedFiles() const {
        return QDir(ioContext.stagingFolder).entryList(QDir::Files, QDir::Name);
    }

    // Builds a body of an exact size with chosen first bytes: "MZ" and 1100000 give the two
    // letters and 1099998 times 'x'. The size should not be below the length of the head, since
    // the head is never cut.
    static QByteArray installerBody(const QByteArray& head, qint64 size) {
        QByteArray body = head;
        body.append(QByteArray(size - head.size(), 'x'));
        return body;
    }

    // The order of these members matters: the server comes before the network that needs its port,
    // and the context comes after the objects it points to, so it is destroyed before them.
    ScriptedServer server;
    LocalNetwork network;
    FakeClock clock;
    AcceptingVerifier verifier;
    RecordingLauncher launcher;
    QTemporaryDir staging;
    io::UpdateIo ioContext;
    std::pair<qint64, qint64> lastProgress{0, 0};
};

// ---------------------------------------------------------------- manifest

TEST_F(AppUpdateIoTest, ReadsTheManifestEntry) {
    // The spaces around the version check the trimming, the dash and the accented letter check the
    // decoding as UTF-8, and "x" is an extra field with a list as its value. The two raw strings
    // join into one JSON text, with the split inside the download address.
    server.route(QStringLiteral("/desktop-update.json"),
                 ScriptedServer::response(200, R"({"version":" 1.0.37+37 ","downloadUrl":"https://dl.example.com/)"
                                               R"(QuorvelPOS-Setup-1.0.37+37.exe","releaseNotes":"Faster – café","x":[1]})"));
    const std::optional<AppUpdateInfo> info = runTask(app_update_service::fetchLatestAppUpdate(ioContext));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, QStringLiteral("1.0.37+37"));
    EXPECT_EQ(info->downloadUrl, QStringLiteral("https://dl.example.com/QuorvelPOS-Setup-1.0.37+37.exe"));
    EXPECT_EQ(info->releaseNotes, QStringLiteral("Faster – café"));
    EXPECT_TRUE(info->isNewerThanCurrent());
}

TEST_F(AppUpdateIoTest, AnyBadManifestGivesNoEntry) {
    // Each case breaks one step of the read. The 404 answer carries a usable version, so only its
    // status can be the reason for refusing it. The blank version is refused because nothing is
    // left of it after trimming, even though a download address is present.
    const struct {
        const char* name;
        QByteArray response;
    } cases[] = {
        {"status 404", ScriptedServer::response(404, R"({"version":"1.0.37"})")},
        {"not JSON", ScriptedServer::response(200, "{version: 1.0.37")},
        {"not an object", ScriptedServer::response(200, R"(["1.0.37"])")},
        {"bad UTF-8", ScriptedServer::response(200, "{\"version\":\"1.0.37\xff\"}")},
        {"empty version", ScriptedServer::response(200, R"({"version":"  ","downloadUrl":"x"})")},
        {"no version", ScriptedServer::response(200, R"({"downloadUrl":"x"})")},
    };
    for (const auto& c : cases) {
        // Setting the same path again replaces the previous answer, so each round sees only its
        // own response.
        server.route(QStringLiteral("/desktop-update.json"), c.response);
        EXPECT_FALSE(runTask(app_update_service::fetchLatestAppUpdate(ioContext)).has_value()) << c.name;
    }
}

// An empty host switches the manifest check off, so there must be neither a result nor a request.
// The second expectation is the one that tells this apart from a request that failed.
TEST_F(AppUpdateIoTest, ManifestWithoutHostIsNeverRequested) {
    ioContext.settings.updateManifestHost.clear();
    EXPECT_FALSE(runTask(io::fetchUpdateManifest(ioContext)).has_value());
    EXPECT_TRUE(server.requested().isEmpty());
}

TEST_F(AppUpdateIoTest, ManifestThatNeverAnswersTimesOut) {
    // No route: the server takes the request and stays silent.
    std::optional<std::optional<rt::Map>> outcome;
    // The coroutine takes its context and target as parameters instead of captures, so they are
    // kept in its own frame while it is suspended. The outer optional says whether it has
    // finished, the inner one whether it found a manifest.
    auto run = [](io::UpdateIo context, std::optional<std::optional<rt::Map>>* into) -> QCoro::Task<> {
        *into = co_await io::fetchUpdateManifest(context);
    };
    auto running = run(ioContext, &outcome);
    ASSERT_TRUE(waitUntil([&] { return !server.requested().isEmpty(); }));
    // The server has the request, but the client may not have seen it sent
    // yet: until then its connect limit (8 s) runs, and a move of the clock
    // would land before the 10-second response limit is armed.
    ASSERT_TRUE(waitUntil([&] { return clock.nextDueIn() == std::optional(std::chrono::milliseconds(10s)); }));
    // Real time alone must not end the wait; only the fake clock can.
    EXPECT_FALSE(outcome.has_value());
    // Moving by exactly the limit is enough, so the deadline counts as reached at 10 seconds and
    // not just after.
    clock.advance(10s);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
}

// ---------------------------------------------------------------- download

TEST_F(AppUpdateIoTest, UntrustedAddressesAreRefusedWithoutARequest) {
    // Each address breaks a different rule: scheme, host, file extension, missing file name, user
    // name in the address, and text that is no address at all. The host with the user name is a
    // trusted one, so the host check alone would let it through.
    const char* addresses[] = {
        "http://dl.example.com/QuorvelPOS-Setup.exe",
        "https://evil.example.net/QuorvelPOS-Setup.exe",
        "https://dl.example.com/QuorvelPOS-Setup.zip",
        "https://dl.example.com/",
        "https://user@dl.example.com/QuorvelPOS-Setup.exe",
        "not a url",
    };
    for (const char* address : addresses) {
        EXPECT_EQ(prepare(QString::fromUtf8(address)), QStringLiteral("The update link is not trusted.")) << address;
        EXPECT_FALSE(runTask(io::openUpdateDownload(ioContext, QString::fromUtf8(address)))) << address;
    }
    // The refusal has to come before any traffic, so neither the server nor the browser may have
    // been touched by the whole loop.
    EXPECT_TRUE(server.requested().isEmpty());
    EXPECT_TRUE(launcher.opened.isEmpty());
    // Host and extension are compared without regard to case. This call goes to the launcher and
    // not through the download code, so it adds an entry to the opened addresses.
    EXPECT_TRUE(runTask(io::openUpdateDownload(ioContext, QStringLiteral("https://DL.example.com/a/Setup.EXE"))));
    EXPECT_EQ(launcher.opened.size(), 1);
}

TEST_F(AppUpdateIoTest, FollowsFiveRedirectsVerifiesStagesAndLaunches) {
    // Even steps redirect with a relative location, odd ones with a full address on the other
    // trusted host. The chain runs r0, r1, r2/setup.exe, r3, r4/setup.exe, r5, so relative
    // locations have to be resolved against the address that sent them.
    for (int i = 0; i < 5; ++i)
        server.route(QStringLiteral("/r%1/QuorvelPOS-Setup-1.0.37+37.exe").arg(i),
                     ScriptedServer::redirect(i % 2 ? QStringLiteral("https://updates.example.com/r%1/setup.exe")
                                                          .arg(i + 1)
                                                          .toLatin1()
                                                    : QStringLiteral("/r%1/QuorvelPOS-Setup-1.0.37+37.exe").arg(i + 1).toLatin1()));
    // Steps 1 and 3 lead to the name "setup.exe", which the loop does not register, so these two
    // routes join the chain up again.
    server.route(QStringLiteral("/r2/setup.exe"), ScriptedServer::redirect("/r3/QuorvelPOS-Setup-1.0.37+37.exe"));
    server.route(QStringLiteral("/r4/setup.exe"), ScriptedServer::redirect("/r5/QuorvelPOS-Setup-1.0.37+37.exe"));
    const QByteArray body = installerBody("MZ", 1100000);
    server.route(QStringLiteral("/r5/QuorvelPOS-Setup-1.0.37+37.exe"), ScriptedServer::response(200, body));

    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/r0/QuorvelPOS-Setup-1.0.37+37.exe")), std::nullopt);

    // Five redirects plus the final answer make six requests.
    EXPECT_EQ(server.requested().size(), 6);
    // The last report must show the full size on both sides; the total is known because the
    // response carries a Content-Length.
    EXPECT_EQ(lastProgress, std::make_pair(qint64(body.size()), qint64(body.size())));
    // One file under its final name also shows that the ".part" file was renamed and not copied.
    EXPECT_EQ(stagedFiles(), QStringList{QStringLiteral("QuorvelPOS-Setup-1.0.37+37.exe")});
    const QString installer = QDir(ioContext.stagingFolder).filePath(QStringLiteral("QuorvelPOS-Setup-1.0.37+37.exe"));
    QFile staged(installer);
    ASSERT_TRUE(staged.open(QIODevice::ReadOnly));
    EXPECT_EQ(staged.readAll(), body);
    ASSERT_EQ(verifier.checked.size(), 1);
    // The signature is checked while the file still has its ".part" name, so a file only gets its
    // final name after it was accepted.
    EXPECT_EQ(verifier.checked.first(), installer + QStringLiteral(".part"));
    ASSERT_EQ(launcher.started.size(), 1);
    // The launcher gets paths in the notation of the platform, so the expected values go through
    // the same conversion. The last argument is the process id set in the fixture.
    EXPECT_EQ(launcher.started.first(),
              (QStringList{QDir::toNativeSeparators(installer),
                           QDir::toNativeSeparators(QDir(ioContext.stagingFolder).filePath(QStringLiteral("update.log"))),
                           QStringLiteral("77")}));
}

// The installer waits in the user's own data folder, which no other local
// user can reach to swap it, never in the temporary folder they all share.
TEST_F(AppUpdateIoTest, TheInstallerIsStagedWhereOnlyItsUserCanReachIt) {
    // This has to exist before the folder is asked for, because the expected location is looked up
    // through it.
    testing_support::TempEnvironment environment;
    // With no folder configured, the code picks its own below the app data directory; the
    // fixture's folder would hide that choice.
    ioContext.stagingFolder.clear();
    const QString folder = io::stagingFolderPath(ioContext);
    EXPECT_TRUE(folder.startsWith(environment.appDataDir())) << folder.toStdString();
    server.route(QStringLiteral("/QuorvelPOS-Setup-1.0.37+37.exe"),
                 ScriptedServer::response(200, installerBody("MZ", 1100000)));
    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/QuorvelPOS-Setup-1.0.37+37.exe")), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("QuorvelPOS-Setup-1.0.37+37.exe"))));
    // Collects all rights of the group and of others. The check below leaves out the owner's own
    // bits, which may be set as needed.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The rights are read after the download, once the folder has been created and used.
    EXPECT_EQ(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
}

TEST_F(AppUpdateIoTest, RedirectFailuresEndWithoutAFile) {
    // A sixth redirect.
    for (int i = 0; i < 6; ++i)
        server.route(QStringLiteral("/s%1/a.exe").arg(i), ScriptedServer::redirect(QStringLiteral("/s%1/a.exe").arg(i + 1).toLatin1()));
    // A redirect to a host outside the trusted set, and one without a location.
    server.route(QStringLiteral("/away/a.exe"), ScriptedServer::redirect("https://evil.example.net/a.exe"));
    // The host is a trusted one here, so only the step down from https can be the reason for
    // refusing it.
    server.route(QStringLiteral("/plain/a.exe"), ScriptedServer::redirect("http://dl.example.com/a.exe"));
    // A 302 status without a Location header leaves nowhere to go, and must end the download
    // instead of saving the short body.
    server.route(QStringLiteral("/nowhere/a.exe"), ScriptedServer::response(302, "moved"));
    const QString generic = QStringLiteral("The update could not be downloaded or prepared.");

    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/s0/a.exe")), generic);
    // s0 to s5 are asked for and each answers with a redirect. The sixth one, to s6, goes over the
    // limit of five and is not followed.
    EXPECT_EQ(server.requested().size(), 6);
    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/away/a.exe")), generic);
    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/plain/a.exe")), generic);
    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/nowhere/a.exe")), generic);
    // Six requests from the long chain, plus one for each of the three other starting addresses.
    EXPECT_EQ(server.requested().size(), 9);  // nothing was asked of the untrusted addresses
    EXPECT_TRUE(stagedFiles().isEmpty());
    EXPECT_TRUE(launcher.started.isEmpty());
}

TEST_F(AppUpdateIoTest, RefusesBadDownloadsAndLeavesNoPartFile) {
    // Each response fails a different check. The 900000-byte file arrives whole but is below the
    // smallest accepted size; the next one announces 1200000 bytes and delivers 1100000. The "PK"
    // file is large enough but starts with the wrong two letters. The last sends two bytes and
    // announces 300000000, so its message shows that the announced length is judged before the
    // received one.
    const struct {
        const char* path;
        QByteArray response;
        const char* expected;
    } cases[] = {
        {"/e500.exe", ScriptedServer::response(500, "oops"), "The update server returned error 500."},
        {"/small.exe", ScriptedServer::response(200, installerBody("MZ", 900000)),
         "The downloaded installer is incomplete."},
        {"/short.exe",
         ScriptedServer::response(200, installerBody("MZ", 1100000), {"Content-Length: 1200000"}, false),
         "The downloaded installer is incomplete."},
        {"/zip.exe", ScriptedServer::response(200, installerBody("PK", 1100000)),
         "The downloaded file is not a valid Windows installer."},
        {"/huge.exe", ScriptedServer::response(200, "MZ", {"Content-Length: 300000000"}, false),
         "The update file is unexpectedly large."},
    };
    for (const auto& c : cases) {
        server.route(QString::fromUtf8(c.path), c.response);
        EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com") + QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.expected))
            << c.path;
        // Checked in each round, so a file left by one case cannot be blamed on another.
        EXPECT_TRUE(stagedFiles().isEmpty()) << c.path;
    }
    // All of these are turned down by size, status or first bytes, before the signature step is
    // reached.
    EXPECT_TRUE(verifier.checked.isEmpty());
    EXPECT_TRUE(launcher.started.isEmpty());
}

TEST_F(AppUpdateIoTest, WithoutSignatureVerificationNothingIsLaunched) {
    io::UnsupportedInstallerVerifier unsupported;
    // The body passes the size and "MZ" checks, so the result depends on this verifier alone. Its
    // refusal reaches the user as the same message as a wrong file type.
    ioContext.verifier = &unsupported;
    server.route(QStringLiteral("/QuorvelPOS-Setup-2.0.exe"), ScriptedServer::response(200, installerBody("MZ", 1100000)));
    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/QuorvelPOS-Setup-2.0.exe")),
              QStringLiteral("The downloaded file is not a valid Windows installer."));
    EXPECT_TRUE(stagedFiles().isEmpty());
    EXPECT_TRUE(launcher.started.isEmpty());

    // Nor when no publisher is configured, whatever the verifier says.
    ioContext.verifier = &verifier;
    // The accepting verifier expects the fixture's publisher name, so it would fail this test if
    // it were called with the empty one. The refusal has to come before the verifier is asked.
    ioContext.settings.installerPublisherName.clear();
    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/QuorvelPOS-Setup-2.0.exe")),
              QStringLiteral("The downloaded file is not a valid Windows installer."));
    EXPECT_TRUE(launcher.started.isEmpty());
}

TEST_F(AppUpdateIoTest, LauncherWithoutProcessIdIsReported) {
    // A process id of 0 means that nothing was started.
    launcher.pidToReturn = 0;
    server.route(QStringLiteral("/setup.exe"), ScriptedServer::response(200, installerBody("MZ", 1100000)));
    EXPECT_EQ(prepare(QStringLiteral("https://dl.example.com/setup.exe")),
              QStringLiteral("The installer could not be started."));
    // A failed start does not delete the accepted file. Its name is the fixed one because
    // "setup.exe" lacks the expected prefix.
    EXPECT_EQ(stagedFiles(), QStringList{QStringLiteral("QuorvelPOS-Setup.exe")});
}

// ---------------------------------------------------------------- pieces

TEST(AppUpdatePieces, InstallerFileNameComesFromTheLastSegment) {
    // A name is kept only if the last path segment has the expected prefix, in any case, and
    // harmless characters. A matching folder name does not count. In the fifth case the encoded
    // part decodes to "../x.exe", which would point out of the staging folder, and in the sixth a
    // space is enough to fall back to the fixed name.
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://h/a/QuorvelPOS-Setup-1.0.37+37.exe", "QuorvelPOS-Setup-1.0.37+37.exe"},
        {"https://h/a/quorvelpos-setup-1.0.37.EXE", "quorvelpos-setup-1.0.37.EXE"},
        {"https://h/a/setup.exe", "QuorvelPOS-Setup.exe"},
        {"https://h/QuorvelPOS-Setup-1/setup.exe", "QuorvelPOS-Setup.exe"},
        {"https://h/a/QuorvelPOS-Setup-%2E%2E%2Fx.exe", "QuorvelPOS-Setup.exe"},
        {"https://h/a/QuorvelPOS-Setup-1 2.exe", "QuorvelPOS-Setup.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(io::installerFileName(QUrl(QString::fromUtf8(c.url))), QString::fromUtf8(c.expected)) << c.url;
}

TEST(AppUpdatePieces, LauncherScriptQuotesPathsAndEncodesAsUtf16) {
    // The apostrophe in both paths would end a single-quoted PowerShell string, so it has to
    // appear doubled in the script: O'Neil becomes O''Neil.
    const QString script = io::launcherScript(12, QStringLiteral("C:\\Users\\O'Neil\\Setup.exe"),
                                              QStringLiteral("C:\\Users\\O'Neil\\update.log"));
    // The script first waits for the given process to end, and carries on if it is already gone. A
    // failed start is written to the log file, as nobody is left to show it.
    EXPECT_EQ(script,
              QStringLiteral("Wait-Process -Id 12 -ErrorAction SilentlyContinue; try { Start-Process -FilePath "
                             "'C:\\Users\\O''Neil\\Setup.exe' -ArgumentList '/SP-','/CLOSEAPPLICATIONS',"
                             "'/RESTARTAPPLICATIONS' -WindowStyle Normal } catch { Add-Content -LiteralPath "
                             "'C:\\Users\\O''Neil\\update.log' -Value (\"[$(Get-Date -Format o)] \" + "
                             "$_.Exception.Message) }"));
    // PowerShell ends a quoted string at any of the four single quotation marks.
    const QString curly = io::launcherScript(12, QString::fromUtf8("C:\\D\u2019Souza\u2018\u201A\u201B\\Setup.exe"),
                                             QStringLiteral("C:\\log"));
    // Each of the four marks is doubled with itself and not replaced by a plain apostrophe, so the
    // path keeps its exact characters.
    EXPECT_TRUE(curly.contains(QString::fromUtf8("'C:\\D\u2019\u2019Souza\u2018\u2018\u201A\u201A\u201B\u201B\\Setup.exe'")))
        << curly.toStdString();
    // The command is Base64 over UTF-16 with the low byte first and no byte order mark: "ab" is 61
    // 00 62 00, which gives "YQBiAA==". UTF-8 would give a shorter text.
    EXPECT_EQ(io::powerShellEncodedCommand(QStringLiteral("ab")), QStringLiteral("YQBiAA=="));
    EXPECT_EQ(io::powerShellEncodedCommand(QStringLiteral("é")), QStringLiteral("6QA="));
}

TEST(AppUpdatePieces, SettingsComeFromTheEnvironmentOverTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.ini"));
    {
        // The surrounding block closes the file before it is read, so the written text is sure to
        // be on disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Mixed case and the space after the comma are deliberate: host names must come out in
        // lower case and without blanks.
        file.write("[update]\nmanifestHost=Updates.Example.com\ntrustedInstallerHosts=A.example.com, b.example.com\n"
                   "installerPublisher=Quorvel Ltd\n");
    }
    const io::AppUpdateSettings fromFile = io::AppUpdateSettings::fromFile(path);
    EXPECT_EQ(fromFile.updateManifestHost, QStringLiteral("updates.example.com"));
    EXPECT_EQ(fromFile.trustedInstallerHosts, (QStringList{QStringLiteral("a.example.com"), QStringLiteral("b.example.com")}));
    EXPECT_EQ(fromFile.installerPublisherName, QStringLiteral("Quorvel Ltd"));

    qputenv("QUORVEL_UPDATE_SETTINGS", path.toUtf8());
    // The list from the environment replaces the one in the file instead of adding to it, and may
    // be separated by spaces.
    qputenv("QUORVEL_TRUSTED_INSTALLER_HOSTS", "c.example.com d.example.com");
    const io::AppUpdateSettings loaded = io::AppUpdateSettings::load();
    // Both variables are removed before any expectation runs, so later tests in the same process
    // do not pick them up.
    qunsetenv("QUORVEL_UPDATE_SETTINGS");
    qunsetenv("QUORVEL_TRUSTED_INSTALLER_HOSTS");
    // No variable was set for this value, so it still comes from the file.
    EXPECT_EQ(loaded.updateManifestHost, QStringLiteral("updates.example.com"));
    EXPECT_EQ(loaded.trustedInstallerHosts, (QStringList{QStringLiteral("c.example.com"), QStringLiteral("d.example.com")}));

    // A missing file is not an error. It gives empty settings, and with an empty manifest host no
    // update is ever requested.
    const io::AppUpdateSettings nothing = io::AppUpdateSettings::fromFile(dir.filePath(QStringLiteral("missing.ini")));
    EXPECT_TRUE(nothing.updateManifestHost.isEmpty());
    EXPECT_TRUE(nothing.trustedInstallerHosts.isEmpty());
}

}  // namespace

}  // namespace quorvel_app::accounts
