/*
 * Checks how the spa's public booking link is built and how its booking profile is published. The
 * fixture prepares two sides: a SpaWorld business that the publisher reads, and a cloud whose
 * businesses/spa-1 record names owner-1, the user signed in. Publishing tests run publish() and
 * then look at the returned link, the stored profile or the messages recorded by the host. Before
 * or during a publish they change the connection flags, the staff, the cloud's delay or the clock,
 * to reach refusals, a rejected write, a time limit and a publisher destroyed midway.
 */
#include "app/spa/spa_booking_link.h"

#include "platform/cloud_sdk/errors.h"
#include "platform/cloud_sdk/firestore.h"
#include "tests/app/spa/spa_fake_host.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace quorvel_app::spa {

using testing_support::FakeClock;
using testing_support::runTask;
using testing_support::SpaWorld;

namespace {

TEST(SpaBookingLink, TheBusinessIdIsEncodedAsAUriComponent) {
    EXPECT_EQ(spa_booking_link::bookingLink("https://book.example", "spa one/two"),
              "https://book.example/book/spa%20one%2Ftwo");
    // Letters, digits and -_.!~*'() pass unchanged; the rest becomes percent escapes of its UTF-8
    // bytes, so the single character é gives two escapes, %C3%A9.
    EXPECT_EQ(spa_booking_link::encodeUriComponent(QStringLiteral("aZ9-_.!~*'()?&=#é")),
              "aZ9-_.!~*'()%3F%26%3D%23%C3%A9");
    QProcessEnvironment env;
    EXPECT_EQ(spa_booking_link::bookingSiteBase(env), spa_booking_link::kDefaultBookingSite);
    // Surrounding spaces and the final slash are dropped, because bookingLink puts its own slash
    // before "book".
    env.insert("QUORVEL_BOOKING_SITE", " https://spa.example/ ");
    EXPECT_EQ(spa_booking_link::bookingSiteBase(env), "https://spa.example");
}

class SpaPublishTest : public ::testing::Test {
protected:
    SpaPublishTest() {
        cloud.signInAs(QStringLiteral("owner-1"));
        runTask(cloudDb.document(QStringLiteral("businesses/spa-1")).set(rt::Map{{"ownerId", "owner-1"}}));
        // The id has to match both the businesses/spa-1 record above and the document path in
        // profile().
        host.setBusinessId(QStringLiteral("spa-1"));
        host.edit([&](BusinessWorkspace& w) { w.name = QStringLiteral("Lotus Spa"); });
        host.edit([&](BusinessWorkspace& w) { w.currency = QStringLiteral("KES - Kenyan Shilling"); });
        SpaService massage, retired;
        massage.id = QStringLiteral("service-1");
        retired.id = QStringLiteral("service-2");
        retired.active = false;
        // One active and one inactive service, and likewise for the staff below, so a profile with
        // one of each proves the filter.
        host.edit([&](BusinessWorkspace& w) { w.spaServices = {massage, retired}; });
        SpaStaffProfile amina, away;
        amina.id = QStringLiteral("staff-1");
        amina.name = QStringLiteral("Amina");
        amina.phone = QStringLiteral("0700 000 000");
        amina.serviceIds = {"service-1", "service-2"};
        amina.workingDays = {1, 2};
        away.id = QStringLiteral("staff-2");
        away.active = false;
        host.edit([&](BusinessWorkspace& w) { w.spaStaff = {amina, away}; });
    }

    // The callbacks read cloudReady, offline and db from the fixture when they are called, so a
    // change made after the publisher is built still counts.
    SpaBookingPublisher publisher() {
        return SpaBookingPublisher(host.services(clock),
                                   {[this] { return cloudReady; }, [this] { return offline; }, [this] { return db; }},
                                   QStringLiteral("https://book.example"));
    }
    cloud_client::DocumentReference profile() {
        return db.collection(QStringLiteral("publicBookingProfiles")).document(QStringLiteral("spa-1"));
    }

