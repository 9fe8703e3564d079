#include "app/accounts/sign_in_texts.h"
#include "app/firebase/record_listeners.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_feature.h"
#include "app/inventory/inventory_feature.h"
#include "app/pos/pos_feature.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/accounts/staff_member.h"
#include "app/accounts/staff_repository.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/product_catalog.h"
#include "app/offline/offline_auth_cache.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_store_native.h"
#include "app/pos/sale_sessions.h"
#include "app/shell/frame/login_screen.h"
#include "app/shell/pages/registered_pages.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/home/cloud_services.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/state/sync_status.h"
#include "platform/cloud_client/auth_client.h"
#include "platform/runtime/json.h"
#include "tests/app/shell/cloud_home_fixture.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using quorvel_app::offline::FileWorkspaceStore;
using quorvel_app::offline::OfflineAuthCache;
using namespace quorvel_app;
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
    EXPECT_EQ(messages.last(), quorvel_app::accounts::sign_in_texts::verificationSent(kEmail));
    // Nobody is signed in: the sign-in screen stands on the built-in
    // workspaces again, not headed by the new business.
    ASSERT_TRUE(home->workspaces().activeBusiness());
    EXPECT_NE(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));
    EXPECT_FALSE(home->businessChildOutbox().userId().has_value());

    runTask(signIn->loginCashier(QStringLiteral("  ") + kEmail + QStringLiteral(" "), kPassword));
    ASSERT_TRUE(home->session().isSignedIn()) << messages.join(" | ").toStdString();
    EXPECT_TRUE(home->session().isOwner());
    EXPECT_EQ(home->session().cashierName(), QStringLiteral("Ama Owusu"));
    const quorvel_app::BusinessWorkspace* business = home->workspaces().activeBusiness();
    ASSERT_TRUE(business);
    EXPECT_EQ(business->name, QStringLiteral("Ama Stores"));
    EXPECT_EQ(business->location, QStringLiteral("Ghana"));
    EXPECT_TRUE(business->currency.startsWith(QStringLiteral("GHS - ")));
    EXPECT_TRUE(home->navigation().selectedMenuItem());
    EXPECT_FALSE(signIn->isAuthenticating());
}

// The host said, when the cloud app started, that nobody was signed in: the
// sign-in screen shows at once, without waiting for the sign-in service's
// first report, and signing in works as ever.
TEST_F(SignInTest, NobodySignedInAtTheStartShowsTheSignInScreenAtOnce) {
    createVerifiedAccount();
    close();
    HomeEnvironment environment = homeEnvironment();
    environment.startedSignedOut = [] { return true; };
    home = std::make_unique<QuorvelHomePageState>(std::move(environment));
    EXPECT_FALSE(home->session().isRestoringSession());
    signIn = std::make_unique<SignIn>(*home);
    runTask(signIn->loginCashier(kEmail, kPassword));
    EXPECT_TRUE(home->session().isSignedIn());
    EXPECT_EQ(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));
}

// An account made without this program's sign-up form has no country for
// its first business: it starts in Kenya, with its shilling.
TEST_F(SignInTest, AnAccountMadeWithoutTheFormStartsItsBusinessInKenya) {
    cloud_client::AuthClient* auth = home->cloud().auth();
    ASSERT_TRUE(auth);
    runTask(auth->createUserWithEmailAndPassword(kEmail, kPassword));
    runTask(auth->sendEmailVerification());
    applyLatestMail();
    runTask(auth->signOut());

    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn()) << messages.join(" | ").toStdString();
    const quorvel_app::BusinessWorkspace* business = home->workspaces().activeBusiness();
    ASSERT_TRUE(business);
    EXPECT_EQ(business->location, QStringLiteral("Kenya"));
    EXPECT_TRUE(business->currency.startsWith(QStringLiteral("KES - "))) << business->currency.toStdString();
}

TEST_F(SignInTest, RefusalsSayWhyAndSignNobodyIn) {
    NewAccountForm form{.fullName = "Kofi", .businessName = "Kofi Ltd", .category = "product",
                        .salesModel = "retail_only", .industry = "groceries", .serviceType = {}, .country = "Ghana",
                        .email = "kofi@shop.co", .password = "secret 2"};
    ASSERT_EQ(runTask(signIn->createAccount(form)), std::nullopt);
    // Not verified yet: a new link, signed out.
    runTask(signIn->loginCashier(QStringLiteral("kofi@shop.co"), QStringLiteral("secret 2")));
    EXPECT_FALSE(home->session().isSignedIn());
    EXPECT_EQ(messages.last(), quorvel_app::accounts::sign_in_texts::kVerifyNewLink);
    // A wrong password.
    runTask(signIn->loginCashier(QStringLiteral("kofi@shop.co"), QStringLiteral("wrong")));
    EXPECT_FALSE(home->session().isSignedIn());
    EXPECT_EQ(messages.last(), QStringLiteral("Incorrect email or password. Please try again."));
    // The same address again.
    EXPECT_EQ(runTask(signIn->createAccount(form)), QStringLiteral("An account already exists for this email."));
}

