/*
 * Checks the JSON that passes between the main window and the separate transaction window:
 * snapshots and feedback going out, actions coming in. The fixture keeps one shop and one live
 * sale in sessions; act() parses an action's text and applies it to them, and the tests then look
 * at the cart, the form, the messages and the count of pushed snapshots. Snapshots are built from
 * the same sessions and read back through the parser, so writer and reader are held to each other.
 * State builds up from one action to the next, so the order of calls within a fixture test
 * matters.
 */
#include "app/pos/transaction_window_messages.h"

#include "platform/runtime/json.h"
#include "tests/app/pos/sale_session_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorvel_app::pos {

namespace twm = transaction_window_messages;
namespace twp = transaction_window_protocol;

namespace {

// SaleFixture brings the state the tests share: sessions, the clock, the window and messages
// records, line() and soap(). GoogleTest builds a new object for each test, so the cart and form
// of one test do not reach the next.
class TransactionWindowMessagesTest : public ::testing::Test, public SaleFixture {
protected:
    // Sets up one customer and a single 16% tax before opening a sale, so the sale starts with
    // both in place and the tests have an active session at once.
    TransactionWindowMessagesTest() {
        Customer amina;
        amina.id = QStringLiteral("c1");
        amina.name = QStringLiteral("Amina");
        amina.phone = QStringLiteral("0700");
        editShop([&](BusinessWorkspace& b) { b.customers = {amina}; });
        editShop([&](BusinessWorkspace& b) { b.taxRates = {TaxRate{"VAT", 16}}; });
        sessions.createSaleSession(false);
    }

    // Applies an action written as JSON; the header keys of a real window are optional.
    twm::ActionFollowUp act(const QString& json) {
        // Text that does not parse fails the test here with the JSON in the message. The test
        // itself goes on, so the result is then none instead of a read of an empty optional.
        const std::optional<CashSalePopupAction> action = CashSalePopupAction::tryParse(json);
        EXPECT_TRUE(action.has_value()) << json.toStdString();
        return action ? twm::applyCashSalePopupAction(sessions, *action) : twm::ActionFollowUp::none;
    }

    // Gives the raw map with default options, for checks the parsed snapshot cannot make: which
    // kind a value has, how a time is written, whether a key is there at all. Building it has an
    // effect, as lines without an id get one.
    rt::Map snapshotMap() { return twm::buildCashSalePopupSnapshot(sessions, {}); }
};

// Builds a sale, writes it as JSON and reads it back. Two Soap at 200 make 400, the 10% discount
// leaves 360.0, 16% tax on that is 57.6, and the total is 417.6. The subtotal is thus after the
// line discount and before tax.
TEST_F(TransactionWindowMessagesTest, SnapshotRoundTrips) {
    ASSERT_TRUE(sessions.addProduct(soap(), 2));
    sessions.updateLineDiscount(line(0), 0, 10);
    sessions.editForm({.amountPaidText = QStringLiteral(" 500 ")});
    sessions.editForm({.section = CashSaleWindowSection::despatched});

    // The false for the light theme and the catalogue revision 7 come back as given. The USD
    // passed between them does not reach currencyDisplay, which still reads KES.
    const QString json = twm::buildCashSalePopupSnapshotJson(sessions, {false, "USD", 7});
    const std::optional<CashSalePopupSnapshot> read = CashSalePopupSnapshot::tryParse(json);
    ASSERT_TRUE(read.has_value()) << json.toStdString();
    EXPECT_EQ(read->businessName, "Corner Shop");
    EXPECT_FALSE(read->useLightTheme);
    EXPECT_EQ(read->currencyDisplay, "KES");
    EXPECT_EQ(read->customerCode, "CUST0001");
    EXPECT_EQ(read->amountPaidText, "500");
    EXPECT_EQ(read->amountPaid, 500.0);
    EXPECT_EQ(read->paymentMethod, "Cash Sale");
    EXPECT_EQ(read->sectionName, "despatched");
    EXPECT_EQ(read->cartItems, 2);
    EXPECT_DOUBLE_EQ(read->subtotal, 360.0);
    EXPECT_DOUBLE_EQ(read->tax, 57.6);
    EXPECT_DOUBLE_EQ(read->total, 417.6);
    ASSERT_EQ(read->taxes.size(), 1);
    EXPECT_EQ(read->taxes[0].name, "VAT");
    // The catalogue is not in it, only the revision it goes with.
    EXPECT_EQ(read->catalogueRevision, 7);
    ASSERT_EQ(read->customers.size(), 1);
    EXPECT_EQ(read->customers[0].phone, "0700");
    ASSERT_EQ(read->items.size(), 1);
    EXPECT_EQ(read->items[0].lineId, line(0).lineId);  // made now, kept on the line
    EXPECT_FALSE(read->items[0].lineId.isEmpty());
    EXPECT_EQ(read->items[0].quantity, 2);
    EXPECT_DOUBLE_EQ(read->items[0].total, 360.0);

    const rt::Map map = snapshotMap();
    EXPECT_EQ(map.value("sectionLabel").asText(), "Despatched");
    EXPECT_EQ(map.value("serviceCharge").kind(), rt::Value(0.0).kind());
    // The pattern is anchored at both ends, so it asks for exactly six digits after the seconds
    // and leaves no room for a zone suffix such as Z or an offset.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}$")
                    .match(map.value("updatedAt").asText())
                    .hasMatch())
        << map.value("updatedAt").asText().toStdString();
    EXPECT_EQ(map.value("saleDateLabel").asText(), SaleSessions::formatCashSaleDate(clock.now()));
    EXPECT_FALSE(map.contains("catalogItems"));
}

