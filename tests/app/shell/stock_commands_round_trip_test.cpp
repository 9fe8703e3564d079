// Every kind of stock change through the real home state and the cloud's own
// processing: done on one till, processed and answered by the cloud, then that
// till started again and a second till opened. Each shows exactly what the
// first till did, and so does the cloud, whatever order the answer's products
// and movements arrive in.

#include "tests/app/shell/stock_round_trip_fixture.h"
#include "platform/connectivity/connectivity_client.h"
#include "tests/support/qt_printers.h"

using namespace cloud_home_testing;

namespace {

class StockCommandRoundTrip;

// The first map of a document's list; empty when there is none.
rt::Map firstOf(const rt::Map& document, const char* list) {
    const rt::List* items = document.value(QLatin1String(list)).ifList();
    const rt::Map* first = items && !items->isEmpty() ? items->at(0).ifMap() : nullptr;
    return first ? *first : rt::Map();
}

struct StockCommandCase {
    const char* name;
    // What has gone through the cloud before, and what the first till then does.
    void (*prepare)(StockCommandRoundTrip&);
    void (*act)(StockCommandRoundTrip&);

    friend void PrintTo(const StockCommandCase& c, std::ostream* out) { *out << c.name; }
};

class StockCommandRoundTrip : public StockTillsTest, public ::testing::WithParamInterface<StockCommandCase> {
public:
    QString orderId;
    QString transferId;

    void order() { orderId = createOrder(*home, "OIL", 10, 66); }
    void receiveInto(PurchaseReceivingLocation location, const QString& quantity) {
        ASSERT_EQ(receive(*home, orderId, {quantity}, location).outcome, backoffice::ReceiveOutcome::applied);
    }
    void restock() {
        ASSERT_EQ(runTask(home->inventory().operations().restock().restock(productOf(*home, "OIL"), "5", " Delivery ")),
                  inventory::RestockOutcome::saved);
    }
    void addToWarehouse(const QString& quantity) {
        ASSERT_TRUE(runTask(home->inventory().operations().transfers().addWarehouseStock(QStringLiteral("OIL"), quantity)));
    }
    void count() {
        inventory::StockCounts counts = countsOf(*home);
        const inventory::StockCountDraft draft = counts.buildCount(
            StockCountScope::both, {productOf(*home, "OIL"), productOf(*home, "TEA")},
            {{"OIL", {.shopText = "30", .warehouseText = "2"}}, {"TEA", {.shopText = "20", .warehouseText = "0"}}});
        ASSERT_TRUE(draft.count) << draft.error.toStdString();
        ASSERT_TRUE(runTask(counts.saveCount(*draft.count)));
        runTask(counts.approveStockCount(*draft.count));
    }
    void sellThree() { sell("OIL", 3); }
    void returnTwo() {
        ASSERT_FALSE(home->workspaces().activeBusiness()->recentSales.isEmpty());
        const SaleRecord sale = home->workspaces().activeBusiness()->recentSales.first();
        pos::SaleReturnDraft draft;
        draft.selected.insert(0, 2);
        const std::optional<SaleReturnRecord> record = home->pos().saleReturns().completeReturn(sale, draft);
        ASSERT_TRUE(record) << draft.errorText.toStdString();
        runTask(home->pos().saleReturns().processSaleReturn(sale, *record));
    }
    void dispatch() {
        runTask(home->inventory().operations().transfers().dispatch(
            StockTransferDirection::shopToWarehouse, {{.productCode = "OIL", .productName = "Oil 1L", .quantity = 4}}));
        transferId = home->workspaces().activeBusiness()->stockTransfers().first().id;
    }
    void receiveTransfer() {
        runTask(home->inventory().operations().transfers().receive(transferId, {{QStringLiteral("OIL"), 4}}));
    }
    void writeOff(StockDispositionType type, StockLocation source, const QString& quantity) {
        inventory::StockDispositions& dispositions = home->inventory().operations().dispositions();
        const auto record = dispositions.buildRecord(
            productOf(*home, "OIL"),
            {.source = source, .type = type, .quantityText = quantity,
             .recipientText = type == StockDispositionType::damaged ? QString() : QStringLiteral("Kitchen")});
        ASSERT_TRUE(std::holds_alternative<StockDispositionRecord>(record));
        runTask(dispositions.saveStockDisposition(std::get<StockDispositionRecord>(record)));
    }

