#pragma once

#include "app/model/change_mark.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace rt::json {
class Reader;
}  // namespace rt::json

namespace quorvel_app {

// The primary accent of the light theme (every start begins light); products
// read from a map take the theme's accent of the moment, which callers pass.
inline constexpr quint32 kLightThemeAccent = 0xFF2563EB;
inline constexpr quint32 kDarkThemeAccent = 0xFF0EA5E9;

// A glyph of an icon font, as stored with a product.
struct IconData {
    qint64 codePoint = 0xE1A1;  // the inventory glyph of the Material icons
    std::optional<QString> fontFamily = QStringLiteral("MaterialIcons");
    std::optional<QString> fontPackage{};
    bool matchTextDirection = false;

    friend bool operator==(const IconData&, const IconData&) = default;
};

// The icon of a product that has none of its own.
inline IconData defaultProductIcon() { return IconData(); }

// One batch of stock at one unit cost (FIFO costing).
struct InventoryCostLayer {
    QString id{};
    double unitCost = 0.0;
    qint64 remainingQuantity = 0;
    rt::DateTime receivedAt{};  // epoch 0 when unknown
    std::optional<QString> source{};

    static InventoryCostLayer fromMap(const rt::Map& map);
    // The map that comes next in `in`, read as fromMap reads its map form.
    static InventoryCostLayer fromReader(rt::json::Reader& in);
    rt::Map toMap() const;

    friend bool operator==(const InventoryCostLayer&, const InventoryCostLayer&) = default;
};

// The fields Product::copyWith may replace; the rest are copied.
struct ProductChanges {
    std::optional<QString> category{};
    std::optional<QList<InventoryCostLayer>> costLayers{};
    std::optional<IconData> icon{};
    std::optional<double> purchasePrice{};
    std::optional<qint64> stockQuantity{};
    std::optional<qint64> warehouseQuantity{};
};

// A catalogue entry. A product without warehouse stock has warehouseQuantity 0.
struct Product {
    QString name = QStringLiteral("Unnamed product");
    QString category = QStringLiteral("Uncategorized");
    QString productCode{};  // the SKU: the product's key in sales, counts and commands
    QString barcode{};
    QString description{};
    qint64 stockQuantity = 0;      // in the shop
    qint64 warehouseQuantity = 0;  // in the warehouse
    qint64 restockThreshold = 10;  // shop stock at or below it is low
    std::optional<QString> supplierId{};
    double purchasePrice = 0.0;
    double sellingPrice = 0.0;  // retail unit price
    std::optional<double> bulkSellingPrice{};  // wholesale unit price
    IconData icon{};
    quint32 accentValue = kLightThemeAccent;  // 32-bit ARGB; written, never read back
    QStringList tags{};
    QList<InventoryCostLayer> costLayers{};  // stored order
    ChangeMark changeMark{};

    // `themeAccent` becomes the product's accent: the stored one is not read.
    static Product fromMap(const rt::Map& map, quint32 themeAccent = kLightThemeAccent);
    // The map that comes next in `in`, read as fromMap reads its map form,
    // without building it; fails for a key met twice (see record_fields).
    static Product fromReader(rt::json::Reader& in, quint32 themeAccent = kLightThemeAccent);
    rt::Map toMap() const;
    Product copyWith(const ProductChanges& changes) const;

    friend bool operator==(const Product&, const Product&) = default;
};

// The text entries of a stored list, in order; a value that is not a list gives an empty list.
QStringList stringListFromRaw(const rt::Value& raw);

// A stored icon; anything but a map with an integer codePoint gives the default
// product icon. A font name of the wrong kind fails the read.
IconData iconDataFromMap(const rt::Value& raw);
rt::Map iconDataToMap(const IconData& icon);

// Two catalogue entries name one product when both trimmed codes are set and
// equal; a product without a code is only itself (equal in every field).
bool isSameProduct(const Product& a, const Product& b);

}  // namespace quorvel_app