// replaceSoldSaleSession puts a new active sale in the sold one's place, and the figures handed to
// it ride along in the new sale's snapshots. Adding a product is what ends that here: the key is
// then left out of the map, not written as null.
TEST_F(TransactionWindowMessagesTest, TheSnapshotAfterASaleCarriesItUntilTheNextSaleStarts) {
    ASSERT_TRUE(sessions.addProduct(soap(), 1));
    const QString sold = sessions.activeSaleSessionId();
    sessions.replaceSoldSaleSession(sold, CompletedSale{.reference = QStringLiteral("A-250307-7KQ"),
                                                         .total = 232.0,
                                                         .amountPaid = 300.0,
                                                         .change = 68.0});
    std::optional<CashSalePopupSnapshot> read =
        CashSalePopupSnapshot::tryParse(twm::buildCashSalePopupSnapshotJson(sessions, {}));
    ASSERT_TRUE(read && read->completedSale);
    EXPECT_EQ(read->completedSale->reference, "A-250307-7KQ");
    EXPECT_EQ(read->completedSale->change, 68.0);
    EXPECT_EQ(read->completedSale->amountPaid, 300.0);
    EXPECT_FALSE(read->completedSale->credit);

    // Its receipt prints from the window by name.
    EXPECT_EQ(act(R"({"type": "printReceipt", "receiptReference": "A-250307-7KQ"})"), twm::ActionFollowUp::printReceipt);
    EXPECT_EQ(CashSalePopupAction::tryParse(R"({"type": "printReceipt", "receiptReference": "A-1"})")->fields.receiptReference,
              "A-1");

    EXPECT_EQ(act(R"({"type": "addProduct", "productCode": "TEA", "quantity": 1})"), twm::ActionFollowUp::none);
    read = CashSalePopupSnapshot::tryParse(twm::buildCashSalePopupSnapshotJson(sessions, {}));
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->completedSale.has_value());
    EXPECT_FALSE(snapshotMap().contains("completedSale"));
}

