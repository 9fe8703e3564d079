#include "app/model/product.h"

#include "app/model/record_fields.h"

namespace {

using namespace record_fields;

const auto kCostLayerFields = std::tuple{
    field(u"id", &InventoryCostLayer::id),
    field(u"unitCost", &InventoryCostLayer::unitCost),
    field(u"remainingQuantity", &InventoryCostLayer::remainingQuantity),
    field(u"receivedAt", &InventoryCostLayer::receivedAt),
    field(u"source", &InventoryCostLayer::source),
};

}  // namespace

InventoryCostLayer InventoryCostLayer::fromMap(const rt::Map& map) {
    return readRecord<InventoryCostLayer>(map, kCostLayerFields);
}

rt::Map InventoryCostLayer::toMap() const { return writeRecord(*this, kCostLayerFields); }

Product Product::fromMap(const rt::Map& map, quint32 themeAccent) {
    using namespace map_reading;
    Product p;
    p.name = text(map, QStringLiteral("name"), p.name);
    p.category = text(map, QStringLiteral("category"), p.category);
    p.productCode = text(map, QStringLiteral("productCode"));
    // A missing barcode falls back to the code; an empty stored barcode stays empty.
    p.barcode = optionalText(map, QStringLiteral("barcode")).value_or(p.productCode);
    p.description = text(map, QStringLiteral("description"));
    p.stockQuantity = wholeNumber(map, QStringLiteral("stockQuantity"));
    p.warehouseQuantity = wholeNumber(map, QStringLiteral("warehouseQuantity"));
    p.restockThreshold = wholeNumber(map, QStringLiteral("restockThreshold"), p.restockThreshold);
    p.supplierId = optionalText(map, QStringLiteral("supplierId"));
    p.purchasePrice = amount(map, QStringLiteral("purchasePrice"));
    // Older catalogues kept the retail price under "retailPrice".
    const std::optional<double> sellingPrice = optionalAmount(map, QStringLiteral("sellingPrice"));
    p.sellingPrice = sellingPrice ? *sellingPrice : amount(map, QStringLiteral("retailPrice"));
    p.bulkSellingPrice = optionalAmount(map, QStringLiteral("bulkSellingPrice"));
    p.icon = stallwick_app::_iconDataFromMap(map.value(QStringLiteral("icon")));
    p.accentValue = themeAccent;
    p.tags = stallwick_app::_stringListFromRaw(map.value(QStringLiteral("tags")));
    // Used-up layers carry no stock; they are dropped on reading.
    for (InventoryCostLayer& layer :
         records<InventoryCostLayer>(map, QStringLiteral("costLayers"), &InventoryCostLayer::fromMap))
        if (layer.remainingQuantity > 0) p.costLayers.append(std::move(layer));
    return p;
}

rt::Map Product::toMap() const {
    return rt::Map{
        {QStringLiteral("name"), name},
        {QStringLiteral("category"), category},
        {QStringLiteral("productCode"), productCode},
        {QStringLiteral("barcode"), barcode},
        {QStringLiteral("description"), description},
        {QStringLiteral("stockQuantity"), stockQuantity},
        {QStringLiteral("warehouseQuantity"), warehouseQuantity},
        {QStringLiteral("restockThreshold"), restockThreshold},
        {QStringLiteral("supplierId"), supplierId},
        {QStringLiteral("purchasePrice"), purchasePrice},
        {QStringLiteral("sellingPrice"), sellingPrice},
        {QStringLiteral("bulkSellingPrice"), bulkSellingPrice},
        {QStringLiteral("icon"), stallwick_app::_iconDataToMap(icon)},
        {QStringLiteral("accentValue"), static_cast<qint64>(accentValue)},
        {QStringLiteral("tags"), record_fields::toValue(tags)},
        {QStringLiteral("costLayers"), map_reading::toList(costLayers)},
    };
}

Product Product::copyWith(const ProductChanges& changes) const {
    Product copy = *this;
    if (changes.category) copy.category = *changes.category;
    if (changes.costLayers) copy.costLayers = *changes.costLayers;
    if (changes.icon) copy.icon = *changes.icon;
    if (changes.purchasePrice) copy.purchasePrice = *changes.purchasePrice;
    if (changes.stockQuantity) copy.stockQuantity = *changes.stockQuantity;
    if (changes.warehouseQuantity) copy.warehouseQuantity = *changes.warehouseQuantity;
    return copy;
}

namespace stallwick_app {

QStringList _stringListFromRaw(const rt::Value& raw) {
    QStringList out;
    if (const rt::List* list = raw.ifList())
        for (const rt::Value& entry : *list)
            if (const QString* text = entry.ifText()) out.append(*text);
    return out;
}

IconData _iconDataFromMap(const rt::Value& raw) {
    const rt::Map* map = raw.ifMap();
    if (map == nullptr) return defaultProductIcon();
    const auto* codePoint = map->value(QStringLiteral("codePoint")).ifInt();
    if (codePoint == nullptr) return defaultProductIcon();
    IconData icon;
    icon.codePoint = *codePoint;
    icon.fontFamily = map_reading::optionalText(*map, QStringLiteral("fontFamily"));
    icon.fontPackage = map_reading::optionalText(*map, QStringLiteral("fontPackage"));
    icon.matchTextDirection = map_reading::flag(*map, QStringLiteral("matchTextDirection"), false);
    return icon;
}

rt::Map _iconDataToMap(const IconData& icon) {
    return rt::Map{
        {QStringLiteral("codePoint"), icon.codePoint},
        {QStringLiteral("fontFamily"), icon.fontFamily},
        {QStringLiteral("fontPackage"), icon.fontPackage},
        {QStringLiteral("matchTextDirection"), icon.matchTextDirection},
    };
}

bool _isSameProduct(const Product& a, const Product& b) {
    const QString codeA = a.productCode.trimmed();
    const QString codeB = b.productCode.trimmed();
    if (!codeA.isEmpty() && !codeB.isEmpty()) return codeA == codeB;
    return a == b;
}

}  // namespace stallwick_app
