#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/sync_feature.h"
#include "app/firebase/shared_listeners.h"
#include "app/model/business_content_hash.h"
#include "app/model/product.h"
#include "app/model/sale_record.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "platform/runtime/iso_date.h"
#include "tests/app/shell/cloud_home_fixture.h"

#include <QFile>

using quorvel_app::offline::LocalInventoryCommand;
using quorvel_app::offline::LocalSaleSubmission;
using quorvel_app::offline::PendingBusinessChildMutation;
using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

using SignedInSyncTest = CloudHomeTest;

bool hasProduct(const QuorvelHomePageState& home, const QString& code) {
    const quorvel_app::BusinessWorkspace* business = home.workspaces().activeBusiness();
    return business && business->productWithCode(code);
}

bool hasSale(const QuorvelHomePageState& home, const QString& saleId) {
    const quorvel_app::BusinessWorkspace* business = home.workspaces().activeBusiness();
    if (!business) return false;
    for (const quorvel_app::SaleRecord& sale : business->recentSales)
        if (sale.saleId == saleId) return true;
    return false;
}

}  // namespace

TEST_F(SignedInSyncTest, AfterASignInTheLiveListenersBringAnotherTerminalsSale) {
    signInNewOwner();
    EXPECT_TRUE(home->sync().listeners().isListening());
    const QString businessId = home->workspaces().activeBusiness()->id;

    // Another terminal of the business: its sale as the cloud's processing wrote it.
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore otherDb = runTask(other.start());
    quorvel_app::SaleRecord sale;
    sale.saleId = QStringLiteral("TW-77");
    sale.title = QStringLiteral("Sale");
    sale.amount = 12.5;
    sale.timestamp = clock.nowUtc();
    runTask(otherDb.document(QStringLiteral("businesses/%1/sales/TW-77").arg(businessId)).set(sale.toMap()));

    ASSERT_TRUE(waitUntil([&] { return hasSale(*home, QStringLiteral("TW-77")); }));
    EXPECT_TRUE(home->syncStatus().sharedSaleIdentities().contains(QStringLiteral("TW-77")));
}

// A new owner's way in: the account is made (the program signs it out of the
// cloud until its address is verified), then signed in. No listen is refused
// on the way, so no notice of interrupted updates shows, and what another till
// changes in each watched list arrives at once, with no reconnect waited for.
TEST_F(SignedInSyncTest, AFirstSignInListensUnrefusedAndHearsAnotherTillAtOnce) {
    signInNewOwner();
    ASSERT_TRUE(waitUntil([&] { return !home->isLoadingWorkspace() && home->sync().listeners().isListening(); }));
    const QString businessId = home->workspaces().activeBusiness()->id;
    ASSERT_TRUE(home->sync().listeners().dateId());
    const QString today = *home->sync().listeners().dateId();

    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore otherDb = runTask(other.start());
    quorvel_app::Product tea;
    tea.name = QStringLiteral("Tea");
    tea.productCode = QStringLiteral("TEA");
    tea.sellingPrice = 80.0;
    tea.stockQuantity = 20;
    const rt::Map teaRow = tea.toMap();
    const QString teaId =
        quorvel_app::firestore_business_repository::normalizedBusinessChildId(QStringLiteral("products"), teaRow, 0);
    runTask(otherDb.document(QStringLiteral("businesses/%1/products/%2").arg(businessId, teaId)).set(teaRow));
    runTask(otherDb.document(QStringLiteral("businesses/%1/dailySummaries/%2").arg(businessId, today))
                .set(rt::Map{{QStringLiteral("totalSales"), 80.0}}));

    EXPECT_TRUE(waitUntil([&] { return hasProduct(*home, QStringLiteral("TEA")); }));
    EXPECT_TRUE(waitUntil([&] {
        const rt::Map* summary = home->syncStatus().dailySummary(businessId);
        return summary && summary->value(QStringLiteral("totalSales")) == rt::Value(80.0);
    }));
    EXPECT_FALSE(syncNotices.contains(quorvel_app::firebase::SharedListeners::kInterrupted))
        << syncNotices.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(home->sync().listeners().isListening());
}

TEST_F(SignedInSyncTest, TheRestoredSignInCountsTheQueuedSalesAndListensAgain) {
    signInNewOwner();
    const QString userId = *home->session().signedInUserId();
    const QString businessId = home->workspaces().activeBusiness()->id;
    // A sale of an earlier session still waits in the queue.
    runTask(home->saleOutbox().enqueue(LocalSaleSubmission{.saleId = "TW-5",
                                                           .ownerId = userId,
                                                           .businessId = businessId,
                                                           .status = quorvel_app::SaleSyncStatus::pending,
                                                           .createdAt = clock.nowUtc()}));

    open();  // started again: the saved sign-in comes back
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    ASSERT_TRUE(waitUntil([&] { return home->syncStatus().counters().pendingSales == 1; }));
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().contains(QStringLiteral("TW-5")));
    EXPECT_TRUE(waitUntil([&] { return home->sync().listeners().isListening(); }));

    // Signed out: the listeners stop and the marks go.
    home->resetToSignedOut();
    EXPECT_FALSE(home->sync().listeners().isListening());
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().isEmpty());
}