TEST_F(SignInTest, TheSavedSignInComesBackAndOfflineSignInUsesTheSealedRecord) {
    createVerifiedAccount();
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());

    // Started again: signed in without a password, on the same business.
    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn(); }));
    EXPECT_EQ(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));

    // Started again without a cloud: the cached password opens the cached business.
    authDelegate->sdkAuth()->signOut();
    open(false);
    EXPECT_FALSE(home->session().isSignedIn());
    runTask(signIn->loginCashier(kEmail, QStringLiteral("wrong password")));
    EXPECT_FALSE(home->session().isSignedIn());
    EXPECT_EQ(messages.last(), SignIn::kOfflineUnavailable);
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    EXPECT_EQ(home->workspaces().activeBusiness()->name, QStringLiteral("Ama Stores"));
    EXPECT_EQ(messages.last(), SignIn::kSignedInOffline);

    // 90 days later the record no longer opens anything.
    open(false);
    clock.advance(std::chrono::hours(24 * 91));
    runTask(signIn->loginCashier(kEmail, kPassword));
    EXPECT_FALSE(home->session().isSignedIn());
}

// Started with a saved sign-in while the cloud cannot answer: the cached
// workspace comes up on the offline record's access and stays, with the cart
// the cashier started meanwhile.
TEST_F(SignInTest, WithoutTheCloudTheRestoredSessionGoesOnWithItsCart) {
    createVerifiedAccount();
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    const QString userId = *home->session().signedInUserId();
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return !home->isLoadingWorkspace() && !home->syncCycle().isRunning() && home->sync().coreSync().isIdle(); }));
    ASSERT_EQ(runTask(home->inventory().operations().catalog().registerProduct(
                  quorvel_app::inventory::ProductForm{.name = "Tea", .code = "TEA", .category = QString("Drinks"), .stock = "9",
                              .purchase = "40", .retail = "80"},
                  false)),
              quorvel_app::inventory::CatalogOutcome::saved);
    // In the cloud, and in this device's copy once the listeners settled.
    runTask(home->syncCycle().runAndWait());
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return home->sync().coreSync().isIdle() && !home->syncCycle().isRunning() &&
               home->workspaces().activeBusiness()->products.size() == 1;
    }));
    ASSERT_TRUE(runTask(home->persistence().persistBusinessesAndWait()));
    // The save asks the cloud to take it: the program ends once it has (a
    // program that ends before would rightly show its changes as waiting).
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->sync().coreSync().isIdle() && !home->syncCycle().isRunning(); }));
    ASSERT_FALSE(runTask(home->workspaceCache().pendingSync(userId)));

    // The membership read answers late, and then not at all.
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(300));
    cloud.sdkFirestore()->injectError(QStringLiteral("business_members/") + userId, cloud_sdk::ErrorCode::Unavailable);
    open();
    ASSERT_TRUE(home->session().isSignedIn());
    ASSERT_EQ(home->workspaces().activeBusiness()->products.size(), 1);
    ASSERT_TRUE(home->pos().saleSessions().addProduct(home->workspaces().activeBusiness()->products.first(), 2));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return syncNotices.contains(quorvel_app::firebase::cloud_sync_messages::kWorkingOffline); }))
        << "notices: " << syncNotices.join(" | ").toStdString() << "; messages: " << messages.join(" | ").toStdString();
    EXPECT_TRUE(home->session().isSignedIn());
    EXPECT_TRUE(home->session().isOwner()) << "the access the cloud last vouched for";
    EXPECT_EQ(home->pos().saleSessions().cartItems(), 2);
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(0));

    // The seal is checked here too, without the password: a record its user
    // edited (the form of an earlier build, whose seal its user could make)
    // opens on the least access, not the one it claims.
    FileWorkspaceStore store;
    rt::Map record = rt::json::decodeText(*runTask(store.read(OfflineAuthCache::recordKey(kEmail)))).asMap();
    record.insert("version", 1);
    record.remove("seal");
    runTask(store.write(OfflineAuthCache::recordKey(kEmail), rt::json::encodeText(record)));
    cloud.sdkFirestore()->injectError(QStringLiteral("business_members/") + userId, cloud_sdk::ErrorCode::Unavailable);
    open();
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return syncNotices.contains(quorvel_app::firebase::cloud_sync_messages::kWorkingOffline); }));
    ASSERT_TRUE(home->session().isSignedIn());
    EXPECT_FALSE(home->session().isOwner());
    EXPECT_EQ(home->session().staffAccess()->role, QStringLiteral("Cashier"));
}

