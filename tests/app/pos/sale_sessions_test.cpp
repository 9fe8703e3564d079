/*
 * Drives a cashier's sale sessions through a shared fixture: the tests open, dock, close and
 * replace sales, edit the cart and the header form, then read back states, totals and messages.
 * The fixture's hand-moved clock makes ids and order numbers exact, its window counts snapshots,
 * openings and hidings, and its message list holds what the cashier is told. Cart and form calls
 * act on the active session, so a sale is created before either is touched. Steps build on each
 * other, so moving one changes the figures expected further down. The CartLine tests check line
 * arithmetic and ids without a session.
 */
#include "tests/app/pos/sale_session_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel_app::pos {

namespace {

using State = SaleSessionState;

// The sale fixture is a plain base beside the gtest one, so a test can also build further
// SaleFixture objects of its own, as the checkout test does for each case.
class SaleSessionsTest : public ::testing::Test, public SaleFixture {};

TEST_F(SaleSessionsTest, SessionsAreNumberedPerBusinessFromTheClock) {
    // Nothing has been created yet, but reading the list already finds one closed, empty sale.
    const QList<SaleSession>& first = sessions.saleSessions();
    ASSERT_EQ(first.size(), 1);
    // The id is the business id, "-sale-" and the clock in microseconds. The label and customer
    // code come from a count kept per business, padded to three and four digits.
    EXPECT_EQ(first[0].id, "shop-sale-1700000123456789");
    EXPECT_EQ(first[0].label, "Walk-in #001");
    EXPECT_EQ(first[0].customerCode, "CUST0001");
    EXPECT_EQ(first[0].state, State::closed);
    // The order number takes the last six digits of the clock in milliseconds: 1700000123456 ends
    // in 123456.
    EXPECT_EQ(sessions.nextCashSaleOrderNumber(), "SO-123456");

    // The hidden window reuses the empty closed session.
    sessions.createSaleSession();
    ASSERT_EQ(sessions.saleSessions().size(), 1);
    EXPECT_EQ(sessions.activeSaleSession().state, State::active);
    EXPECT_TRUE(sessions.cashSaleWindowVisible());
    EXPECT_EQ(window.opened, 1);

    // While visible, every New Transaction opens a new session and docks the old one.
    clock.advance(std::chrono::milliseconds(1));
    sessions.createSaleSession();
    clock.advance(std::chrono::milliseconds(1));
    sessions.createSaleSession();
    const QList<SaleSession>& all = sessions.saleSessions();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1].label, "Walk-in #002");
    EXPECT_EQ(all[2].label, "Walk-in #003");
    // Two steps of one millisecond add 2000 microseconds to the first id: 123456789 becomes
    // 123458789.
    EXPECT_EQ(all[2].id, "shop-sale-1700000123458789");
    // The form and the session each hold the header, so both have to show the new customer code.
    EXPECT_EQ(sessions.form().customerCode, "CUST0003");
    EXPECT_EQ(sessions.activeSaleSession().customerCode, "CUST0003");
    EXPECT_EQ(sessions.minimizedSaleSessions().size(), 2);

    // Another business counts on its own; a logout starts every count again.
    BusinessWorkspace branch;
    branch.id = QStringLiteral("branch");
    activate(branch);
    EXPECT_EQ(sessions.saleSessions()[0].label, "Walk-in #001");
    // The shop still has its three sales at this point, so only the clear can bring its count back
    // to CUST0001.
    workspaces.setActiveBusinessId(QStringLiteral("shop"));
    sessions.clearAllSaleSessions();
    EXPECT_EQ(sessions.saleSessions()[0].customerCode, "CUST0001");
    // Sale 001 is there after the clear, so 998 more reach 999 and the next is the thousandth. The
    // padding is a least width: the label grows to four digits and nothing is cut off.
    for (int i = 0; i < 998; ++i) sessions.newSaleSession();
    const SaleSession thousandth = sessions.newSaleSession();
    EXPECT_EQ(thousandth.label, "Walk-in #1000");
    EXPECT_EQ(thousandth.customerCode, "CUST1000");
}

