/*
 * Runs whole checkouts against real queue and cache files, with a fake host that records what the
 * cashier and the rest of the app are told. A checkout takes the active session's cart and form,
 * checks payment and stock, writes the sale to the outbox, and then updates the shop, replaces the
 * sold session and reports to the host. The tests either follow that path to its end or break one
 * step of it and check what must stay unchanged. Ids, receipt references and times come from a
 * seeded generator and a controlled clock, so a test can work out in advance what a checkout will
 * draw.
 */
#include "app/pos/checkout.h"

#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/pos/receipt_reference.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "tests/app/offline/full_disk_files.h"
#include "tests/app/pos/sale_session_fixture.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorvel_app::pos {

using offline::FileWorkspaceStore;
using offline::LocalSaleSubmission;

namespace {

using testing_support::runTask;
using offline::workspace_store_native::FileSystemException;
using offline::workspace_store_native::FileWorkspaceStore;
using offline::workspace_store_native::RealFileOperations;

// The cart as code and quantity per line, for comparing carts.
QStringList cartSummary(const QList<CartLine>& lines) {
    // Three teas at 80 give the text TEAx3@80. The list keeps the cart's line order, so two carts
    // with the same lines in another order compare as different.
    QStringList summary;
    for (const CartLine& line : lines)
        summary.append(QStringLiteral("%1x%2@%3").arg(line.product.productCode).arg(line.quantity).arg(line.unitPrice));
    return summary;
}

// The real file system, with writes that can be made to fail.
class SwitchableFiles final : public RealFileOperations {
public:
    // Throws before the real write starts, so a refused write leaves the file on disk as it was.
    // Whole-file writes and appends are separate operations, so both overrides have to check the
    // switch.
    void writeDurably(const QString& path, const offline::workspace_store_native::ByteSource& source) override {
        if (failWrites) throw FileSystemException(QStringLiteral("Disk full"), path);
        RealFileOperations::writeDurably(path, source);
    }
    bool appendDurably(const QString& path, qint64 expectedSize, const QByteArray& bytes) override {
        if (failWrites) throw FileSystemException(QStringLiteral("Disk full"), path);
        return RealFileOperations::appendDurably(path, expectedSize, bytes);
    }
    // Read at each write, so a test can turn failures on and off after the stores that share this
    // object have been built.
    bool failWrites = false;
};

// The checkout's host, and the notifier it tells the cashier through: its
// confirmations (with "Print") are kept apart from the other messages.
class FakeCheckoutHost final : public CheckoutHost, public Notifier {
public:
    // The spaces are deliberate: the receipt is expected to carry "Front printer" without them.
    QString printerLabel() const override { return QStringLiteral("  Front printer "); }
    bool canUseCloudPersistence() const override { return true; }
    void retryPendingWorkspaceSync() override { ++retries; }
    void registerPendingCheckout(const rt::List& audit, const QString& businessId, const rt::List& products,
                                 const rt::Map& sale) override {
        registered.append({audit, businessId, products, sale});
    }
    // Kept in its own list because checkout messages belong in showCashSaleMessage; the full sale
    // test expects this list to stay empty.
    void showMessage(const QString& text, const MessageOptions&) override {
        mainWindowOnly.append(text);
    }
    // A message with an action is a completed sale's confirmation and goes to floating together
    // with its button; one without is a refusal or an error and goes to messages.
    void showCashSaleMessage(const QString& text, const MessageOptions& options) override {
        if (!options.action) {
            messages.append(text);
            return;
        }
        floating.append(text);
        actionLabels.append(options.actionLabel);
        lastAction = options.action;
    }
    void printLastReceipt() override { ++lastReceiptPrints; }
    void receiptIssued(const ReceiptData& receipt) override { lastReceipt = receipt; }
    // Takes the receipt by value, as a coroutine should, so that it does not depend on the
    // caller's copy. It finishes at once and records only the reference.
    QCoro::Task<> printReceipt(ReceiptData receipt) override {
        printed.append(receipt.reference);
        co_return;
    }

    std::optional<ReceiptData> lastReceipt;

