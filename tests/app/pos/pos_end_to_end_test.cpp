/*
 * Runs whole sales through the main window and the separate transaction window, from the first
 * scan to the queued sale, the printed receipt and the till's feedback. A test opens the till from
 * the Point of Sale page, drives it by signals or by keys, and waits for the till's snapshot to
 * show the main window's answer. The result is then checked in the main window's state and in the
 * till's own widgets. Both windows work asynchronously, so a step that depends on an earlier one
 * has to wait for it first.
 */
#include "app/inventory/product_catalog.h"
#include "app/pos/pos_feature.h"
#include "app/inventory/inventory_feature.h"
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/receipt_printer.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/transaction_window_messages.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/pos/ui/completed_sale_card.h"
#include "app/pos/ui/point_of_sale_page.h"
#include "app/pos/ui/popup_cart_panel.h"
#include "app/pos/ui/popup_catalog_panel.h"
#include "app/page_contract/page_context.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/shell/home/transaction_window_link.h"
#include "app/ui_kit/commands.h"
#include "app/ui_kit/floating_messages.h"
#include "platform/multi_window/multi_window_service.h"
#include "platform/runtime/async.h"
#include "platform/runtime/money.h"
#include "app/model/currency_text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"
#include "tests/support/two_window_engines.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel_app::pos {

using ui::cash_sale_popup_bridge_desktop::CashSalePopupBridge;
using ui::cash_sale_popup_bridge_desktop::TextStream;
using testing_support::runTask;
using testing_support::waitUntil;
using ui_kit::CommandId;

namespace {

constexpr qint64 kNow = 1'765'700'000'000'000;

// Holds two running engines and the helpers that act as cashier and scanner. A test may use
// openTill() and the key helpers, or build its own page and emit signals; the key helpers need a
// focused widget, so they work only once a window is active.
class PosEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        engines = std::make_unique<testing_support::TwoWindowEngines>(clock, random);
        ASSERT_TRUE(engines->started());
        mainApp = engines->main;
    }

    void TearDown() override {
        // The page goes before the engines, because it was built on a context made from the main
        // app's state, and that app is reached through the engines.
        posPage.reset();
        engines.reset();
    }

    // Tests the whole chain from window to page to snapshot, because each link may still be null
    // while the window starts. Callers wait for this before they dereference
    // engines->window->page.
    bool windowShowsASale() const {
        return engines->window && engines->window->page && engines->window->page->snapshot();
    }

    // The main window's Point of Sale page opens the transaction window for a
    // new sale; it is shown and active, as the cashier has it.
    ui::CashSalePopupPage& openTill() {
        // Context and page are fixture members so that they outlive this call: the page takes the
        // context by reference and has to stay alive while the test uses the till. EXPECT is used
        // here because gtest's ASSERT macros need a function returning void.
        QuorvelHomePageState& state = mainApp->state;
        context = std::make_unique<PageContext>(homePageContext(state));
        posPage = std::make_unique<ui::PointOfSalePage>(*context);
        posPage->newTransactionButton()->click();
        EXPECT_TRUE(waitUntil([&] { return windowShowsASale(); }));
        ui::CashSalePopupPage& window = *engines->window->page;
        // A snapshot can be there before the catalogue has entries, and a code searched or scanned
        // too early would have nothing to match.
        EXPECT_TRUE(waitUntil([&] { return !window.catalog()->model().entries().isEmpty(); }));
        window.show();
        window.activateWindow();
        // Qt reports a focus widget only while one of the application's windows is active, so the
        // key helpers depend on this wait.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
        return window;
    }

    // A product of the active business with more than `moreThan` in stock and a price.
    const Product& stockedProduct(qint64 moreThan) {
        // Returns a reference into the live product list, which a sale can change, so callers copy
        // what they need at once. With a price above 1, two units come to more than 2, and half of
        // that rounded down is still at least 1.
        const QList<Product>& products = mainApp->state.workspaces().activeBusiness()->products;
        const auto found = std::find_if(products.begin(), products.end(), [&](const Product& p) {
            return p.stockQuantity > moreThan && p.sellingPrice > 1 && !p.productCode.isEmpty();
        });
        EXPECT_NE(found, products.end());
        return *found;
    }

    // Keys go to whatever has the focus, as from a keyboard or a USB scanner.
    static void type(const QString& text) {
        // The focus widget is looked up again for each character, since a key press may move the
        // focus. toLatin1() gives 0 for a character outside Latin-1, so the text has to stay
        // within that set.
        for (const QChar c : text) {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
    }
    static void press(Qt::Key key) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    static void press(CommandId command) {
        // The keys come from the command table and not from literals, so the tests follow a
        // changed shortcut without being edited.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keySequence(QApplication::focusWidget(), ui_kit::keySequence(command));
    }
    // A scanner types the code and Enter.
    static void scan(const QString& code) {
        // Returns without waiting for the main window's answer. A caller that needs the item in
        // the cart has to wait on the snapshot itself.
        type(code);
        press(Qt::Key_Return);
    }

    // Members are destroyed in reverse order, so the environment, clock and random source declared
    // ahead of the engines outlive them. Keep that order, as the engines are built from the clock
    // and the random source.
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock{kNow};
    // The fixed seed makes each run draw the same random values.
    rt::SeededRandom random{7};
    std::unique_ptr<testing_support::TwoWindowEngines> engines;
    testing_support::MainWindowApp* mainApp = nullptr;
    std::unique_ptr<PageContext> context;
    std::unique_ptr<ui::PointOfSalePage> posPage;
};

