/*
 * Whole terminals are run against a test cloud to check that sales, record changes, stock commands
 * and shared lists arrive once and survive being offline. A Node holds one terminal's state, its
 * queues and the sync objects working on them. Work enters a queue, a retry cycle sends it, the
 * cloud processor handles what waits, and a further cycle picks up the confirmation, while
 * listeners carry the result to other terminals. The processor acts when a test calls it, so the
 * state between submission and confirmation can be examined. Delays follow the fake clock, but
 * listener results need the event loop, hence the waits.
 */
#include "app/firebase/child_change_sync.h"
#include "app/firebase/older_pages.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/sync_retry.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/app/firebase/repository_test_fixture.h"

#include <QSignalSpy>
#include <QTimer>

namespace quorvel_app::firebase {

using offline::LocalSaleSubmission;
using namespace repository_testing;
using namespace quorvel_app;
using testing_support::waitUntil;

namespace {

// One terminal's sync half of the home page, signed in as `userId` to the
// owner's businesses. Each user has queue files of its own.
struct Node {
    Node(Terminal& terminal, testing_support::FakeClock& clock, const QString& userId)
        : clock(clock), repository(terminal.repository(clock)), db(terminal.db) {
        // The user is set on the session and on the three queues before the status follows them
        // and before any sync object is built, so nothing starts with a queue that belongs to
        // nobody.
        session.signIn(quorvel_app::accounts::StaffAccess::owner(userId, userId + QStringLiteral("@shop.co"), userId));
        childOutbox.setUserId(userId);
        saleOutbox.setUserId(userId);
        commandOutbox.setUserId(userId);
        status.followQueues(saleOutbox, commandOutbox, childOutbox);
        // The order is fixed by what each constructor takes: retry and listeners are given
        // children, and older is given the loaded sale identities that listeners holds.
        children = std::make_unique<ChildChangeSync>(context());
        retry = std::make_unique<SyncRetry>(context(), *children);
        listeners = std::make_unique<SharedListeners>(context(), *children);
        older = std::make_unique<OlderPages>(context(), listeners->olderLoadedSaleIdentities());
    }
    ~Node() {
        // Listeners stop before the queues close, so no snapshot is handled while the queues are
        // being shut.
        listeners->stop();
        runTask(saleOutbox.close());
        runTask(commandOutbox.close());
        runTask(childOutbox.close());
    }

    SyncContext context() {
        // The cloud is reported as usable and nothing as loading or persisting, so a test holds
        // back sending through the status's offline flag alone. The lambdas capture this Node, so
        // the context must not outlive it.
        return SyncContext{.workspaces = workspaces,
                           .session = session,
                           .status = status,
                           .cache = cache,
                           .childOutbox = childOutbox,
                           .saleOutbox = saleOutbox,
                           .inventoryOutbox = commandOutbox,
                           .clock = clock,
                           .repository = [this] { return repository; },
                           .firestore = [this] { return std::optional<cloud_client::Firestore>(db); },
                           .canUseCloud = [] { return true; },
                           .isLoadingWorkspace = [] { return false; },
                           .isPersisting = [] { return false; },
                           .coreSyncOwed = {},
                           .queueBusinessPersist = [this] { ++persistRequests; },
                           .isSpaBusiness = [] { return false; }};
    }

    void open(const rt::Map& workspace) {
        // The terminal shows the map passed in, not the one loaded next, whose result is dropped.
        // A test can therefore open a workspace whose content differs from the cloud's.
        workspaces.setBusinesses({BusinessWorkspace::fromMap(workspace, kAccent, clock)});
        runTask(repository->loadBusiness(kBusiness, std::nullopt));  // learns the cursors of the paged lists
    }
    // Dereferences the active business without a check, so open() has to come first.
    const BusinessWorkspace& business() const { return *workspaces.activeBusiness(); }
    QStringList saleIds() const {
        QStringList ids;
        for (const SaleRecord& sale : business().recentSales) ids << sale.saleId;
        return ids;
    }
    // One full retry pass, waited for. A sale takes two of them: one submits it, and one after the
    // processor has run reads the confirmation.
    void cycle() { runTask(retry->retryPendingWorkspaceSync()); }

