#pragma once

// What the stock operations share: who did a change, quantities as typed,
// and the stock locations. (Products are found by code through the
// business: BusinessWorkspace::productWithCode.)

#include "app/model/business_workspace.h"

#include <QString>

#include <optional>

namespace quorvel_app {
class SessionState;
}

namespace quorvel_app::inventory {

namespace stock_operations {

// Who did a stock change: the signed-in staff member's name, else the
// cashier name.
QString operatorName(const quorvel_app::SessionState& session);

// The whole number written in the trimmed text (a leading sign allowed), or
// none when the text is not one.
std::optional<qint64> parseQuantity(const QString& text);

// A product's stock at a location: shop stock, or warehouse stock.
qint64 quantityAt(const Product& product, StockLocation location);

// "Shop", "Warehouse / storage".
QString locationLabel(StockLocation location);

}  // namespace stock_operations

}  // namespace quorvel_app::inventory