TEST_F(PosEndToEndTest, ASaleBuiltInTheTransactionWindowIsCheckedOutQueuedAndPrintable) {
    QuorvelHomePageState& state = mainApp->state;
    // The outbox and the session get the same owner id before anything is sold. The tests that
    // read the outbox afterwards both start this way.
    state.saleOutbox().setUserId(QStringLiteral("owner-1"));
    state.session().signIn(accounts::StaffAccess::owner(QStringLiteral("owner-1"), QStringLiteral("olu@example.com"),
                                              QStringLiteral("Olu")));
    const BusinessWorkspace* business = state.workspaces().activeBusiness();
    ASSERT_NE(business, nullptr);
    const auto sold = std::find_if(business->products.begin(), business->products.end(),
                                   [](const Product& p) { return p.stockQuantity > 2 && p.sellingPrice > 0; });
    ASSERT_NE(sold, business->products.end());
    // A copy, because checkout changes the stored product and the stock check at the end needs the
    // earlier quantity. More than 2 in stock means that selling two still leaves at least one.
    const Product product = *sold;
    // Later checks compare with this count, so the test does not depend on how many sales the
    // business starts with.
    const qsizetype salesBefore = business->recentSales.size();

    // The main window's Point of Sale page, made as the frame makes it.
    PageContext context = homePageContext(state);
    // These locals hide the fixture's members of the same name. The context is declared first so
    // that it outlives the page, and both are gone before TearDown() releases the engines.
    ui::PointOfSalePage posPage(context);
    posPage.newTransactionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return windowShowsASale(); }));
    ui::CashSalePopupPage& window = *engines->window->page;
    ASSERT_TRUE(waitUntil([&] { return !window.catalog()->model().entries().isEmpty(); }));

    // Two of the product by code, from the window's search box.
    window.catalog()->searchField()->setText(product.productCode);
    // The signal is emitted directly because this test never shows or activates the till, so there
    // is no focus to send an Enter key to.
    emit window.catalog()->searchSubmitted();
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->items.size() == 1; })) << mainApp->messages.join("; ").toStdString();
    window.catalog()->searchField()->setText(product.productCode);
    emit window.catalog()->searchSubmitted();
    // items counts lines and cartItems counts units. The same code entered twice gives one line
    // with quantity 2, so it is cartItems that shows the second entry arriving.
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 2; }));
    // Read now, because saving empties the cart and the receipt check further down still needs
    // this total.
    const double total = window.snapshot()->total;

    window.cart()->amountField()->setText(QString::number(total, 'f', 2));
    window.cart()->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return state.workspaces().activeBusiness()->recentSales.size() == salesBefore + 1; }))
        << mainApp->messages.join("; ").toStdString();
    // The window is back to an empty cart for the next sale.
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->items.isEmpty(); }));

    // The main window lists it, the queue holds it, the stock went down.
    const SaleRecord sale = state.workspaces().activeBusiness()->recentSales.first();
    ASSERT_TRUE(sale.receipt.has_value());
    // The page's list is a model of its own and may catch up after the state has changed, so its
    // row count is waited for before row 0 is read.
    ASSERT_TRUE(waitUntil([&] { return posPage.salesModel().rowCount() == salesBefore + 1; }));
    EXPECT_EQ(posPage.salesModel().data(posPage.salesModel().index(0, 0), Qt::DisplayRole).toString(),
              sale.receipt->reference);
    const QList<offline::LocalSaleSubmission> queued = runTask(state.saleOutbox().load());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].saleId, sale.saleId);
    EXPECT_EQ(queued[0].businessId, business->id);
    // Looked up again by product code, as the checkout may have replaced the list that the earlier
    // iterator pointed into. A product that started with 10 has to show 8 here.
    const auto after = std::find_if(state.workspaces().activeBusiness()->products.begin(),
                                    state.workspaces().activeBusiness()->products.end(),
                                    [&](const Product& p) { return p.productCode == product.productCode; });
    EXPECT_EQ(after->stockQuantity, product.stockQuantity - 2);

    // The receipt prints the line and the total.
    ASSERT_TRUE(state.pos().receiptPrinting().lastReceipt().has_value());
    const QString pdfPath = environment.root() + QStringLiteral("/receipt.pdf");
    QFile pdf(pdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(ReceiptPrinter::buildReceiptDocument(
                  ReceiptPrinter::thermal80mm(), *state.pos().receiptPrinting().lastReceipt(),
                  QStringLiteral(QUORVEL_RECEIPT_FONT_FILE))
                  .bytes);
    // Closing flushes the buffered bytes to disk; without it pdftotext, a separate process, could
    // read an incomplete file.
    pdf.close();
    QProcess text;
    // The last argument "-" makes pdftotext write to standard output, where the test reads it. The
    // tool has to be on the PATH, otherwise the wait below returns false and the test stops there.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(product.name)) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QString::number(total, 'f', 2))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(sale.receipt->reference)) << printed.toStdString();
}