    // Stands before the cache and the queues because their initializers read it, and members are
    // initialized in the order of declaration.
    testing_support::FakeClock& clock;
    WorkspacesState workspaces;
    SessionState session;
    SyncStatus status;
    offline::WorkspaceCache cache{offline::workspace_store_native::openWorkspaceStore(), clock};
    offline::BusinessChildOutbox childOutbox{offline::workspace_store_native::openWorkspaceStore()};
    offline::SaleOutbox saleOutbox{clock, offline::workspace_store_native::openWorkspaceStore()};
    offline::InventoryCommandOutbox commandOutbox{clock, offline::workspace_store_native::openWorkspaceStore()};
    std::shared_ptr<FirestoreBusinessRepository> repository;
    cloud_client::Firestore db;
    // Counts the requests for a whole save, which are not carried out here. The test of refused
    // changes waits for it to reach 1.
    int persistRequests = 0;
    // The sync objects are declared after the state and queues they are given, so they are
    // destroyed before them, in the order older, listeners, retry, children.
    std::unique_ptr<ChildChangeSync> children;
    std::unique_ptr<SyncRetry> retry;
    std::unique_ptr<SharedListeners> listeners;
    std::unique_ptr<OlderPages> older;
};

// A sale made at a terminal: one line of SKU-000001 ("Beans").
SaleRecord localSale(const QString& id, const rt::DateTime& when, qint64 quantity = 1) {
    SaleRecord sale;
    sale.saleId = id;
    // Matches the receipt line below at a unit price of 5.0: a quantity of 2 gives an amount of
    // 10.0.
    sale.amount = 5.0 * double(quantity);
    sale.timestamp = when;
    ReceiptData receipt;
    receipt.reference = id;
    receipt.issuedAt = when;
    ReceiptItem item;
    item.name = QStringLiteral("Beans");
    item.productCode = QStringLiteral("SKU-000001");
    item.quantity = quantity;
    item.unitPrice = 5.0;
    receipt.items = {item};
    sale.receipt = receipt;
    return sale;
}

class WorkspaceSyncTest : public RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        rt::Map workspace = sampleWorkspace();
        // The 500 in stock is the base of the later stock checks: 498 after one sale of two, 300
        // after 200 sales of one.
        workspace.insert("products", rt::List{product("SKU-000001", "Beans", 5.0, 500)});
        runTask(repository->saveBusinesses(rt::List{workspace}));
        // Read back after saving, so terminals open the workspace as the cloud returns it. The
        // dereference relies on the save just above having created the business.
        cloudWorkspace = *runTask(repository->loadBusiness(kBusiness, std::nullopt));
        processor = std::make_unique<cloud_processing::CloudProcessor>(cloud().cloudSide().sdkFirestore());
    }
    void TearDown() override {
        // The processor works on the Firestore of the fixture's cloud, so it goes before the base
        // class takes that down.
        processor.reset();
        RepositoryTest::TearDown();
    }

    // The sales the cloud holds for the business.
    qsizetype cloudSales() { return cloud().readAll(QStringLiteral("businesses/b1/sales")).size(); }
    qint64 cloudStock() {
        for (const cloud_client::DocumentSnapshot& doc : cloud().readAll(QStringLiteral("businesses/b1/products")))
            if (doc.data().value("productCode").asText() == QLatin1String("SKU-000001"))
                return doc.data().value("stockQuantity").asInt();
        // A missing product gives -1, which cannot be mistaken for one that is sold out.
        return -1;
    }

    rt::Map cloudWorkspace;
    std::unique_ptr<cloud_processing::CloudProcessor> processor;
};

TEST_F(WorkspaceSyncTest, ASaleOfOneTerminalIsConfirmedAndReachesTheOthersSalesHistory) {
    Node till(cloud(), clock, QStringLiteral("owner-1"));
    Node office(cloud(), clock, QStringLiteral("clerk-2"));
    till.open(cloudWorkspace);
    office.open(cloudWorkspace);
    // The office alone listens. The till learns of its confirmation through its retry cycles, so
    // the two ways a sale travels are checked separately.
    office.listeners->start();

    const SaleRecord sale = localSale(QStringLiteral("TW-9"), day(10, 8), 2);
    till.workspaces.editActive(kAllRecordKinds, [&](BusinessWorkspace& b) { b.recentSales.prepend(sale); });
    // The first list is what the cloud already has, the second what the terminal has. The sale is
    // missing from the first, so one submission is queued and the count is 1.
    EXPECT_EQ(runTask(till.older->recoverMissingLocalSales({}, {sale})), 1);
    EXPECT_EQ(till.status.counters().pendingSales, 1);
    EXPECT_TRUE(till.status.unconfirmedSaleIds().contains("TW-9"));

    till.cycle();  // submits
    EXPECT_EQ(processor->processWaiting().confirmed, 1);
    till.cycle();  // follows the confirmation
    EXPECT_EQ(till.status.counters().pendingSales, 0);
    EXPECT_TRUE(till.status.unconfirmedSaleIds().isEmpty());
    EXPECT_TRUE(till.saleIds().contains("TW-9"));

    // The listener delivers through the event loop, so the sale may arrive some turns later. The
    // count further down makes sure it is not listed twice.
    ASSERT_TRUE(waitUntil([&] { return office.saleIds().contains("TW-9"); }));
    EXPECT_TRUE(office.status.sharedSaleIdentities().contains("TW-9"));
    EXPECT_EQ(office.saleIds().count("TW-9"), 1);
    EXPECT_EQ(cloudStock(), 498);
}