TEST(CashSalePopupSnapshotTest, ReadsDefaultsAndRejectsWrongKinds) {
    const auto empty = CashSalePopupSnapshot::tryParse("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->businessName, "Quorvel POS");
    EXPECT_EQ(empty->paymentMethod, "Cash");
    EXPECT_EQ(empty->currencyDisplay, "KES");
    EXPECT_EQ(empty->pricingType, PricingType::retail);

    // Shows what the reader puts right instead of refusing. Fractions are cut, not rounded: 2.9
    // becomes 2 and 3.7 becomes 3. A null customer name gives the default, the 1 among the items
    // is skipped so that one item is left, a tax without a name is called Tax, and the pricing
    // type bulk does not stop the read.
    const auto loose = CashSalePopupSnapshot::tryParse(
        R"({"cartItems": 2.9, "pricingType": "bulk", "customerName": null,
            "items": [1, {"quantity": 3.7, "pricingType": "wholesale"}], "taxes": [{}]})");
    ASSERT_TRUE(loose.has_value());
    EXPECT_EQ(loose->cartItems, 2);
    EXPECT_EQ(loose->customerName, "Cash Customer");
    ASSERT_EQ(loose->items.size(), 1);
    EXPECT_EQ(loose->items[0].quantity, 3);
    EXPECT_EQ(loose->items[0].pricingType, PricingType::wholesale);
    EXPECT_EQ(loose->taxes.value(0).name, "Tax");

    // Each of these makes the whole snapshot unreadable. One value of the wrong kind is enough,
    // even a level down: a quantity written as text inside an item sinks everything, while a bare
    // number in place of an item, as above, is skipped.
    for (const char* bad : {"", "   ", "[1]", "\"text\"", "{oops", R"({"isVisible": 1})", R"({"subtotal": "10"})",
                            R"({"customerName": 5})", R"({"items": {}})", R"({"updatedAt": 3})",
                            R"({"changeBalance": true})", R"({"items": [{"quantity": "2"}]})",
                            R"({"catalogueRevision": "1"})"})
        EXPECT_FALSE(CashSalePopupSnapshot::tryParse(bad).has_value()) << bad;
}

TEST(CashSalePopupActionTest, ReadsActionsAndRefusesOthers) {
    for (const char* bad : {"", "[]", "{}", R"({"type": ""})", R"({"type": 3})", "{oops"})
        EXPECT_FALSE(CashSalePopupAction::tryParse(bad).has_value()) << bad;
    // The fields keep what was sent: 12 reads as 12.0, the quantity 2.7 keeps its fraction, and an
    // empty lineId stays an empty text, distinct from one that was not sent. Cutting 2.7 to 2 and
    // passing over the empty id happen later, when an action is applied.
    const auto action = CashSalePopupAction::tryParse(
        R"({"type": "setQuantity", "customerName": "Amina", "amountPaid": 12, "lineId": "", "productCode": 7,
            "quantity": 2.7, "native": true, "autoPrintReceipt": false})");
    ASSERT_TRUE(action.has_value());
    EXPECT_EQ(action->type, twp::ActionType::setQuantity);
    const CashSalePopupActionFields& fields = action->fields;
    EXPECT_EQ(fields.customerName, "Amina");
    EXPECT_EQ(fields.amountPaid, 12.0);
    EXPECT_EQ(fields.lineId, "");
    EXPECT_EQ(fields.productCode, std::nullopt);  // wrong kind reads as missing
    EXPECT_EQ(fields.quantity, 2.7);
    EXPECT_EQ(fields.native, true);
    EXPECT_EQ(fields.autoPrintReceipt, false);
    EXPECT_EQ(fields.documentType, std::nullopt);

    // A newer window's type is read, with its fields, as one this version does not know.
    const auto unknown = CashSalePopupAction::tryParse(R"({"type": "splitBill", "customerName": "Bo"})");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->name, "splitBill");
    EXPECT_EQ(unknown->type, std::nullopt);
    EXPECT_EQ(unknown->fields.customerName, "Bo");
}

// The names are what an older window sends and reads: none may change.
TEST(TransactionWindowProtocolTest, NamesOnTheWireStayAsOlderWindowsSpeakThem) {
    // Walks the enum's values in their own order and compares the whole list, so a renamed, added,
    // removed or moved value fails here.
    QStringList actions;
    for (const twp::ActionType type : enumValues<twp::ActionType>()) actions.append(enumName(type));
    EXPECT_EQ(actions, QStringList({"syncDraft", "restore", "close", "minimize", "clearHeader", "newSale",
                                    "deleteLines", "addCustomer", "setPricingType", "setQuantity", "setUnitPrice",
                                    "setSelectedUnitPrice", "setSelectedDiscount", "setPaymentMethod", "addProduct",
                                    "checkout", "printReceipt"}));
    QStringList messages;
    for (const twp::Message message : enumValues<twp::Message>()) messages.append(enumName(message));
    EXPECT_EQ(messages, QStringList({"snapshot", "action", "feedback", "catalogue", "catalogueChanges",
                                     "catalogueRequest"}));
    for (const twp::WindowEvent event : enumValues<twp::WindowEvent>())
        EXPECT_EQ(enumName(twp::actionOf(event)), enumName(event));
}

