/*
 * Runs AuthClient, the class that follows who is signed in, against two sorts of delegate. The
 * fixture tests use a DirectAuthDelegate over an SDK object they can also reach directly, to cut
 * its network or wait until it is idle, with a clock they move by hand. The start tests near the
 * end use a delegate that merely keeps the client's callbacks, so events can be sent at a chosen
 * moment. Operations are coroutine tasks that runTask drives to their end; stream events need
 * turns of the event loop as well, so recorded uids are compared after waitUntil or processEvents.
 * One test calls the AuthUser parser with no client at all.
 */
#include "platform/cloud_client/auth_client.h"
#include "tests/support/qt_printers.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"
#include "tools/quorvel-cloud/cloud_tool.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QThread>

#include <algorithm>


namespace {

using cloud_client::AuthClient;
using cloud_client::AuthUser;
using testing_support::DirectAuthDelegate;
using testing_support::runTask;
using testing_support::waitUntil;
using namespace std::chrono_literals;

const QString kProject = QStringLiteral("auth-client-test");

// The code of the failure of `task`, checking that it is an authentication failure.
template <typename T>
QString failureOf(QCoro::Task<T> task) {
    try {
        // The task is moved because QCoro tasks cannot be copied. An exception of another type is
        // not caught here and fails the test by itself.
        runTask(std::move(task));
    } catch (const rt::CloudException& error) {
        // An EXPECT, so the code is still returned and compared when the plugin differs.
        EXPECT_EQ(error.plugin(), QStringLiteral("firebase_auth"));
        return error.code();
    }
    // A task that succeeds gives a text that matches no expected code, so the caller's comparison
    // fails and prints it.
    return QStringLiteral("(no failure)");
}

// The uids of reported users ("" for nobody), checking they arrive on this thread.
class Recorder {
public:
    // The callback holds a plain pointer to this recorder. Declare the recorder before its
    // subscription, as the tests do, so that it is destroyed after it.
    std::function<void(const std::optional<AuthUser>&)> callback() {
        return [this](const std::optional<AuthUser>& user) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            uids.append(user ? user->uid : QString());
        };
    }
    QStringList uids;
};

class AuthClientTest : public ::testing::Test {
protected:
    // The members, the delegate among them, are already built when the project starts here. The
    // delegate is put to use in the test bodies, after this.
    void SetUp() override { runTask(cloud.start(kProject)); }

    // Makes another delegate over the same cloud scope and clock with each call. A second one,
    // made after the first is dropped, stands for a new run of the program.
    std::shared_ptr<DirectAuthDelegate> newDelegate() {
        auto settings = DirectAuthDelegate::testSettings();
        // With the shared fake clock in the settings, advancing the fixture's clock moves the
        // delegate's time as well.
        settings.clock = clock;
        return std::make_shared<DirectAuthDelegate>(cloud.scope(), settings);
    }

    // Leaves the new account signed in on `client`. Without a user it records a failure and
    // returns an empty uid, so it never reads an empty optional.
    QString createAccount(AuthClient& client, const QString& email, const QString& password) {
        auto credential = runTask(client.createUserWithEmailAndPassword(email, password));
        EXPECT_TRUE(credential.user.has_value());
        return credential.user ? credential.user->uid : QString();
    }

    // The order of these members matters: delegate's initialiser calls newDelegate(), which reads
    // clock and cloud, so it has to come last. Destruction runs the other way, so the delegate
    // goes before the cloud it uses and the environment goes last.
    testing_support::TempEnvironment env;
    std::shared_ptr<testing_support::FakeClock> clock = std::make_shared<testing_support::FakeClock>();
    testing_support::DirectCloud cloud;
    std::shared_ptr<DirectAuthDelegate> delegate = newDelegate();
};