// A sale a cashier's terminal sends again belongs to the business owner, as
// the cashier's own checkout records it, not to the cashier.
TEST_F(WorkspaceSyncTest, ASaleRecoveredByACashierIsQueuedForTheOwner) {
    // The constructor signs this user in as an owner. The session is replaced below by a cashier's
    // access, while the queues keep the cashier's id, so the queue belongs to the cashier and its
    // entry to the owner.
    Node counter(cloud(), clock, QStringLiteral("cashier-3"));
    quorvel_app::accounts::StaffAccess cashier = quorvel_app::accounts::StaffAccess::owner(QStringLiteral("cashier-3"), QStringLiteral("c@shop.co"), QStringLiteral("Cy"));
    cashier.ownerId = kOwner;
    cashier.isOwner = false;
    cashier.role = QStringLiteral("Cashier");
    counter.session.signIn(cashier);
    counter.open(cloudWorkspace);
    const SaleRecord sale = localSale(QStringLiteral("TW-31"), day(10, 8));
    ASSERT_EQ(runTask(counter.older->recoverMissingLocalSales({}, {sale})), 1);
    const QList<LocalSaleSubmission> queued = runTask(counter.saleOutbox.load());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first().ownerId, kOwner);
    // The payload still names who made the sale, though the entry is filed under the owner.
    EXPECT_EQ(queued.first().payload.value("cashierId"), rt::Value(QStringLiteral("cashier-3")));
}

TEST_F(WorkspaceSyncTest, AWeekOfflineSalesReachTheCloudExactlyOnce) {
    Node till(cloud(), clock, QStringLiteral("owner-1"));
    till.open(cloudWorkspace);
    till.status.setOffline(true);
    QList<SaleRecord> sales;
    for (int i = 0; i < 200; ++i) {
        // 200 steps of 50 minutes are 10,000 minutes, a little under seven days. Each sale gets
        // its own time and its own id.
        clock.advance(std::chrono::minutes(50));  // about a week
        sales.append(localSale(QStringLiteral("OFF-%1").arg(i), clock.nowUtc()));
    }
    // Offline nothing is queued by the recovery (the cloud's answer could come from the cache).
    EXPECT_EQ(runTask(till.older->recoverMissingLocalSales({}, sales)), 0);
    till.status.setOffline(false);
    // Online just long enough to fill the queue. Going offline again before the first cycle shows
    // that 200 waiting sales stay put.
    EXPECT_EQ(runTask(till.older->recoverMissingLocalSales({}, sales)), 200);
    till.status.setOffline(true);
    till.cycle();  // offline: nothing leaves
    EXPECT_EQ(cloudSales(), 0);
    EXPECT_EQ(till.status.counters().pendingSales, 200);

    till.status.setOffline(false);
    till.cycle();
    till.cycle();  // a second submission of the same sales changes nothing
    // Two passes over sales that were also submitted twice. Each takes one piece, so 500 less 200
    // leaves 300, and a sale counted twice would push the stock below that.
    processor->processWaiting();
    processor->processWaiting();
    // The sales stay pending on the till until this cycle reads what the processor confirmed.
    till.cycle();
    EXPECT_EQ(till.status.counters().pendingSales, 0);
    EXPECT_EQ(cloudSales(), 200);
    EXPECT_EQ(cloudStock(), 300);
    // Queued again by a later recovery? No: the queue still holds them, confirmed.
    EXPECT_EQ(runTask(till.older->recoverMissingLocalSales({}, sales)), 0);
}

