/*
 * Turns typed quantity text into a number and maps a stock location to its quantity field and its
 * label, for the stock operations to share.
 */
#include "app/inventory/stock_operations.h"

#include "app/state/session_state.h"

namespace quorvel_app::inventory {

namespace stock_operations {

QString operatorName(const quorvel_app::SessionState& session) {
    if (const accounts::StaffAccess* access = session.staffAccess()) return access->name;
    return session.cashierName();
}

std::optional<qint64> parseQuantity(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    qsizetype start = 0;
    if (trimmed.front() == QLatin1Char('+') || trimmed.front() == QLatin1Char('-')) start = 1;
    if (start == trimmed.size()) return std::nullopt;
    // Only the digits 0 to 9 pass, so "1.5" and "- 5" give none. "-3" gives -3, which leaves the
    // range check to the caller.
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9')) return std::nullopt;
    }
    // Digits alone can still overflow: 9223372036854775808 is one above the largest qint64, so
    // `ok` turns false.
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

qint64 quantityAt(const Product& product, StockLocation location) {
    return location == StockLocation::shop ? product.stockQuantity : product.warehouseQuantity;
}

QString locationLabel(StockLocation location) {
    return location == StockLocation::shop ? QStringLiteral("Shop") : QStringLiteral("Warehouse / storage");
}

}  // namespace stock_operations

}  // namespace quorvel_app::inventory