TEST_F(AuthClientTest, SignInFailuresCarryTheServiceCodes) {
    AuthClient auth(delegate);
    const QString uid = createAccount(auth, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"));
    // Stops the test here if nobody is signed in, since the next line reads the user.
    ASSERT_TRUE(auth.currentUser());
    EXPECT_EQ(auth.currentUser()->uid, uid);
    runTask(auth.signOut());
    EXPECT_FALSE(auth.currentUser());

    // The address differs from the first one in case alone and must still count as taken.
    EXPECT_EQ(failureOf(auth.createUserWithEmailAndPassword(QStringLiteral("OWNER@shop.test"), QStringLiteral("secret-2"))),
              QStringLiteral("email-already-in-use"));
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(QStringLiteral("nobody@shop.test"), QStringLiteral("secret-1"))),
              QStringLiteral("user-not-found"));
    // Five wrong passwords are each answered as such. The sixth attempt has the right password and
    // is refused all the same, which shows that the refusal comes from the count of failures.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("wrong-1"))),
                  QStringLiteral("wrong-password"));
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"))),
              QStringLiteral("too-many-requests"));
    // Moves the fake clock far enough for the refusal to lapse. Otherwise the successful sign-in
    // below would still get too-many-requests.
    clock->advance(16min);

    delegate->sdkAuth()->disableNetwork();
    // The credentials are right and the refusal is over, so the lost network is the one reason
    // left for this failure.
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"))),
              QStringLiteral("network-request-failed"));
    delegate->sdkAuth()->enableNetwork();

    auto credential = runTask(auth.signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1")));
    // Both optionals are read below, so a missing one has to end the test.
    ASSERT_TRUE(credential.user && credential.additionalUserInfo);
    EXPECT_EQ(credential.user->uid, uid);
    EXPECT_EQ(credential.user->email, QStringLiteral("owner@shop.test"));
    EXPECT_FALSE(credential.user->isEmailVerified);
    EXPECT_EQ(credential.additionalUserInfo->providerId, QStringLiteral("password"));
    EXPECT_FALSE(credential.additionalUserInfo->isNewUser);
    EXPECT_EQ(auth.currentUser()->uid, uid);
}

