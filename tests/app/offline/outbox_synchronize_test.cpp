#include "app/model/sale_record.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/cloud_processing_script.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using testing_support::CloudOutcome;
using testing_support::runTask;

namespace {

const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'000);  // 2025-03-07T09:15:02.123Z

// A terminal of u1, the owner of business b1, with its cloud and a clock that
// moves only when told; the cloud's own side plays its processing.
class OutboxSynchronizeTest : public ::testing::Test {
protected:
    OutboxSynchronizeTest() {
        cloud.signInAs(QStringLiteral("u1"));
        runTask(cloudDb.document(QStringLiteral("businesses/b1")).set(rt::Map{{"ownerId", "u1"}}));
    }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    testing_support::DirectCloud cloud;
    cloud_client::Firestore db = runTask(cloud.start());
    testing_support::DirectCloud cloudSide{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore cloudDb = runTask(cloudSide.start());

    cloud_client::DocumentReference business() const {
        return db.collection(QStringLiteral("businesses")).document(QStringLiteral("b1"));
    }
};

class SaleOutboxSynchronizeTest : public OutboxSynchronizeTest {
protected:
    SaleOutboxSynchronizeTest() {
        outbox.setUserId(QStringLiteral("u1"));
        outbox.setFirestore(db);
    }

    static LocalSaleSubmission sale(const char* saleId, rt::Map payload = {}) {
        payload.insert("cashierId", "u1");
        return LocalSaleSubmission{.saleId = saleId, .ownerId = "owner", .businessId = "b1",
                                   .payload = std::move(payload), .createdAt = kNow};
    }
    LocalSaleSubmission entry(const QString& saleId) {
        for (const LocalSaleSubmission& queued : runTask(outbox.load()))
            if (queued.saleId == saleId) return queued;
        ADD_FAILURE() << "no entry " << saleId.toStdString();
        return {};
    }

    SaleOutbox outbox{clock};
    testing_support::CloudProcessingScript processing{cloudDb, QStringLiteral("saleSubmissions")};
};

TEST_F(SaleOutboxSynchronizeTest, ASaleIsSubmittedOnceAndFollowsTheStatusTheCloudSets) {
    const SaleRecord record{.saleId = "TW-1", .amount = 12.5, .timestamp = kNow};
    runTask(outbox.enqueue(sale("TW-1", {{"occurredAt", kNow}, {"sale", record.toMap()}})));

    EXPECT_FALSE(runTask(outbox.synchronize()));
    LocalSaleSubmission submitted = entry("TW-1");
    EXPECT_EQ(submitted.status, SaleSyncStatus::submitted);
    EXPECT_EQ(submitted.lastAttemptAt, kNow);
    EXPECT_FALSE(submitted.lastError);

    std::optional<rt::Map> document = runTask(processing.document("b1", "TW-1"));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->value("status"), rt::Value("pending"));
    EXPECT_EQ(document->value("saleId"), rt::Value("TW-1"));
    EXPECT_EQ(document->value("ownerId"), rt::Value("owner"));
    EXPECT_EQ(document->value("businessId"), rt::Value("b1"));
    EXPECT_EQ(document->value("cashierId"), rt::Value("u1"));
    EXPECT_TRUE(document->value("submittedAt").isTimestamp());
    // The queue file's text dates reach the cloud, never timestamps.
    EXPECT_EQ(document->value("occurredAt"), rt::Value("2025-03-07T09:15:02.123Z"));
    EXPECT_EQ(SaleRecord::fromMap(document->value("sale").asMap()), record);

    // An existing submission is not written again.
    const cloud_client::DocumentReference reference =
        cloudDb.document(QStringLiteral("businesses/b1/saleSubmissions/TW-1"));
    const cloud_client::WriteData marker{{QStringLiteral("seenBy"), QStringLiteral("processing")}};
    runTask(reference.set(marker, cloud_client::SetOptions::mergeAll()));
    clock.advance(std::chrono::minutes(1));
    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(runTask(processing.document("b1", "TW-1"))->value("seenBy"), rt::Value("processing"));
    EXPECT_EQ(entry("TW-1").status, SaleSyncStatus::submitted);
    EXPECT_EQ(entry("TW-1").lastAttemptAt, kNow.addSeconds(60));

