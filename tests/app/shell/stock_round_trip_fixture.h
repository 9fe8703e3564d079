#pragma once

// A shop on two tills with the stock operations a person uses, and what a
// till shows of it, in a form two tills (and a till before and after the
// cloud's answer) can be compared in: every date as UTC text.

#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/purchase_orders.h"
#include "app/backoffice/purchase_receiving.h"
#include "app/firebase/cloud_connection.h"
#include "app/firebase/record_listeners.h"
#include "app/firebase/shared_listeners.h"
#include "app/firebase/workspace_loader.h"
#include "app/firebase/sync_retry.h"
#include "app/inventory/inventory_commands.h"
#include "app/inventory/inventory_feature.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/product_catalog.h"
#include "app/inventory/shop_restock.h"
#include "app/inventory/stock_counts.h"
#include "app/inventory/stock_dispositions.h"
#include "app/inventory/stock_transfers.h"
#include "app/model/business_content_hash.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/pos/checkout.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/state/session_state.h"
#include "platform/connectivity/connectivity_client.h"
#include "platform/runtime/json.h"
#include "tests/app/shell/two_tills_fixture.h"

#include <QMap>

namespace cloud_home_testing {

// What a till shows of the shop: each product, each record of the stock
// lists by id, and the stock history, as canonical text.
struct TillView {
    QMap<QString, QString> products;  // by code
    QMap<QString, QString> records;   // "<list>/<id>"
    QSet<QString> history;            // audit entries

    // The entries of `later` that `earlier` does not have.
    static QSet<QString> added(const TillView& earlier, const TillView& later) {
        return QSet<QString>(later.history).subtract(earlier.history);
    }
};

inline QString canonical(const rt::Map& map) {
    return QString::fromUtf8(rt::json::encode(quorvel_app::inventory::InventoryCommands::plainJson(map)));
}

inline TillView viewOf(const QuorvelHomePageState& till) {
    TillView view;
    const BusinessWorkspace* business = till.workspaces().activeBusiness();
    if (!business) return view;
    for (const Product& product : business->products) view.products.insert(product.productCode, canonical(product.toMap()));
    for (const PurchaseOrder& order : business->purchaseOrders)
        view.records.insert("purchaseOrders/" + order.id, canonical(order.toMap()));
    for (const StockTransfer& transfer : business->stockTransfers())
        view.records.insert("stockTransfers/" + transfer.id, canonical(transfer.toMap()));
    for (const StockDispositionRecord& record : business->stockDispositions())
        view.records.insert("stockDispositions/" + record.id, canonical(record.toMap()));
    for (const StockCount& count : business->stockCounts())
        view.records.insert("stockCounts/" + count.id, canonical(count.toMap()));
    for (const InventoryAuditEntry& entry : business->auditLog) view.history.insert(canonical(entry.toMap()));
    return view;
}

// Says yes to every question.
class YesConfirmer final : public quorvel_app::Confirmer {
public:
    QCoro::Task<bool> confirm(QString, QString, QString) override { co_return true; }
};

class StockTillsTest : public TwoTillsTest {
protected:
    // The owner's shop: Oil 1L (36 in the shop, purchase 65, retail 90) and
    // Tea (20, purchase 50, retail 80), in the cloud too.
    void openShop() {
        signInNewOwner();
        for (const inventory::ProductForm& form :
             {inventory::ProductForm{.name = "Oil 1L", .code = "OIL", .category = QString("Groceries"),
                                     .stock = "36", .purchase = "65", .retail = "90"},
              inventory::ProductForm{.name = "Tea", .code = "TEA", .category = QString("Drinks"), .stock = "20",
                                     .purchase = "50", .retail = "80"}})
            ASSERT_EQ(runTask(home->inventory().operations().catalog().registerProduct(form, false)),
                      inventory::CatalogOutcome::saved);
        syncThroughTheCloud(*home);
        businessId = home->workspaces().activeBusiness()->id;
        // The listeners a new owner's sign-in started before the business was
        // in the cloud were refused; they reconnect on their own.
        clock.advance(firebase::SharedListeners::kReconnectDelay);
        ASSERT_TRUE(testing_support::waitUntil([&] { return home->sync().listeners().isListening(); }));
    }

