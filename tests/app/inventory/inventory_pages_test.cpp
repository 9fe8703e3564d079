/*
 * Drives the inventory and products pages, with the dialogs and cards they open, through a home
 * page that is really signed in, then checks both what the widgets say and what the active
 * business holds afterwards. Apart from the stock count card test, the tests build an
 * InventoryFixture, fill the business with numbered products, open a page by its navigation title
 * and act on widgets found by accessible name. Page refreshes, dialogs and saves arrive through
 * the event loop, so a step is followed by processing events or by waiting on a condition before
 * its result is read. Dialogs that are coroutines are started detached, and the test plays the
 * user while they run.
 */
#include "app/inventory/inventory_operations.h"
#include "app/inventory/inventory_feature.h"
#include "app/inventory/ui/inventory_page.h"
#include "app/inventory/ui/inventory_pages.h"
#include "app/inventory/ui/product_dialogs.h"
#include "app/inventory/ui/product_list_model.h"
#include "app/inventory/ui/product_table_model.h"
#include "app/inventory/ui/products_page.h"
#include "app/inventory/ui/row_actions_delegate.h"
#include "app/inventory/ui/stock_count_card.h"
#include "app/inventory/ui/stock_count_dialog.h"
#include "app/inventory/ui/stock_dialogs.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/login_screen.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/async.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/tab_order.h"
#include "tests/support/temp_environment.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace quorvel_app::inventory {

using namespace quorvel_app;
using testing_support::waitUntil;

namespace {

// 31 March 2025, 10:00 UTC.
const qint64 kNow = rt::DateTime::fromUtcFields(2025, 3, 31, 10).microsecondsSinceEpoch();

// The number n fixes the texts, so a test can predict them: 7 gives "Item 007", "SKU-000007" and
// barcode "400000007". Odd numbers are Drinks and even ones Bakery. With a purchase price of 10
// and a selling price of 15 the margin is positive unless a test changes a price.
Product product(int n, qint64 shop, qint64 threshold = 10) {
    Product p;
    p.name = QStringLiteral("Item %1").arg(n, 3, 10, QLatin1Char('0'));
    p.productCode = QStringLiteral("SKU-%1").arg(n, 6, 10, QLatin1Char('0'));
    p.barcode = QStringLiteral("400%1").arg(n, 6, 10, QLatin1Char('0'));
    p.category = n % 2 ? QStringLiteral("Drinks") : QStringLiteral("Bakery");
    p.stockQuantity = shop;
    p.restockThreshold = threshold;
    p.purchasePrice = 10;
    p.sellingPrice = 15;
    return p;
}

// `count` products: the first `out` without shop stock, the next `low` with 3
// of a threshold of 10, the rest with 40.
QList<Product> stockedProducts(int count, int out, int low) {
    // Numbering starts at 0 here. For 250 products with 5 out and 7 low, Item 000 to 004 have
    // nothing, 005 to 011 have 3, and 012 to 249 have 40.
    QList<Product> products;
    for (int i = 0; i < count; ++i) products.append(product(i, i < out ? 0 : (i < out + low ? 3 : 40)));
    return products;
}

// The demo owner signed in, with only the inventory pages registered.
struct InventoryFixture {
    // The order of these members matters. The page is given plain pointers to the clock and the
    // random source, and members are destroyed in reverse order, so the page, declared last, goes
    // first while both still exist. Keep anything the page points to above it.
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock{kNow};
    rt::SeededRandom random{7};
    std::unique_ptr<QuorvelHomePage> page;

    // Signs in the way a user does, through the login screen's fields and button, and waits until
    // the frame shows. A fatal ASSERT can't be used in a constructor, so a failed sign-in is
    // recorded as an ordinary failure and the test body still runs.
    InventoryFixture() {
        HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        page = std::make_unique<QuorvelHomePage>(std::move(env),
                                                   [](PageRegistry& registry) { ui::registerInventoryPages(registry); });
        page->resize(1440, 900);
        page->show();
        page->loginScreen()->emailField()->setText(QStringLiteral("owner@example.com"));
        page->loginScreen()->passwordField()->setText(QStringLiteral("secret"));
        page->loginScreen()->loginButton()->click();
        EXPECT_TRUE(waitUntil([&] { return page->frame()->isVisible(); }));
    }

    QuorvelHomePageState& state() { return page->state(); }
    // Replaces the whole product list of the active business. Pages refresh from the event loop,
    // not inside the edit, so the events are processed here and callers can read widgets straight
    // away. A test that needs the moment before the refresh must call editActive itself.
    void setProducts(QList<Product> products) {
        state().workspaces().editActive(kAllRecordKinds, [&](BusinessWorkspace& business) { business.products = std::move(products); });
        QCoreApplication::processEvents();
    }
    // Goes to a page through the navigation, by its title, and returns it as the type asked for.
    // When the page shown is of another type the failure is recorded and the result is null, which
    // is why several callers assert on it before going on.
    template <typename P>
    P* open(const QString& title) {
        EXPECT_TRUE(state().navigation().selectTitle(title));
        auto* shown = qobject_cast<P*>(page->frame()->currentPage());
        EXPECT_NE(shown, nullptr) << title.toStdString();
        QCoreApplication::processEvents();
        screenshot(title);
        return shown;
    }
    // With QUORVEL_SCREENSHOT_DIR set, the widget as a PNG for a person to look at.
    void screenshot(const QString& name, QWidget* widget = nullptr) {
        // Without the variable this returns at once, so ordinary runs write nothing. The file name
        // is the given name in lower case with dashes for spaces: "Stock disposition" would become
        // "stock-disposition.png". With no widget given, the whole home page is grabbed.
        const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QCoreApplication::processEvents();
        (widget ? widget : page.get())->grab().save(folder + QLatin1Char('/') + name.toLower().replace(' ', '-') + ".png");
    }
    // Returns a copy of the business as it is at the moment of the call. Conditions passed to
    // waitUntil must therefore call it afresh on each check; a copy taken before the wait would
    // never change. It needs an active business, since the result is dereferenced unchecked.
    BusinessWorkspace business() { return *state().workspaces().activeBusiness(); }
};

// Searches all descendants and returns the first whose accessible name matches exactly, or null.
// Hidden widgets are found too, so a non-null result says that the widget exists, not that the
// user sees it; check isVisible where that matters. The default type serves cards and boxes whose
// class the test doesn't care about.
template <typename T = QWidget>
T* byName(QWidget* root, const QString& accessibleName) {
    for (T* widget : root->findChildren<T*>())
        if (widget->accessibleName() == accessibleName) return widget;
    return nullptr;
}

// The open dialog with that title.
QDialog* openDialog(const QString& title) {
    // Real windows are tried first. A dialog embedded in another widget is not a top-level widget,
    // so the second pass goes through all widgets. Both passes require the dialog to be visible,
    // so one that is closed but not yet deleted doesn't count.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    return nullptr;
}

// The condition stores the dialog as it tests for it, so the pointer returned is the one that
// ended the wait. On a timeout a failure is recorded and null comes back; callers assert before
// using it.
QDialog* waitForDialog(const QString& title) {
    QDialog* found = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (found = openDialog(title)) != nullptr; })) << title.toStdString();
    return found;
}

// The button must be enabled because click() on a disabled one does nothing, and the test would
// then fail later for a reason hard to trace. An ASSERT in a helper leaves only the helper: the
// failure is recorded, but the calling test carries on.
void press(QWidget* root, const QString& label) {
    auto* button = byName<QPushButton>(root, label);
    ASSERT_NE(button, nullptr) << label.toStdString();
    ASSERT_TRUE(button->isEnabled()) << label.toStdString();
    button->click();
    QCoreApplication::processEvents();
}