// A session has a state of its own, while the visible and minimized flags describe the one window
// that the sessions share. The moves here must change both together, and the counters show which
// of them also ask the window to do something.
TEST_F(SaleSessionsTest, LifeCycleMovesSessionsAndWindowFlags) {
    sessions.createSaleSession();
    const QString firstId = sessions.activeSaleSessionId();

    sessions.minimizeActiveTransaction();
    EXPECT_EQ(sessions.activeSaleSession().state, State::minimized);
    EXPECT_FALSE(sessions.cashSaleWindowVisible());
    EXPECT_TRUE(sessions.cashSaleWindowMinimized());
    EXPECT_EQ(window.snapshots, 1);
    EXPECT_EQ(window.hidden, 1);
    sessions.restoreActiveTransaction();
    sessions.minimizeActiveTransaction(false);  // the host minimized the window itself
    // Still the one hide from before: with false passed, the window is not told to do what the
    // host has already done.
    EXPECT_EQ(window.hidden, 1);

    EXPECT_TRUE(sessions.restoreActiveTransaction());
    EXPECT_EQ(sessions.activeSaleSession().state, State::active);
    EXPECT_TRUE(sessions.cashSaleWindowVisible());
    EXPECT_FALSE(sessions.cashSaleWindowMinimized());
    EXPECT_FALSE(sessions.restoreActiveTransaction());  // only a minimized session restores

    // A closed session with a cart stays, but is not reused.
    ASSERT_TRUE(sessions.addProduct(tea()));
    sessions.closeCashSaleWindow();
    EXPECT_EQ(sessions.activeSaleSession().state, State::closed);
    EXPECT_FALSE(sessions.cashSaleWindowVisible() || sessions.cashSaleWindowMinimized());
    sessions.createSaleSession(false);  // same microsecond as the first: the id still differs
    ASSERT_EQ(sessions.saleSessions().size(), 2);
    // The clock has not moved since the first sale, so the id would end in 789 again; it goes on
    // to 790 instead. Sessions are activated by id, so two alike could not be told apart.
    EXPECT_EQ(sessions.saleSessions()[1].id, "shop-sale-1700000123456790");

    // The dock brings the first back with its cart and header.
    sessions.editForm({.customerName = QStringLiteral("  Amina ")});
    sessions.activateSaleSession(firstId);
    EXPECT_EQ(sessions.activeSaleSessionId(), firstId);
    EXPECT_EQ(sessions.cart().size(), 1);
    EXPECT_EQ(sessions.saleSessions()[1].state, State::minimized);
    // The name is trimmed and follows the label after a bullet; a sale whose customer was not
    // named shows the label alone.
    EXPECT_EQ(sessions.saleSessions()[1].displayName(), "Walk-in #002 \u2022 Amina");
    EXPECT_EQ(sessions.saleSessions()[0].displayName(), "Walk-in #001");
}

