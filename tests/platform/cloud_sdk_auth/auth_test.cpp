/*
 * Takes accounts through sign-up, sign-in, restart and deletion over a temporary cloud folder, and
 * then checks how the document database uses the signed-in user. Operations answer through futures
 * that `finished` waits for, while listener events arrive separately, so tests call `waitForIdle`
 * before they count what a RecordingListener heard. A restart is played by replacing `auth` with
 * another Auth over the same folder. The fake clock is advanced to pass the time limits on
 * throttling, recent sign-in and token life.
 */
#include "tests/platform/cloud_sdk_auth/auth_fixture.h"

#include "platform/cloud_sdk/firestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>

namespace auth_testing {
namespace {

using AuthTest = AuthFixture;

TEST_F(AuthTest, AccountCreationRefusesBadInputAndTakenAddresses) {
    createAccount(*auth, QStringLiteral("Owner@Shop.test"), QStringLiteral("secret-1"));
    // Creating an account signs it in. Without this sign-out the last check, that no refused
    // creation leaves a user signed in, could not hold.
    auth->signOut();

    struct Case {
        QString email;
        QString password;
        AuthError expected;
    };
    // The first two differ from the existing address only in case, so they count as taken. The
    // other three use a free address and fail on one point each: a password of five characters, a
    // domain without a dot, and a space before the @.
    const Case cases[] = {
        {QStringLiteral("owner@shop.test"), QStringLiteral("another-1"), AuthError::EmailAlreadyInUse},
        {QStringLiteral("OWNER@SHOP.TEST"), QStringLiteral("another-1"), AuthError::EmailAlreadyInUse},
        {QStringLiteral("new@shop.test"), QStringLiteral("12345"), AuthError::WeakPassword},
        {QStringLiteral("new@shop"), QStringLiteral("secret-1"), AuthError::InvalidEmail},
        {QStringLiteral("a b@shop.test"), QStringLiteral("secret-1"), AuthError::InvalidEmail},
    };
    for (const auto& c : cases) {
        auto result = finished(auth->createUserWithEmailAndPassword(c.email, c.password));
        EXPECT_EQ(errorName(result.error()), authErrorName(c.expected)) << c.email.toStdString();
    }
    EXPECT_FALSE(auth->currentUser().isValid());
}

TEST_F(AuthTest, SignInWithWrongPasswordsIsThrottledUntilTheWindowPasses) {
    const auto created = createAccount(*auth, QStringLiteral("Owner@Shop.test"), QStringLiteral("secret-1"));
    // The address is kept in lower case whatever was typed, which is why later sign-ins can ignore
    // case.
    EXPECT_EQ(created.user.email(), QStringLiteral("owner@shop.test"));
    EXPECT_EQ(created.additionalUserInfo.providerId, QStringLiteral("password"));
    ASSERT_EQ(created.user.providerData().size(), 1u);
    // The uid inside the password provider's entry is the email address, not the uid of the
    // account.
    EXPECT_EQ(created.user.providerData()[0].uid, QStringLiteral("owner@shop.test"));
    auth->signOut();

    // Any case of the address signs in to the same account.
    auto signedIn = finished(auth->signInWithEmailAndPassword(QStringLiteral("OWNER@shop.test"), QStringLiteral("secret-1")));
    ASSERT_EQ(signedIn.error(), 0);
    EXPECT_EQ(signedIn.result()->user.uid(), created.user.uid());
    auth->signOut();

    // A failure for an address without an account does not count against the owner: the five
    // attempts that follow all still answer wrong-password.
    EXPECT_EQ(errorName(finished(auth->signInWithEmailAndPassword(QStringLiteral("nobody@shop.test"),
                                                                  QStringLiteral("secret-1")))
                            .error()),
              QStringLiteral("user-not-found"));
    // The fifth wrong password is still answered as wrong; the block is first seen on the sixth
    // attempt.
    for (int i = 0; i < 5; ++i) {
        auto wrong = finished(auth->signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("nope-nope")));
        EXPECT_EQ(errorName(wrong.error()), QStringLiteral("wrong-password")) << "attempt " << i;
    }
    // Now even the right password is refused until the window has passed.
    auto throttled = finished(auth->signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1")));
    EXPECT_EQ(errorName(throttled.error()), QStringLiteral("too-many-requests"));
    EXPECT_EQ(throttled.errorMessage(), authErrorMessage(AuthError::TooManyRequests));
    EXPECT_FALSE(auth->currentUser().isValid());

    // Still refused after 14 minutes and accepted after 16, so the window ends between the two.
    // The attempt made at 14 minutes must not start the window again, or the one at 16 would fail
    // too.
    clock->advance(14min);
    EXPECT_EQ(errorName(finished(auth->signInWithEmailAndPassword(QStringLiteral("owner@shop.test"),
                                                                  QStringLiteral("secret-1")))
                            .error()),
              QStringLiteral("too-many-requests"));
    clock->advance(2min);
    auto again = finished(auth->signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1")));
    ASSERT_EQ(again.error(), 0) << again.errorMessage().toStdString();
    EXPECT_EQ(auth->currentUser().uid(), created.user.uid());
    // The clock counts microseconds and the timestamp milliseconds: 1,500,000 on the clock is 1500
    // here. The clock stands still since the sign-in, so the two can be compared exactly.
    EXPECT_EQ(auth->currentUser().metadata().lastSignInTimestamp, clock->epochMicros() / 1000);
}

TEST_F(AuthTest, ListenersHearEveryChangeInOrderWithTheUserOfThatChange) {
    RecordingListener listener;
    // Adding a listener brings it a first event with the present state. Nobody is signed in yet,
    // which explains the empty entry that starts both lists below.
    auth->addAuthStateListener(&listener);
    auth->addIdTokenListener(&listener);

    const QString uid = createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1")).user.uid();
    // Signed out right after the answer, before the listeners may have run:
    // each event still carries the user of its own change.
    auth->signOut();
    auto signedIn = finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1")));
    ASSERT_EQ(signedIn.error(), 0);
    // A forced refresh changes only the token.
    ASSERT_EQ(finished(auth->currentUser().getToken(true)).error(), 0);
    auth->signOut();
    // Events are delivered apart from the futures, so the lists are complete only once the Auth is
    // idle.
    ASSERT_TRUE(auth->waitForIdle());

    // In order: added, account created, signed out, signed in, signed out. The token list has one
    // more uid before the last entry, from the forced refresh, so it has six entries against five.
    EXPECT_EQ(listener.states(), (QStringList{QString(), uid, QString(), uid, QString()}));
    EXPECT_EQ(listener.tokens(), (QStringList{QString(), uid, QString(), uid, uid, QString()}));

    // Removed: no more events.
    auth->removeAuthStateListener(&listener);
    // The object is still added as a token listener, so this sign-in takes the tokens from six to
    // seven while the states stay at five.
    finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1")));
    ASSERT_TRUE(auth->waitForIdle());
    EXPECT_EQ(listener.states().size(), 5);
    EXPECT_EQ(listener.tokens().size(), 7);
}

TEST_F(AuthTest, AListenerDestroyedWhileAddedIsForgotten) {
    {
        // The listener's destructor detaches it at the end of this block. Waiting first lets its
        // opening event arrive while it still exists.
        RecordingListener listener;
        auth->addAuthStateListener(&listener);
        ASSERT_TRUE(auth->waitForIdle());
    }
    // Creating the account raises a sign-in event. Were the destroyed listener still registered,
    // the event would be sent to an object that is gone.
    createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    EXPECT_TRUE(auth->waitForIdle());
}

TEST_F(AuthTest, TheSignedInUserIsRestoredAfterARestartUntilSignedOut) {
    User before = createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1")).user;
    const QString uid = before.uid();
    // Destroys the Auth without signing out, so the saved sign-in stays on disk for the next one.
    auth.reset();
    // A handle that outlives its Auth answers instead of waiting forever.
    EXPECT_EQ(finished(before.getToken(false)).error(), static_cast<int>(AuthError::Failure));

    auth = open();
    RecordingListener listener;
    auth->addAuthStateListener(&listener);
    EXPECT_EQ(auth->currentUser().uid(), uid);
    EXPECT_EQ(auth->currentUser().email(), QStringLiteral("a@shop.test"));
    ASSERT_TRUE(auth->waitForIdle());
    // Exactly one event, already with the restored user. An empty entry before it would mean that
    // the app was told for a moment that nobody is signed in.
    EXPECT_EQ(listener.states(), QStringList{uid});
    // The restored session is a working one.
    auto token = finished(auth->currentUser().getToken(false));
    EXPECT_EQ(token.error(), 0);
    EXPECT_FALSE(token.result()->isEmpty());

    // Signing out has to remove the saved sign-in as well, or the next start would bring the user
    // back.
    auth->signOut();
    auth.reset();
    auth = open();
    EXPECT_FALSE(auth->currentUser().isValid());
}

// An operation's change is heard before its end is: whoever answers from the
// end (the host, to the app) has passed the change on first, so no listener
// hears an older change after a later answer.
TEST_F(AuthTest, AChangeIsHeardBeforeTheOperationThatMadeItEnds) {
    RecordingListener listener;
    auth->addAuthStateListener(&listener);
    auth->addIdTokenListener(&listener);
    // Gets the opening events out of the way, so that what is still missing at the end of the
    // operation can only be the change it made.
    ASSERT_TRUE(auth->waitForIdle());
    auth->setOperationDelay(20ms);  // the end is awaited before it comes

    // The completion callback may run on a thread of the SDK, so the two lists are written and
    // read under this lock.
    std::mutex mutex;
    QStringList statesAtTheEnd, tokensAtTheEnd;
    auto created = auth->createUserWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    // Copies what the listener has heard at the moment the operation ends. Reading the lists later
    // could not tell whether the change or the end came first.
    created.onCompletion([&](const auto&) {
        std::lock_guard lock(mutex);
        statesAtTheEnd = listener.states();
        tokensAtTheEnd = listener.tokens();
    });
    ASSERT_EQ(finished(created).error(), 0);
    ASSERT_TRUE(auth->waitForIdle());
    const QString uid = created.result()->user.uid();
    std::lock_guard lock(mutex);
    // The uid has to be in both copies already; a lone empty entry would mean that the operation
    // ended before its change was heard.
    EXPECT_EQ(statesAtTheEnd, (QStringList{QString(), uid}));
    EXPECT_EQ(tokensAtTheEnd, (QStringList{QString(), uid}));
}

// With no saved sign-in the start knows at once that nobody is signed in: the
// account database is not opened (nor made) until an operation needs it.
TEST_F(AuthTest, WithNothingSavedTheStartLeavesTheDatabaseForTheFirstOperation) {
    EXPECT_FALSE(auth->currentUser().isValid());
    ASSERT_TRUE(auth->waitForIdle());
    EXPECT_FALSE(QFileInfo::exists(auth->databasePath()));

    const QString uid = createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1")).user.uid();
    EXPECT_TRUE(QFileInfo::exists(auth->databasePath()));
    // The second start does find a saved sign-in, so this time the user is there before an
    // operation is called.
    auth.reset();
    auth = open();
    EXPECT_EQ(auth->currentUser().uid(), uid);
}

// Two terminals of one machine share the cloud folder, each with its own data folder.
TEST_F(AuthTest, EachTerminalRestartsAsThePersonWhoSignedInOnIt) {
    QTemporaryDir ownerFolder, cashierFolder;
    // Opens an Auth on the shared cloud folder that keeps its own sign-in in the given folder.
    // Each call makes a new one, so calling it again for the same folder is a restart of that
    // terminal.
    auto terminal = [&](const QTemporaryDir& folder) {
        AuthSettings own = settings();
        own.terminalDir = folder.path();
        return Auth::create(app, own);
    };
    // Both accounts are made through the fixture's Auth, which is closed before the terminals
    // open, so each terminal depends on its own sign-in.
    const QString owner = createAccount(*auth, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1")).user.uid();
    const QString cashier = createAccount(*auth, QStringLiteral("cashier@shop.test"), QStringLiteral("secret-2")).user.uid();
    auth.reset();
    {
        // Both terminals are open at once, so the later sign-in has the chance to overwrite the
        // earlier one if they shared a place for it. Leaving the block closes both without signing
        // out.
        auto first = terminal(ownerFolder);
        auto second = terminal(cashierFolder);
        ASSERT_EQ(finished(first->signInWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"))).error(), 0);
        ASSERT_EQ(finished(second->signInWithEmailAndPassword(QStringLiteral("cashier@shop.test"), QStringLiteral("secret-2"))).error(), 0);
    }
    EXPECT_EQ(terminal(ownerFolder)->currentUser().uid(), owner);
    EXPECT_EQ(terminal(cashierFolder)->currentUser().uid(), cashier);

    // The Auth lives only for this statement, so the sign-out must be on disk by the time it is
    // gone. The next two lines check that it reached the cashier's folder and left the owner's
    // alone.
    terminal(cashierFolder)->signOut();
    EXPECT_EQ(terminal(ownerFolder)->currentUser().uid(), owner);
    EXPECT_FALSE(terminal(cashierFolder)->currentUser().isValid());
    // Nothing of either sign-in is left in the shared folder for a third terminal to take.
    EXPECT_FALSE(QDir(env.cloudDir() + QStringLiteral("/signed-in")).exists() &&
                 !QDir(env.cloudDir() + QStringLiteral("/signed-in")).isEmpty());
}

TEST_F(AuthTest, ADeletedAccountIsNotRestored) {
    const auto created = createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    // A second program signed in to the same account deletes it.
    auto other = Auth::create(newApp(), settings());
    ASSERT_EQ(finished(other->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1"))).error(), 0);
    // The account was just signed in to on this second Auth, so the deletion is not held up by the
    // rule on recent sign-ins.
    ASSERT_EQ(finished(other->currentUser().deleteUser()).error(), 0);
    EXPECT_FALSE(other->currentUser().isValid());

    // The first one finds out when it next refreshes its token, and is signed out.
    auto token = finished(auth->currentUser().getToken(true));
    EXPECT_EQ(errorName(token.error()), QStringLiteral("user-not-found"));
    EXPECT_FALSE(auth->currentUser().isValid());

    // Being signed out must also have cleared the saved sign-in, or this restart would look for an
    // account that no longer exists.
    auth.reset();
    auth = open();
    EXPECT_FALSE(auth->currentUser().isValid());
}

TEST_F(AuthTest, OfflineAndInjectedFailures) {
    createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    auth->disableNetwork();
    // Forcing a refresh makes the request need the network even though the present token is still
    // good.
    auto offline = finished(auth->currentUser().getToken(true));
    EXPECT_EQ(errorName(offline.error()), QStringLiteral("network-request-failed"));
    // A token that is still fresh needs no network; signing out needs none either.
    EXPECT_EQ(finished(auth->currentUser().getToken(false)).error(), 0);
    auth->signOut();
    EXPECT_FALSE(auth->currentUser().isValid());
    EXPECT_EQ(errorName(finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"),
                                                                  QStringLiteral("secret-1")))
                            .error()),
              QStringLiteral("network-request-failed"));
    EXPECT_EQ(errorName(finished(auth->sendPasswordResetEmail(QStringLiteral("a@shop.test"))).error()),
              QStringLiteral("network-request-failed"));
    // A request that failed for want of a network must not leave a mail to be carried out later.
    EXPECT_TRUE(mails().empty());

    auth->enableNetwork();
    // Chosen by the name of the operation. The password used next is right, so both the error and
    // its text can only come from here.
    auth->injectError(QStringLiteral("signInWithEmailAndPassword"), AuthError::UserDisabled, QStringLiteral("Stop."));
    auto injected = finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1")));
    EXPECT_EQ(errorName(injected.error()), QStringLiteral("user-disabled"));
    EXPECT_EQ(injected.errorMessage(), QStringLiteral("Stop."));
    // One failure only.
    EXPECT_EQ(finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"), QStringLiteral("secret-1"))).error(), 0);
}

TEST_F(AuthTest, SensitiveChangesNeedARecentSignIn) {
    createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1"));
    // Creating the account counts as a sign-in. Six minutes later it is too old for deleting the
    // account or changing the password.
    clock->advance(6min);
    User user = auth->currentUser();
    EXPECT_EQ(errorName(finished(user.deleteUser()).error()), QStringLiteral("requires-recent-login"));
    EXPECT_EQ(errorName(finished(user.updatePassword(QStringLiteral("secret-2"))).error()),
              QStringLiteral("requires-recent-login"));

    EXPECT_EQ(errorName(finished(user.reauthenticate(EmailAuthProvider::getCredential(QStringLiteral("a@shop.test"),
                                                                                     QStringLiteral("wrong-1"))))
                            .error()),
              QStringLiteral("wrong-password"));
    // No account was made for this address, yet the answer is user-mismatch and not
    // user-not-found: the credential has to belong to the signed-in user.
    EXPECT_EQ(errorName(finished(user.reauthenticate(EmailAuthProvider::getCredential(QStringLiteral("b@shop.test"),
                                                                                     QStringLiteral("secret-1"))))
                            .error()),
              QStringLiteral("user-mismatch"));
    // A successful reauthentication makes the sign-in recent again for the same handle, so no new
    // User is needed for the two changes that follow.
    ASSERT_EQ(finished(user.reauthenticate(EmailAuthProvider::getCredential(QStringLiteral("a@shop.test"),
                                                                           QStringLiteral("secret-1"))))
                  .error(),
              0);
    // Has to come before the deletion. Changing the password leaves this session working, since
    // the same handle can still delete the account; a reset by mail, in contrast, ends the
    // session.
    ASSERT_EQ(finished(user.updatePassword(QStringLiteral("secret-2"))).error(), 0);
    ASSERT_EQ(finished(user.deleteUser()).error(), 0);
    EXPECT_FALSE(auth->currentUser().isValid());
    // Even with the latest password the answer is that there is no such user, so the account
    // itself is gone and not just the session.
    EXPECT_EQ(errorName(finished(auth->signInWithEmailAndPassword(QStringLiteral("a@shop.test"),
                                                                  QStringLiteral("secret-2")))
                            .error()),
              QStringLiteral("user-not-found"));
    // The handle of the deleted user no longer acts.
    EXPECT_EQ(errorName(finished(user.reload()).error()), QStringLiteral("no-signed-in-user"));
}

TEST_F(AuthTest, ProfileCredentialsAndOtherSignInKinds) {
    User user = createAccount(*auth, QStringLiteral("a@shop.test"), QStringLiteral("secret-1")).user;
    ASSERT_EQ(finished(user.updateUserProfile({QStringLiteral("Front Desk"), std::nullopt})).error(), 0);
    EXPECT_EQ(auth->currentUser().displayName(), QStringLiteral("Front Desk"));
    // The name is also copied into the password provider's entry, so both places have to change
    // together.
    EXPECT_EQ(auth->currentUser().providerData().at(0).displayName, QStringLiteral("Front Desk"));

    auto providers = finished(auth->fetchProvidersForEmail(QStringLiteral("A@shop.test")));
    EXPECT_EQ(*providers.result(), std::vector<QString>{QStringLiteral("password")});
    // An address without an account gives an empty list.
    EXPECT_TRUE(finished(auth->fetchProvidersForEmail(QStringLiteral("b@shop.test"))).result()->empty());

    auth->signOut();
    auto viaCredential = finished(auth->signInWithCredential(
        EmailAuthProvider::getCredential(QStringLiteral("a@shop.test"), QStringLiteral("secret-1"))));
    ASSERT_EQ(viaCredential.error(), 0);
    EXPECT_EQ(viaCredential.result()->displayName(), QStringLiteral("Front Desk"));
    // The three refusals have different grounds. A Google credential and a federated provider are
    // recognized but not allowed, while an empty Credential is not valid at all. None of them may
    // sign out the user who is there, which the last check confirms.
    EXPECT_EQ(errorName(finished(auth->signInWithCredential(GoogleAuthProvider::getCredential(QStringLiteral("id"), std::nullopt))).error()),
              QStringLiteral("operation-not-allowed"));
    EXPECT_EQ(errorName(finished(auth->signInWithCredential(Credential())).error()), QStringLiteral("invalid-credential"));
    FederatedOAuthProvider provider;
    EXPECT_EQ(errorName(finished(auth->signInWithProvider(&provider)).error()), QStringLiteral("operation-not-allowed"));
    EXPECT_EQ(auth->currentUser().email(), QStringLiteral("a@shop.test"));

    // An anonymous user stays the same on a second anonymous sign-in, and
    // becomes a password account when a credential is linked.
    auth->signOut();
    const QString anonymous = finished(auth->signInAnonymously()).result()->user.uid();
    EXPECT_TRUE(auth->currentUser().isAnonymous());
    EXPECT_EQ(finished(auth->signInAnonymously()).result()->user.uid(), anonymous);
    // The address belongs to the first account, so linking is refused. The user has to stay
    // anonymous and usable after that, because the next link is made from the same one.
    EXPECT_EQ(errorName(finished(auth->currentUser().linkWithCredential(EmailAuthProvider::getCredential(
                                     QStringLiteral("a@shop.test"), QStringLiteral("secret-9"))))
                            .error()),
              QStringLiteral("email-already-in-use"));
    auto linked = finished(auth->currentUser().linkWithCredential(
        EmailAuthProvider::getCredential(QStringLiteral("c@shop.test"), QStringLiteral("secret-3"))));
    ASSERT_EQ(linked.error(), 0);
    // Linking keeps the uid, so whatever was stored under the anonymous user still belongs to the
    // password account. The sign-in below finds the same uid by address and password.
    EXPECT_EQ(linked.result()->user.uid(), anonymous);
    EXPECT_FALSE(auth->currentUser().isAnonymous());
    auth->signOut();
    EXPECT_EQ(finished(auth->signInWithEmailAndPassword(QStringLiteral("c@shop.test"), QStringLiteral("secret-3")))
                  .result()
                  ->user.uid(),
              anonymous);
    // The account has only the password provider, so there is nothing to remove under this name.
    EXPECT_EQ(errorName(finished(auth->currentUser().unlink(QStringLiteral("google.com"))).error()),
              QStringLiteral("no-such-provider"));
}

// Covers known numbers, gaps between them (25 and 38) and values outside the range (-1 and 69).
// Zero is success, but authErrorName has no name for it, which is why the fixture's errorName
// answers "ok" for zero before asking it.
TEST(AuthErrorNames, NumbersWithoutATextCodeAreUnknownErrors) {
    const std::pair<int, const char*> cases[] = {
        {12, "wrong-password"}, {19, "network-request-failed"}, {6, "account-exists-with-different-credentials"},
        {58, "cancelled"},      {68, "missing-client-identifier"}, {0, "unknown-error"},
        {25, "unknown-error"},  {38, "unknown-error"},             {-1, "unknown-error"},
        {69, "unknown-error"},
    };
    for (const auto& [number, name] : cases) EXPECT_EQ(authErrorName(number), QLatin1String(name)) << number;
}

// The document database's requests carry the user's ID token, which the
// authentication keeps valid by itself: a request late in the token's life
// renews it first, a restarted program starts with one, and after signing
// out a request carries none.
TEST_F(AuthTest, RequestsCarryAnIdTokenThatIsRenewedBeforeItExpires) {
    using cloud_sdk::FieldValue;
    // Used as a counter: a token that is issued adds an entry, so the length of the list shows
    // whether a request renewed it.
    RecordingListener tokens;
    auth->addIdTokenListener(&tokens);
    const QString owner = createAccount(*auth, QStringLiteral("ann@example.com"), QStringLiteral("secret-1")).user.uid();
    // Made from the same App as `auth`, which is how its requests come by the signed-in user's
    // token. It stays open while `auth` is replaced below.
    const std::shared_ptr<cloud_sdk::Firestore> db = cloud_sdk::Firestore::getInstance(app);
    // Writes the same document each time with a new revision and returns only the error code, so
    // the calls differ in nothing but the state of the sign-in.
    auto save = [&](int revision) {
        return finished(db->document(QStringLiteral("businesses/b1"))
                            .set({{QStringLiteral("ownerId"), FieldValue::fromString(owner)},
                                  {QStringLiteral("revision"), FieldValue::fromInt(revision)}}))
            .errorCode();
    };
    EXPECT_EQ(save(1), cloud_sdk::ErrorCode::Ok);
    ASSERT_TRUE(auth->waitForIdle());
    // Counted after the wait, so that a late event from creating the account is not taken for a
    // renewal.
    const qsizetype issued = tokens.tokens().size();

    // An hour's token has 4 minutes left after 56. It would still be accepted, so a new token here
    // shows renewal ahead of time and not after a refusal.
    clock->advance(56min);  // less than the renewal margin of an hour's token left
    EXPECT_EQ(save(2), cloud_sdk::ErrorCode::Ok);
    ASSERT_TRUE(auth->waitForIdle());
    EXPECT_EQ(tokens.tokens().size(), issued + 1) << "the request renewed the token";
    EXPECT_EQ(save(3), cloud_sdk::ErrorCode::Ok);
    ASSERT_TRUE(auth->waitForIdle());
    EXPECT_EQ(tokens.tokens().size(), issued + 1) << "a fresh token is used as it is";

    // The counting is done, so the listener is taken off before the Auth it was added to is
    // replaced. The name is qualified because both listener bases have a detach.
    tokens.IdTokenListener::detach();
    // The new Auth is created before the old one is destroyed, so for a moment both exist on the
    // same App. The requests that follow have to use the new one.
    auth = open();  // the program started again
    ASSERT_EQ(auth->currentUser().uid(), owner);
    EXPECT_EQ(save(4), cloud_sdk::ErrorCode::Ok);
    auth->signOut();
    // The same write was accepted while the owner was signed in, so the refusal comes from the
    // missing token alone.
    EXPECT_EQ(save(5), cloud_sdk::ErrorCode::PermissionDenied);
    finished(db->terminate());
}

}  // namespace
}  // namespace auth_testing

namespace auth_testing {
namespace {

// The database records who created a document: the user signed in to the
// app at the time, never changed by later writers. Only the cloud's own
// connections may ask.
TEST_F(AuthTest, DocumentsRecordTheSignedInUserWhoCreatedThem) {
    using cloud_sdk::FieldValue;
    auto db = cloud_sdk::Firestore::getInstance(app);
    // A second connection to the same project that acts as the cloud and not as a user. Its name
    // is built from the test's own app name, because apps last as long as the process and names
    // must not meet.
    cloud_sdk::App* cloud = cloud_sdk::App::createService(app->options(), app->name() + QStringLiteral("-cloud"));
    auto service = cloud_sdk::Firestore::getInstance(cloud);
    // Asks through the service connection, which is allowed to. The answer is empty both for a
    // document without a recorded creator and for one that does not exist; neither is an error.
    auto creatorOf = [&](const QString& path) {
        auto creator = finished(service->documentCreator(service->document(path)));
        EXPECT_EQ(creator.errorCode(), cloud_sdk::ErrorCode::Ok);
        return creator.result() ? *creator.result() : QString();
    };
    // Merging lets the second write to p1 update the existing document, which is the case where a
    // creator could wrongly be replaced.
    auto write = [](const std::shared_ptr<cloud_sdk::Firestore>& on, const QString& path, cloud_sdk::MapFieldValue data) {
        auto done = finished(on->document(path).set(data, cloud_sdk::SetOptions::merge()));
        EXPECT_EQ(done.errorCode(), cloud_sdk::ErrorCode::Ok) << path.toStdString();
    };
    // The clerk's account is made first and signed out, so that the owner is the one signed in for
    // the writes that follow.
    const QString clerk = createAccount(*auth, QStringLiteral("bob@example.com"), QStringLiteral("secret-2")).user.uid();
    auth->signOut();
    const QString owner = createAccount(*auth, QStringLiteral("ann@example.com"), QStringLiteral("secret-1")).user.uid();
    write(db, QStringLiteral("businesses/b1"), {{QStringLiteral("ownerId"), FieldValue::fromString(owner)}});
    // Gives the clerk access to the products of b1. The clerk's own write to p1 further down is
    // expected to succeed.
    write(db, QStringLiteral("business_members/") + clerk,
          {{QStringLiteral("ownerId"), FieldValue::fromString(owner)},
           {QStringLiteral("businessIds"), FieldValue::fromArray({FieldValue::fromString(QStringLiteral("b1"))})},
           {QStringLiteral("permissions"), FieldValue::fromArray({FieldValue::fromString(QStringLiteral("products"))})}});
    write(db, QStringLiteral("businesses/b1/products/p1"), {{QStringLiteral("n"), FieldValue::fromInt(1)}});
    // The owner is signed in to the app at this moment, but this write goes through the service
    // connection, so no creator is recorded.
    write(service, QStringLiteral("businesses/b1/products/p0"), {{QStringLiteral("n"), FieldValue::fromInt(0)}});
    auth->signOut();
    finished(auth->signInWithEmailAndPassword(QStringLiteral("bob@example.com"), QStringLiteral("secret-2")));
    write(db, QStringLiteral("businesses/b1/products/p1"), {{QStringLiteral("n"), FieldValue::fromInt(2)}});  // an update

    // The owner created p1 with n = 1 and the clerk later set n = 2. The first writer has to
    // remain the creator.
    EXPECT_EQ(creatorOf(QStringLiteral("businesses/b1/products/p1")), owner);
    EXPECT_EQ(creatorOf(QStringLiteral("businesses/b1/products/p0")), QString());  // nobody was signed in
    EXPECT_EQ(creatorOf(QStringLiteral("businesses/b1/products/missing")), QString());
    // The clerk may write this very document, yet asking for its creator over the app's connection
    // is refused.
    EXPECT_EQ(finished(db->documentCreator(db->document(QStringLiteral("businesses/b1/products/p1")))).errorCode(),
              cloud_sdk::ErrorCode::PermissionDenied);
    finished(db->terminate());
    finished(service->terminate());
}

}  // namespace
}  // namespace auth_testing