// Takes a prefix and returns the whole text, so a test can find a label by its stable beginning
// and then compare the rest. Visibility is judged relative to root, which makes it work for a card
// or dialog that was never shown itself. Without a match the result is empty.
QString labelText(QWidget* root, const QString& startsWith) {
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && label->text().startsWith(startsWith)) return label->text();
    return {};
}

}  // namespace

TEST(InventoryPage, CataloguePagesByHundredsAndTheStockFiltersExcludeEachOther) {
    InventoryFixture home;
    home.setProducts(stockedProducts(250, 5, 7));
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    ASSERT_NE(page, nullptr);

    // The model holds just the rows on show, so rowCount is the page size, not the size of the
    // catalogue.
    EXPECT_EQ(page->catalogueModel()->rowCount(), 100);
    EXPECT_EQ(labelText(page, QStringLiteral("Showing")), QStringLiteral("Showing 100 of 250 products"));
    press(page, QStringLiteral("Show next 100 products"));
    EXPECT_EQ(labelText(page, QStringLiteral("Showing")), QStringLiteral("Showing 200 of 250 products"));
    // The button names what is left when that is less than a full page: 250 - 200 = 50.
    press(page, QStringLiteral("Show next 50 products"));
    EXPECT_EQ(labelText(page, QStringLiteral("250 products")), QStringLiteral("250 products visible"));
    // Once everything is on show, a button may still exist among the children, so the check is for
    // one that is visible, not for one that is present.
    for (QPushButton* button : page->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isVisible() && button->text().startsWith(QLatin1String("Show next")));

    // 5 without shop stock, 7 with 1 to the threshold; the header counts both as low.
    auto* low = byName<QPushButton>(page, QStringLiteral("Low stock (7)"));
    auto* out = byName<QPushButton>(page, QStringLiteral("Out of stock (5)"));
    ASSERT_NE(low, nullptr);
    ASSERT_NE(out, nullptr);
    // The header's 12 is 5 out of stock plus 7 low, while the chips keep the two groups apart: a
    // product with no stock is counted on the "Out of stock" chip and not on the "Low stock" one.
    EXPECT_NE(byName(page, QStringLiteral("Low stock: 12")), nullptr);
    low->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->catalogueModel()->rowCount(), 7);
    out->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->catalogueModel()->rowCount(), 5);
    // Turning on one stock filter has to release the other. If both stayed on, no product could
    // satisfy them together and the 5 rows above would be 0.
    EXPECT_FALSE(low->isChecked());

    // Search and category narrow the catalogue; nothing matching shows the empty box.
    out->click();
    // The second click on the chip has just turned its filter off, so what follows starts from all
    // 250 products and only the search and the category narrow it.
    auto* search = byName<QLineEdit>(page, QStringLiteral("Search product, code, tag, description"));
    search->setText(QStringLiteral("no such thing"));
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(page, QStringLiteral("0 products")), QStringLiteral("0 products visible"));
    EXPECT_FALSE(labelText(page, QStringLiteral("No products match")).isEmpty());
    search->clear();
    press(page, QStringLiteral("Drinks"));
    // Half of the numbers 0 to 249 are odd, giving 125 Drinks. Only 100 are shown although the
    // list had been opened to its full 250 before: a changed filter starts again at the first
    // page.
    EXPECT_EQ(page->catalogueModel()->rowCount(), 100);
    EXPECT_EQ(labelText(page, QStringLiteral("Showing")), QStringLiteral("Showing 100 of 125 products"));
}

// The catalogue's rows are positions into the business's own list: between
// an edit that removes a product and the page's refresh, a row reads as no
// product (a row action does nothing) rather than as its neighbour.
TEST(InventoryPage, ARowNeverReadsAsAnotherProductAfterARemoval) {
    InventoryFixture home;
    home.setProducts(stockedProducts(3, 0, 0));
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->catalogueModel()->productAt(0)->name, QStringLiteral("Item 000"));

    // Calls editActive directly, without processing events, because the test needs the state in
    // between: the list has already lost Item 000 while the model still has rows built for three
    // products.
    home.state().workspaces().editActive(RecordKind::products,
                                         [](BusinessWorkspace& business) { business.products.removeFirst(); });
    // Position 0 now holds Item 001. Returning that would let an action meant for the removed
    // product hit its neighbour, so the row has to give null until the refresh.
    EXPECT_EQ(page->catalogueModel()->productAt(0), nullptr);
    QCoreApplication::processEvents();
    ASSERT_NE(page->catalogueModel()->productAt(0), nullptr);
    EXPECT_EQ(page->catalogueModel()->productAt(0)->name, QStringLiteral("Item 001"));
    EXPECT_EQ(page->catalogueModel()->rowCount(), 2);
}

// A stock notification opens the Inventory catalogue with that stock filter
// on, whatever search, category or sub-page was shown before.
TEST(InventoryPage, AStockNotificationOpensTheCatalogueFilteredByThatStock) {
    InventoryFixture home;
    // Item 000 and 001 are out of stock and Item 002 to 004 are low, which gives the 2 and 3 rows
    // expected below.
    home.setProducts(stockedProducts(20, 2, 3));
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    // The sub-page, the category and the search are all set so that each would spoil the result if
    // it survived. No product from 000 to 004 contains "item 01", so a search left in place would
    // leave no rows at all under either stock filter.
    page->setSubPage(InventorySubPage::stockCounts);
    press(page, QStringLiteral("Drinks"));
    byName<QLineEdit>(page, QStringLiteral("Search product, code, tag, description"))->setText(QStringLiteral("item 01"));

    // The order of the cases adds a check: the second starts with the low-stock filter still on
    // from the first, so its notification must replace that filter, not add to it.
    const struct {
        const char* notification;
        const char* chip;
        int rows;
    } cases[] = {{"Low-stock warning", "Low stock (3)", 3}, {"Products out of stock", "Out of stock (2)", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notification);
        // Leaves the Inventory page in each round, so that the notification has to bring it back
        // itself.
        home.open<ui::ProductsPage>(QStringLiteral("Products"));
        home.page->frame()->topBar()->notificationsButton()->click();
        QDialog* dialog = waitForDialog(QStringLiteral("Notifications"));
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("notificationsList"));
        ASSERT_NE(list, nullptr);
        const QList<QListWidgetItem*> rows = list->findItems(QString::fromLatin1(c.notification), Qt::MatchStartsWith);
        // Exactly one row may begin with the text; two would mean the same warning is listed
        // twice.
        ASSERT_EQ(rows.size(), 1);
        // Emits the list's signal directly instead of clicking with the mouse, so the row's
        // position and scrolling play no part.
        emit list->itemClicked(rows.first());
        // Comparing with the earlier pointer also requires that the same page object is shown
        // again, not a new one. The Notifications dialog must be gone as well, or the next round
        // could find the old one still open.
        ASSERT_TRUE(waitUntil([&] { return home.page->frame()->currentPage() == page && !openDialog(QStringLiteral("Notifications")); }));
        EXPECT_TRUE(waitUntil([&] { return page->catalogueModel()->rowCount() == c.rows; }));

        EXPECT_EQ(page->subPage(), InventorySubPage::overview);
        EXPECT_TRUE(byName<QLineEdit>(page, QStringLiteral("Search product, code, tag, description"))->text().isEmpty());
        EXPECT_TRUE(byName<QPushButton>(page, QStringLiteral("All"))->isChecked());
        auto* chip = byName<QPushButton>(page, QString::fromLatin1(c.chip));
        ASSERT_NE(chip, nullptr);
        EXPECT_TRUE(chip->isChecked());
    }
}