// Compares the text as a whole, since a parsed copy would not show a change in number form. Fields
// that are not set, such as unitPrice, are left out and read back as empty, not as zero. The
// amount 0.0 and the percentage 5.0 keep their decimal, while the quantity 3.0 is written as 3.
TEST(TransactionWindowProtocolTest, AnActionIsWrittenInTheOrderOlderWindowsSentIt) {
    const QString json = twm::buildCashSalePopupActionJson(
        twp::ActionType::setSelectedDiscount,
        {.documentType = "Sales Order", .customerName = "Amina", .amountPaid = 0.0, .sentAt = "2026-01-02T10:00:00.000",
         .lineId = "SOAP-1", .productCode = "SOAP", .quantity = 3.0, .discountPercent = 5.0,
         .saleSessionId = "shop-sale-1"});
    EXPECT_EQ(json.toStdString(),
              R"({"type":"setSelectedDiscount","documentType":"Sales Order","customerName":"Amina","amountPaid":0.0,)"
              R"("sentAt":"2026-01-02T10:00:00.000","lineId":"SOAP-1","productCode":"SOAP","quantity":3,)"
              R"("discountPercent":5.0,"saleSessionId":"shop-sale-1"})");
    const std::optional<CashSalePopupAction> read = CashSalePopupAction::tryParse(json);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->type, twp::ActionType::setSelectedDiscount);
    EXPECT_EQ(read->fields.quantity, 3.0);
    EXPECT_EQ(read->fields.saleSessionId, "shop-sale-1");
    EXPECT_EQ(read->fields.unitPrice, std::nullopt);
}

TEST_F(TransactionWindowMessagesTest, FeedbackCarriesMessageAndLocalTime) {
    const rt::Map feedback =
        rt::json::decodeText(twm::buildCashSaleFeedbackJson("Tea is out of stock.", clock.now())).asMap();
    EXPECT_EQ(feedback.value("message").asText(), "Tea is out of stock.");
    EXPECT_EQ(feedback.value("sentAt").asText(), twm::messageTime(clock.now()));
    EXPECT_FALSE(feedback.value("sentAt").asText().endsWith('Z'));
}

TEST_F(TransactionWindowMessagesTest, LineActionsFindLinesByIdOrCode) {
    act(R"({"type": "addProduct", "productCode": "TEA", "quantity": 0})");
    act(R"({"type": "addProduct", "productCode": "SOAP", "quantity": 2.7})");
    ASSERT_EQ(sessions.cart().size(), 2);
    EXPECT_EQ(line(0).quantity, 1);
    EXPECT_EQ(line(1).quantity, 2);

    // An empty lineId falls back to the product code and sets Soap to 3. An id that is given but
    // matches no line does not fall back: the request for 1 below leaves the 3 alone, so a change
    // meant for a line that has gone cannot land on another line of that product.
    act(R"({"type": "setQuantity", "lineId": "", "productCode": "SOAP", "quantity": 3})");
    EXPECT_EQ(line(1).quantity, 3);
    act(R"({"type": "setQuantity", "lineId": "nope", "productCode": "SOAP", "quantity": 1})");
    EXPECT_EQ(line(1).quantity, 3);
    // A matching id decides alone: the code x fits no line in the cart, and Tea's price still
    // becomes 75.
    const QString teaId = sessions.ensureLineId(line(0));
    act(QStringLiteral(R"({"type": "setUnitPrice", "lineId": "%1", "productCode": "x", "unitPrice": 75})").arg(teaId));
    EXPECT_EQ(line(0).unitPrice, 75.0);
    messages.clear();
    // 9.3e18 is more than a signed 64-bit integer can hold (about 9.22e18), so a plain cast would
    // be undefined. Setting and adding both have to end in the stock message and leave the line at
    // 3.
    act(R"({"type": "setQuantity", "productCode": "SOAP", "quantity": 9.3e18})");
    act(R"({"type": "addProduct", "productCode": "SOAP", "quantity": 9.3e18})");
    EXPECT_EQ(messages, QStringList({"Only 5 Soap available.", "Only 5 Soap available."}));
    EXPECT_EQ(line(1).quantity, 3);
    act(R"({"type": "setQuantity", "productCode": "TEA", "quantity": 0})");
    ASSERT_EQ(sessions.cart().size(), 1);
    EXPECT_GE(window.snapshots, 6);
}