// A record its own user edited (here: the form of an earlier build, whose
// seal its user could make) opens with the least access and is sealed so;
// the next online sign-in brings back what the cloud says.
TEST_F(SignInTest, AnUnvouchedOfflineRecordOpensWithTheLeastAccessOnly) {
    createVerifiedAccount();
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isOwner());
    FileWorkspaceStore store;
    const QString key = OfflineAuthCache::recordKey(kEmail);
    rt::Map record = rt::json::decodeText(*runTask(store.read(key))).asMap();
    record.insert("version", 1);
    record.remove("seal");
    record.insert("mac", "AAAA");
    runTask(store.write(key, rt::json::encodeText(record)));

    authDelegate->sdkAuth()->signOut();
    open(false);
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    const quorvel_app::accounts::StaffAccess* access = home->session().staffAccess();
    ASSERT_TRUE(access);
    EXPECT_FALSE(access->isOwner);
    EXPECT_EQ(access->role, QStringLiteral("Cashier"));
    EXPECT_EQ(access->permissions, quorvel_app::accounts::staff_role::permissionsForRole(quorvel_app::accounts::StaffRole::cashier));
    const auto resealed = runTask(home->offlineAuthCache().load(kEmail));
    ASSERT_TRUE(resealed);
    EXPECT_TRUE(resealed->vouched);
    EXPECT_EQ(quorvel_app::accounts::StaffAccess::fromOfflineMap(resealed->access), *access);

    // The cloud vouches again at the next online sign-in.
    open();
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isOwner());
    EXPECT_TRUE(quorvel_app::accounts::StaffAccess::fromOfflineMap(runTask(home->offlineAuthCache().load(kEmail))->access).isOwner);
}

TEST_F(SignInTest, ACachedRecordThatCannotBeReadIsSetAsideAndTheRestOpens) {
    createVerifiedAccount();
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    const QString userId = *home->session().signedInUserId();
    // The sign-in's own saves of the cache come first; the file below is the
    // last (a listener's answer, merged on a worker, could save after it).
    ASSERT_TRUE(testing_support::waitUntil([&] { return !home->isLoadingWorkspace() && !home->syncCycle().isRunning(); }));
    home->sync().listeners().stop();
    // The cache on this device: two customers, one of them damaged.
    QList<rt::Map> maps;
    for (const quorvel_app::BusinessWorkspace& business : home->workspaces().businesses()) maps.append(business.toMap());
    maps[0].insert("customers", rt::List{rt::Map{{"id", "cu-1"}, {"name", "Kofi"}}, rt::Map{{"id", "cu-2"}, {"name", 7}}});
    runTask(home->workspaceCache().save(userId, maps, false));

    authDelegate->sdkAuth()->signOut();
    open(false);
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    const quorvel_app::BusinessWorkspace& business = *home->workspaces().activeBusiness();
    ASSERT_EQ(business.customers.size(), 1);
    EXPECT_EQ(business.customers[0].name, QStringLiteral("Kofi"));
    // The file with the damaged record is kept aside before any save replaces it.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return runTask(FileWorkspaceStore().readBytes(offline::WorkspaceCache::unreadableKey(userId))).has_value();
    }));
    const QByteArray kept = *runTask(FileWorkspaceStore().readBytes(offline::WorkspaceCache::unreadableKey(userId)));
    EXPECT_TRUE(kept.contains("cu-2"));
}

