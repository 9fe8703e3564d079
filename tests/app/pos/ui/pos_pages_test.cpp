/*
 * Drives the point of sale pages and dialogs by filling in fields and submitting them, then reads
 * back the texts and records they produce. The tests share a fixture that signs in an owner and
 * loads two sales, a part-paid credit sale and a settled cash sale, so expected amounts trace back
 * to those records. Pages are built from the fixture's page context and follow the workspace,
 * while the sale dialogs are handed a record and a money formatter. Where a page is already open,
 * the event loop runs between a workspace edit and the next look at the page.
 */
#include "app/pos/point_of_sale.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/sales_history.h"
#include "app/pos/ui/customers_page.h"
#include "app/pos/ui/point_of_sale_page.h"
#include "app/pos/ui/pos_pages.h"
#include "app/pos/ui/sale_dialogs.h"
#include "app/pos/ui/sales_history_page.h"
#include "app/page_contract/page_context.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/local_time_zone.h"
#include "tests/support/run_task.h"
#include "tests/support/tab_order.h"
#include "tests/support/temp_environment.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

namespace quorvel_app::pos {

using namespace ui;
using testing_support::runTask;

namespace {

// Fixed to two decimals with no digit grouping, so 1250 reads "KES 1250.00". The sale dialogs get
// this function as their formatter, and the texts expected from them follow its output.
QString money(double amount) { return QStringLiteral("KES ") + QString::number(amount, 'f', 2); }

// Receipt lines, subtotal and tax stay at 2 × 100, 200 and 32 whatever total is passed in. A
// refund worked out from them is therefore the same for the credit sale and the cash sale.
SaleRecord sale(const QString& id, const QString& reference, const QString& method, double total, double paid,
                qint64 micros) {
    SaleRecord s;
    s.saleId = id;
    s.title = QStringLiteral("Order ") + reference;
    s.subtitle = method + QStringLiteral(" • 2 items");
    s.amount = total;
    s.timestamp = rt::DateTime::utc(micros);
    ReceiptData r;
    r.reference = reference;
    r.paymentMethod = method;
    r.cashier = QStringLiteral("Ann");
    r.customerName = QStringLiteral("Bob");
    r.items = {ReceiptItem{.name = QStringLiteral("Soap"), .quantity = 2, .unitPrice = 100.0,
                           .productCode = QStringLiteral("SOAP")}};
    r.subtotal = 200.0;
    r.tax = 32.0;
    r.total = total;
    r.amountPaid = paid;
    s.receipt = r;
    return s;
}

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The state is given pointers to the clock and the random source, so both must stand above it, and
// the context is made from the finished state.
class PosPagesTest : public ::testing::Test {
protected:
    PosPagesTest() : state(environmentFor(clock, random)) {
        state.session().signIn(accounts::StaffAccess::owner(QStringLiteral("owner-1"), QStringLiteral("o@x.com"),
                                                  QStringLiteral("Olu")));
        // The newer sale goes first, so row 0 is the credit sale with 232 − 100 = 132 still due
        // and row 1 is the cash sale paid in full. Tests address the sales by these positions.
        state.workspaces().editActive(kAllRecordKinds, [](BusinessWorkspace& b) {
            b.recentSales = {sale("S-2", "R-2", "Credit Sale", 232.0, 100.0, 1'765'659'000'000'000),
                             sale("S-1", "R-1", "Cash Sale", 1250.0, 1250.0, 1'765'600'000'000'000)};
        });
    }
    static HomeEnvironment environmentFor(rt::Clock& clock, rt::RandomSource& random) {
        HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        return env;
    }
    // Looks the sale up again on each call, so it shows the workspace as it is now. Tests that
    // need a snapshot, or a variant to edit, copy the result into a SaleRecord of their own.
    const SaleRecord& loaded(int row) { return state.workspaces().activeBusiness()->recentSales[row]; }

    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock{1'765'700'000'000'000};
    rt::SeededRandom random{3};
    QuorvelHomePageState state;
    PageContext context = homePageContext(state);
};

TEST_F(PosPagesTest, CompletedTransactionsSearchAndSummary) {
    ui::PointOfSalePage page(context);
    ui::CompletedSalesModel& model = page.salesModel();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, ui::CompletedSalesModel::Receipt), Qt::DisplayRole).toString(), "R-2");
    struct Case {
        QString query;
        int rows;
    };
    // Surrounding spaces and letter case do not count: "  r-1 " finds R-1 and "CREDIT" finds the
    // credit sale. "ann" is the cashier on both receipts and keeps both rows. An amount is found
    // with or without its decimals.
    for (const Case& c : {Case{"  r-1 ", 1}, Case{"1250", 1}, Case{"1250.00", 1}, Case{"CREDIT", 1},
                          Case{"ann", 2}, Case{"nothing", 0}}) {
        page.searchField()->setText(c.query);
        EXPECT_EQ(model.rowCount(), c.rows) << c.query.toStdString();
    }
    page.searchField()->clear();
    // Asks the matcher directly, without the page, for the one-decimal spelling of the same 1250.
    EXPECT_TRUE(sales_history::matchesCompletedSearch(loaded(1), QStringLiteral("1250.0")));
    // Gives queued page updates their turn before the pills are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.pillTexts()[0], "2 completed");
    EXPECT_EQ(page.pillTexts()[2], "0 open");
    EXPECT_EQ(page.pillTexts()[3], "Printer offline");

    // A sale parked in the dock shows there and comes back from it.
    state.pos().saleSessions().createSaleSession(false);
    // The second session takes over as the active sale and sends the first to the dock. That is
    // why two sessions give one chip, and why the chip carries number 001.
    state.pos().saleSessions().createSaleSession(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(page.dockChips().size(), 1);
    EXPECT_EQ(page.dockChips()[0]->accessibleName(), "Walk-in #001 · 0 items · KES 0.00");

    // Emptying the list under an open page must bring up the placeholder text without the page
    // being built again.
    state.workspaces().editActive(kAllRecordKinds, [](BusinessWorkspace& b) { b.recentSales.clear(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(page.emptyLabel()->text(), "Completed transactions will appear here.");
}

TEST_F(PosPagesTest, SalesHistoryShowsLocalDatesAndCreditState) {
    ui::SalesHistoryPage page(context);
    ASSERT_EQ(page.model().rowCount(), 2);
    // The badge shows what is still owed, 232 − 100 = 132, not the sale's total. The metric below
    // repeats 132 because the cash sale adds nothing to the outstanding credit.
    const QString creditRow = page.model().data(page.model().index(0, ui::SalesHistoryModel::Badges), Qt::DisplayRole).toString();
    EXPECT_EQ(creditRow, "Due KES 132.00");
    EXPECT_EQ(page.metricTexts(), (QStringList{"Transactions: 2", "Credit Outstanding: KES 132.00"}));

    // Held in UTC, shown in local time: 22:30 UTC is the next day in Nairobi.
    testing_support::LocalTimeZone zone("Africa/Nairobi");
    // A copy, so the changed timestamp stays out of the workspace.
    SaleRecord late = loaded(1);
    late.timestamp = rt::DateTime::fromUtcFields(2025, 3, 6, 22, 30);
    // Three hours ahead of UTC, 22:30 on 6 March becomes 01:30 on 7 March. The text puts the day
    // before the month.
    EXPECT_EQ(sales_history::historyDate(late), "07/03/2025");
    // The record is the same and only the zone changes, so the date has to be worked out at the
    // time of the call.
    zone.set("UTC");
    EXPECT_EQ(sales_history::historyDate(late), "06/03/2025");
}

TEST_F(PosPagesTest, CreditPaymentDialogAcceptsOnlyUpToTheBalance) {
    const SaleRecord credit = loaded(0);
    // The limits tried below all hang on this balance, so the test stops here if it is different.
    ASSERT_DOUBLE_EQ(credit.creditOutstanding(), 132.0);
    ui::CreditPaymentDialog dialog(credit, {"Cash", "M-Pesa", "Card", "Bank Transfer"}, money);
    EXPECT_EQ(dialog.windowTitle(), "Record payment • R-2");
    // Empty, non-numeric, zero, negative and infinite input is refused, and so is 132.006, which
    // lies 0.006 above the balance and so beyond the half cent allowed. Each refusal leaves the
    // entry unset and gives the same message with the accepted range.
    for (const QString& bad : {QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-5"),
                               QStringLiteral("132.006"), QStringLiteral("Infinity")}) {
        dialog.amountField()->setText(bad);
        dialog.submit();
        EXPECT_FALSE(dialog.entry().has_value()) << bad.toStdString();
        EXPECT_EQ(dialog.errorText(), "Enter an amount from 0.01 to KES 132.00.") << bad.toStdString();
    }
    dialog.amountField()->setText("132.004");  // within half a cent of the balance
    dialog.methodField()->setCurrentText("M-Pesa");
    dialog.referenceField()->setText(" QX1 ");
    dialog.submit();
    ASSERT_TRUE(dialog.entry().has_value());
    // The amount is kept as typed and is not cut back to 132.00, although it is slightly above the
    // balance.
    EXPECT_DOUBLE_EQ(dialog.entry()->amount, 132.004);
    EXPECT_EQ(dialog.entry()->method, "M-Pesa");
    // The spaces around the typed reference are dropped.
    EXPECT_EQ(dialog.entry()->reference, "QX1");
}

TEST_F(PosPagesTest, RecordingAPaymentAppendsToTheSaleAsLoadedNow) {
    // Copied before the other payment arrives, so this record goes on showing a balance of 132
    // with no later payments.
    const SaleRecord dialogCopy = loaded(0);
    // A payment merged in from another terminal while the dialog was open.
    CreditPaymentRecord other;
    other.id = QStringLiteral("CP-other");
    other.amount = 100.0;
    state.workspaces().editActive(kAllRecordKinds, [&](BusinessWorkspace& b) { b.recentSales[0].creditPayments.append(other); });

    // 132 would fit the dialog's stale copy, but the loaded sale now owes 232 − 100 − 100 = 32.
    // The check has to use the loaded sale, or the customer would be charged twice for the same
    // debt.
    CreditPaymentRecord tooMuch;
    tooMuch.id = QStringLiteral("CP-1");
    tooMuch.amount = 132.0;
    runTask(state.pos().pointOfSale().recordCreditPayment(dialogCopy, tooMuch));
    EXPECT_EQ(loaded(0).creditPayments.size(), 1);  // the balance is 32 now: refused

    // Keeps the id of the refused payment, which was not stored, and lowers the amount to exactly
    // what is left.
    CreditPaymentRecord rest = tooMuch;
    rest.amount = 32.0;
    // The stale copy is passed again. It serves to identify the sale, and the payment must land
    // beside the one already merged in instead of replacing the list with the copy's empty one.
    runTask(state.pos().pointOfSale().recordCreditPayment(dialogCopy, rest));
    ASSERT_EQ(loaded(0).creditPayments.size(), 2);
    EXPECT_EQ(loaded(0).creditPayments[0].id, "CP-other");
    EXPECT_TRUE(loaded(0).isCreditSettled());
}

TEST_F(PosPagesTest, ReturnDialogSelectsWithinWhatIsLeftAndSharesTheTax) {
    ui::ReturnItemsDialog dialog(loaded(1), state.pos().saleReturns(), money);
    EXPECT_EQ(dialog.windowTitle(), "Return items • R-1");
    // With each quantity still at 0 there is nothing to return, so the dialog reports an error and
    // gives no result.
    dialog.completeReturn();
    EXPECT_EQ(dialog.errorText(), "Select at least one item to return.");
    QComboBox* quantity = dialog.quantityField(0);
    ASSERT_NE(quantity, nullptr);
    EXPECT_EQ(quantity->count(), 3);  // 0, 1, 2
    // The inventory handling, label and choice, shows only for a line being returned.
    const auto handlingShown = [&] {
        QStringList shown;
        // The dialog is not shown in this test, so isVisible would be false for each child.
        // isVisibleTo tells whether a part would appear once the dialog itself is shown.
        for (QWidget* part : dialog.findChildren<QWidget*>())
            if (part->isVisibleTo(&dialog) && (part == dialog.dispositionField(0) ||
                                               (qobject_cast<QLabel*>(part) &&
                                                static_cast<QLabel*>(part)->text() == "Inventory handling")))
                shown << part->metaObject()->className();
        // Sorted so that the expected text does not depend on the order in which the children were
        // created.
        shown.sort();
        return shown.join(", ");
    };
    EXPECT_EQ(handlingShown(), "");
    // Index 1 means a quantity of 1. Choosing it reveals the handling choice and also clears the
    // earlier error.
    quantity->setCurrentIndex(1);
    EXPECT_EQ(handlingShown(), "QComboBox, QLabel");
    EXPECT_TRUE(dialog.errorText().isEmpty());
    EXPECT_EQ(dialog.refundText(), "KES 116.00");  // 100 + 32 × 100/200
    // The second choice is the damaged one, as the result below confirms.
    dialog.dispositionField(0)->setCurrentIndex(1);
    dialog.completeReturn();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->lines[0].disposition, ReturnStockDisposition::damaged);
    EXPECT_DOUBLE_EQ(dialog.result()->total, 116.0);

    // Everything back already: the line offers nothing.
    SaleRecord returned = loaded(1);
    SaleReturnRecord all;
    all.lines = {SaleReturnLine{.originalLineIndex = 0, .quantity = 2}};
    returned.returns = {all};
    ui::ReturnItemsDialog none(returned, state.pos().saleReturns(), money);
    EXPECT_FALSE(none.quantityField(0)->isEnabled());
}

TEST_F(PosPagesTest, ReceiptPreviewOffersReturnsToTheOwnerOnly) {
    // The receipt is optional and is dereferenced below without a check, which holds because
    // sale() fills it in for each record.
    const SaleRecord s = loaded(0);
    ui::ReceiptPreviewDialog owner(*s.receipt, s, true, false, money);
    ASSERT_NE(owner.returnButton(), nullptr);
    EXPECT_TRUE(owner.returnButton()->isEnabled());
    EXPECT_TRUE(owner.texts().contains("KES 132.00"));  // the outstanding balance
    EXPECT_EQ(owner.returnButton()->toolTip(), QString());
    ui::ReceiptPreviewDialog staff(*s.receipt, s, false, true, money);
    EXPECT_FALSE(staff.returnButton()->isEnabled());
    // Greyed with its reason, for the eye and for a screen reader.
    EXPECT_EQ(staff.returnButton()->toolTip(), "Only the business owner can return items.");
    EXPECT_EQ(staff.returnButton()->accessibleDescription(), staff.returnButton()->toolTip());
    EXPECT_FALSE(staff.printButton()->isEnabled());
    // Without a sale record there is nothing to return against, so the button is missing
    // altogether. That differs from the staff case, where it exists but is disabled.
    ui::ReceiptPreviewDialog unloaded(*s.receipt, std::nullopt, true, false, money);
    EXPECT_EQ(unloaded.returnButton(), nullptr);

    SaleRecord partly = loaded(1);
    SaleReturnRecord one;
    // One of the two soaps has come back, and the preview has to say so.
    one.lines = {SaleReturnLine{.originalLineIndex = 0, .quantity = 1}};
    partly.returns = {one};
    ui::ReceiptPreviewDialog returned(*partly.receipt, partly, true, false, money);
    EXPECT_TRUE(returned.texts().contains("1 item(s) returned")) << returned.texts().join('|').toStdString();
}

// 3 soaps at 33.33 less 7 %: 92.99, charged 30.9967 each.
SaleRecord discountedSale() {
    SaleRecord s = sale("S-3", "R-3", "Cash Sale", 107.87, 110.0, 1'765'700'000'000'000);
    s.receipt->currencyCode = QStringLiteral("KES");
    // Three at the list price make 99.99, and 7.00 off the line leaves 92.99. The discount per
    // item is 7 / 3, about 2.3333, and 33.33 − 2.3333 gives the charged 30.9967.
    s.receipt->items = {ReceiptItem{.name = QStringLiteral("Soap bar"), .quantity = 3, .unitPrice = 92.99 / 3,
                                    .productCode = QStringLiteral("SOAP"), .listUnitPrice = 33.33,
                                    .discountPerItem = 7.0 / 3},
                        ReceiptItem{.name = QStringLiteral("Salt"), .quantity = 2, .unitPrice = 10,
                                    .productCode = QStringLiteral("SALT"), .listUnitPrice = 10}};
    // Already net of the discount: 92.99 for the soap plus 20.00 for the salt.
    s.receipt->subtotal = 112.99;
    s.receipt->tax = 18.08;
    s.receipt->discountTotal = 7.0;
    return s;
}

// A discounted line reads as the printed receipt has it: the list price, the
// line at that price and its discount, so every shown figure multiplies out;
// never the charged unit price rounded (31.00 × 3 is not 92.99).
TEST_F(PosPagesTest, ReceiptPreviewAndReturnDialogShowTheListPriceAndTheDiscount) {
    const SaleRecord s = discountedSale();
    ui::ReceiptPreviewDialog preview(*s.receipt, s, true, false, money);
    const QStringList texts = preview.texts();
    // Gives the position of a text, or -1 when it is absent. A label is followed by its value in
    // the list, so position + 1 is the amount beside it. The texts hold characters such as × and
    // are decoded as UTF-8.
    const auto at = [&](const char* text) { return texts.indexOf(QString::fromUtf8(text)); };
    // Checked before the lookup below because a missing label would give -1 + 1 = 0 and compare
    // the first text of the preview instead.
    EXPECT_GE(at("Soap bar × 3 @ KES 33.33"), 0) << texts.join('|').toStdString();
    EXPECT_EQ(texts.value(at("Soap bar × 3 @ KES 33.33") + 1), "KES 99.99");
    EXPECT_EQ(texts.value(at("Salt × 2 @ KES 10.00") + 1), "KES 20.00");
    EXPECT_GE(at("Soap bar: discount KES 7.00"), 0);
    // A negative position means absent: a line without a discount gets no discount row, not one
    // reading 0.00.
    EXPECT_LT(at("Salt: discount KES 0.00"), 0);
    EXPECT_FALSE(texts.contains("KES 31.00"));
    // The discount is taken off once, between the lines and the subtotal.
    EXPECT_LT(at("Discount"), at("Subtotal"));
    EXPECT_EQ(texts.value(at("Discount") + 1), "-KES 7.00");

    ui::ReturnItemsDialog dialog(s, state.pos().saleReturns(), money);
    QStringList lines;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) lines.append(label->text());
    EXPECT_TRUE(lines.contains("Soap bar • 3 × KES 33.33 − KES 7.00 discount = KES 92.99")) << lines.join('|').toStdString();
    // An undiscounted line keeps the short form with its unit price, since there is no discount to
    // explain.
    EXPECT_TRUE(lines.contains("Salt • KES 10.00 each"));
    EXPECT_FALSE(lines.contains("KES 31.00 each"));
}

TEST_F(PosPagesTest, ReceivablesCountLaterPayments) {
    ui::ReceivablesDialog dialog({loaded(0)}, money);
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    // The 100 paid at the sale itself counts as paid but not as a later payment, hence 0 beside
    // KES 100.00.
    EXPECT_TRUE(list->item(0)->text().contains("\n0 later payment(s) • Paid KES 100.00 of KES 232.00")) << list->item(0)->text().toStdString();
}

TEST_F(PosPagesTest, CustomersAreCountedAndAddedWithTheirSave) {
    Customer bob;
    bob.id = QStringLiteral("c1");
    // The sales name their customer "Bob", so counting 2 sales for "BOB" needs a match that
    // ignores letter case.
    bob.name = QStringLiteral("BOB");
    state.workspaces().editActive(kAllRecordKinds, [&](BusinessWorkspace& b) { b.customers = {bob}; });
    ui::CustomersPage page(context);
    ASSERT_EQ(page.model().rowCount(), 1);
    EXPECT_TRUE(page.model().data(page.model().index(0), Qt::DisplayRole).toString().contains("2 sale(s)"));
    EXPECT_TRUE(page.model().data(page.model().index(0), Qt::DisplayRole).toString().contains("Customer profile"));

    ui::AddCustomerDialog dialog(state.pos().pointOfSale());
    dialog.show();
    EXPECT_EQ(testing_support::windowTabOrderProblems(&dialog), "");
    // A name made of spaces counts as missing.
    dialog.nameField()->setText("  ");
    runTask(dialog.submit());
    EXPECT_EQ(dialog.nameError(), "Enter the customer name");
    dialog.nameField()->setText(" Chloe ");
    runTask(dialog.submit());
    // Saved on this device (the owner is signed in): first in the list.
    ASSERT_TRUE(dialog.created().has_value());
    // BOB was in the list already, so being first means that a new customer goes in at the front.
    // The spaces typed around the name are gone.
    EXPECT_EQ(state.workspaces().activeBusiness()->customers.first().name, "Chloe");
}

// The transaction window's add-customer action without a name: the main
// window's dialog opens once, however many pages offer it, and the customer
// it adds becomes the customer of the sale the window asked from.
TEST_F(PosPagesTest, TheWindowsNamelessAddCustomerOpensOneDialogForItsSale) {
    PageRegistry registry;
    registerPosPages(registry);
    QWidget root;
    // Dialogs opened by the pages become children of this widget, which is how the test finds
    // them. It is set before the pages are built from the context.
    context.dialogParent = [&root] { return &root; };
    std::unique_ptr<ui_kit::Page> posPage((*registry.find(QStringLiteral("Point of Sale"), false))(context));
    std::unique_ptr<ui_kit::Page> customersPage((*registry.find(QStringLiteral("Customers"), false))(context));
    SaleSessions& sessions = state.pos().saleSessions();
    sessions.startNewCashSale();
    // Noted before the action, so the message can name this sale and the last check can show that
    // it is still the active one.
    const QString saleId = sessions.activeSaleSessionId();

    runTask(state.pos().pointOfSale().handleCashSalePopupAction(
        QStringLiteral(R"({"type": "addCustomer", "saleSessionId": "%1"})").arg(saleId)));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !root.findChildren<ui::AddCustomerDialog*>().isEmpty(); }));
    const QList<ui::AddCustomerDialog*> dialogs = root.findChildren<ui::AddCustomerDialog*>();
    // Both pages are alive and able to offer the dialog, so a second one would show up here.
    ASSERT_EQ(dialogs.size(), 1);
    dialogs.first()->nameField()->setText(QStringLiteral("Dana"));
    runTask(dialogs.first()->submit());

    // The new customer may reach the sale form only after submit has finished, so the test waits
    // for it.
    ASSERT_TRUE(testing_support::waitUntil([&] { return sessions.form().customerName == QStringLiteral("Dana"); }));
    EXPECT_EQ(sessions.form().customerCode, state.workspaces().activeBusiness()->customers.first().id);
    EXPECT_EQ(sessions.activeSaleSessionId(), saleId);
}

}  // namespace

}  // namespace quorvel_app::pos