// Two lines of one product can stand in the cart when their pricing types differ: two retail Soap
// merge into one line of 2, and the wholesale one gets a line of its own.
TEST_F(TransactionWindowMessagesTest, LinesNamedInOneSnapshotGetDistinctIds) {
    ASSERT_TRUE(sessions.addProduct(soap()));
    ASSERT_TRUE(sessions.addProduct(soap()));
    act(R"({"type": "setPricingType", "pricingType": "wholesale"})");
    ASSERT_TRUE(sessions.addProduct(soap()));
    ASSERT_EQ(sessions.cart().size(), 2);
    const rt::List items = snapshotMap().value("items").asList();
    const QString secondId = items[1].asMap().value("lineId").asText();
    EXPECT_NE(items[0].asMap().value("lineId").asText(), secondId);
    // With SOAP on both lines the id is what tells them apart: the second goes to 3 and the first
    // stays at 2, which together are the 5 in stock.
    act(QStringLiteral(R"({"type": "setQuantity", "lineId": "%1", "productCode": "SOAP", "quantity": 3})")
            .arg(secondId));
    EXPECT_EQ(line(0).quantity, 2);
    EXPECT_EQ(line(1).quantity, 3);
}

// A discount for a product that is not in the cart first adds one unit and then discounts that
// line. If the unit is refused, the discount is dropped with it.
TEST_F(TransactionWindowMessagesTest, SelectedDiscountAddsOneUnitFirstUnlessRefused) {
    act(R"({"type": "setSelectedDiscount", "productCode": "TEA", "discountPercent": 5})");
    ASSERT_EQ(sessions.cart().size(), 1);
    EXPECT_EQ(line(0).quantity, 1);
    EXPECT_EQ(line(0).discountPercent, 5.0);
    EXPECT_EQ(messages.last(), "Discount applied to Tea.");

    // Takes Soap out of stock, so its unit cannot be added. The cart stays at the one Tea line,
    // and the stock message is the single one given, with no word of a discount.
    editShop([&](BusinessWorkspace& b) { b.products[0].stockQuantity = 0; });
    messages.clear();
    act(R"({"type": "setSelectedDiscount", "productCode": "SOAP", "discountAmount": 10})");
    EXPECT_EQ(sessions.cart().size(), 1);
    EXPECT_EQ(messages, QStringList{"Soap is out of stock."});

    act(R"({"type": "setSelectedUnitPrice", "productCode": "TEA", "unitPrice": 70})");
    EXPECT_EQ(line(0).unitPrice, 70.0);
}

// amountPaidAuto says that the amount follows the sale and not the cashier. A synced amount takes
// over when it is more than about half a cent from the current one, or when the window marks it as
// edited.
TEST_F(TransactionWindowMessagesTest, HeaderAmountHandsOverAtHalfACent) {
    sessions.editForm({.amountPaidText = QStringLiteral("100.00")});
    // 100.004 is 0.004 away from 100.00, under half a cent, so the amount stays automatic although
    // the text is stored as sent.
    act(R"({"type": "syncDraft", "amountPaidText": "100.004", "amountPaid": 100.004, "sectionName": "payment"})");
    EXPECT_TRUE(sessions.form().amountPaidAuto);
    EXPECT_EQ(sessions.form().section, CashSaleWindowSection::payment);
    EXPECT_EQ(sessions.form().amountPaidText, "100.004");

    // The current text is now 100.004, so 100.01 is 0.006 away and counts as the cashier's own. No
    // text was sent, so it is written from the number, and a sync without a section name puts the
    // section back to details.
    act(R"({"type": "syncDraft", "amountPaid": 100.01})");
    EXPECT_FALSE(sessions.form().amountPaidAuto);
    EXPECT_EQ(sessions.form().amountPaidText, "100.01");
    EXPECT_EQ(sessions.form().section, CashSaleWindowSection::details);

    // The amount sent equals the current one, so the difference is 0 and amountPaidEdited is what
    // switches the automatic amount off.
    sessions.editForm({.amountPaidAuto = true});
    act(R"({"type": "syncDraft", "amountPaidText": "100.01", "amountPaid": 100.01, "amountPaidEdited": true,
            "autoPrintReceipt": true, "customerName": " Amina "})");
    EXPECT_FALSE(sessions.form().amountPaidAuto);
    EXPECT_TRUE(sessions.autoPrintReceipt());
    EXPECT_EQ(sessions.activeSaleSession().customerName, "Amina");

    act(R"({"type": "setPaymentMethod", "paymentMethod": "M-Pesa"})");
    EXPECT_EQ(sessions.activeSaleSession().paymentMethod, PaymentMethod::mobileMoney);
    EXPECT_TRUE(sessions.form().amountPaidAuto);
    EXPECT_TRUE(sessions.form().amountPaidText.isEmpty());
}