TEST_F(SaleSessionsTest, CartLeftActiveByABusinessSwitchGoesToTheDockOnNewTransaction) {
    // A sale with a cart is open in the window; the cashier switches to a
    // branch and closes the window there, which clears the shared flags.
    // The shop also holds an empty closed sale, left by a window closed on it.
    sessions.createSaleSession();
    ASSERT_TRUE(sessions.addProduct(tea()));
    const QString openSale = sessions.activeSaleSessionId();
    // The window is in view, so this docks the first sale and opens a second one. Closing it at
    // once leaves the empty closed session that is reused further down.
    sessions.createSaleSession();
    sessions.closeCashSaleWindow();
    // Puts the sale with the cart back in the window, so its state is active when the business
    // changes.
    sessions.activateSaleSession(openSale);
    BusinessWorkspace branch;
    branch.id = QStringLiteral("branch");
    activate(branch);
    sessions.createSaleSession();
    // The window flags are shared by the businesses, but session states are kept per business:
    // this close clears the flags and leaves the shop's sale marked active.
    sessions.closeCashSaleWindow();
    workspaces.setActiveBusinessId(QStringLiteral("shop"));
    ASSERT_EQ(sessions.activeSaleSessionId(), openSale);

    // Back in the shop, New Transaction reuses the empty closed session and
    // the cart of the first sale is parked in the dock, not left unreachable.
    sessions.createSaleSession(false);
    EXPECT_NE(sessions.activeSaleSessionId(), openSale);
    const QList<SaleSession> docked = sessions.minimizedSaleSessions();
    ASSERT_EQ(docked.size(), 1);
    EXPECT_EQ(docked[0].id, openSale);
    EXPECT_EQ(docked[0].lines.size(), 1);
    // Counted over the states themselves: a second active sale would be neither the one in the
    // window nor in the dock list, and the cashier could not get back to it.
    const auto active = std::count_if(sessions.saleSessions().cbegin(), sessions.saleSessions().cend(),
                                      [](const SaleSession& s) { return s.state == State::active; });
    EXPECT_EQ(active, 1);
}

// The new sale takes the place of the sold one, and its state follows the shared flags as they
// stand: a minimized window gives a minimized sale, one in view an active sale, and neither flag a
// closed one.
TEST_F(SaleSessionsTest, NextSessionAfterCheckoutTakesItsStateFromTheWindowFlags) {
    struct Case {
        bool visible, minimized;
        State expected;
    };
    for (const Case& c : {Case{false, true, State::minimized}, Case{true, false, State::active},
                          Case{false, false, State::closed}}) {
        // A fixture per case starts the numbering and the window flags afresh, so the sold sale is
        // 001 and its successor 002 each time.
        SaleFixture f;
        f.sessions.createSaleSession(false);
        ASSERT_TRUE(f.sessions.addProduct(f.tea()));
        // Kept as a copy, since the session it names is gone after the replacement.
        const QString sold = f.sessions.activeSaleSessionId();
        if (c.visible) f.sessions.restoreActiveTransaction();
        if (c.minimized) f.sessions.minimizeActiveTransaction(false);
        if (!c.visible && !c.minimized) f.sessions.closeCashSaleWindow();
        ASSERT_EQ(f.sessions.cashSaleWindowVisible(), c.visible);
        ASSERT_EQ(f.sessions.cashSaleWindowMinimized(), c.minimized);
        f.clock.advance(std::chrono::milliseconds(5));
        // The steps above differ by case and may push snapshots too, so only the pushes made by
        // the replacement are counted.
        const int pushed = f.window.snapshots;
        f.sessions.replaceSoldSaleSession(sold);
        // A window in view gets the next sale at once, so the next scan lands in it.
        EXPECT_EQ(f.window.snapshots - pushed, c.visible ? 1 : 0);
        ASSERT_EQ(f.sessions.saleSessions().size(), 1);
        const SaleSession& next = f.sessions.activeSaleSession();
        EXPECT_NE(next.id, sold);
        // The number of the sold sale is not given out again, though its session has left the
        // list.
        EXPECT_EQ(next.label, "Walk-in #002");
        EXPECT_EQ(next.state, c.expected);
        EXPECT_TRUE(next.lines.isEmpty());
        EXPECT_EQ(f.sessions.form().customerCode, "CUST0002");
    }
}

