/*
 * Works out what the catalogue pages show from a business's data, without changing that data or
 * keeping results between calls. filteredRows() joins matchesCategory() and matchesSearch() and
 * returns positions, not copies of products. categories() and matchesCategory() share
 * isUncategorized(), so that entry is listed when some product would appear under it. The
 * remaining functions give codes, stock totals, audit history and display texts.
 */
#include "app/inventory/catalog_queries.h"

#include "app/model/business_content_hash.h"
#include "app/model/barcode_utils.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace quorvel_app::inventory {

namespace catalog_queries {

namespace {

// Material icon glyphs of the category table.
constexpr qint64 kLocalDrink = 0xe544;
constexpr qint64 kBreakfastDining = 0xea54;
constexpr qint64 kSpa = 0xeb4c;
constexpr qint64 kCleaningServices = 0xf0ff;
constexpr qint64 kLunchDining = 0xea61;
constexpr qint64 kInventory2 = 0xe1a1;

}  // namespace

// Both prefixes share one number series: "SKU-000007" and "PRD-000012" lead to "SKU-000013". An
// empty list gives "SKU-000001".
QString nextProductCode(const QList<Product>& products) {
    static const QRegularExpression pattern(QStringLiteral("^(?:SKU|PRD)-([0-9]+)$"));
    qint64 highest = 0;
    QSet<QString> taken;
    taken.reserve(products.size());
    for (const Product& product : products) {
        taken.insert(product.productCode);
        const QRegularExpressionMatch match = pattern.match(product.productCode.trimmed());
        if (!match.hasMatch()) continue;
        bool ok = false;
        const qint64 number = match.captured(1).toLongLong(&ok);
        // Digits too long for a qint64 fail to convert and count as 0, so such a code does not
        // affect the series.
        highest = std::max(highest, ok ? number : 0);
    }
    for (qint64 n = highest + 1;; ++n) {
        // Six digits are the minimum, not a limit: 1000000 gives "SKU-1000000".
        const QString candidate = QStringLiteral("SKU-%1").arg(n, 6, 10, QLatin1Char('0'));
        if (!taken.contains(candidate)) return candidate;
    }
}

// Looks for parts of words, and the first hit wins, so the order of the tests matters: "Snacks and
// drinks" gets the drink glyph, not the lunch one.
IconData iconForCategory(const QString& category) {
    const QString name = category.toLower();
    IconData icon;
    if (name.contains(QLatin1String("beverage")) || name.contains(QLatin1String("drink")))
        icon.codePoint = kLocalDrink;
    else if (name.contains(QLatin1String("bakery")) || name.contains(QLatin1String("bread")))
        icon.codePoint = kBreakfastDining;
    else if (name.contains(QLatin1String("care")) || name.contains(QLatin1String("beauty")))
        icon.codePoint = kSpa;
    else if (name.contains(QLatin1String("home")) || name.contains(QLatin1String("clean")))
        icon.codePoint = kCleaningServices;
    else if (name.contains(QLatin1String("snack")) || name.contains(QLatin1String("food")))
        icon.codePoint = kLunchDining;
    else
        icon.codePoint = kInventory2;
    return icon;
}

bool isUncategorized(const Product& product) {
    const QString category = product.category.trimmed();
    return category.isEmpty() || category.compare(QLatin1String("uncategorized"), Qt::CaseInsensitive) == 0;
}

QStringList managedCategories(const BusinessWorkspace& business) {
    QStringList managed;
    QSet<QString> seen;
    const auto take = [&](const QString& raw) {
        const QString name = raw.trimmed();
        const QString key = name.toLower();
        // Compared without case or outer spaces. Custom categories are taken first, so their
        // spelling wins: a custom "Drinks" and a product's " drinks " give one entry, "Drinks".
        if (name.isEmpty() || key == QLatin1String("uncategorized") || seen.contains(key)) return;
        seen.insert(key);
        managed.append(name);
    };
    for (const QString& custom : business.customCategories) take(custom);
    for (const Product& product : business.products) take(product.category);
    std::sort(managed.begin(), managed.end());  // by character codes
    return managed;
}

QStringList categories(const BusinessWorkspace& business) {
    // Added even when there are no products; CatalogMatches::categoriesInUse() counts on it when
    // it subtracts one.
    QStringList list{kAll};
    if (std::any_of(business.products.cbegin(), business.products.cend(), isUncategorized)) list.append(kUncategorized);
    list.append(managedCategories(business));
    return list;
}

// Unlike managedCategories(), this keeps the texts exactly as stored, in order of first
// appearance: "Drinks" and "drinks" are two entries, and a blank category is one as well.
QStringList formCategories(const BusinessWorkspace& business) {
    QStringList list;
    QSet<QString> seen;
    for (const Product& product : business.products) {
        if (!seen.contains(product.category)) {
            seen.insert(product.category);
            list.append(product.category);
        }
    }
    for (const QString& custom : business.customCategories) {
        if (!seen.contains(custom)) {
            seen.insert(custom);
            list.append(custom);
        }
    }
    return list;
}

bool matchesCategory(const Product& product, const QString& selectedCategory) {
    if (selectedCategory == kAll) return true;
    // Needed for products whose category is blank, which the comparison below would not find.
    if (selectedCategory == kUncategorized && isUncategorized(product)) return true;
    // Ignores case because managedCategories() lists only one spelling of a name, and products
    // with the others must appear under it too.
    return product.category.compare(selectedCategory, Qt::CaseInsensitive) == 0;
}

bool matchesSearch(const Product& product, const QString& query) {
    if (query.isEmpty()) return true;
    // Compared in place: no lower-cased copy of every field per keystroke.
    const auto has = [&query](const QString& text) { return text.contains(query, Qt::CaseInsensitive); };
    return has(product.name) || has(product.description) || has(product.productCode) || has(product.barcode) ||
           std::any_of(product.tags.cbegin(), product.tags.cend(), has);
}

QList<qsizetype> filteredRows(const BusinessWorkspace& business, const QString& selectedCategory,
                              const QString& searchText) {
    // Trimmed first, so a search of nothing but spaces matches all products.
    const QString query = searchText.trimmed().toLower();
    QList<qsizetype> rows;
    const QList<Product>& products = business.products;
    for (qsizetype i = 0; i < products.size(); ++i) {
        if (matchesCategory(products[i], selectedCategory) && matchesSearch(products[i], query)) rows.append(i);
    }
    return rows;
}

// Reaching the threshold is enough: 5 left with a threshold of 5 is low.
bool isLowStock(const Product& product) { return product.stockQuantity <= product.restockThreshold; }

// The counts overlap. With a threshold of 5, a product with 3 left counts as low and as a warning;
// one with 0 left counts as low and out of stock, but not as a warning. Only stockQuantity enters
// the values, not the warehouse quantity.
StockFigures stockFigures(const QList<Product>& products) {
    StockFigures figures;
    for (const Product& p : products) {
        const auto quantity = static_cast<double>(p.stockQuantity);
        figures.costValue += p.purchasePrice * quantity;
        figures.sellValue += p.sellingPrice * quantity;
        const bool low = isLowStock(p);
        figures.lowStock += low ? 1 : 0;
        figures.lowStockWarnings += low && p.stockQuantity >= 1 ? 1 : 0;
        figures.outOfStock += p.stockQuantity <= 0 ? 1 : 0;
    }
    return figures;
}

// No id gives an empty text, while an id that matches no supplier gives "Unknown", so the two
// cases can be told apart.
QString supplierName(const BusinessWorkspace& business, const std::optional<QString>& supplierId) {
    if (!supplierId) return {};
    for (const Supplier& supplier : business.suppliers) {
        if (supplier.id == *supplierId) return supplier.name;
    }
    return QStringLiteral("Unknown");
}

QString productSelectionId(const Product& product) {
    return firestore_business_repository::normalizedBusinessChildId(QStringLiteral("products"), product.toMap(), 0);
}

QList<InventoryAuditEntry> history(const BusinessWorkspace& business, const Product& product) {
    const QString code = product.productCode.trimmed();
    const QString name = product.name.trimmed().toLower();
    QList<InventoryAuditEntry> entries;
    for (const InventoryAuditEntry& entry : business.auditLog) {
        // A product without a code is matched by name, and only against entries that have no code
        // either; an entry of the same name with a code belongs to another product.
        const bool matches = code.isEmpty() ? entry.productCode.trimmed().isEmpty() &&
                                                  entry.productName.trimmed().toLower() == name
                                            : entry.productCode == code;
        if (matches) entries.append(entry);
    }
    return entries;
}

QString actionLabel(InventoryAuditAction action) {
    switch (action) {
    case InventoryAuditAction::created: return QStringLiteral("Created");
    case InventoryAuditAction::restock: return QStringLiteral("Restocked");
    case InventoryAuditAction::adjustment: return QStringLiteral("Adjusted");
    // Leaves the switch for the shared return below, which also serves a value outside the enum.
    case InventoryAuditAction::edited: break;
    }
    return QStringLiteral("Edited");
}

// A negative number brings its own sign, so only gains get one added: "Restocked • +5", "Adjusted
// • -3". Zero has none.
QString historyHeadline(const InventoryAuditEntry& entry) {
    return QStringLiteral("%1 • %2%3")
        .arg(actionLabel(entry.action), entry.delta >= 1 ? QStringLiteral("+") : QString())
        .arg(entry.delta);
}

QString historyDetails(const InventoryAuditEntry& entry) {
    const qint64 micros = entry.timestamp.microsecondsSinceEpoch();
    // Division cuts towards zero, so times before 1970 need one millisecond less: -1500
    // microseconds become -2 ms here, and `extra` below becomes 500, which together make -1500
    // again.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000 - (micros % 1000 < 0 ? 1 : 0));
    QString time = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const qint64 extra = ((micros % 1000) + 1000) % 1000;
    // Three more digits follow the milliseconds only if there is something to show: .123 and 456
    // read as .123456.
    if (extra != 0) time += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    QString text = QStringLiteral("%1\nPrev: %2 → Now: %3").arg(time).arg(entry.previousQuantity).arg(entry.newQuantity);
    if (entry.reason) text += QStringLiteral("\nReason: %1").arg(*entry.reason);
    return text;
}

QString priceText(double value) {
    const QString cents = QString::number(value, 'f', 2);
    // 12.5 becomes "12.50", which reads back as the same number. 0.125 does not survive two
    // decimals, so decimalText() writes it in full.
    return cents.toDouble() == value ? cents : decimalText(value);
}

QString decimalText(double value) {
    QString text = QString::number(value, 'g', 17);
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    // A low precision writes round numbers with an exponent: 100 is found as "1e+02" and comes out
    // as "100.00", while 123 needs no exponent and becomes "123.0".
    if (text.contains(QLatin1Char('e'))) text = QString::number(value, 'f', 2);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

// Empty pieces are dropped, so "a, ,b," gives "a" and "b". Repeated tags and their letter case are
// kept.
QStringList splitTags(const QString& text) {
    QStringList tags;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty()) tags.append(tag);
    }
    return tags;
}

}  // namespace catalog_queries

}  // namespace quorvel_app::inventory
