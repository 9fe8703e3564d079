/*
 * Drives the back office's pages and dialogs as a signed-in owner would, inside a home page built
 * on a fake clock and a seeded random source. Each test builds its own BackofficeFixture, opens a
 * page by title, starts a dialog's task and polls with waitUntil until that dialog shows. It then
 * fills the dialog in, saves or rejects it, and reads the active workspace again to see what was
 * recorded. Orders that a test only needs as a starting point are written straight into the
 * workspace with editActive. The file-local helpers further down stand in for a person's clicks on
 * the Receiving Queue and its chip.
 */
#include "app/backoffice/ui/backoffice_pages.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/backoffice/ui/dashboard_page.h"
#include "app/backoffice/ui/expenses_page.h"
#include "app/backoffice/ui/product_performance_dialog.h"
#include "app/backoffice/ui/purchase_order_dialogs.h"
#include "app/backoffice/ui/purchasing_pages.h"
#include "app/backoffice/ui/report_dialog.h"
#include "app/backoffice/ui/reports_page.h"
#include "app/inventory/ui/inventory_pages.h"
#include "app/inventory/ui/product_dialogs.h"
#include "app/inventory/ui/products_page.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/login_screen.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/home/home_tutorial.h"
#include "app/tutorial/tutorial_tour.h"
#include "platform/runtime/async.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/tab_order.h"
#include "tests/support/temp_environment.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolBox>

#include <gtest/gtest.h>

namespace quorvel_app::backoffice {

using namespace quorvel_app;
using testing_support::waitUntil;

namespace {

// 31 March 2025, 10:00 UTC.
const qint64 kNow = rt::DateTime::fromUtcFields(2025, 3, 31, 10).microsecondsSinceEpoch();

// The demo owner signed in on the back office's pages.
struct BackofficeFixture {
    testing_support::TempEnvironment environment;
    // Starts at kNow, so "today" is 31 March 2025 in every test and the dates expected below can
    // be written out.
    testing_support::FakeClock clock{kNow};
    rt::SeededRandom random{7};
    // Declared last so that it is destroyed first: the home page is given raw pointers to the
    // clock and the random source above, which have to outlive it.
    std::unique_ptr<QuorvelHomePage> page;

    BackofficeFixture() {
        HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        // The Products page too: the dashboard opens it.
        page = std::make_unique<QuorvelHomePage>(std::move(env), [](PageRegistry& registry) {
            ui::registerBackofficePages(registry);
            inventory::ui::registerInventoryPages(registry);
        });
        page->resize(1440, 900);
        page->show();
        page->loginScreen()->emailField()->setText(QStringLiteral("owner@example.com"));
        page->loginScreen()->passwordField()->setText(QStringLiteral("secret"));
        page->loginScreen()->loginButton()->click();
        // Signing in finishes only after events have run, so the constructor waits for the frame.
        // The check is an EXPECT because gtest's ASSERT macros contain a return and cannot be used
        // in a constructor.
        EXPECT_TRUE(waitUntil([&] { return page->frame()->isVisible(); }));
    }