TEST_F(WorkspaceSyncTest, RecoveryRebuildsTheSubmissionOnlyForSalesItCanRebuild) {
    Node till(cloud(), clock, QStringLiteral("owner-1"));
    till.open(cloudWorkspace);
    SaleRecord twoLines = localSale(QStringLiteral("R-1"), day(9));
    twoLines.receipt->items.append(twoLines.receipt->items.first());
    // Both lines are for the same product, 1 and 3 pieces. The rebuilt submission must merge them
    // into a single change of -4.
    twoLines.receipt->items[1].quantity = 3;
    // Gives the sale a return, so that the empty returns list expected in the payload proves it
    // was left out and was not merely absent from the start.
    twoLines.returns = {SaleReturnRecord{}};
    SaleRecord unknownProduct = localSale(QStringLiteral("R-2"), day(9));
    // The workspace has no product with this code, so there is nothing to book the stock change
    // against.
    unknownProduct.receipt->items[0].productCode = QStringLiteral("GONE");
    SaleRecord noReceipt = localSale(QStringLiteral("R-3"), day(9));
    // Without a receipt there are no lines to rebuild the stock changes from.
    noReceipt.receipt.reset();
    const SaleRecord inCloud = localSale(QStringLiteral("R-4"), day(9));
    const SaleRecord alreadyQueued = localSale(QStringLiteral("R-5"), day(9));
    // Confirmed and still in the queue, but absent from the cloud list passed below. The queue
    // entry alone must keep it from being queued again.
    runTask(till.saleOutbox.enqueue(LocalSaleSubmission{
        .saleId = "R-5", .ownerId = "owner-1", .businessId = kBusiness, .status = SaleSyncStatus::confirmed,
        .createdAt = day(9)}));

    // Of the five, R-2 and R-3 cannot be rebuilt, R-4 is in the cloud list and R-5 is in the
    // queue, which leaves R-1.
    EXPECT_EQ(runTask(till.older->recoverMissingLocalSales({inCloud},
                                                           {twoLines, unknownProduct, noReceipt, inCloud, alreadyQueued})),
              1);
    const QList<LocalSaleSubmission> queue = runTask(till.saleOutbox.load());
    QStringList queuedIds;
    for (const LocalSaleSubmission& entry : queue) queuedIds << entry.saleId;
    ASSERT_EQ(queue.size(), 2) << queuedIds.join(",").toStdString();
    // The queue holds R-1 and R-5, and their order is not relied on. If neither position were R-1,
    // the next check would stop the test.
    const LocalSaleSubmission& queued = queue[0].saleId == QLatin1String("R-1") ? queue[0] : queue[1];
    ASSERT_EQ(queued.saleId, QStringLiteral("R-1"));
    EXPECT_EQ(queued.status, SaleSyncStatus::pending);
    EXPECT_EQ(queued.payload.value("terminalId").asText(), QStringLiteral("recovery-owner-1"));
    EXPECT_TRUE(queued.payload.value("offlineAtCheckout").asBool());
    EXPECT_TRUE(queued.payload.value("sale").asMap().value("returns").asList().isEmpty());
    const rt::List& changes = queued.payload.value("productChanges").asList();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].asMap().value("quantityDelta").asInt(), -4);
}

