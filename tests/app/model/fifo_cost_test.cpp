/*
 * Pins how a product's stock is turned into dated cost layers and how those layers are used up,
 * oldest first. Small builders make the layers and the product, the function under test runs on
 * them, and its layers are reduced to id, quantity and unit cost before they are compared as an
 * ordered list. What that reduction drops, the received time and the source, is checked separately
 * at the end of each test.
 */
#include "app/model/fifo_cost.h"

#include <gtest/gtest.h>

namespace quorvel_app {

namespace {

using rt::DateTime;

InventoryCostLayer layer(const char* id, qint64 remaining, double unitCost, DateTime receivedAt) {
    InventoryCostLayer l;
    l.id = QString::fromLatin1(id);
    l.unitCost = unitCost;
    l.remainingQuantity = remaining;
    l.receivedAt = receivedAt;
    l.source = QStringLiteral("Purchase order");
    return l;
}

Product product(qint64 stock, qint64 warehouse, double purchasePrice, QList<InventoryCostLayer> layers) {
    Product p;
    p.productCode = QStringLiteral("SKU-1");
    p.stockQuantity = stock;
    p.warehouseQuantity = warehouse;
    p.purchasePrice = purchasePrice;
    p.costLayers = std::move(layers);
    return p;
}

const DateTime kMarch = DateTime::fromUtcFields(2025, 3, 1);
const DateTime kApril = DateTime::fromUtcFields(2025, 4, 1);
const DateTime kMay = DateTime::fromUtcFields(2025, 5, 1);

// What a layer is reduced to for comparison: id, remaining, unit cost.
struct Left {
    QString id;
    qint64 remaining;
    double unitCost;
    // Unit costs are compared exactly, which works because a layer's cost is copied from the input
    // and not computed.
    friend bool operator==(const Left&, const Left&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Left& l) {
        return out << l.id.toStdString() << ":" << l.remaining << "@" << l.unitCost;
    }
};

std::vector<Left> summary(const QList<InventoryCostLayer>& layers) {
    std::vector<Left> out;
    for (const InventoryCostLayer& l : layers) out.push_back({l.id, l.remainingQuantity, l.unitCost});
    return out;
}

// Stock no layer accounts for is stock plus warehouse less the layers: 10 + 5 - 4 = 11 at the
// purchase price 7.5. Layers that exceed the stock (9 + 7 against 15) are left untrimmed. In the
// third case 2 + 1 + 3 covers the 6 in stock; counting the -2 layer would leave 2 uncovered and
// add a legacy layer.
TEST(FifoCost, NormalisedLayers) {
    const struct {
        const char* what;
        Product product;
        std::vector<Left> layers;
    } cases[] = {
        {"uncovered stock becomes a legacy layer in front",
         product(10, 5, 7.5, {layer("a", 4, 9.0, kMarch)}),
         {{"legacy-SKU-1", 11, 7.5}, {"a", 4, 9.0}}},
        {"covered stock has no legacy layer",
         product(10, 5, 7.5, {layer("a", 9, 9.0, kMarch), layer("b", 7, 9.5, kApril)}),
         {{"a", 9, 9.0}, {"b", 7, 9.5}}},
        {"empty layers are dropped and the rest sorted by instant",
         product(6, 0, 1.0,
                 {layer("may", 2, 3.0, kMay), layer("gone", 0, 1.0, kMarch), layer("neg", -2, 1.0, kMarch),
                  layer("march-local", 1, 2.0, kMarch.toLocal()), layer("april", 3, 2.5, kApril)}),
         {{"march-local", 1, 2.0}, {"april", 3, 2.5}, {"may", 2, 3.0}}},
        {"no stock, no layers", product(0, 0, 5.0, {}), {}},
        {"negative stock, no layers", product(-4, 0, 5.0, {}), {}},
    };
    for (const auto& c : cases) {
        const Product before = c.product;
        EXPECT_EQ(summary(quorvel_app::normalizedCostLayers(c.product)), c.layers) << c.what;
        EXPECT_EQ(c.product, before) << c.what;
    }

    const QList<InventoryCostLayer> normalised =
        quorvel_app::normalizedCostLayers(product(3, 0, 7.5, {}));
    ASSERT_EQ(normalised.size(), 1);
    // Dated at the epoch, the legacy layer sorts ahead of the fixtures from 2025.
    EXPECT_EQ(normalised[0].receivedAt, DateTime::utc(0));
    EXPECT_EQ(normalised[0].source, QStringLiteral("Opening stock"));
}

TEST(FifoCost, ConsumesOldestFirst) {
    // Listed newest first, so the expected order can come only from the received times. The layers
    // add up to the stock of 7, hence no legacy layer.
    const Product twoLayers = product(7, 0, 15.0, {layer("b", 5, 12.0, kApril), layer("a", 2, 10.0, kMarch)});
    // Here 5 - 2 = 3 units are uncovered and cost 8.0 each, so taking 4 costs 3 * 8 + 1 * 12 = 36.
    const Product withLegacy = product(5, 0, 8.0, {layer("a", 2, 12.0, kApril)});
    const struct {
        const char* what;
        Product product;
        qint64 quantity;
        double totalCost;
        qint64 consumed;
        std::vector<Left> layers;
    } cases[] = {
        {"across two layers", twoLayers, 6, 2 * 10.0 + 4 * 12.0, 6, {{"b", 1, 12.0}}},
        {"exactly all layers", twoLayers, 7, 2 * 10.0 + 5 * 12.0, 7, {}},
        {"shortfall at the purchase price", twoLayers, 10, 20.0 + 60.0 + 3 * 15.0, 10, {}},
        {"nothing asked", twoLayers, 0, 0.0, 0, {{"a", 2, 10.0}, {"b", 5, 12.0}}},
        {"negative asked", twoLayers, -3, 0.0, 0, {{"a", 2, 10.0}, {"b", 5, 12.0}}},
        {"legacy stock goes first", withLegacy, 4, 3 * 8.0 + 1 * 12.0, 4, {{"a", 1, 12.0}}},
        {"a surviving legacy layer is kept", withLegacy, 2, 2 * 8.0, 2, {{"legacy-SKU-1", 1, 8.0}, {"a", 2, 12.0}}},
        {"negative stock costs the purchase price", product(-2, 0, 4.0, {}), 3, 12.0, 3, {}},
    };
    for (const auto& c : cases) {
        const FifoCostResult result = quorvel_app::consumeFifoCost(c.product, c.quantity);
        EXPECT_DOUBLE_EQ(result.totalCost, c.totalCost) << c.what;
        // The quantity includes any shortfall: asking 10 of 7 reports 10, the last 3 at 15.0 each.
        // A negative request reports 0.
        EXPECT_EQ(result.quantity, c.consumed) << c.what;
        EXPECT_EQ(summary(result.layers), c.layers) << c.what;
    }

    // A partly consumed layer keeps its identity.
    const FifoCostResult partly = quorvel_app::consumeFifoCost(twoLayers, 6);
    ASSERT_EQ(partly.layers.size(), 1);
    EXPECT_EQ(partly.layers[0].receivedAt, kApril);
    EXPECT_EQ(partly.layers[0].source, QStringLiteral("Purchase order"));
}

}  // namespace

}  // namespace quorvel_app