TEST_F(AuthClientTest, SignInChangesArriveInOrderOnTheAppThread) {
    AuthClient auth(delegate);
    // Waiting for the start before subscribing keeps the start event out of the recorders. They
    // then hold three changes (in, out, in) and no leading empty uid.
    EXPECT_EQ(runTask(auth.firstAuthState()), std::nullopt);
    Recorder states;
    Recorder tokens;
    auto stateSubscription = auth.authStateChanges(states.callback());
    auto tokenSubscription = auth.idTokenChanges(tokens.callback());

    const QString uid = createAccount(auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    runTask(auth.signOut());
    runTask(auth.signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1")));
    // The two streams deliver separately, so both counts must be reached before the lists are
    // compared.
    ASSERT_TRUE(waitUntil([&] { return states.uids.size() == 3 && tokens.uids.size() == 3; }))
        << states.uids.join(",").toStdString() << " / " << tokens.uids.join(",").toStdString();
    EXPECT_EQ(states.uids, (QStringList{uid, QString(), uid}));
    EXPECT_EQ(tokens.uids, (QStringList{uid, QString(), uid}));

    // A cancelled subscription hears nothing more; the client still follows.
    stateSubscription.cancel();
    runTask(auth.signOut());
    // The token stream is the marker here: once its fourth event has come, the sign-out has been
    // reported, and a state list still at 3 shows that the cancelled callback was left out.
    ASSERT_TRUE(waitUntil([&] { return tokens.uids.size() == 4; }));
    EXPECT_EQ(states.uids.size(), 3);
    EXPECT_FALSE(auth.currentUser());
}

TEST_F(AuthClientTest, AccountOnASecondaryAppLeavesTheOwnerSignedIn) {
    AuthClient owner(delegate);
    Recorder ownerStates;
    auto subscription = owner.authStateChanges(ownerStates.callback());
    const QString ownerUid = createAccount(owner, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"));
    // This subscription is made before the start is known, so it records an empty uid first and
    // the owner second. Waiting for both lets a later, unwanted event stand out as a third entry.
    ASSERT_TRUE(waitUntil([&] { return ownerStates.uids.size() == 2; }));

    const QString appName = QStringLiteral("staff-1700000000000000");
    // The named app must exist before a client is made for it. The staff client then lives in its
    // own block, so it is gone before deleteApp is called.
    runTask(cloud.apps().initializeApp(testing_support::DirectCloud::testOptions(kProject), appName));
    {
        AuthClient staff(delegate, appName);
        const QString staffUid = createAccount(staff, QStringLiteral("till@shop.test"), QStringLiteral("temp-pass"));
        EXPECT_NE(staffUid, ownerUid);
        EXPECT_EQ(runTask(staff.updateDisplayName(QStringLiteral("Till Two"))).displayName, QStringLiteral("Till Two"));
        runTask(staff.sendEmailVerification());
        runTask(staff.signOut());
        EXPECT_FALSE(staff.currentUser());
    }
    runTask(cloud.apps().deleteApp(appName));

    const auto mails = cloud_sdk::auth::outbox::list(env.cloudDir());
    // The owner asked for no verification, so the one mail must be the staff account's.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, QStringLiteral("till@shop.test"));
    // Lets both SDK objects finish and then delivers what is queued for this thread. Without this
    // the comparison could pass before a stray owner event had arrived.
    ASSERT_TRUE(delegate->sdkAuth()->waitForIdle() && delegate->sdkAuth(appName)->waitForIdle());
    QCoreApplication::processEvents();
    EXPECT_EQ(ownerStates.uids, (QStringList{QString(), ownerUid}));
    ASSERT_TRUE(owner.currentUser());
    EXPECT_EQ(owner.currentUser()->uid, ownerUid);
    // Asks the SDK as well as the client, since the client could hold an old user while the SDK
    // had changed.
    EXPECT_EQ(delegate->sdkAuth()->currentUser().uid(), ownerUid);
}

TEST_F(AuthClientTest, TheSavedSignInIsRestoredWhenTheProgramStartsAgain) {
    // Declared outside the block because it is compared in the second run, after the first client
    // is gone.
    QString uid;
    {
        AuthClient auth(delegate);
        uid = createAccount(auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    }
    // The client shares ownership of the delegate, so its block has to close before this reset can
    // end the delegate.
    delegate.reset();  // the program ends

    delegate = newDelegate();
    {
        AuthClient auth(delegate);
        // The restored user is awaited as the first state, not read from currentUser() straight
        // after construction.
        const auto restored = runTask(auth.firstAuthState());
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->uid, uid);
        EXPECT_EQ(restored->email, QStringLiteral("a@shop.test"));
        EXPECT_EQ(auth.currentUser(), restored);
        // Prepares the third run: after a sign-out there must be nothing to restore, so the last
        // client starts with nobody.
        runTask(auth.signOut());
    }
    delegate.reset();

    delegate = newDelegate();
    AuthClient auth(delegate);
    EXPECT_EQ(runTask(auth.firstAuthState()), std::nullopt);
}

TEST_F(AuthClientTest, SignUpVerifyDeleteAndResetAsTheAppDoesThem) {
    AuthClient auth(delegate);
    EXPECT_EQ(failureOf(auth.deleteUser()), QStringLiteral("no-current-user"));
    createAccount(auth, QStringLiteral("new@shop.test"), QStringLiteral("secret-1"));
    const AuthUser named = runTask(auth.updateDisplayName(QStringLiteral("Front Desk")));
    EXPECT_EQ(named.displayName, QStringLiteral("Front Desk"));
    // The client's own copy must carry the new name too, not just the returned user.
    EXPECT_EQ(auth.currentUser()->displayName, QStringLiteral("Front Desk"));
    runTask(auth.sendEmailVerification());
    runTask(auth.signOut());

    // The person follows the mail with the tool.
    auto mails = cloud_sdk::auth::outbox::list(env.cloudDir());
    ASSERT_EQ(mails.size(), 1u);
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    // The callback answers whatever the tool asks with the new password. The same io serves the
    // verification and later the reset, where that answer becomes the password.
    cloud_tool::ToolIo io{outStream, errStream, [](const QString&) { return std::optional<QString>(QStringLiteral("secret-2")); }};
    // Passing the fixture's clock keeps the tool on the same time as the service that made the
    // code.
    ASSERT_EQ(cloud_tool::run({QStringLiteral("apply"), mails[0].actionCode}, io, *clock), 0) << err.toStdString();

    // The verification was done outside the client, so it is looked for in the user that a fresh
    // sign-in returns.
    auto signedIn = runTask(auth.signInWithEmailAndPassword(QStringLiteral("new@shop.test"), QStringLiteral("secret-1")));
    EXPECT_TRUE(signedIn.user->isEmailVerified);
    EXPECT_EQ(signedIn.user->displayName, QStringLiteral("Front Desk"));

    // Forgotten password: reset through the outbox, then the new one works.
    runTask(auth.signOut());
    EXPECT_EQ(failureOf(auth.sendPasswordResetEmail(QStringLiteral("other@shop.test"))), QStringLiteral("user-not-found"));
    runTask(auth.sendPasswordResetEmail(QStringLiteral("new@shop.test")));
    mails = cloud_sdk::auth::outbox::list(env.cloudDir());
    ASSERT_EQ(mails.size(), 2u);
    // The applied verification mail is still listed, so the reset is found by its operation and
    // not by its position.
    const auto reset = std::find_if(mails.begin(), mails.end(), [](const auto& mail) {
        return mail.operation == cloud_sdk::auth::ActionOperation::PasswordReset;
    });
    ASSERT_NE(reset, mails.end());
    ASSERT_EQ(cloud_tool::run({QStringLiteral("apply"), reset->actionCode}, io, *clock), 0) << err.toStdString();
    // The old password must stop working. Testing just the new one would not show that it was
    // replaced.
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(QStringLiteral("new@shop.test"), QStringLiteral("secret-1"))),
              QStringLiteral("wrong-password"));
    runTask(auth.signInWithEmailAndPassword(QStringLiteral("new@shop.test"), QStringLiteral("secret-2")));

    runTask(auth.deleteUser());
    EXPECT_FALSE(auth.currentUser());
    EXPECT_EQ(failureOf(auth.signInWithEmailAndPassword(QStringLiteral("new@shop.test"), QStringLiteral("secret-2"))),
              QStringLiteral("user-not-found"));

    // No mail carries a password.
    QDirIterator files(cloud_sdk::auth::outbox::directory(env.cloudDir()), QDir::Files);
    // Searches the raw bytes of the files and not the parsed mails, so a password in a field that
    // the parser skips would be found as well.
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains("secret-1") || text.contains("secret-2"));
    }
}