TEST_F(TransactionWindowMessagesTest, ACardPaysTheTotalAndACreditSaleSaysHowItsDownPaymentIsPaid) {
    ASSERT_TRUE(sessions.addProduct(soap(), 2));
    act(R"({"type": "setPaymentMethod", "paymentMethod": "Card"})");
    // The window sends back the amount it was shown: the sale stays paid its total as it changes.
    CashSalePopupSnapshot shown = *CashSalePopupSnapshot::tryParse(twm::buildCashSalePopupSnapshotJson(sessions, {}));
    EXPECT_EQ(shown.amountPaid, shown.total);
    EXPECT_TRUE(shown.amountPaidText.isEmpty());
    // Sends the 464 of the older snapshot back along with the new quantity. It must not freeze as
    // a typed amount: with 3 Soap the total is 696, and the amount paid has to follow it.
    act(QStringLiteral(R"({"type": "setQuantity", "productCode": "SOAP", "lineId": "%1", "quantity": 3,
                          "amountPaidText": "", "amountPaid": %2})")
            .arg(line(0).lineId)
            .arg(shown.amountPaid));
    EXPECT_TRUE(sessions.form().amountPaidAuto);
    EXPECT_EQ(sessions.cashSaleAmountPaid(), sessions.total());
    EXPECT_GT(sessions.total(), shown.total);

    act(R"({"type": "setPaymentMethod", "paymentMethod": "Credit Sale"})");
    shown = *CashSalePopupSnapshot::tryParse(twm::buildCashSalePopupSnapshotJson(sessions, {}));
    EXPECT_EQ(shown.amountPaid, 0.0);
    EXPECT_EQ(shown.downPaymentMethod, "Cash");
    EXPECT_EQ(shown.mobileMoneyLabel, sessions.mobileMoneyLabel());
    act(R"({"type": "syncDraft", "amountPaidText": "100", "amountPaid": 100, "downPaymentMethod": "Card"})");
    EXPECT_EQ(sessions.activeSaleSession().downPaymentMethod, "Card");
    EXPECT_EQ(CashSalePopupSnapshot::tryParse(twm::buildCashSalePopupSnapshotJson(sessions, {}))->downPaymentMethod,
              "Card");
}

TEST_F(TransactionWindowMessagesTest, MinimizedWindowTakesOnlyRestoreCloseAndMinimize) {
    // The minimize comes marked as native, and window.hidden stays 0: the sale's state changes
    // without a call to hide the window. The native close at the end does bring the count to 1.
    act(R"({"type": "minimize", "native": true})");
    EXPECT_EQ(window.hidden, 0);
    EXPECT_TRUE(sessions.cashSaleWindowMinimized());

    const int pushed = window.snapshots;
    act(R"({"type": "addProduct", "productCode": "TEA"})");
    EXPECT_TRUE(sessions.cart().isEmpty());
    EXPECT_EQ(window.snapshots, pushed);

    act(R"({"type": "restore"})");
    EXPECT_EQ(sessions.activeSaleSession().state, SaleSessionState::active);
    EXPECT_TRUE(sessions.cashSaleWindowVisible());
    EXPECT_EQ(window.snapshots, pushed + 1);
    act(R"({"type": "restore"})");  // not minimized: ignored, no snapshot
    EXPECT_EQ(window.snapshots, pushed + 1);

    // Applying these actions does not carry them out; the result tells the caller which one to go
    // on with. applyPickedCustomer is then the step that puts the customer's code on the sale.
    EXPECT_EQ(act(R"({"type": "checkout"})"), twm::ActionFollowUp::checkout);
    EXPECT_EQ(act(R"({"type": "addCustomer", "newCustomerName": "Bo"})"), twm::ActionFollowUp::addCustomer);
    twm::applyPickedCustomer(sessions, "Bo", "c2");
    EXPECT_EQ(sessions.activeSaleSession().customerCode, "c2");

    act(R"({"type": "close", "native": true})");
    EXPECT_EQ(sessions.activeSaleSession().state, SaleSessionState::closed);
    EXPECT_EQ(window.hidden, 1);
}

