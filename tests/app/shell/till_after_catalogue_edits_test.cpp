// The till after the back office changed a product: the real home state and
// pages over the cloud stand-in, with the transaction window in its own
// engine as in the program. Whatever changed the catalogue, the cashier
// finds the product by what it is now called and sells it.

#include "app/inventory/inventory_operations.h"
#include "app/inventory/shop_restock.h"
#include "app/inventory/stock_counts.h"
#include "app/inventory/stock_transfers.h"
#include "app/inventory/ui/product_list_model.h"
#include "app/inventory/ui/products_page.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/pos/ui/point_of_sale_page.h"
#include "app/pos/ui/popup_cart_panel.h"
#include "app/pos/ui/popup_catalog_model.h"
#include "app/pos/ui/popup_catalog_panel.h"
#include "tests/app/shell/signed_in_window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace signed_in_window {
namespace {

quorvel_app::Product bread() {
    quorvel_app::Product product;
    product.name = QStringLiteral("Brown Bread Loaf");
    product.productCode = QStringLiteral("SKU-000001");
    product.category = QStringLiteral("Bakery");
    product.stockQuantity = 20;
    product.restockThreshold = 5;
    product.purchasePrice = 40;
    product.sellingPrice = 65;
    return product;
}

template <typename T = QWidget>
T* byName(QWidget* root, const QString& accessibleName) {
    for (T* widget : root->findChildren<T*>())
        if (widget->accessibleName() == accessibleName) return widget;
    return nullptr;
}

QDialog* openDialog(const QString& title) {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->windowTitle() == title)
            return dialog;
    return nullptr;
}

class TillTest : public SignedInWindowTest {
protected:
    void SetUp() override { start(true); }

    // The Point of Sale page opens the transaction window for a new sale.
    quorvel_app::pos::ui::CashSalePopupPage& openTill() {
        auto* pos = open<quorvel_app::pos::ui::PointOfSalePage>(QStringLiteral("Point of Sale"));
        EXPECT_NE(pos, nullptr);
        if (pos) pos->newTransactionButton()->click();
        EXPECT_TRUE(waitUntil([&] { return engines->window && engines->window->page && engines->window->page->snapshot(); }));
        quorvel_app::pos::ui::CashSalePopupPage& till = *engines->window->page;
        EXPECT_TRUE(waitUntil([&] { return !till.catalog()->model().entries().isEmpty(); }));
        return till;
    }

    // What the cashier types or scans into the window's search box, then Enter.
    static void enter(quorvel_app::pos::ui::CashSalePopupPage& till, const QString& text) {
        till.catalog()->searchField()->setText(text);
        emit till.catalog()->searchSubmitted();
    }

    // Takes the total in cash, entered (so the main window has it) before the
    // sale is saved; the sale is then in the business.
    void pay(quorvel_app::pos::ui::CashSalePopupPage& till) {
        const qsizetype sales = business().recentSales.size();
        const QString amount = QString::number(till.snapshot()->total, 'f', 2);
        till.cart()->amountField()->setText(amount);
        emit till.cart()->amountField()->returnPressed();
        ASSERT_TRUE(waitUntil([&] { return till.snapshot()->amountPaidText == amount; }));
        till.cart()->saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return business().recentSales.size() == sales + 1; }))
            << engines->main->messages.join(" | ").toStdString();
        ASSERT_TRUE(waitUntil([&] { return till.snapshot()->items.isEmpty(); }));
    }

    // Adds `code` by typing it `quantity` times and takes the cash.
    void sellInTill(quorvel_app::pos::ui::CashSalePopupPage& till, const QString& code, int quantity) {
        for (int i = 1; i <= quantity; ++i) {
            enter(till, code);
            ASSERT_TRUE(waitUntil([&] { return till.snapshot()->cartItems == i; }))
                << code.toStdString() << ": " << engines->main->messages.join(" | ").toStdString();
        }
        pay(till);
    }
};