TEST(AuthUserDetails, ReadsTheHostsPlainFormAndRefusesOtherShapes) {
    // Fields are told apart by position alone. Slot 0 is the uid, slot 6 the verified flag, slot
    // 10 the creation time and slot 11 the last sign-in, which is null here and must be read as
    // absent.
    const rt::List info{QStringLiteral("u1"), QStringLiteral("a@shop.test"), QStringLiteral("Ann"), nullptr, QString(),
                        false, true, QStringLiteral("firebase"), nullptr, nullptr, qint64(1700000000000), nullptr};
    const rt::Map provider{{QStringLiteral("displayName"), QStringLiteral("Ann")},
                           {QStringLiteral("email"), QStringLiteral("a@shop.test")},
                           {QStringLiteral("isEmailVerified"), true},
                           {QStringLiteral("phoneNumber"), QString()},
                           {QStringLiteral("photoUrl"), QString()},
                           {QStringLiteral("uid"), QStringLiteral("a@shop.test")},
                           {QStringLiteral("providerId"), QStringLiteral("password")},
                           {QStringLiteral("isAnonymous"), false}};
    // The whole form is a list of two: the positional user fields, then a list of provider maps,
    // which are read by key.
    const auto user = AuthUser::fromDetailsList(rt::List{info, rt::List{provider}});
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid, QStringLiteral("u1"));
    EXPECT_EQ(user->displayName, QStringLiteral("Ann"));
    EXPECT_TRUE(user->photoUrl.isEmpty());
    EXPECT_TRUE(user->isEmailVerified);
    EXPECT_EQ(user->creationTimestamp, std::optional<std::int64_t>(1700000000000));
    EXPECT_EQ(user->lastSignInTimestamp, std::nullopt);
    ASSERT_EQ(user->providerData.size(), 1u);
    EXPECT_EQ(user->providerData[0].providerId, QStringLiteral("password"));
    // A null value means nobody is signed in and is no error, unlike the malformed shapes below.
    EXPECT_EQ(AuthUser::fromDetailsList(rt::Value()), std::nullopt);

    // Replaces one slot in a copy of `info` and pairs it with an empty provider list, so the
    // shared original stays whole for the next case.
    auto withField = [&](int index, rt::Value value) {
        rt::List changed = info;
        changed[index] = std::move(value);
        return rt::Value(rt::List{changed, rt::List{}});
    };
    // Each shape must throw and not yield a partly filled user. The time in slot 10 has a whole
    // value but is a double, so it is the type that is refused.
    const rt::Value malformed[] = {
        rt::Value(QStringLiteral("u1")),
        rt::Value(rt::List{info}),
        withField(0, nullptr),          // no uid
        withField(5, nullptr),          // a required flag
        withField(10, 1700000000000.0), // a time that is no integer
        withField(1, 5),
        rt::Value(rt::List{info, rt::List{QStringLiteral("not a map")}}),
    };
    for (const auto& value : malformed) EXPECT_THROW(AuthUser::fromDetailsList(value), rt::FormatException);
}

}  // namespace