    // The till shows what the first till showed right after its change.
    void expectShows(const char* where, const QuorvelHomePageState& till, const TillView& expected,
                     const QSet<QString>& history) {
        SCOPED_TRACE(where);
        const TillView seen = viewOf(till);
        for (auto it = expected.products.cbegin(); it != expected.products.cend(); ++it)
            EXPECT_EQ(seen.products.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
        for (auto it = expected.records.cbegin(); it != expected.records.cend(); ++it)
            EXPECT_EQ(seen.records.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
        for (const QString& entry : history) EXPECT_TRUE(seen.history.contains(entry)) << entry.toStdString();
    }
};

const StockCommandCase kCases[] = {
    {"PurchaseReceiveIntoTheShop", [](StockCommandRoundTrip& t) { t.order(); },
     [](StockCommandRoundTrip& t) { t.receiveInto(PurchaseReceivingLocation::shop, "4"); }},
    {"PurchaseReceiveIntoTheWarehouse", [](StockCommandRoundTrip& t) { t.order(); },
     [](StockCommandRoundTrip& t) { t.receiveInto(PurchaseReceivingLocation::warehouse, "3"); }},
    {"ShopRestock", nullptr, [](StockCommandRoundTrip& t) { t.restock(); }},
    {"WarehouseRestock", nullptr, [](StockCommandRoundTrip& t) { t.addToWarehouse("7"); }},
    {"StockAdjustmentOfAnApprovedCount", nullptr, [](StockCommandRoundTrip& t) { t.count(); }},
    {"StockAdjustmentOfACustomerReturn", [](StockCommandRoundTrip& t) { t.sellThree(); },
     [](StockCommandRoundTrip& t) { t.returnTwo(); }},
    {"TransferDispatch", nullptr, [](StockCommandRoundTrip& t) { t.dispatch(); }},
    {"TransferReceive", [](StockCommandRoundTrip& t) { t.dispatch(); },
     [](StockCommandRoundTrip& t) { t.receiveTransfer(); }},
    {"StockDispositionOfDamagedStock", nullptr,
     [](StockCommandRoundTrip& t) { t.writeOff(StockDispositionType::damaged, StockLocation::shop, "2"); }},
    {"StockDispositionOutOfTheWarehouse", [](StockCommandRoundTrip& t) { t.addToWarehouse("5"); },
     [](StockCommandRoundTrip& t) { t.writeOff(StockDispositionType::ownerUse, StockLocation::warehouse, "1"); }},
};

TEST_P(StockCommandRoundTrip, EveryTillAndTheCloudShowWhatTheFirstTillDid) {
    openShop();
    if (GetParam().prepare) {
        GetParam().prepare(*this);
        syncThroughTheCloud(*home);
        hearTheCloud(*home);
    }
    const TillView before = viewOf(*home);
    GetParam().act(*this);
    const TillView done = viewOf(*home);
    const QSet<QString> history = TillView::added(before, done);
    ASSERT_NE(before.products, done.products) << "the change changed no stock";

    syncThroughTheCloud(*home);
    ASSERT_EQ(home->syncStatus().counters().pendingInventoryCommands, 0);
    ASSERT_EQ(home->syncStatus().counters().inventoryCommandsNeedingReview, 0);
    deliverProductsThenMovements(*home);
    expectShows("the first till after the cloud's answer", *home, done, history);

    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    deliverProductsThenMovements(*home);
    expectShows("the first till started again", *home, done, history);

    openSecondTill();
    deliverProductsThenMovements(*second);
    expectShows("the second till", *second, done, history);

    // The cloud's product documents hold the same stock, price and cost layers.
    for (const QString& code : {QStringLiteral("OIL"), QStringLiteral("TEA")}) {
        SCOPED_TRACE(code.toStdString());
        const rt::Map cloud = Product::fromMap(stored(productPath(code))).toMap();
        const rt::Map mine = rt::json::decode(done.products.value(code).toUtf8()).asMap();
        for (const char* key : {"stockQuantity", "warehouseQuantity", "purchasePrice", "sellingPrice", "costLayers"})
            EXPECT_EQ(canonical(rt::Map{{key, cloud.value(key)}}).toStdString(),
                      canonical(rt::Map{{key, mine.value(key)}}).toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(EachCommandType, StockCommandRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StockCommandCase>& info) { return info.param.name; });

using PurchaseReceiveRoundTrip = StockTillsTest;

// Four of a ten-unit order received on the first till read the same on every
// till and in the cloud, at the order's price.
TEST_F(PurchaseReceiveRoundTrip, FourOfTenReceivedAreFourOfTenEverywhere) {
    openShop();
    const QString orderId = createOrder(*home, "OIL", 10, 66);
    syncThroughTheCloud(*home);
    ASSERT_EQ(receive(*home, orderId, {"4"}).outcome, backoffice::ReceiveOutcome::applied);
    const QString receivedBy = home->session().cashierName();
    syncThroughTheCloud(*home);

    auto expectReceivedFour = [&](const char* where, QuorvelHomePageState& till) {
        SCOPED_TRACE(where);
        deliverProductsThenMovements(till);
        const PurchaseOrder order = orderOf(till, orderId);
        ASSERT_EQ(order.lines.size(), 1);
        EXPECT_EQ(backoffice::PurchaseReceiving::lineDescription(order.lines[0]),
                  "Oil 1L (ordered 10, received 4, remaining 6)");
        EXPECT_EQ(order.status, PurchaseOrderStatus::partiallyReceived);
        ASSERT_EQ(order.receipts.size(), 1);
        EXPECT_EQ(order.receipts[0].receivedBy, receivedBy);
        EXPECT_EQ(receiveRefusal(till, orderId, {"7"}), "The delivery for Oil 1L cannot exceed 6.");
        EXPECT_EQ(productOf(till, "OIL").purchasePrice, 66.0);
        EXPECT_EQ(productOf(till, "OIL").stockQuantity, 40);
        const auto [shown, byHand] = stockCostValue(till);
        EXPECT_EQ(shown, byHand);
        EXPECT_EQ(shown, till.backoffice().money(66.0 * 40 + 50.0 * 20));
    };
    expectReceivedFour("the first till after the cloud's answer", *home);
    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    expectReceivedFour("the first till started again", *home);
    openSecondTill();
    expectReceivedFour("the second till", *second);

    const rt::Map product = stored(productPath("OIL"));
    EXPECT_EQ(product.value("purchasePrice"), rt::Value(66.0));
    EXPECT_EQ(product.value("stockQuantity"), rt::Value(qint64(40)));
    const rt::Map order = stored(orderPath(orderOf(*home, orderId)));
    EXPECT_EQ(firstOf(order, "lines").value("receivedQuantity"), rt::Value(qint64(4)));
    EXPECT_EQ(firstOf(order, "receipts").value("receivedBy"), rt::Value(receivedBy));
}

// A till that still holds the order as it was before another till's delivery
// cannot receive more than the order has outstanding: the cloud refuses the
// delivery whole, the till shows why and takes the cloud's order and stock back.
TEST_F(PurchaseReceiveRoundTrip, ATillWithAnOldCopyOfTheOrderCannotOverReceive) {
    openShop();
    const QString orderId = createOrder(*home, "OIL", 10, 66);
    syncThroughTheCloud(*home);
    openSecondTill();
    ASSERT_EQ(orderOf(*second, orderId).lines.value(0).receivedQuantity, 0);
    // The order's news has not reached the second till yet.
    second->sync().recordListeners().stop();

    ASSERT_EQ(receive(*home, orderId, {"4"}).outcome, backoffice::ReceiveOutcome::applied);
    syncThroughTheCloud(*home);

    // The second till hears of the stock, not of the order: it lets seven more in.
    ASSERT_TRUE(testing_support::waitUntil([&] { return productOf(*second, "OIL").stockQuantity == 40; }));
    ASSERT_EQ(receive(*second, orderId, {"7"}).outcome, backoffice::ReceiveOutcome::applied);
    ASSERT_EQ(productOf(*second, "OIL").stockQuantity, 47);
    syncThroughTheCloud(*second);

    const QString reason = QStringLiteral("The delivery for Oil 1L cannot exceed 6.");
    EXPECT_EQ(second->syncStatus().counters().inventoryCommandsNeedingReview, 1);
    const QList<offline::LocalInventoryCommand> commands = runTask(second->inventoryCommandOutbox().load());
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0].status, InventoryCommandStatus::needsReview);
    EXPECT_EQ(commands[0].lastError, reason);

    // Nothing of the seven reached the cloud; the second till shows the cloud's order and stock.
    const rt::Map product = stored(productPath("OIL"));
    EXPECT_EQ(product.value("stockQuantity"), rt::Value(qint64(40)));
    const rt::Map order = stored(orderPath(orderOf(*home, orderId)));
    EXPECT_EQ(firstOf(order, "lines").value("receivedQuantity"), rt::Value(qint64(4)));
    EXPECT_EQ(order.value("receipts").asList().size(), 1);
    EXPECT_EQ(order.value("status"), rt::Value("partiallyReceived"));
    deliverProductsThenMovements(*second);
    EXPECT_EQ(backoffice::PurchaseReceiving::lineDescription(orderOf(*second, orderId).lines.value(0)),
              "Oil 1L (ordered 10, received 4, remaining 6)");
    EXPECT_EQ(productOf(*second, "OIL").stockQuantity, 40);
    EXPECT_EQ(productOf(*second, "OIL").purchasePrice, 66.0);
}

struct OfflineDeliveriesCase {
    const char* name;
    bool secondTillReceivesSix;
    bool secondTillBackFirst;

    friend void PrintTo(const OfflineDeliveriesCase& c, std::ostream* out) { *out << c.name; }
};

class OfflineDeliveries : public StockTillsTest, public ::testing::WithParamInterface<OfflineDeliveriesCase> {};

// Two deliveries of one order made while offline, on one till or one on each,
// whichever reaches the cloud first: both are confirmed, and the cloud, both
// tills and a till started again read 10 of 10 received and 46 in the shop.
TEST_P(OfflineDeliveries, BothAreConfirmedAndEveryTillReadsTenOfTen) {
    const OfflineDeliveriesCase& c = GetParam();
    openShop();
    const QString orderId = createOrder(*home, "OIL", 10, 66);
    syncThroughTheCloud(*home);
    openSecondTill();
    QuorvelHomePageState& other = c.secondTillReceivesSix ? *second : *home;

    goOffline(*home);
    goOffline(*second);
    ASSERT_EQ(receive(*home, orderId, {"4"}).outcome, backoffice::ReceiveOutcome::applied);
    ASSERT_EQ(receive(other, orderId, {"6"}).outcome, backoffice::ReceiveOutcome::applied);
    if (!c.secondTillReceivesSix) {
        ASSERT_EQ(productOf(*home, "OIL").stockQuantity, 46);
    }

    QuorvelHomePageState& first = c.secondTillBackFirst ? *second : *home;
    QuorvelHomePageState& last = c.secondTillBackFirst ? *home : *second;
    for (QuorvelHomePageState* till : {&first, &last}) {
        goOnline(*till);
        syncThroughTheCloud(*till);
    }
    for (QuorvelHomePageState* till : {&first, &last}) {
        runSyncCycleOf(*till);
        EXPECT_EQ(till->syncStatus().counters().pendingInventoryCommands, 0);
        EXPECT_EQ(till->syncStatus().counters().inventoryCommandsNeedingReview, 0);
    }

    const rt::Map order = stored(orderPath(orderOf(*home, orderId)));
    EXPECT_EQ(firstOf(order, "lines").value("receivedQuantity"), rt::Value(qint64(10)));
    EXPECT_EQ(order.value("status"), rt::Value("received"));
    EXPECT_EQ(order.value("receipts").asList().size(), 2);
    EXPECT_EQ(stored(productPath("OIL")).value("stockQuantity"), rt::Value(qint64(46)));

    // Each till reads it as it runs: no reload, no restart.
    auto expectTenOfTen = [&](const char* where, QuorvelHomePageState& till) {
        SCOPED_TRACE(where);
        EXPECT_TRUE(testing_support::waitUntil([&] {
            return orderOf(till, orderId).lines.value(0).receivedQuantity == 10;
        })) << backoffice::PurchaseReceiving::lineDescription(orderOf(till, orderId).lines.value(0)).toStdString();
        deliverProductsThenMovements(till);
        const PurchaseOrder shown = orderOf(till, orderId);
        EXPECT_EQ(backoffice::PurchaseReceiving::lineDescription(shown.lines.value(0)),
                  "Oil 1L (ordered 10, received 10, remaining 0)");
        EXPECT_EQ(shown.status, PurchaseOrderStatus::received);
        EXPECT_EQ(shown.receipts.size(), 2);
        EXPECT_EQ(productOf(till, "OIL").stockQuantity, 46);
    };
    expectTenOfTen("the first till", *home);
    expectTenOfTen("the second till", *second);
    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    expectTenOfTen("the first till started again", *home);
}

const OfflineDeliveriesCase kOfflineDeliveries[] = {
    {"BothOnOneTill", false, false},
    {"OneOnEachTillTheFirstBackFirst", true, false},
    {"OneOnEachTillTheSecondBackFirst", true, true},
};

INSTANTIATE_TEST_SUITE_P(OfOneOrder, OfflineDeliveries, ::testing::ValuesIn(kOfflineDeliveries),
                         [](const ::testing::TestParamInfo<OfflineDeliveriesCase>& info) { return info.param.name; });

struct OrderEditCase {
    const char* name;
    const char* code;
    qint64 ordered;
    QList<std::pair<QString, PurchaseReceivingLocation>> deliveries;
    qint64 edited;
    PurchaseOrderStatus status;
    const char* description;
    const char* oneMore;  // the receive dialog's answer to one unit more

    friend void PrintTo(const OrderEditCase& c, std::ostream* out) { *out << c.name; }
};

class PurchaseOrderEdits : public StockTillsTest, public ::testing::WithParamInterface<OrderEditCase> {};

// An order edited after its deliveries reads the same on every till, as it
// runs, after a reload and after a restart: ordered above what came, it is partly received
// and takes the rest; ordered down to what came, it is received and no longer
// open.
TEST_P(PurchaseOrderEdits, TheOrderReadsTheSameOnEveryTill) {
    const OrderEditCase& c = GetParam();
    openShop();
    const QString orderId = createOrder(*home, c.code, c.ordered, 50);
    syncThroughTheCloud(*home);
    for (const auto& [quantity, location] : c.deliveries) {
        ASSERT_EQ(receive(*home, orderId, {quantity}, location).outcome, backoffice::ReceiveOutcome::applied);
        syncThroughTheCloud(*home);
    }
    openSecondTill();

    editOrder(*home, orderId, c.code, c.edited);
    syncThroughTheCloud(*home);
    EXPECT_EQ(PurchaseOrder::fromMap(stored(orderPath(orderOf(*home, orderId)))).status, c.status);

    auto expectShown = [&](const char* where, QuorvelHomePageState& till) {
        SCOPED_TRACE(where);
        const PurchaseOrder shown = orderOf(till, orderId);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(backoffice::PurchaseReceiving::lineDescription(shown.lines.value(0)), c.description);
        EXPECT_EQ(receiveRefusal(till, orderId, {"1"}), c.oneMore);
    };
    expectShown("the editing till", *home);
    reload(*home);
    expectShown("the editing till after its reload", *home);
    // The second till hears of it as it runs.
    ASSERT_TRUE(testing_support::waitUntil([&] { return orderOf(*second, orderId).status == c.status; }));
    expectShown("the second till", *second);
    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    expectShown("the editing till started again", *home);

    // What is left comes in on the second till, and the order is received everywhere.
    if (c.status == PurchaseOrderStatus::partiallyReceived) {
        ASSERT_EQ(receive(*second, orderId, {"1"}).outcome, backoffice::ReceiveOutcome::applied);
        syncThroughTheCloud(*second);
        EXPECT_EQ(second->syncStatus().counters().inventoryCommandsNeedingReview, 0);
        EXPECT_EQ(stored(orderPath(orderOf(*home, orderId))).value("status"), rt::Value("received"));
        EXPECT_TRUE(testing_support::waitUntil(
            [&] { return orderOf(*home, orderId).status == PurchaseOrderStatus::received; }));
    }
}

const OrderEditCase kOrderEdits[] = {
    {"TeaFiveReceivedOrderedUpToSix", "TEA", 5,
     {{"2", PurchaseReceivingLocation::warehouse}, {"3", PurchaseReceivingLocation::shop}}, 6,
     PurchaseOrderStatus::partiallyReceived, "Tea (ordered 6, received 5, remaining 1)", ""},
    {"OilOneOfFourReceivedOrderedDownToOne", "OIL", 4, {{"1", PurchaseReceivingLocation::shop}}, 1,
     PurchaseOrderStatus::received, "Oil 1L (ordered 1, received 1, remaining 0)",
     "The delivery for Oil 1L cannot exceed 0."},
};

INSTANTIATE_TEST_SUITE_P(AfterItsDeliveries, PurchaseOrderEdits, ::testing::ValuesIn(kOrderEdits),
                         [](const ::testing::TestParamInfo<OrderEditCase>& info) { return info.param.name; });

using OrderEditedFromAnOlderCopy = StockTillsTest;

// A till whose copy of an order predates a delivery taken on another till may
// order a line down below what came. The surplus makes up for nothing the
// order's other line lacks: the cloud and both tills, once they hear of it,
// read the order as partly received, and its last unit still comes in.
TEST_F(OrderEditedFromAnOlderCopy, StaysOpenForWhatAnotherLineLacks) {
    openShop();
    const QString orderId = createOrder(*home, {{"OIL", 2}, {"TEA", 3}}, 50);
    syncThroughTheCloud(*home);
    openSecondTill();
    // The delivery's news has not reached the second till yet.
    second->sync().recordListeners().stop();
    ASSERT_EQ(receive(*home, orderId, {"2", "2"}).outcome, backoffice::ReceiveOutcome::applied);
    syncThroughTheCloud(*home);

    ASSERT_EQ(orderOf(*second, orderId).lines.value(0).receivedQuantity, 0);
    editOrder(*second, orderId, "OIL", 1);
    syncThroughTheCloud(*second);
    EXPECT_EQ(PurchaseOrder::fromMap(stored(orderPath(orderOf(*home, orderId)))).status,
              PurchaseOrderStatus::partiallyReceived);
    // Now it hears again.
    second->sync().recordListeners().start();
    for (QuorvelHomePageState* till : {home.get(), second.get()}) {
        SCOPED_TRACE(till == home.get() ? "the till that received" : "the till that edited");
        EXPECT_TRUE(testing_support::waitUntil([&] {
            const PurchaseOrder order = orderOf(*till, orderId);
            return order.lines.value(0).quantity == 1 && order.lines.value(0).receivedQuantity == 2 &&
                   order.status == PurchaseOrderStatus::partiallyReceived;
        }));
        const PurchaseOrder shown = orderOf(*till, orderId);
        EXPECT_EQ(shown.status, PurchaseOrderStatus::partiallyReceived);
        EXPECT_EQ(backoffice::PurchaseReceiving::lineDescription(shown.lines.value(0)),
                  "Oil 1L (ordered 1, received 2, remaining 0)");
        EXPECT_EQ(receiveRefusal(*till, orderId, {"0", "2"}), "The delivery for Tea cannot exceed 1.");
    }

    ASSERT_EQ(receive(*second, orderId, {"0", "1"}).outcome, backoffice::ReceiveOutcome::applied);
    syncThroughTheCloud(*second);
    EXPECT_EQ(second->syncStatus().counters().inventoryCommandsNeedingReview, 0);
    EXPECT_EQ(stored(orderPath(orderOf(*home, orderId))).value("status"), rt::Value("received"));
    // The answer and the listener's snapshots reach the till in either order.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return orderOf(*second, orderId).status == PurchaseOrderStatus::received; }));
}

using TransferReceiveRoundTrip = StockTillsTest;

// A till that still holds a transfer as it was before another till received
// the rest cannot receive it again: the cloud refuses the receipt, the till
// lists it for review and takes the cloud's transfer and stock back; both
// tills, a restart and the cloud agree on the stock and the transfer.
TEST_F(TransferReceiveRoundTrip, ATillWithAnOldCopyOfTheTransferCannotReceiveItAgain) {
    openShop();
    inventory::StockTransfers& transfers = home->inventory().operations().transfers();
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse,
                               {{.productCode = "OIL", .productName = "Oil 1L", .quantity = 4}}));
    const QString transferId = home->workspaces().activeBusiness()->stockTransfers().first().id;
    runTask(transfers.receive(transferId, {{QStringLiteral("OIL"), 2}}));
    syncThroughTheCloud(*home);