// Saving turns the typed text into session values and loading turns them back into text, so a
// round trip tidies what the cashier wrote.
TEST_F(SaleSessionsTest, FormSavesTrimmedAndLoadsWithFreshOrderNumberAndTwoDecimals) {
    sessions.createSaleSession(false);
    // A reference to the live form, so later loads and clears show through it.
    const CashSaleForm& form = sessions.form();
    sessions.editForm({.customerName = QStringLiteral("   "),
                       .orderNumber = QString(),
                       .invoiceReference = QStringLiteral(" INV-9 "),
                       .amountPaidText = QStringLiteral(" 1,234.5 "),
                       .amountPaidAuto = false});
    const SaleSession& saved = sessions.activeSaleSession();
    // A name made of blanks counts as none and gets the default.
    EXPECT_EQ(saved.customerName, "Cash Customer");
    EXPECT_EQ(saved.invoiceReference, "INV-9");
    // The blanks around the number and the grouping comma are dropped before it is read, so
    // 1,234.5 gives 1234.5.
    EXPECT_DOUBLE_EQ(saved.amountPaid, 1234.5);

    clock.advance(std::chrono::milliseconds(7));
    sessions.loadActiveSaleSessionDetails();
    // Written anew from the saved number: the comma does not come back and the second decimal is
    // filled in.
    EXPECT_EQ(form.amountPaidText, "1234.50");
    EXPECT_EQ(form.orderNumber, "SO-123463");  // no saved number: a fresh one each load

    sessions.editForm({.amountPaidText = QStringLiteral("abc")});
    // Text that is no number counts as nothing paid.
    EXPECT_EQ(sessions.cashSaleAmountPaid(), 0.0);

    sessions.editForm({.customerName = QStringLiteral("Amina"),
                       .invoiceReference = QStringLiteral("X"),
                       .section = CashSaleWindowSection::payment});
    // Clearing drops what the cashier entered and goes back to the details section, but it is
    // still the same sale, so the customer code stays.
    sessions.clearCashSaleHeaderForm();
    EXPECT_EQ(form.customerName, "Cash Customer");
    EXPECT_EQ(form.customerCode, "CUST0001");
    EXPECT_TRUE(form.invoiceReference.isEmpty());
    EXPECT_TRUE(form.amountPaidAuto);
    EXPECT_EQ(form.section, CashSaleWindowSection::details);
    EXPECT_EQ(messages.last(), "Cash sale header cleared.");
}

// The gross is 200 x 3 = 600. Ten percent takes 60 off and leaves 540. An amount counts per unit,
// so 50 takes 150 off and leaves 450. With both set the result is 540 again: the percentage goes
// before the amount.
TEST(CartLineTest, ArithmeticOfDiscounts) {
    struct Case {
        double unitPrice;
        qint64 quantity;
        double percent, amount, total;
    };
    // The bounds: 250 off a unit of 200 is cut to 200, so the line stops at 0, and -5 counts as no
    // discount, so the price is not raised.
    for (const Case& c : {Case{200, 3, 10, 0, 540}, Case{200, 3, 0, 50, 450}, Case{200, 3, 0, 250, 0},
                          Case{200, 3, 0, -5, 600}, Case{200, 3, 10, 50, 540}, Case{0.1, 3, 0, 0, 0.1 * 3}}) {
        CartLine line;
        line.unitPrice = c.unitPrice;
        line.quantity = c.quantity;
        line.discountPercent = c.percent;
        line.discountAmount = c.amount;
        EXPECT_DOUBLE_EQ(line.total(), c.total) << c.unitPrice << " " << c.percent << " " << c.amount;
        // The discount must be the one really taken: for 250 off 200 it is 600, not 750, or gross,
        // discount and total would not add up.
        EXPECT_DOUBLE_EQ(line.grossTotal() - line.discount(), line.total());
    }
}

// The id is built from the product code and the number passed to the first copyWith. The original
// gets it as well as the copy, or the two would count as different lines.
TEST(CartLineTest, LineIdIsMadeOnceAndKeptByCopies) {
    CartLine line;
    line.product.productCode = QStringLiteral("SOAP");
    const CartLine copy = line.copyWith({.quantity = 4}, 42);
    EXPECT_EQ(copy.lineId, "SOAP-42");
    EXPECT_EQ(line.lineId, "SOAP-42");
    // An id that exists goes before the new number, so 99 is ignored.
    EXPECT_EQ(CartLine(copy).copyWith({}, 99).lineId, "SOAP-42");
    EXPECT_EQ(copy.quantity, 4);
}