    struct Registration {
        rt::List audit;
        QString businessId;
        rt::List products;
        rt::Map sale;
    };
    QStringList messages, floating, actionLabels, mainWindowOnly, printed;
    std::function<void()> lastAction;
    int lastReceiptPrints = 0;
    QList<Registration> registered;
    int retries = 0;
    // Lets a test act in the middle of a checkout, between the queue write and the update of the
    // shop.
    std::function<void()> onQueued;  // when the sale queue's counts change
};

// The day counts from the epoch in UTC, turned into microseconds: 86,400 seconds times a million
// per day. A smaller day makes an older layer, and the older layer is used up first.
InventoryCostLayer layer(const QString& id, double unitCost, qint64 quantity, qint64 receivedDay) {
    InventoryCostLayer result;
    result.id = id;
    result.unitCost = unitCost;
    result.remainingQuantity = quantity;
    result.receivedAt = rt::DateTime::utc(receivedDay * 86'400'000'000LL);
    return result;
}

// Wires a Checkout to real stores in a temporary environment. The workspaces, sale sessions, clock
// and the soap and tea products come from SaleFixture.
class CheckoutTest : public ::testing::Test, public SaleFixture {
protected:
    CheckoutTest() {
        accounts::StaffAccess cashier;
        cashier.userId = QStringLiteral("cashier-1");
        cashier.ownerId = QStringLiteral("owner-1");
        cashier.name = QStringLiteral("Amina");
        session.signIn(cashier);
        syncStatus.setOffline(true);
        // The same id as the signed-in cashier's, since the outbox is told its user separately
        // from the session.
        outbox.setUserId(QStringLiteral("cashier-1"));
        QObject::connect(&outbox.countsSignal(), &offline::OutboxCountsSignal::changed, [this] {
            if (checkoutHost.onQueued) checkoutHost.onQueued();
        });
        // Six lamps are in stock but the layers cover 2 + 3 = 5, so one unit has no layer and is
        // costed at the purchase price of 90.
        Product lamp = stockedProduct("LAMP", "Lamp", 500.0, 6);
        lamp.purchasePrice = 90.0;
        lamp.costLayers = {layer("l1", 100.0, 2, 1), layer("l2", 120.0, 3, 2)};
        // Appended after soap and tea, so the lamp is product 2, the index that lamp() reads, and
        // products a test adds start at 3.
        editShop([&](BusinessWorkspace& b) { b.products.append(lamp); });
    }

    const Product& lamp() const { return shop().products[2]; }
    // Loads the queue through the outbox instead of looking at its counts, so the tests compare
    // the stored entries.
    QList<LocalSaleSubmission> queuedEntries() { return runTask(outbox.load()); }
    void checkout() { runTask(subject.checkout()); }

    testing_support::TempEnvironment environment;
    // Shared by the outbox and the cache, so failWrites stops both. A test that wants only one of
    // them to fail builds its own store.
    std::shared_ptr<SwitchableFiles> files = std::make_shared<SwitchableFiles>();
    offline::SaleOutbox outbox{clock, FileWorkspaceStore(files)};
    offline::WorkspaceCache cache{FileWorkspaceStore(files), clock};
    // The seed is repeated in the test that predicts a receipt reference; change both together.
    rt::SeededRandom random{11};
    FakeCheckoutHost checkoutHost;
    SessionState session;
    SyncStatus syncStatus;
    // Holds the collaborators the checkout works with, and the tests change those same objects
    // between presses. It is declared after them and before the subject because members are built
    // in declaration order.
    Checkout::Services services{workspaces, session, syncStatus, checkoutHost, clock, random};
    Checkout subject{services, checkoutHost, sessions, outbox, cache};
};

// Each refusal must give exactly one message and leave the cart, the sales and the queue as they
// were.
TEST_F(CheckoutTest, RefusalsLeaveTheCartAndSayWhy) {
    // An empty cart does nothing at all.
    checkout();
    EXPECT_TRUE(checkoutHost.messages.isEmpty());

    // Three teas at 80 make 240 due, so the 239.99 typed below is one cent short.
    ASSERT_TRUE(sessions.addProduct(tea(), 3));
    const QStringList cart = cartSummary(sessions.cart());

    // The flag tells whether the refusal moves the form to the payment section, which is expected
    // when the amount is at fault and not when the stock is.
    struct Case {
        std::function<void(CheckoutTest&)> arrange;
        QString message;
        bool paymentSection;
    };
    // The two stock rows type 1000, which covers the 240 due, so that the stock is the only reason
    // left to refuse. The negative amount is tried on a credit sale, where paying less than the
    // total is otherwise allowed.
    const QList<Case> cases{
        {[](CheckoutTest& t) { t.sessions.editForm({.amountPaidText = QString()}); }, "Amount received must cover the amount due.", true},
        {[](CheckoutTest& t) { t.sessions.editForm({.amountPaidText = QStringLiteral("239.99")}); }, "Amount received must cover the amount due.", true},
        {[](CheckoutTest& t) { t.sessions.editForm({.amountPaidText = QStringLiteral("abc")}); }, "Amount received must cover the amount due.", true},
        {[](CheckoutTest& t) {
             t.sessions.setPaymentMethod(PaymentMethod::creditSale);
             t.sessions.editForm({.amountPaidText = QStringLiteral("-5")});
         },
         "Amount received cannot be negative.", true},
        {[](CheckoutTest& t) {
             t.sessions.editForm({.amountPaidText = QStringLiteral("1000")});
             t.editShop([&](BusinessWorkspace& b) { b.products[1].stockQuantity = 2; });
         },
         "Only 2 Tea available.", false},
        {[](CheckoutTest& t) {
             t.sessions.editForm({.amountPaidText = QStringLiteral("1000")});
             t.editShop([&](BusinessWorkspace& b) { b.products.removeAt(1); });
         },
         "Tea is no longer in inventory.", false},
    };
    for (const Case& c : cases) {
        // The stock rows change or remove the tea. This copy is put back at the end of each round
        // so that the next row starts from the full shop.
        const QList<Product> products = shop().products;
        // Section and payment method are set back first; otherwise the payment section or the
        // credit method left by an earlier row could decide this row's result.
        sessions.editForm({.section = CashSaleWindowSection::details});
        sessions.setPaymentMethod(PaymentMethod::cashSale);
        c.arrange(*this);
        checkoutHost.messages.clear();
        checkout();
        EXPECT_EQ(checkoutHost.messages, QStringList{c.message});
        EXPECT_EQ(sessions.form().section == CashSaleWindowSection::payment, c.paymentSection) << c.message.toStdString();
        EXPECT_EQ(cartSummary(sessions.cart()), cart);
        // A flag left on after a refusal would report a checkout that is no longer running.
        EXPECT_FALSE(subject.checkoutInProgress());
        editShop([&](BusinessWorkspace& b) { b.products = products; });
    }
    EXPECT_TRUE(shop().recentSales.isEmpty());
    EXPECT_TRUE(queuedEntries().isEmpty());
}

// With 3 + 2 = 5 soaps in the cart and 4 in stock, neither line is too large alone; only their sum
// shows the shortage.
TEST_F(CheckoutTest, LinesOfOneProductAreCheckedTogetherAgainstTheStock) {
    // Cart edits check the sum; stock can still fall below it before the checkout.
    ASSERT_TRUE(sessions.addProduct(soap(), 3));
    // The other pricing type makes the next soap a second line instead of raising the quantity of
    // the first.
    sessions.setActiveSalePricingType(PricingType::wholesale);
    ASSERT_TRUE(sessions.addProduct(soap(), 2));
    ASSERT_EQ(sessions.cart().size(), 2);
    editShop([&](BusinessWorkspace& b) { b.products[0].stockQuantity = 4; });
    EXPECT_EQ(subject.cartAvailabilityIssue(), QStringLiteral("Only 4 Soap available."));
    editShop([&](BusinessWorkspace& b) { b.products[0].stockQuantity = 5; });
    EXPECT_EQ(subject.cartAvailabilityIssue(), std::nullopt);
}

// Both products have an empty code, so finding a product by its code would mix them up. Their
// different stock and costs reveal which one each line was sold, costed and deducted from.
TEST_F(CheckoutTest, ProductsWithoutACodeAreSoldCostedAndDeductedEachOnItsOwn) {
    Product alpha = stockedProduct("", "Alpha", 50.0, 4);
    alpha.costLayers = {layer("a", 10.0, 4, 1)};
    Product beta = stockedProduct("", "Beta", 70.0, 3);
    beta.costLayers = {layer("b", 30.0, 3, 1)};
    editShop([&](BusinessWorkspace& b) { b.products.append(alpha); });
    editShop([&](BusinessWorkspace& b) { b.products.append(beta); });
    ASSERT_TRUE(sessions.addProduct(shop().products[3], 2));
    ASSERT_TRUE(sessions.addProduct(shop().products[4], 1));
    // Exactly the total: 2 × 50 + 1 × 70.
    sessions.editForm({.amountPaidText = QStringLiteral("170")});
    checkout();

    ASSERT_EQ(shop().recentSales.size(), 1);
    // Alpha goes from 4 to 2 and beta from 3 to 2. Had both lines been taken from one product, the
    // other would still have its full stock.
    EXPECT_EQ(shop().products[3].stockQuantity, 2);
    EXPECT_EQ(shop().products[4].stockQuantity, 2);
    const QList<ReceiptItem>& items = shop().recentSales[0].receipt->items;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].unitCost, 10.0);
    EXPECT_EQ(items[1].unitCost, 30.0);
    EXPECT_EQ(items[1].productCode, "");
    // The changes follow the order of the cart, so beta's single unit is the second entry.
    const rt::List changes = queuedEntries()[0].payload.value("productChanges").asList();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[1].asMap().value("quantityDelta").asInt(), -1);
}

