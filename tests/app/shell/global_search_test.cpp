/*
 * Checks the global search at two levels. The index tests build a GlobalSearchIndex directly from
 * a demo shop, a list of menu titles the user may open and an optional staff list, then compare
 * the results it returns for a query. The dialog tests run a whole home page through SearchHome,
 * which opens the dialog from the top bar, types into it and clicks a row, and then look at the
 * navigation, the inventory view and the signals of GlobalSearch. Both levels use the same shop,
 * so a query such as "milk" has the same matches in each.
 */
#include "app/inventory/catalog_view_state.h"
#include "app/inventory/inventory_feature.h"
#include "app/inventory/inventory_operations.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/global_search_dialog.h"
#include "app/shell/frame/shell_pages.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/home/demo_workspaces.h"
#include "app/page_contract/global_search.h"
#include "app/shell/home/home_tutorial.h"
#include "app/ui_kit/page.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel_app;
using testing_support::waitUntil;
using Kind = GlobalSearchResult::Kind;

namespace {

// The demo shop with one record of every other kind.
quorvel_app::BusinessWorkspace demoShop() {
    // The first demo workspace is "biz-hq", so the copy keeps the id that SearchHome later edits.
    // Its demo products stay as they are, and the tests rely on their names and codes.
    quorvel_app::BusinessWorkspace shop = createDemoBusinessWorkspaces().first();
    // The address makes this customer match "milk" alongside the product Fresh Milk 500ml, which
    // lets the tests check order, cutting and access with one query. The address is matched but
    // does not appear in the subtitle.
    shop.customers = {quorvel_app::Customer{.id = QStringLiteral("cus-1"), .name = QStringLiteral("Amina Otieno"),
                               .phone = QStringLiteral("+254700111222"), .email = QString(),
                               .address = QStringLiteral("Milk Lane 4")}};
    quorvel_app::PurchaseOrder order;
    order.id = QStringLiteral("po-7");
    order.status = quorvel_app::PurchaseOrderStatus::partiallyReceived;
    // The line names a product that the shop also sells, so "basmati" can match both a product and
    // this order.
    order.lines = {quorvel_app::POLine{.productCode = QStringLiteral("330033003300"), .productName = QStringLiteral("Basmati Rice 2kg")}};
    shop.purchaseOrders = {order};
    quorvel_app::SaleRecord sale;
    sale.saleId = QStringLiteral("sale-42");
    sale.title = QStringLiteral("Counter sale");
    sale.subtitle = QStringLiteral("2 items");
    sale.amount = 250;
    sale.receipt = quorvel_app::ReceiptData{.reference = QStringLiteral("RCP-0042"), .cashier = QStringLiteral("Front Desk")};
    // The item carries the name of a demo product, so one query matches two kinds. The receipt has
    // to be assigned first, because this line reaches into it.
    sale.receipt->items = {quorvel_app::ReceiptItem{.name = QStringLiteral("Tea Leaves Premium")}};
    // A sale may have no receipt. This one makes sure that the index can be built and searched
    // when there is no reference and no item list to read.
    quorvel_app::SaleRecord noReceipt;
    noReceipt.saleId = QStringLiteral("sale-43");
    noReceipt.title = QStringLiteral("Older sale");
    shop.recentSales = {sale, noReceipt};
    quorvel_app::ExpenseRecord expense;
    expense.id = QStringLiteral("exp-1");
    expense.category = QStringLiteral("Utilities");
    // With an empty description the result's title falls back to the category, which is why the
    // expected title and the start of the subtitle are both "Utilities".
    expense.description = QString();
    expense.amount = 1200;
    expense.paymentMethod = QStringLiteral("M-Pesa");
    shop.expenses() = {expense};
    return shop;
}

// Builds what the index reads. The access callback holds its own copy of the titles, so it does
// not depend on the caller's list staying alive. Amounts get two decimals, so 250 becomes "KES
// 250.00". Leaving out the staff gives an empty list, as for a user who is not the owner.
GlobalSearchSources sourcesFor(quorvel_app::BusinessWorkspace shop, QStringList accessible, QList<quorvel_app::accounts::StaffMember> staff = {}) {
    return GlobalSearchSources{
        .business = std::move(shop),
        .staffMembers = std::move(staff),
        .canAccessMenu = [accessible](const QString& title) { return accessible.contains(title); },
        .formatAmount = [](double amount) { return QStringLiteral("KES ") + QString::number(amount, 'f', 2); }};
}

// Menu titles are compared whole and with their case, so these must be spelled exactly as the
// index asks for them.
const QStringList kEverything{"Products", "Customers", "Suppliers", "Purchases", "Sales History", "Expenses",
                              "Employees"};

TEST(GlobalSearchTest, EachKindIsFoundByItsTextsAndShownWithItsSection) {
    quorvel_app::accounts::StaffMember clerk;
    clerk.userId = QStringLiteral("u-9");
    clerk.name = QStringLiteral("Brian Clerk");
    clerk.email = QStringLiteral("brian@example.com");
    clerk.role = QStringLiteral("Inventory Clerk");
    const GlobalSearchIndex index(sourcesFor(demoShop(), kEverything, {clerk}));

    // One query with the first result it should give. An empty title means that nothing may be
    // found, and the other expected fields of that row are then not looked at.
    struct Case {
        const char* query;
        Kind kind;
        QString title;
        QString subtitle;
        QString menuTitle;
    };
    // The rows also show how matching works: "  MILK " is trimmed and compared without case,
    // "700111" matches inside a phone number, "partial" matches the order's status as shown to the
    // user, and "dairy" finds the milk although neither its title nor its subtitle contains that
    // word.
    const Case cases[] = {
        {"  MILK ", Kind::product, "Fresh Milk 500ml", "110011001100 • Groceries • 28 in stock", "Products"},
        {"dairy", Kind::product, "Fresh Milk 500ml", "110011001100 • Groceries • 28 in stock", "Products"},
        {"700111", Kind::customer, "Amina Otieno", "cus-1 • +254700111222", "Customers"},
        {"riverside", Kind::supplier, "", "", ""},  // another branch's supplier: not here
        {"default supp", Kind::supplier, "Default Supplier", "sup-default • +254722000111", "Suppliers"},
        {"partial", Kind::purchaseOrder, "Purchase order po-7", "Partial • Basmati Rice 2kg", "Purchases"},
        {"rcp-0042", Kind::sale, "Counter sale", "RCP-0042 • 2 items • KES 250.00", "Sales History"},
        {"tea leaves premium", Kind::product, "Tea Leaves Premium", "550055005500 • Beverages • 18 in stock",
         "Products"},
        {"m-pesa", Kind::expense, "Utilities", "Utilities • M-Pesa • KES 1200.00", "Expenses"},
        {"clerk", Kind::staff, "Brian Clerk", "Inventory Clerk • brian@example.com", "Employees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const QList<GlobalSearchResult> results = index.globalSearchResults(QString::fromUtf8(c.query));
        if (c.title.isEmpty()) {
            EXPECT_TRUE(results.isEmpty());
            continue;
        }
        // Stops the test here when nothing was found, since first() must not be called on an empty
        // list.
        ASSERT_FALSE(results.isEmpty());
        EXPECT_EQ(results.first().kind, c.kind);
        EXPECT_EQ(results.first().title, c.title);
        EXPECT_EQ(results.first().subtitle, c.subtitle);
        EXPECT_EQ(results.first().menuTitle, c.menuTitle);
    }
    // "tea leaves premium" is a product and also a sold item: kind order.
    const QList<GlobalSearchResult> tea = index.globalSearchResults(QStringLiteral("tea leaves premium"));
    ASSERT_EQ(tea.size(), 2);
    EXPECT_EQ(tea.at(1).kind, Kind::sale);
    EXPECT_EQ(tea.at(1).recordId, QStringLiteral("sale-42"));
    // Inner blanks must match; blank queries find nothing.
    EXPECT_TRUE(index.globalSearchResults(QStringLiteral("fresh  milk")).isEmpty());
    // Trimming leaves an empty text, which must not count as a match for every record.
    EXPECT_TRUE(index.globalSearchResults(QStringLiteral("   ")).isEmpty());
}

TEST(GlobalSearchTest, AccessDecidesTheKindsAndFiftyResultsAtMost) {
    quorvel_app::BusinessWorkspace shop = demoShop();
    // Adds 60 products to the one milk product already there, giving 61 matches. Each is copied
    // out of the list before the append, so a reallocation cannot disturb the source.
    for (int i = 0; i < 60; ++i) {
        quorvel_app::Product extra = shop.products.first();
        extra.name = QStringLiteral("Milk carton %1").arg(i);
        extra.productCode = QStringLiteral("MC-%1").arg(i);
        shop.products.append(extra);
    }
    // 61 products and a customer on "Milk Lane": products only, cut at 50.
    const QList<GlobalSearchResult> all = GlobalSearchIndex(sourcesFor(shop, kEverything)).globalSearchResults("milk");
    // 61 products and one customer match, 62 in all, and the list stops at the limit.
    ASSERT_EQ(all.size(), GlobalSearchIndex::kMaxResults);
    for (const GlobalSearchResult& r : all) EXPECT_EQ(r.kind, Kind::product);

    // A cashier who may open only Customers and Sales History.
    const QList<GlobalSearchResult> cashier =
        GlobalSearchIndex(sourcesFor(shop, {"Customers", "Sales History"})).globalSearchResults("milk");
    // The customer that was cut off above is found here, so kinds without access must be left out
    // before the limit is applied. Cutting first would fill all the places with products and leave
    // nothing for the cashier.
    ASSERT_EQ(cashier.size(), 1);
    EXPECT_EQ(cashier.first().kind, Kind::customer);
    // No staff list (a non-owner), no Employees results.
    EXPECT_TRUE(GlobalSearchIndex(sourcesFor(shop, kEverything)).globalSearchResults("u-9").isEmpty());
}

// Follows productQuery, the text that a chosen product hands to the Products page. It must never
// be blank, or the page would not narrow down to the product.
TEST(GlobalSearchTest, AProductWithoutACodeIsSearchedByItsBarcodeThenItsName) {
    quorvel_app::BusinessWorkspace shop = demoShop();
    // Only the code is removed. The barcode still holds 110011001100 and is the next choice.
    shop.products[0].productCode = QString();
    // A code made of blanks counts as missing too. With the barcode also empty, only the name is
    // left.
    shop.products[1].productCode = QStringLiteral("  ");
    shop.products[1].barcode = QString();
    const GlobalSearchIndex index(sourcesFor(shop, kEverything));
    EXPECT_EQ(index.globalSearchResults("fresh milk").first().productQuery, QStringLiteral("110011001100"));
    EXPECT_EQ(index.globalSearchResults("brown bread").first().productQuery, QStringLiteral("Brown Bread Loaf"));
    EXPECT_EQ(index.globalSearchResults("basmati").first().productQuery, QStringLiteral("330033003300"));
}

// --- the dialog ---

class TitledPage : public quorvel_app::ui_kit::Page {
public:
    explicit TitledPage(QString name) { setObjectName(std::move(name)); }

protected:
    // The page has no content to bring up to date; the tests only need the title to have a page.
    void refresh() override {}
};

// A signed-in owner on the home page, with time under the test's control. The methods act as a
// user would, through the top bar, the keyboard and the mouse.
struct SearchHome {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    // A fixed seed makes each run draw the same numbers.
    rt::SeededRandom random{5};
    // Declared last so that it is destroyed first: the page was given plain pointers to the clock
    // and the random source above.
    std::unique_ptr<QuorvelHomePage> page;

    SearchHome() {
        HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        page = std::make_unique<QuorvelHomePage>(std::move(env), [](PageRegistry& registry) {
            registerShellPages(registry);
            // The factories keep the bare title pointer. That works because it points to a string
            // literal, which lives as long as the program.
            for (const char* title : {"Products", "Sales History", "Purchases"})
                registry.add(QString::fromLatin1(title),
                             [title](PageContext&) { return new TitledPage(QString::fromLatin1(title)); });
        });
        // The page has to be shown, because a child widget counts as visible only when its parents
        // are, and open() waits for that.
        page->resize(1280, 800);
        page->show();
        // Replaces the whole record, so all kinds are reported as changed. The business must
        // already exist, because an edit of an unknown id does nothing.
        state().workspaces().edit(QStringLiteral("biz-hq"), quorvel_app::kAllRecordKinds, [](quorvel_app::BusinessWorkspace& business) { business = demoShop(); });
        state().session().signIn(
            quorvel_app::accounts::StaffAccess::owner(QStringLiteral("u-1"), QStringLiteral("o@x.com"), QStringLiteral("Olive")));
        // Starts away from the pages that results lead to, so a later change of title proves that
        // the choice navigated.
        state().navigation().selectTitle(QStringLiteral("Dashboard"));
    }
    QuorvelHomePageState& state() { return page->state(); }

    // Sends the top bar's own signal and waits until the dialog is on screen. The result is null
    // if none turned up, so callers check it before use.
    GlobalSearchDialog* open() {
        emit page->frame()->topBar()->globalSearchRequested();
        GlobalSearchDialog* dialog = nullptr;
        waitUntil([&] { return (dialog = page->findChild<GlobalSearchDialog*>()) && dialog->isVisible(); });
        return dialog;
    }
    // Replaces the text key by key, then moves the fake clock past the typing pause. The results
    // are then ready without any real waiting.
    void type(GlobalSearchDialog* dialog, const QString& text) {
        dialog->field()->clear();
        QTest::keyClicks(dialog->field(), text);
        clock.advance(GlobalSearchDialog::kTypingPause);
    }
    // Clicks the middle of a row. visualRect() is in viewport coordinates, so the click goes to
    // the viewport and not to the list itself. The dialog is gone afterwards, and the caller's
    // pointer must not be used again.
    void choose(GlobalSearchDialog* dialog, int row) {
        QListView* list = dialog->list();
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        waitUntil([&] { return page->findChild<GlobalSearchDialog*>() == nullptr; });
    }
};

TEST(GlobalSearchDialogTest, TheQueryOutlivesTheDialogAndAChosenProductOpensProductsOnItsCode) {
    SearchHome home;
    GlobalSearchDialog* dialog = home.open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->message()->text(), QStringLiteral("Start typing to search all accessible records."));
    home.type(dialog, QStringLiteral("zzz"));
    EXPECT_EQ(dialog->message()->text(), QStringLiteral("No matching records found."));
    home.type(dialog, QStringLiteral("milk"));
    EXPECT_TRUE(dialog->list()->isVisible());
    EXPECT_EQ(dialog->model().rowCount(), 2);  // the product, then the customer on Milk Lane
    // The top bar shows the same query as the dialog while the user types.
    EXPECT_EQ(home.page->frame()->topBar()->searchField()->text(), QStringLiteral("milk"));

    // Closed without a result: the query stays and comes back with its results.
    dialog->findChild<QPushButton*>(QStringLiteral("globalSearchClose"))->click();
    // The old dialog must be gone before the next open(), which could otherwise find it again.
    waitUntil([&] { return home.page->findChild<GlobalSearchDialog*>() == nullptr; });
    dialog = home.open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("milk"));
    EXPECT_EQ(dialog->model().rowCount(), 2);