namespace {

// A delegate whose stream events the test sends by hand, in any order.
class ScriptedStreams final : public cloud_client::AuthDelegate {
public:
    // Filled when a client registers, so a test must build its AuthClient before calling it. A
    // second registration would replace the first.
    cloud_client::AuthUserCallback state;
    cloud_client::AuthUserCallback token;

    std::unique_ptr<cloud_client::ListenHandle> registerAuthStateListener(QString, cloud_client::AuthUserCallback on) override {
        state = std::move(on);
        // The handle has no link to the stored callback, so dropping it does not clear `state`.
        return std::make_unique<cloud_client::ListenHandle>();
    }
    std::unique_ptr<cloud_client::ListenHandle> registerIdTokenListener(QString, cloud_client::AuthUserCallback on) override {
        token = std::move(on);
        return std::make_unique<cloud_client::ListenHandle>();
    }
    QCoro::Task<cloud_client::UserCredential> createUserWithEmailAndPassword(QString, QString, QString) override {
        co_return {};
    }
    QCoro::Task<cloud_client::UserCredential> signInWithEmailAndPassword(QString, QString, QString) override {
        co_return {};
    }
    QCoro::Task<> signOut(QString) override { co_return; }
    QCoro::Task<> sendPasswordResetEmail(QString, QString) override { co_return; }
    QCoro::Task<> deleteUser(QString) override { co_return; }
    QCoro::Task<> sendEmailVerification(QString) override { co_return; }
    // An event that arrives just before the answer, as from the host, and the answer.
    std::optional<AuthUser> eventBeforeProfileAnswer;
    AuthUser profileAnswer;
    QCoro::Task<AuthUser> updateProfile(QString, cloud_client::UserProfileChange) override {
        // The event is handed over inside this call, before the answer is returned. That fixes the
        // order the client has to cope with.
        if (eventBeforeProfileAnswer && state) state(*eventBeforeProfileAnswer);
        co_return profileAnswer;
    }
};

AuthUser userNamed(const QString& uid) {
    AuthUser user;
    user.uid = uid;
    return user;
}

}  // namespace

