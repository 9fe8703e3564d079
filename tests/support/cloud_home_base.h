#pragma once

// What a test of the program's home over the cloud stand-in starts from:
// the cloud in this process with its sign-in, a fake clock and a seeded
// random source in a data folder of its own, the environment the home is
// built with, and a new owner whose address is verified.

#include "app/state/message_center.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace testing_support {

inline const QString kOwnerEmail = QStringLiteral("ama.owusu@shop.co");
inline const QString kOwnerPassword = QStringLiteral("secret 1");

class CloudHomeBase : public ::testing::Test {
protected:
    void startCloud() {
        runTask(cloud.start());
        authDelegate = std::make_shared<DirectAuthDelegate>(cloud.scope());
    }

    // The environment of a home on this cloud; `cloudApp` false: the program
    // starts without its cloud app.
    quorvel_app::HomeEnvironment homeEnvironment(bool cloudApp = true) {
        quorvel_app::HomeEnvironment environment;
        environment.cloudReady = cloudApp;
        environment.cloudConfigured = true;
        environment.hasCloudApp = [cloudApp] { return cloudApp; };
        environment.authDelegate = authDelegate;
        environment.firestoreDelegate = firestoreDelegate ? firestoreDelegate : cloud.firestoreDelegate();
        environment.apps = &cloud.apps();
        environment.clock = &clock;
        environment.random = &random;
        return environment;
    }

    // Every message the home shows lands in `messages`.
    void recordMessages(quorvel_app::QuorvelHomePageState& home, QObject* context) {
        QObject::connect(&home.messages(), &quorvel_app::MessageCenter::messagePosted, context,
                         [this](const QString& text) { messages.append(text); });
    }

    // Creates the owner's account as the dialog does and verifies its e-mail
    // address as `quorvel-cloud apply` does.
    void createVerifiedOwner(quorvel_app::SignIn& signIn) {
        quorvel_app::NewAccountForm form{.fullName = "Ama Owusu", .businessName = "Ama Stores",
                                           .category = "product", .salesModel = "retail_only",
                                           .industry = "groceries", .serviceType = {}, .country = "Ghana",
                                           .email = kOwnerEmail, .password = kOwnerPassword};
        ASSERT_EQ(runTask(signIn.createAccount(form)), std::nullopt);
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

    TempEnvironment env;
    FakeClock clock{rt::DateTime::fromUtcFields(2026, 3, 2, 9, 0).microsecondsSinceEpoch()};
    rt::SeededRandom random{11};
    DirectCloud cloud;
    std::shared_ptr<DirectAuthDelegate> authDelegate;
    // In place of the cloud's own document database delegate, when set before the home is built.
    std::shared_ptr<cloud_client::FirestoreDelegate> firestoreDelegate;
    QStringList messages;
};

}  // namespace testing_support
