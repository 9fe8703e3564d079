/*
 * Reads and writes catalogue products, their cost layers and their icons, and copies and compares
 * products. A product is read either from a finished map or straight from a JSON reader. Both ways
 * fill the independent fields from one table, set the five remaining values aside in an array and
 * end in the same finishing step, which keeps their results alike. Product's toMap lists its keys
 * by hand instead of using the table, so a new stored field has to be added in both places.
 */
#include "app/model/product.h"

#include "app/model/record_fields.h"

#include <array>

namespace quorvel_app {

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

InventoryCostLayer InventoryCostLayer::fromReader(rt::json::Reader& in) {
    return readRecordFrom<InventoryCostLayer>(in, kCostLayerFields);
}

rt::Map InventoryCostLayer::toMap() const { return writeRecord(*this, kCostLayerFields); }

namespace {

// The fields a product reads one by one; the rest (below) read together.
const auto kProductFields = std::tuple{
    field(u"name", &Product::name),
    field(u"category", &Product::category),
    field(u"productCode", &Product::productCode),
    field(u"description", &Product::description),
    field(u"stockQuantity", &Product::stockQuantity),
    field(u"warehouseQuantity", &Product::warehouseQuantity),
    field(u"restockThreshold", &Product::restockThreshold),
    field(u"supplierId", &Product::supplierId),
    field(u"purchasePrice", &Product::purchasePrice),
    field(u"bulkSellingPrice", &Product::bulkSellingPrice),
    field(u"costLayers", &Product::costLayers),
};

// The stored values whose reading depends on another key or is lenient, as
// stored (null when missing), in the order of kTogetherKeys.
enum Together { kBarcode, kSellingPrice, kRetailPrice, kIcon, kTags, kTogetherCount };
// Both readers fill their array by position here and finishProduct picks from it by enum name, so
// a new key goes at the same place in both. A text forgotten at the end still compiles and leaves
// an empty key.
const std::array<QString, kTogetherCount> kTogetherKeys{
    QStringLiteral("barcode"), QStringLiteral("sellingPrice"), QStringLiteral("retailPrice"),
    QStringLiteral("icon"),    QStringLiteral("tags"),
};

// Runs after the table's fields are read, because the barcode may need productCode: with code "A1"
// and no stored barcode, the barcode becomes "A1".
Product finishProduct(Product p, const std::array<rt::Value, kTogetherCount>& stored, quint32 themeAccent) {
    using namespace map_reading;
    // A missing barcode falls back to the code; an empty stored barcode stays empty.
    p.barcode = optionalText(stored[kBarcode], kTogetherKeys[kBarcode]).value_or(p.productCode);
    // Older catalogues kept the retail price under "retailPrice".
    const std::optional<double> sellingPrice = optionalAmount(stored[kSellingPrice], kTogetherKeys[kSellingPrice]);
    // The test is for presence, not for a value above zero: a selling price read as 0 stays 0 and
    // does not bring in "retailPrice".
    p.sellingPrice = sellingPrice ? *sellingPrice : amount(stored[kRetailPrice], kTogetherKeys[kRetailPrice]);
    p.icon = quorvel_app::iconDataFromMap(stored[kIcon]);
    p.accentValue = themeAccent;
    p.tags = quorvel_app::stringListFromRaw(stored[kTags]);
    // Used-up layers carry no stock; they are dropped on reading.
    p.costLayers.removeIf([](const InventoryCostLayer& layer) { return layer.remainingQuantity <= 0; });
    return p;
}

}  // namespace

Product Product::fromMap(const rt::Map& map, quint32 themeAccent) {
    std::array<rt::Value, kTogetherCount> stored;
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = map.value(kTogetherKeys[i]);
    return finishProduct(readRecord<Product>(map, kProductFields), stored, themeAccent);
}

// Keys can come in any order, "retailPrice" before "sellingPrice" for instance, so these values
// are only collected while reading and are interpreted once the whole map has been read.
Product Product::fromReader(rt::json::Reader& in, quint32 themeAccent) {
    std::array<rt::Value, kTogetherCount> stored;
    quint64 seen = 0;
    Product p = readRecordFrom<Product>(in, kProductFields, [&](const QString& key) {
        for (size_t i = 0; i < stored.size(); ++i) {
            if (key != kTogetherKeys[i]) continue;
            // Checked before the value is read, so a repeated key fails the read instead of
            // replacing the first value.
            takeOnce(seen, i, key);
            stored[i] = in.read();
            return true;
        }
        // Tells the caller that the key is not one of the five and that its value has not been
        // read from `in`.
        return false;
    });
    return finishProduct(std::move(p), stored, themeAccent);
}

// Writes what reading settled on: a barcode taken from the code is stored as a barcode, and a
// price found under "retailPrice" goes out as "sellingPrice". The accent is widened to qint64
// because 0xFF2563EB is 4280640491, more than a signed 32-bit integer holds. changeMark is not
// written.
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
        {QStringLiteral("icon"), quorvel_app::iconDataToMap(icon)},
        {QStringLiteral("accentValue"), static_cast<qint64>(accentValue)},
        {QStringLiteral("tags"), record_fields::toValue(tags)},
        {QStringLiteral("costLayers"), map_reading::toList(costLayers)},
    };
}

