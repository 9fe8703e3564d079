/*
 * Tests a customer return from the cashier's draft to the stored result. A draft of quantities per
 * receipt line is limited to what is left and priced, completeReturn turns it into a record, and
 * processSaleReturn checks that record against the stored sale, restocks sellable units, saves the
 * sale and then queues the stock change. Workspaces and session are the real state classes, while
 * one fake takes the saves, queued commands and messages. A failed save must undo the whole
 * return, whereas a failed queueing must leave it in place.
 */
#include "app/pos/sale_returns.h"

#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"

#include "tests/support/record_id_matchers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/typed_codes.h"

#include "platform/runtime/money.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvel_app::pos {

namespace {

using testing_support::runTask;

struct QueuedCommand {
    rt::List changes;
    QList<Product> products;
    QString reason;
    QString type;
    inventory::InventoryCommandExtras extras;
};

// The duration stays empty when the caller set none, which keeps a default apart from an explicit
// time.
struct Message {
    QString text;
    std::optional<int> durationMs;
};

// The returns' own host, the notifier and the local saves, recording what
// they were asked.
class FakeReturnsHost final : public SaleReturnsHost,
                              public Notifier,
                              public WorkspacePersistence {
public:
    QString formatCurrency(double amount) const override { return QStringLiteral("$") + QString::number(amount, 'f', 2); }
    QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason, QString type,
                                            inventory::InventoryCommandExtras extras) override {
        // Thrown inside a coroutine, the error is kept in the task and surfaces where the caller
        // awaits it. It comes before the append, so a failed command is not listed.
        if (queueThrows) throw std::runtime_error("queue file unwritable");
        commands.append({changes, products, reason, type, extras});
        co_return true;
    }
    void showMessage(const QString& text, const MessageOptions& options) override {
        messages.append({text, options.duration ? std::optional<int>(int(options.duration->count())) : std::nullopt});
    }
    // Both kinds of message land in one list, so a test sees them in the order they were shown.
    void showCashSaleMessage(const QString& text, const MessageOptions& options) override {
        showMessage(text, options);
    }
    // Records the attempt before answering, so a refused save still shows up in savedRecords. The
    // id and the field keep the last call's values only, while the records pile up.
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map record, bool) override {
        savedBusinessId = businessId;
        savedField = field;
        savedRecords.append(record);
        co_return saveSucceeds;
    }
    QCoro::Task<bool> persistBusinessesOrNotify() override { co_return true; }
    QCoro::Task<bool> persistBusinessesAndWait() override { co_return true; }
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString, rt::List, bool) override { co_return true; }

    bool saveSucceeds = true;
    bool queueThrows = false;
    QString savedBusinessId;
    QString savedField;
    QList<rt::Map> savedRecords;
    QList<QueuedCommand> commands;
    QList<Message> messages;
};

ReceiptItem item(const QString& name, const QString& code, qint64 quantity, double unitPrice,
                 std::optional<double> unitCost) {
    ReceiptItem result;
    result.name = name;
    result.productCode = code;
    result.quantity = quantity;
    result.unitPrice = unitPrice;
    result.unitCost = unitCost;
    return result;
}

Product product(const QString& code, qint64 stock, double purchasePrice, QList<InventoryCostLayer> layers) {
    Product result;
    result.name = code + QStringLiteral(" product");
    result.productCode = code;
    result.stockQuantity = stock;
    // The same warehouse stock for every product, so a test can tell shop units from warehouse
    // units: a return may raise the first but not the second.
    result.warehouseQuantity = 7;
    result.purchasePrice = purchasePrice;
    result.costLayers = layers;
    return result;
}

// Leaves code, name and price blank; record() fills them in from the receipt line at this index.
SaleReturnLine returnLine(qint64 index, qint64 quantity,
                          ReturnStockDisposition disposition = ReturnStockDisposition::sellable) {
    SaleReturnLine line;
    line.originalLineIndex = index;
    line.quantity = quantity;
    line.disposition = disposition;
    return line;
}

