// Purchase orders and stock transfers follow the cloud on every till while
// it runs: what another till creates, receives or edits, and what the
// cloud's processing settles, reaches the other till and the page it has
// open without a reload or a restart; work a till has not sent yet stays
// its own until the cloud has it, and then every till reads the same.

#include "app/backoffice/ui/purchasing_pages.h"
#include "app/firebase/record_listeners.h"
#include "app/page_contract/page_context.h"
#include "platform/connectivity/connectivity_client.h"
#include "tests/app/shell/stock_round_trip_fixture.h"

#include <QTableView>

using namespace cloud_home_testing;

namespace {

class LiveRecordsTest : public StockTillsTest {
public:
    using StockTillsTest::createOrder;
    using StockTillsTest::editOrder;
    using StockTillsTest::home;
    using StockTillsTest::receive;
    using StockTillsTest::second;
    QString orderId;
    QString transferId;

    static const StockTransfer* transferOf(const QuorvelHomePageState& till, const QString& id) {
        for (const StockTransfer& transfer : till.workspaces().activeBusiness()->stockTransfers())
            if (transfer.id == id) return &transfer;
        return nullptr;
    }
    static bool hasOrder(const QuorvelHomePageState& till, const QString& id) {
        for (const PurchaseOrder& order : till.workspaces().activeBusiness()->purchaseOrders)
            if (order.id == id) return true;
        return false;
    }
    // A delivery of the order into the shop on `till`, taken.
    void deliver(QuorvelHomePageState& till, const char* quantity) {
        ASSERT_EQ(receive(till, orderId, {quantity}).outcome, backoffice::ReceiveOutcome::applied);
    }
    // 4 Oil sent from the shop to the warehouse on the first till; the transfer's id.
    QString dispatchFour() {
        runTask(home->inventory().operations().transfers().dispatch(
            StockTransferDirection::shopToWarehouse, {{.productCode = "OIL", .productName = "Oil 1L", .quantity = 4}}));
        return home->workspaces().activeBusiness()->stockTransfers().first().id;
    }
    // What a person reads of the order or the transfer on `till`.
    std::string readOn(const QuorvelHomePageState& till) const {
        if (!transferId.isEmpty()) {
            const StockTransfer* transfer = transferOf(till, transferId);
            if (!transfer) return "<no transfer>";
            return QStringLiteral("dispatched %1, received %2")
                .arg(transfer->lines.value(0).dispatchedQuantity)
                .arg(transfer->lines.value(0).receivedQuantity)
                .toStdString();
        }
        if (!hasOrder(till, orderId)) return "<no order>";
        return backoffice::PurchaseReceiving::lineDescription(orderOf(till, orderId).lines.value(0)).toStdString();
    }
    // The orders and transfers of both tills are the same.
    bool tillsAgree() const {
        const TillView first = viewOf(*home);
        const TillView other = viewOf(*second);
        return first.records == other.records;
    }
    // The till's connection is gone as it sees it: nothing is sent, while the
    // cloud still reaches its listeners. A retry cycle already past its
    // check of the connection would still send what is queued: it ends first.
    static void connectionLost(QuorvelHomePageState& till) {
        ASSERT_TRUE(testing_support::waitUntil([&] { return !till.syncCycle().isRunning(); }));
        till.handleConnectivityChanged({connectivity::ConnectivityResult::none});
    }
    static void connectionBack(QuorvelHomePageState& till) {
        till.handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    }
};

// The second till keeps its Purchases page open. A new order, a delivery of
// it, an edit of it, and a transfer and its receipt made on the first till
// reach it as they happen.
TEST_F(LiveRecordsTest, WhatOneTillDoesShowsOnTheOtherAsItHappens) {
    openShop();
    openSecondTill();
    PageContext context = homePageContext(*second);
    backoffice::ui::PurchasesPage page(context);
    page.resize(1280, 720);
    page.show();
    // The order's status as the page's row shows it.
    const auto row = [&]() -> std::string {
        QCoreApplication::processEvents();
        const QAbstractItemModel* model = page.table()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == orderId)
                return model->index(r, 2).data().toString().section(QStringLiteral(" • "), 2, 2).toStdString();
        return "<no row>";
    };

    orderId = createOrder(*home, "OIL", 10, 66);
    syncThroughTheCloud(*home);
    EXPECT_TRUE(testing_support::waitUntil([&] { return row() == "Ordered"; })) << row();

    deliver(*home, "4");
    syncThroughTheCloud(*home);
    EXPECT_TRUE(testing_support::waitUntil([&] { return row() == "Partial"; })) << row();
    EXPECT_EQ(readOn(*second), "Oil 1L (ordered 10, received 4, remaining 6)");
    EXPECT_EQ(receiveRefusal(*second, orderId, {"7"}), "The delivery for Oil 1L cannot exceed 6.");

