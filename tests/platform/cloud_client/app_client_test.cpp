#include "platform/cloud_client/app_client.h"
#include "platform/cloud_client/firestore.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/issued_sign_in.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace {

using namespace cloud_client;
using testing_support::DirectCloud;
using testing_support::runTask;

QStringList names(const std::vector<CloudApp>& apps) {
    QStringList out;
    for (const CloudApp& app : apps) out << app.name;
    out.sort();
    return out;
}

TEST(AppClientTest, StartsTheDefaultAndSecondaryAppsOnOneCloud) {
    testing_support::TempEnvironment env;
    DirectCloud cloud;
    AppClient& apps = cloud.apps();

    EXPECT_TRUE(runTask(apps.listApps()).empty());
    EXPECT_FALSE(apps.isDefaultAppRunning());

    const CloudApp main = runTask(apps.initializeApp(DirectCloud::testOptions("shop-cloud")));
    EXPECT_EQ(main.name, kDefaultAppName);
    EXPECT_TRUE(main.isDefault());
    EXPECT_EQ(main.options.projectId, "shop-cloud");
    EXPECT_EQ(main.options.apiKey, "test-api-key");
    EXPECT_TRUE(apps.isDefaultAppRunning());

    // Starting a running app again gives it back with its first options.
    const CloudApp again = runTask(apps.initializeApp(DirectCloud::testOptions("other-cloud")));
    EXPECT_EQ(again.options.projectId, "shop-cloud");

    // A secondary app on the same project writes to the same cloud.
    const CloudApp staff = runTask(apps.initializeApp(main.options, "staff-1700000000000000"));
    EXPECT_EQ(names(apps.apps()), (QStringList{"[DEFAULT]", "staff-1700000000000000"}));
    Firestore staffDb = cloud.firestore().instance(staff.name);
    EXPECT_NE(staffDb, cloud.firestore().instance());
    EXPECT_EQ(cloud.firestore().instance(staff.name), staffDb);
    // Both signed in as the owner, whom the cloud's rules let write its staff.
    testing_support::signInWithIssuedToken(cloud.scope().sdkApp(staff.name), "owner-1");
    cloud.signInAs("owner-1");
    runTask(staffDb.document("business_members/u1").set(rt::Map{{"ownerId", "owner-1"}, {"role", "cashier"}}));
    EXPECT_EQ(runTask(cloud.firestore().instance().document("business_members/u1").get()).get("role"),
              rt::Value("cashier"));

    runTask(apps.deleteApp(staff.name));
    EXPECT_EQ(names(apps.apps()), (QStringList{"[DEFAULT]"}));

    // A client that starts later (a new window) learns the running apps from the host.
    AppClient later(cloud.appDelegate());
    const std::vector<CloudApp> running = runTask(later.listApps());
    EXPECT_TRUE(names(running).contains("[DEFAULT]")) << names(running).join(",").toStdString();
    EXPECT_EQ(names(later.apps()), names(running));
    EXPECT_TRUE(later.isDefaultAppRunning());
}

TEST(AppClientTest, FailuresAreCloudExceptions) {
    testing_support::TempEnvironment env;
    DirectCloud cloud;

    AppOptions incomplete = DirectCloud::testOptions();
    incomplete.apiKey.clear();
    try {
        runTask(cloud.apps().initializeApp(incomplete));
        FAIL() << "an app without an API key started";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "invalid-argument");
    }
    EXPECT_FALSE(cloud.apps().isDefaultAppRunning());

    // The database of an app that was never started.
    try {
        runTask(cloud.firestore().instance().document("a/b").get());
        FAIL() << "a database without its app answered";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "no-app");
    }
}

}  // namespace
