#include "app/accounts/sign_in_texts.h"
#include "app/accounts/staff_repository.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_store_native.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "tests/app/shell/cloud_home_fixture.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace stallwick_app;
using testing_support::runTask;

namespace {
using SignInTest = cloud_home_testing::CloudHomeTest;
using cloud_home_testing::kEmail;
using cloud_home_testing::kPassword;
}  // namespace

TEST_F(SignInTest, ANewAccountWaitsForItsAddressThenSignsInToItsBusiness) {
    QSignalSpy created(signIn.get(), &SignIn::accountCreated);
    createVerifiedAccount();
    EXPECT_FALSE(home->session().isSignedIn());
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(messages.last(), sign_in_texts::verificationSent(kEmail));
    // Nobody is signed in: the sign-in screen stands on the built-in
    // workspaces again, not headed by the new business.
    ASSERT_TRUE(home->workspaces().activeBusiness());
    EXPECT_NE(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));
    EXPECT_FALSE(home->businessChildOutbox().userId().has_value());

    runTask(signIn->_loginCashier(QStringLiteral("  ") + kEmail + QStringLiteral(" "), kPassword));
    ASSERT_TRUE(home->session().isSignedIn()) << messages.join(" | ").toStdString();
    EXPECT_TRUE(home->session().isOwner());
    EXPECT_EQ(home->session().cashierName(), QStringLiteral("Ama Owusu"));
    const BusinessWorkspace* business = home->workspaces().activeBusiness();
    ASSERT_TRUE(business);
    EXPECT_EQ(business->name, QStringLiteral("Ama Stores"));
    EXPECT_EQ(business->location, QStringLiteral("Ghana"));
    EXPECT_TRUE(business->currency.startsWith(QStringLiteral("GHS - ")));
    EXPECT_TRUE(home->navigation().selectedMenuItem());
    EXPECT_FALSE(signIn->isAuthenticating());
}

TEST_F(SignInTest, RefusalsSayWhyAndSignNobodyIn) {
    NewAccountForm form{.fullName = "Kofi", .businessName = "Kofi Ltd", .category = "product",
                        .salesModel = "retail_only", .industry = "groceries", .serviceType = {}, .country = "Ghana",
                        .email = "kofi@shop.co", .password = "secret 2"};
    ASSERT_EQ(runTask(signIn->createAccount(form)), std::nullopt);
    // Not verified yet: a new link, signed out.
    runTask(signIn->_loginCashier(QStringLiteral("kofi@shop.co"), QStringLiteral("secret 2")));
    EXPECT_FALSE(home->session().isSignedIn());
    EXPECT_EQ(messages.last(), sign_in_texts::kVerifyNewLink);
    // A wrong password.
    runTask(signIn->_loginCashier(QStringLiteral("kofi@shop.co"), QStringLiteral("wrong")));
    EXPECT_FALSE(home->session().isSignedIn());
    EXPECT_EQ(messages.last(), QStringLiteral("Incorrect email or password. Please try again."));
    // The same address again.
    EXPECT_EQ(runTask(signIn->createAccount(form)), QStringLiteral("An account already exists for this email."));
}

TEST_F(SignInTest, TheSavedSignInComesBackAndOfflineSignInUsesTheSealedRecord) {
    createVerifiedAccount();
    runTask(signIn->_loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());

    // Started again: signed in without a password, on the same business.
    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn(); }));
    EXPECT_EQ(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));

    // Started again without a cloud: the cached password opens the cached business.
    authDelegate->sdkAuth()->signOut();
    open(false);
    EXPECT_FALSE(home->session().isSignedIn());
    runTask(signIn->_loginCashier(kEmail, QStringLiteral("wrong password")));
    EXPECT_FALSE(home->session().isSignedIn());
    EXPECT_EQ(messages.last(), SignIn::kOfflineUnavailable);
    runTask(signIn->_loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    EXPECT_EQ(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));
    EXPECT_EQ(messages.last(), SignIn::kSignedInOffline);

    // 90 days later the record no longer opens anything.
    open(false);
    clock.advance(std::chrono::hours(24 * 91));
    runTask(signIn->_loginCashier(kEmail, kPassword));
    EXPECT_FALSE(home->session().isSignedIn());
}

