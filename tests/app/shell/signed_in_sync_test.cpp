#include "app/firebase/shared_listeners.h"
#include "app/model/sale_record.h"
#include "app/offline/sale_outbox.h"
#include "tests/app/shell/cloud_home_fixture.h"

using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

using SignedInSyncTest = CloudHomeTest;

bool hasSale(const StallwickHomePageState& home, const QString& saleId) {
    const BusinessWorkspace* business = home.workspaces().activeBusiness();
    if (!business) return false;
    for (const SaleRecord& sale : business->recentSales)
        if (sale.saleId == saleId) return true;
    return false;
}

}  // namespace

TEST_F(SignedInSyncTest, AfterASignInTheLiveListenersBringAnotherTerminalsSale) {
    signInNewOwner();
    EXPECT_TRUE(home->sharedListeners().isListening());
    const QString businessId = home->workspaces().activeBusiness()->id;

    // Another terminal of the business: its sale as the cloud's processing wrote it.
    testing_support::DirectCloud other;
    cloud_client::Firestore otherDb = runTask(other.start());
    SaleRecord sale;
    sale.saleId = QStringLiteral("TW-77");
    sale.title = QStringLiteral("Sale");
    sale.amount = 12.5;
    sale.timestamp = clock.nowUtc();
    runTask(otherDb.document(QStringLiteral("businesses/%1/sales/TW-77").arg(businessId)).set(sale.toMap()));

    ASSERT_TRUE(waitUntil([&] { return hasSale(*home, QStringLiteral("TW-77")); }));
    EXPECT_TRUE(home->syncStatus().sharedSaleIdentities().contains(QStringLiteral("TW-77")));
}

TEST_F(SignedInSyncTest, TheRestoredSignInCountsTheQueuedSalesAndListensAgain) {
    signInNewOwner();
    const QString userId = *home->session().signedInUserId();
    const QString businessId = home->workspaces().activeBusiness()->id;
    // A sale of an earlier session still waits in the queue.
    runTask(home->saleOutbox().enqueue(LocalSaleSubmission{.saleId = "TW-5",
                                                           .ownerId = userId,
                                                           .businessId = businessId,
                                                           .status = SaleSyncStatus::pending,
                                                           .createdAt = clock.nowUtc()}));

    open();  // started again: the saved sign-in comes back
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    ASSERT_TRUE(waitUntil([&] { return home->syncStatus().counters().pendingSales == 1; }));
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().contains(QStringLiteral("TW-5")));
    EXPECT_TRUE(waitUntil([&] { return home->sharedListeners().isListening(); }));

    // Signed out: the listeners stop and the marks go.
    home->resetToSignedOut();
    EXPECT_FALSE(home->sharedListeners().isListening());
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().isEmpty());
}
