#pragma once

#include "app/pos/sale_sessions.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_notifier.h"

#include <QStringList>

// A page stand-in that owns one business and records what the sessions ask of it.
class FakeSaleHost : public SaleSessionsHost {
public:
    const BusinessWorkspace* activeBusiness() const override { return business; }
    void openExternalCashSaleWindow() override { ++opened; }
    void syncCashSalePopupSnapshot() override { ++snapshots; }
    void hideCashSaleWindow() override { ++hidden; }
    void saleStateChanged() override {}

    BusinessWorkspace* business = nullptr;
    QStringList messages;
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

struct SaleFixture {
    static constexpr qint64 kStart = 1'700'000'123'456'789;

    SaleFixture() {
        shop.id = QStringLiteral("shop");
        shop.name = QStringLiteral("Corner Shop");
        shop.currency = QStringLiteral("KES");
        shop.products = {stockedProduct("SOAP", "Soap", 200.0, 5, 150.0), stockedProduct("TEA", "Tea", 80.0, 10)};
        host.business = &shop;
    }

    BusinessWorkspace shop;
    FakeSaleHost host;
    testing_support::RecordingNotifier notifier{host.messages};
    testing_support::FakeClock clock{kStart};
    SaleSessions sessions{host, notifier, clock};

    const Product& soap() const { return shop.products[0]; }
    const Product& tea() const { return shop.products[1]; }
    CartLine line(int index) { return sessions._cart().at(index); }
};