    static Product productOf(const QuorvelHomePageState& till, const QString& code) {
        if (const BusinessWorkspace* business = till.workspaces().activeBusiness())
            for (const Product& product : business->products)
                if (product.productCode == code) return product;
        ADD_FAILURE() << "no product " << code.toStdString();
        return {};
    }
    static PurchaseOrder orderOf(const QuorvelHomePageState& till, const QString& id) {
        if (const BusinessWorkspace* business = till.workspaces().activeBusiness())
            for (const PurchaseOrder& order : business->purchaseOrders)
                if (order.id == id) return order;
        ADD_FAILURE() << "no order " << id.toStdString();
        return {};
    }

    QString productPath(const QString& code) {
        return QStringLiteral("businesses/%1/products/%2")
            .arg(businessId, firestore_business_repository::normalizedBusinessChildId(
                                 QStringLiteral("products"), productOf(*home, code).toMap(), 0));
    }
    QString orderPath(const PurchaseOrder& order) {
        return QStringLiteral("businesses/%1/purchaseOrders/%2")
            .arg(businessId, firestore_business_repository::normalizedBusinessChildId(QStringLiteral("purchaseOrders"),
                                                                                      order.toMap(), 0));
    }

    // ---- what a person does ----

    QString createOrder(QuorvelHomePageState& till, const QString& code, qint64 quantity, double unitPrice) {
        return createOrder(till, {{code, quantity}}, unitPrice);
    }
    // An order of each (code, quantity) in turn, all at one price.
    QString createOrder(QuorvelHomePageState& till, const QList<std::pair<QString, qint64>>& lines, double unitPrice) {
        backoffice::PurchaseOrders& orders = till.backoffice().orders();
        backoffice::CreateOrderForm form;
        for (const auto& [code, quantity] : lines)
            form.rows.append({productOf(till, code), QString::number(quantity), QString::number(unitPrice)});
        auto composed = orders.composeNewOrder(form);
        const auto* order = std::get_if<PurchaseOrder>(&composed);
        if (!order) {
            ADD_FAILURE() << std::get<backoffice::OrderProblem>(composed).message.toStdString();
            return {};
        }
        EXPECT_TRUE(runTask(orders.saveOrder(*order, orders.currentOwner())));
        return order->id;
    }
    // The order's line of `code` ordered as `quantity` in the edit dialog, saved.
    static void editOrder(QuorvelHomePageState& till, const QString& orderId, const QString& code, qint64 quantity) {
        backoffice::PurchaseOrders& orders = till.backoffice().orders();
        backoffice::EditOrderForm form = backoffice::PurchaseOrders::editFormFor(orderOf(till, orderId));
        for (backoffice::EditOrderRow& row : form.rows)
            if (row.productCode == code) row.quantityText = QString::number(quantity);
        auto composed = orders.composeEditedOrder(form);
        const auto* order = std::get_if<PurchaseOrder>(&composed);
        if (!order) {
            ADD_FAILURE() << std::get<backoffice::OrderProblem>(composed).message.toStdString();
            return;
        }
        EXPECT_TRUE(runTask(orders.saveOrder(*order, orders.currentOwner())));
    }
    static backoffice::ReceiveResult receive(QuorvelHomePageState& till, const QString& orderId,
                                             QStringList quantities,
                                             PurchaseReceivingLocation location = PurchaseReceivingLocation::shop) {
        return runTask(till.backoffice().receiving().receive(
            orderId, backoffice::ReceiveForm{location, std::move(quantities)},
            till.backoffice().orders().currentOwner(), [] { return true; }));
    }
    // The receive dialog's answer to these quantities, before anything is saved.
    static QString receiveRefusal(QuorvelHomePageState& till, const QString& orderId, QStringList quantities) {
        const auto planned = till.backoffice().receiving().plan(
            orderOf(till, orderId), backoffice::ReceiveForm{PurchaseReceivingLocation::shop, std::move(quantities)});
        const auto* refusal = std::get_if<backoffice::ReceiveResult>(&planned);
        return refusal ? refusal->error : QString();
    }
    void sell(const QString& code, qint64 quantity) {
        ASSERT_TRUE(home->pos().saleSessions().addProduct(productOf(*home, code), quantity));
        home->pos().saleSessions().editForm({.amountPaidText = QStringLiteral("10000")});
        runTask(home->pos().checkout().checkout());
    }
    void editPrices(QuorvelHomePageState& till, const QString& code, const QString& purchase, const QString& retail) {
        const Product original = productOf(till, code);
        inventory::ProductForm form = inventory::product_forms::formFor(original);
        form.purchase = purchase;
        form.retail = retail;
        ASSERT_EQ(runTask(till.inventory().operations().catalog().editProduct(original, form)),
                  inventory::CatalogOutcome::saved);
    }
    inventory::StockCounts countsOf(QuorvelHomePageState& till) {
        return inventory::StockCounts(OperationServices::of(till.backoffice().services()), yes,
                                      till.inventory().operations().commands());
    }