    // Declared first, so it exists before cloud.start() runs in the initialiser of db and is
    // destroyed after the members below.
    testing_support::TempEnvironment env;
    testing_support::DirectCloud cloud;
    cloud_client::Firestore db = runTask(cloud.start());
    // The business spa-1 of the owner signed in here, as the cloud holds it.
    testing_support::DirectCloud cloudSide{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore cloudDb = runTask(cloudSide.start());
    SpaWorld host;
    FakeClock clock;
    bool cloudReady = true;
    bool offline = false;
};

TEST_F(SpaPublishTest, PublishesActiveServicesAndTherapistsWithoutPhonesAndMerges) {
    // An earlier profile tells a merge from a replacement: theme has to survive, while enabled has
    // to turn from false to true.
    runTask(profile().set(cloud_client::WriteData{{"theme", "green"}, {"enabled", false}}));
    EXPECT_EQ(runTask(publisher().publish()), QStringLiteral("https://book.example/book/spa-1"));

    const rt::Map stored = runTask(profile().get()).data();
    EXPECT_EQ(stored.value("theme"), rt::Value(QStringLiteral("green")));  // written by someone else: kept
    EXPECT_EQ(stored.value("enabled"), rt::Value(true));
    EXPECT_EQ(stored.value("businessName"), rt::Value(QStringLiteral("Lotus Spa")));
    // Just the code before the dash of "KES - Kenyan Shilling" is published.
    EXPECT_EQ(stored.value("currencyCode"), rt::Value(QStringLiteral("KES")));
    EXPECT_TRUE(stored.value("updatedAt").isTimestamp());
    const rt::List services = *stored.value("services").ifList();
    ASSERT_EQ(services.size(), 1);
    EXPECT_EQ(SpaService::fromMap(*services[0].ifMap()), host.business().spaServices[0]);
    const rt::List staff = *stored.value("staff").ifList();
    ASSERT_EQ(staff.size(), 1);
    EXPECT_EQ(staff[0].ifMap()->value("name"), rt::Value(QStringLiteral("Amina")));
    // The profile lists exactly these keys, in this order: never the phone.
    const rt::Map written = spa_booking_link::publicProfile(host.business());
    EXPECT_EQ(written.value("staff").ifList()->at(0).ifMap()->keys(),
              QStringList({"id", "name", "serviceIds", "workingDays", "workStartMinutes", "workEndMinutes", "active"}));
    // A service is published as its whole toMap(), whereas a therapist is cut down to the seven
    // keys above.
    EXPECT_EQ(*written.value("services").ifList()->at(0).ifMap(), host.business().spaServices[0].toMap());
    EXPECT_TRUE(host.messages.isEmpty());
}

TEST_F(SpaPublishTest, RefusalsAndFailuresSayWhyAndShowNoLink) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString message;
    } cases[] = {
        {"no cloud", [this] { cloudReady = false; }, "Connect to the internet to publish the booking page."},
        {"offline", [this] { offline = true; }, "Connect to the internet to publish the booking page."},
        {"no active therapist", [this] { host.edit([&](BusinessWorkspace& w) { w.spaStaff[0].active = false; }); },
         "Add an active service and therapist before sharing the booking link."},
        {"rejected write",
         [this] {
             // The one case that changes the cloud itself, which the loop's reset leaves alone; it
             // stands last, so no other case runs after it.
             cloud.sdkFirestore()->injectError(QStringLiteral("publicBookingProfiles/spa-1"),
                                               cloud_sdk::ErrorCode::PermissionDenied, QStringLiteral("denied"));
         },
         "Could not publish booking page: denied"},
    };
    for (const auto& c : cases) {
        host.messages.clear();
        cloudReady = true;
        offline = false;
        // Undoes the therapist case. Without this the rejected write would be refused for want of
        // an active therapist and would never reach the cloud.
        host.edit([&](BusinessWorkspace& w) { w.spaStaff[0].active = true; });
        c.arrange();
        EXPECT_FALSE(runTask(publisher().publish())) << c.what;
        ASSERT_EQ(host.messages.size(), 1) << c.what;
        EXPECT_EQ(host.messages[0].first, c.message) << c.what;
    }
}

TEST_F(SpaPublishTest, ASlowWriteEndsAfterTwentySeconds) {
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(300));
    SpaBookingPublisher slow = publisher();
    // A QCoro task starts running when it is called, so the publish is already under way when the
    // clock jumps by the whole limit. The write itself needs 300 ms of real time, so the limit is
    // reached first.
    QCoro::Task<std::optional<QString>> publishing = slow.publish();
    clock.advance(SpaBookingPublisher::kPublishLimit);
    EXPECT_FALSE(runTask(std::move(publishing)));
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_TRUE(host.messages[0].first.startsWith("Could not publish booking page: ")) << host.messages[0].first.toStdString();
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(0));
    // The delayed write may still be running after publish() has given up; it has to end before
    // the fixture takes its cloud down.
    cloud.sdkFirestore()->waitForIdle();
}

TEST_F(SpaPublishTest, APublisherThatGoesDuringTheWriteReportsNothing) {
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(100));
    // Held by pointer so that the test can destroy the publisher while the task it returned is
    // still waiting for the 100 ms write.
    auto leaving = std::make_unique<SpaBookingPublisher>(publisher());
    QCoro::Task<std::optional<QString>> publishing = leaving->publish();
    leaving.reset();
    // The task outlives its publisher and still has to finish, with no value and no message.
    EXPECT_EQ(runTask(std::move(publishing)), std::nullopt) << "no link from a publisher that has gone";
    EXPECT_TRUE(host.messages.isEmpty());
    cloud.sdkFirestore()->setOperationDelay(std::chrono::milliseconds(0));
    cloud.sdkFirestore()->waitForIdle();
}

}  // namespace

}  // namespace quorvel_app::spa
