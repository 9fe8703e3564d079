/*
 * Takes a spa appointment from checkout at the terminal to a confirmed sale document in the cloud.
 * The test seeds the active business with one service and one appointment in progress, completes
 * the checkout, and looks at the same sale in three places: the workspace's recent sales, the sale
 * outbox and the cloud document. The sale's id and the business id tie the three together.
 * Confirmation needs a fixed order: a sync cycle to submit, the cloud processor to answer, and
 * another sync cycle to read the answer.
 */
#include "app/offline/sale_outbox.h"
#include "app/spa/spa_feature.h"
#include "app/page_contract/navigation_state.h"
#include "app/spa/spa_appointments.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/app/shell/cloud_home_fixture.h"

using quorvel_app::offline::LocalSaleSubmission;
using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

using SpaCheckoutSaleTest = CloudHomeTest;

}  // namespace

TEST_F(SpaCheckoutSaleTest, ACheckedOutAppointmentBecomesASaleThatTheCloudConfirms) {
    signInNewOwner();
    // The owner's business runs as a spa with one service and one appointment.
    const QString businessId = home->workspaces().activeBusiness()->id;
    quorvel_app::SpaService massage;
    massage.id = QStringLiteral("service-1");
    massage.name = QStringLiteral("Swedish massage");
    massage.price = 3500;
    massage.durationMinutes = 60;
    quorvel_app::SpaAppointment booked;
    booked.id = QStringLiteral("appointment-1");
    booked.customerName = QStringLiteral("Grace");
    booked.serviceId = massage.id;
    booked.startsAt = clock.nowUtc();
    booked.endsAt = clock.nowUtc().addSeconds(3600);
    booked.status = quorvel_app::SpaAppointmentStatus::inService;
    // With a total of 3500 and a deposit of 1000, the balance left to collect is 2500. The
    // checkout below types 3000 so that the limit takes effect.
    booked.totalAmount = 3500;
    booked.depositPaid = 1000;
    // The category and service type are set in the same edit as the records, since the navigation
    // must see a spa business before the checkout runs.
    home->workspaces().edit(businessId, quorvel_app::kAllRecordKinds, [&](quorvel_app::BusinessWorkspace& business) {
        business.businessCategory = QStringLiteral("service");
        business.serviceType = QStringLiteral("spa");
        business.spaServices = {massage};
        business.spaAppointments = {booked};
    });
    ASSERT_TRUE(home->navigation().isSpaBusiness());

    // More than the balance is typed: only the balance is collected and sold.
    ASSERT_TRUE(runTask(home->spa().appointments().completeCheckout(booked, QStringLiteral("3000"))));
    const quorvel_app::BusinessWorkspace& business = *home->workspaces().activeBusiness();
    EXPECT_EQ(business.spaAppointments[0].status, quorvel_app::SpaAppointmentStatus::completed);
    ASSERT_EQ(business.recentSales.size(), 1);
    const quorvel_app::SaleRecord sale = business.recentSales[0];  // a copy: a reload may replace the list
    // 3500 less the 1000 deposit gives 2500; neither the typed 3000 nor the full price becomes the
    // sale amount.
    EXPECT_EQ(sale.amount, 2500);
    ASSERT_TRUE(sale.receipt);
    EXPECT_EQ(sale.receipt->customerName, QStringLiteral("Grace"));
    ASSERT_EQ(sale.receipt->items.size(), 1);
    EXPECT_EQ(sale.receipt->items[0].name, QStringLiteral("Swedish massage"));

    // Queued like any sale, without stock changes.
    const QList<LocalSaleSubmission> queued = runTask(home->saleOutbox().load());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].saleId, sale.saleId);
    EXPECT_EQ(queued[0].businessId, businessId);
    // A service takes nothing from the shelves, so the submission carries an empty productChanges
    // list.
    EXPECT_TRUE(queued[0].payload.value("productChanges").asList().isEmpty());
    EXPECT_TRUE(home->syncStatus().counters().pendingSales >= 1);

    // The retry cycle submits it and the cloud's processing turns it into the sale document.
    runSyncCycle();
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore db = runTask(other.start());
    // The processor works through a second client with service rights, apart from the terminal's
    // own connection.
    cloud_processing::CloudProcessor processor(other.sdkFirestore());
    EXPECT_EQ(processor.processWaiting().confirmed, 1);
    // The terminal learns of the confirmation in this cycle, and the pending count then drops to
    // zero.
    runSyncCycle();
    EXPECT_EQ(home->syncStatus().counters().pendingSales, 0);
    const cloud_client::DocumentSnapshot document =
        runTask(db.document(QStringLiteral("businesses/%1/sales/%2").arg(businessId, sale.saleId)).get());
    ASSERT_TRUE(document.exists());
    EXPECT_EQ(document.data().value("amount").asDouble(), 2500.0);
}