    // ---- what the till hears from the cloud ----

    // The till's connection to the cloud goes (or comes back).
    void goOffline(QuorvelHomePageState& till) {
        cloudOf(till).sdkFirestore()->disableNetwork().wait(std::chrono::seconds(10));
        till.handleConnectivityChanged({connectivity::ConnectivityResult::none});
    }
    void goOnline(QuorvelHomePageState& till) {
        cloudOf(till).sdkFirestore()->enableNetwork().wait(std::chrono::seconds(10));
        till.handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    }
    testing_support::DirectCloud& cloudOf(const QuorvelHomePageState& till) {
        return &till == second.get() ? *secondCloud : cloud;
    }

    // The till loads its business from the cloud again, as a start does.
    static void reload(QuorvelHomePageState& till) {
        const accounts::StaffAccess* access = till.session().staffAccess();
        ASSERT_TRUE(access);
        const QString name = till.workspaces().activeBusiness()->name;
        ASSERT_TRUE(runTask(till.sync().loader().loadWorkspaceForUser(*access, name, true)));
        runSyncCycleOf(till);
    }

    // The till's live listeners answered in the order that has lost edits:
    // the products as the cloud holds them, then the latest movements, each
    // read from the cloud through the till's own repository.
    static void deliverProductsThenMovements(QuorvelHomePageState& till) {
        const std::shared_ptr<firebase::FirestoreBusinessRepository> repository = till.cloudConnection().repository();
        ASSERT_TRUE(repository);
        const QString id = till.workspaces().activeBusiness()->id;
        auto products = firstValue(repository->watchProducts(id));
        auto movements = firstValue(repository->watchLatestInventoryMovements(id));
        firebase::SharedListeners& listeners = till.sync().listeners();
        int merged = 0;
        QObject context;
        QObject::connect(&listeners, &firebase::SharedListeners::productsReplaced, &context, [&] { ++merged; });
        listeners.applyProductsSnapshot(id, listeners.generation(), products);
        ASSERT_TRUE(testing_support::waitUntil([&] { return merged > 0; }));
        listeners.applyMovementSnapshot(id, listeners.generation(), movements);
    }

    // The till's live listeners started again and their products snapshot
    // merged: the cloud's answers to earlier changes are in, none still on
    // the way.
    static void hearTheCloud(QuorvelHomePageState& till) {
        firebase::SharedListeners& listeners = till.sync().listeners();
        int merged = 0;
        QObject context;
        QObject::connect(&listeners, &firebase::SharedListeners::productsReplaced, &context, [&] { ++merged; });
        listeners.start();
        ASSERT_TRUE(testing_support::waitUntil([&] { return merged > 0; }));
    }

    template <typename T>
    static T firstValue(const firebase::RepositoryWatch<T>& watch) {
        std::optional<T> value;
        firebase::WatchSubscription subscription = watch.listen([&](const T& delivered) {
            if (!value) value = delivered;
        });
        EXPECT_TRUE(testing_support::waitUntil([&] { return value.has_value(); }));
        return value.value_or(T{});
    }

    // "<currency> <amount>" of the Stock Report's cost value, and of the sum by hand.
    static std::pair<QString, QString> stockCostValue(QuorvelHomePageState& till) {
        const std::optional<backoffice::ReportView> report = runTask(till.backoffice().reports().stockReport());
        double byHand = 0;
        for (const Product& product : till.workspaces().activeBusiness()->products)
            byHand += product.purchasePrice * double(product.stockQuantity);
        return {report ? report->summaryValue(QStringLiteral("Stock cost value")) : QString(),
                till.backoffice().money(byHand)};
    }

    QString businessId;
    YesConfirmer yes;
};

}  // namespace cloud_home_testing