TEST_F(CheckoutTest, AnAmountEqualToTheTotalIsExactChange) {
    // 0.1 + 0.2 is not 0.3 in binary; the total counts cents, and the
    // cashier's "0.30" covers it.
    Product candy = stockedProduct("C1", "Candy", 0.1, 5);
    Product gum = stockedProduct("G1", "Gum", 0.2, 5);
    editShop([&](BusinessWorkspace& b) { b.products.append(candy); });
    editShop([&](BusinessWorkspace& b) { b.products.append(gum); });
    ASSERT_TRUE(sessions.addProduct(shop().products[3]));
    ASSERT_TRUE(sessions.addProduct(shop().products[4]));
    // Compared exactly on purpose. Adding the doubles gives slightly more than 0.3, and the typed
    // 0.30 would then fall short of the total.
    ASSERT_EQ(sessions.total(), 0.3);
    sessions.editForm({.amountPaidText = QStringLiteral("0.30")});
    checkout();
    EXPECT_TRUE(checkoutHost.messages.isEmpty());
    ASSERT_EQ(shop().recentSales.size(), 1);
    EXPECT_EQ(shop().recentSales[0].receipt->change, 0.0);
}

// Follows one cash sale through everything it touches: the queue entry, the shop, the sale
// sessions, the host, the cache and the summary shown afterwards.
TEST_F(CheckoutTest, QueuesFirstThenAppliesTheSale) {
    const qint64 before = shop().products[2].stockQuantity;
    ASSERT_TRUE(sessions.addProduct(lamp(), 2));
    ASSERT_TRUE(sessions.addProduct(tea(), 1));
    // The comma is accepted as a thousands separator, so this is 1200. Two lamps at 500 and one
    // tea at 80 make 1080, which leaves 120 as change.
    sessions.editForm({.amountPaidText = QStringLiteral("1,200")});
    const double total = sessions.total();
    ASSERT_DOUBLE_EQ(total, 1080.0);
    checkout();

    // Exactly one durable entry.
    const QList<LocalSaleSubmission> entries = queuedEntries();
    ASSERT_EQ(entries.size(), 1);
    const LocalSaleSubmission& entry = entries[0];
    EXPECT_EQ(entry.ownerId, "owner-1");
    EXPECT_EQ(entry.businessId, "shop");
    EXPECT_EQ(entry.status, SaleSyncStatus::pending);
    EXPECT_EQ(outbox.counts().unconfirmedIds, QSet<QString>{entry.saleId});
    EXPECT_EQ(outbox.counts().waiting, 1);
    // The long number is fixed because the clock is controlled; the six digits at the end are
    // random, so only their form is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^TW-1700000123456789-\\d{6}$")).match(entry.saleId).hasMatch());
    // Compared as a list, so the order of the keys counts as well as their names. A key that is
    // added, dropped or moved in the payload has to be changed here too.
    EXPECT_EQ(entry.payload.keys(),
              (QStringList{"cashierId", "terminalId", "occurredAt", "offlineAtCheckout", "summaryDate", "sale",
                           "saleDocumentId", "productChanges", "inventoryMovements"}));
    EXPECT_EQ(entry.payload.value("terminalId").asText(), "pos-cashier-1");
    EXPECT_EQ(entry.payload.value("summaryDate").asText(), "2023-11-14");
    EXPECT_EQ(entry.payload.value("saleDocumentId").asText(), entry.saleId);
    const rt::List changes = entry.payload.value("productChanges").asList();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].asMap().value("productCode").asText(), "LAMP");
    EXPECT_EQ(changes[0].asMap().value("quantityDelta").asInt(), -2);
    EXPECT_TRUE(changes[0].asMap().value("productId").asText().startsWith("pr-"));
    // Movements follow the cart: the lamp is first and the tea second, with its stock going from
    // 10 to 9.
    const rt::List movements = entry.payload.value("inventoryMovements").asList();
    ASSERT_EQ(movements.size(), 2);
    EXPECT_EQ(movements[1].asMap().value("productCode").asText(), "TEA");
    EXPECT_EQ(movements[1].asMap().value("previousQuantity").asInt(), 10);
    EXPECT_EQ(movements[1].asMap().value("newQuantity").asInt(), 9);

    // Applied: stock, cost layers, audit log, recent sales.
    ASSERT_FALSE(shop().recentSales.isEmpty());
    const SaleRecord& sale = shop().recentSales.first();
    ASSERT_TRUE(sale.receipt.has_value());
    const QString reference = sale.receipt->reference;
    EXPECT_EQ(sale.saleId, entry.saleId);
    EXPECT_EQ(sale.title, "Order " + reference);
    // Counts units and not lines: two lamps and one tea are 3 items on two lines.
    EXPECT_EQ(sale.subtitle, "Cash Sale • 3 items");
    EXPECT_DOUBLE_EQ(sale.receipt->amountPaid, 1200.0);
    EXPECT_DOUBLE_EQ(sale.receipt->change, 120.0);
    EXPECT_EQ(sale.receipt->cashier, "Amina");
    EXPECT_EQ(sale.receipt->printerLabel, "Front printer");
    EXPECT_EQ(sale.receipt->currencyCode, "KES");
    EXPECT_EQ(sale.receipt->footerMessage, "Thank you for shopping with us.");
    // The queue file holds date-times as text; the rest of the sale is as recorded.
    EXPECT_EQ(entry.payload.value("sale").asMap().value("title").asText(), sale.title);
    EXPECT_EQ(entry.payload.value("sale").asMap().value("receipt").asMap().value("reference").asText(), reference);
    EXPECT_EQ(lamp().stockQuantity, before - 2);
    EXPECT_EQ(tea().stockQuantity, 9);
    // One entry per product, each put at the front, so the order is the reverse of the cart's: the
    // tea at 0, the lamp at 1.
    ASSERT_EQ(shop().auditLog.size(), 2);
    EXPECT_EQ(shop().auditLog[0].productCode, "TEA");  // the last product's entry ends up first
    EXPECT_EQ(shop().auditLog[1].delta, -2);
    EXPECT_EQ(shop().auditLog[1].reason, "Completed sale " + reference);
    ASSERT_TRUE(checkoutHost.lastReceipt.has_value());
    EXPECT_EQ(checkoutHost.lastReceipt->reference, reference);

    // The sold session is replaced by an empty one.
    ASSERT_EQ(sessions.saleSessions().size(), 1);
    EXPECT_EQ(sessions.activeSaleSession().label, "Walk-in #002");
    EXPECT_TRUE(sessions.cart().isEmpty());
    EXPECT_FALSE(subject.checkoutInProgress());

    // Registered, saved locally without marking the cache pending, confirmed.
    ASSERT_EQ(checkoutHost.registered.size(), 1);
    // The host receives products as they are after the sale, so the lamp shows 6 - 2 = 4.
    EXPECT_EQ(checkoutHost.registered[0].products[0].asMap().value("stockQuantity").asInt(), 4);
    EXPECT_FALSE(checkoutHost.registered[0].audit[0].asMap().contains("documentId"));
    // The cache is read back from its file under the cashier's user id. The sale itself waits in
    // the outbox, which is why the cached workspace need not be marked as pending.
    const std::optional<offline::CachedWorkspaceSnapshot> cached = runTask(cache.load(QStringLiteral("cashier-1")));
    ASSERT_TRUE(cached.has_value());
    EXPECT_FALSE(cached->pendingSync);
    ASSERT_EQ(cached->businesses.size(), 1);
    EXPECT_EQ(cached->businesses[0].value("recentSales").asList().size(), 1);
    // The host is asked once to retry the sync, after the local save has gone through.
    EXPECT_EQ(checkoutHost.retries, 1);
    EXPECT_EQ(checkoutHost.floating,
              QStringList{"Checkout complete. Receipt " + reference +
                          " ready. Change due KES 120.00. The sale is saved locally and will sync automatically."});
    EXPECT_EQ(checkoutHost.actionLabels, QStringList{"Print"});
    EXPECT_TRUE(checkoutHost.printed.isEmpty());
    EXPECT_TRUE(checkoutHost.mainWindowOnly.isEmpty());  // the transaction window shows every message too
    // "Print" prints the last receipt, which is this sale's.
    checkoutHost.lastAction();
    EXPECT_EQ(checkoutHost.lastReceiptPrints, 1);

    // The next sale shows the completed one until its first item.
    const std::optional<CompletedSale> completed = sessions.completedSaleShown();
    ASSERT_TRUE(completed.has_value());
    EXPECT_EQ(completed->reference, reference);
    EXPECT_DOUBLE_EQ(completed->total, 1080.0);
    EXPECT_DOUBLE_EQ(completed->amountPaid, 1200.0);
    EXPECT_DOUBLE_EQ(completed->change, 120.0);
    EXPECT_FALSE(completed->credit);
    // The first item of the next sale ends the display of the completed one, and emptying the cart
    // again does not bring it back.
    ASSERT_TRUE(sessions.addProduct(tea(), 1));
    EXPECT_FALSE(sessions.completedSaleShown().has_value());
    sessions.deleteCashSaleLines();
    EXPECT_FALSE(sessions.completedSaleShown().has_value());  // gone for good once the next sale started
}