// Soap has a stock of 5. A line whose price was edited no longer merges with soap at the catalogue
// price, but the stock limit counts both lines together.
TEST_F(SaleSessionsTest, AddingMergesSameLineAndChecksStockAcrossLines) {
    sessions.createSaleSession(false);
    ASSERT_TRUE(sessions.addProduct(soap()));
    ASSERT_TRUE(sessions.addProduct(soap()));
    ASSERT_EQ(sessions.cart().size(), 1);
    EXPECT_EQ(sessions.cart()[0].quantity, 2);

    sessions.updateUnitPrice(line(0), 190);
    ASSERT_TRUE(sessions.addProduct(soap(), 2));
    ASSERT_EQ(sessions.cart().size(), 2);  // a new line at the catalogue price

    messages.clear();
    // The cart holds 2 at 190 and 2 at 200, so two more would make 6.
    EXPECT_FALSE(sessions.addProduct(soap(), 2));
    // value(0) gives an empty string when there is no message, so a missing one fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(messages.value(0), "Only 5 Soap available.");
    sessions.updateQuantity(line(1), 3);  // 3 + 2 = 5
    EXPECT_EQ(sessions.cart()[1].quantity, 3);
    // 4 + 2 = 6 is over the stock, so the line stays at 3.
    sessions.updateQuantity(line(1), 4);
    EXPECT_EQ(sessions.cart()[1].quantity, 3);
    EXPECT_EQ(messages.last(), "Only 5 Soap available.");
    EXPECT_EQ(sessions.cartItems(), 5);
}

TEST_F(SaleSessionsTest, AddingIsRefusedWithoutPriceOrStock) {
    sessions.createSaleSession(false);
    struct Case {
        Product product;
        // No value means retail, which the loop falls back to.
        std::optional<PricingType> pricing;
        QString message;
    };
    // Tea is handed in at price 0 and refused for it, so the price is taken from the product
    // passed in. GONE is handed in with a stock of 10 and still counts as out of stock, so that
    // figure is not the one that decides.
    const Case cases[] = {
        {stockedProduct("TEA", "Tea", 80, 10), PricingType::wholesale, "Tea does not have a saved wholesale price."},
        {stockedProduct("TEA", "Tea", 0, 10), std::nullopt, "Tea does not have a saved retail price."},
        {stockedProduct("GONE", "Gone", 10, 10), std::nullopt, "Gone is out of stock."},
    };
    for (const Case& c : cases) {
        sessions.setActiveSalePricingType(c.pricing.value_or(PricingType::retail));
        messages.clear();
        EXPECT_FALSE(sessions.addProduct(c.product));
        // The whole list is compared: one refusal gives one message, and no second reason follows
        // it.
        EXPECT_EQ(messages, QStringList{c.message});
    }
    // Tea stands at index 1 of the shop's catalogue and Soap at 0; the tests that edit products by
    // position depend on this order.
    editShop([&](BusinessWorkspace& b) { b.products[1].stockQuantity = 0; });
    sessions.setActiveSalePricingType(PricingType::retail);
    EXPECT_FALSE(sessions.addProduct(tea()));
    EXPECT_EQ(messages.last(), "Tea is out of stock.");
    // A quantity of zero reports failure and leaves no empty line in the cart.
    EXPECT_FALSE(sessions.addProduct(soap(), 0));
    EXPECT_TRUE(sessions.cart().isEmpty());

    // Wholesale lines are priced from the bulk price and kept apart from retail ones.
    sessions.setActiveSalePricingType(PricingType::wholesale);
    ASSERT_TRUE(sessions.addProduct(soap()));
    sessions.setActiveSalePricingType(PricingType::retail);
    ASSERT_TRUE(sessions.addProduct(soap()));
    ASSERT_EQ(sessions.cart().size(), 2);
    EXPECT_EQ(sessions.cart()[0].unitPrice, 150.0);
    EXPECT_EQ(sessions.cart()[0].pricingType, PricingType::wholesale);
    EXPECT_EQ(sessions.cart()[1].unitPrice, 200.0);
}

