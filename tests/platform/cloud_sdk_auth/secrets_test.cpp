/*
 * Runs an account through sign-up, failed sign-ins, mails, a password reset and sign-out, then
 * searches the log, the tool's output, the mails and the cloud folder for the raw secrets used on
 * the way. A second test walks the same kind of folder and checks permission bits. Both drive the
 * fixture's auth object and read what it leaves under the fixture's cloud folder. The log is
 * gathered by a process-wide Qt handler, which has to be installed before the first secret is used
 * and taken out before the results are read.
 */
#include "tests/platform/cloud_sdk_auth/auth_fixture.h"

#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/auth/saved_sign_in.h"
#include "tools/quorvel-cloud/cloud_tool.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QLoggingCategory>

namespace auth_testing {
namespace {

// Written by the message handler of the test below, from any thread.
std::mutex gLogMutex;
QStringList gLog;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(gLogMutex);
    gLog.append(message);
}

// Every file under `folder` as raw bytes (the database, its WAL, mails, the saved sign-in).
QByteArray everything(const QString& folder) {
    // Contents are joined in directory order with nothing between them, which is enough for a
    // substring search. Hidden is in the filter because QDirIterator otherwise passes over hidden
    // files.
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) all += file.readAll();
    }
    return all;
}

QByteArray outboxFiles(const QString& cloudDir) { return everything(outbox::directory(cloudDir)); }

using SecretsTest = AuthFixture;

TEST_F(SecretsTest, NoPasswordTokenOrHashReachesTheLogTheOutboxOrTheFilesInClear) {
    // The list is a global, so lines from an earlier run in the same process would still be in it.
    gLog.clear();
    const auto previousLevel = cloud_sdk::App::logLevel();
    // The search only means something if the most detailed output is on: both the SDK's own level
    // and Qt's category filter are opened up.
    cloud_sdk::App::setLogLevel(cloud_sdk::LogLevel::Verbose);
    QLoggingCategory::setFilterRules(QStringLiteral("quorvel.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(capture);

    const QString password = QStringLiteral("Pa55-word-Zebra!");
    const QString newPassword = QStringLiteral("Other-Pa55-Quokka");
    createAccount(*auth, QStringLiteral("a@shop.test"), password);
    for (int i = 0; i < 6; ++i)  // wrong passwords and throttling are logged
        finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("Wrong-%1-pass").arg(i)));
    const QString idToken = *finished(auth->currentUser().getToken(true)).result();
    ASSERT_EQ(finished(auth->currentUser().sendEmailVerification()).error(), 0);
    ASSERT_EQ(finished(auth->sendPasswordResetEmail(QStringLiteral("a@shop.test"))).error(), 0);
    // Read while the account is still signed in: the uid leads to the stored hash, and the session
    // id is one of the secrets searched for.
    const auto session = saved_sign_in::read(saved_sign_in::path(saved_sign_in::terminalDirectory(), QStringLiteral("demo-project"), app->name()));
    ASSERT_TRUE(session.has_value());
    // This is the hash of the first password, since the reset comes later. The lambda closes its
    // store before the test goes on.
    const QString hash = [&] {
        AuthStore store(AuthStore::projectFile(env.cloudDir(), QStringLiteral("demo-project")));
        return store.passwordHash(session->uid);
    }();
    // Also proves that the hash is not empty; an empty string is contained in every text and would
    // fail the search for the wrong reason.
    ASSERT_TRUE(hash.startsWith(QStringLiteral("pbkdf2-sha256$1000$")));

    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // The callback answers each prompt with the new password, so the password never appears among
    // the command's arguments.
    cloud_tool::ToolIo io{outStream, errStream, [&](const QString&) { return std::optional<QString>(newPassword); }};
    // The verification mail sent above is in the same outbox, so the operation is checked before
    // its code is applied.
    for (const auto& mail : mails())
        if (mail.operation == ActionOperation::PasswordReset)
            cloud_tool::run({QStringLiteral("apply"), mail.actionCode, QStringLiteral("--cloud-dir"), env.cloudDir()}, io, *clock);
    // Signing in with the new password proves that the reset really took place.
    ASSERT_EQ(finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), newPassword)).error(), 0)
        << err.toStdString();
    auth->signOut();
    // Work still running could log, so it has to finish while the capturing handler is installed.
    ASSERT_TRUE(auth->waitForIdle());

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    cloud_sdk::App::setLogLevel(previousLevel);

    // The failures were logged, so the check below looks at real lines.
    EXPECT_TRUE(gLog.join(QLatin1Char('\n')).contains(QStringLiteral("wrong-password")));
    const QString log = gLog.join(QLatin1Char('\n')) + out + err;
    const QByteArray mailBytes = outboxFiles(env.cloudDir());
    const QByteArray stored = everything(env.cloudDir());
    // The hash and the session id are searched for in the log and the mails only. Both were read
    // back from storage above, so the search of the disk leaves them out.
    for (const QString& secret : {password, newPassword, hash, idToken, session->sessionId}) {
        EXPECT_FALSE(log.contains(secret)) << "in the log: " << secret.toStdString();
        EXPECT_FALSE(mailBytes.contains(secret.toUtf8())) << "in a mail: " << secret.toStdString();
    }
    // Passwords and the ID token are nowhere on disk; the database holds hashes only.
    for (const QString& secret : {password, newPassword, idToken})
        EXPECT_FALSE(stored.contains(secret.toUtf8())) << "on disk: " << secret.toStdString();
}

TEST_F(SecretsTest, FilesThatHoldCredentialsAreReadableByTheirOwnerOnly) {
    createAccount(*auth, QStringLiteral("b@shop.test"), QStringLiteral("Pa55-word-Zebra!"));
    ASSERT_EQ(finished(auth->sendPasswordResetEmail(QStringLiteral("b@shop.test"))).error(), 0);
    ASSERT_TRUE(auth->waitForIdle());

    // The database with its WAL, the saved sign-in and the mails with live codes.
    int files = 0;
    // Dirs is included so that subfolders are held to the same rule as files.
    QDirIterator it(env.cloudDir(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.nextFileInfo());
        // The mask holds all the group and other bits. Mode 0600 leaves nothing after the AND,
        // while 0640 would leave ReadGroup and fail.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_EQ(info.permissions() & others, QFileDevice::Permissions()) << info.filePath().toStdString();
        // Adds one for a file and nothing for a folder, so the minimum below counts files alone.
        files += info.isFile();
    }
    EXPECT_GE(files, 4);  // database, its WAL, the saved sign-in, one mail
}

}  // namespace
}  // namespace auth_testing