TEST_F(TransactionWindowMessagesTest, ActionsForAnotherSaleAreRefusedButTheWindowCanStillLeave) {
    const QString shown = snapshotMap().value("saleSessionId").asText();
    ASSERT_EQ(shown, sessions.activeSaleSessionId());
    act(QStringLiteral(R"({"type": "addProduct", "productCode": "TEA", "saleSessionId": "%1"})").arg(shown));
    ASSERT_EQ(sessions.cart().size(), 1);

    // Another sale became active without the window hearing of it.
    clock.advance(std::chrono::milliseconds(3));
    sessions.createSaleSession(false);
    ASSERT_NE(sessions.activeSaleSessionId(), shown);
    messages.clear();
    const int pushed = window.snapshots;
    // Old and 999 are header values that the action would otherwise carry into the form. The
    // refusal has to come before the header is applied, or they would land on the new sale.
    EXPECT_EQ(act(QStringLiteral(R"({"type": "checkout", "customerName": "Old", "amountPaidText": "999",
                                     "saleSessionId": "%1"})").arg(shown)),
              twm::ActionFollowUp::none);
    EXPECT_EQ(messages, QStringList{twm::kStaleActionMessage});
    EXPECT_EQ(window.snapshots, pushed + 1);  // the window is shown the current sale
    EXPECT_TRUE(sessions.cart().isEmpty());
    EXPECT_EQ(sessions.form().customerName, "Cash Customer");
    EXPECT_TRUE(sessions.form().amountPaidText.isEmpty());

    // The close takes effect although it names the earlier sale, but its header is still left out:
    // the sale closes with Cash Customer and not with Old.
    act(QStringLiteral(R"({"type": "close", "native": true, "customerName": "Old", "saleSessionId": "%1"})").arg(shown));
    EXPECT_EQ(sessions.activeSaleSession().state, SaleSessionState::closed);
    EXPECT_EQ(sessions.activeSaleSession().customerName, "Cash Customer");
}

// The header counts even when the type is not known, so Bo arrives on the form. The product code
// adds nothing, and one snapshot goes back to the window.
TEST_F(TransactionWindowMessagesTest, AnUnknownActionTakesItsHeaderAndShowsTheSaleAgain) {
    const int pushed = window.snapshots;
    EXPECT_EQ(act(R"({"type": "splitBill", "customerName": "Bo", "productCode": "TEA"})"), twm::ActionFollowUp::none);
    EXPECT_EQ(sessions.form().customerName, "Bo");
    EXPECT_TRUE(sessions.cart().isEmpty());
    EXPECT_EQ(window.snapshots, pushed + 1);
}

// The cart holds a retail and a wholesale Soap line, and the action names just the code. The first
// line takes the 5%, even though the sale is now set to wholesale, and the second keeps its 20%.
TEST_F(TransactionWindowMessagesTest, CatalogueDiscountIsTheOneOfTheLineTheEditorChanges) {
    ASSERT_TRUE(sessions.addProduct(soap()));
    sessions.setActiveSalePricingType(PricingType::wholesale);
    ASSERT_TRUE(sessions.addProduct(soap()));
    sessions.updateLineDiscount(line(1), 0, 20);
    act(R"({"type": "setSelectedDiscount", "productCode": "SOAP", "discountPercent": 5})");
    EXPECT_EQ(line(0).discountPercent, 5.0);
    EXPECT_EQ(line(1).discountPercent, 20.0);
}

}  // namespace

}  // namespace quorvel_app::pos