TEST_F(WorkspaceSyncTest, ChildSavesReplayAndRefusalsAreReportedByWhereTheyHappen) {
    Node till(cloud(), clock, QStringLiteral("owner-1"));
    till.open(cloudWorkspace);
    // The local save succeeds each time, so an outcome that is not saved must come from the
    // cloud's answer.
    auto saveLocally = []() -> QCoro::Task<bool> { co_return true; };
    Customer customer;
    customer.id = QStringLiteral("cu-9");
    customer.name = QStringLiteral("Kofi");

    // Accepted: replayed at once, nothing left queued.
    ChildChangeSync::SaveOutcome outcome =
        runTask(till.children->persistDurableBusinessChildMutations(
        kBusiness, "customers", rt::List{customer.toMap()}, false, saveLocally));
    EXPECT_TRUE(outcome.saved);
    EXPECT_TRUE(runTask(till.childOutbox.load()).isEmpty());
    EXPECT_TRUE(cloud().read("businesses/b1/customers/" +
                             firestore_business_repository::normalizedBusinessChildId("customers", customer.toMap(), 0)));

    // Offline: kept on this device, the banner says so, no replay waited for.
    till.status.setOffline(true);
    // The id stays the same, so this is a change to the customer already in the cloud, not a
    // second customer.
    customer.name = QStringLiteral("Kofi A.");
    outcome = runTask(till.children->persistDurableBusinessChildMutations(
        kBusiness, "customers", rt::List{customer.toMap()}, false, saveLocally));
    EXPECT_TRUE(outcome.saved);
    // The change stays queued after the terminal is back online below, and is sent by the cycle at
    // the end of this test.
    EXPECT_EQ(runTask(till.childOutbox.load()).size(), 1);
    EXPECT_EQ(till.status.cloudSyncIssue(), ChildChangeSync::kSavedOnDevice);
    till.status.setOffline(false);

    // Refused while being made: discarded, the caller hears it, a whole save follows.
    ExpenseRecord expense;
    expense.id = QStringLiteral("ex-9");
    // Built with the same id function as the save uses, so the injected error meets exactly the
    // document about to be written.
    const QString expensePath = QStringLiteral("businesses/b1/expenses/") +
                                firestore_business_repository::normalizedBusinessChildId("expenses", expense.toMap(), 0);
    // Set before the save, because the refusal has to come during the immediate replay, while the
    // caller still waits for the outcome.
    cloud().direct().sdkFirestore()->injectError(expensePath, cloud_sdk::ErrorCode::PermissionDenied);
    outcome = runTask(till.children->persistDurableBusinessChildMutations(
        kBusiness, "expenses", rt::List{expense.toMap()}, false, saveLocally));
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.failureMessage,
              QStringLiteral("This expense was rejected by the cloud and was not saved. Your account may not have "
                             "permission for it."));
    // The request for a whole save may follow after the outcome has been returned, so it is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return till.persistRequests == 1; }));

    // Refused later, in the cycle: kept and reported with its label.
    offline::PendingBusinessChildMutation older;
    // Put straight into the queue, bypassing the save call, so that its first attempt happens in
    // the cycle. No caller is waiting then, which is why the refused change is kept and reported
    // instead of discarded.
    older.businessId = kBusiness;
    older.field = "expenses";
    older.value = expense.toMap();
    older.childId = firestore_business_repository::normalizedBusinessChildId("expenses", older.value, 0);
    runTask(till.childOutbox.enqueue(older));
    cloud().direct().sdkFirestore()->injectError(expensePath, cloud_sdk::ErrorCode::PermissionDenied);
    // Two changes are queued at this point, the customer's new name and the expense. The customer
    // goes out and the refused expense is the one entry left.
    till.cycle();
    EXPECT_EQ(runTask(till.childOutbox.permanentFailures()).size(), 1);
    EXPECT_EQ(till.status.cloudSyncIssue(),
              QStringLiteral("1 change (expense) could not be saved online: the cloud rejected it. Check this "
                             "account's permissions or contact the business owner."));
    // The queued customer change went out in the same cycle.
    EXPECT_EQ(runTask(till.childOutbox.load()).size(), 1);
}

TEST(ChildChangeTexts, LabelsPermanenceAndRejectedText) {
    // This field gets the general word "record", whereas recentSales has a label of its own, "sale
    // return".
    EXPECT_EQ(ChildChangeSync::childFieldLabel("spaStaff"), QStringLiteral("record"));
    EXPECT_EQ(ChildChangeSync::childFieldLabel("recentSales"), QStringLiteral("sale return"));
    // The count is given apart from the labels: three changes of two kinds. From two changes on
    // the text says "changes" and "them", where the single refused expense above read "change" and
    // "it".
    EXPECT_EQ(ChildChangeSync::rejectedChangesText(3, {"expense", "customer"}),
              QStringLiteral("3 changes (expense, customer) could not be saved online: the cloud rejected them. Check "
                             "this account's permissions or contact the business owner."));
    for (const char* code : {"permission-denied", "invalid-argument", "failed-precondition"})
        EXPECT_TRUE(ChildChangeSync::isPermanentChildSyncFailure(rt::CloudException(code, "x"))) << code;
    // A cloud that cannot be reached, or an answer that comes too late, may work on the next
    // attempt, so neither may mark the change as refused.
    EXPECT_FALSE(ChildChangeSync::isPermanentChildSyncFailure(rt::CloudException("unavailable", "x")));
    EXPECT_FALSE(ChildChangeSync::isPermanentChildSyncFailure(rt::TimeoutException("late")));
}

