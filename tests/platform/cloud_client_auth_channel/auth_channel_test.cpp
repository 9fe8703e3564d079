// The app's authentication client over its channel delegate, through a real
// engine messenger to the host's authentication bridge over the cloud SDK
// stand-in: the program's whole authentication path.

#include "platform/cloud_client/auth_client.h"
#include "tests/support/qt_printers.h"
#include "platform/cloud_sdk/auth/outbox.h"

#include <gtest/gtest.h>

#include <QThread>

#include "tests/host/auth_bridge/auth_bridge_harness.h"


namespace {

using auth_bridge_testing::AuthBridgeHarness;
using auth_bridge_testing::inOrder;
using cloud_client::AuthClient;
using cloud_client::AuthUser;
using testing_support::runTask;
using testing_support::waitUntil;

const QString kEmail = QStringLiteral("owner@shop.test");
const QString kPassword = QStringLiteral("Sup3r-secret!");

// The failure of `task` as "<plugin>/<code>".
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const rt::CloudException& error) {
        // The plugin is part of the text, so each expected value checks where the failure came
        // from along with its code.
        return error.plugin() + QLatin1Char('/') + error.code();
    }
    return QStringLiteral("(no failure)");
}

// The uids of reported sign-in states ("" for nobody), checking each arrives
// on the app's thread, which is the platform thread.
struct Recorder {
    QStringList uids;
    // Captures this recorder by pointer, so the recorder has to be declared before the
    // subscription that uses it.
    std::function<void(const std::optional<AuthUser>&)> callback() {
        return [this](const std::optional<AuthUser>& user) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            uids.append(user ? user->uid : QString());
        };
    }
};

// Keeps the order in which the outbox lists its mails; a caller below relies on it by index. The
// result is empty when nothing was sent to the address.
std::vector<cloud_sdk::auth::outbox::Mail> mailsTo(const QString& cloudDir, const QString& address) {
    std::vector<cloud_sdk::auth::outbox::Mail> found;
    for (auto& mail : cloud_sdk::auth::outbox::list(cloudDir))
        if (mail.to == address) found.push_back(std::move(mail));
    return found;
}

}  // namespace

TEST(AuthOverChannels, AccountsAndSignInStatesCrossTheChannels) {
    // Declared first so that it is destroyed last, after the client and the subscription that
    // depend on it.
    AuthBridgeHarness program;
    AuthClient auth(program.delegate, program.appName);
    Recorder states;
    // Subscribed before the start is awaited, so the first entry is the empty uid of the starting
    // state. That makes four entries in the end, not three.
    const auto subscription = auth.authStateChanges(states.callback());

    EXPECT_EQ(runTask(auth.firstAuthState()), std::nullopt);
    const auto created = runTask(auth.createUserWithEmailAndPassword(kEmail, kPassword));
    ASSERT_TRUE(created.user && created.additionalUserInfo);
    const QString uid = created.user->uid;
    EXPECT_EQ(created.user->email, kEmail);
    EXPECT_FALSE(created.user->isEmailVerified);
    ASSERT_EQ(created.user->providerData.size(), 1u);
    EXPECT_EQ(created.user->providerData[0].providerId, QStringLiteral("password"));
    EXPECT_TRUE(created.user->creationTimestamp.has_value());
    // Compares the whole user, so the client's current one must match the answer in all that the
    // comparison covers.
    EXPECT_EQ(auth.currentUser(), created.user);

    runTask(auth.signOut());
    EXPECT_FALSE(auth.currentUser());

    // A wrong password crosses as the service's code, for the app as a cloud failure.
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(kEmail, QStringLiteral("not-it"))),
              QStringLiteral("firebase_auth/wrong-password"));
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(QStringLiteral("nobody@shop.test"), kPassword)),
              QStringLiteral("firebase_auth/user-not-found"));

    const auto signedIn = runTask(auth.signInWithEmailAndPassword(kEmail, kPassword));
    ASSERT_TRUE(signedIn.user);
    EXPECT_EQ(signedIn.user->uid, uid);
    EXPECT_FALSE(signedIn.additionalUserInfo->isNewUser);

    // Every change, in order: nobody, the new account, signed out, back in.
    ASSERT_TRUE(waitUntil([&] { return states.uids.size() >= 4; }));
    EXPECT_EQ(states.uids, (QStringList{QString(), uid, QString(), uid}));

    // The trace shows the sign-ins' steps and the dispatcher's posts and
    // runs, and nothing of what was sent.
    const QStringList trace = program.traceLines();
    // Two sign-ins failed before the good one, but the list names a single failure followed by the
    // success. It checks a sequence of steps, not the full trace.
    EXPECT_TRUE(inOrder(trace, {"signIn method entered", "signIn future error", "dispatcher post", "dispatcher drain",
                                "signIn error reply delivered", "signIn method entered", "signIn future success",
                                "dispatcher post", "dispatcher drain", "signIn success reply delivered"}));
    // The token is taken from the SDK itself, so the trace can be searched for the real value.
    auto token = program.sdkAuth()->currentUser().getToken(false);
    // The result is read below, so a token that fails or takes over 20 seconds has to end the test
    // here.
    ASSERT_TRUE(token.wait(std::chrono::seconds(20)) && token.result());
    const QByteArray text = program.traceText();
    // Covers the right password, the wrong one, the address, the token and the uid; none may
    // appear in the trace.
    for (const QString& secret : {kPassword, QStringLiteral("not-it"), kEmail, *token.result(), uid})
        EXPECT_FALSE(text.contains(secret.toUtf8())) << secret.toStdString();
}