    home.choose(dialog, 0);
    EXPECT_EQ(home.state().navigation().activeTitle(), QStringLiteral("Products"));
    // The page searches for the product's code and not for the typed "milk", so other products
    // with milk in the name stay out.
    EXPECT_EQ(home.state().inventory().operations().view().searchText(), QStringLiteral("110011001100"));
    // A category chosen earlier could hide the product, so the choice must leave the filter on
    // "All".
    EXPECT_EQ(home.state().inventory().operations().view().selectedCategory(), QStringLiteral("All"));
    // Choosing a result uses up the query, unlike closing the dialog, which kept it.
    EXPECT_TRUE(home.state().globalSearch().text().isEmpty());
    EXPECT_TRUE(home.page->frame()->topBar()->searchField()->text().isEmpty());
}

TEST(GlobalSearchDialogTest, AChosenSaleOrOrderIsOpenedByItsIdOnItsPage) {
    SearchHome home;
    // The spies have to listen before a result is chosen, since they record only what is emitted
    // after they are made.
    QSignalSpy sales(&home.state().globalSearch(), &GlobalSearch::saleRequested);
    QSignalSpy orders(&home.state().globalSearch(), &GlobalSearch::purchaseOrderRequested);
    GlobalSearchDialog* dialog = home.open();
    home.type(dialog, QStringLiteral("rcp-0042"));
    home.choose(dialog, 0);
    EXPECT_EQ(home.state().navigation().activeTitle(), QStringLiteral("Sales History"));
    ASSERT_EQ(sales.size(), 1);
    // The query was the receipt's reference, but the signal's first argument is the sale's id.
    EXPECT_EQ(sales.first().first().toString(), QStringLiteral("sale-42"));

    dialog = home.open();
    home.type(dialog, QStringLiteral("po-7"));
    home.choose(dialog, 0);
    EXPECT_EQ(home.state().navigation().activeTitle(), QStringLiteral("Purchases"));
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders.first().first().toString(), QStringLiteral("po-7"));
}