    // The second till opens on 2 of 4 received and takes the last 2; the
    // transfer's news has not reached the first till yet.
    openSecondTill();
    home->sync().recordListeners().stop();
    runTask(second->inventory().operations().transfers().receive(transferId, {{QStringLiteral("OIL"), 2}}));
    syncThroughTheCloud(*second);
    ASSERT_EQ(second->syncStatus().counters().inventoryCommandsNeedingReview, 0);

    // The first till hears of the stock, not of the transfer: it still
    // offers the last 2.
    ASSERT_TRUE(testing_support::waitUntil([&] { return productOf(*home, "OIL").warehouseQuantity == 4; }));
    const auto transferOf = [&](const QuorvelHomePageState& till) {
        for (const StockTransfer& transfer : till.workspaces().activeBusiness()->stockTransfers())
            if (transfer.id == transferId) return transfer;
        ADD_FAILURE() << "no transfer " << transferId.toStdString();
        return StockTransfer{};
    };
    ASSERT_EQ(transferOf(*home).lines.value(0).receivedQuantity, 2);
    runTask(transfers.receive(transferId, {{QStringLiteral("OIL"), 2}}));
    ASSERT_EQ(transferOf(*home).lines.value(0).receivedQuantity, 4);
    syncThroughTheCloud(*home);