    QuorvelHomePageState& state() { return page->state(); }
    // Goes to the page by its navigation title and casts what the frame then shows. The result is
    // null when the title leads to a page of another type, which is recorded as a failure but does
    // not end the test, so callers assert on the pointer before using it.
    template <typename P>
    P* open(const QString& title) {
        EXPECT_TRUE(state().navigation().selectTitle(title));
        auto* shown = qobject_cast<P*>(page->frame()->currentPage());
        EXPECT_NE(shown, nullptr) << title.toStdString();
        // Lets pending layout and paint events run, so that the screenshot shows the page settled.
        QCoreApplication::processEvents();
        screenshot(title);
        return shown;
    }
    // With QUORVEL_SCREENSHOT_DIR set, the window as a PNG for a person to look at.
    void screenshot(const QString& name, QWidget* widget = nullptr) {
        // Without the variable this does nothing, so ordinary runs write no files. The name
        // becomes the file name, in lower case with dashes for spaces: "Sales Report" is saved as
        // sales-report.png, and a later picture of the same name replaces it.
        const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        (widget ? widget : page.get())->grab().save(folder + QLatin1Char('/') + name.toLower().replace(' ', '-') + ".png");
    }
    // Returns the workspace by value, so a result is a snapshot that later edits do not change.
    // Tests call it again after each action to see the new state, and keep an earlier copy to
    // compare with. There must be an active business, since the result is dereferenced unchecked.
    BusinessWorkspace business() { return *state().workspaces().activeBusiness(); }
};

// Checks the cards on the page, then the sales report with its date picker, and last the remaining
// dialogs that openDialog() reports. Product Performance has a dialog type and a test of its own.
TEST(BackofficePages, ReportsPageOpensEachReportAndADatePickReopensIt) {
    BackofficeFixture home;
    auto* reports = home.open<ui::ReportsPage>(QStringLiteral("Reports"));
    ASSERT_NE(reports, nullptr);
    EXPECT_NE(reports->findChild<QWidget*>(QStringLiteral("reportTools")), nullptr);
    for (const char* card : {"Sales Report", "Stock Report", "Profit and Loss", "Daily Cash Reconciliation",
                             "Cashier Performance", "Product Performance"}) {
        // The cards are looked up by accessible name over all child widgets, so the test depends
        // neither on their widget class nor on their place in the layout.
        bool found = false;
        for (QWidget* w : reports->findChildren<QWidget*>())
            found = found || w->accessibleName() == QString::fromUtf8(card);
        EXPECT_TRUE(found) << card;
    }

    // The task is started detached and its dialog polled for, because the test itself has to act
    // on the dialog while it is open.
    rt::startDetached(reports->openReport(ui::ReportsPage::Report::sales), QStringLiteral("test"));
    ASSERT_TRUE(waitUntil([&] { return reports->openDialog() && reports->openDialog()->isVisible(); }));
    ui::ReportDialog* first = reports->openDialog();
    EXPECT_EQ(first->view().title, "Sales Report");
    // With no date picked the report is for the clock's current day, which is the day of kNow.
    EXPECT_EQ(first->view().selectedDate, QDate(2025, 3, 31));
    EXPECT_NE(first->findChild<QPushButton*>(QStringLiteral("reportDateRow")), nullptr);
    home.screenshot(QStringLiteral("sales-report"), first);

    // Picking another date closes this report and opens one for that date.
    first->chooseDate(QDate(2025, 3, 1));
    // The old dialog has to be gone before the new one is looked for. From here on `first` must
    // not be used, and the dialog is fetched from the page again.
    ASSERT_TRUE(waitUntil([&] { return reports->openDialog() == nullptr; }));
    // The test moves the fake clock on by 120 ms between the close and the reopening, then accepts
    // only a dialog that carries the picked date.
    home.clock.advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(waitUntil([&] {
        return reports->openDialog() && reports->openDialog()->view().selectedDate == QDate(2025, 3, 1);
    }));
    reports->openDialog()->reject();

    // One report at a time: each is rejected and waited out before the next is started, so a
    // dialog left from the previous round cannot be taken for the new one. Comparing the title
    // guards against the same mix-up.
    for (auto [report, title] : {std::pair{ui::ReportsPage::Report::stock, "Stock Report"},
                                 std::pair{ui::ReportsPage::Report::profitAndLoss, "Profit and Loss"},
                                 std::pair{ui::ReportsPage::Report::cashReconciliation, "Daily Cash Reconciliation"},
                                 std::pair{ui::ReportsPage::Report::cashierPerformance, "Cashier Performance"}}) {
        rt::startDetached(reports->openReport(report), QStringLiteral("test"));
        ASSERT_TRUE(waitUntil([&] { return reports->openDialog() && reports->openDialog()->view().title == title; }));
        home.screenshot(QString::fromUtf8(title), reports->openDialog());
        reports->openDialog()->reject();
        ASSERT_TRUE(waitUntil([&] { return !reports->openDialog(); }));
    }
}

TEST(BackofficePages, ProductPerformancePeriodsAreCalendarDays) {
    BackofficeFixture home;
    auto* reports = home.open<ui::ReportsPage>(QStringLiteral("Reports"));
    rt::startDetached(reports->openReport(ui::ReportsPage::Report::productPerformance), QStringLiteral("test"));
    // This report is reached through openPerformanceDialog(), not the openDialog() used for the
    // other reports.
    ASSERT_TRUE(waitUntil([&] { return reports->openPerformanceDialog() != nullptr; }));
    ui::ProductPerformanceDialog* dialog = reports->openPerformanceDialog();
    EXPECT_EQ(dialog->periodChoice()->currentText(), "Last 90 days");
    // Both end days count: 31 days of January, 28 of February and 31 of March make 90, so a period
    // ending on 31 March starts on 1 January.
    EXPECT_EQ(dialog->firstDay(), QDate(2025, 1, 1));
    dialog->periodChoice()->setCurrentIndex(0);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand to have the dialog take the new period. The first entry then
    // spans 30 days with both ends counted, 2 to 31 March.
    emit dialog->periodChoice()->activated(0);
    EXPECT_EQ(dialog->rangeLabel()->text(), "02/03/2025 – 31/03/2025");
    // The range label is right at once, but the counts and groups are computed apart from it and
    // may be read only when computing has ended.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isComputing(); }));
    EXPECT_TRUE(dialog->countsLabel()->text().contains(" products • "));
    EXPECT_EQ(dialog->groups()->count(), 5);
    // Only the start of the title is compared, as the number in the brackets depends on the demo
    // data.
    EXPECT_TRUE(dialog->groups()->itemText(0).startsWith("Inactive products ("));
    home.screenshot(QStringLiteral("product-performance"), dialog);
    dialog->reject();
}

// Records one expense and one owner withdrawal through their dialogs, then compares the report's
// operating expenses with the sum of the expense records alone. The 40 withdrawn is left out of
// that sum, so counting it as an operating expense would fail the test.
TEST(BackofficePages, AnExpenseAndAWithdrawalGoIntoTheProfitAndLoss) {
    BackofficeFixture home;
    auto* expenses = home.open<ui::ExpensesPage>(QStringLiteral("Expenses"));
    ASSERT_NE(expenses, nullptr);
    BackofficeFeature& services = home.state().backoffice();
    const double before = business_reports::loadedRevenue(home.business());
    (void)before;

    rt::startDetached(expenses->addExpense(), QStringLiteral("test"));
    ui::ExpenseDialog* dialog = nullptr;
    // The lookup is repeated on each poll and assigned inside the condition: the pointer stays
    // null until the task has created the dialog, and once the wait succeeds it points to a
    // visible one.
    ASSERT_TRUE(waitUntil([&] { return (dialog = expenses->findChild<ui::ExpenseDialog*>()) && dialog->isVisible(); }));
    // The helper returns a description of what is wrong with the Tab order, so an empty text means
    // that it found nothing.
    EXPECT_EQ(testing_support::windowTabOrderProblems(dialog), "");
    // Saving the untouched form must be refused with a message and leave the dialog open, since
    // the same dialog is filled in and saved again right after.
    dialog->save();
    EXPECT_EQ(dialog->error()->text(), "Enter a description.");
    dialog->description()->setText("Power bill");
    dialog->amount()->setText("250");
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return !home.business().expenses().isEmpty(); }));
    EXPECT_EQ(home.business().expenses().first().description, "Power bill");
    QCoreApplication::processEvents();
    home.screenshot(QStringLiteral("expenses"));

    rt::startDetached(expenses->addOwnerWithdrawal(), QStringLiteral("test"));
    ui::WithdrawalDialog* withdrawal = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (withdrawal = expenses->findChild<ui::WithdrawalDialog*>()) && withdrawal->isVisible(); }));
    EXPECT_EQ(testing_support::windowTabOrderProblems(withdrawal), "");
    withdrawal->amount()->setText("40");
    withdrawal->recipient()->setText("Owner");
    withdrawal->reason()->setText("School fees");
    withdrawal->save();
    ASSERT_TRUE(waitUntil([&] { return !home.business().ownerWithdrawals().isEmpty(); }));

    // runTask drives the task to its end and hands back its result, so unlike the dialogs this
    // needs no polling. The report is optional and has to be checked before it is read.
    const std::optional<ReportView> pnl = testing_support::runTask(services.reports().profitAndLoss());
    ASSERT_TRUE(pnl);
    double recorded = 0;
    // Kept in a local for the loop: business() returns a temporary, and a list reached through a
    // call on it could be gone before the first step.
    const BusinessWorkspace business = home.business();
    for (const ExpenseRecord& e : business.expenses()) recorded += e.amount;
    // Both sides are formatted money, so the expected sum goes through the same money() call
    // instead of a text written out here.
    EXPECT_EQ(pnl->summaryValue("Operating expenses"), services.money(recorded));
}