// Raising a quantity needs the catalogue for the stock, removing a line does not. The cashier can
// therefore still take out a product that was deleted meanwhile.
TEST_F(SaleSessionsTest, QuantityZeroRemovesEvenWithoutCatalogueProduct) {
    sessions.createSaleSession(false);
    ASSERT_TRUE(sessions.addProduct(tea()));
    ASSERT_TRUE(sessions.addProduct(soap()));
    editShop([&](BusinessWorkspace& b) { b.products.removeFirst(); });  // soap leaves the catalogue
    sessions.updateQuantity(line(1), 2);
    EXPECT_EQ(messages.last(), "Soap is no longer in inventory.");
    EXPECT_EQ(sessions.cart()[1].quantity, 1);
    sessions.updateQuantity(line(1), 0);
    ASSERT_EQ(sessions.cart().size(), 1);
    EXPECT_EQ(sessions.cart()[0].product.name, "Tea");

    // A line that has gone meanwhile is left alone.
    const CartLine stale = line(0);
    sessions.deleteCashSaleLines();
    // The copy still says one Tea; updating by it must not bring the deleted line back.
    sessions.updateQuantity(stale, 1);
    EXPECT_TRUE(sessions.cart().isEmpty());
}

TEST_F(SaleSessionsTest, PriceAndDiscountEditsAreValidated) {
    sessions.createSaleSession(false);
    ASSERT_TRUE(sessions.addProduct(soap(), 3));
    // NaN compares false with everything and infinity is greater than zero, so a plain test for
    // zero or less would let both through.
    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        messages.clear();
        sessions.updateUnitPrice(line(0), bad);
        EXPECT_EQ(messages, QStringList{"Enter a valid price greater than zero."});
    }
    EXPECT_EQ(line(0).unitPrice, 200.0);

    struct Case {
        double amount, percent;
        bool valid;
    };
    // The line is 3 x 200. An amount of 250 is over the unit price and 101 is over a full
    // percentage, so both are refused. The valid case comes last because the figures below are
    // read from it.
    for (const Case& c : {Case{250, 0, false}, Case{-1, 0, false}, Case{0, 101, false}, Case{0, std::nan(""), false},
                          Case{0, 10, true}}) {
        messages.clear();
        sessions.updateLineDiscount(line(0), c.amount, c.percent);
        EXPECT_EQ(messages.value(0),
                  c.valid ? "Discount applied to Soap." : "Enter a valid discount for Soap.");
    }
    // Ten percent of 600 is 60, which leaves 540.
    EXPECT_DOUBLE_EQ(line(0).discount(), 60.0);
    EXPECT_DOUBLE_EQ(line(0).total(), 540.0);

    sessions.updateLineDiscount(line(0), 180, 0);
    // 180 was allowed under a price of 200 but is more than 120, so it is lowered too. The total
    // is then 3 x (120 - 120) = 0 and not below zero.
    sessions.updateUnitPrice(line(0), 120);  // the amount discount is cut to the new price
    EXPECT_EQ(line(0).discountAmount, 120.0);
    EXPECT_DOUBLE_EQ(line(0).total(), 0.0);
}