TEST(AuthOverChannels, OfflineAndMailOperations) {
    AuthBridgeHarness program;
    AuthClient auth(program.delegate, program.appName);
    runTask(auth.createUserWithEmailAndPassword(kEmail, kPassword));
    runTask(auth.signOut());

    // The account is made while online, so the two failures that follow come from the network and
    // not from a missing user.
    program.sdkAuth()->disableNetwork();
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("firebase_auth/network-request-failed"));
    EXPECT_EQ(failureOf(auth.sendPasswordResetEmail(kEmail)), QStringLiteral("firebase_auth/network-request-failed"));
    program.sdkAuth()->enableNetwork();

    runTask(auth.sendPasswordResetEmail(kEmail));
    auto mails = mailsTo(program.env.cloudDir(), kEmail);
    // Exactly one mail: the reset asked for while offline failed and must not have left one
    // behind.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].operation, cloud_sdk::auth::ActionOperation::PasswordReset);

    // The signed-in user's operations.
    runTask(auth.signInWithEmailAndPassword(kEmail, kPassword));
    const AuthUser renamed = runTask(auth.updateDisplayName(QStringLiteral("Amina Wanjiru")));
    EXPECT_EQ(renamed.displayName, QStringLiteral("Amina Wanjiru"));
    // The client must hold the same user that the update returned, not the one from the sign-in.
    EXPECT_EQ(auth.currentUser(), renamed);
    runTask(auth.sendEmailVerification());
    mails = mailsTo(program.env.cloudDir(), kEmail);
    ASSERT_EQ(mails.size(), 2u);
    // Index 1 relies on the outbox listing the reset before the verification that was sent later.
    EXPECT_EQ(mails[1].operation, cloud_sdk::auth::ActionOperation::VerifyEmail);

    Recorder states;
    const auto subscription = auth.authStateChanges(states.callback());
    runTask(auth.deleteUser());
    EXPECT_FALSE(auth.currentUser());
    // Somebody is signed in when this subscription is made, so an empty uid marks the deletion.
    // What comes before it is left open.
    ASSERT_TRUE(waitUntil([&] { return states.uids.contains(QString()); }));
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(kEmail, kPassword)),
              QStringLiteral("firebase_auth/user-not-found"));
}

TEST(AuthOverChannels, ASecondNamedAppKeepsItsOwnSignIn) {
    AuthBridgeHarness program;
    // Built from the program's own app name, so the two names cannot be equal.
    const QString staffApp = program.appName + QStringLiteral("-staff");
    // The second app has to be started before a client is made for it. Both clients share one
    // delegate and differ in the app name they pass.
    AuthBridgeHarness::startApp(staffApp);
    AuthClient owner(program.delegate, program.appName);
    AuthClient staff(program.delegate, staffApp);
    runTask(owner.createUserWithEmailAndPassword(kEmail, kPassword));
    // Creating the staff account signs it in on the named app only.
    const auto created = runTask(staff.createUserWithEmailAndPassword(QStringLiteral("cashier@shop.test"), kPassword));
    ASSERT_TRUE(created.user);
    // Read after the staff account was created: the owner must still be the SDK's user on the
    // first app, since a sign-in on the wrong app would have replaced it.
    EXPECT_EQ(program.sdkAuth()->currentUser().email(), kEmail);
    EXPECT_EQ(program.sdkAuth(staffApp)->currentUser().uid(), created.user->uid);
}

TEST(AuthOverChannels, NobodyServingTheChannelsIsAChannelError) {
    engine::MessengerPipe pipe;
    // Just the app's end of the pipe is used and nothing answers at the other, so the call has to
    // fail and not wait for a reply.
    auto delegate = std::make_shared<cloud_client::AuthChannelDelegate>(pipe.appEnd());
    try {
        // Calls the delegate directly, so the error is seen as the channel layer raises it, with
        // no AuthClient between.
        runTask(delegate->signOut(QStringLiteral("[DEFAULT]")));
        FAIL() << "signed out without a host";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("channel-error"));
        EXPECT_EQ(error.plugin(), QStringLiteral("firebase_auth"));
        // The message holds the full channel name, so renaming the channel or the method breaks
        // this check.
        EXPECT_EQ(error.message(), QStringLiteral("Unable to establish connection on channel: "
                                                  "\"quorvel.cloud_auth.FirebaseAuthHostApi.signOut\"."));
    }
}
