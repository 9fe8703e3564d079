#include "tests/support/direct_cloud.h"

#include "tests/support/issued_sign_in.h"

#include <QCoreApplication>
#include <QUuid>

namespace testing_support {

DirectCloud::DirectCloud(QString scope, Rights rights) : _rights(rights) {
    if (scope.isEmpty()) scope = QUuid::createUuid().toString(QUuid::WithoutBraces);
    _appDelegate = std::make_shared<DirectAppDelegate>(DirectScope(scope));
    _firestoreDelegate = std::make_shared<DirectFirestoreDelegate>(DirectScope(scope));
    _apps = std::make_unique<cloud_client::AppClient>(_appDelegate);
    _firestore = std::make_unique<cloud_client::FirestoreClient>(_firestoreDelegate);
}

DirectCloud::~DirectCloud() {
    // Requests still in flight (a page's read, a transaction's next step) are
    // answered and their answers delivered while the databases still run, so
    // no waiting coroutine is left suspended on a cloud that has gone. Each
    // round lets the app side take one more step of a request chain.
    // A transaction's step may wait on this thread, so the waits are short and
    // events run between them; a chain still busy after ten seconds is left.
    bool wasIdle = false;
    for (int round = 0; round < 200; ++round) {
        const bool idle = _firestoreDelegate->waitForIdleAll(std::chrono::milliseconds(50));
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (idle && wasIdle) break;
        wasIdle = idle;
    }
    // Stops the SDK threads of this terminal's databases before the test's
    // cloud folder goes away.
    _firestoreDelegate->terminateAll();
}

cloud_client::AppOptions DirectCloud::testOptions(const QString& projectId) {
    cloud_client::AppOptions options;
    options.apiKey = QStringLiteral("test-api-key");
    options.appId = QStringLiteral("1:100000000000:web:test");
    options.messagingSenderId = QStringLiteral("100000000000");
    options.projectId = projectId;
    options.authDomain = projectId + QStringLiteral(".example.test");
    options.storageBucket = projectId + QStringLiteral(".example.test");
    return options;
}

QCoro::Task<cloud_client::Firestore> DirectCloud::start(QString projectId) {
    co_await _apps->initializeApp(testOptions(projectId));
    if (_rights == Rights::service) sdkFirestore()->grantServiceRights();
    co_return _firestore->instance();
}

std::shared_ptr<cloud_sdk::Firestore> DirectCloud::sdkFirestore(const QString& appName, const QString& databaseId) {
    cloud_client::DatabaseRef db;
    db.appName = appName;
    db.databaseId = databaseId;
    return _firestoreDelegate->sdkFirestore(db);
}

void DirectCloud::signInAs(const QString& uid) {
    if (cloud_sdk::App* app = scope().sdkApp(cloud_client::kDefaultAppName)) signInWithIssuedToken(app, uid);
}

}  // namespace testing_support
