#pragma once

// How a stock change moves a product document's shop and warehouse stock and
// its first-in-first-out cost layers, as terminals cost their own sales.

#include "platform/cloud_processing/processing_values.h"

namespace cloud_processing {

struct StockChange {
    std::int64_t shopDelta = 0;
    std::int64_t warehouseDelta = 0;
    // Cost per unit of stock that comes in; none leaves it to the purchase price.
    std::optional<double> unitCost;
    // The purchase price from this change on (a purchase receipt's unit
    // cost); none keeps the product's.
    std::optional<double> purchasePrice;
    // Whether stock that leaves takes its cost out of the layers. A sale does;
    // a stock command (a count, a write-off, a transfer under way) leaves the
    // layers as they are, as the till that made it does.
    bool leavingTakesLayers = true;
    rt::Timestamp at;  // when the stock came in
    QString layerId;
    QString source;
};

struct StockResult {
    std::int64_t previousShop = 0;
    std::int64_t shop = 0;
    std::int64_t warehouse = 0;
    double purchasePrice = 0.0;  // after the change
    bool purchasePriceChanged = false;
    FieldValue costLayers;  // list of layer maps, oldest first
    double consumedCost = 0.0;  // cost of the units that left
};

// Stock that leaves (shop plus warehouse goes down) is taken from the layers
// oldest first when the change says so, stock not covered by layers counting
// as the oldest at the purchase price. Stock that comes in with a unit cost
// adds a layer after the product's layers as a till sees them: oldest first,
// behind a "legacy-<code>" layer at the purchase price before the change for
// the stock no layer covers. Otherwise the layers stay as they are stored.
StockResult applyStockChange(const MapFieldValue& product, const StockChange& change);

}  // namespace cloud_processing