// An unset change keeps the present value, while a set one replaces it even with 0 or an empty
// list. Stock and cost layers are not adjusted to each other, so a caller changing one passes the
// other too if they must agree.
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

// Entries of another kind are skipped without failing, so "a", 3, "b" gives "a", "b"; repeated and
// empty texts are kept.
QStringList stringListFromRaw(const rt::Value& raw) {
    QStringList out;
    if (const rt::List* list = raw.ifList())
        for (const rt::Value& entry : *list)
            if (const QString* text = entry.ifText()) out.append(*text);
    return out;
}

IconData iconDataFromMap(const rt::Value& raw) {
    const rt::Map* map = raw.ifMap();
    if (map == nullptr) return defaultProductIcon();
    const auto* codePoint = map->value(QStringLiteral("codePoint")).ifInt();
    if (codePoint == nullptr) return defaultProductIcon();
    IconData icon;
    icon.codePoint = *codePoint;
    // Replaces the family that IconData starts with even when the map has none, so an icon stored
    // without a family does not turn into a Material one.
    icon.fontFamily = map_reading::optionalText(*map, QStringLiteral("fontFamily"));
    // Nearly every product has the usual family: the default's own text, not
    // a copy of it for each of a large shop's products.
    if (const IconData usual; icon.fontFamily == usual.fontFamily) icon.fontFamily = usual.fontFamily;
    icon.fontPackage = map_reading::optionalText(*map, QStringLiteral("fontPackage"));
    icon.matchTextDirection = map_reading::flag(*map, QStringLiteral("matchTextDirection"), false);
    return icon;
}

// codePoint has to stay an integer here, since iconDataFromMap answers with the default icon
// otherwise.
rt::Map iconDataToMap(const IconData& icon) {
    return rt::Map{
        {QStringLiteral("codePoint"), icon.codePoint},
        {QStringLiteral("fontFamily"), icon.fontFamily},
        {QStringLiteral("fontPackage"), icon.fontPackage},
        {QStringLiteral("matchTextDirection"), icon.matchTextDirection},
    };
}

// Codes " A1 " and "A1" match whatever the other fields say, but "a1" and "A1" do not: letter case
// counts here, unlike in ProductKeyIndex lookups.
bool isSameProduct(const Product& a, const Product& b) {
    const QString codeA = a.productCode.trimmed();
    const QString codeB = b.productCode.trimmed();
    if (!codeA.isEmpty() && !codeB.isEmpty()) return codeA == codeB;
    return a == b;
}

}  // namespace quorvel_app