// A lamp at 500 with 100 paid leaves 400 owed. Since nothing is returned to the customer, the
// confirmation has no "Change due" part and the change is 0 instead of -400.
TEST_F(CheckoutTest, ACreditSaleConfirmsWithoutChangeAndShowsWhatIsOwed) {
    ASSERT_TRUE(sessions.addProduct(lamp(), 1));
    sessions.setPaymentMethod(PaymentMethod::creditSale);
    sessions.editForm({.amountPaidText = QStringLiteral("100")});
    checkout();
    ASSERT_EQ(shop().recentSales.size(), 1);
    const QString reference = shop().recentSales[0].receipt->reference;
    EXPECT_EQ(checkoutHost.floating, QStringList{"Checkout complete. Receipt " + reference +
                                                 " ready. The sale is saved locally and will sync automatically."});
    // A single unit is written as "1 item", without the plural.
    EXPECT_EQ(shop().recentSales[0].subtitle, "Credit Sale • 1 item");
    const std::optional<CompletedSale> completed = sessions.completedSaleShown();
    ASSERT_TRUE(completed.has_value());
    EXPECT_TRUE(completed->credit);
    EXPECT_DOUBLE_EQ(completed->amountPaid, 100.0);
    EXPECT_DOUBLE_EQ(completed->change, 0.0);
}

