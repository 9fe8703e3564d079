/*
 * Works out what stock leaving a product costs, taking the oldest cost layers first.
 * normalizedCostLayers builds a sorted copy that accounts for the stock on hand, and
 * consumeFifoCost draws the quantity from that copy. The product stays as it was, so a caller has
 * to store the returned layers itself.
 */
#include "app/model/fifo_cost.h"

#include <algorithm>

namespace quorvel_app {

QList<InventoryCostLayer> normalizedCostLayers(const Product& product) {
    QList<InventoryCostLayer> layers;
    qint64 covered = 0;
    for (const InventoryCostLayer& layer : product.costLayers) {
        if (layer.remainingQuantity <= 0) continue;
        layers.append(layer);
        covered += layer.remainingQuantity;
    }
    // Stable, so layers received at the same instant keep their stored order and are consumed in
    // it.
    std::stable_sort(layers.begin(), layers.end(), [](const InventoryCostLayer& a, const InventoryCostLayer& b) {
        return a.receivedAt < b.receivedAt;
    });

    const qint64 stock = product.stockQuantity + product.warehouseQuantity;
    // Layers may cover more than the stock; they are returned whole, not cut down to it.
    if (covered >= stock) return layers;
    // Stock from before cost layers existed: priced at the purchase price, older than any real layer.
    InventoryCostLayer legacy;
    legacy.id = QStringLiteral("legacy-") + product.productCode;
    legacy.unitCost = product.purchasePrice;
    legacy.remainingQuantity = stock - covered;
    legacy.receivedAt = rt::DateTime::utc(0);
    legacy.source = QStringLiteral("Opening stock");
    layers.prepend(legacy);
    return layers;
}

FifoCostResult consumeFifoCost(const Product& product, qint64 quantity) {
    QList<InventoryCostLayer> layers = normalizedCostLayers(product);
    if (quantity <= 0) return {std::move(layers), 0.0, 0};

    qint64 needed = quantity;
    double totalCost = 0.0;
    QList<InventoryCostLayer> kept;
    kept.reserve(layers.size());
    // Layers of 5 at 10 and 5 at 12, asked for 7, cost 5 * 10 + 2 * 12 = 74 and leave 3 at 12.
    for (InventoryCostLayer& layer : layers) {
        const qint64 take = std::min(needed, layer.remainingQuantity);
        totalCost += static_cast<double>(take) * layer.unitCost;
        needed -= take;
        layer.remainingQuantity -= take;
        if (layer.remainingQuantity > 0) kept.append(std::move(layer));
    }
    // More was sold than the layers hold: the rest costs the current purchase price.
    if (needed > 0) totalCost += static_cast<double>(needed) * product.purchasePrice;
    return {std::move(kept), totalCost, quantity};
}

}  // namespace quorvel_app