    EXPECT_EQ(home->syncStatus().counters().inventoryCommandsNeedingReview, 1);
    const QList<offline::LocalInventoryCommand> commands = runTask(home->inventoryCommandOutbox().load());
    const auto refused = std::find_if(commands.cbegin(), commands.cend(), [](const offline::LocalInventoryCommand& c) {
        return c.status == InventoryCommandStatus::needsReview;
    });
    ASSERT_NE(refused, commands.cend());
    EXPECT_EQ(refused->lastError, QStringLiteral("Transfer %1 has already been received in full.").arg(transferId));

    // Nothing of the third receipt reached the cloud.
    const QString transferPath = QStringLiteral("businesses/%1/stockTransfers/%2")
                                     .arg(businessId, firestore_business_repository::normalizedBusinessChildId(
                                                          QStringLiteral("stockTransfers"), transferOf(*home).toMap(), 0));
    const rt::Map cloudTransfer = stored(transferPath);
    EXPECT_EQ(firstOf(cloudTransfer, "lines").value("receivedQuantity"), rt::Value(qint64(4)));
    EXPECT_EQ(cloudTransfer.value("status"), rt::Value("received"));
    const rt::Map product = stored(productPath("OIL"));
    EXPECT_EQ(product.value("stockQuantity"), rt::Value(qint64(32)));
    EXPECT_EQ(product.value("warehouseQuantity"), rt::Value(qint64(4)));