// Card, mobile money and bank transfer pay the exact amount: left empty, the
// total. A split payment is paid in parts the cashier adds up: its amount is
// asked for, as cash's is.
TEST_F(CheckoutTest, ASinglePaymentMethodIsPaidTheTotalUnlessAnotherAmountIsTyped) {
    // One row per method and typed text. For a refused row the test checks the message; for an
    // accepted one, the receipt's amount and change.
    struct Case {
        PaymentMethod method;
        QString typed;
        std::optional<double> paid;  // none: refused
    };
    // A lamp costs 500. A typed space counts as empty, so it also stands for the total where the
    // method allows that.
    const Case cases[] = {
        {PaymentMethod::card, "", 500},
        {PaymentMethod::mobileMoney, " ", 500},
        {PaymentMethod::bankTransfer, "", 500},
        {PaymentMethod::card, "600", 600},
        {PaymentMethod::card, "499.99", std::nullopt},
        {PaymentMethod::cashSale, "", std::nullopt},
        {PaymentMethod::splitPayment, "", std::nullopt},
        {PaymentMethod::splitPayment, "499.99", std::nullopt},
        {PaymentMethod::splitPayment, "500", 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.method).toStdString() + " '" + c.typed.toStdString() + "'");
        // Earlier rows have already sold lamps, so the check is one more sale than before. Five
        // rows succeed, which the six lamps in stock can cover.
        const qsizetype sold = shop().recentSales.size();
        ASSERT_TRUE(sessions.addProduct(lamp(), 1));
        sessions.setPaymentMethod(c.method);
        sessions.editForm({.amountPaidText = c.typed});
        // A refused row has no paid amount to compare with. What the form then reads is 0 for
        // empty text, or 499.99, the only amount typed in the refused rows.
        EXPECT_EQ(sessions.cashSaleAmountPaid(), c.paid.value_or(c.typed.trimmed().isEmpty() ? 0.0 : 499.99));
        checkoutHost.messages.clear();
        checkout();
        if (!c.paid) {
            EXPECT_EQ(checkoutHost.messages, QStringList{"Amount received must cover the amount due."});
            // A refusal keeps the cart. Without this the next row would hold two lamps and owe
            // 1000.
            sessions.deleteCashSaleLines();
            continue;
        }
        ASSERT_EQ(shop().recentSales.size(), sold + 1) << checkoutHost.messages.join("; ").toStdString();
        const ReceiptData& receipt = *shop().recentSales[0].receipt;
        EXPECT_EQ(receipt.amountPaid, *c.paid);
        // The 600 typed for a card gives 100 back; the rows that pay the exact amount give 0.
        EXPECT_EQ(receipt.change, *c.paid - 500);
        EXPECT_TRUE(receipt.downPaymentMethod.isEmpty());
    }
}