// The results fit their list's width: nothing to scroll sideways, with or
// without the scroll bar of a long list, in a narrow and a wide window.
TEST(GlobalSearchDialogTest, TheResultsNeverScrollSideways) {
    SearchHome home;
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        home.page->resize(size);
        GlobalSearchDialog* dialog = home.open();
        ASSERT_NE(dialog, nullptr);
        // "milk" gives a short list, while a single common letter matches many more records.
        for (const char* query : {"milk", "e"}) {
            SCOPED_TRACE(std::string(query) + " at " + std::to_string(size.width()));
            home.type(dialog, QString::fromLatin1(query));
            QListView* list = dialog->list();
            // Without a row the measurements below would prove nothing.
            ASSERT_GT(list->model()->rowCount(), 0);
            // Lets pending layout work finish before any widths are read.
            QCoreApplication::processEvents();
            EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
            // A hidden bar can still have a range to scroll, so its maximum is checked as well.
            EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
            // Equal widths mean that a row neither sticks out nor leaves a gap, even when a
            // vertical bar narrows the viewport.
            EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).width(), list->viewport()->width());
        }
        // Closing this way keeps the query, which does no harm because type() clears the field
        // first.
        dialog->reject();
        waitUntil([&] { return home.page->findChild<GlobalSearchDialog*>() == nullptr; });
    }
}

}  // namespace