TEST_F(WorkspaceSyncTest, CountersAndRejectedStockChangesFollowTheQueues) {
    Node till(cloud(), clock, QStringLiteral("owner-1"));
    till.open(cloudWorkspace);
    auto command = [](const QString& id, const QString& business, InventoryCommandStatus status, rt::Map payload) {
        return offline::LocalInventoryCommand{.commandId = id, .businessId = business, .payload = std::move(payload), .status = status};
    };
    // The spaces and capitals are intended: the code has to come back trimmed and in lower case,
    // as "sku-000001", or it would not match the product.
    const rt::Map changes{{"changes", rt::List{rt::Map{{"productCode", " SKU-000001 "}}}}};
    runTask(till.commandOutbox.enqueue(command("IC-1", kBusiness, InventoryCommandStatus::pending, changes)));
    runTask(till.commandOutbox.enqueue(
        command("IC-2", "other", InventoryCommandStatus::pending, rt::Map{{"changes", rt::List{rt::Map{{"productCode", "X"}}}}})));
    // Both commands are still pending, so none counts as refused.
    EXPECT_TRUE(runTask(till.retry->refusedInventoryCommands()).isEmpty());
    EXPECT_EQ(till.status.counters().pendingInventoryCommands, 2);  // every business counts
    EXPECT_EQ(till.status.pendingInventoryProductCodes(kBusiness), QSet<QString>{"sku-000001"});  // each its own codes
    EXPECT_EQ(till.status.pendingInventoryProductCodes("other"), QSet<QString>{"x"});

    // A refused receiving is reconciled from the cloud's purchase order; one without a related record only marked.
    rt::Map order = cloudWorkspace.value("purchaseOrders").asList()[0].asMap();
    const QString orderId = firestore_business_repository::normalizedBusinessChildId("purchaseOrders", order, 0);
    // The status changes in the cloud's copy alone; the till still has the order as it was opened.
    // Reading "received" on the till afterwards proves that the order was fetched.
    order.insert("status", "received");
    cloud().set("businesses/b1/purchaseOrders/" + orderId, order);
    // The command is handed over directly without being queued. Its payload names the list and the
    // document to fetch.
    runTask(till.retry->reconcileRejectedInventoryCommand(command(
        "IC-3", kBusiness, InventoryCommandStatus::needsReview,
        rt::Map{{"relatedField", "purchaseOrders"}, {"relatedDocumentId", orderId}})));
    EXPECT_EQ(till.business().purchaseOrders[0].status, PurchaseOrderStatus::received);
    // An empty payload names no record to fetch, so the call just has to finish.
    runTask(till.retry->reconcileRejectedInventoryCommand(command("IC-4", kBusiness, InventoryCommandStatus::needsReview, {})));
}

TEST_F(WorkspaceSyncTest, ListenersOfAnEarlierStartAreIgnoredAndAFailureReconnectsOnlyOnline) {
    Node till(cloud(), clock, QStringLiteral("owner-1"));
    till.open(cloudWorkspace);
    till.listeners->start();
    // Kept from the first start. The second start makes this number out of date, so whatever still
    // arrives under it must be ignored.
    const quint64 first = till.listeners->generation();
    till.listeners->start();
    // The cloud has no sales yet: the local sale that is neither unsent nor older goes.
    ASSERT_TRUE(waitUntil([&] { return till.saleIds().isEmpty(); }));
    // Two snapshots that must be dropped for different reasons: this one has the right business
    // but an old generation, the next the current generation but another business.
    till.listeners->applySalesSnapshot(kBusiness, first, rt::List{sale("OLD", day(9))});
    till.listeners->applySalesSnapshot("other", till.listeners->generation(), rt::List{sale("ELSE", day(9))});
    // The condition is never true, so this is a plain pause of 50 ms with its result ignored. It
    // gives a wrongly accepted snapshot time to show up before the list is checked.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(till.saleIds().isEmpty());

    till.status.setOffline(true);
    till.listeners->handleError("sales", till.listeners->generation(), "boom");
    EXPECT_EQ(till.status.cloudSyncIssue(), SharedListeners::kInterrupted);
    const quint64 failed = till.listeners->generation();
    // The same five seconds are enough to reconnect in the online case below, so an unchanged
    // generation here means that no restart took place.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(till.listeners->generation(), failed);  // offline: no restart
    till.status.setOffline(false);
    till.listeners->handleError("sales", failed, "boom");
    clock.advance(std::chrono::seconds(5));
    // Exactly one more, although two failures were reported: the one met while offline must not
    // add a restart of its own later.
    EXPECT_EQ(till.listeners->generation(), failed + 1);
    ASSERT_TRUE(waitUntil([&] { return !till.status.cloudSyncIssue(); }));  // a healthy snapshot clears it
}