TEST_F(SaleSessionsTest, TaxesAreExclusiveAndEachOnTheWholeSubtotal) {
    sessions.createSaleSession(false);
    editShop([&](BusinessWorkspace& b) { b.products[1].sellingPrice = 100.0; });
    ASSERT_TRUE(sessions.addProduct(tea(), 10));
    EXPECT_EQ(sessions.tax(), 0.0);
    EXPECT_EQ(sessions.total(), 1000.0);

    editShop([&](BusinessWorkspace& b) { b.taxRates = {TaxRate{"VAT", 16}, TaxRate{"Levy", 2}}; });
    const QList<ConfiguredTax> taxes = sessions.configuredTaxes();
    ASSERT_EQ(taxes.size(), 2);
    EXPECT_EQ(taxes[0], (ConfiguredTax{"VAT", 16, 160}));
    // The levy is 2 % of 1000. Charged on the sum with VAT, 1160, it would be 23.20.
    EXPECT_EQ(taxes[1], (ConfiguredTax{"Levy", 2, 20}));
    EXPECT_EQ(sessions.total(), 1180.0);

    // Each figure in cents: 10 x 10.005 is 100.05, 16 % of it 16.008 is 16.01 tax.
    sessions.updateUnitPrice(line(0), 10.005);
    editShop([&](BusinessWorkspace& b) { b.taxRates = {TaxRate{"VAT", 16}}; });
    EXPECT_EQ(sessions.subtotal(), 100.05);
    EXPECT_EQ(sessions.tax(), 16.01);
    EXPECT_EQ(sessions.total(), 116.06);
    sessions.editForm({.amountPaidText = QStringLiteral("100")});
    // 100 paid towards 116.06: a negative balance is what the customer still owes.
    EXPECT_EQ(sessions.cashSaleChangeBalance(), -16.06);
    // A currency without minor units rounds to whole units.
    editShop([&](BusinessWorkspace& b) { b.currency = QStringLiteral("UGX"); });
    // The cart was not touched, so the change of currency alone turns 100.05 into 100 and 16.01
    // into 16.
    EXPECT_EQ(sessions.subtotal(), 100.0);
    EXPECT_EQ(sessions.tax(), 16.0);
}

// amountPaidAuto decides what a cart change does to the amount. While it is true the text is
// emptied, since it was meant for the old total; once false, the text stays until something sets
// the flag back.
TEST_F(SaleSessionsTest, AmountPaidStaysWithTheCashierUntilReset) {
    sessions.createSaleSession(false);
    const CashSaleForm& form = sessions.form();
    sessions.editForm({.amountPaidText = QStringLiteral("500")});
    ASSERT_TRUE(sessions.addProduct(tea()));  // under program control: emptied
    EXPECT_TRUE(form.amountPaidText.isEmpty());

    sessions.editForm({.amountPaidText = QStringLiteral("500"), .amountPaidAuto = false});
    ASSERT_TRUE(sessions.addProduct(tea()));
    sessions.updateQuantity(line(0), 3);
    sessions.updateUnitPrice(line(0), 90);
    EXPECT_EQ(form.amountPaidText, "500");

    sessions.refreshAmountPaidForSaleType(true);  // a change of payment method
    EXPECT_TRUE(form.amountPaidAuto);
    EXPECT_TRUE(form.amountPaidText.isEmpty());

    sessions.editForm({.amountPaidText = QStringLiteral("500"), .amountPaidAuto = false});
    // Deleting the lines also ends the cashier's hold on the amount, as the sale it was typed for
    // is gone.
    sessions.deleteCashSaleLines();
    EXPECT_TRUE(form.amountPaidAuto);
    EXPECT_TRUE(form.amountPaidText.isEmpty());
    EXPECT_EQ(messages.last(), "Current sale lines deleted.");
    sessions.deleteCashSaleLines();
    EXPECT_EQ(messages.last(), "There are no sale lines to delete.");
}