TEST_F(PosEndToEndTest, AProductDeletedFromTheCatalogueLeavesTheCartInTheTransactionWindow) {
    QuorvelHomePageState& state = mainApp->state;
    const BusinessWorkspace* business = state.workspaces().activeBusiness();
    ASSERT_NE(business, nullptr);
    QList<Product> stocked;
    for (const Product& p : business->products)
        if (p.stockQuantity > 2 && p.sellingPrice > 0 && !p.productCode.isEmpty()) stocked.append(p);
    ASSERT_GE(stocked.size(), 2);
    // Both products are copied, since deleting one changes the list they come from and their codes
    // are still compared afterwards.
    const Product removed = stocked[0];
    const Product kept = stocked[1];

    PageContext context = homePageContext(state);
    ui::PointOfSalePage posPage(context);
    posPage.newTransactionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return windowShowsASale(); }));
    ui::CashSalePopupPage& window = *engines->window->page;
    ASSERT_TRUE(waitUntil([&] { return !window.catalog()->model().entries().isEmpty(); }));
    // Both codes are submitted without a wait in between; the wait after the loop covers the two
    // of them, so the order in which they are answered does not matter.
    for (const Product& product : {removed, kept}) {
        window.catalog()->searchField()->setText(product.productCode);
        emit window.catalog()->searchSubmitted();
    }
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->items.size() == 2; }))
        << mainApp->messages.join("; ").toStdString();

    // The back office deletes one of them while the sale is open.
    ASSERT_TRUE(runTask(state.inventory().operations().catalog().deleteProduct(removed)));
    // Nothing is done in the till here: the deletion alone has to bring it a new snapshot with one
    // line. The checks below then compare that snapshot with the cart held in the main window,
    // which must agree.
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->items.size() == 1; }));
    EXPECT_EQ(window.snapshot()->items[0].code, kept.productCode);
    ASSERT_EQ(state.pos().saleSessions().cart().size(), 1);
    EXPECT_EQ(state.pos().saleSessions().cart()[0].product.productCode, kept.productCode);
}