// The down payment's method has to reach the receipt, where it decides whether the money counts as
// cash: true for "Cash" and false for the other method.
TEST_F(CheckoutTest, ACreditSaleKeepsHowItsDownPaymentWasPaid) {
    for (const QString& method : {QStringLiteral("M-Pesa"), QStringLiteral("Cash")}) {
        ASSERT_TRUE(sessions.addProduct(lamp(), 1));
        sessions.setPaymentMethod(PaymentMethod::creditSale);
        sessions.editForm({.amountPaidText = QStringLiteral("100"), .downPaymentMethod = method});
        checkout();
        EXPECT_EQ(shop().recentSales[0].receipt->downPaymentMethod, method);
        EXPECT_EQ(shop().recentSales[0].receipt->paidInCash(), method == "Cash");
    }
    // Nothing paid down: no method to keep.
    ASSERT_TRUE(sessions.addProduct(lamp(), 1));
    // Each completed sale is followed by a new session, so no amount is carried over and this
    // credit sale has nothing paid down.
    sessions.setPaymentMethod(PaymentMethod::creditSale);
    checkout();
    EXPECT_TRUE(shop().recentSales[0].receipt->downPaymentMethod.isEmpty());
}

// Sells five of the six lamps, so the sale takes the uncovered unit, the whole first layer and
// part of the second.
TEST_F(CheckoutTest, CostsOldestLayersFirstAndPricesUncoveredStockAtPurchasePrice) {
    // Six in stock, five covered by layers: the uncovered unit is the oldest, at the purchase price.
    ASSERT_TRUE(sessions.addProduct(lamp(), 5));
    sessions.editForm({.amountPaidText = QStringLiteral("2500")});
    checkout();
    ASSERT_EQ(shop().recentSales.size(), 1);
    const ReceiptItem item = shop().recentSales[0].receipt->items.at(0);
    // One unit at 90, two at 100 and two at 120 make 530, which is 106 per unit over the five
    // sold.
    EXPECT_DOUBLE_EQ(item.unitCost.value(), (90.0 + 2 * 100.0 + 2 * 120.0) / 5);
    EXPECT_DOUBLE_EQ(item.unitPrice, 500.0);
    EXPECT_EQ(lamp().stockQuantity, 1);
    // The first layer is used up and removed. The second gave two of its three units, and the one
    // left matches the stock of 1.
    ASSERT_EQ(lamp().costLayers.size(), 1);
    EXPECT_EQ(lamp().costLayers[0].id, "l2");
    EXPECT_EQ(lamp().costLayers[0].remainingQuantity, 1);
}

// Predicts the reference the checkout will draw first, gives it to an existing sale, and expects
// the second draw instead.
TEST_F(CheckoutTest, DrawsAnotherReferenceWhenALoadedSaleHasIt) {
    rt::SeededRandom replay{11};
    const rt::DateTime instant = clock.now();
    // The result is dropped, but the draw is needed: a checkout draws the sale id before the
    // reference, and skipping it would put this generator out of step.
    receipt_reference::generateInternalSaleId(instant, replay);
    const QString taken = receipt_reference::generateReceiptReference(instant, replay);
    const QString next = receipt_reference::generateReceiptReference(instant, replay);
    ASSERT_NE(taken, next);
    SaleRecord old;
    old.receipt = ReceiptData{};
    old.receipt->reference = taken;
    // Replaces the list of sales, so the one that holds the taken reference is the only sale
    // loaded before the checkout.
    editShop([&](BusinessWorkspace& b) { b.recentSales = {old}; });

    ASSERT_TRUE(sessions.addProduct(tea(), 1));
    sessions.editForm({.amountPaidText = QStringLiteral("80")});
    checkout();
    ASSERT_EQ(shop().recentSales.size(), 2);
    EXPECT_EQ(shop().recentSales[0].receipt->reference, next);
}

// The queue write comes before the change to the shop, so when it fails there is nothing to undo
// and the cashier can press again.
TEST_F(CheckoutTest, AFailedQueueWriteChangesNothingAndCanBeRetried) {
    ASSERT_TRUE(sessions.addProduct(tea(), 2));
    sessions.setPaymentMethod(PaymentMethod::creditSale);  // empty amount: credit of the whole total
    // The whole shop as a map, so the comparison after the failure covers stock, sales and audit
    // log together.
    const rt::Map shopBefore = shop().toMap();
    const QStringList cart = cartSummary(sessions.cart());
    const QString session = sessions.activeSaleSessionId();

    files->failWrites = true;
    checkout();
    ASSERT_EQ(checkoutHost.messages.size(), 1);
    EXPECT_TRUE(checkoutHost.messages[0].startsWith("The sale could not be saved safely on this device: "));
    EXPECT_TRUE(checkoutHost.messages[0].contains("Disk full"));
    // The sale has left no trace: the shop, the cart and the session are the same, no receipt was
    // issued and the host has registered nothing.
    EXPECT_EQ(shop().toMap(), shopBefore);
    EXPECT_EQ(cartSummary(sessions.cart()), cart);
    EXPECT_EQ(sessions.activeSaleSessionId(), session);
    EXPECT_FALSE(subject.checkoutInProgress());
    EXPECT_FALSE(checkoutHost.lastReceipt.has_value());
    EXPECT_TRUE(outbox.counts().unconfirmedIds.isEmpty());
    EXPECT_TRUE(checkoutHost.registered.isEmpty());
    EXPECT_TRUE(checkoutHost.floating.isEmpty());
    // Writes are allowed again before the queue is read, and it must hold no entry from the failed
    // press.
    files->failWrites = false;
    EXPECT_TRUE(queuedEntries().isEmpty());

    // A second press runs the whole checkout again.
    checkout();
    ASSERT_EQ(queuedEntries().size(), 1);
    ASSERT_EQ(shop().recentSales.size(), 1);
    // The credit sale had no amount typed, so both are 0; the change does not become -160 for the
    // two teas.
    EXPECT_DOUBLE_EQ(shop().recentSales[0].receipt->amountPaid, 0.0);
    EXPECT_DOUBLE_EQ(shop().recentSales[0].receipt->change, 0.0);
    EXPECT_EQ(tea().stockQuantity, 8);
}

