#pragma once

#include "app/model/product.h"

#include <QList>

namespace quorvel_app {

// The outcome of taking stock out of a product's cost layers, oldest first.
struct FifoCostResult {
    QList<InventoryCostLayer> layers;  // the product's layers after the consumption, oldest first
    double totalCost = 0.0;            // cost of the consumed quantity, business currency
    qint64 quantity = 0;               // the quantity consumed; 0 when the request was not positive
};

// The product's layers with stock left, oldest first, preceded by a "legacy-<productCode>"
// layer at the purchase price for stock that no layer covers. The product is not changed.
QList<InventoryCostLayer> normalizedCostLayers(const Product& product);

// Consumes `quantity` from the normalised layers, oldest first; a shortfall is costed
// at the product's purchase price. No rounding: totalCost is the plain sum.
FifoCostResult consumeFifoCost(const Product& product, qint64 quantity);

}  // namespace quorvel_app