TEST_F(PosEndToEndTest, AScannerSellsTenItemsWithoutAnyoneTouchingTheWindow) {
    QuorvelHomePageState& state = mainApp->state;
    state.saleOutbox().setUserId(QStringLiteral("owner-1"));
    state.session().signIn(accounts::StaffAccess::owner(QStringLiteral("owner-1"), QStringLiteral("olu@example.com"),
                                              QStringLiteral("Olu")));
    // Takes at most five barcodes from products with at least 2 in stock, because each one is
    // scanned twice: 5 products times 2 gives the 10 units sold.
    QStringList barcodes;
    for (const Product& p : state.workspaces().activeBusiness()->products)
        if (p.stockQuantity >= 2 && p.sellingPrice > 0 && !p.barcode.isEmpty() && barcodes.size() < 5)
            barcodes.append(p.barcode);
    ASSERT_EQ(barcodes.size(), 5);
    const qsizetype salesBefore = state.workspaces().activeBusiness()->recentSales.size();
    ui::CashSalePopupPage& window = openTill();
    QLineEdit* search = window.catalog()->searchField();
    // The search box has to have the focus as soon as the till opens, since the scans go wherever
    // the focus is and no one clicks first.
    ASSERT_EQ(QApplication::focusWidget(), search);

    // Five scans, each answered by the main window before the next.
    for (int i = 0; i < 5; ++i) {
        scan(barcodes[i]);
        ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == i + 1; }))
            << mainApp->messages.join("; ").toStdString();
        QCoreApplication::processEvents();  // whatever the snapshot scheduled
        ASSERT_EQ(QApplication::focusWidget(), search) << "after scan " << i + 1;
    }
    // Five more as fast as a scanner goes.
    for (int i = 0; i < 5; ++i) scan(barcodes[i]);
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 10; }))
        << mainApp->messages.join("; ").toStdString();
    ASSERT_EQ(window.snapshot()->items.size(), 5);
    for (const CashSalePopupItemSnapshot& item : window.snapshot()->items) EXPECT_EQ(item.quantity, 2) << item.name.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), search);

    // Paid and saved from the keyboard, without Enter in "Amount paid" first.
    const double total = window.snapshot()->total;
    press(CommandId::amountPaid);
    // Typing 300 more than the total fixes the expected change at 300.00 whatever the products
    // cost. Since Enter is not pressed, completing the sale has to read the amount straight from
    // the field.
    type(QString::number(total + 300, 'f', 2));
    press(CommandId::completeSale);
    ASSERT_TRUE(waitUntil([&] { return state.workspaces().activeBusiness()->recentSales.size() == salesBefore + 1; }))
        << mainApp->messages.join("; ").toStdString();
    const SaleRecord sale = state.workspaces().activeBusiness()->recentSales.first();
    EXPECT_EQ(sale.subtitle, "Cash Sale • 10 items");
    EXPECT_EQ(runTask(state.saleOutbox().load()).size(), 1);

    // The change stays in view, and the confirmation in front of the main window names it.
    ui::CompletedSaleCard* card = window.cart()->completedSaleCard();
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(card->changeLabel()->text(), "KES 300.00");
    EXPECT_EQ(card->receiptLabel()->text(), "Receipt " + sale.receipt->reference);
    ASSERT_TRUE(waitUntil([&] { return window.feedback()->currentText().startsWith("Checkout complete."); }));
    EXPECT_TRUE(window.feedback()->currentText().contains("Change due KES 300.00."))
        << window.feedback()->currentText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search; }));

    // The next customer's first scan starts the next sale.
    scan(barcodes[0]);
    // A count of 1 shows that the new sale began from an empty cart; had the ten sold units
    // stayed, it would be 11. The finished sale's card gives way at the same time.
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 1; }))
        << mainApp->messages.join("; ").toStdString();
    EXPECT_FALSE(card->isVisible());
}