TEST_F(SignInTest, ASavedSignInWhoseMembershipCannotBeReadIsNotRestored) {
    createVerifiedAccount();
    runTask(signIn->_loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    const QString userId = *home->session().signedInUserId();

    // The offline record's access is unsealed without the password: a failed
    // membership read must not let it open the workspace.
    cloud.sdkFirestore()->injectError(QStringLiteral("business_members/") + userId, cloud_sdk::ErrorCode::Unavailable);
    open();
    // The cached workspace may show while the membership read is still out;
    // once it fails, nobody is signed in.
    EXPECT_TRUE(testing_support::waitUntil([&] { return !home->session().isSignedIn(); }));
    EXPECT_FALSE(home->session().staffAccess());

    // The password opens the sealed record as before.
    authDelegate->sdkAuth()->signOut();
    open(false);
    runTask(signIn->_loginCashier(kEmail, kPassword));
    EXPECT_TRUE(home->session().isSignedIn());
}

TEST_F(SignInTest, ACachedRecordThatCannotBeReadIsSetAsideAndTheRestOpens) {
    createVerifiedAccount();
    runTask(signIn->_loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    const QString userId = *home->session().signedInUserId();
    // The cache on this device: two customers, one of them damaged.
    QList<rt::Map> maps;
    for (const BusinessWorkspace& business : home->workspaces().businesses()) maps.append(business.toMap());
    maps[0].insert("customers", rt::List{rt::Map{{"id", "cu-1"}, {"name", "Kofi"}}, rt::Map{{"id", "cu-2"}, {"name", 7}}});
    runTask(home->workspaceCache().save(userId, maps, false));

    authDelegate->sdkAuth()->signOut();
    open(false);
    runTask(signIn->_loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    const BusinessWorkspace& business = *home->workspaces().activeBusiness();
    ASSERT_EQ(business.customers.size(), 1);
    EXPECT_EQ(business.customers[0].name, QStringLiteral("Kofi"));
    // The file with the damaged record is kept aside before any save replaces it.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return runTask(FileWorkspaceStore().readBytes(WorkspaceCache::_unreadableKey(userId))).has_value();
    }));
    const QByteArray kept = *runTask(FileWorkspaceStore().readBytes(WorkspaceCache::_unreadableKey(userId)));
    EXPECT_TRUE(kept.contains("cu-2"));
}

TEST_F(SignInTest, WhenTheConnectionReturnsAnOfflineSessionAsksForThePasswordAndSignsInOnline) {
    createVerifiedAccount();
    runTask(signIn->_loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    authDelegate->sdkAuth()->signOut();
    open();
    // No network: signed in from the sealed record, with no cloud sign-in.
    home->_handleConnectivityChanged({connectivity::ConnectivityResult::none});
    runTask(signIn->_loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    EXPECT_EQ(signIn->offlineSessionEmail(), kEmail);
    EXPECT_FALSE(authDelegate->sdkAuth()->currentUser().isValid());

    QSignalSpy asked(signIn.get(), &SignIn::onlineSignInNeeded);
    home->_handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), kEmail);

    // A wrong password leaves the session offline and says why.
    runTask(signIn->signInOnlineAgain(QStringLiteral("wrong password")));
    EXPECT_TRUE(home->session().isSignedIn());
    EXPECT_EQ(signIn->offlineSessionEmail(), kEmail);
    EXPECT_EQ(messages.last(), QStringLiteral("Incorrect email or password. Please try again."));

    runTask(signIn->signInOnlineAgain(kPassword));
    EXPECT_TRUE(home->session().isSignedIn());
    EXPECT_FALSE(signIn->offlineSessionEmail());
    EXPECT_TRUE(authDelegate->sdkAuth()->currentUser().isValid());
    EXPECT_EQ(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));

    // Online sessions are not asked again.
    home->_handleConnectivityChanged({connectivity::ConnectivityResult::none});
    home->_handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    EXPECT_EQ(asked.count(), 1);
}