    EXPECT_EQ(runTask(processing.processWaiting("b1")), 1);
    EXPECT_TRUE(runTask(outbox.synchronize()));
    EXPECT_EQ(entry("TW-1").status, SaleSyncStatus::confirmed);
    // Confirmed entries are final: nothing more to do.
    EXPECT_FALSE(runTask(outbox.synchronize()));
}

TEST_F(SaleOutboxSynchronizeTest, RejectionsAndFailuresKeepTheSaleWithItsError) {
    runTask(outbox.enqueue(sale("TW-2")));
    runTask(outbox.enqueue(sale("TW-3")));
    cloud.sdkFirestore()->injectError("businesses/b1/saleSubmissions/TW-3", cloud_sdk::ErrorCode::PermissionDenied,
                                      "Missing or insufficient permissions.");
    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(entry("TW-2").status, SaleSyncStatus::submitted);
    const LocalSaleSubmission refused = entry("TW-3");
    EXPECT_EQ(refused.status, SaleSyncStatus::pending);
    ASSERT_TRUE(refused.lastError);
    EXPECT_TRUE(refused.lastError->contains("permission-denied")) << refused.lastError->toStdString();
    EXPECT_EQ(refused.lastAttemptAt, kNow);

    // The processing rejects TW-2 with a reason and TW-3 without one, which
    // keeps the error the sale already had.
    processing.script("TW-2", CloudOutcome::failed("Out of stock: Rice"));
    EXPECT_EQ(runTask(processing.processWaiting("b1")), 1);
    runTask(processing.setOutcome("b1", "TW-3", CloudOutcome::failed()));
    EXPECT_FALSE(runTask(outbox.synchronize()));  // only confirmations count
    EXPECT_EQ(entry("TW-2").status, SaleSyncStatus::needsReview);
    EXPECT_EQ(entry("TW-2").lastError, "Out of stock: Rice");
    EXPECT_EQ(entry("TW-3").status, SaleSyncStatus::needsReview);
    EXPECT_EQ(entry("TW-3").lastError, refused.lastError);

    // A failed read keeps the rejection and its reason.
    cloud.sdkFirestore()->injectError("businesses/b1/saleSubmissions/TW-2", cloud_sdk::ErrorCode::Unavailable,
                                      "The service is unavailable.");
    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(entry("TW-2").status, SaleSyncStatus::needsReview);
    EXPECT_EQ(entry("TW-2").lastError, "Out of stock: Rice");

    // needsReview is looked at again: the cloud may still confirm.
    runTask(processing.setOutcome("b1", "TW-2", CloudOutcome::confirmed()));
    EXPECT_TRUE(runTask(outbox.synchronize()));
    EXPECT_EQ(entry("TW-2").status, SaleSyncStatus::confirmed);
    EXPECT_FALSE(entry("TW-2").lastError);
}

TEST_F(SaleOutboxSynchronizeTest, ASaleQueuedWhileTheCloudIsReadStays) {
    runTask(outbox.enqueue(sale("TW-1")));
    QCoro::Task<bool> running = outbox.synchronize();  // now waiting for the cloud
    runTask(outbox.enqueue(sale("TW-2")));
    EXPECT_FALSE(runTask(std::move(running)));

    const QList<LocalSaleSubmission> queued = runTask(outbox.load());
    ASSERT_EQ(queued.size(), 2);
    EXPECT_EQ(queued[0].status, SaleSyncStatus::submitted);
    EXPECT_EQ(queued[1].saleId, "TW-2");
    EXPECT_EQ(queued[1].status, SaleSyncStatus::pending);
    EXPECT_FALSE(runTask(processing.document("b1", "TW-2")));

    // A second synchronize waits for the running one; close waits for both.
    QCoro::Task<bool> first = outbox.synchronize();
    QCoro::Task<bool> second = outbox.synchronize();
    runTask(outbox.close());
    EXPECT_FALSE(runTask(std::move(first)));
    EXPECT_FALSE(runTask(std::move(second)));
    EXPECT_EQ(entry("TW-2").status, SaleSyncStatus::submitted);
}

// A sale read back from a damaged record of the queue is not sent on its
// own: the cashier checks it and sends it. One the cloud has already (sent
// before the damage) follows the cloud's word like any other.
TEST_F(SaleOutboxSynchronizeTest, ASaleKeptForReviewIsSentOnlyWhenTheCashierSendsIt) {
    // Each names itself in its payload, as a checkout's sale does.
    const auto noted = [](const char* id) { return sale(id, {{"saleDocumentId", id}, {"note", "abcdef"}}); };
    runTask(outbox.enqueue(noted("TW-1")));
    EXPECT_FALSE(runTask(outbox.synchronize()));
    runTask(outbox.enqueue(noted("TW-2")));
    const QString file = queue_test_files::mainFile(outbox.storageKey());
    runTask(outbox.close());
    queue_test_files::damageReadably(file, "TW-1");
    queue_test_files::damageReadably(file, "TW-2");

    SaleOutbox started{clock};
    started.setUserId(QStringLiteral("u1"));
    started.setFirestore(db);
    const auto state = [&](const char* id) {
        for (const LocalSaleSubmission& entry : runTask(started.entries()))
            if (entry.saleId == id) return enumName(entry.status) + (entry.keptForReview ? "+kept" : "");
        return QStringLiteral("gone");
    };
    // The kept sales the damage notice tells of, "+sent" for those sent since.
    const auto told = [&] {
        QStringList out;
        for (const QueueDamageNotice& notice : started.damageNotices())
            for (const QueueDamageNotice::Kept& kept : notice.kept) out.append(kept.id + (kept.sent ? "+sent" : ""));
        return out;
    };
    EXPECT_EQ(runTask(started.load()).size(), 2);
    EXPECT_EQ(state("TW-1"), "needsReview+kept");
    EXPECT_EQ(state("TW-2"), "needsReview+kept");
    EXPECT_EQ(started.counts().refusedIds, (QSet<QString>{"TW-1", "TW-2"}));
    EXPECT_EQ(told(), (QStringList{"TW-1", "TW-2"}));

    EXPECT_FALSE(runTask(started.synchronize()));
    EXPECT_EQ(state("TW-1"), "submitted");  // the cloud has it
    EXPECT_EQ(state("TW-2"), "needsReview+kept");
    EXPECT_FALSE(runTask(processing.document("b1", "TW-2")));
    EXPECT_EQ(told(), (QStringList{"TW-1+sent", "TW-2"}));

    const auto saleIdOf = [](const LocalSaleSubmission& entry) { return entry.saleId; };
    EXPECT_EQ(runTask(started.sendKept(queue_test_files::keptAsRead(runTask(started.entries()), saleIdOf))), 1);
    EXPECT_EQ(state("TW-2"), "pending");
    EXPECT_EQ(told(), (QStringList{"TW-1+sent", "TW-2+sent"}));
    EXPECT_FALSE(runTask(started.synchronize()));
    EXPECT_EQ(state("TW-2"), "submitted");
    EXPECT_TRUE(runTask(processing.document("b1", "TW-2")));
    EXPECT_EQ(runTask(started.sendKept(queue_test_files::keptAsRead(runTask(started.entries()), saleIdOf))), 0);
}

// A follow-up takes the cloud's answers on the named sales, or on every sale
// the cloud was given but those it still holds as pending, and sends
// nothing: what is not in the cloud yet stays for the retry cycle to send,
// and a read that fails leaves the sale as it was.
TEST_F(SaleOutboxSynchronizeTest, AFollowUpTakesTheCloudsAnswersAndSendsNothing) {
    for (const char* id : {"TW-1", "TW-2", "TW-3", "TW-4"}) runTask(outbox.enqueue(sale(id)));
    EXPECT_FALSE(runTask(outbox.synchronize()));
    runTask(outbox.enqueue(sale("TW-5")));  // not sent yet
    runTask(processing.setOutcome("b1", "TW-1", CloudOutcome::confirmed()));
    runTask(processing.setOutcome("b1", "TW-2", CloudOutcome::failed("Out of stock: Rice")));
    runTask(processing.setOutcome("b1", "TW-3", CloudOutcome::confirmed()));
    runTask(processing.setOutcome("b1", "TW-4", CloudOutcome::confirmed()));
    cloud.sdkFirestore()->injectError("businesses/b1/saleSubmissions/TW-4", cloud_sdk::ErrorCode::Unavailable,
                                      "The service is unavailable.");
    clock.advance(std::chrono::minutes(1));
    const auto state = [&](const char* id) {
        const LocalSaleSubmission queued = entry(id);
        return enumName(queued.status) + ":" + queued.lastError.value_or("");
    };

    EXPECT_TRUE(runTask(outbox.followUp({"TW-1", "TW-2", "TW-4", "TW-5", "TW-9"})));
    EXPECT_EQ(state("TW-1"), "confirmed:");
    EXPECT_EQ(entry("TW-1").lastAttemptAt, kNow.addSeconds(60));
    EXPECT_EQ(state("TW-2"), "needsReview:Out of stock: Rice");
    EXPECT_EQ(state("TW-3"), "submitted:");  // not named
    EXPECT_EQ(state("TW-4"), "submitted:");  // not read: as it was
    EXPECT_EQ(entry("TW-4").lastAttemptAt, kNow);
    EXPECT_EQ(state("TW-5"), "pending:");
    EXPECT_FALSE(runTask(processing.document("b1", "TW-5")));
    EXPECT_EQ(outbox.counts().waiting, 3);

    // The cloud still holds TW-3 as pending, as far as this look knows.
    EXPECT_FALSE(runTask(outbox.followUpSubmitted("b1", {"TW-3", "TW-4"})));
    EXPECT_EQ(state("TW-3"), "submitted:");
    EXPECT_TRUE(runTask(outbox.followUpSubmitted("b1", {"TW-4"})));
    EXPECT_EQ(state("TW-3"), "confirmed:");
    EXPECT_FALSE(runTask(outbox.followUpSubmitted("another", {})));
    EXPECT_FALSE(runTask(processing.document("b1", "TW-5")));
    EXPECT_EQ(outbox.counts().waiting, 2);
}

class InventoryOutboxSynchronizeTest : public OutboxSynchronizeTest {
protected:
    InventoryOutboxSynchronizeTest() {
        outbox.setUserId(QStringLiteral("u1"));
        outbox.setFirestore(db);
    }