// Follows one order through its whole life: created with 5 units, raised to 8 in the edit dialog,
// then received in full into the warehouse. Each stage works on what the one before it stored.
TEST(BackofficePages, APurchaseOrderIsCreatedEditedAndReceivedIntoTheWarehouse) {
    BackofficeFixture home;
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    PageContext context = homePageContext(home.state());
    // A copy from before any order is made; the stock checks at the end measure the change against
    // it.
    const Product product = home.business().products.first();
    const qsizetype ordersBefore = home.business().purchaseOrders.size();

    rt::startDetached(ui::createPurchaseOrder(context, purchases), QStringLiteral("test"));
    ui::CreatePurchaseOrderDialog* create = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (create = purchases->findChild<ui::CreatePurchaseOrderDialog*>()) && create->isVisible(); }));
    EXPECT_EQ(testing_support::windowTabOrderProblems(create), "");
    home.screenshot(QStringLiteral("create-po"), create);
    // Parked and brought back by the chip with what was typed.
    create->model()->setQuantity(0, QStringLiteral("5"));
    // Minimizing hides the dialog without ending it: the same `create` pointer is used again
    // below, and the navigation holds the dialog as parked until it is brought back.
    create->minimize();
    EXPECT_TRUE(home.state().navigation().hasParkedPurchaseOrder());
    EXPECT_EQ(home.state().navigation().parkedPurchaseOrderTitle(), "Create Purchase Order");
    // The checks that follow do not wait, so the parked dialog has to be back by the time
    // startDetached returns. That the old pointer turns visible shows that no second dialog took
    // its place.
    rt::startDetached(ui::createPurchaseOrder(context, purchases), QStringLiteral("test"));  // reopens the parked one
    EXPECT_TRUE(create->isVisible());
    EXPECT_FALSE(home.state().navigation().hasParkedPurchaseOrder());
    create->model()->setPrice(0, QStringLiteral("7.5"));
    testing_support::runTask(create->save());
    ASSERT_EQ(home.business().purchaseOrders.size(), ordersBefore + 1);
    // New orders are put at the front of the list, so the first one is the order just saved. The
    // quantity was typed before the dialog was parked and the price after, so both checks together
    // show that parking lost nothing.
    const PurchaseOrder created = home.business().purchaseOrders.first();
    EXPECT_EQ(created.lines.first().quantity, 5);
    EXPECT_EQ(created.lines.first().unitPrice, 7.5);

    rt::startDetached(ui::editPurchaseOrder(context, created, purchases), QStringLiteral("test"));
    ui::EditPurchaseOrderDialog* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (edit = purchases->findChild<ui::EditPurchaseOrderDialog*>()) && edit->isVisible(); }));
    // A cash order has no due date: neither its field nor its label shows until the order is on credit.
    const auto dueDateShown = [edit] {
        // A label that exists but is hidden counts as not shown, which is why visibility is tested
        // as well as the text.
        bool shown = false;
        for (QLabel* label : edit->findChildren<QLabel*>())
            shown = shown || (label->text() == QStringLiteral("Due date") && label->isVisible());
        return shown;
    };
    EXPECT_FALSE(dueDateShown());
    EXPECT_EQ(testing_support::windowTabOrderProblems(edit), "");
    QComboBox* payment = nullptr;
    for (QComboBox* box : edit->findChildren<QComboBox*>())
        if (box->accessibleName() == QStringLiteral("Payment type")) payment = box;
    ASSERT_NE(payment, nullptr);
    // The second entry is credit and the first is cash. Switching there and back checks that the
    // due date is hidden again, not just shown once.
    payment->setCurrentIndex(1);
    EXPECT_TRUE(dueDateShown());
    payment->setCurrentIndex(0);
    EXPECT_FALSE(dueDateShown());
    // Writes to the dialog's form data directly instead of typing into its field; save() then
    // works from the form.
    edit->form().rows.first().quantityText = QStringLiteral("8");
    testing_support::runTask(edit->save());
    ASSERT_TRUE(waitUntil([&] { return home.business().purchaseOrders.first().lines.first().quantity == 8; }));

    // Hands over the order as stored now, with 8 units. The earlier copy `created` still says 5
    // and would be out of date here.
    rt::startDetached(ui::receivePurchaseOrder(context, home.business().purchaseOrders.first(), purchases),
                      QStringLiteral("test"));
    ui::ReceivePurchaseOrderDialog* receive = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (receive = purchases->findChild<ui::ReceivePurchaseOrderDialog*>()) && receive->isVisible(); }));
    EXPECT_EQ(testing_support::windowTabOrderProblems(receive), "");
    // The second location is the warehouse, and the button's text has to follow the choice so that
    // the user sees where the goods will go.
    receive->location()->setCurrentIndex(1);
    EXPECT_EQ(receive->receiveButton()->text(), "Receive into Warehouse / Storage");
    receive->form().quantityTexts[0] = QStringLiteral("8");
    home.screenshot(QStringLiteral("receive-po"), receive);
    testing_support::runTask(receive->save());
    const Product after = home.business().products.first();
    // All 8 units land in the warehouse and the shop's own stock stays as it was. The delivery
    // also adds a cost layer at the end of the list with all 8 still remaining, and since 8 of 8
    // have arrived the order counts as received.
    EXPECT_EQ(after.warehouseQuantity, product.warehouseQuantity + 8);
    EXPECT_EQ(after.stockQuantity, product.stockQuantity);
    EXPECT_EQ(after.costLayers.last().remainingQuantity, 8);
    EXPECT_EQ(home.business().purchaseOrders.first().status, PurchaseOrderStatus::received);
    QCoreApplication::processEvents();
    home.screenshot(QStringLiteral("purchases"));
}