TEST_F(PosEndToEndTest, ASaleIsMadeWithTheKeyboardAlone) {
    QuorvelHomePageState& state = mainApp->state;
    const auto rice = std::find_if(state.workspaces().activeBusiness()->products.begin(),
                                   state.workspaces().activeBusiness()->products.end(),
                                   [](const Product& p) { return p.name.startsWith("Basmati Rice"); });
    ASSERT_NE(rice, state.workspaces().activeBusiness()->products.end());
    // The price is copied before the till opens, so the amount typed later does not rely on an
    // iterator into a list that may change.
    const double price = rice->sellingPrice;
    ui::CashSalePopupPage& window = openTill();
    QLineEdit* search = window.catalog()->searchField();

    // Moves to the amount field and back, so that both shortcuts are shown to work from wherever
    // the focus happens to be.
    press(CommandId::amountPaid);
    ASSERT_EQ(QApplication::focusWidget(), window.cart()->amountField());
    press(CommandId::searchProducts);
    ASSERT_EQ(QApplication::focusWidget(), search);
    type("rice");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->items.size() == 1; }))
        << mainApp->messages.join("; ").toStdString();

    // Three of it: the quantity of the item just added, then back to the search box.
    press(CommandId::lastLineQuantity);
    ASSERT_NE(QApplication::focusWidget(), search);
    // The typed 3 has to replace the quantity 1 already there. The wait below expects exactly 3
    // units, so appending to the old text would fail it.
    type("3");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 3; }))
        << mainApp->messages.join("; ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == search; }));

    // Paid with Enter first: the change shows before the sale is saved and after it.
    press(CommandId::amountPaid);
    // With a price of 250.00 this types 830.00 against a total of 750.00, which leaves the 80.00
    // change checked next.
    type(QString::number(3 * price + 80, 'f', 2));
    press(Qt::Key_Return);
    EXPECT_EQ(window.cart()->changeLabel()->text(), "Change KES 80.00");
    press(CommandId::completeSale);
    ui::CompletedSaleCard* card = window.cart()->completedSaleCard();
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); })) << mainApp->messages.join("; ").toStdString();
    EXPECT_EQ(card->changeLabel()->text(), "KES 80.00");

    // The receipt prints from the till, which hears how it went.
    ASSERT_TRUE(waitUntil([&] { return window.feedback()->currentText().startsWith("Checkout complete."); }));
    press(CommandId::printReceipt);
    // Whether a dialog opens depends on the printing set-up, so any of the three messages will do.
    // What matters here is that the till gets an answer.
    ASSERT_TRUE(waitUntil([&] {
        const QString text = window.feedback()->currentText();
        return text.startsWith("Print dialog opened") || text.startsWith("Unable to print") ||
               text.startsWith("Receipt sent");
    })) << mainApp->messages.join("; ").toStdString();

    press(CommandId::newSale);
    EXPECT_FALSE(card->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), search);
}

