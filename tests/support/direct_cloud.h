#pragma once

// The app's cloud clients wired straight to the cloud SDK stand-in in this
// process, so app tests run against the real document semantics without the
// host's channels.
//
//   testing_support::TempEnvironment env;            // fresh cloud folder
//   testing_support::DirectCloud cloud;               // one per simulated terminal
//   cloud_client::Firestore db = runTask(cloud.start());
//   ... db.collection("businesses") ...
//   cloud.sdkFirestore()->injectError("businesses/b1", cloud_sdk::ErrorCode::PermissionDenied);
//
// Each DirectCloud keeps its SDK apps under a scope of its own, so its
// "[DEFAULT]" app is not the one of an earlier test. Two DirectClouds with the
// same project id share one cloud database, like two terminals.

#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/firestore.h"
#include "tests/support/direct_app_delegate.h"
#include "tests/support/direct_firestore_delegate.h"

#include <QString>

#include <memory>

namespace testing_support {

// A terminal's cloud clients over the SDK stand-in.
class DirectCloud {
public:
    // Whose terminal: a client's, bound by the cloud's access rules, or one of
    // the cloud's own with service rights (to put in place what the cloud
    // writes itself, as its processing or another owner would have, and to
    // read what no client may).
    enum class Rights { client, service };

    // A new scope of its own unless `scope` is given.
    explicit DirectCloud(QString scope = QString(), Rights rights = Rights::client);
    ~DirectCloud();
    DirectCloud(const DirectCloud&) = delete;
    DirectCloud& operator=(const DirectCloud&) = delete;

    // Options that the SDK accepts, for the cloud project `projectId`.
    static cloud_client::AppOptions testOptions(const QString& projectId = QStringLiteral("quorvel-test"));

    // Starts the default app with testOptions(projectId) and gives its default database.
    QCoro::Task<cloud_client::Firestore> start(QString projectId = QStringLiteral("quorvel-test"));

    cloud_client::AppClient& apps() { return *_apps; }
    cloud_client::FirestoreClient& firestore() { return *_firestore; }
    const std::shared_ptr<DirectAppDelegate>& appDelegate() const { return _appDelegate; }
    const std::shared_ptr<DirectFirestoreDelegate>& firestoreDelegate() const { return _firestoreDelegate; }
    const DirectScope& scope() const { return _appDelegate->scope(); }

    // The SDK instance behind a client database, for the SDK's test hooks
    // (disableNetwork, setOperationDelay, injectError, waitForIdle).
    std::shared_ptr<cloud_sdk::Firestore> sdkFirestore(const QString& appName = cloud_client::kDefaultAppName,
                                                       const QString& databaseId = cloud_client::kDefaultDatabaseId);
    // As if `uid` had signed in to the started default app: the cloud's access
    // rules see that user (for tests without a sign-in).
    void signInAs(const QString& uid);

private:
    std::shared_ptr<DirectAppDelegate> _appDelegate;
    std::shared_ptr<DirectFirestoreDelegate> _firestoreDelegate;
    std::unique_ptr<cloud_client::AppClient> _apps;
    std::unique_ptr<cloud_client::FirestoreClient> _firestore;
    Rights _rights;
};

}  // namespace testing_support
