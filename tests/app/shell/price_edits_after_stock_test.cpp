// A product's prices edited after its stock moved: the stock movements the
// cloud sends back, at a restart and on a second till, in whatever order they
// arrive, leave the edited prices alone, and a later edit of another field
// writes no old price back to the cloud.

#include "tests/app/shell/stock_round_trip_fixture.h"
#include "tests/support/qt_printers.h"

using namespace cloud_home_testing;

namespace {

// Runs one stock change on the first till, edits the product's prices afterwards, and checks that
// the edited prices hold in the cloud, after a restart and on a second till. Each case pairs a
// name with a pointer to one of the fixture's change methods, which the single test body calls
// through GetParam(). The change is synced before the edit, and the edit before the checks. The
// class is named ahead of its definition because the case struct holds pointers to its members.
class PriceEditAfterStock;

struct StockChangeCase {
    const char* name;
    // A failed ASSERT inside the method ends only that method; the test body goes on after it.
    void (PriceEditAfterStock::*change)();  // on the first till, before the edit

    // GoogleTest finds this by the argument's type; without it a failure would show the struct's
    // raw bytes.
    friend void PrintTo(const StockChangeCase& c, std::ostream* out) { *out << c.name; }
};

class PriceEditAfterStock : public StockTillsTest, public ::testing::WithParamInterface<StockChangeCase> {
public:
    void restock() {
        ASSERT_EQ(runTask(home->inventory().operations().restock().restock(productOf(*home, "OIL"), "5", "")),
                  inventory::RestockOutcome::saved);
    }
    void sale() { sell("OIL", 2); }
    void purchaseReceipt() {
        const QString orderId = createOrder(*home, "OIL", 10, 66);
        syncThroughTheCloud(*home);
        ASSERT_EQ(receive(*home, orderId, {"4"}).outcome, backoffice::ReceiveOutcome::applied);
    }
    void stockCount() {
        inventory::StockCounts counts = countsOf(*home);
        const inventory::StockCountDraft draft =
            counts.buildCount(StockCountScope::shop, {productOf(*home, "OIL")}, {{"OIL", {.shopText = "33"}}});
        // The draft may hold no count, so this must pass before the count is dereferenced to be
        // saved and then approved.
        ASSERT_TRUE(draft.count);
        ASSERT_TRUE(runTask(counts.saveCount(*draft.count)));
        runTask(counts.approveStockCount(*draft.count));
    }
    void transfer() {
        runTask(home->inventory().operations().transfers().dispatch(
            StockTransferDirection::shopToWarehouse, {{.productCode = "OIL", .productName = "Oil 1L", .quantity = 4}}));
    }
    void damageRecord() {
        inventory::StockDispositions& dispositions = home->inventory().operations().dispositions();
        const auto record = dispositions.buildRecord(productOf(*home, "OIL"), {.quantityText = "2"});
        ASSERT_TRUE(std::holds_alternative<StockDispositionRecord>(record));
        runTask(dispositions.saveStockDisposition(std::get<StockDispositionRecord>(record)));
    }

    // Oil 1L's prices, stock and the cost value as the till shows them.
    void expectOil(const char* where, QuorvelHomePageState& till, double purchase, double retail, qint64 stock) {
        SCOPED_TRACE(where);
        // Must come before the reads below, so that they see what the till holds after the
        // delivery.
        deliverProductsThenMovements(till);
        const Product oil = productOf(till, "OIL");
        EXPECT_EQ(oil.purchasePrice, purchase);
        EXPECT_EQ(oil.sellingPrice, retail);
        EXPECT_EQ(oil.stockQuantity, stock);
        const auto [shown, byHand] = stockCostValue(till);
        EXPECT_EQ(shown, byHand);
        // Oil at its edited purchase price plus a fixed 1000 for the rest: at 70 with a stock of
        // 34 this is 2380 + 1000 = 3380.
        EXPECT_EQ(shown, till.backoffice().money(purchase * double(stock) + 50.0 * 20));
    }
    void expectCloudOil(double purchase, double retail) {
        const rt::Map oil = stored(productPath("OIL"));
        EXPECT_EQ(oil.value("purchasePrice"), rt::Value(purchase));
        EXPECT_EQ(oil.value("sellingPrice"), rt::Value(retail));
    }
};

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
const StockChangeCase kChanges[] = {
    {"Restock", &PriceEditAfterStock::restock},
    {"Sale", &PriceEditAfterStock::sale},
    {"PurchaseReceipt", &PriceEditAfterStock::purchaseReceipt},
    {"StockCount", &PriceEditAfterStock::stockCount},
    {"Transfer", &PriceEditAfterStock::transfer},
    {"DamageRecord", &PriceEditAfterStock::damageRecord},
};

TEST_P(PriceEditAfterStock, TheEditedPricesSurviveTheCloudsAnswerARestartAndASecondTill) {
    openShop();
    (this->*GetParam().change)();
    syncThroughTheCloud(*home);
    // Read from the till instead of fixed per case, since each change moves the stock by its own
    // amount. The next check catches a change that left it at 36, where the rest would prove
    // nothing.
    const qint64 stock = productOf(*home, "OIL").stockQuantity;
    ASSERT_NE(stock, 36);

    editPrices(*home, "OIL", "70", "99");
    syncThroughTheCloud(*home);
    expectCloudOil(70.0, 99.0);
    expectOil("the first till after the edit", *home, 70.0, 99.0, stock);

    open();
    ASSERT_TRUE(testing_support::waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    expectOil("the first till started again", *home, 70.0, 99.0, stock);
    // A later edit of the retail price alone writes no old purchase price back.
    editPrices(*home, "OIL", "70.0", "100");
    syncThroughTheCloud(*home);
    expectCloudOil(70.0, 100.0);

    openSecondTill();
    expectOil("the second till", *second, 70.0, 100.0, stock);
    editPrices(*second, "OIL", "70.0", "101");
    syncThroughTheCloud(*second);
    expectCloudOil(70.0, 101.0);
}

INSTANTIATE_TEST_SUITE_P(EachStockChange, PriceEditAfterStock, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<StockChangeCase>& info) { return info.param.name; });

}  // namespace