// What a products snapshot merge may show: the business's products before
// it or after it, each product once and found by its code, whenever the
// event loop turns during the merge (a cashier could look then) and after
// each edit. A product the cloud put in the middle of the catalogue, one it
// renamed to the other end and some it repriced are in one snapshot. A stock
// change of a product made while the merge runs (a sale), still waiting for
// the cloud, is kept; a merge given up (the listeners stopped, as at a business
// switch or a sign-out) leaves the list as it was.
TEST_F(WorkspaceSyncTest, AProductsSnapshotShowsNoListButTheOneBeforeOrAfterIt) {
    // Enough products that the merge cannot finish before the event loop first turns, which the
    // stopped case relies on.
    constexpr int kProducts = 2000;
    // Padded with zeros, like the names below, so that sorting as text gives the same order as the
    // numbers.
    const auto code = [](int i) { return QStringLiteral("SKU-%1").arg(i, 6, 10, QLatin1Char('0')); };
    const auto name = [](int i) { return QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0')); };
    rt::List local;
    rt::List rows;
    for (int i = 0; i < kProducts; ++i) {
        local.append(product(code(i), name(i), 5.0));
        if (i == 5) {
            // The row keeps its place as sixth in the snapshot while its new name belongs between
            // Item 0300 and Item 0301, so the merge has to move it by name.
            rows.append(product(code(i), QStringLiteral("Item 0300 renamed"), 5.0));  // now after Item 0300
        } else {
            rows.append(product(code(i), name(i), i % 10 == 0 ? 6.0 : 5.0));  // every tenth repriced elsewhere
        }
        if (i == 600) rows.append(product("SKU-NEW", QStringLiteral("Item 0600 new"), 1.0));
    }
    // 100 is a multiple of ten, so the snapshot also reprices this product. The merge must update
    // the very record whose stock has to stay local.
    const QString soldCode = code(100);

    // What happens while the merge runs: nothing, a local sale that changes stock, or a stop of
    // the listeners.
    enum class Meanwhile { nothing, stockChanged, stopped };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
    };
    const QList<Case> cases{{"left alone", Meanwhile::nothing},
                            {"a stock change made meanwhile", Meanwhile::stockChanged},
                            {"given up: the listeners stopped", Meanwhile::stopped}};
    for (const Case& c : cases) {
        // Whatever turn of the merge the change lands in: counted from its
        // start, or (0) the turn after the merge's first edit of the list.
        for (const int turn : {0, 1, 2, 4}) {
            SCOPED_TRACE(QStringLiteral("%1, turn %2").arg(QLatin1String(c.name)).arg(turn).toStdString());
            Node till(cloud(), clock, QStringLiteral("owner-%1").arg(turn));
            // The 2000 products are put into the till's copy only. The snapshot applied below is
            // handed over directly and is not read from the cloud.
            rt::Map workspace = cloudWorkspace;
            workspace.insert("products", local);
            till.open(workspace);
            // A stock command of this product waits for the cloud: its stock stays local.
            runTask(till.commandOutbox.enqueue(offline::LocalInventoryCommand{
                .commandId = "IC-1",
                .businessId = kBusiness,
                .payload = rt::Map{{"changes", rt::List{rt::Map{{"productCode", soldCode}}}}},
                .status = InventoryCommandStatus::pending}));
            // A copy, against which the list is compared after a merge that was given up.
            const QList<Product> before = till.business().products;
            QStringList codesBefore;
            for (const Product& product : before) codesBefore << product.productCode;
            QStringList codesAfter = codesBefore;
            codesAfter << QStringLiteral("SKU-NEW");
            // Sorted because the check compares which codes are present. The order by name is
            // tested at the end.
            codesBefore.sort();
            codesAfter.sort();

            // Every state seen: the codes one of the two lists holds, each
            // once, each found where it stands.
            int states = 0;
            // Looking up each code must give the position it was read from. That catches an
            // outdated index as well as a duplicate, since one code cannot lead to two positions.
            // A failed ASSERT leaves just this lambda, so the test itself goes on.
            const auto check = [&](const char* when) {
                ++states;
                const BusinessWorkspace& business = till.business();
                QStringList codes;
                for (qsizetype i = 0; i < business.products.size(); ++i) {
                    const QString& at = business.products.at(i).productCode;
                    codes << at;
                    ASSERT_EQ(business.indexOfProductWithCode(at), i) << when << ": " << at.toStdString();
                }
                codes.sort();
                ASSERT_TRUE(codes == codesBefore || codes == codesAfter)
                    << when << ": " << codes.size() << " products, " << codes.removeDuplicates() << " twice";
            };
            // Owns the connections and the single-shot timers. It is declared after till and so
            // destroyed first, which cuts them before the terminal shuts down and could call into
            // variables that are gone.
            QObject context;
            int turns = 0;
            bool acted = false;
            bool stoppedMidway = false;
            // The signal marks the end of a merge, so a count of zero after the start means it is
            // still running.
            QSignalSpy merged(till.listeners.get(), &SharedListeners::productsReplaced);
            const auto act = [&] {
                // Set before anything else: the stock edit below raises businessChanged itself,
                // and with the flag already set that does not schedule a second run.
                acted = true;
                if (c.meanwhile == Meanwhile::stopped) {
                    // Noted before stopping, because it decides whether there was a merge left to
                    // give up.
                    stoppedMidway = merged.count() == 0;
                    till.listeners->stop();
                }
                if (c.meanwhile != Meanwhile::stockChanged) return;
                till.workspaces.edit(kBusiness, RecordKind::stock, [&](BusinessWorkspace& b) {
                    // Looked up at this moment, since the merge may already have moved the product
                    // from its first position.
                    const qsizetype at = b.indexOfProductWithCode(soldCode);
                    Product sold = b.products.at(at);
                    sold.stockQuantity = 4;
                    record_changes::replace(b.products, b.changes().products, at, sold);
                });
            };
            // Called directly for each edit, so the check sees the list as that edit left it,
            // before the merge goes on.
            QObject::connect(&till.workspaces, &WorkspacesState::businessChanged, &context, [&](const BusinessChange&) {
                check("after an edit");
                // Deferred to the next turn of the event loop, so the change comes between two
                // steps of the merge and not inside the signal of its own edit.
                if (turn == 0 && !acted) QTimer::singleShot(0, &context, act);
            });
            QTimer loop;
            // An interval of zero fires on each turn of the event loop, so the list is looked at
            // wherever the merge gives way.
            loop.setInterval(0);
            QObject::connect(&loop, &QTimer::timeout, &context, [&] {
                check("between turns");
                // The count is 1 at the first turn, so turn 0 never matches here and is left to
                // the handler above.
                if (++turns == turn) act();
            });
            loop.start();
            // The second list holds one empty timestamp for each row, since both lists must be
            // equally long.
            till.listeners->applyProductsSnapshot(kBusiness, till.listeners->generation(),
                                                  ProductRows{rows, QList<std::optional<rt::Timestamp>>(rows.size())});
            if (c.meanwhile == Meanwhile::stopped) {
                // Twenty further turns after the stop give a merge that wrongly carried on time to
                // change the list or announce its end.
                waitUntil([&] { return acted && turns > turn + 20; });
                loop.stop();
                // The first turn comes before the merge could end; a later one may not.
                if (turn == 1) {
                    EXPECT_TRUE(stoppedMidway);
                }
                // The merge was already complete when the listeners stopped, so the list rightly
                // holds the new products and there is nothing to compare with the old one.
                if (!stoppedMidway) continue;
                EXPECT_EQ(merged.count(), 0);
                EXPECT_EQ(till.business().products, before);
                continue;
            }
            // Waits for the action too, because with a late turn the merge may be over first, and
            // the stock check below expects the change to have been made.
            ASSERT_TRUE(waitUntil([&] { return merged.count() == 1 && acted; }));
            loop.stop();
            check("at the end");
            EXPECT_GT(states, 0);

            const BusinessWorkspace& business = till.business();
            const auto at = [&](const QString& wanted) { return business.products.at(business.indexOfProductWithCode(wanted)); };
            // Directly after Item 0300, not merely somewhere behind it; the new product is
            // likewise held to the place right after Item 0600.
            EXPECT_EQ(business.indexOfProductWithCode(code(5)), business.indexOfProductWithCode(code(300)) + 1);
            EXPECT_EQ(business.indexOfProductWithCode("SKU-NEW"), business.indexOfProductWithCode(code(600)) + 1);
            // 10 is a multiple of ten and was repriced to 6.0 in the snapshot; 11 is not and keeps
            // 5.0.
            EXPECT_EQ(at(code(10)).sellingPrice, 6.0);
            EXPECT_EQ(at(code(11)).sellingPrice, 5.0);
            // The rows carry a stock of 5 for this product. Reading 4 therefore shows that the
            // sale made meanwhile was not overwritten by the snapshot.
            EXPECT_EQ(at(soldCode).stockQuantity, c.meanwhile == Meanwhile::stockChanged ? 4 : 5);
            QStringList names;
            // Compared in lower case, so the order by name is checked without regard to capitals.
            for (const Product& product : business.products) names << product.name.toLower();
            EXPECT_TRUE(std::is_sorted(names.cbegin(), names.cend()));
        }
    }
}

}  // namespace

}  // namespace quorvel_app::firebase
