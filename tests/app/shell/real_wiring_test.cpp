// The program's own wiring, page to cloud: the real home state and pages over
// the cloud stand-in, no fake hosts.

#include "app/backoffice/ui/dashboard_page.h"
#include "app/firebase/sync_feature.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/firebase/cloud_connection.h"
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/shared_listeners.h"
#include "app/inventory/ui/inventory_page.h"
#include "app/inventory/ui/product_list_model.h"
#include "app/inventory/ui/product_table_model.h"
#include "app/inventory/ui/products_page.h"
#include "app/accounts/admin/business_settings.h"
#include "app/accounts/ui/settings_page.h"
#include "app/pos/ui/sales_history_page.h"
#include "app/ui_kit/display_components.h"
#include "app/shell/frame/top_bar.h"
#include "tests/app/shell/signed_in_window.h"
#include "tests/support/qt_printers.h"
#include "tests/support/recording_firestore_delegate.h"
#include "app/ui_kit/wheel_guard.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace signed_in_window {
namespace {

quorvel_app::Product beans(qint64 stock) {
    quorvel_app::Product product;
    product.name = QStringLiteral("Beans 1kg");
    product.productCode = QStringLiteral("SKU-000001");
    product.category = QStringLiteral("Groceries");
    product.stockQuantity = stock;
    product.restockThreshold = 5;
    product.purchasePrice = 60;
    product.sellingPrice = 90;
    return product;
}

QString tileValue(QWidget* page, const QString& label) {
    for (const MetricTile* tile : page->findChildren<MetricTile*>())
        if (tile->label() == label) return tile->value();
    return QStringLiteral("<no tile %1>").arg(label);
}

using RealWiringTest = SignedInWindowTest;

// A sale changes stock, the sales list and the day's figures; the page in view
// shows it at once and every other page when it is next shown.
TEST_F(RealWiringTest, ASaleShowsOnEveryPageWithoutReopeningIt) {
    stock({beans(20)});
    // A new product reaches the cloud with its save, not at the next retry a minute later.
    EXPECT_EQ(cloudCount(QStringLiteral("products")), 1);
    auto* inventory = open<quorvel_app::inventory::ui::InventoryPage>(QStringLiteral("Inventory"));
    ASSERT_NE(inventory, nullptr);
    EXPECT_TRUE(rowReading(*inventory->catalogueModel(), QStringLiteral("Beans")).contains(QStringLiteral(" | 20 | ")));

    sell(QStringLiteral("SKU-000001"), 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(rowReading(*inventory->catalogueModel(), QStringLiteral("Beans")).contains(QStringLiteral(" | 17 | ")))
        << rowReading(*inventory->catalogueModel(), QStringLiteral("Beans")).toStdString();

    auto* products = open<quorvel_app::inventory::ui::ProductsPage>(QStringLiteral("Products"));
    ASSERT_NE(products, nullptr);
    EXPECT_TRUE(products->listModel()->index(0, 0).data().toString().endsWith(QStringLiteral("17 in stock")));

    auto* dashboard = open<quorvel_app::backoffice::ui::DashboardPage>(QStringLiteral("Dashboard"));
    ASSERT_NE(dashboard, nullptr);
    EXPECT_EQ(tileValue(dashboard, QStringLiteral("Items Sold Today")), QStringLiteral("3"));
    // A second sale while the Dashboard is in view.
    sell(QStringLiteral("SKU-000001"), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(tileValue(dashboard, QStringLiteral("Items Sold Today")), QStringLiteral("5"));
    EXPECT_EQ(tileValue(dashboard, QStringLiteral("Customers Served Today")), QStringLiteral("2"));

    auto* history = open<quorvel_app::pos::ui::SalesHistoryPage>(QStringLiteral("Sales History"));
    ASSERT_NE(history, nullptr);
    const auto views = history->findChildren<QAbstractItemView*>();
    ASSERT_FALSE(views.isEmpty());
    EXPECT_EQ(views.first()->model()->rowCount(), 2);

    // Back on Inventory, which was hidden during the second sale.
    open<quorvel_app::inventory::ui::InventoryPage>(QStringLiteral("Inventory"));
    EXPECT_TRUE(rowReading(*inventory->catalogueModel(), QStringLiteral("Beans")).contains(QStringLiteral(" | 15 | ")));
}

// The pages read the business's own catalogue: a sale while they have shown
// it changes the product in place (no copy of the whole catalogue on the UI
// thread) and the page in view shows the new stock.
TEST_F(RealWiringTest, ASaleWhileThePagesShowTheCatalogueCopiesNoneOfIt) {
    stock({beans(20)});
    ASSERT_NE(open<quorvel_app::inventory::ui::ProductsPage>(QStringLiteral("Products")), nullptr);
    auto* inventory = open<quorvel_app::inventory::ui::InventoryPage>(QStringLiteral("Inventory"));
    ASSERT_NE(inventory, nullptr);
    inventory->setSubPage(quorvel_app::InventorySubPage::warehouseStorage);
    QCoreApplication::processEvents();
    inventory->setSubPage(quorvel_app::InventorySubPage::overview);
    QCoreApplication::processEvents();
    // Nothing else holds the list once the registration's saves are done
    // (a save's worker lets its copy go just after the save completes).
    ASSERT_TRUE(waitUntil([&] { return !state().syncStatus().counters().hasPendingLocalPersist; }));
    runTask(state().sync().coreSync().waitUntilIdle());
    ASSERT_TRUE(waitUntil([&] { return business().products.isDetached(); }));
    const quorvel_app::Product* records = business().products.constData();

    sell(QStringLiteral("SKU-000001"), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(business().products.constData(), records) << "the sale copied the catalogue";
    EXPECT_TRUE(rowReading(*inventory->catalogueModel(), QStringLiteral("Beans")).contains(QStringLiteral(" | 17 | ")))
        << rowReading(*inventory->catalogueModel(), QStringLiteral("Beans")).toStdString();
}

class RecordedWiringTest : public SignedInWindowTest {
protected:
    void SetUp() override {
        recorder = std::make_shared<testing_support::RecordingFirestoreDelegate>(cloud.firestoreDelegate());
        firestoreDelegate = recorder;
        SignedInWindowTest::SetUp();
    }
    std::shared_ptr<testing_support::RecordingFirestoreDelegate> recorder;
};

// What the cloud's processing writes for a sale (the sold product, the sale,
// its stock history) is known to the repository as soon as the sale is
// queued, so a whole save of the business (a sign-in merge, a business the
// cloud lost) sends none of it again.
TEST_F(RecordedWiringTest, AWholeSaveAfterASaleSendsNoneOfWhatTheProcessingWrites) {
    quorvel_app::Product rice = beans(4);
    rice.name = QStringLiteral("Rice 2kg");
    rice.productCode = QStringLiteral("SKU-000002");
    stock({beans(20), rice});
    // No other terminal's snapshot comes between: what the repository knows
    // of the catalogue after the sale is what this terminal told it.
    state().sync().listeners().stop();
    sell(QStringLiteral("SKU-000001"), 3);
    ASSERT_TRUE(waitUntil([&] { return !state().syncStatus().counters().hasPendingLocalPersist; }));
    runTask(state().sync().coreSync().waitUntilIdle());
    recorder->clear();

    rt::List whole{business().toMap()};
    runTask(state().cloudConnection().repository()->saveBusinesses(std::move(whole)));
    const QString businessPath = QStringLiteral("businesses/") + business().id;
    EXPECT_FALSE(recorder->writesUnder(businessPath).empty()) << "nothing was saved";
    EXPECT_TRUE(recorder->writesUnder(businessPath + QStringLiteral("/sales/")).empty());
    EXPECT_TRUE(recorder->writesUnder(businessPath + QStringLiteral("/auditEntries/")).empty());
    EXPECT_TRUE(recorder->writesUnder(businessPath + QStringLiteral("/products/")).empty());
}

// Another terminal changes the business while this one has an edit of its own
// the cloud refuses as a conflict; "Use the cloud copy" shows the cloud's
// values in the settings form, so a later save keeps the other terminal's.
TEST_F(RealWiringTest, TheCloudCopyRefillsTheSettingsFormAndALaterSaveKeepsIt) {
    const QString businessId = business().id;
    const QString owner = *state().session().ownerId();
    // The other terminal saves a phone number.
    cloud_client::FirestoreClient otherClient(cloud.firestoreDelegate());
    quorvel_app::firebase::FirestoreBusinessRepository other(owner, otherClient.instance(), clock);
    rt::Map theirs = *runTask(other.loadBusiness(businessId, std::nullopt));
    theirs.insert(QStringLiteral("phone"), QStringLiteral("0711 000 111"));
    runTask(other.saveBusinesses(rt::List{theirs}));

    // This terminal saves an address over its older copy: a conflict.
    quorvel_app::accounts::BusinessSettings& settings = state().accounts().settings();
    settings.setAddress(QStringLiteral("Ring Road 4"));
    runTask(settings.saveBusinessSettings());
    ASSERT_TRUE(waitUntil([&] {
        return state().syncStatus().cloudSyncIssue() == quorvel_app::firebase::cloud_sync_messages::kRevisionConflict;
    })) << messages.join(" | ").toStdString();

    ASSERT_TRUE(runTask(state().sync().coreSync().useCloudCopy()));
    EXPECT_EQ(settings.form().phone, QStringLiteral("0711 000 111"));
    EXPECT_EQ(settings.form().address, business().address);

    settings.setName(QStringLiteral("Ama Stores Ltd"));
    runTask(settings.saveBusinessSettings());
    rt::Map stored;
    ASSERT_TRUE(waitUntil([&] {
        stored = *runTask(other.loadBusiness(businessId, std::nullopt));
        return stored.value(QStringLiteral("name")) == rt::Value(QStringLiteral("Ama Stores Ltd"));
    }));
    EXPECT_EQ(stored.value(QStringLiteral("phone")), rt::Value(QStringLiteral("0711 000 111")));
    EXPECT_NE(stored.value(QStringLiteral("address")), rt::Value(QStringLiteral("Ring Road 4")));
}

// Every count of categories names the categories in use: the top bar's pill,
// the Products page's and the Inventory page's "Categories" agree, a custom
// category without products counted alike.
TEST_F(RealWiringTest, TheTopBarAndThePagesCountTheSameCategories) {
    quorvel_app::Product tea = beans(5);
    tea.name = QStringLiteral("Tea 250g");
    tea.productCode = QStringLiteral("SKU-000002");
    tea.category = QStringLiteral("Beverages");
    stock({beans(20), tea});
    runTask(state().inventory().operations().catalog().createCategory(QStringLiteral("Snacks")));
    // Groceries, Beverages and Snacks.
    const QString expected = QStringLiteral("3");
    auto* products = open<quorvel_app::inventory::ui::ProductsPage>(QStringLiteral("Products"));
    ASSERT_NE(products, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(tileValue(products, QStringLiteral("Categories")), expected);
    QStringList pills;
    ASSERT_TRUE(waitUntil([&] {
        pills.clear();
        for (const QWidget* pill : window->frame()->topBar()->shownPills()) pills << pill->accessibleName();
        return pills.join(QStringLiteral(" | ")).contains(expected + QStringLiteral(" categories"));
    })) << pills.join(QStringLiteral(" | ")).toStdString();
    auto* inventory = open<quorvel_app::inventory::ui::InventoryPage>(QStringLiteral("Inventory"));
    ASSERT_NE(inventory, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(tileValue(inventory, QStringLiteral("Categories")), expected);
}

// The wheel over every choice of the Settings page changes no setting and
// scrolls the page: sent as the window system sends it (Qt first hands the
// focus to a control that takes it from the wheel), and over a choice that
// the program focused (the focus moves on into the form when a page hides).
TEST_F(RealWiringTest, TheWheelOverTheSettingsFormChangesNoSetting) {
    auto* page = open<quorvel_app::accounts::ui::SettingsPage>(QStringLiteral("Settings"));
    ASSERT_NE(page, nullptr);
    QCoreApplication::processEvents();
    const auto valueOf = [](QWidget* choice) {
        if (auto* combo = qobject_cast<QComboBox*>(choice)) return combo->currentText();
        return static_cast<QAbstractSpinBox*>(choice)->text();
    };
    QList<QWidget*> choices;
    QStringList before;
    for (QWidget* widget : page->findChildren<QWidget*>())
        if (widget->isVisible() && widget->isEnabled() && quorvel_app::ui_kit::WheelGuard::isGuarded(widget)) {
            choices << widget;
            before << valueOf(widget);
        }
    ASSERT_GE(choices.size(), 4) << "location, currency and the classification";
    QScrollArea* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const int top = scroll->verticalScrollBar()->value();
    for (QWidget* choice : choices) {
        for (const bool focusedByTheProgram : {false, true}) {
            if (focusedByTheProgram) {
                choice->setFocus();
                ASSERT_TRUE(waitUntil([&] { return choice->hasFocus(); })) << choice->accessibleName().toStdString();
            } else if ((choice->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
                choice->setFocus(Qt::MouseFocusReason);
            }
            for (const int delta : {-120, 120, -120}) {
                const QPointF at(choice->width() / 2.0, choice->height() / 2.0);
                QWheelEvent wheel(at, choice->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(choice, &wheel);
            }
        }
    }
    QStringList after;
    for (QWidget* choice : choices) after << valueOf(choice);
    EXPECT_EQ(after.join(QStringLiteral(" | ")).toStdString(), before.join(QStringLiteral(" | ")).toStdString());
    EXPECT_FALSE(state().accounts().settings().isDirty());
    EXPECT_EQ(state().accounts().settings().form().country, business().location);
    EXPECT_NE(scroll->verticalScrollBar()->value(), top) << "the page scrolled";
}

}  // namespace
}  // namespace signed_in_window