TEST(InventoryPage, RegisterProductShowsAsOverviewAndTheCatalogueTableShowsPricesAndSuppliers) {
    InventoryFixture home;
    // This product carries three edge cases at once: no stock with a threshold of 0, no retail
    // price, and a supplier id that no supplier has. The second product has one unit and no
    // supplier id.
    Product unpriced = product(1, 0, 0);
    unpriced.sellingPrice = 0;
    unpriced.supplierId = QStringLiteral("gone");
    home.setProducts({unpriced, product(2, 1, 0)});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    // Registering has no tab of its own on this page. Set as the sub-page, it has to fall back to
    // Overview, or no tab would be checked.
    page->setSubPage(InventorySubPage::registerProduct);
    QCoreApplication::processEvents();
    EXPECT_TRUE(byName<QPushButton>(page, QStringLiteral("Overview"))->isChecked());
    EXPECT_EQ(byName<QPushButton>(page, QStringLiteral("Register product")), nullptr);

    ui::ProductTableModel* model = page->catalogueModel();
    ASSERT_EQ(model->rowCount(), 2);
    const auto cell = [&](int row, int column) { return model->data(model->index(row, column), Qt::DisplayRole).toString(); };
    EXPECT_EQ(cell(0, ui::ProductTableModel::retail), QString());  // no retail price: empty, margin negative
    // The margin is still worked out without a retail price: 0 - 10 = -10.00. Only the price cell
    // is left blank.
    EXPECT_TRUE(cell(0, ui::ProductTableModel::margin).contains(QStringLiteral("-10.00")));
    // An id that leads to no supplier reads "Unknown"; a product that names no supplier reads
    // "Unassigned". The two must stay distinguishable.
    EXPECT_EQ(cell(0, ui::ProductTableModel::supplier), QStringLiteral("Unknown"));
    EXPECT_EQ(cell(1, ui::ProductTableModel::supplier), QStringLiteral("Unassigned"));
    // One unit with a threshold of 0 is not low; none in stock is.
    EXPECT_TRUE(model->data(model->index(0, 0), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->data(model->index(1, 0), Qt::BackgroundRole).isValid());
}

TEST(InventoryPage, WithoutProductsTheStockActionsAreDisabled) {
    InventoryFixture home;
    home.setProducts({});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    EXPECT_FALSE(byName<QPushButton>(page, QStringLiteral("Record damage"))->isEnabled());
    EXPECT_FALSE(byName<QPushButton>(page, QStringLiteral("Withdraw stock"))->isEnabled());
    EXPECT_NE(byName(page, QStringLiteral("Products: 0")), nullptr);
    // The same rule holds on the stock counts sub-page: with nothing to count, a count can't be
    // started.
    page->setSubPage(InventorySubPage::stockCounts);
    QCoreApplication::processEvents();
    EXPECT_FALSE(byName<QPushButton>(page, QStringLiteral("Start count"))->isEnabled());
    EXPECT_NE(byName(page, QStringLiteral("No stock counts yet")), nullptr);
}

// The buttons that open purchasing show only to someone who may open it.
TEST(InventoryPage, JumpsToPurchasingShowOnlyWithItsPermissions) {
    InventoryFixture home;
    home.setProducts({product(1, 5)});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    // Looks through every button of that name instead of taking the first, since byName would also
    // return a hidden one. isHidden asks whether the button itself was hidden, whatever its
    // parents' state. Events are processed first so that a change of user has reached the page.
    auto shown = [&](const QString& label) {
        QCoreApplication::processEvents();
        for (QPushButton* button : page->findChildren<QPushButton*>())
            if (button->accessibleName() == label && !button->isHidden()) return true;
        return false;
    };
    EXPECT_TRUE(shown(QStringLiteral("Create PO")));
    EXPECT_TRUE(shown(QStringLiteral("Manage suppliers")));

    // This clerk may open inventory and suppliers but not purchasing. The page is not reopened
    // after the sign-in, so the buttons have to follow the new permissions on a page that is
    // already showing.
    accounts::StaffAccess clerk;
    clerk.userId = QStringLiteral("u-3");
    clerk.ownerId = QStringLiteral("u-1");
    clerk.role = QStringLiteral("Inventory Clerk");
    clerk.permissions = {accounts::WorkspacePermission::inventory, accounts::WorkspacePermission::suppliers};
    home.state().session().signIn(clerk);
    for (const char* label : {"Create PO", "View POs"}) EXPECT_FALSE(shown(QString::fromLatin1(label))) << label;
    EXPECT_TRUE(shown(QStringLiteral("Manage suppliers")));
}

TEST(StockCountDialog, TypedCountsSurviveSearchAndScopeAndEveryScopedLocationIsRequired) {
    InventoryFixture home;
    // Only the second product has warehouse stock. Its expected shop figure, 7, comes back in the
    // saved line at the end.
    QList<Product> products{product(1, 5), product(2, 7), product(3, 9)};
    products[1].warehouseQuantity = 4;
    home.setProducts(products);
    // The dialog is built directly with its products, without going through the page. The list is
    // passed again to each saveForReview call.
    ui::StockCountDialog dialog(home.state().inventory().stockCounts(), products, nullptr);
    ui::StockCountEntryModel* model = dialog.model();
    ASSERT_EQ(model->rowCount(), 3);
    // No stock figure shows anywhere in the rows.
    EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(),
              QStringLiteral("Item 002\nSKU SKU-000002 · Barcode 400000002"));
    // The count starts with the shop alone as its scope, so there is no warehouse column to fill
    // in yet.
    EXPECT_TRUE(dialog.table()->isColumnHidden(ui::StockCountEntryModel::warehouseCount));

    // A warehouse count typed under another scope is ignored after switching to the shop.
    dialog.scopeChoice()->setCurrentIndex(1);
    // Typed values belong to a product and a location, not to the scope. This 2 for the first
    // product is kept as the scope changes, and must drop out of the final shop-only count.
    model->setData(model->index(0, ui::StockCountEntryModel::warehouseCount), QStringLiteral("2"), Qt::EditRole);
    dialog.scopeChoice()->setCurrentIndex(2);
    // Scope both with only the shop filled for a product.
    model->setData(model->index(1, ui::StockCountEntryModel::shopCount), QStringLiteral("6"), Qt::EditRole);
    // With both locations in scope, two products are half filled: the first has only a warehouse
    // figure and the second only a shop figure. Either is enough for the refusal. The third, with
    // nothing typed, simply isn't part of the count.
    dialog.saveForReview(products);
    EXPECT_EQ(dialog.errorLabel()->text(), stock_counts::kMissingLocationQuantity);

    // The search hides rows but keeps what was typed; a barcode finds its product.
    dialog.searchField()->setText(QStringLiteral("400000002"));
    EXPECT_EQ(dialog.errorLabel()->isVisible(), false);
    // Row numbers follow the search. Item 002 was row 1 before and is row 0 now, and its 6 has to
    // come along, so typed values can't be stored by row.
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, ui::StockCountEntryModel::shopCount), Qt::DisplayRole), QStringLiteral("6"));
    model->setData(model->index(0, ui::StockCountEntryModel::warehouseCount), QStringLiteral("4"), Qt::EditRole);
    dialog.searchField()->clear();
    dialog.scopeChoice()->setCurrentIndex(0);
    // Back in shop scope only Item 002 has a shop figure, so one line is saved: 6 counted against
    // 7 expected. The 4 typed for its warehouse is dropped, leaving no value there instead of a
    // zero, because a zero would claim the warehouse was counted and found empty.
    dialog.saveForReview(products);
    ASSERT_TRUE(dialog.count().has_value());
    const StockCount& count = *dialog.count();
    EXPECT_EQ(count.scope, StockCountScope::shop);
    ASSERT_EQ(count.lines.size(), 1);
    EXPECT_EQ(count.lines[0].productCode, QStringLiteral("SKU-000002"));
    EXPECT_EQ(count.lines[0].countedShop, 6);
    EXPECT_EQ(count.lines[0].countedWarehouse, std::nullopt);
    EXPECT_EQ(count.lines[0].expectedShop, 7);
}

