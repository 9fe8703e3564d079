#pragma once

// One main window's home state over the cloud stand-in, with its sign-in and
// the messages it showed; open() starts the program again on the same cloud
// and data folder.

#include "app/accounts/sign_in_texts.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace cloud_home_testing {

using namespace stallwick_app;
using testing_support::runTask;

inline const QString kEmail = QStringLiteral("ama.owusu@shop.co");
inline const QString kPassword = QStringLiteral("secret 1");

class CloudHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        runTask(cloud.start());
        authDelegate = std::make_shared<testing_support::DirectAuthDelegate>(cloud.scope());
        open();
    }
    void TearDown() override { close(); }

    // Ends the program once its retry cycle is idle: the queues' cloud calls
    // must not finish after their stores are gone.
    void close() {
        if (home) testing_support::waitUntil([&] { return !home->syncCycle().isRunning(); });
        signIn.reset();
        home.reset();
    }

    // (Re)starts the program on the same cloud and the same data folder.
    void open(bool cloudApp = true) {
        close();
        HomeEnvironment environment;
        environment.cloudReady = cloudApp;
        environment.cloudConfigured = true;
        environment.hasCloudApp = [cloudApp] { return cloudApp; };
        environment.authDelegate = authDelegate;
        environment.firestoreDelegate = firestoreDelegate ? firestoreDelegate : cloud.firestoreDelegate();
        environment.apps = &cloud.apps();
        environment.clock = &clock;
        environment.random = &random;
        home = std::make_unique<StallwickHomePageState>(std::move(environment));
        signIn = std::make_unique<SignIn>(*home);
        messages.clear();
        QObject::connect(&home->messages(), &MessageCenter::messagePosted, home.get(),
                         [this](const QString& text) { messages.append(text); });
        ASSERT_TRUE(testing_support::waitUntil([&] { return !home->session().isRestoringSession(); }));
    }

    // Creates the account as the dialog does and verifies its e-mail address
    // as `quorvel-cloud apply` does.
    void createVerifiedAccount() {
        NewAccountForm form{.fullName = "Ama Owusu", .businessName = "Ama Stores", .category = "product",
                            .salesModel = "retail_only", .industry = "groceries", .serviceType = "", .country = "Ghana",
                            .email = kEmail, .password = kPassword};
        ASSERT_EQ(runTask(signIn->createAccount(form)), std::nullopt);
        applyLatestMail();
    }

    // Applies the action code of the latest mail in the cloud's outbox.
    void applyLatestMail() {
        const auto mails = cloud_sdk::auth::outbox::list(env.cloudDir());
        ASSERT_FALSE(mails.empty());
        cloud_sdk::auth::AuthStore store(cloud_sdk::auth::AuthStore::projectFile(env.cloudDir(), mails.back().projectId));
        rt::SecureRandom codes;
        cloud_sdk::auth::action_codes::apply(store, mails.back().actionCode, std::nullopt, clock.epochMicros() / 1000,
                                             codes, 1000);
    }

    // A new verified owner, signed in online.
    void signInNewOwner() {
        createVerifiedAccount();
        runTask(signIn->_loginCashier(kEmail, kPassword));
        ASSERT_TRUE(home->session().isSignedIn()) << messages.join(" | ").toStdString();
    }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{rt::DateTime::fromUtcFields(2026, 3, 2, 9, 0).microsecondsSinceEpoch()};
    rt::SeededRandom random{11};
    testing_support::DirectCloud cloud;
    std::shared_ptr<testing_support::DirectAuthDelegate> authDelegate;
    // In place of the cloud's own document database delegate, when set before open().
    std::shared_ptr<cloud_client::FirestoreDelegate> firestoreDelegate;
    std::unique_ptr<StallwickHomePageState> home;
    std::unique_ptr<SignIn> signIn;
    QStringList messages;
};

}  // namespace cloud_home_testing