    static LocalInventoryCommand command(const char* id, rt::Map payload = {{"type", "adjustment"}}) {
        payload.insert("userId", "u1");
        return LocalInventoryCommand{.commandId = id, .businessId = "b1", .payload = std::move(payload),
                                     .createdAt = kNow};
    }
    QStringList states() {
        QStringList out;
        for (const LocalInventoryCommand& queued : runTask(outbox.load()))
            out.append(queued.commandId + ":" + enumName(queued.status) + ":" + queued.lastError.value_or(""));
        return out;
    }

    InventoryCommandOutbox outbox{clock};
    testing_support::CloudProcessingScript processing{cloudDb, QStringLiteral("inventoryCommands")};
};

TEST_F(InventoryOutboxSynchronizeTest, AReceiptWaitsForItsPurchaseOrderOnTheServer) {
    runTask(outbox.enqueue(command("IC-r", {{"type", "purchaseReceive"},
                                             {"relatedField", "purchaseOrders"},
                                             {"relatedDocumentId", "po-1"}})));
    runTask(outbox.enqueue(command("IC-a")));

    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(states(), (QStringList{"IC-r:pending:Waiting for purchase order to sync.", "IC-a:submitted:"}));
    EXPECT_FALSE(runTask(processing.document("b1", "IC-r")));

    const cloud_client::WriteData order{{QStringLiteral("id"), QStringLiteral("po-1")}};
    runTask(business().collection(QStringLiteral("purchaseOrders")).document(QStringLiteral("po-1")).set(order));
    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(states(), (QStringList{"IC-r:submitted:", "IC-a:submitted:"}));
    const std::optional<rt::Map> written = runTask(processing.document("b1", "IC-r"));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value("commandId"), rt::Value("IC-r"));
    EXPECT_EQ(written->value("businessId"), rt::Value("b1"));
    EXPECT_EQ(written->value("relatedDocumentId"), rt::Value("po-1"));
    EXPECT_EQ(written->value("status"), rt::Value("pending"));
    EXPECT_TRUE(written->value("submittedAt").isTimestamp());
}