// Runs a cart and a service payment through two kinds of write failure. The retry must store the
// sale made at the first press, once, and not a second sale with a new id.
TEST_F(CheckoutTest, ASaveRefusedByAFullDiskSaysSoAndItsRetryIsTheSameOneSale) {
    auto disk = std::make_shared<offline::full_disk_files::FullDiskFiles>();
    offline::SaleOutbox diskOutbox{clock, FileWorkspaceStore(disk)};
    diskOutbox.setUserId(QStringLiteral("cashier-1"));
    // Shares the fixture's clock, generator, sessions, host and cache; only the queue is written
    // through the disk that can fill up.
    Checkout onDisk{services, checkoutHost, sessions, diskOutbox, cache};
    const ServiceSale massage{.businessId = QStringLiteral("shop"), .customerName = QStringLiteral("Wanjiru"),
                              .serviceName = QStringLiteral("Massage"), .amount = 1500.0};
    // The queue file exists: the next sale is an append to it.
    ASSERT_TRUE(runTask(onDisk.recordServiceSale(massage)).has_value());

    // The message depends on what was sold and not on how the write failed, so both faults share
    // one text per kind of sale.
    struct Case {
        const char* name;
        bool service;  // a spa service paid, else the cart
        std::function<void(offline::full_disk_files::FullDiskFiles&)> fault;
        QString message;
    };
    const QString cartMessage = QStringLiteral(
        "The sale could not be saved: this computer's disk is full. Free some space, then press Save again. "
        "Nothing was recorded.");
    const QString serviceMessage = QStringLiteral(
        "The sale could not be saved: this computer's disk is full. Free some space, then record this payment "
        "again. It was not recorded as a sale.");
    // The first fault leaves no room for new bytes. The second lets the sale be written and then
    // reports a failure, so the retry meets a queue that may already hold it.
    const auto noRoom = [](offline::full_disk_files::FullDiskFiles& d) { d.room = 0; };
    const auto lateFailure = [](offline::full_disk_files::FullDiskFiles& d) { d.failAfterAppend = true; };
    const Case cases[] = {
        {"cart, no room for the sale", false, noRoom, cartMessage},
        {"cart, the sale written but its append failed", false, lateFailure, cartMessage},
        {"service, no room for the sale", true, noRoom, serviceMessage},
        {"service, the sale written but its append failed", true, lateFailure, serviceMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written whole, without room after its records: the sale's append grows the file.
        runTask(diskOutbox.compact());
        // Read through the fixture's own outbox, so the count comes from the queue file and not
        // from what the failing outbox remembers.
        const qsizetype queuedBefore = queuedEntries().size();
        const qsizetype salesBefore = shop().recentSales.size();
        // The id and reference the first press draws.
        rt::SeededRandom replay = random;
        const rt::DateTime instant = clock.now().toLocal();
        // The generator above is a copy, so these draws do not advance the one the checkout uses.
        // They follow the checkout's order: the id first, then the reference.
        const QString saleId = receipt_reference::generateInternalSaleId(instant, replay);
        const QString reference = receipt_reference::generateReceiptReference(instant, replay);
        if (!c.service) {
            ASSERT_TRUE(sessions.addProduct(tea(), 1));
            sessions.editForm({.amountPaidText = QStringLiteral("80")});
        }
        // Gives both kinds of sale one result. Recording a service returns a value on success, but
        // checkout returns nothing, so for a cart a new entry in the shop's sales is the sign.
        const auto save = [&] {
            if (c.service) return runTask(onDisk.recordServiceSale(massage)).has_value();
            runTask(onDisk.checkout());
            return shop().recentSales.size() > salesBefore;
        };

        c.fault(*disk);
        checkoutHost.messages.clear();
        EXPECT_FALSE(save());
        EXPECT_EQ(checkoutHost.messages, QStringList{c.message});
        EXPECT_EQ(shop().recentSales.size(), salesBefore);

        // Space freed, a moment later, the cashier presses again.
        disk->room.reset();
        disk->failAfterAppend = false;
        // Moves the clock so that a sale built again at the retry would have a later time. The
        // checks below still expect the first press's instant.
        clock.advance(std::chrono::seconds(30));
        ASSERT_TRUE(save());
        const QList<LocalSaleSubmission> queued = queuedEntries();
        // One more entry and not two, even where the first press had already written the sale
        // before its append failed.
        ASSERT_EQ(queued.size(), queuedBefore + 1);
        EXPECT_EQ(queued.last().saleId, saleId);
        ASSERT_EQ(shop().recentSales.size(), salesBefore + 1);
        EXPECT_EQ(shop().recentSales[0].saleId, saleId);
        EXPECT_EQ(shop().recentSales[0].receipt->reference, reference);
        // The queue's sale and the shop's are one: the same receipt, made at the first press.
        const rt::Map queuedSale = queued.last().payload.value("sale").asMap();
        EXPECT_EQ(queuedSale.value("receipt").asMap().value("reference").asText(), reference);
        EXPECT_EQ(queued.last().createdAt.microsecondsSinceEpoch(), instant.microsecondsSinceEpoch());
        EXPECT_EQ(shop().recentSales[0].timestamp.microsecondsSinceEpoch(), instant.microsecondsSinceEpoch());
    }
    // Once saved, the same service paid again is a sale of its own.
    ASSERT_TRUE(runTask(onDisk.recordServiceSale(massage)).has_value());
    // The repeated payment has the same customer, service and amount, so a kept sale has to be
    // forgotten once it is saved, or this one would reuse its id.
    EXPECT_NE(shop().recentSales[0].saleId, shop().recentSales[1].saleId);
}

// Once the sale is in the queue, a failed cache save must not turn it into a failed checkout; only
// the wording of the confirmation and the sync retry change.
TEST_F(CheckoutTest, AFailedCacheSaveKeepsTheSaleQueuedAndSaysSo) {
    ASSERT_TRUE(sessions.addProduct(tea(), 1));
    sessions.editForm({.amountPaidText = QStringLiteral("100")});
    // Turned on so that the test can see the receipt still being printed after the failure.
    sessions.setAutoPrintReceipt(true);
    // The queue write goes through; only the cache's store fails its writes.
    auto failing = std::make_shared<SwitchableFiles>();
    failing->failWrites = true;
    offline::WorkspaceCache brokenCache{FileWorkspaceStore(failing), clock};
    Checkout broken{services, checkoutHost, sessions, outbox, brokenCache};
    runTask(broken.checkout());
    EXPECT_EQ(queuedEntries().size(), 1);
    EXPECT_EQ(shop().recentSales.size(), 1);
    // The sale is done and queued: the message says so, and the receipt prints.
    ASSERT_EQ(checkoutHost.floating.size(), 1);
    const QString reference = shop().recentSales[0].receipt->reference;
    // One tea at 80 paid with 100 makes the change in the text 20.00.
    EXPECT_EQ(checkoutHost.floating[0],
              "Checkout complete. Receipt " + reference + " is safe in the sale queue and will sync. Change due KES " +
                  QString::number(shop().recentSales[0].receipt->change, 'f', 2) +
                  ". This device's copy of the shop could not be saved; keep the app open so it can be saved again.");
    // No sync retry is requested when the cache could not be saved, unlike after a complete
    // checkout.
    EXPECT_EQ(checkoutHost.retries, 0);
    EXPECT_EQ(checkoutHost.printed.size(), 1);
}

// The business is fixed when the sale is queued. Switching to another one while the checkout is
// still running must not move the sale there.
TEST_F(CheckoutTest, TheSaleGoesToTheBusinessItWasQueuedFor) {
    BusinessWorkspace branch;
    branch.id = QStringLiteral("branch");
    // Has the same product code as the shop's tea but a stock of 50, so a deduction from the wrong
    // business would show up as 48.
    branch.products = {stockedProduct("TEA", "Tea", 80.0, 50)};
    QList<BusinessWorkspace> both = workspaces.businesses();
    both.append(branch);
    workspaces.setBusinesses(both);
    ASSERT_TRUE(sessions.addProduct(tea(), 2));
    sessions.editForm({.amountPaidText = QStringLiteral("160")});
    // The cashier switches business while the queue file is written.
    checkoutHost.onQueued = [&] { workspaces.setActiveBusinessId(QStringLiteral("branch")); };
    // The switch happens inside this call, when the outbox reports its new counts.
    checkout();
    EXPECT_EQ(tea().stockQuantity, 8);
    EXPECT_EQ(shop().recentSales.size(), 1);
    const BusinessWorkspace& branchNow = *workspaces.businessById(QStringLiteral("branch"));
    EXPECT_EQ(branchNow.products[0].stockQuantity, 50);
    EXPECT_TRUE(branchNow.recentSales.isEmpty());
    EXPECT_TRUE(sessions.cart().isEmpty());  // the branch's own, untouched session
    // Back at the shop, the sold cart is gone: it cannot be sold twice.
    workspaces.setActiveBusinessId(QStringLiteral("shop"));
    EXPECT_TRUE(sessions.cart().isEmpty());
}

// With nobody signed in the sale is not queued, registered or synced, but the shop still records
// it, the cashier gets a confirmation and the receipt prints.
TEST_F(CheckoutTest, WithoutASignedInUserTheSaleStaysInMemory) {
    session.signOut();
    sessions.setAutoPrintReceipt(true);
    ASSERT_TRUE(sessions.addProduct(tea(), 1));
    sessions.editForm({.amountPaidText = QStringLiteral("80")});
    checkout();
    EXPECT_EQ(shop().recentSales.size(), 1);
    EXPECT_TRUE(queuedEntries().isEmpty());
    EXPECT_TRUE(checkoutHost.registered.isEmpty());
    EXPECT_EQ(checkoutHost.retries, 0);
    ASSERT_EQ(checkoutHost.floating.size(), 1);
    EXPECT_EQ(checkoutHost.printed, QStringList{shop().recentSales[0].receipt->reference});
}

}  // namespace

}  // namespace quorvel_app::pos