// Sets up one shop with two products and two sales, and an owner signed in. The member `sale` is a
// separate copy of the stored sale at index 1: processing a return changes the stored one, so
// `sale` stays as a caller with an old copy would hold it.
class SaleReturnsTest : public ::testing::Test {
protected:
    SaleReturnsTest() {
        ReceiptData receipt;
        receipt.reference = QStringLiteral("R-100");
        // Tea twice at different recorded costs; the mug has no recorded cost.
        receipt.items = {item(QStringLiteral("Tea"), QStringLiteral("TEA"), 3, 10.0, 4.0),
                         item(QStringLiteral("Mug"), QStringLiteral("MUG"), 2, 25.0, std::nullopt),
                         item(QStringLiteral("Tea"), QStringLiteral("TEA"), 1, 10.0, 7.0),
                         item(QStringLiteral("Gift card"), QString(), 1, 20.0, std::nullopt)};
        // Only the ratio matters for refunds: 32 / 200 makes the tax 16 % of what is returned.
        receipt.subtotal = 200.0;
        receipt.tax = 32.0;
        sale.saleId = QStringLiteral("S-1");
        sale.receipt = receipt;

        InventoryCostLayer layer;
        layer.id = QStringLiteral("L1");
        layer.unitCost = 4.0;
        layer.remainingQuantity = 12;  // shop and warehouse
        BusinessWorkspace shop;
        shop.id = QStringLiteral("shop");
        // Tea has 5 units in the shop and 7 in the warehouse, which the layer's 12 cover exactly.
        // The mug has stock but no layers, the case in which a legacy layer has to be made up.
        shop.products = {product(QStringLiteral("TEA"), 5, 3.0, {layer}), product(QStringLiteral("MUG"), 2, 12.0, {})};
        SaleRecord other;
        other.receipt = ReceiptData();
        other.receipt->reference = QStringLiteral("R-099");
        // The sale under test comes second, so code that simply took the first sale would fail.
        // loadedSale() relies on this position.
        shop.recentSales = {other, sale};
        InventoryAuditEntry older;
        older.productCode = QStringLiteral("OLD");
        // An entry that was there before shows that new ones go in front and that old ones
        // survive.
        shop.auditLog = {older};
        workspaces.setBusinesses({shop});
        signIn(true);
    }

    void signIn(bool owner) {
        accounts::StaffAccess access;
        access.userId = QStringLiteral("u1");
        access.name = QStringLiteral("Olu Owner");
        access.isOwner = owner;
        session.signIn(access);
    }
    const BusinessWorkspace& business() const { return *workspaces.activeBusiness(); }
    void editBusiness(const std::function<void(BusinessWorkspace&)>& change) {
        workspaces.editActive(RecordKind::sales | RecordKind::stock | RecordKind::auditLog, change);
    }

