#pragma once

// What the catalogue pages read of a business: generated codes, category
// lists and icons, the search and category filter, stock warnings, the
// product history and the selection id. Pure functions of the workspace.

#include "app/model/business_workspace.h"
#include "app/model/product.h"
#include "app/model/stock_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel_app::inventory {

namespace catalog_queries {

inline const QString kAll = QStringLiteral("All");
inline const QString kUncategorized = QStringLiteral("Uncategorized");

// "SKU-" and at least six digits: one above the highest "SKU-"/"PRD-" number
// in use (exact case), skipping codes already taken.
QString nextProductCode(const QList<Product>& products);

// The product icon for a category name (drinks, bakery, care, home, food, else a box).
IconData iconForCategory(const QString& category);

// A blank category or "uncategorized" in any case.
bool isUncategorized(const Product& product);
// Custom categories, then the products' categories: trimmed, reserved word
// and blanks skipped, the first letter case kept, sorted by character codes.
QStringList managedCategories(const BusinessWorkspace& business);
// "All", "Uncategorized" when some product is, then the managed categories.
QStringList categories(const BusinessWorkspace& business);
// The products' categories in first-seen order (exact text), then the custom
// categories not among them.
QStringList formCategories(const BusinessWorkspace& business);

bool matchesCategory(const Product& product, const QString& selectedCategory);
// `query` trimmed and lower-cased; empty matches everything.
bool matchesSearch(const Product& product, const QString& query);
// Positions in the business's product list of the products that pass both filters.
QList<qsizetype> filteredRows(const BusinessWorkspace& business, const QString& selectedCategory,
                              const QString& searchText);

// Shop stock at or below the restock threshold (none in stock included).
bool isLowStock(const Product& product);

// The shop's stock over every product, in one pass.
struct StockFigures {
    double costValue = 0;  // at purchase prices
    double sellValue = 0;  // at selling prices
    int lowStock = 0;      // isLowStock, none in stock included
    int lowStockWarnings = 0;  // 1 to the threshold in the shop
    int outOfStock = 0;
};
StockFigures stockFigures(const QList<Product>& products);

// "" without an id, the supplier's name, or "Unknown".
QString supplierName(const BusinessWorkspace& business, const std::optional<QString>& supplierId);

// The products child document id: the id the cloud stores the product under.
QString productSelectionId(const Product& product);

// The audit entries of one product, in log order.
QList<InventoryAuditEntry> history(const BusinessWorkspace& business, const Product& product);
// "Created", "Restocked", "Adjusted", "Edited".
QString actionLabel(InventoryAuditAction action);
// "<action> • <delta>" with "+" before a positive delta.
QString historyHeadline(const InventoryAuditEntry& entry);
// The time, "Prev: <p> → Now: <n>" and "Reason: <r>", one per line.
QString historyDetails(const InventoryAuditEntry& entry);

// The shortest decimal text that reads back as the number, with at least one decimal (12.0, 12.5).
QString decimalText(double value);
// A price as a form shows it: two decimals (12.00, 12.50), more only where
// the price has them (12.345), so that saving the form keeps the price.
QString priceText(double value);
// Comma-separated tags, trimmed, blanks dropped.
QStringList splitTags(const QString& text);

}  // namespace catalog_queries

}  // namespace quorvel_app::inventory