// Covers an order whose line says units were received although no receipt exists for them. Its
// details have to list those units separately instead of placing them in the shop or the
// warehouse.
TEST(BackofficePages, TheReceivingQueueOpensAnOrderWithStockNoReceiptAccountsFor) {
    BackofficeFixture home;
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    BackofficeFeature& services = home.state().backoffice();
    PageContext context = homePageContext(home.state());
    // An order received in part before receipts were recorded.
    const Product product = home.business().products.first();
    // The line's numbers are the unit price 4, the quantity ordered 10 and the quantity received
    // 3, with no receipt to go with them. They come back in the text expected below as "x10" and
    // "Earlier receipts 3 @" the price.
    const PurchaseOrder legacy("PO-OLD", std::nullopt, {POLine{product.productCode, product.name, 4, 10, 3}},
                               PurchasePaymentType::cash, home.clock.now(), {}, PurchaseOrderStatus::partiallyReceived);
    // Edits go through editActive with the kind of record they touch, as business() only hands out
    // copies. Prepending puts the order in the queue's first row.
    home.state().workspaces().editActive(RecordKind::purchaseOrders,
                                         [&](BusinessWorkspace& business) { business.purchaseOrders.prepend(legacy); });

    rt::startDetached(ui::showReceivingQueue(context, purchases), QStringLiteral("test"));
    QDialog* queue = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (queue = purchases->findChild<QDialog*>("receivingQueue")) && queue->isVisible(); }));
    auto* table = queue->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    table->setCurrentIndex(table->model()->index(0, 0));
    // Setting the current index does not count as a double click, so the table's signal is emitted
    // by hand to open the order's details.
    emit table->doubleClicked(table->currentIndex());
    QDialog* details = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (details = queue->findChild<QDialog*>("receivingQueueOrder")) && details->isVisible(); }));
    EXPECT_EQ(details->windowTitle(), "PO PO-OLD");
    auto* lines = details->findChild<QTableView*>();
    ASSERT_NE(lines, nullptr);
    QStringList texts;
    // The details are a table of text lines. They are gathered first so that the checks do not
    // depend on the row a line is in, and so that a failure can print them all.
    for (int row = 0; row < lines->model()->rowCount(); ++row) texts << lines->model()->index(row, 0).data().toString();
    EXPECT_TRUE(texts.contains("Items:"));
    EXPECT_TRUE(texts.contains(QStringLiteral("%1 x10 | Shop 0 | Warehouse 0 | Earlier receipts 3 @ %2")
                                   .arg(product.name, services.money(4))))
        << texts.join(" / ").toStdString();
    home.screenshot(QStringLiteral("receiving-queue-order"), details);
    // The details are a child of the queue, so they are closed before it.
    details->reject();
    queue->reject();
}