TEST(StockCountDialog, NothingCountedAndNoMatch) {
    InventoryFixture home;
    const QList<Product> products{product(1, 5)};
    ui::StockCountDialog dialog(home.state().inventory().stockCounts(), products, nullptr);
    dialog.show();
    // A count without a single typed figure is refused; blank cells are never read as zeros.
    dialog.saveForReview(products);
    EXPECT_EQ(dialog.errorLabel()->text(), stock_counts::kNothingCounted);
    dialog.searchField()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(dialog.model()->rowCount(), 0);
    EXPECT_FALSE(labelText(&dialog, QStringLiteral("No matching inventory item found.")).isEmpty());
}

TEST(StockCountsPanel, SavedCountShowsAsACardAndApprovalAdjustsStock) {
    InventoryFixture home;
    home.setProducts({product(1, 5), product(2, 7)});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    page->setSubPage(InventorySubPage::stockCounts);
    QCoreApplication::processEvents();

    press(page, QStringLiteral("Start count"));
    auto* dialog = qobject_cast<ui::StockCountDialog*>(waitForDialog(QStringLiteral("New physical stock count")));
    ASSERT_NE(dialog, nullptr);
    // Typed through the cell editor, still open when "Save for review" is pressed.
    QTableView* table = dialog->table();
    const QModelIndex cell = dialog->model()->index(0, ui::StockCountEntryModel::shopCount);
    table->setCurrentIndex(cell);
    // Opens the real cell editor in place of setting the model, since the point is a value that
    // has been typed but not yet committed to the model.
    table->edit(cell);
    QCoreApplication::processEvents();
    // The editor is taken from the cell if the table reports one there, otherwise from the
    // keyboard focus, which an opened editor normally takes.
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(cell) ? table->indexWidget(cell) : QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("3"));
    home.screenshot(QStringLiteral("stock-count-dialog"), dialog);
    // The editor is left open, without Enter or a change of focus. Saving has to commit its text
    // first; if it didn't, the 3 would be lost and the count refused as empty.
    press(dialog, QStringLiteral("Save for review"));
    ASSERT_TRUE(waitUntil([&] { return !home.business().stockCounts().isEmpty(); }));
    QCoreApplication::processEvents();

    const StockCount saved = home.business().stockCounts().first();
    EXPECT_EQ(saved.status, StockCountStatus::pendingReview);
    // Two products were offered but only one was filled in, so one line is saved.
    ASSERT_EQ(saved.lines.size(), 1);
    EXPECT_EQ(saved.lines[0].countedShop, 3);
    auto* card = page->findChild<ui::StockCountCard*>();
    ASSERT_NE(card, nullptr);
    // The variance lines and the approval row are read from the expanded card.
    card->setExpanded(true);
    home.screenshot(QStringLiteral("stock-count-card"), page);
    EXPECT_NE(byName(card, saved.id + QStringLiteral(" • Shop")), nullptr);
    EXPECT_FALSE(labelText(card, QStringLiteral("31 / 03 / 2025")).isEmpty());
    // The date comes from the fixture's clock, 31 March 2025. Counting 3 where 5 were expected is
    // one variance, written in the singular.
    EXPECT_TRUE(labelText(card, QStringLiteral("31 / 03 / 2025")).endsWith(QStringLiteral("Pending review • 1 variance")));
    EXPECT_EQ(labelText(card, QStringLiteral("Shop ")), QStringLiteral("Shop 5 → 3 (-2)"));

    ASSERT_NE(card->approveButton(), nullptr);
    card->approveButton()->click();
    QDialog* confirm = waitForDialog(QStringLiteral("Approve stock reconciliation?"));
    ASSERT_NE(confirm, nullptr);
    press(confirm, QStringLiteral("Approve"));
    // The wait is on the stored status, not on the dialog closing. By the time it is approved the
    // shop stock must already be the counted 3.
    ASSERT_TRUE(waitUntil([&] { return home.business().stockCounts().first().status == StockCountStatus::approved; }));
    EXPECT_EQ(home.business().products.first().stockQuantity, 3);
    QCoreApplication::processEvents();
    // Looks the card up again instead of using the earlier pointer, because the refresh after the
    // approval may have replaced the card.
    auto* approved = page->findChild<ui::StockCountCard*>();
    ASSERT_NE(approved, nullptr);
    EXPECT_EQ(approved->approveButton(), nullptr);
}

TEST(StockCountCard, VarianceLinesPerScopeAndTheApprovalRow) {
    // Apple differs only in the warehouse, 2 expected and 5 counted, and Bread not at all. No
    // approver is given, which the "Unknown user" text below depends on.
    StockCount count{.id = QStringLiteral("SC-1"),
                     .scope = StockCountScope::both,
                     .status = StockCountStatus::approved,
                     .createdAt = rt::DateTime::fromUtcFields(2025, 3, 1, 9),
                     .createdBy = QStringLiteral("Ann"),
                     .lines = {StockCountLine{.productCode = QStringLiteral("A"),
                                              .productName = QStringLiteral("Apple"),
                                              .expectedShop = 4,
                                              .expectedWarehouse = 2,
                                              .countedShop = 4,
                                              .countedWarehouse = 5},
                               StockCountLine{.productCode = QStringLiteral("B"),
                                              .productName = QStringLiteral("Bread"),
                                              .expectedShop = 1,
                                              .expectedWarehouse = 0,
                                              .countedShop = 1,
                                              .countedWarehouse = 0}}};
    ui::StockCountCard card(count, true);
    card.setExpanded(true);
    EXPECT_EQ(card.approveButton(), nullptr);
    // A line with any variance lists every location in scope, also the one that matches, so
    // Apple's shop appears with +0.
    EXPECT_EQ(labelText(&card, QStringLiteral("Shop ")), QStringLiteral("Shop 4 → 4 (+0)\nWarehouse 2 → 5 (+3)"));
    EXPECT_TRUE(labelText(&card, QStringLiteral("Bread")).isEmpty());  // no variance, not listed
    EXPECT_EQ(labelText(&card, QStringLiteral("Approved by")), QStringLiteral("Approved by Unknown user"));

    count.status = StockCountStatus::pendingReview;
    // Removing Apple leaves only Bread, a count awaiting review with no variance at all.
    count.lines.removeFirst();
    // The second argument decides whether the approval button can be used, not whether it exists.
    // A pending count shows it disabled with false, while the approved count above has none even
    // with true.
    ui::StockCountCard pending(count, false);
    pending.setExpanded(true);
    ASSERT_NE(pending.approveButton(), nullptr);
    EXPECT_FALSE(pending.approveButton()->isEnabled());
    EXPECT_FALSE(labelText(&pending, QStringLiteral("All counted quantities matched expected stock.")).isEmpty());
    EXPECT_TRUE(labelText(&pending, QStringLiteral("01 / 03 / 2025")).endsWith(QStringLiteral("0 variances")));
}

