/*
 * Works out a product's new stock and cost layers from its stored document and one change, writing
 * nothing itself: the caller gets a StockResult. Shop and warehouse move separately, but the
 * layers follow only their sum. When that sum changes in a way that touches cost, the stored
 * layers are read, sorted by age and topped up to the stock on hand, then consumed from the front
 * or extended at the back.
 */
#include "platform/cloud_processing/stock_layers.h"

#include <algorithm>

namespace cloud_processing {

namespace {

// A stored layer with its sorting and counting values parsed out. Only the map goes back into the
// result, so a change to the remaining count must be written to both; fields this code does not
// know survive in the map.
struct Layer {
    MapFieldValue map;
    std::int64_t remaining = 0;
    rt::Timestamp receivedAt;
};

const QString kRemaining = QStringLiteral("remainingQuantity");

}  // namespace

StockResult applyStockChange(const MapFieldValue& product, const StockChange& change) {
    StockResult result;
    result.previousShop = countOf(product, QStringLiteral("stockQuantity"));
    const std::int64_t previousWarehouse = countOf(product, QStringLiteral("warehouseQuantity"));
    // Uncovered stock is costed at this price, not the change's new one, so a receipt at a new
    // cost does not revalue older units.
    const double previousPrice = numberOf(product, QStringLiteral("purchasePrice"));
    result.purchasePrice = change.purchasePrice.value_or(previousPrice);
    result.purchasePriceChanged = change.purchasePrice.has_value();
    result.shop = result.previousShop + change.shopDelta;
    result.warehouse = previousWarehouse + change.warehouseDelta;

    const std::int64_t before = result.previousShop + previousWarehouse;
    const std::int64_t after = result.shop + result.warehouse;
    // A move of 3 units from shop to warehouse leaves the sum equal, so it counts as neither and
    // keeps the layers.
    const bool taken = after < before && change.leavingTakesLayers;
    const bool added = after > before && change.unitCost.has_value();
    if (!taken && !added) {
        const FieldValue* stored = field(product, QStringLiteral("costLayers"));
        result.costLayers = stored && stored->isArray() ? *stored : FieldValue::fromArray({});
        return result;
    }

    std::vector<Layer> layers;
    std::int64_t covered = 0;
    for (const FieldValue& item : listOf(product, QStringLiteral("costLayers"))) {
        if (!item.isMap()) continue;
        Layer layer{item.asMap(), countOf(item.asMap(), kRemaining), {}};
        if (layer.remaining <= 0) continue;
        layer.receivedAt = instantOf(field(layer.map, QStringLiteral("receivedAt"))).value_or(rt::Timestamp{});
        covered += layer.remaining;
        layers.push_back(std::move(layer));
    }
    // Stable, so layers with equal times keep their stored order.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layer& a, const Layer& b) { return a.receivedAt < b.receivedAt; });
    if (covered < before) {
        // Stock from before cost layers existed, at the purchase price.
        MapFieldValue legacy{
            {QStringLiteral("id"),
             FieldValue::fromString(QStringLiteral("legacy-") + textOf(product, QStringLiteral("productCode")))},
            {QStringLiteral("unitCost"), FieldValue::fromDouble(previousPrice)},
            {kRemaining, FieldValue::fromInt(before - covered)},
            {QStringLiteral("receivedAt"), FieldValue::fromTimestamp({})},
            {QStringLiteral("source"), FieldValue::fromString(QStringLiteral("Opening stock"))},
        };
        // Goes in front after the sort, so it is consumed first: with 5 in stock and layers
        // covering 3, it holds 2.
        layers.insert(layers.begin(), Layer{std::move(legacy), before - covered, {}});
    }

    if (taken) {
        std::int64_t needed = before - after;
        std::vector<Layer> kept;
        for (Layer& layer : layers) {
            // Taking 4 from layers of 2 at 10 and 3 at 12 costs 2 × 10 + 2 × 12 = 44 and leaves 1
            // in the second.
            const std::int64_t take = std::min(needed, layer.remaining);
            result.consumedCost += static_cast<double>(take) * numberOf(layer.map, QStringLiteral("unitCost"));
            needed -= take;
            layer.remaining -= take;
            layer.map[kRemaining] = FieldValue::fromInt(layer.remaining);
            if (layer.remaining > 0) kept.push_back(std::move(layer));
        }
        // Units are left over here only when the change takes stock below zero.
        result.consumedCost += static_cast<double>(needed) * previousPrice;
        layers = std::move(kept);
    } else {
        layers.push_back(Layer{
            {
                {QStringLiteral("id"), FieldValue::fromString(change.layerId)},
                {QStringLiteral("unitCost"), FieldValue::fromDouble(*change.unitCost)},
                {kRemaining, FieldValue::fromInt(after - before)},
                {QStringLiteral("receivedAt"), FieldValue::fromTimestamp(change.at)},
                {QStringLiteral("source"), FieldValue::fromString(change.source)},
            },
            after - before,
            change.at});
    }
    std::vector<FieldValue> out;
    out.reserve(layers.size());
    for (Layer& layer : layers) out.push_back(FieldValue::fromMap(std::move(layer.map)));
    result.costLayers = FieldValue::fromArray(std::move(out));
    return result;
}

}  // namespace cloud_processing