// A refused delivery of an order with many lines, opened from the Receiving
// Queue in the main window's smallest size: the lines scroll, the refusal
// and both buttons stay whole inside the window.
TEST(BackofficePages, TheReceiveDialogKeepsItsRefusalAndItsButtonsWhole) {
    BackofficeFixture home;
    // Smaller than the 1440 by 900 the fixture starts with, so that the dialog is short of room.
    home.page->resize(1280, 720);
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    PageContext context = homePageContext(home.state());
    QList<POLine> lines;
    // Takes one line per product, 10 ordered and none received, then doubles the list until it
    // holds at least 14 lines: 5 products would give 10 and then 20. Doubling needs at least one
    // product to start from, as an empty list would never grow.
    for (const Product& product : home.business().products) lines.append({product.productCode, product.name, 5, 10, 0});
    while (lines.size() < 14) lines += lines;
    const PurchaseOrder order("PO-MANY", std::nullopt, lines, PurchasePaymentType::cash, home.clock.now(), {},
                              PurchaseOrderStatus::ordered);
    home.state().workspaces().editActive(RecordKind::purchaseOrders,
                                         [&](BusinessWorkspace& business) { business.purchaseOrders.prepend(order); });

    // Opened from the Receiving Queue, whose size bounds it.
    rt::startDetached(ui::showReceivingQueue(context, purchases), QStringLiteral("test"));
    QDialog* queue = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (queue = purchases->findChild<QDialog*>("receivingQueue")) && queue->isVisible(); }));
    // Only the height is cut down, to 400, since the receive dialog opened with the queue as its
    // parent is bounded by the queue's size.
    queue->resize(queue->width(), 400);
    rt::startDetached(ui::receivePurchaseOrder(context, order, queue), QStringLiteral("test"));
    ui::ReceivePurchaseOrderDialog* receive = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (receive = queue->findChild<ui::ReceivePurchaseOrderDialog*>()) && receive->isVisible(); }));
    // Just 10 were ordered on each line, so a delivery of 12 is refused and the dialog stays open
    // with its message.
    receive->form().quantityTexts[0] = QStringLiteral("12");
    receive->receiveButton()->click();
    auto* refusal = receive->findChild<QLabel*>(QStringLiteral("dialogError"));
    ASSERT_NE(refusal, nullptr);
    ASSERT_TRUE(waitUntil([&] { return refusal->isVisible(); }));
    EXPECT_TRUE(refusal->text().startsWith(QStringLiteral("The delivery for "))) << refusal->text().toStdString();
    // The message changes the dialog's layout, and one pass may post further layout events, so
    // several are run before positions are measured.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    home.screenshot(QStringLiteral("receive-po-refused"), receive);

    QPushButton* cancel = nullptr;
    for (QPushButton* button : receive->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Cancel")) cancel = button;
    ASSERT_NE(cancel, nullptr);
    // The main window's area in screen coordinates, to compare with widgets that live in another
    // top-level window.
    const QRect window(home.page->mapToGlobal(QPoint()), home.page->size());
    for (QWidget* shown : {static_cast<QWidget*>(refusal), static_cast<QWidget*>(cancel),
                           static_cast<QWidget*>(receive->receiveButton())}) {
        SCOPED_TRACE(shown->accessibleName().toStdString());
        // The visible region leaves out whatever a parent clips, so it equals the full rectangle
        // only when nothing of the widget is cut off or scrolled away.
        EXPECT_EQ(shown->visibleRegion().boundingRect(), shown->rect());
        // A widget can be whole within its dialog while the dialog itself sticks out, so its place
        // on the screen is checked against the main window too.
        const QRect onScreen(shown->mapToGlobal(QPoint()), shown->size());
        EXPECT_TRUE(window.contains(onScreen)) << window.x() << "," << window.y() << " " << window.width() << "x"
                                               << window.height() << " holds no " << onScreen.x() << ","
                                               << onScreen.y() << " " << onScreen.width() << "x" << onScreen.height();
    }
    receive->reject();
    queue->reject();
}