// The shopkeeper changes a product's SKU and barcode on the Products page
// after the till has sold it by its old code: the new code typed and the new
// barcode scanned each add it at once, the old code no longer does, and the
// sale goes through under the new code.
TEST_F(TillTest, AProductsNewSkuAndBarcodeSellAtOnceAfterAnEdit) {
    stock({bread()});
    quorvel_app::pos::ui::CashSalePopupPage& till = openTill();
    sellInTill(till, QStringLiteral("SKU-000001"), 1);

    auto* products = open<quorvel_app::inventory::ui::ProductsPage>(QStringLiteral("Products"));
    ASSERT_NE(products, nullptr);
    QListView* list = nullptr;
    for (QListView* view : products->findChildren<QListView*>())
        if (view->model() == products->listModel()) list = view;
    ASSERT_NE(list, nullptr);
    list->setCurrentIndex(products->listModel()->index(0, 0));
    byName<QPushButton>(products, QStringLiteral("Edit"))->click();
    QDialog* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (edit = openDialog(QStringLiteral("Edit product"))) != nullptr; }));
    // The SKU field is read-only to a person; it is set here as a code that
    // came from elsewhere would be (the repro set it the same way).
    byName<QLineEdit>(edit, QStringLiteral("SKU"))->setText(QStringLiteral("NEWCODE7"));
    byName<QLineEdit>(edit, QStringLiteral("Barcode (optional)"))->setText(QStringLiteral("4006381333931"));
    byName<QPushButton>(edit, QStringLiteral("Save"))->click();
    ASSERT_TRUE(waitUntil([&] { return !openDialog(QStringLiteral("Edit product")); })) << messages.join(" | ").toStdString();
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& entry : till.catalog()->model().entries())
            if (entry.code == QStringLiteral("NEWCODE7")) return true;
        return false;
    }));

    // By the new code, and by the new barcode as a scanner sends it (prefix, GTIN-14 form).
    enter(till, QStringLiteral("NEWCODE7"));
    ASSERT_TRUE(waitUntil([&] { return till.snapshot()->cartItems == 1; }))
        << engines->main->messages.join(" | ").toStdString();
    enter(till, QStringLiteral("]E004006381333931"));
    ASSERT_TRUE(waitUntil([&] { return till.snapshot()->cartItems == 2; }))
        << engines->main->messages.join(" | ").toStdString();
    // The old code names nothing any more.
    enter(till, QStringLiteral("SKU-000001"));
    QCoreApplication::processEvents();
    EXPECT_EQ(till.snapshot()->cartItems, 2);
    ASSERT_EQ(till.snapshot()->items.size(), 1);
    EXPECT_EQ(till.snapshot()->items[0].code, QStringLiteral("NEWCODE7"));

    pay(till);
    const quorvel_app::SaleRecord& sale = business().recentSales.first();
    ASSERT_TRUE(sale.receipt && sale.receipt->items.size() == 1);
    EXPECT_EQ(sale.receipt->items[0].productCode, QStringLiteral("NEWCODE7"));
    EXPECT_EQ(sale.receipt->items[0].quantity, 2);
    EXPECT_EQ(business().productWithCode(QStringLiteral("NEWCODE7"))->stockQuantity, 17);
    EXPECT_EQ(business().productWithCode(QStringLiteral("SKU-000001")), nullptr);
    EXPECT_EQ(business().productKeys.withBarcode(business().products, QStringLiteral("4006381333931")),
              business().indexOfProductWithCode(QStringLiteral("NEWCODE7")));
}

// Each stock operation changes the product the till then sells: the sale
// finds it, costs it and takes the sold units off what the operation left.
TEST_F(TillTest, AStockCountATransferAndARestockEachLeaveAProductTheTillSells) {
    stock({bread()});
    quorvel_app::inventory::InventoryOperations& inventory = state().inventory().operations();
    const QString code = QStringLiteral("SKU-000001");
    const auto current = [&] { return *business().productWithCode(code); };
    const struct {
        const char* name;
        std::function<void()> operate;
        qint64 shopAfter;  // before the sale of 2
    } steps[] = {
        {"a stock count",
         [&] {
             quorvel_app::inventory::StockCountEntry counted{.shopText = QStringLiteral("30")};
             const quorvel_app::inventory::StockCountDraft draft = inventory.stockCounts().buildCount(
                 quorvel_app::StockCountScope::shop, business().products, {{code, counted}});
             ASSERT_TRUE(draft.count.has_value()) << draft.error.toStdString();
             ASSERT_TRUE(runTask(inventory.stockCounts().saveCount(*draft.count)));
             auto approving = inventory.stockCounts().approveStockCount(*draft.count);
             QDialog* confirm = nullptr;
             ASSERT_TRUE(waitUntil([&] { return (confirm = openDialog(QStringLiteral("Approve stock reconciliation?"))); }));
             byName<QPushButton>(confirm, QStringLiteral("Approve"))->click();
             runTask(std::move(approving));
         },
         30},
        {"a transfer from the warehouse",
         [&] {
             ASSERT_TRUE(runTask(inventory.transfers().addWarehouseStock(code, QStringLiteral("10"))));
             runTask(inventory.transfers().dispatch(quorvel_app::StockTransferDirection::warehouseToShop,
                                                    {{.productCode = code, .productName = current().name, .quantity = 6}}));
             ASSERT_FALSE(business().stockTransfers().isEmpty());
             runTask(inventory.transfers().receive(business().stockTransfers().first().id, {{code, 6}}));
             EXPECT_EQ(current().warehouseQuantity, 4);
         },
         34},
        {"a restock",
         [&] {
             EXPECT_EQ(runTask(inventory.restock().restock(current(), QStringLiteral("5"), QStringLiteral("Delivery"))),
                       quorvel_app::inventory::RestockOutcome::saved);
         },
         37},
    };
    quorvel_app::pos::ui::CashSalePopupPage& till = openTill();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.operate();
        ASSERT_EQ(current().stockQuantity, step.shopAfter) << messages.join(" | ").toStdString();
        sellInTill(till, code, 2);
        EXPECT_EQ(current().stockQuantity, step.shopAfter - 2);
        const quorvel_app::SaleRecord& sale = business().recentSales.first();
        ASSERT_TRUE(sale.receipt && sale.receipt->items.size() == 1);
        EXPECT_EQ(sale.receipt->items[0].quantity, 2);
        EXPECT_TRUE(sale.receipt->items[0].unitCost.has_value());
    }
}

}  // namespace
}  // namespace signed_in_window