    // Builds a record by hand, past the limits completeReturn applies, so that tests can offer
    // invalid quantities. The total leaves tax out. Each index must exist on the receipt because
    // the source item is read here.
    SaleReturnRecord record(QList<SaleReturnLine> lines, const QString& id = QStringLiteral("RT-1")) {
        SaleReturnRecord result;
        result.id = id;
        result.createdAt = rt::DateTime::local(1'700'000'000'000'000);
        for (SaleReturnLine& line : lines) {
            const ReceiptItem& source = sale.receipt->items[line.originalLineIndex];
            line.productCode = source.productCode;
            line.productName = source.name;
            line.unitPrice = source.unitPrice;
            result.subtotal += line.unitPrice * double(line.quantity);
        }
        result.lines = lines;
        result.total = result.subtotal;
        return result;
    }

    void process(const SaleRecord& given, const SaleReturnRecord& returnRecord) {
        // The assertions that follow a call rely on the task having finished by the time runTask
        // returns.
        runTask(returns.processSaleReturn(given, returnRecord));
    }

    const SaleRecord& loadedSale() const { return business().recentSales[1]; }
    // Found by position, so neither accessor fits a test that removes or replaces products.
    const Product& tea() const { return business().products[0]; }
    const Product& mug() const { return business().products[1]; }

    testing_support::FakeClock clock{1'765'700'000'123'456};
    FakeReturnsHost host;
    WorkspacesState workspaces;
    SessionState session;
    // Must stay below the clock, host, workspaces and session, as it is built from them. The one
    // fake host serves as persistence, notifier and returns host at once.
    SaleReturns returns{{.workspaces = workspaces, .session = session, .persistence = host, .notifier = host, .clock = clock},
                        host};
    SaleRecord sale;
};

TEST_F(SaleReturnsTest, OnlyTheOwnerReturnsASaleWithAReceipt) {
    EXPECT_TRUE(returns.canStartReturn(sale));
    SaleRecord withoutReceipt = sale;
    withoutReceipt.receipt.reset();
    EXPECT_FALSE(returns.canStartReturn(withoutReceipt));
    // The sale still has its receipt here, so only the missing owner role can cause the refusal.
    signIn(false);
    EXPECT_FALSE(returns.canStartReturn(sale));
}

TEST_F(SaleReturnsTest, DraftKeepsSelectionsWithinWhatIsLeftAndSharesTheTax) {
    sale.returns = {record({returnLine(0, 3)})};
    SaleReturnDraft draft;
    EXPECT_EQ(SaleReturns::availableToReturn(sale, 0), 0);
    EXPECT_EQ(SaleReturns::availableToReturn(sale, 1), 2);
    EXPECT_EQ(SaleReturns::availableToReturn(sale, 9), 0);

    // Selections are limited when they are read: 5 mugs become the 2 that were sold and -1 becomes
    // 0. Only the mugs then count, 2 × 25 = 50, and their tax is 50 × 32 / 200 = 8.
    draft.selected = {{0, 2}, {1, 5}, {2, -1}};
    EXPECT_EQ(SaleReturns::selectedQuantity(sale, draft, 0), 0);  // nothing left on that line
    EXPECT_EQ(SaleReturns::selectedQuantity(sale, draft, 1), 2);
    EXPECT_EQ(SaleReturns::selectedQuantity(sale, draft, 2), 0);
    EXPECT_DOUBLE_EQ(SaleReturns::draftSubtotal(sale, draft), 50.0);
    EXPECT_DOUBLE_EQ(SaleReturns::taxRefund(*sale.receipt, 50.0), 8.0);
    ReceiptData freeReceipt = *sale.receipt;
    // A free sale has no ratio to share tax by, so the refund is zero and not the result of a
    // division by zero.
    freeReceipt.subtotal = 0.0;
    EXPECT_DOUBLE_EQ(SaleReturns::taxRefund(freeReceipt, 50.0), 0.0);
}

TEST_F(SaleReturnsTest, ALineReturnedAUnitAtATimeRefundsItsTotalAndItsTaxToTheCent) {
    // Three for 20.00 with 16 % tax: a unit is 6.666..., its tax 1.0666...
    SaleRecord thirds;
    thirds.receipt = ReceiptData();
    thirds.receipt->reference = QStringLiteral("R-3");
    thirds.receipt->currencyCode = QStringLiteral("KES");
    thirds.receipt->items = {item(QStringLiteral("Tea"), QStringLiteral("TEA"), 3, 20.0 / 3.0, 4.0)};
    thirds.receipt->subtotal = 20.0;
    thirds.receipt->tax = 3.2;
    thirds.receipt->total = 23.2;
    // Each return takes what the units returned so far come to, less what
    // the earlier returns took: the cents add up to the sale.
    const double subtotals[] = {6.67, 6.66, 6.67};
    // Traced through: the units come to 6.67, 13.33 and 20.00 in all, so the steps are 6.67, 6.66
    // and 6.67. The tax comes to 1.07, 2.13 and 3.20, so its steps are 1.07, 1.06 and 1.07.
    // Rounding each unit alone would refund 20.01.
    const double taxes[] = {1.07, 1.06, 1.07};
    for (int i = 0; i < 3; ++i) {
        SaleReturnDraft draft;
        draft.selected = {{0, 1}};
        // Compared exactly on purpose: the amount has to be the rounded cent value itself, not one
        // merely close to it.
        EXPECT_EQ(SaleReturns::draftSubtotal(thirds, draft), subtotals[i]) << i;
        const std::optional<SaleReturnRecord> back = returns.completeReturn(thirds, draft);
        ASSERT_TRUE(back) << draft.errorText.toStdString();
        EXPECT_EQ(back->subtotal, subtotals[i]) << i;
        EXPECT_EQ(back->tax, taxes[i]) << i;
        // Adding two rounded amounts can bring back a tiny binary error, so the sum is rounded
        // once more.
        EXPECT_EQ(back->total, rt::money::rounded(subtotals[i] + taxes[i])) << i;
        // completeReturn only builds the record. Without this append the next round would see no
        // earlier return and refund 6.67 again.
        thirds.returns.append(*back);
    }
    // The three refunds are 7.74, 7.72 and 7.74, which make up the full price.
    EXPECT_EQ(thirds.refundedTotal(), 23.2);
}

TEST_F(SaleReturnsTest, CompleteReturnNeedsASelectionAndBuildsTheRecord) {
    SaleReturnDraft draft;
    // An empty selection yields no record, and the reason is written into the draft for the caller
    // to show.
    EXPECT_FALSE(returns.completeReturn(sale, draft).has_value());
    EXPECT_EQ(draft.errorText, QStringLiteral("Select at least one item to return."));

    draft.selected = {{1, 2}, {2, 1}};
    draft.dispositions = {{2, ReturnStockDisposition::damaged}};
    draft.refundMethod = QStringLiteral("Cash");
    const std::optional<SaleReturnRecord> built = returns.completeReturn(sale, draft);
    ASSERT_TRUE(built.has_value());
    EXPECT_THAT(built->id, IsStampedId("RT-", 1765700000123456));
    EXPECT_EQ(built->createdAt, rt::DateTime::local(1'765'700'000'123'456));
    EXPECT_EQ(built->processedBy, QStringLiteral("Olu Owner"));
    // The draft set no reason, so this is the default.
    EXPECT_EQ(built->reason, QStringLiteral("Defective"));
    EXPECT_EQ(built->refundMethod, QStringLiteral("Cash"));
    ASSERT_EQ(built->lines.size(), 2);
    EXPECT_EQ(built->lines[0].originalLineIndex, 1);
    EXPECT_EQ(built->lines[0].productCode, QStringLiteral("MUG"));
    EXPECT_EQ(built->lines[0].productName, QStringLiteral("Mug"));
    EXPECT_EQ(built->lines[0].disposition, ReturnStockDisposition::sellable);
    EXPECT_EQ(built->lines[1].disposition, ReturnStockDisposition::damaged);
    // Two mugs at 25 and one tea at 10 make 60; 16 % of that is 9.6.
    EXPECT_DOUBLE_EQ(built->subtotal, 60.0);
    EXPECT_DOUBLE_EQ(built->tax, 9.6);
    EXPECT_DOUBLE_EQ(built->total, 69.6);

    session.signOut();
    // With nobody signed in, the record still names who processed it, using this fixed text.
    EXPECT_EQ(returns.completeReturn(sale, draft)->processedBy, QStringLiteral("Main Counter"));
}

TEST_F(SaleReturnsTest, InvalidQuantitiesChangeNothing) {
    // An earlier return already took back two teas of line 0.
    editBusiness([&](BusinessWorkspace& b) { b.recentSales[1].returns = {record({returnLine(0, 2)}, QStringLiteral("RT-0"))}; });
    struct Case {
        const char* name;
        QList<SaleReturnLine> lines;
    };
    const QList<Case> cases = {
        {"more than sold", {returnLine(1, 3)}},
        {"more than left after the earlier return", {returnLine(0, 2)}},
        {"zero units", {returnLine(1, 0)}},
        {"negative units", {returnLine(1, -1)}},
        {"two lines on one receipt line", {returnLine(1, 2), returnLine(1, 1)}},
    };
    // A copy, because business() returns a reference that would show changes on both sides of the
    // comparison.
    const BusinessWorkspace before = business();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        SaleReturnRecord bad = record(c.lines);
        process(sale, bad);
        ASSERT_EQ(host.messages.size(), 1);
        EXPECT_EQ(host.messages[0].text, QStringLiteral("Return quantities are no longer valid."));
        EXPECT_EQ(host.messages[0].durationMs, std::optional<int>(4000));
        EXPECT_EQ(business().recentSales, before.recentSales);
        EXPECT_EQ(business().products, before.products);
        EXPECT_EQ(business().auditLog, before.auditLog);
    }
    // Built with a valid index first, since record() reads the item there, and only then moved out
    // of range.
    SaleReturnRecord outOfRange = record({returnLine(1, 1)});
    outOfRange.lines[0].originalLineIndex = 9;
    host.messages.clear();
    process(sale, outOfRange);
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Return quantities are no longer valid."));
    // These lists are not cleared between the cases, so the two checks cover every attempt above.
    EXPECT_TRUE(host.savedRecords.isEmpty());
    EXPECT_TRUE(host.commands.isEmpty());
}

TEST_F(SaleReturnsTest, TheSaleIsFoundByItsIdentityNotByItsReceiptReference) {
    // Another terminal drew the same reference for its own sale.
    editBusiness([&](BusinessWorkspace& b) { b.recentSales[0].saleId = QStringLiteral("S-OTHER"); });
    // Both sales now carry R-100, with the foreign one first, so a search by reference would
    // change the wrong sale.
    editBusiness([&](BusinessWorkspace& b) { b.recentSales[0].receipt = sale.receipt; });
    const SaleRecord otherTerminal = business().recentSales[0];
    process(sale, record({returnLine(1, 1)}));
    EXPECT_EQ(business().recentSales[0], otherTerminal);
    EXPECT_EQ(loadedSale().returns.size(), 1);
    EXPECT_EQ(host.savedRecords.last().value("saleId").asText(), "S-1");

    SaleRecord unknown = sale;
    // The receipt still matches a stored sale, but an unknown id must not fall back to it: nothing
    // is saved and no return is added.
    unknown.saleId = QStringLiteral("S-404");
    host.savedRecords.clear();
    process(unknown, record({returnLine(1, 1)}, QStringLiteral("RT-2")));
    EXPECT_TRUE(host.savedRecords.isEmpty());
    EXPECT_EQ(loadedSale().returns.size(), 1);
}

TEST_F(SaleReturnsTest, PartialReturnThenTheRestLeavesTheSaleFullyReturned) {
    process(sale, record({returnLine(0, 1, ReturnStockDisposition::noRestock)}, QStringLiteral("RT-1")));
    EXPECT_EQ(loadedSale().returnedQuantityForLine(0), 1);
    EXPECT_FALSE(loadedSale().isFullyReturned());

    // The caller still holds the sale as it was before the first return; the
    // first return must survive and its unit must not come back twice.
    process(sale, record({returnLine(0, 3, ReturnStockDisposition::noRestock)}, QStringLiteral("RT-2")));
    // One unit is back already, and 1 + 3 exceeds the 3 sold.
    EXPECT_EQ(host.messages.last().text, QStringLiteral("Return quantities are no longer valid."));
    EXPECT_EQ(loadedSale().returns.size(), 1);

    process(sale, record({returnLine(0, 2, ReturnStockDisposition::damaged), returnLine(1, 2, ReturnStockDisposition::damaged),
                          returnLine(2, 1, ReturnStockDisposition::damaged), returnLine(3, 1, ReturnStockDisposition::damaged)},
                         QStringLiteral("RT-3")));
    ASSERT_EQ(loadedSale().returns.size(), 2);
    EXPECT_EQ(loadedSale().returns[0].id, QStringLiteral("RT-1"));
    EXPECT_EQ(loadedSale().returns[1].id, QStringLiteral("RT-3"));
    EXPECT_TRUE(loadedSale().isFullyReturned());
    // Only the changed sale is saved, as one record under its field. It must hold both returns, or
    // saving the second would lose the first.
    EXPECT_EQ(host.savedBusinessId, QStringLiteral("shop"));
    EXPECT_EQ(host.savedField, QStringLiteral("recentSales"));
    EXPECT_EQ(host.savedRecords.last(), loadedSale().toMap());
    // 2 × 10 + 2 × 25 + 10 + 20, for this return alone; the unit refunded under RT-1 is not
    // counted again.
    EXPECT_EQ(host.messages.last().text, QStringLiteral("Return RT-3 completed. Refund $100.00."));
}

TEST_F(SaleReturnsTest, UnsellableReturnsChangeNoStockAndQueueNothing) {
    const QList<Product> before = business().products;
    process(sale, record({returnLine(0, 1, ReturnStockDisposition::damaged),
                          returnLine(1, 1, ReturnStockDisposition::noRestock)}));
    EXPECT_EQ(business().products, before);
    // Just the entry the fixture put there: without a stock change there is nothing to log.
    EXPECT_EQ(business().auditLog.size(), 1);
    EXPECT_TRUE(host.commands.isEmpty());
    EXPECT_EQ(loadedSale().returns.size(), 1);
    ASSERT_EQ(host.messages.size(), 1);
    // One tea and one mug. The money goes back even though the goods do not return to stock.
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Return RT-1 completed. Refund $35.00."));
}

TEST_F(SaleReturnsTest, SellableUnitsComeBackWithOneWeightedCostLayerPerProduct) {
    // Two tea lines (2 at 4.00, 1 at 7.00), mugs without a recorded cost, a line without a code.
    process(sale, record({returnLine(0, 2), returnLine(1, 1), returnLine(2, 1), returnLine(3, 1)}));

    // Both tea lines add to one product: 5 + 2 + 1 = 8. Returns go to the shop, so the warehouse
    // keeps its 7.
    EXPECT_EQ(tea().stockQuantity, 8);
    EXPECT_EQ(tea().warehouseQuantity, 7);
    ASSERT_EQ(tea().costLayers.size(), 2);
    EXPECT_EQ(tea().costLayers[0].id, QStringLiteral("L1"));
    const InventoryCostLayer& teaLayer = tea().costLayers[1];
    EXPECT_EQ(teaLayer.id, QStringLiteral("RT-1-TEA"));
    // Weighted by units: (2 × 4 + 1 × 7) / 3 = 5.
    EXPECT_DOUBLE_EQ(teaLayer.unitCost, 5.0);
    EXPECT_EQ(teaLayer.remainingQuantity, 3);
    // Taken from the record's creation time, not from the clock, which is set to another instant.
    EXPECT_EQ(teaLayer.receivedAt, rt::DateTime::local(1'700'000'000'000'000));
    EXPECT_EQ(teaLayer.source, std::optional<QString>(QStringLiteral("Customer return RT-1")));

    // Mug stock had no layers: the legacy layer is now stored in front of the return's.
    EXPECT_EQ(mug().stockQuantity, 3);
    // The legacy layer covers the 2 + 7 units held before the return; without it the 9 older mugs
    // would have no layer beside the new one. The returned mug has no recorded cost, so it takes
    // the purchase price of 12.
    ASSERT_EQ(mug().costLayers.size(), 2);
    EXPECT_EQ(mug().costLayers[0].id, QStringLiteral("legacy-MUG"));
    EXPECT_EQ(mug().costLayers[0].remainingQuantity, 9);  // shop and warehouse
    EXPECT_DOUBLE_EQ(mug().costLayers[1].unitCost, 12.0);
    EXPECT_EQ(mug().costLayers[1].remainingQuantity, 1);

    // One entry per restocked product, in the order of the return, ahead of the older entry. The
    // gift card has no code and leaves none.
    ASSERT_EQ(business().auditLog.size(), 3);
    const InventoryAuditEntry& teaEntry = business().auditLog[0];
    EXPECT_EQ(teaEntry.productCode, QStringLiteral("TEA"));
    EXPECT_EQ(teaEntry.productName, QStringLiteral("TEA product"));
    EXPECT_EQ(teaEntry.action, InventoryAuditAction::adjustment);
    EXPECT_EQ(teaEntry.delta, 3);
    EXPECT_EQ(teaEntry.previousQuantity, 5);
    EXPECT_EQ(teaEntry.newQuantity, 8);
    EXPECT_EQ(teaEntry.reason, std::optional<QString>(QStringLiteral("Customer return RT-1")));
    EXPECT_EQ(business().auditLog[1].productCode, QStringLiteral("MUG"));
    EXPECT_EQ(business().auditLog[2].productCode, QStringLiteral("OLD"));

    ASSERT_EQ(host.commands.size(), 1);
    const QueuedCommand& command = host.commands[0];
    EXPECT_EQ(command.type, QStringLiteral("stockAdjustment"));
    EXPECT_EQ(command.reason, QStringLiteral("Customer return RT-1"));
    // Four returned lines give two changes: the teas are merged and the gift card is left out.
    ASSERT_EQ(command.changes.size(), 2);
    const rt::Map teaChange = command.changes[0].asMap();
    EXPECT_EQ(teaChange.value(QStringLiteral("productCode")).asText(), QStringLiteral("TEA"));
    EXPECT_EQ(teaChange.value(QStringLiteral("shopDelta")).asInt(), 3);
    EXPECT_DOUBLE_EQ(teaChange.value(QStringLiteral("unitCost")).asDouble(), 5.0);
    // The command carries the products as they stand after the restock, and the same audit entries
    // that were stored locally, so both sides describe one change.
    EXPECT_EQ(command.products, (QList<Product>{tea(), mug()}));
    EXPECT_EQ(command.extras.optimisticAuditEntries,
              (QList<InventoryAuditEntry>{business().auditLog[0], business().auditLog[1]}));
    // 20 + 25 + 10 + 20: the gift card is refunded although it has no stock.
    EXPECT_EQ(host.messages.last().text, QStringLiteral("Return RT-1 completed. Refund $75.00."));
}

TEST_F(SaleReturnsTest, ReturnedUnitsGoBackToTheProductTheTillFindsByTheLinesCode) {
    // Writes `sale`, which has no returns of its own, over the stored one, so every round starts
    // with all units returnable. The first product is a decoy whose stock must stay at 1.
    const auto sellAndReturn = [&](const QList<ReceiptItem>& items, const QList<SaleReturnLine>& lines) {
        sale.receipt->items = items;
        editBusiness([&](BusinessWorkspace& b) {
            b.products = {product(QStringLiteral("SKU-000001"), 1, 3.0, {}),
                          product(testing_support::kTypedProductCode, 5, 3.0, {})};
            b.recentSales[1] = sale;
        });
        process(sale, record(lines));
        EXPECT_EQ(loadedSale().returns.size(), 1);
        EXPECT_EQ(business().products[0].stockQuantity, 1);
    };
    for (const testing_support::TypedCode& c : testing_support::kTypedCodes) {
        SCOPED_TRACE(c.typed.toStdString());
        editBusiness([&](BusinessWorkspace& b) { b.products = {product(testing_support::kTypedProductCode, 5, 3.0, {})}; });
        // Confirms first what the shop's own lookup makes of the typed code; the return below must
        // then reach the same verdict.
        ASSERT_EQ(business().productWithCode(c.typed) != nullptr, c.namesTheProduct);
        sellAndReturn({item(QStringLiteral("Soap"), c.typed, 2, 10.0, 4.0)}, {returnLine(0, 1)});
        // A match adds the unit to the 5 in stock. Without one the stock stays, yet the return was
        // still recorded.
        EXPECT_EQ(business().products[1].stockQuantity, c.namesTheProduct ? 6 : 5);
    }

    // Lines whose codes differ in case name one product: one restock of both,
    // at their weighted cost.
    host.commands.clear();
    sellAndReturn({item(QStringLiteral("Soap"), QStringLiteral("SKU-000002"), 2, 10.0, 4.0),
                   item(QStringLiteral("Soap"), QStringLiteral("sku-000002 "), 2, 10.0, 7.0)},
                  {returnLine(0, 1), returnLine(1, 2)});
    const Product& soap = business().products[1];
    // 1 + 2 units join the 5 in stock. Their cost is (1 × 4 + 2 × 7) / 3 = 6, in one layer behind
    // the legacy one, and one change is queued. The second code also ends in a space, which must
    // not split the product in two.
    EXPECT_EQ(soap.stockQuantity, 8);
    ASSERT_EQ(soap.costLayers.size(), 2);
    EXPECT_DOUBLE_EQ(soap.costLayers[1].unitCost, 6.0);
    EXPECT_EQ(soap.costLayers[1].remainingQuantity, 3);
    ASSERT_EQ(host.commands.size(), 1);
    EXPECT_EQ(host.commands[0].changes.size(), 1);
}

TEST_F(SaleReturnsTest, AProductGoneFromTheCatalogueIsNotRestockedButTheReturnIsRecorded) {
    editBusiness([&](BusinessWorkspace& b) { b.products.removeFirst(); });  // no tea any more
    process(sale, record({returnLine(0, 1), returnLine(1, 1)}));
    EXPECT_EQ(loadedSale().returns.size(), 1);
    // Only the mug is restocked and queued. The log holds its entry and the older one.
    ASSERT_EQ(host.commands.size(), 1);
    EXPECT_EQ(host.commands[0].changes.size(), 1);
    EXPECT_EQ(host.commands[0].products.size(), 1);
    EXPECT_EQ(business().auditLog.size(), 2);
}

TEST_F(SaleReturnsTest, AFailedSalePutsEverythingBackAndQueuesNoStock) {
    const BusinessWorkspace before = business();
    host.saveSucceeds = false;
    process(sale, record({returnLine(0, 2), returnLine(1, 1)}, QStringLiteral("RT-1")));
    EXPECT_EQ(host.savedRecords.size(), 1);  // it was tried
    // Compares the workspaces as maps, so sales, stock, layers and log are checked together
    // instead of one by one.
    EXPECT_TRUE(business().toMap() == before.toMap());
    EXPECT_TRUE(host.commands.isEmpty());
    EXPECT_TRUE(host.messages.isEmpty());  // the save reported its own failure

    // Saved, but the stock could not be queued: the return stays and the
    // cashier hears that the sync needs attention.
    host.saveSucceeds = true;
    host.queueThrows = true;
    process(sale, record({returnLine(0, 1)}, QStringLiteral("RT-2")));
    EXPECT_EQ(loadedSale().returns.size(), 1);
    // 5 + 1: the two teas of the failed RT-1 have left no trace in the stock.
    EXPECT_EQ(tea().stockQuantity, 6);
    EXPECT_EQ(host.messages.last().text,
              QStringLiteral("Return recorded locally, but cloud sync still needs attention."));

    host.messages.clear();
    // Queueing still fails, and the return before it was never queued. A further return must
    // nevertheless be recorded, with one warning of its own.
    process(sale, record({returnLine(1, 1)}, QStringLiteral("RT-3")));
    ASSERT_EQ(host.messages.size(), 1);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Return recorded locally, but cloud sync still needs attention."));
    EXPECT_EQ(loadedSale().returns.size(), 2);
}

}  // namespace

}  // namespace quorvel_app::pos