    auto expectFourOfFour = [&](const char* where, QuorvelHomePageState& till) {
        SCOPED_TRACE(where);
        deliverProductsThenMovements(till);
        const StockTransfer transfer = transferOf(till);
        EXPECT_EQ(transfer.lines.value(0).receivedQuantity, 4);
        EXPECT_EQ(transfer.status, StockTransferStatus::received);
        EXPECT_EQ(productOf(till, "OIL").stockQuantity, 32);
        EXPECT_EQ(productOf(till, "OIL").warehouseQuantity, 4);
    };
    expectFourOfFour("the till with the old copy", *home);
    expectFourOfFour("the second till", *second);
    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    expectFourOfFour("the till with the old copy started again", *home);
}

// A transfer dispatched and received at once on a till that was offline
// reaches the cloud as two commands together: the receipt waits for the
// transfer its dispatch makes and then applies once.
TEST_F(TransferReceiveRoundTrip, ADispatchAndItsReceiptMadeOfflineApplyOnce) {
    openShop();
    cloud.sdkFirestore()->disableNetwork().wait(std::chrono::seconds(10));
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    inventory::StockTransfers& transfers = home->inventory().operations().transfers();
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse,
                               {{.productCode = "OIL", .productName = "Oil 1L", .quantity = 4}}));
    const StockTransfer transfer = home->workspaces().activeBusiness()->stockTransfers().first();
    runTask(transfers.receive(transfer.id, {{QStringLiteral("OIL"), 4}}));

    cloud.sdkFirestore()->enableNetwork().wait(std::chrono::seconds(10));
    home->handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    syncThroughTheCloud(*home);
    processor->processWaiting();  // a receipt processed before its dispatch is taken again
    runSyncCycleOf(*home);
    EXPECT_EQ(home->syncStatus().counters().pendingInventoryCommands, 0);
    EXPECT_EQ(home->syncStatus().counters().inventoryCommandsNeedingReview, 0);

    const rt::Map cloudTransfer =
        stored(QStringLiteral("businesses/%1/stockTransfers/%2")
                   .arg(businessId, firestore_business_repository::normalizedBusinessChildId(
                                        QStringLiteral("stockTransfers"), transfer.toMap(), 0)));
    EXPECT_EQ(firstOf(cloudTransfer, "lines").value("receivedQuantity"), rt::Value(qint64(4)));
    EXPECT_EQ(cloudTransfer.value("status"), rt::Value("received"));
    const rt::Map product = stored(productPath("OIL"));
    EXPECT_EQ(product.value("stockQuantity"), rt::Value(qint64(32)));
    EXPECT_EQ(product.value("warehouseQuantity"), rt::Value(qint64(4)));
}