TEST_F(SignInTest, WhenTheConnectionReturnsAnOfflineSessionAsksForThePasswordAndSignsInOnline) {
    createVerifiedAccount();
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    authDelegate->sdkAuth()->signOut();
    open();
    // No network: signed in from the sealed record, with no cloud sign-in.
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isSignedIn());
    EXPECT_EQ(signIn->offlineSessionEmail(), kEmail);
    EXPECT_FALSE(authDelegate->sdkAuth()->currentUser().isValid());

    QSignalSpy asked(signIn.get(), &SignIn::onlineSignInNeeded);
    home->handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), kEmail);
    // Nothing listens before the online sign-in: the cloud would refuse it,
    // and the notice would promise a reconnect that cannot come.
    EXPECT_FALSE(home->sync().listeners().isListening());
    EXPECT_FALSE(home->sync().recordListeners().isStarted());
    // Nor does a retry cycle send: the cloud would refuse every write.
    {
        static QStringList failures;
        failures.clear();
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { failures.append(text); });
        runTask(home->syncCycle().runAndWait());
        qInstallMessageHandler(before);
        EXPECT_FALSE(failures.join(" | ").contains("Failed to")) << failures.join(" | ").toStdString();
    }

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
    EXPECT_TRUE(home->sync().listeners().isListening());
    EXPECT_TRUE(home->sync().recordListeners().isStarted());
    EXPECT_FALSE(syncNotices.contains(firebase::SharedListeners::kInterrupted))
        << syncNotices.join(QStringLiteral(" | ")).toStdString();

    // Online sessions are not asked again, and listen anew.
    const quint64 listened = home->sync().listeners().generation();
    const quint64 recordsListened = home->sync().recordListeners().generation();
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    home->handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    EXPECT_EQ(asked.count(), 1);
    EXPECT_GT(home->sync().listeners().generation(), listened);
    EXPECT_TRUE(home->sync().listeners().isListening());
    EXPECT_GT(home->sync().recordListeners().generation(), recordsListened);
    EXPECT_TRUE(home->sync().recordListeners().isStarted());
}

namespace {

// The real window over the cloud, nobody signed in: the login form as a
// person uses it.
class LoginFormTest : public testing_support::CloudHomeBase {
protected:
    void SetUp() override {
        startCloud();
        window = std::make_unique<QuorvelHomePage>(homeEnvironment(), &registerAllPages);
        window->resize(1280, 720);
        window->show();
        recordMessages(window->state(), window.get());
        ASSERT_TRUE(testing_support::waitUntil([&] { return !window->state().session().isRestoringSession(); }));
    }
    void TearDown() override { window.reset(); }

    size_t mails() { return cloud_sdk::auth::outbox::list(env.cloudDir()).size(); }

    std::unique_ptr<QuorvelHomePage> window;
};

}  // namespace

// An address not verified yet is told on the form, which offers to send the
// link again: each offer sends one, and once the address is verified it says so.
TEST_F(LoginFormTest, AnUnverifiedSignInSaysSoOnTheFormAndOffersTheLinkAgain) {
    const QString email = QStringLiteral("kofi@shop.co");
    NewAccountForm form{.fullName = "Kofi", .businessName = "Kofi Ltd", .category = "product",
                        .salesModel = "retail_only", .industry = "groceries", .serviceType = {}, .country = "Ghana",
                        .email = email, .password = "secret 2"};
    ASSERT_EQ(runTask(window->signIn().createAccount(form)), std::nullopt);
    const size_t afterSignUp = mails();
    LoginScreen* login = window->loginScreen();
    EXPECT_FALSE(login->verificationNotice()->isVisible());

    login->emailField()->setText(email);
    login->passwordField()->setText(QStringLiteral("secret 2"));
    login->loginButton()->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return login->verificationNotice()->isVisible(); }));
    EXPECT_EQ(login->verificationNotice()->text(), accounts::sign_in_texts::kVerifyNewLink);
    EXPECT_TRUE(login->resendVerificationButton()->isVisible());
    EXPECT_FALSE(window->state().session().isSignedIn());
    EXPECT_EQ(mails(), afterSignUp + 1);

    login->resendVerificationButton()->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return login->resendVerificationButton()->isEnabled() &&
                                                        messages.last() == accounts::sign_in_texts::verificationSent(email); }));
    EXPECT_EQ(mails(), afterSignUp + 2);
    EXPECT_FALSE(window->state().session().isSignedIn());
    EXPECT_FALSE(window->signIn().isAuthenticating());

    applyLatestMail();
    login->resendVerificationButton()->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return messages.last() == accounts::sign_in_texts::kAlreadyVerified; }));
    EXPECT_EQ(mails(), afterSignUp + 2);
    EXPECT_FALSE(window->state().session().isSignedIn());

    // Another address typed: the notice was not about it.
    QTest::keyClick(login->emailField(), Qt::Key_Backspace);
    EXPECT_FALSE(login->verificationNotice()->isVisible());
}