TEST_F(SaleSessionsTest, LabelsAndDates) {
    EXPECT_EQ(SaleSessions::formatCashSaleDate(rt::DateTime::fromLocalFields(2025, 3, 7, 12)), "07 / 03 / 2025");
    EXPECT_EQ(SaleSessions::paymentMethodFromLabel("M-Pesa"), PaymentMethod::mobileMoney);
    EXPECT_EQ(SaleSessions::paymentMethodFromLabel("Bank Transfer"), PaymentMethod::bankTransfer);
    // The lower-case text matches no label, and the result is empty rather than a default method.
    EXPECT_EQ(SaleSessions::paymentMethodFromLabel("cash sale"), std::nullopt);
    editShop([&](BusinessWorkspace& b) { b.location = QStringLiteral("Kenya"); });
    // Location and time zone both point to Kenya before the label is read; mobile money goes by
    // M-Pesa there.
    editShop([&](BusinessWorkspace& b) { b.timeZone = QStringLiteral("Africa/Nairobi"); });
    EXPECT_EQ(sessions.paymentMethodLabel(PaymentMethod::mobileMoney), "M-Pesa");
    EXPECT_EQ(sessions.paymentMethodLabel(PaymentMethod::cashSale), "Cash Sale");
    // A currency of blanks counts as not set, so the one passed in is shown.
    editShop([&](BusinessWorkspace& b) { b.currency = QStringLiteral("  "); });
    EXPECT_EQ(sessions.displayCurrency("UGX"), "UGX");
}

TEST_F(SaleSessionsTest, DeletedProductsLeaveEveryOpenCartOfTheirBusinessOnly) {
    // The shop has a docked sale with soap and tea and an active one with soap
    // (two lines, one at another price); a branch sells soap too.
    sessions.createSaleSession(false);
    ASSERT_TRUE(sessions.addProduct(soap()));
    ASSERT_TRUE(sessions.addProduct(tea()));
    const QString docked = sessions.activeSaleSessionId();
    sessions.minimizeActiveTransaction(false);
    sessions.createSaleSession(false);
    ASSERT_TRUE(sessions.addProduct(soap()));
    // At 190 this line no longer matches the catalogue price, so the next soap gets a line of its
    // own and the removal has to find both.
    sessions.updateUnitPrice(line(0), 190);
    ASSERT_TRUE(sessions.addProduct(soap()));
    ASSERT_EQ(sessions.cart().size(), 2);
    sessions.editForm({.amountPaidAuto = false});
    // With the flag false a cart change would keep the 400; the removal must drop it all the same.
    sessions.editForm({.amountPaidText = QStringLiteral("400")});

    BusinessWorkspace branch;
    branch.id = QStringLiteral("branch");
    // The same code as the shop's soap, so a removal that went by code alone would empty this cart
    // too.
    branch.products = {stockedProduct("SOAP", "Soap", 200.0, 5)};
    activate(branch);
    sessions.createSaleSession(false);
    ASSERT_TRUE(sessions.addProduct(branch.products[0]));
    workspaces.setActiveBusinessId(QStringLiteral("shop"));

    const int snapshotsBefore = window.snapshots;
    // Taken while the catalogue still has soap, because the removal needs the product after it has
    // gone from there.
    Product deleted = soap();
    editShop([&](BusinessWorkspace& b) { b.products.removeFirst(); });
    // Taking a product out of the catalogue leaves the carts as they are; this call clears them,
    // for the business named.
    sessions.removeDeletedProducts(shop().id, {deleted});

    EXPECT_TRUE(sessions.cart().isEmpty());
    EXPECT_TRUE(sessions.form().amountPaidText.isEmpty()) << "the amount typed for the old total is dropped";
    EXPECT_EQ(window.snapshots, snapshotsBefore + 1) << "the transaction window must see the cart without it";
    for (const SaleSession& session : sessions.saleSessions()) {
        if (session.id != docked) continue;
        ASSERT_EQ(session.lines.size(), 1);
        EXPECT_EQ(session.lines[0].product.productCode, "TEA");
    }
    activate(branch);
    EXPECT_EQ(sessions.cart().size(), 1) << "another business's catalogue still has it";

    // A product in no cart changes nothing and pushes nothing.
    workspaces.setActiveBusinessId(QStringLiteral("shop"));
    sessions.removeDeletedProducts(shop().id, {stockedProduct("SALT", "Salt", 50.0, 3)});
    // Still the one push: switching to the branch and back added none either.
    EXPECT_EQ(window.snapshots, snapshotsBefore + 1);
}

}  // namespace

}  // namespace quorvel_app::pos