using OfflineStockChanges = StockTillsTest;

// While the till shows "Offline" (its connection is gone, whatever the cloud
// could still be reached through), a dispatch, a purchase receipt and stock
// added to storage wait in the queue with a sale made meanwhile; none of
// them reaches the cloud before the connection is back, and then all do.
TEST_F(OfflineStockChanges, WaitWithTheSalesUntilTheConnectionReturns) {
    openShop();
    const QString orderId = createOrder(*home, "OIL", 10, 66);
    syncThroughTheCloud(*home);
    const auto commandsInTheCloud = [&] {
        return runTask(cloudSide.firestore().instance()
                           .collection(QStringLiteral("businesses/%1/inventoryCommands").arg(businessId))
                           .get())
            .size();
    };
    const auto salesInTheCloud = [&] {
        return runTask(cloudSide.firestore().instance()
                           .collection(QStringLiteral("businesses/%1/saleSubmissions").arg(businessId))
                           .get())
            .size();
    };
    ASSERT_EQ(commandsInTheCloud(), 0);

    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    inventory::StockTransfers& transfers = home->inventory().operations().transfers();
    runTask(transfers.dispatch(StockTransferDirection::shopToWarehouse,
                               {{.productCode = "OIL", .productName = "Oil 1L", .quantity = 4}}));
    ASSERT_EQ(receive(*home, orderId, {"4"}).outcome, backoffice::ReceiveOutcome::applied);
    ASSERT_TRUE(runTask(transfers.addWarehouseStock(QStringLiteral("TEA"), QStringLiteral("5"))));
    sell("TEA", 1);
    // Whatever the changes started is done: a follow-up waits behind every send.
    runTask(home->inventoryCommandOutbox().followUp({}));
    runTask(home->saleOutbox().followUp({}));
    EXPECT_EQ(commandsInTheCloud(), 0);
    EXPECT_EQ(salesInTheCloud(), 0);
    EXPECT_EQ(home->syncStatus().counters().pendingInventoryCommands, 3);
    QMap<QString, Product> offlineProducts;
    for (const QString& code : {QStringLiteral("OIL"), QStringLiteral("TEA")})
        offlineProducts.insert(code, productOf(*home, code));

    home->handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    syncThroughTheCloud(*home);
    EXPECT_EQ(commandsInTheCloud(), 3);
    EXPECT_EQ(salesInTheCloud(), 1);
    EXPECT_EQ(home->syncStatus().counters().pendingInventoryCommands, 0);
    EXPECT_EQ(home->syncStatus().counters().inventoryCommandsNeedingReview, 0);
    for (const QString& code : {QStringLiteral("OIL"), QStringLiteral("TEA")}) {
        const Product cloud = Product::fromMap(stored(productPath(code)));
        const Product shown = productOf(*home, code);
        const Product& offline = offlineProducts[code];
        EXPECT_EQ(cloud.stockQuantity, shown.stockQuantity) << code.toStdString();
        EXPECT_EQ(cloud.warehouseQuantity, shown.warehouseQuantity) << code.toStdString();
        EXPECT_EQ(shown.stockQuantity, offline.stockQuantity) << code.toStdString();
        EXPECT_EQ(shown.warehouseQuantity, offline.warehouseQuantity) << code.toStdString();
    }
}

}  // namespace