TEST(InventoryDialogs, RestockRefusesABadQuantityAndAddsToTheStockOfNow) {
    InventoryFixture home;
    home.setProducts({product(1, 5)});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    // The row's "Restock" button, painted in its Actions cell.
    auto* table = byName<QTableView>(page, QStringLiteral("Product catalogue"));
    ASSERT_NE(table, nullptr);
    // The row's buttons are painted by the delegate and are not widgets, so byName can't find
    // them. The click has to be aimed at a point inside the cell, which must first be scrolled
    // into view to have a usable rectangle.
    const QModelIndex actions = page->catalogueModel()->index(0, ui::ProductTableModel::actions);
    table->scrollTo(actions);
    const QRect cell = table->visualRect(actions);
    auto* delegate = qobject_cast<ui::RowActionsDelegate*>(table->itemDelegateForColumn(ui::ProductTableModel::actions));
    ASSERT_NE(delegate, nullptr);
    QPoint restockAt;
    // Walks along the middle of the cell until the delegate reports action 2, which is Restock,
    // and steps 4 pixels further in so the click isn't on the button's edge. A null point stands
    // for "not found yet" and ends the loop once it is set.
    for (int x = cell.left(); x < cell.right() && restockAt.isNull(); ++x)
        if (delegate->actionAt(cell, QPoint(x, cell.center().y()), table->fontMetrics()) == 2)
            restockAt = QPoint(x + 4, cell.center().y());
    ASSERT_FALSE(restockAt.isNull());
    // The cell's rectangle is in the coordinates of the viewport, so the click goes there and not
    // to the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, restockAt);
    QDialog* dialog = waitForDialog(QStringLiteral("Restock Item 001"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(testing_support::windowTabOrderProblems(dialog), "");  // the reason box lets Tab through
    auto* quantity = byName<QLineEdit>(dialog, QStringLiteral("Quantity to add"));
    // Covers an empty field, zero, a negative number, a fraction and plain text. Each must be
    // refused with the same message while the dialog stays open for another try.
    for (const char* bad : {"", "0", "-2", "1.5", "abc"}) {
        quantity->setText(QString::fromLatin1(bad));
        press(dialog, QStringLiteral("Restock"));
        EXPECT_EQ(labelText(dialog, QStringLiteral("Enter")), shop_restock::kInvalidQuantity) << bad;
        EXPECT_TRUE(dialog->isVisible());
    }
    // A sale took two units while the dialog was open.
    home.state().workspaces().editActive(kAllRecordKinds, [](BusinessWorkspace& b) { b.products[0].stockQuantity = 3; });
    quantity->setText(QStringLiteral("4"));
    press(dialog, QStringLiteral("Restock"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));
    // The stock was 5 when the dialog opened and 3 when it was confirmed: 3 + 4 = 7. A result of 9
    // would mean the dialog had added to its own old figure and brought back the two units sold.
    EXPECT_EQ(home.business().products.first().stockQuantity, 7);
}

TEST(InventoryDialogs, NewTransferReplacesAnItemAndADirectionChangeEmptiesTheItems) {
    InventoryFixture home;
    Product stored = product(1, 5);
    stored.warehouseQuantity = 8;
    home.setProducts({stored, product(2, 2)});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    // The dialog's coroutine finishes only when the dialog closes, so it is started without being
    // awaited. Awaiting it here would leave nobody to press the buttons.
    rt::startDetached(ui::inventory_dialogs::newTransfer(page, home.state().inventory().operations()), QStringLiteral("test"));
    QDialog* dialog = waitForDialog(QStringLiteral("New stock transfer"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(testing_support::windowTabOrderProblems(dialog), "");
    auto* search = byName<QLineEdit>(dialog, QStringLiteral("Search product"));
    auto* matches = byName<QListView>(dialog, QStringLiteral("Matching products"));
    // Chooses the first match as a click on the list would. It needs a search with a result, as an
    // empty search offers nothing.
    const auto pick = [&] { emit matches->clicked(matches->model()->index(0, 0)); };
    auto* quantity = byName<QLineEdit>(dialog, QStringLiteral("Quantity to dispatch"));
    auto* items = byName<QListWidget>(dialog, QStringLiteral("Transfer items"));
    EXPECT_FALSE(byName<QPushButton>(dialog, QStringLiteral("Dispatch transfer"))->isEnabled());
    EXPECT_EQ(matches->model()->rowCount(), 0);  // nothing offered for an empty search
    search->setText(QStringLiteral("item 001"));
    ASSERT_EQ(matches->model()->rowCount(), 1);
    EXPECT_EQ(matches->model()->index(0, 0).data().toString(), QStringLiteral("Item 001 (SKU-000001)"));
    pick();
    EXPECT_EQ(labelText(dialog, QStringLiteral("8 ")), QStringLiteral("8 available at source"));
    // One more than the 8 in the warehouse, which is the source for the first direction in the
    // list.
    quantity->setText(QStringLiteral("9"));
    press(dialog, QStringLiteral("Add item"));
    EXPECT_EQ(labelText(dialog, QStringLiteral("Enter")), stock_transfers::kQuantityNotAvailable);
    quantity->setText(QStringLiteral("3"));
    press(dialog, QStringLiteral("Add item"));
    // Adding the same product again sets its quantity to 6; it doesn't add to the 3. A sum of 9
    // would also be more than the 8 available.
    quantity->setText(QStringLiteral("6"));
    press(dialog, QStringLiteral("Add item"));
    ASSERT_EQ(items->count(), 1);
    EXPECT_TRUE(items->item(0)->text().endsWith(QStringLiteral("• 6")));

    byName<QComboBox>(dialog, QStringLiteral("Transfer direction"))->setCurrentIndex(1);
    EXPECT_FALSE(items->isVisible());
    EXPECT_FALSE(labelText(dialog, QStringLiteral("No items added to this transfer.")).isEmpty());
    // The chosen product goes along with the items, since what is available at the source depends
    // on the direction. That is why the product is picked again below after switching back.
    EXPECT_FALSE(byName<QPushButton>(dialog, QStringLiteral("Add item"))->isEnabled());

    byName<QComboBox>(dialog, QStringLiteral("Transfer direction"))->setCurrentIndex(0);
    pick();
    quantity->setText(QStringLiteral("5"));
    press(dialog, QStringLiteral("Add item"));
    press(dialog, QStringLiteral("Dispatch transfer"));
    ASSERT_TRUE(waitUntil([&] { return !home.business().stockTransfers().isEmpty(); }));
    // Dispatching takes the goods from the source at once, 8 - 5 = 3, while the shop keeps its 5
    // until the transfer is received. In between, the 5 units are counted in neither place.
    EXPECT_EQ(home.business().products.first().warehouseQuantity, 3);
    EXPECT_EQ(home.business().products.first().stockQuantity, 5);  // arrives when received

    rt::startDetached(ui::inventory_dialogs::receiveTransfers(page, home.state().inventory().operations()),
                      QStringLiteral("test"));
    QDialog* receive = waitForDialog(QStringLiteral("Receive transferred items"));
    ASSERT_NE(receive, nullptr);
    auto* awaiting = byName<QListWidget>(receive, QStringLiteral("Transfers awaiting receipt"));
    ASSERT_EQ(awaiting->count(), 1);
    EXPECT_TRUE(awaiting->item(0)->text().contains(QStringLiteral("\n5 item(s) in transit | "))) << awaiting->item(0)->text().toStdString();
    receive->reject();
}

// Each stock dialog in a window of 1280x720, the screen's own size, grown by
// what the user does in it (an item added, a refusal shown): it moves up as
// far as it must, so its buttons stay whole inside the window.
TEST(InventoryDialogs, StockDialogsKeepTheirButtonsInsideTheWindowAsTheyGrow) {
    Product stored = product(1, 5);
    stored.warehouseQuantity = 8;
    StockTransfer manyLines;
    manyLines.id = QStringLiteral("TR-1");
    // Fourteen lines make the receipt dialog tall enough to press against the height of the
    // window.
    for (int n = 1; n <= 14; ++n)
        manyLines.lines.append(StockTransferLine{QStringLiteral("SKU-%1").arg(n), QStringLiteral("Item %1").arg(n), 5, 0});
    using Opening = std::function<QCoro::Task<>(QWidget*, InventoryOperations&)>;
    // For each dialog: the title to wait for, how to start it, the user's step that makes it
    // taller, and the button that must stay in reach besides Cancel.
    const struct {
        QString title;
        Opening open;
        std::function<void(QDialog*)> grow;
        QString confirm;
    } cases[] = {
        {QStringLiteral("New stock transfer"),
         [](QWidget* page, InventoryOperations& ops) { return ui::inventory_dialogs::newTransfer(page, ops); },
         [](QDialog* dialog) {
             byName<QLineEdit>(dialog, QStringLiteral("Search product"))->setText(QStringLiteral("item 001"));
             auto* matches = byName<QListView>(dialog, QStringLiteral("Matching products"));
             emit matches->clicked(matches->model()->index(0, 0));
             byName<QLineEdit>(dialog, QStringLiteral("Quantity to dispatch"))->setText(QStringLiteral("3"));
             press(dialog, QStringLiteral("Add item"));
             EXPECT_TRUE(byName<QListWidget>(dialog, QStringLiteral("Transfer items"))->isVisible());
         },
         QStringLiteral("Dispatch transfer")},
        {QStringLiteral("Receive TR-1"),
         [manyLines](QWidget* page, InventoryOperations& ops) {
             return ui::inventory_dialogs::receiveTransfer(page, ops, manyLines);
         },
         [](QDialog* dialog) { press(dialog, QStringLiteral("Confirm receipt")); }, QStringLiteral("Confirm receipt")},
        {QStringLiteral("Withdraw stock"),
         [](QWidget* page, InventoryOperations& ops) { return ui::inventory_dialogs::recordDisposition(page, ops, false); },
         [](QDialog* dialog) {
             // Far more than either product has in stock, so the dialog refuses and grows by its
             // error message.
             byName<QLineEdit>(dialog, QStringLiteral("Quantity"))->setText(QStringLiteral("999"));
             press(dialog, QStringLiteral("Withdraw Stock"));
         },
         QStringLiteral("Withdraw Stock")},
        {QStringLiteral("Restock Item 001"),
         [stored](QWidget* page, InventoryOperations& ops) { return ui::inventory_dialogs::restock(page, ops, stored); },
         [](QDialog* dialog) { press(dialog, QStringLiteral("Restock")); }, QStringLiteral("Restock")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // A fresh home page for each case, so that one dialog's edits and position can't affect
        // the next.
        InventoryFixture home;
        home.page->move(0, 0);
        home.page->resize(1280, 720);
        home.setProducts({stored, product(2, 2)});
        auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
        rt::startDetached(c.open(page, home.state().inventory().operations()), QStringLiteral("test"));
        QDialog* dialog = waitForDialog(c.title);
        ASSERT_NE(dialog, nullptr);
        c.grow(dialog);
        // A change of layout can post further events, such as a resize followed by a move, so one
        // pass might measure the dialog before it has settled.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        home.screenshot(QStringLiteral("grown ") + c.title, dialog);
        // The window's rectangle in screen coordinates, so that it can be compared with the
        // buttons, which are mapped to the screen the same way.
        const QRect window(home.page->mapToGlobal(QPoint()), home.page->size());
        for (const QString& label : {QStringLiteral("Cancel"), c.confirm}) {
            SCOPED_TRACE(label.toStdString());
            auto* button = byName<QPushButton>(dialog, label);
            ASSERT_NE(button, nullptr);
            // Two checks are needed. This one finds a button cut off by its parent or a scroll
            // area; it knows nothing of the window around the dialog, so the next one compares
            // screen positions.
            EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect());
            const QRect onScreen(button->mapToGlobal(QPoint()), button->size());
            EXPECT_TRUE(window.contains(onScreen)) << "y " << onScreen.top() << "-" << onScreen.bottom()
                                                   << " in a window of " << window.top() << "-" << window.bottom();
        }
        dialog->reject();
    }
}

// A transfer of many lines at the window's own size: the refusal of an empty
// receipt shows in the dialog's visible part, not below it.
TEST(InventoryDialogs, AnEmptyReceiptsRefusalShowsInView) {
    InventoryFixture home;
    home.page->resize(1280, 720);
    StockTransfer transfer;
    transfer.id = QStringLiteral("TR-1");
    for (int n = 1; n <= 14; ++n)
        transfer.lines.append(StockTransferLine{QStringLiteral("SKU-%1").arg(n), QStringLiteral("Item %1").arg(n), 5, 0});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    rt::startDetached(ui::inventory_dialogs::receiveTransfer(page, home.state().inventory().operations(), transfer),
                      QStringLiteral("test"));
    QDialog* dialog = waitForDialog(QStringLiteral("Receive TR-1"));
    ASSERT_NE(dialog, nullptr);
    // Nothing has been filled in, so the receipt is empty and is refused.
    press(dialog, QStringLiteral("Confirm receipt"));
    auto* refusal = byName<QLabel>(dialog, QStringLiteral("Error"));
    ASSERT_NE(refusal, nullptr);
    ASSERT_TRUE(waitUntil([&] { return refusal->isVisible() && !refusal->text().isEmpty(); }));
    // Being visible isn't enough in a scrolled area, where a label can be shown and yet lie
    // outside the view. The whole height has to be uncovered, and this is waited for because
    // scrolling can follow after the text is set.
    EXPECT_TRUE(waitUntil([&] { return refusal->visibleRegion().boundingRect().height() == refusal->height(); }))
        << refusal->text().toStdString();
    EXPECT_LE(dialog->height(), home.page->height());
    dialog->reject();
}

TEST(ProductsPage, EmptyTextsSelectionAcrossFiltersAndBulkDeletion) {
    InventoryFixture home;
    home.setProducts({product(1, 5), product(2, 5), product(3, 5)});
    auto* page = home.open<ui::ProductsPage>(QStringLiteral("Products"));
    ASSERT_NE(page, nullptr);
    ui::ProductListModel* model = page->listModel();
    EXPECT_EQ(model->rowCount(), 3);
    // The first line of the row's text is cut off and the remainder compared. A tab separates the
    // details from the stock figure.
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString().section(QLatin1Char('\n'), 1),
              QStringLiteral("Drinks • SKU-000001 • Purchase KES 10.00 • Retail KES 15.00\t5 in stock"));

    auto* search = byName<QLineEdit>(page, QStringLiteral("Search product, code, tag, description"));
    search->setText(QStringLiteral("nothing"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(labelText(page, QStringLiteral("No products match your search.")).isEmpty());
    press(page, QStringLiteral("Bakery"));
    // The search text is still there, so the message names the category as well. Clearing the
    // search then leaves the one even-numbered product.
    EXPECT_FALSE(labelText(page, QStringLiteral("No products match your search in Bakery.")).isEmpty());
    search->clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 1);

    // Selected products stay selected while a filter hides them.
    press(page, QStringLiteral("Select products"));
    // Selects Item 002 only, the single row the Bakery filter leaves on show.
    press(page, QStringLiteral("Select visible"));
    press(page, QStringLiteral("All"));
    // Under All, row 0 is Item 001. A total of 2 proves that Item 002 was still selected after the
    // filter changed; Item 003 is left out and must be the one to survive the deletion.
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(page, QStringLiteral("2 selected")), QStringLiteral("2 selected"));
    home.screenshot(QStringLiteral("products-selection"));

    press(page, QStringLiteral("Delete selected"));
    QDialog* confirm = waitForDialog(QStringLiteral("Delete selected products"));
    ASSERT_NE(confirm, nullptr);
    press(confirm, QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return home.business().products.size() == 1; }));
    EXPECT_EQ(home.business().products.first().productCode, QStringLiteral("SKU-000003"));
    // The page leaves its selection mode after the deletion, and the button's normal name returns
    // only then. The checks below look it up by that name.
    ASSERT_TRUE(waitUntil([&] { return byName<QPushButton>(page, QStringLiteral("Select products")) != nullptr; }));

    // An empty catalogue: no PDF, no selection row, the "All" text.
    home.setProducts({});
    QCoreApplication::processEvents();
    EXPECT_FALSE(byName<QPushButton>(page, QStringLiteral("Download Catalogue PDF"))->isEnabled());
    EXPECT_FALSE(byName<QPushButton>(page, QStringLiteral("Select products"))->isVisible());
    EXPECT_FALSE(labelText(page, QStringLiteral("No products are assigned to All.")).isEmpty());
}

TEST(ProductsPage, RegistrationValidatesAndRegistersWithTheNextCode) {
    InventoryFixture home;
    home.setProducts({product(7, 5)});
    auto* page = home.open<ui::ProductsPage>(QStringLiteral("Products"));
    press(page, QStringLiteral("Add Product"));
    ui::ProductFormWidget* form = page->registrationForm();
    ASSERT_TRUE(form->isVisible());
    // The suggested code follows the one in use: SKU-000007 leads to SKU-000008.
    EXPECT_EQ(form->field(QStringLiteral("SKU"))->text(), QStringLiteral("SKU-000008"));
    press(page, QStringLiteral("Register product"));
    EXPECT_FALSE(labelText(form, QStringLiteral("Enter a product name.")).isEmpty());
    EXPECT_EQ(home.business().products.size(), 1);

    form->field(QStringLiteral("Product name"))->setText(QStringLiteral("Scones"));
    form->field(QStringLiteral("In-stock quantity"))->setText(QStringLiteral("4"));
    form->field(QStringLiteral("Purchase price"))->setText(QStringLiteral("20"));
    form->field(QStringLiteral("Retail price"))->setText(QStringLiteral("30"));
    // A barcode that differs from one in use only by separators is the same barcode.
    form->field(QStringLiteral("Barcode (optional)"))->setText(QStringLiteral("400-000007"));
    // Reads back everything typed so far, changes only the category and puts the whole form in
    // again, so the other fields keep their text.
    ProductForm typed = form->form();
    typed.category = QStringLiteral("Bakery");
    form->setForm(typed);
    press(page, QStringLiteral("Register product"));
    QCoreApplication::processEvents();
    // The refusal leaves nothing to wait for, so the events are processed once and the list must
    // still hold just the first product.
    EXPECT_EQ(home.business().products.size(), 1);
    EXPECT_EQ(form->field(QStringLiteral("Product name"))->text(), QStringLiteral("Scones"));  // nothing typed is lost

    form->field(QStringLiteral("Barcode (optional)"))->clear();
    press(page, QStringLiteral("Register product"));
    ASSERT_TRUE(waitUntil([&] { return home.business().products.size() == 2; }));
    // A newly registered product is put at the front of the list, ahead of the older one.
    const Product made = home.business().products.first();
    EXPECT_EQ(made.name, QStringLiteral("Scones"));
    EXPECT_EQ(made.productCode, QStringLiteral("SKU-000008"));
    EXPECT_EQ(made.stockQuantity, 4);
    // After a registration the form is ready for another product, with the code following the one
    // just used.
    ASSERT_TRUE(waitUntil([&] { return form->field(QStringLiteral("SKU"))->text() == QStringLiteral("SKU-000009"); }));
    // Its message offers the Inventory page's catalogue.
    QPushButton* view = nullptr;
    // Searches from the whole home page, because the message is not part of the products page. The
    // pointer is set inside the condition and is used after it.
    ASSERT_TRUE(waitUntil([&] {
        view = byName<QPushButton>(home.page.get(), QStringLiteral("View Inventory"));
        return view && view->isVisible();
    }));
    view->click();
    QCoreApplication::processEvents();
    auto* inventory = qobject_cast<ui::InventoryPage*>(home.page->frame()->currentPage());
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(inventory->subPage(), InventorySubPage::overview);
}

// The registration form's supplier is the catalogue view's shared choice,
// which the Suppliers dialog clears when it deletes that supplier and puts
// back when the deletion fails: the form writes it and shows it.
TEST(ProductsPage, TheFormsSupplierIsTheSharedChoice) {
    InventoryFixture home;
    home.state().workspaces().editActive(kAllRecordKinds, [](BusinessWorkspace& b) {
        b.suppliers = {Supplier{"s1", "One", ""}, Supplier{"s2", "Two", ""}};
    });
    auto* page = home.open<ui::ProductsPage>(QStringLiteral("Products"));
    press(page, QStringLiteral("Add Product"));
    ui::ProductFormWidget* form = page->registrationForm();
    inventory::CatalogViewState& view = home.state().inventory().operations().view();
    QComboBox* supplier = nullptr;
    for (auto* box : form->findChildren<QComboBox*>())
        if (box->accessibleName() == QStringLiteral("Supplier")) supplier = box;
    ASSERT_NE(supplier, nullptr);

    supplier->setFocus();
    // The first entry stands for no supplier, so two steps down pass "One" and end on "Two", whose
    // id the shared choice must then have.
    QTest::keyClick(supplier, Qt::Key_Down);
    QTest::keyClick(supplier, Qt::Key_Down);
    EXPECT_EQ(view.selectedSupplierId(), QStringLiteral("s2"));
    // The other direction: a change made outside the form has to reach it, as when the Suppliers
    // dialog puts a choice back.
    view.setSelectedSupplierId(QStringLiteral("s1"));
    ASSERT_TRUE(waitUntil([&] { return form->form().supplierId == QStringLiteral("s1"); }));
    press(page, QStringLiteral("Clear form"));
    // Clearing the form clears the shared choice to no value at all, not to an empty id.
    EXPECT_EQ(view.selectedSupplierId(), std::nullopt);
}

TEST(ProductsPage, TabGoesThroughTheProductFormsInReadingOrder) {
    InventoryFixture home;
    home.setProducts({product(7, 5)});
    auto* page = home.open<ui::ProductsPage>(QStringLiteral("Products"));
    press(page, QStringLiteral("Add Product"));
    ui::ProductFormWidget* form = page->registrationForm();
    // Keyboard focus moves only within the active window, so the tab order can't be followed until
    // the home page has become active.
    home.page->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == home.page.get(); }));
    // From the name to the Register and Clear buttons, the Description included, which Tab leaves.
    EXPECT_EQ(testing_support::tabOrderProblems(form->field(QStringLiteral("Product name")), form->parentWidget()), "");
    // A text box that kept the Tab key would have put a tab character into the description, so an
    // empty description confirms that focus passed through it.
    EXPECT_TRUE(form->form().description.isEmpty());

    QListView* list = nullptr;
    // Picks the list view by its model, since the page may contain other list views, such as those
    // inside combo boxes.
    for (QListView* view : page->findChildren<QListView*>())
        if (view->model() == page->listModel()) list = view;
    ASSERT_NE(list, nullptr);
    // Edit works on the current row, so one has to be made current first.
    list->setCurrentIndex(page->listModel()->index(0, 0));
    press(page, QStringLiteral("Edit"));
    QDialog* edit = waitForDialog(QStringLiteral("Edit product"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(testing_support::windowTabOrderProblems(edit), "");
    edit->reject();
}

TEST(CatalogPages, SearchAndCategoryAreSharedAndOpenInventoryStartsAtTheOverviewOfAll) {
    InventoryFixture home;
    QList<Product> products;
    for (int i = 1; i <= 4; ++i) products.append(product(i, 5));
    home.setProducts(products);
    auto* inventory = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    inventory->setSubPage(InventorySubPage::stockCounts);
    auto* page = home.open<ui::ProductsPage>(QStringLiteral("Products"));
    byName<QLineEdit>(page, QStringLiteral("Search product, code, tag, description"))->setText(QStringLiteral("item 00"));
    press(page, QStringLiteral("Drinks"));
    QCoreApplication::processEvents();
    // All four names contain "item 00", so the category decides: numbers 1 and 3 are Drinks.
    EXPECT_EQ(page->listModel()->rowCount(), 2);
    EXPECT_EQ(byName<QLineEdit>(inventory, QStringLiteral("Search product, code, tag, description"))->text(),
              QStringLiteral("item 00"));
    // The two pages share the search and the category, but typing on one must not move the other
    // to a different sub-page.
    EXPECT_EQ(inventory->subPage(), InventorySubPage::stockCounts);

    // Unlike ordinary navigation, which keeps the shared filters, this button resets them: no
    // search, the category All and the overview, so all four products are listed again.
    press(page, QStringLiteral("Open Inventory"));
    EXPECT_EQ(home.page->frame()->currentPage(), inventory);
    QCoreApplication::processEvents();
    EXPECT_EQ(inventory->subPage(), InventorySubPage::overview);
    EXPECT_TRUE(byName<QLineEdit>(inventory, QStringLiteral("Search product, code, tag, description"))->text().isEmpty());
    EXPECT_TRUE(byName<QPushButton>(inventory, QStringLiteral("All"))->isChecked());
    EXPECT_EQ(inventory->catalogueModel()->rowCount(), 4);
}

TEST(WarehousePanel, FindAProductThenAddStockToStorage) {
    InventoryFixture home;
    home.setProducts({product(1, 5), product(2, 5)});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    page->setSubPage(InventorySubPage::warehouseStorage);
    QCoreApplication::processEvents();
    press(page, QStringLiteral("Add to storage"));
    EXPECT_EQ(home.business().products[1].warehouseQuantity, 0);  // no product chosen yet

    press(page, QStringLiteral("Search for a product"));
    QDialog* finder = waitForDialog(QStringLiteral("Find a product"));
    ASSERT_NE(finder, nullptr);
    // This finder lists every product before anything is typed, whereas the transfer dialog offers
    // none for an empty search.
    EXPECT_EQ(labelText(finder, QStringLiteral("2 results")), QStringLiteral("2 results"));
    byName<QLineEdit>(finder, QStringLiteral("Search products"))->setText(QStringLiteral("400000002"));
    // The prefix would also match "1 results", so it is the comparison of the full text that
    // checks the singular.
    EXPECT_EQ(labelText(finder, QStringLiteral("1 result")), QStringLiteral("1 result"));
    auto* list = byName<QListView>(finder, QStringLiteral("Products"));
    EXPECT_EQ(list->model()->index(0, 0).data().toString(),
              QStringLiteral("Item 002\nSKU-000002 | 400000002 | 0 stored"));
    emit list->clicked(list->model()->index(0, 0));
    // Once a product is chosen, the search button carries its name and code in place of the
    // prompt. Waiting for that name shows that the choice has reached the panel.
    ASSERT_TRUE(waitUntil([&] { return byName<QPushButton>(page, QStringLiteral("Item 002 (SKU-000002)")) != nullptr; }));

    byName<QLineEdit>(page, QStringLiteral("Storage quantity"))->setText(QStringLiteral("12"));
    press(page, QStringLiteral("Add to storage"));
    ASSERT_TRUE(waitUntil([&] { return home.business().products[1].warehouseQuantity == 12; }));
    QCoreApplication::processEvents();
    // The field is emptied after a success, so a second press can't store the same 12 again by
    // accident.
    EXPECT_TRUE(byName<QLineEdit>(page, QStringLiteral("Storage quantity"))->text().isEmpty());
    EXPECT_EQ(labelText(page, QStringLiteral("1 stored")), QStringLiteral("1 stored product"));
    home.screenshot(QStringLiteral("warehouse"));
}

TEST(InventoryDialogs, RecordDamageTakesTheChosenProductsShopStock) {
    InventoryFixture home;
    home.setProducts({product(1, 5), product(2, 4)});
    auto* page = home.open<ui::InventoryPage>(QStringLiteral("Inventory"));
    press(page, QStringLiteral("Record damage"));
    QDialog* dialog = waitForDialog(QStringLiteral("Record damaged stock"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(testing_support::windowTabOrderProblems(dialog), "");
    auto* choice = byName<QComboBox>(dialog, QStringLiteral("Product"));
    ASSERT_EQ(choice->count(), 2);
    // Takes the second product on purpose: if the dialog ignored the choice and used the first,
    // both the available figure and the final stock would show it.
    choice->setCurrentIndex(1);
    EXPECT_EQ(choice->currentText(), QStringLiteral("Item 002 (SKU-000002)"));
    EXPECT_EQ(byName<QLabel>(dialog, QStringLiteral("Available"))->text(), QStringLiteral("4 available in shop"));
    auto* quantity = byName<QLineEdit>(dialog, QStringLiteral("Quantity"));
    quantity->setText(QStringLiteral("5"));
    press(dialog, QStringLiteral("Record Damage"));
    EXPECT_TRUE(dialog->isVisible());  // more than is available
    quantity->setText(QStringLiteral("3"));
    press(dialog, QStringLiteral("Record Damage"));
    ASSERT_TRUE(waitUntil([&] { return !home.business().stockDispositions().isEmpty(); }));
    // 4 - 3 = 1 for the chosen product. The other keeps its 5, and the refused attempt with 5
    // units has taken nothing.
    EXPECT_EQ(home.business().products[1].stockQuantity, 1);
    EXPECT_EQ(home.business().products[0].stockQuantity, 5);
    EXPECT_EQ(home.business().stockDispositions().first().type, StockDispositionType::damaged);

    // The history dialog gets the business as it is now, with the record just made in it.
    rt::startDetached(ui::inventory_dialogs::showDispositionHistory(page, home.business()), QStringLiteral("test"));
    QDialog* history = waitForDialog(QStringLiteral("Stock disposition history"));
    ASSERT_NE(history, nullptr);
    auto* records = byName<QListWidget>(history, QStringLiteral("Stock dispositions"));
    ASSERT_EQ(records->count(), 1);
    EXPECT_TRUE(records->item(0)->text().contains(QStringLiteral(" • 3 unit(s) • "))) << records->item(0)->text().toStdString();
    // Closes the dialog while the page it was opened from still exists; the fixture is destroyed
    // right after.
    history->reject();
}

}  // namespace quorvel_app::inventory