TEST_F(PosEndToEndTest, ACardSaleSavesWithOneKeyAndACreditSaleShowsWhatStaysOwing) {
    QuorvelHomePageState& state = mainApp->state;
    const BusinessWorkspace* business = state.workspaces().activeBusiness();
    const auto stocked = std::find_if(business->products.begin(), business->products.end(),
                                      [](const Product& p) { return p.stockQuantity > 3 && p.sellingPrice > 1; });
    ASSERT_NE(stocked, business->products.end());
    const Product product = *stocked;
    const qsizetype salesBefore = business->recentSales.size();
    ui::CashSalePopupPage& window = openTill();
    // QComboBox emits activated only for a user's choice, not when code sets the index, so the
    // signal is emitted by hand. The wait makes sure the main window has taken the new sale type
    // before the test goes on.
    const auto chooseSaleType = [&](const QString& label) {
        QComboBox* type = window.cart()->saleTypeField();
        const int row = type->findText(label);
        ASSERT_GE(row, 0) << label.toStdString();
        emit type->activated(row);
        ASSERT_TRUE(waitUntil([&] { return window.snapshot()->paymentMethod == label; }));
    };
    const auto sold = [&] { return state.workspaces().activeBusiness()->recentSales.size() - salesBefore; };

    // By card: the total is what is paid, and Save alone completes it.
    scan(product.productCode);
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 1; })) << mainApp->messages.join("; ").toStdString();
    chooseSaleType("Card");
    const double total = window.snapshot()->total;
    // The total is shown only as a placeholder and nothing is typed, so the amount paid on the
    // card receipt has to come from the sale itself.
    EXPECT_EQ(window.cart()->amountField()->placeholderText(), QString::number(total, 'f', 2));
    window.activateWindow();
    window.catalog()->searchField()->setFocus();
    press(CommandId::completeSale);
    ASSERT_TRUE(waitUntil([&] { return sold() == 1; })) << mainApp->messages.join("; ").toStdString();
    const ReceiptData card = *state.workspaces().activeBusiness()->recentSales.first().receipt;
    EXPECT_EQ(card.paymentMethod, "Card");
    EXPECT_EQ(card.amountPaid, total);
    EXPECT_EQ(card.change, 0.0);

    // On credit, half paid down by mobile money: what stays owing shows, never a negative change.
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->items.isEmpty(); }));
    window.catalog()->searchField()->setFocus();
    scan(product.productCode);
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 1; })) << mainApp->messages.join("; ").toStdString();
    chooseSaleType("Credit Sale");
    QComboBox* paidBy = window.cart()->downPaymentField();
    ASSERT_TRUE(paidBy->isVisibleTo(&window));
    const QString mobile = window.snapshot()->mobileMoneyLabel;
    emit paidBy->activated(paidBy->findText(mobile));
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->downPaymentMethod == mobile; }));
    // A whole number, so the text typed without decimals equals the value exactly. A total of 251
    // gives 125 paid down and 126 left on credit.
    const double down = std::floor(total / 2);
    window.cart()->amountField()->setFocus();
    type(QString::number(down, 'f', 0));
    press(Qt::Key_Return);
    const QString owed = formatCurrencyDisplay(window.snapshot()->currencyDisplay, total - down);
    EXPECT_EQ(window.cart()->changeLabel()->text(), "On credit " + owed);
    press(CommandId::completeSale);
    ASSERT_TRUE(waitUntil([&] { return sold() == 2; })) << mainApp->messages.join("; ").toStdString();
    const SaleRecord credit = state.workspaces().activeBusiness()->recentSales.first();
    EXPECT_TRUE(credit.isCreditSale());
    EXPECT_EQ(credit.receipt->amountPaid, down);
    EXPECT_EQ(credit.receipt->downPaymentMethod, mobile);
    // The difference of two doubles can carry a tiny remainder, so the expected value is rounded
    // as money before the exact comparison.
    EXPECT_EQ(credit.creditOutstanding(), rt::money::rounded(total - down));
    // The next sale is a cash sale again: no down-payment to ask about.
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->items.isEmpty(); }));
    EXPECT_FALSE(paidBy->isVisibleTo(&window));
}

// A split payment typed short of the total: the till says what is still
// owed, the sale is refused, and once the rest is typed the change shows.
TEST_F(PosEndToEndTest, ASplitPaymentShortOfTheTotalShowsWhatIsStillOwedNeverANegativeChange) {
    QuorvelHomePageState& state = mainApp->state;
    // The code is copied out of the live product list. More than 3 in stock leaves at least 2
    // after the two units scanned below.
    const QString code = stockedProduct(3).productCode;
    const qsizetype salesBefore = state.workspaces().activeBusiness()->recentSales.size();
    ui::CashSalePopupPage& window = openTill();
    scan(code);
    scan(code);
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 2; })) << mainApp->messages.join("; ").toStdString();
    QComboBox* saleType = window.cart()->saleTypeField();
    emit saleType->activated(saleType->findText("Split Payment"));
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->paymentMethod == "Split Payment"; }));
    const double total = window.snapshot()->total;
    // Half rounded down always falls short of the total: for 501 the cashier types 250, and 251
    // stays outstanding.
    const double paid = std::floor(total / 2);
    const QString currency = window.snapshot()->currencyDisplay;

    press(CommandId::amountPaid);
    type(QString::number(paid, 'f', 0));
    press(Qt::Key_Return);
    QLabel* below = window.cart()->changeLabel();
    EXPECT_EQ(below->text(), "Outstanding balance " + formatCurrencyDisplay(currency, total - paid));
    press(CommandId::completeSale);
    // The refusal is waited for first. Checked straight away, the unchanged sales count below
    // would prove nothing, as a save might simply not have finished yet.
    ASSERT_TRUE(waitUntil([&] { return mainApp->messages.contains("Amount received must cover the amount due."); }))
        << mainApp->messages.join("; ").toStdString();
    EXPECT_EQ(state.workspaces().activeBusiness()->recentSales.size(), salesBefore);
    EXPECT_FALSE(below->text().contains('-')) << below->text().toStdString();

    press(CommandId::amountPaid);
    // The new amount has to replace the short one still in the field; only then is the change
    // exactly 10.
    type(QString::number(total + 10, 'f', 2));
    press(Qt::Key_Return);
    EXPECT_EQ(below->text(), "Change " + formatCurrencyDisplay(currency, 10.0));
}