    // Ordered down to what came: received, on the second till too.
    editOrder(*home, orderId, "OIL", 4);
    syncThroughTheCloud(*home);
    EXPECT_TRUE(testing_support::waitUntil([&] { return row() == "Received"; })) << row();
    EXPECT_EQ(readOn(*second), "Oil 1L (ordered 4, received 4, remaining 0)");

    transferId = dispatchFour();
    syncThroughTheCloud(*home);
    EXPECT_TRUE(testing_support::waitUntil([&] { return readOn(*second) == "dispatched 4, received 0"; }))
        << readOn(*second);
    runTask(home->inventory().operations().transfers().receive(transferId, {{QStringLiteral("OIL"), 4}}));
    syncThroughTheCloud(*home);
    EXPECT_TRUE(testing_support::waitUntil([&] { return readOn(*second) == "dispatched 4, received 4"; }))
        << readOn(*second);
    EXPECT_TRUE(testing_support::waitUntil([&] { return tillsAgree(); }));
}

struct UnsentWorkCase {
    const char* name;
    void (*record)(LiveRecordsTest&);   // made on the first till and sent
    void (*unsent)(LiveRecordsTest&);   // on the second till, its connection gone
    void (*meanwhile)(LiveRecordsTest&);  // on the first till, through the cloud
    const char* whileUnsent;  // what the second till reads meanwhile
    const char* afterwards;   // what both read once the second till's work is in
    friend void PrintTo(const UnsentWorkCase& c, std::ostream* out) { *out << c.name; }
};

class UnsentWork : public LiveRecordsTest, public ::testing::WithParamInterface<UnsentWorkCase> {};

// A till's change of an order or a transfer that has not reached the cloud
// stays as the till made it while snapshots of another till's change come;
// once it is sent, both tills read the cloud's record, which holds both.
TEST_P(UnsentWork, StaysTheTillsOwnUntilTheCloudHasIt) {
    const UnsentWorkCase& c = GetParam();
    openShop();
    c.record(*this);
    syncThroughTheCloud(*home);
    openSecondTill();
    ASSERT_TRUE(testing_support::waitUntil([&] { return tillsAgree(); }));

    connectionLost(*second);
    c.unsent(*this);
    ASSERT_EQ(readOn(*second), c.whileUnsent);
    c.meanwhile(*this);
    syncThroughTheCloud(*home);
    // Another order after it: once the second till has that one, it has heard
    // of the first till's change too.
    const QString later = createOrder(*home, "TEA", 1, 50);
    syncThroughTheCloud(*home);
    ASSERT_TRUE(testing_support::waitUntil([&] { return hasOrder(*second, later); }));
    EXPECT_EQ(readOn(*second), c.whileUnsent);

    connectionBack(*second);
    syncThroughTheCloud(*second);
    EXPECT_EQ(second->syncStatus().counters().inventoryCommandsNeedingReview, 0);
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return readOn(*second) == c.afterwards && readOn(*home) == c.afterwards && tillsAgree();
    })) << readOn(*second) << " | " << readOn(*home);
}

const UnsentWorkCase kUnsentWork[] = {
    {"AnOrderEditWaitingInTheRecordQueue",
     [](LiveRecordsTest& t) { t.orderId = t.createOrder(*t.home, "OIL", 10, 66); },
     [](LiveRecordsTest& t) { LiveRecordsTest::editOrder(*t.second, t.orderId, "OIL", 12); },
     [](LiveRecordsTest& t) { t.deliver(*t.home, "4"); },
     "Oil 1L (ordered 12, received 0, remaining 12)", "Oil 1L (ordered 12, received 4, remaining 8)"},
    {"ADeliveryWaitingInTheStockQueue",
     [](LiveRecordsTest& t) { t.orderId = t.createOrder(*t.home, "OIL", 10, 66); },
     [](LiveRecordsTest& t) { t.deliver(*t.second, "3"); },
     [](LiveRecordsTest& t) { t.deliver(*t.home, "4"); },
     "Oil 1L (ordered 10, received 3, remaining 7)", "Oil 1L (ordered 10, received 7, remaining 3)"},
    {"ATransferReceiptWaitingInTheStockQueue",
     [](LiveRecordsTest& t) {
         t.transferId = t.dispatchFour();
     },
     [](LiveRecordsTest& t) {
         runTask(t.second->inventory().operations().transfers().receive(t.transferId, {{QStringLiteral("OIL"), 2}}));
     },
     [](LiveRecordsTest& t) {
         runTask(t.home->inventory().operations().transfers().receive(t.transferId, {{QStringLiteral("OIL"), 1}}));
     },
     "dispatched 4, received 2", "dispatched 4, received 3"},
};

INSTANTIATE_TEST_SUITE_P(OfTheSecondTill, UnsentWork, ::testing::ValuesIn(kUnsentWork),
                         [](const ::testing::TestParamInfo<UnsentWorkCase>& info) { return info.param.name; });

}  // namespace
