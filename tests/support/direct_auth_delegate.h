#pragma once

// The authentication client's delegate over the cloud SDK stand-in's
// authentication service in this process (tests). It answers like the host's
// authentication bridge would: the same records, error codes and plugin.
//
//   testing_support::DirectCloud cloud;                     // starts the apps
//   auto authDelegate = std::make_shared<DirectAuthDelegate>(cloud.scope(), settings);
//   cloud_client::AuthClient auth(authDelegate);
//   authDelegate->sdkAuth()->disableNetwork();              // the SDK's test hooks
//
// The delegate owns one SDK Auth per app, as the host program owns them: a new
// delegate over the same scope is the program started again (the saved
// sign-in is restored from the cloud folder).

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/auth_delegate.h"
#include "platform/cloud_sdk/auth/auth.h"
#include "tests/support/direct_app_delegate.h"

#include <QString>

#include <map>
#include <memory>

namespace testing_support {

class DirectAuthDelegate final : public cloud_client::AuthDelegate {
public:
    // Settings of the SDK Auths it creates; by default quick password hashing
    // (the format and the check are the same at any iteration count).
    static cloud_sdk::auth::AuthSettings testSettings();

    explicit DirectAuthDelegate(DirectScope scope, cloud_sdk::auth::AuthSettings settings = testSettings());
    ~DirectAuthDelegate() override;

    // The SDK Auth of a client app (created on first use); nullptr when the
    // app has not been started.
    cloud_sdk::auth::Auth* sdkAuth(const QString& appName = cloud_client::kDefaultAppName);

    std::unique_ptr<cloud_client::ListenHandle> registerAuthStateListener(QString appName,
                                                                         cloud_client::AuthUserCallback onUser) override;
    std::unique_ptr<cloud_client::ListenHandle> registerIdTokenListener(QString appName,
                                                                       cloud_client::AuthUserCallback onUser) override;
    QCoro::Task<cloud_client::UserCredential> createUserWithEmailAndPassword(QString appName, QString email,
                                                                            QString password) override;
    QCoro::Task<cloud_client::UserCredential> signInWithEmailAndPassword(QString appName, QString email,
                                                                        QString password) override;
    QCoro::Task<> signOut(QString appName) override;
    QCoro::Task<> sendPasswordResetEmail(QString appName, QString email) override;
    QCoro::Task<> deleteUser(QString appName) override;
    QCoro::Task<> sendEmailVerification(QString appName) override;
    QCoro::Task<cloud_client::AuthUser> updateProfile(QString appName, cloud_client::UserProfileChange change) override;

    // The client's record of an SDK user, as the host converts it.
    static cloud_client::AuthUser toClientUser(const cloud_sdk::auth::User& user);

private:
    cloud_sdk::auth::Auth& requireAuth(const QString& appName);

    DirectScope _scope;
    cloud_sdk::auth::AuthSettings _settings;
    std::map<QString, std::unique_ptr<cloud_sdk::auth::Auth>> _auths;
};

}  // namespace testing_support