// The Receiving Queue offers "Receive items" for an order with something
// still to come, never for one received in full.
TEST(BackofficePages, TheReceivingQueueOffersNoReceiptOfAReceivedOrder) {
    BackofficeFixture home;
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    PageContext context = homePageContext(home.state());
    const Product product = home.business().products.first();
    // All 10 of 10 units have arrived here, while the order below has 3 of 10 and so 7 still to
    // come.
    const PurchaseOrder done("PO-DONE", std::nullopt, {POLine{product.productCode, product.name, 4, 10, 10}},
                             PurchasePaymentType::cash, home.clock.now(), {}, PurchaseOrderStatus::received);
    const PurchaseOrder open("PO-OPEN", std::nullopt, {POLine{product.productCode, product.name, 4, 10, 3}},
                             PurchasePaymentType::cash, home.clock.now(), {}, PurchaseOrderStatus::partiallyReceived);
    home.state().workspaces().editActive(RecordKind::purchaseOrders, [&](BusinessWorkspace& business) {
        // Each prepend goes to the front, so adding PO-OPEN first leaves PO-DONE in row 0 and
        // PO-OPEN in row 1, the rows chosen below.
        business.purchaseOrders.prepend(open);
        business.purchaseOrders.prepend(done);
    });

    rt::startDetached(ui::showReceivingQueue(context, purchases), QStringLiteral("test"));
    QDialog* queue = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (queue = purchases->findChild<QDialog*>("receivingQueue")) && queue->isVisible(); }));
    QPushButton* receive = nullptr;
    for (QPushButton* button : queue->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Receive items")) receive = button;
    ASSERT_NE(receive, nullptr);
    auto* table = queue->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(receive->isEnabled());  // nothing chosen
    table->setCurrentIndex(table->model()->index(0, 0));
    EXPECT_FALSE(receive->isEnabled());  // PO-DONE
    table->setCurrentIndex(table->model()->index(1, 0));
    EXPECT_TRUE(receive->isEnabled());   // PO-OPEN
    queue->reject();
}

// Finds the first button under root whose text matches exactly, hidden or not, and returns null
// when there is none. The text is the one shown to the user, so changing a label also means
// changing the calls here.
QPushButton* buttonIn(QWidget* root, const QString& text) {
    for (QPushButton* button : root->findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

// The Receiving Queue as a person opens it, with the page's button.
QDialog* openReceivingQueue(ui::PurchasesPage* purchases) {
    QPushButton* opening = buttonIn(purchases, QStringLiteral("Receiving Queue"));
    // This function returns a value, so gtest's ASSERT macros cannot be used and failures are only
    // recorded. The result may be null after a failure, which callers have to assert on.
    EXPECT_NE(opening, nullptr);
    if (!opening) return nullptr;
    opening->click();
    QDialog* queue = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (queue = purchases->findChild<QDialog*>("receivingQueue")) && queue->isVisible(); }));
    return queue;
}

// A click as a person gives it, through the widget's window: a window that
// a modal dialog blocks takes none.
void clickThroughItsWindow(QWidget* widget) {
    QWidget* window = widget->window();
    // The click is sent to the native window at the widget's centre, given in that window's
    // coordinates. Calling click() on the button would skip the window and succeed even under a
    // modal dialog. The window must already be shown, or it has no handle.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
    QCoreApplication::processEvents();
}

// An order with a single line at a price of 4, nothing received yet and dated kNow. With the
// default quantity of 10, any smaller delivery leaves it partly received.
PurchaseOrder openOrder(const QString& id, const Product& product, qint64 quantity = 10) {
    return PurchaseOrder(id, std::nullopt, {POLine{product.productCode, product.name, 4, quantity, 0}},
                         PurchasePaymentType::cash, rt::DateTime::utc(kNow), {},
                         PurchaseOrderStatus::ordered);
}

// A receive dialog minimized from the Receiving Queue: its chip brings it
// back while the queue is open, and it outlives the queue's closing with
// the delivery typed into it, which it then receives.
TEST(BackofficePages, AReceiveDialogParkedFromTheReceivingQueueOutlivesTheQueue) {
    BackofficeFixture home;
    home.page->resize(1280, 720);
    // The tour a first sign-in starts would lie over the chip.
    tutorial::TutorialTour& tour = home.state().tutorial().tour();
    // The result is ignored on purpose: if the tour has not appeared within three seconds the test
    // goes on, and closing it is asked for either way.
    waitUntil([&] { return tour.isShown(); }, std::chrono::seconds(3));
    tour.closeTutorial(false);
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    const Product product = home.business().products.first();
    home.state().workspaces().editActive(RecordKind::purchaseOrders, [&](BusinessWorkspace& business) {
        business.purchaseOrders.prepend(openOrder(QStringLiteral("PO-PARK"), product));
    });
    // A QPointer turns null when its object is deleted, which is how the test later tells that the
    // queue is really gone and the receive dialog is not.
    const QPointer<QDialog> queue = openReceivingQueue(purchases);
    ASSERT_TRUE(queue);
    auto* table = queue->findChild<QTableView*>();
    table->setCurrentIndex(table->model()->index(0, 0));
    buttonIn(queue, QStringLiteral("Receive items"))->click();
    QPointer<ui::ReceivePurchaseOrderDialog> receive;
    ASSERT_TRUE(waitUntil([&] { return (receive = queue->findChild<ui::ReceivePurchaseOrderDialog*>()) && receive->isVisible(); }));
    // Column 1 holds the quantity being delivered. It is set through the model with the edit role,
    // as an editor in the table would do, so the model handles it as typed input.
    receive->lines()->model()->setData(receive->lines()->model()->index(0, 1), QStringLiteral("3"), Qt::EditRole);
    receive->minimize();
    QPushButton* chip = home.page->frame()->parkedPurchaseOrderChip();
    ASSERT_TRUE(chip->isVisible());

    // This works only while the queue is not modal, because the click goes through the main window
    // that a modal queue would block.
    clickThroughItsWindow(chip);  // the queue is open
    ASSERT_TRUE(waitUntil([&] { return receive && receive->isVisible(); }));
    EXPECT_FALSE(chip->isVisible());

    receive->minimize();
    buttonIn(queue, QStringLiteral("Close"))->click();
    ASSERT_TRUE(waitUntil([&] {
        // Objects given to deleteLater() are normally deleted once control is back in an event
        // loop. The test runs none of its own, so these deletions are delivered by hand on each
        // poll; otherwise the pointer to the queue might stay set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !queue;
    }));
    // The dialog was found as a child of the queue, and Qt deletes children with their parent. It
    // can only still exist if it was moved out from under the queue before that was deleted.
    ASSERT_TRUE(receive) << "the parked dialog went with the queue";
    ASSERT_TRUE(chip->isVisible());
    clickThroughItsWindow(chip);
    ASSERT_TRUE(waitUntil([&] { return receive && receive->isVisible(); }));
    // The quantity typed before the first minimizing is still there after being parked twice and
    // losing the queue.
    EXPECT_EQ(receive->lines()->model()->index(0, 1).data().toString(), QStringLiteral("3"));
    receive->receiveButton()->click();
    // Receiving may hide the dialog or delete it, and either ends the wait. Testing the pointer
    // first keeps a deleted dialog from being used.
    ASSERT_TRUE(waitUntil([&] { return !receive || !receive->isVisible(); }));
    const PurchaseOrder received = home.business().purchaseOrders.first();
    EXPECT_EQ(received.id, QStringLiteral("PO-PARK"));
    // Three of the 10 ordered units arrived, so the order is partly received and not closed.
    EXPECT_EQ(received.lines.first().receivedQuantity, 3);
    EXPECT_EQ(received.status, PurchaseOrderStatus::partiallyReceived);
}