// The main window and the till as the program has them, with the system's
// printing: its print dialog opens on screen.
class TillPrintingTest : public PosEndToEndTest {
protected:
    void SetUp() override {
        // Replaces the base set-up instead of calling it, because the choice of system printing is
        // made when the engines are constructed.
        engines = std::make_unique<testing_support::TwoWindowEngines>(clock, random, /*systemPrinting=*/true);
        ASSERT_TRUE(engines->started());
        mainApp = engines->main;
    }

    // The test has no pointer to the dialog, so it searches the application's top-level widgets.
    // Hidden dialogs are skipped, and null means that none is on screen yet.
    static QPrintDialog* shownPrintDialog() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QPrintDialog*>(top); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    }
};

// Ctrl+P in the till: the dialog stands over the till, not the back office;
// the cashier hears it opened while it is open, and faces the till after it.
TEST_F(TillPrintingTest, PrintingFromTheTillKeepsTheTillInFront) {
    QWidget* mainWindow = engines->mainEngine->view();
    mainWindow->resize(900, 600);
    // The main window is really shown in this test, so that there are two windows that could come
    // to the front or own the dialog.
    mainWindow->show();
    const QString code = stockedProduct(1).productCode;
    ui::CashSalePopupPage& window = openTill();
    ASSERT_NE(window.window(), mainWindow->window());
    scan(code);
    ASSERT_TRUE(waitUntil([&] { return window.snapshot()->cartItems == 1; })) << mainApp->messages.join("; ").toStdString();
    press(CommandId::amountPaid);
    type(QString::number(window.snapshot()->total + 20, 'f', 2));
    press(CommandId::completeSale);
    ASSERT_TRUE(waitUntil([&] { return window.cart()->completedSaleCard()->isVisible(); }))
        << mainApp->messages.join("; ").toStdString();
    ASSERT_EQ(QApplication::activeWindow(), window.window());

    press(CommandId::printReceipt);
    QPrintDialog* dialog = nullptr;
    // The predicate also stores the dialog it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (dialog = shownPrintDialog()) != nullptr; }))
        << mainApp->messages.join("; ").toStdString();
    ASSERT_NE(dialog->parentWidget(), nullptr);
    EXPECT_EQ(dialog->parentWidget()->window(), window.window());
    // The widget parent alone does not decide stacking; the window system goes by the transient
    // parent of the native window, so both are checked.
    EXPECT_EQ(dialog->windowHandle()->transientParent(), window.window()->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return window.feedback()->currentText() == "Print dialog opened for the receipt."; }))
        << window.feedback()->currentText().toStdString();
    // The message must come while the dialog is still open, not after the cashier has answered it.
    EXPECT_TRUE(dialog->isVisible());

    // As a window system may when the dialog goes: the main window in front.
    mainWindow->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == mainWindow->window(); }));
    // Cancelling counts as a receipt that was not printed, and the till is told so. With the main
    // window active at this point, the last check passes only if the till is actively brought back
    // to the front.
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return window.feedback()->currentText().startsWith("Unable to print receipt: "); }))
        << window.feedback()->currentText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.window(); }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
}

}  // namespace

}  // namespace quorvel_app::pos