// A sale queue file damaged while the program was closed: at the next start
// the cashier hears how many queued entries could not be read and where the
// file was kept, and the sales that read still wait.
TEST_F(SignedInSyncTest, AtTheNextStartTheCashierIsToldOfQueuedSalesThatDidNotRead) {
    signInNewOwner();
    const QString userId = *home->session().signedInUserId();
    const QString businessId = home->workspaces().activeBusiness()->id;
    for (const char* saleId : {"TW-5", "TW-6"})
        runTask(home->saleOutbox().enqueue(LocalSaleSubmission{.saleId = saleId,
                                                               .ownerId = userId,
                                                               .businessId = businessId,
                                                               .status = quorvel_app::SaleSyncStatus::pending,
                                                               .createdAt = clock.nowUtc()}));
    const QString key = home->saleOutbox().storageKey();
    close();

    // One changed byte in the latest record of TW-6, where it no longer reads.
    const QString path = quorvel_app::offline::FileWorkspaceStore().fileFor(key);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.lastIndexOf(R"("saleId":"TW-6")");
    ASSERT_GE(at, 0);
    bytes[at + 14] = '7';
    file.seek(0);
    file.write(bytes);
    file.close();

    open();  // started again: the saved sign-in comes back and reads the queues
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    const QString kept = quorvel_app::offline::FileWorkspaceStore::keptCopyPath(key + ".unreadable");
    const QString notice = "1 queued sale could not be read. The sync button in the top bar says what to do.";
    ASSERT_TRUE(waitUntil([&] { return messages.contains(notice); })) << messages.join(" | ").toStdString();
    EXPECT_TRUE(QFile::exists(kept));
    // Counted once the file, written again with what still reads, is on the disk.
    EXPECT_TRUE(waitUntil([&] { return home->syncStatus().unconfirmedSaleIds().contains(QStringLiteral("TW-5")); }));
    // The notice lasts, with the copy's path, until it is dismissed.
    ASSERT_EQ(home->saleOutbox().damageNotices().size(), 1);
    EXPECT_EQ(home->saleOutbox().damageNotices().first().keptAt, kept);
}

// The counters follow the queues themselves: a change of a queue shows at
// once, without a retry cycle reading the files again, and the sale id sets
// follow the sales' way through the cloud.
TEST_F(SignedInSyncTest, TheCountersFollowEachQueueAsItChanges) {
    signInNewOwner();
    const QString userId = *home->session().signedInUserId();
    const QString businessId = home->workspaces().activeBusiness()->id;
    const SyncStatus& status = home->syncStatus();
    auto sale = [&](const QString& id) {
        return LocalSaleSubmission{.saleId = id, .ownerId = userId, .businessId = businessId,
                                   .payload = rt::Map{{"saleDocumentId", id}},
                                   .status = quorvel_app::SaleSyncStatus::pending, .createdAt = clock.nowUtc()};
    };

    runTask(home->saleOutbox().enqueue(sale("TW-1")));
    EXPECT_EQ(status.counters().pendingSales, 1);
    EXPECT_EQ(status.unconfirmedSaleIds(), QSet<QString>{"TW-1"});

    runSyncCycle();  // submitted: still waiting
    EXPECT_EQ(status.counters().pendingSales, 1);
    // The cloud's processing answers on the submission: one confirmed, the next refused.
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore db = runTask(other.start());
    const auto answer = [&](const QString& saleId, rt::Map fields) {
        runTask(db.document(QStringLiteral("businesses/%1/saleSubmissions/%2").arg(businessId, saleId)).set(fields));
    };
    answer("TW-1", rt::Map{{"status", "confirmed"}});
    runSyncCycle();
    EXPECT_EQ(status.counters().pendingSales, 0);
    EXPECT_TRUE(status.unconfirmedSaleIds().isEmpty());

    answer("TW-2", rt::Map{{"status", "needsReview"}, {"error", "Stock ran out"}});
    runTask(home->saleOutbox().enqueue(sale("TW-2")));
    runSyncCycle();
    EXPECT_EQ(status.counters().pendingSales, 0);
    EXPECT_EQ(status.counters().salesNeedingReview, 1);
    EXPECT_EQ(status.needsReviewSaleIds(), QSet<QString>{"TW-2"});
    EXPECT_EQ(status.unconfirmedSaleIds(), QSet<QString>{"TW-2"});

    // A stock change names its products for the business it belongs to.
    runTask(home->inventoryCommandOutbox().enqueue(LocalInventoryCommand{
        .commandId = "IC-1", .businessId = businessId,
        .payload = rt::Map{{"userId", userId}, {"changes", rt::List{rt::Map{{"productCode", " SKU-9 "}}}}},
        .createdAt = clock.nowUtc()}));
    EXPECT_EQ(status.counters().pendingInventoryCommands, 1);
    EXPECT_EQ(status.pendingInventoryProductCodes(businessId), QSet<QString>{"sku-9"});
    EXPECT_TRUE(status.pendingInventoryProductCodes("another").isEmpty());

    const PendingBusinessChildMutation change{.businessId = businessId, .field = "expenses", .childId = "E-1",
                                              .value = rt::Map{{"id", "E-1"}}, .createdAt = clock.nowUtc()};
    runTask(home->businessChildOutbox().enqueue(change));
    EXPECT_EQ(status.counters().pendingChildChanges, 1);
    runTask(home->businessChildOutbox().discard(change));
    EXPECT_EQ(status.counters().pendingChildChanges, 0);

    // Signed out: nothing of the user's queues is counted any more.
    home->resetToSignedOut();
    EXPECT_EQ(status.counters(), SyncStatus::Counters{});
    EXPECT_TRUE(status.unconfirmedSaleIds().isEmpty());
    EXPECT_TRUE(status.needsReviewSaleIds().isEmpty());
    EXPECT_TRUE(status.pendingInventoryProductCodes(businessId).isEmpty());
}

