/*
 * Follows one command from an owner's app to its confirmation in a Firestore test project. The
 * shared instance cache reports a newly created database through a callback, and that callback
 * attaches the runner. Sign-in and registration therefore come before the first open.
 */
#include "host/cloud_processing_runner.h"
#include "host/firestore_bridge/firestore_instances.h"
#include "tests/platform/cloud_sdk/cloud_sdk_fixture.h"
#include "tests/support/issued_sign_in.h"

#include <QElapsedTimer>

#include <thread>

using namespace cloud_sdk_testing;

// Opening a database through the bridge's cache starts its processing once
// (with the cloud's service rights); what the owner's terminal submits then
// gets confirmed without anyone else running it.
TEST_F(CloudTest, OpeningTheCloudStartsItsProcessingOnce) {
    const QString appName = uniqueName("program");
    testing_support::signInWithIssuedToken(App::create(optionsFor(projectId), appName), QStringLiteral("owner-1"));
    host::CloudProcessingRunner runner;
    int created = 0;
    auto& instances = firestore_bridge::FirestoreInstances::shared();
    // The callback holds references to locals of this test while the cache is shared, so it is
    // cleared again once both opens are done.
    instances.setOnCreated([&](const std::shared_ptr<Firestore>& opened) {
        ++created;
        runner.ensureRunning(opened);
    });
    const auto opened = instances.instance(appName, Firestore::kDefaultDatabaseId, {});
    // Same app name and database id as before: this must be served from the cache and leave the
    // count at 1.
    instances.instance(appName, Firestore::kDefaultDatabaseId, {});
    instances.setOnCreated({});
    EXPECT_EQ(created, 1);

    ok(opened->document(QStringLiteral("businesses/b1")).set({{QStringLiteral("ownerId"), S("owner-1")}}));
    const DocumentReference command = opened->document(QStringLiteral("businesses/b1/inventoryCommands/IC-1"));
    ok(command.set({{QStringLiteral("type"), S("shopRestock")}, {QStringLiteral("status"), S("pending")}}));
    QElapsedTimer timer;
    timer.start();
    QString status;
    // After ten seconds the loop gives up, and the expectation below then shows "pending" as the
    // last status read.
    while (timer.elapsed() < 10'000) {
        status = value(command.get()).get(QStringLiteral("status"))->asString();
        if (status != QLatin1String("pending")) break;
        std::this_thread::yield();
    }
    EXPECT_EQ(status, QStringLiteral("confirmed"));
    runner.stopAll();
    instances.remove(firestore_bridge::FirestoreInstances::key(appName, Firestore::kDefaultDatabaseId), opened);
    ok(opened->terminate());
}