// The Receiving Queue leaves the window below usable (the chip of a parked
// dialog lies there): asked for again it comes to the front, not twice, and
// it ends when another business is chosen.
TEST(BackofficePages, TheReceivingQueueLeavesTheWindowUsableAndEndsWithItsBusiness) {
    BackofficeFixture home;
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    const QPointer<QDialog> queue = openReceivingQueue(purchases);
    ASSERT_TRUE(queue);
    // No modal window may be active while the queue is open; otherwise the main window and its
    // chip would take no clicks.
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    buttonIn(purchases, QStringLiteral("Receiving Queue"))->click();
    QCoreApplication::processEvents();
    // Only visible dialogs are counted, each adding one, so a closed queue that still waits for
    // deletion would not be mistaken for a second one.
    int open = 0;
    for (QDialog* dialog : purchases->findChildren<QDialog*>(QStringLiteral("receivingQueue"))) open += dialog->isVisible();
    EXPECT_EQ(open, 1);
    QString other;
    // Looks for a business other than the active one that also has products, and keeps the last
    // that fits. The demo data has to contain one, which the assertion after the loop checks.
    for (const BusinessWorkspace& business : home.state().workspaces().businesses())
        if (business.id != home.business().id && !business.products.isEmpty()) other = business.id;
    ASSERT_FALSE(other.isEmpty());
    home.state().workspaces().setActiveBusinessId(other);
    // The queue may be deleted or only hidden when its business is left, and both count as ended.
    EXPECT_TRUE(waitUntil([&] { return !queue || !queue->isVisible(); }));
}

// The order chosen in the Receiving Queue stays chosen after its delivery,
// with its new status and what it still offers.
TEST(BackofficePages, TheReceivingQueueKeepsTheChosenOrderAfterADelivery) {
    BackofficeFixture home;
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    const Product product = home.business().products.first();
    home.state().workspaces().editActive(RecordKind::purchaseOrders, [&](BusinessWorkspace& business) {
        // PO-SECOND is added first and so ends up in row 1. The test picks that row on purpose: a
        // queue that fell back to its first row after the delivery would be noticed, which it
        // would not be with row 0.
        business.purchaseOrders.prepend(openOrder(QStringLiteral("PO-SECOND"), product));
        business.purchaseOrders.prepend(openOrder(QStringLiteral("PO-FIRST"), product));
    });
    QDialog* queue = openReceivingQueue(purchases);
    ASSERT_NE(queue, nullptr);
    auto* table = queue->findChild<QTableView*>();
    table->setCurrentIndex(table->model()->index(1, 0));
    ASSERT_TRUE(table->model()->index(1, 0).data().toString().startsWith(QStringLiteral("PO-SECOND")));
    buttonIn(queue, QStringLiteral("Receive items"))->click();
    ui::ReceivePurchaseOrderDialog* receive = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (receive = queue->findChild<ui::ReceivePurchaseOrderDialog*>()) && receive->isVisible(); }));
    receive->lines()->model()->setData(receive->lines()->model()->index(0, 1), QStringLiteral("4"), Qt::EditRole);
    testing_support::runTask(receive->save());
    QCoreApplication::processEvents();

    // The current index and the selection are separate in Qt's selection model and both can be
    // lost when the rows are rebuilt, so each is checked.
    EXPECT_EQ(table->currentIndex().row(), 1);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(1, {}));
    // Column 2 holds the status. With 4 of 10 units received it ends in "Partial", and the 6 still
    // to come keep "Receive items" enabled.
    EXPECT_TRUE(table->model()->index(1, 2).data().toString().endsWith(QStringLiteral("Partial")))
        << table->model()->index(1, 2).data().toString().toStdString();
    EXPECT_TRUE(buttonIn(queue, QStringLiteral("Receive items"))->isEnabled());
    queue->reject();
}

