/*
 * Issues a token for a user in the project's auth store and makes the app present it, or signs the
 * user out when uid is empty.
 */
#include "tests/support/issued_sign_in.h"

#include "platform/cloud_sdk/auth/auth_store.h"
#include "platform/cloud_sdk/auth/password_hash.h"
#include "platform/cloud_sdk/storage.h"
#include "platform/runtime/random_source.h"

namespace testing_support {

QString signInWithIssuedToken(cloud_sdk::App* app, const QString& uid, std::chrono::milliseconds lifetime) {
    if (uid.isEmpty()) {
        app->setSignedInUser(QString(), {});
        return {};
    }
    rt::SecureRandom random;
    const QString token = cloud_sdk::auth::newToken(random);
    cloud_sdk::auth::AuthStore store(
        cloud_sdk::auth::AuthStore::projectFile(cloud_sdk::detail::cloudDirectory(), app->options().projectId));
    store.insertIdToken(token, uid, lifetime.count());
    // Set after the token is stored, so a request made at once finds it there; the callback
    // returns the same token each time, even once expired.
    app->setSignedInUser(uid, [token] { return token; });
    return token;
}

}  // namespace testing_support