TEST_F(SignedInSyncTest, APublicLinkBookingFromTheSpaListenerIsARequestAndIsAnnounced) {
    home->workspaces().setActiveBusinessId(QStringLiteral("biz-spa"));
    ASSERT_TRUE(home->navigation().isSpaBusiness());
    const qsizetype before = home->workspaces().activeBusiness()->spaAppointments.size();
    const rt::DateTime start = clock.nowUtc().addDays(2);
    rt::Map row{{"_documentId", "web-1"},
                {"bookingSource", "public_link"},
                {"serviceId", "service-swedish"},
                {"customerName", "Wanjiru"},
                {"status", "completed"},
                {"amountPaid", 99999.0},
                {"startsAt", rt::iso_date::format(start)},
                {"endsAt", rt::iso_date::format(start.addSeconds(600))}};
    rt::Map unreadable{{"_documentId", "web-2"}, {"bookingSource", "public_link"}, {"startsAt", 12}};

    quorvel_app::firebase::SharedListeners& listeners = home->sync().listeners();
    listeners.applySpaSnapshot(QStringLiteral("biz-spa"), listeners.generation(), rt::List{row, unreadable});

    const quorvel_app::BusinessWorkspace& spa = *home->workspaces().activeBusiness();
    ASSERT_EQ(spa.spaAppointments.size(), before + 1);
    const quorvel_app::SpaAppointment* booked = nullptr;
    for (const quorvel_app::SpaAppointment& appointment : spa.spaAppointments)
        if (appointment.id == QLatin1String("web-1")) booked = &appointment;
    ASSERT_TRUE(booked);
    // A request: nothing paid, priced and timed by its service.
    EXPECT_EQ(booked->status, quorvel_app::SpaAppointmentStatus::pending);
    EXPECT_EQ(booked->amountPaid, 0);
    EXPECT_EQ(booked->totalAmount, 3500);
    EXPECT_EQ(booked->endsAt.microsecondsSinceEpoch(), start.addSeconds(75 * 60).microsecondsSinceEpoch());
    EXPECT_EQ(messages.last(), QStringLiteral("New online spa booking received."));
}

TEST_F(SignedInSyncTest, UsingTheCloudCopyReplacesTheCoreAndKeepsWhatStillWaitsHere) {
    signInNewOwner();
    const QString businessId = home->workspaces().activeBusiness()->id;
    // Another terminal renamed the business; this one renamed it too and made a sale.
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore otherDb = runTask(other.start());
    runTask(otherDb.document(QStringLiteral("businesses/") + businessId)
                .set(rt::Map{{"name", "Cloud Name"}, {"_revision", qint64(9)}}, cloud_client::SetOptions::mergeAll()));
    quorvel_app::SaleRecord sale;
    sale.saleId = QStringLiteral("TW-LOCAL");
    sale.title = QStringLiteral("Sale");
    sale.amount = 5.0;
    sale.timestamp = clock.nowUtc();
    home->workspaces().edit(businessId, quorvel_app::kAllRecordKinds, [&](quorvel_app::BusinessWorkspace& business) {
        business.name = QStringLiteral("Local Name");
        business.recentSales.prepend(sale);
    });
    runTask(home->saleOutbox().enqueue(LocalSaleSubmission{.saleId = "TW-LOCAL",
                                                           .ownerId = *home->session().signedInUserId(),
                                                           .businessId = businessId,
                                                           .status = quorvel_app::SaleSyncStatus::pending,
                                                           .createdAt = clock.nowUtc()}));
    home->sync().coreSync().setPaused(true);

    ASSERT_TRUE(runTask(home->sync().coreSync().useCloudCopy()));
    const quorvel_app::BusinessWorkspace& business = *home->workspaces().activeBusiness();
    EXPECT_EQ(business.name, QStringLiteral("Cloud Name"));
    EXPECT_EQ(business.cloudRevision, 9);
    EXPECT_TRUE(hasSale(*home, QStringLiteral("TW-LOCAL")));  // not confirmed yet: kept
    EXPECT_FALSE(home->sync().coreSync().isPaused());
    EXPECT_FALSE(home->syncStatus().cloudSyncIssue());
}