// The token stream's start event may come well after the sign-in state's
// (they travel apart): the start is known only when both have come, so a
// subscriber made afterwards hears changes only, in order.
TEST(AuthClientStartTest, TheStartWaitsForBothStreamsSoLaterSubscribersHearOnlyChanges) {
    auto delegate = std::make_shared<ScriptedStreams>();
    AuthClient auth(delegate);
    auto first = auth.firstAuthState();
    delegate->state(std::nullopt);
    // Gives the state event its turn to reach the client. The wait is then open because the token
    // event is missing, not because the first event is still queued.
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.isReady());
    delegate->token(std::nullopt);
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);

    Recorder tokens;
    auto subscription = auth.idTokenChanges(tokens.callback());
    // Sent on the token stream alone, yet currentUser() below must show u1, so the client takes
    // its user from this stream too.
    delegate->token(userNamed(QStringLiteral("u1")));
    ASSERT_TRUE(waitUntil([&] { return !tokens.uids.isEmpty(); }));
    // One more turn would bring a late replay of the start, which would show as an extra entry.
    QCoreApplication::processEvents();
    EXPECT_EQ(tokens.uids, QStringList{QStringLiteral("u1")});
    EXPECT_EQ(auth.currentUser()->uid, QStringLiteral("u1"));
    // Once started, the answer is at once.
    EXPECT_EQ(runTask(auth.firstAuthState())->uid, QStringLiteral("u1"));
}

// The host sends an operation's answer after the events of the changes made
// before it. An event reaches the client a turn after it arrives, while the
// answer resumes at once: the event that came just before the answer is the
// older one, and the answer's user stays.
TEST(AuthClientStartTest, AnEventThatCameJustBeforeAnAnswerDoesNotUndoIt) {
    auto delegate = std::make_shared<ScriptedStreams>();
    // The third argument gives the client a user from the outset, so no start events are needed
    // before the update.
    AuthClient auth(delegate, cloud_client::kDefaultAppName, userNamed(QStringLiteral("u1")));
    // Has the same uid but no display name. If the client applied it after the answer, the name
    // would be blank again.
    delegate->eventBeforeProfileAnswer = userNamed(QStringLiteral("u1"));
    delegate->profileAnswer = userNamed(QStringLiteral("u1"));
    delegate->profileAnswer.displayName = QStringLiteral("Amina Wanjiru");

    EXPECT_EQ(runTask(auth.updateDisplayName(QStringLiteral("Amina Wanjiru"))).displayName,
              QStringLiteral("Amina Wanjiru"));
    // Delivers the held event. Without this turn the check below would pass before the event could
    // do any harm.
    QCoreApplication::processEvents();
    ASSERT_TRUE(auth.currentUser());
    EXPECT_EQ(auth.currentUser()->displayName, QStringLiteral("Amina Wanjiru"));
}

// A client that goes before the service reported anything leaves no one
// waiting for good: the wait fails, once the event loop runs again.
TEST(AuthClientStartTest, AWaitForTheStartEndsWhenTheClientGoes) {
    auto delegate = std::make_shared<ScriptedStreams>();
    // Held by pointer so that it can be destroyed in the middle of the test, while `first` is
    // still waiting.
    auto auth = std::make_unique<AuthClient>(delegate);
    auto first = auth->firstAuthState();
    // One stream has reported and the other has not, so the start is still unknown when the client
    // goes.
    delegate->state(std::nullopt);
    auth.reset();
    // Destroying the client does not resume the waiting task on the spot. runTask below turns the
    // loop, and the failure arrives then.
    EXPECT_FALSE(first.isReady());
    try {
        runTask(std::move(first));
        FAIL() << "the wait must fail";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("cancelled"));
    }
}