TEST_F(InventoryOutboxSynchronizeTest, AReceiptWaitsWhileAChangeOfItsOrderIsStillQueuedLocally) {
    BusinessChildOutbox children;
    children.setUserId(QStringLiteral("u1"));
    outbox.setDependencyHold(inventory_command_outbox::holdWhileChildChangeQueued(children));
    // The order exists in the cloud already, but its pre-receipt write still waits here:
    // replayed after the command it would overwrite the processed receipt.
    const cloud_client::WriteData order{{QStringLiteral("id"), QStringLiteral("po-1")}};
    runTask(business().collection(QStringLiteral("purchaseOrders")).document(QStringLiteral("po-1")).set(order));
    runTask(children.enqueue(PendingBusinessChildMutation{.businessId = "b1", .field = "purchaseOrders",
                                                          .childId = "po-1", .value = {{"id", "po-1"}}}));
    runTask(outbox.enqueue(command("IC-r", {{"type", "purchaseReceive"},
                                             {"relatedField", "purchaseOrders"},
                                             {"relatedDocumentId", "po-1"}})));

    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(states(), (QStringList{"IC-r:pending:Waiting for purchase order to sync."}));
    EXPECT_FALSE(runTask(processing.document("b1", "IC-r")));

    // Another business's change of the same id holds nothing.
    runTask(children.discard(runTask(children.load()).first()));
    runTask(children.enqueue(PendingBusinessChildMutation{.businessId = "b2", .field = "purchaseOrders",
                                                          .childId = "po-1", .value = {{"id", "po-1"}}}));
    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(states(), (QStringList{"IC-r:submitted:"}));
}