// At the window's smallest size the queue shows each order's id, items and
// status side by side, without scrolling sideways, however long its product
// names; the items wrap in what is left.
TEST(BackofficePages, TheReceivingQueueShowsOrderItemsAndStatusWithoutScrollingSideways) {
    BackofficeFixture home;
    home.page->resize(1280, 720);
    auto* purchases = home.open<ui::PurchasesPage>(QStringLiteral("Purchases"));
    ASSERT_NE(purchases, nullptr);
    QList<POLine> lines;
    // Six lines with long names give the items column far more text than fits on one line at this
    // window size.
    for (int n = 1; n <= 6; ++n)
        lines.append({QStringLiteral("LONG-%1").arg(n), QStringLiteral("Extra virgin olive oil, cold pressed, 1 litre tin %1").arg(n),
                      4, 10, 0});
    home.state().workspaces().editActive(RecordKind::purchaseOrders, [&](BusinessWorkspace& business) {
        business.purchaseOrders.prepend(PurchaseOrder(QStringLiteral("PO-LONG"), std::nullopt, lines,
                                                      PurchasePaymentType::credit, home.clock.now(), {},
                                                      PurchaseOrderStatus::ordered));
    });
    QDialog* queue = openReceivingQueue(purchases);
    ASSERT_NE(queue, nullptr);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    home.screenshot(QStringLiteral("receiving-queue"), queue);
    auto* table = queue->findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    // A hidden scroll bar alone does not prove that the columns fit, so each column's edges are
    // measured against the viewport as well.
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    const QHeaderView* header = table->horizontalHeader();
    const int width = table->viewport()->width();
    for (int column = 0; column < 3; ++column) {
        const QString title = table->model()->headerData(column, Qt::Horizontal).toString();
        SCOPED_TRACE(title.toStdString());
        // Each column has to start at or after the left edge of the viewport, end within its
        // width, and be wide enough for its own title.
        EXPECT_GE(header->sectionViewportPosition(column), 0);
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), width);
        EXPECT_GE(header->sectionSize(column), table->fontMetrics().horizontalAdvance(title));
    }
    // The order's id and its status read whole; the items wrap onto more lines.
    const QFontMetrics metrics = table->fontMetrics();
    // Columns 0 and 2 may contain deliberate line breaks, so each of their lines is measured by
    // itself; one wider than its column would be cut or wrapped. Column 1 is left out because it
    // is meant to wrap.
    for (int column : {0, 2})
        for (const QString& line : table->model()->index(0, column).data().toString().split(QLatin1Char('\n')))
            EXPECT_LE(metrics.horizontalAdvance(line), table->columnWidth(column)) << line.toStdString();
    // More than two text lines high, which shows that the row grew to hold the wrapped items.
    EXPECT_GT(table->rowHeight(0), 2 * metrics.lineSpacing());
    queue->reject();
}

TEST(BackofficePages, DashboardAndSuppliersShowTheBusiness) {
    BackofficeFixture home;
    auto* dashboard = home.open<ui::DashboardPage>(QStringLiteral("Dashboard"));
    ASSERT_NE(dashboard, nullptr);
    // A bar per latest sale (five at most), none invented for a business without sales.
    EXPECT_EQ(dashboard->chart()->heights().size(), std::min<qsizetype>(5, home.business().recentSales.size()));
    bool overview = false;
    for (QWidget* w : dashboard->findChildren<QWidget*>()) overview = overview || w->accessibleName() == "Today Sales";
    EXPECT_TRUE(overview);
    // "Add Product" opens Products with its registration form in one step.
    QPushButton* addProduct = nullptr;
    for (QPushButton* b : dashboard->findChildren<QPushButton*>())
        if (b->text() == "Add Product") addProduct = b;
    ASSERT_NE(addProduct, nullptr);
    addProduct->click();
    // The page is read right after the click without waiting, so the button has to switch pages
    // before click() returns. The cast gives null if the frame shows another page.
    auto* products = qobject_cast<inventory::ui::ProductsPage*>(home.page->frame()->currentPage());
    ASSERT_NE(products, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(products->registrationForm()->isVisible());
    home.screenshot(QStringLiteral("add-product"));

    auto* suppliers = home.open<ui::SuppliersPage>(QStringLiteral("Suppliers"));
    ASSERT_NE(suppliers, nullptr);
    EXPECT_EQ(suppliers->model()->rowCount(), home.business().suppliers.size());
    // At least one supplier is needed for the cell read next to exist.
    ASSERT_GT(suppliers->model()->rowCount(), 0);
    // Column 2 tells how many purchase orders the supplier has. Only the ending is compared, since
    // the number depends on the demo data.
    EXPECT_TRUE(suppliers->model()->index(0, 2).data().toString().endsWith(" PO(s)"))
        << suppliers->model()->index(0, 2).data().toString().toStdString();
}

}  // namespace

}  // namespace quorvel_app::backoffice
