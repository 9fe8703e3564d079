#pragma once

#include "app/pos/sale_sessions.h"
#include "app/state/workspaces_state.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_notifier.h"

#include <QStringList>

#include <functional>

namespace quorvel_app::pos {

// What the sessions asked of the transaction window, counted from their
// signals; `snapshots` counts every push, of everything or of the sale alone.
struct WindowRequests {
    explicit WindowRequests(SaleSessions& sessions) {
        QObject::connect(&sessions, &SaleSessions::windowOpenRequested, [this] { ++opened; });
        QObject::connect(&sessions, &SaleSessions::snapshotRequested, [this] { ++snapshots; });
        QObject::connect(&sessions, &SaleSessions::saleChanged, [this] { ++snapshots; });
        QObject::connect(&sessions, &SaleSessions::windowHideRequested, [this] { ++hidden; });
    }
    int opened = 0;
    int snapshots = 0;
    int hidden = 0;
};

inline Product stockedProduct(const QString& code, const QString& name, double price, qint64 stock,
                              std::optional<double> bulk = std::nullopt) {
    Product product;
    product.productCode = code;
    product.name = name;
    product.sellingPrice = price;
    product.bulkSellingPrice = bulk;
    product.stockQuantity = stock;
    return product;
}

// One shop in the real workspaces state, its sale sessions, and what they told
// the cashier and asked of the window.
struct SaleFixture {
    static constexpr qint64 kStart = 1'700'000'123'456'789;

    SaleFixture() {
        BusinessWorkspace shop;
        shop.id = QStringLiteral("shop");
        shop.name = QStringLiteral("Corner Shop");
        shop.currency = QStringLiteral("KES");
        shop.products = {stockedProduct("SOAP", "Soap", 200.0, 5, 150.0), stockedProduct("TEA", "Tea", 80.0, 10)};
        workspaces.setBusinesses({shop});
    }

    WorkspacesState workspaces;
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
    testing_support::FakeClock clock{kStart};
    SaleSessions sessions{workspaces, notifier, clock};
    WindowRequests window{sessions};

    const BusinessWorkspace& shop() const { return *workspaces.businessById(QStringLiteral("shop")); }
    // Changes the shop as another page would: through the one edit path.
    void editShop(const std::function<void(BusinessWorkspace&)>& change) {
        workspaces.edit(QStringLiteral("shop"), RecordKind::settings | RecordKind::products | RecordKind::stock |
                                                   RecordKind::sales,
                        change);
    }
    // Makes `business` the active one, adding it first when it is not there yet.
    void activate(const BusinessWorkspace& business) {
        if (workspaces.businessById(business.id) == nullptr) {
            QList<BusinessWorkspace> all = workspaces.businesses();
            all.append(business);
            workspaces.setBusinesses(all);
        }
        workspaces.setActiveBusinessId(business.id);
    }

    const Product& soap() const { return shop().products[0]; }
    const Product& tea() const { return shop().products[1]; }
    CartLine line(int index) { return sessions.cart().at(index); }
};

}  // namespace quorvel_app::pos