TEST_F(InventoryOutboxSynchronizeTest, ARejectionCountsOnceAndConfirmedCommandsExpire) {
    runTask(outbox.enqueue(command("IC-a")));
    runTask(outbox.enqueue(command("IC-b")));
    EXPECT_FALSE(runTask(outbox.synchronize()));

    processing.script("IC-a", CloudOutcome::failed("Stock would go negative."));
    EXPECT_EQ(runTask(processing.processWaiting("b1")), 2);
    EXPECT_TRUE(runTask(outbox.synchronize()));
    EXPECT_EQ(states(), (QStringList{"IC-a:needsReview:Stock would go negative.", "IC-b:confirmed:"}));
    EXPECT_FALSE(runTask(outbox.synchronize()));  // still needsReview: no change

    // Eight days on, the next synchronize's save drops the confirmed command;
    // the rejected one stays whatever its age.
    clock.advance(std::chrono::hours(24 * 8));
    EXPECT_FALSE(runTask(outbox.synchronize()));
    EXPECT_EQ(states(), QStringList{"IC-a:needsReview:Stock would go negative."});
}

// A stock change whose queue record was damaged in its id ("IC-5" read back
// as "IC\uFFFD5") is the same change under another name: it never reaches
// the cloud a second time, whether the queue still holds it soundly (the
// kept copy leaves once sent), or only the cloud does (the cloud is asked
// before it is written). One the cloud never had is sent once.
TEST_F(InventoryOutboxSynchronizeTest, AChangeKeptUnderADamagedIdIsNeverSentTwice) {
    const QString file = queue_test_files::mainFile(outbox.storageKey());
    // Each made at its own moment.
    const auto restock = [](const char* id, const char* at) {
        return command(id, {{"type", "shopRestock"},
                            {"reason", "Delivery"},
                            {"occurredAt", at},
                            {"changes", rt::List{rt::Map{{"productCode", "TEA"}, {"shopDelta", 12}}}}});
    };
    // The first record naming it, its id's dash turned into a zero.
    const auto damageFirstId = [&](const char* id) {
        QByteArray bytes = *queue_test_files::contents(file);
        const qsizetype at = bytes.indexOf(QByteArray(R"("commandId":")") + id);
        ASSERT_GE(at, 0);
        bytes[at + 15] = '\0';
        queue_test_files::put(file, bytes);
    };
    const auto start = [&] {
        auto queue = std::make_unique<InventoryCommandOutbox>(clock);
        queue->setUserId(QStringLiteral("u1"));
        queue->setFirestore(db);
        return queue;
    };
    const auto stateOf = [](InventoryCommandOutbox& queue) {
        QStringList out;
        for (const LocalInventoryCommand& entry : runTask(queue.load()))
            out.append(entry.commandId + ":" + enumName(entry.status) + (entry.keptForReview ? "+kept" : ""));
        return out;
    };
    const auto sendAsRead = [](InventoryCommandOutbox& queue) {
        const auto idOf = [](const LocalInventoryCommand& entry) { return entry.commandId; };
        return runTask(queue.sendKept(queue_test_files::keptAsRead(runTask(queue.load()), idOf)));
    };
    const auto inCloud = [&] {
        QStringList ids;
        // Held here: the loop must not outlive the snapshot its documents belong to.
        const cloud_client::QuerySnapshot commands =
            runTask(cloudDb.collection(QStringLiteral("businesses/b1/inventoryCommands")).get());
        for (const cloud_client::DocumentSnapshot& document : commands.documents()) ids.append(document.id());
        ids.sort();
        return ids;
    };
    const auto sentAndConfirmed = [&](const char* id, const char* at) {
        runTask(outbox.enqueue(restock(id, at)));
        EXPECT_FALSE(runTask(outbox.synchronize()));
        EXPECT_EQ(runTask(processing.processWaiting("b1")), 1);
        EXPECT_TRUE(runTask(outbox.synchronize()));
    };

    // Sent and confirmed, and the queue still holds it beside the kept copy.
    sentAndConfirmed("IC-5", "2025-03-07T09:15:02.123Z");
    runTask(outbox.close());
    damageFirstId("IC-5");
    {
        auto queue = start();
        EXPECT_EQ(stateOf(*queue), (QStringList{"IC\uFFFD5:needsReview+kept", "IC-5:confirmed"}));
        EXPECT_EQ(sendAsRead(*queue), 1);
        EXPECT_EQ(stateOf(*queue), QStringList{"IC-5:confirmed"});
        runTask(queue->synchronize());
        ASSERT_EQ(queue->damageNotices().size(), 1);
        EXPECT_TRUE(queue->damageNotices().first().kept.first().sent);
        runTask(queue->acknowledgeDamage());
        runTask(queue->close());
    }
    EXPECT_EQ(inCloud(), QStringList{"IC-5"});

    // Confirmed past its week, the queue let it go: only the cloud holds it.
    // Sent after review, the cloud's copy answers for it.
    clock.advance(std::chrono::hours(24 * 8));
    InventoryCommandOutbox later{clock};
    later.setUserId(QStringLiteral("u1"));
    later.setFirestore(db);
    runTask(later.enqueue(restock("IC-6", "2025-03-15T10:00:00.000Z")));
    EXPECT_FALSE(runTask(later.synchronize()));
    EXPECT_EQ(runTask(processing.processWaiting("b1")), 1);
    EXPECT_TRUE(runTask(later.synchronize()));  // confirmed, and past its week: let go
    EXPECT_TRUE(stateOf(later).isEmpty());
    runTask(later.close());
    damageFirstId("IC-6");
    {
        auto queue = start();
        EXPECT_EQ(stateOf(*queue), QStringList{"IC\uFFFD6:needsReview+kept"});
        EXPECT_EQ(sendAsRead(*queue), 1);
        EXPECT_EQ(stateOf(*queue), QStringList{"IC\uFFFD6:pending"});
        runTask(queue->synchronize());
        // Confirmed as the cloud's copy is, and past its week like it: let go.
        EXPECT_TRUE(stateOf(*queue).isEmpty());
        runTask(queue->acknowledgeDamage());
        runTask(queue->close());
    }
    EXPECT_EQ(inCloud(), (QStringList{"IC-5", "IC-6"}));

    // Never sent: sent once, under the id it reads as.
    {
        auto queue = start();
        runTask(queue->enqueue(restock("IC-7", "2025-03-15T11:00:00.000Z")));
        runTask(queue->close());
    }
    damageFirstId("IC-7");
    {
        auto queue = start();
        EXPECT_EQ(sendAsRead(*queue), 1);
        EXPECT_EQ(stateOf(*queue), QStringList{"IC\uFFFD7:pending"});
        runTask(queue->synchronize());
        EXPECT_EQ(runTask(processing.processWaiting("b1")), 1);
    }
    EXPECT_EQ(inCloud(), (QStringList{"IC-5", "IC-6", "IC\uFFFD7"}));
}

}  // namespace

}  // namespace quorvel_app::offline
