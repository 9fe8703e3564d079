#include "platform/cloud_processing/submission_checks.h"

#include "platform/runtime/money.h"
#include "platform/runtime/product_code.h"

#include <cmath>

namespace cloud_processing::submission_checks {

namespace {

const QString kNotASale = QStringLiteral("The sale's figures are not those of a sale.");
const QString kNotAddingUp = QStringLiteral("The sale's lines do not add up to its total.");
const QString kStockNotFromLines = QStringLiteral("The sale's stock changes do not follow from its lines.");
const QString kBeyondSummaries = QStringLiteral("The sale would take the business's sales figures beyond 10^12.");
const QString kNotItsKind = QStringLiteral("The stock changes do not fit a %1 command.");
const QString kNotItsLines = QStringLiteral("The stock changes do not match the command's lines.");
const QString kNotItsProduct =
    QStringLiteral("The stock change of product %1 names the code \"%2\", which is not that product's.");
const QString kNotWholeUnits = QStringLiteral("The command's quantities must be whole numbers from 1 to 10^12.");
const QString kNothingListed = QStringLiteral("The command lists no goods.");
const QString kTextTooLong = QStringLiteral("The text of \"%1\" is longer than %2 characters.");
const QString kNameTooLong = QStringLiteral("A name in \"%1\" is longer than %2 characters.");

// Texts a person types freely: a reason, a note, a description.
bool isNote(const QString& key) {
    return key == QLatin1String("reason") || key == QLatin1String("note") || key == QLatin1String("notes") ||
           key == QLatin1String("description");
}

// The first text below `value` (found under `key`) that is longer than its bound.
QString tooLong(const FieldValue& value, const QString& key) {
    if (value.isString()) {
        const qsizetype bound = isNote(key) ? kMaxNote : kMaxText;
        return value.asString().size() > bound ? kTextTooLong.arg(key).arg(bound) : QString();
    }
    if (value.isArray()) {
        for (const FieldValue& item : value.asArray())
            if (QString refusal = tooLong(item, key); !refusal.isEmpty()) return refusal;
    } else if (value.isMap()) {
        for (const auto& [name, item] : value.asMap()) {
            if (name.size() > kMaxText) return kNameTooLong.arg(key).arg(kMaxText);
            if (QString refusal = tooLong(item, name); !refusal.isEmpty()) return refusal;
        }
    }
    return {};
}

// A money figure under `key`: 0 when absent; none when it is not a finite
// number within the bound of amounts.
std::optional<double> moneyOf(const MapFieldValue& map, const QString& key) {
    const FieldValue* value = field(map, key);
    if (!value || value->isNull()) return 0.0;
    double amount = 0.0;
    if (value->isInt())
        amount = static_cast<double>(value->asInt());
    else if (value->isDouble())
        amount = value->asDouble();
    else
        return std::nullopt;
    if (!std::isfinite(amount) || std::fabs(amount) > kMaxAmount) return std::nullopt;
    return amount;
}

bool nonNegative(const std::optional<double>& amount) { return amount && *amount >= 0.0; }

// The smallest amount of a currency, as the till rounds its figures.
double minorUnit(const QString& currencyCode) { return std::pow(10.0, -rt::money::minorDigits(currencyCode)); }

// Whether two amounts agree once each of `roundings` amounts was rounded to
// the minor unit: within half a minor unit for each, and the noise of doubles.
bool agree(double a, double b, double minor, qsizetype roundings) {
    const double noise = 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= minor / 2.0 * static_cast<double>(roundings) + noise;
}

bool withinUnits(std::int64_t units) { return units >= -kMaxUnits && units <= kMaxUnits; }

// What a line sells, or a product is sold as, as the till finds it: the
// product key of its code; without a code, its name.
QString soldAs(const QString& code, const QString& name) {
    const QString key = rt::product_code::key(code);
    return key.isEmpty() ? QStringLiteral("name:") + name : QStringLiteral("code:") + key;
}
// A purchase receipt line's product: its code's key, else its name.
QString purchaseLineKey(const MapFieldValue& line) {
    const QString code = rt::product_code::key(textOf(line, QStringLiteral("productCode")));
    return code.isEmpty() ? QStringLiteral("name:") + textOf(line, QStringLiteral("productName")).trimmed().toLower()
                          : code;
}

bool hasCode(const QString& soldAs) { return soldAs.startsWith(QLatin1String("code:")); }

// Units per product; entries of zero count as none.
bool sameUnits(const QHash<QString, std::int64_t>& a, const QHash<QString, std::int64_t>& b) {
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (it.value() != b.value(it.key())) return false;
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (it.value() != a.value(it.key())) return false;
    return true;
}

// The receipt's figures and lines; `sold` gets the units of each line.
QString linesRefusal(const MapFieldValue& sale, QHash<QString, std::int64_t>& sold) {
    const MapFieldValue receipt = mapOf(sale, QStringLiteral("receipt"));
    const std::optional<double> amount = moneyOf(sale, QStringLiteral("amount"));
    if (!nonNegative(amount)) return kNotASale;
    for (const char* key : {"subtotal", "tax", "serviceCharge", "total", "discountTotal", "amountPaid", "change"})
        if (!nonNegative(moneyOf(receipt, QString::fromLatin1(key)))) return kNotASale;
    const std::vector<FieldValue> taxes = listOf(receipt, QStringLiteral("taxes"));
    for (const FieldValue& tax : taxes)
        if (!tax.isMap() || !nonNegative(moneyOf(tax.asMap(), QStringLiteral("amount")))) return kNotASale;
    // Returns and later payments come after the sale, never with it.
    if (!listOf(sale, QStringLiteral("returns")).empty() || !listOf(sale, QStringLiteral("creditPayments")).empty())
        return kNotASale;

    // A sale sells something; each line a whole number of units at a price
    // above 0 (its price before a discount, which may take it down to 0).
    const std::vector<FieldValue> items = listOf(receipt, QStringLiteral("items"));
    if (items.empty()) return kNotASale;
    double lines = 0.0;
    for (const FieldValue& item : items) {
        if (!item.isMap()) return kNotASale;
        const MapFieldValue& line = item.asMap();
        const std::optional<std::int64_t> quantity = wholeNumber(field(line, QStringLiteral("quantity")));
        const std::optional<double> unitPrice = moneyOf(line, QStringLiteral("unitPrice"));
        const FieldValue* listed = field(line, QStringLiteral("listUnitPrice"));
        const std::optional<double> price =
            listed && !listed->isNull() ? moneyOf(line, QStringLiteral("listUnitPrice")) : unitPrice;
        if (!quantity || *quantity < 1 || *quantity > kMaxUnits || !nonNegative(unitPrice) || !price ||
            !(*price > 0.0) || !nonNegative(moneyOf(line, QStringLiteral("unitCost"))))
            return kNotASale;
        const double total = static_cast<double>(*quantity) * *unitPrice;
        if (total > kMaxAmount) return kNotASale;
        lines += total;
        sold[soldAs(textOf(line, QStringLiteral("productCode")), textOf(line, QStringLiteral("name")))] += *quantity;
    }

    // Each line total, each tax and the total are rounded to the minor unit.
    const double minor = minorUnit(textOf(receipt, QStringLiteral("currencyCode")));
    const qsizetype lineCount = static_cast<qsizetype>(items.size());
    const qsizetype taxCount = static_cast<qsizetype>(taxes.size());
    const double charged =
        lines + *moneyOf(receipt, QStringLiteral("tax")) + *moneyOf(receipt, QStringLiteral("serviceCharge"));
    if (!agree(*amount, charged, minor, lineCount + taxCount + 1)) return kNotAddingUp;
    // A receipt that recorded its totals (older sales kept none: both are 0)
    // agrees with its lines and its amount.
    const double subtotal = *moneyOf(receipt, QStringLiteral("subtotal"));
    const double total = *moneyOf(receipt, QStringLiteral("total"));
    if ((subtotal != 0.0 || total != 0.0) &&
        (!agree(subtotal, lines, minor, lineCount) || !agree(total, *amount, minor, 1)))
        return kNotAddingUp;
    return {};
}

}  // namespace

QString textRefusal(const MapFieldValue& data) {
    for (const auto& [name, value] : data) {
        if (name.size() > kMaxText) return kNameTooLong.arg(QStringLiteral("the submission")).arg(kMaxText);
        if (QString refusal = tooLong(value, name); !refusal.isEmpty()) return refusal;
    }
    return {};
}

QString productRefusal(const QString& productId, const QString& code, const MapFieldValue& product) {
    if (rt::product_code::key(textOf(product, QStringLiteral("productCode"))) == rt::product_code::key(code)) return {};
    return kNotItsProduct.arg(productId, code);
}

QString saleRefusal(const MapFieldValue& data, const Products& products) {
    QHash<QString, std::int64_t> sold;
    if (QString refusal = linesRefusal(mapOf(data, QStringLiteral("sale")), sold); !refusal.isEmpty()) return refusal;

    // A sale takes from the shop what its lines sold: of each product the
    // units its lines sell under the product's code, or, for a product
    // without one, at most those its lines sell under its name (a line without
    // a code may be a service, which moves no stock).
    QHash<QString, std::int64_t> taken;
    for (const FieldValue& item : listOf(data, QStringLiteral("productChanges"))) {
        const MapFieldValue change = item.isMap() ? item.asMap() : MapFieldValue();
        const std::optional<std::int64_t> delta = wholeNumber(field(change, QStringLiteral("quantityDelta")));
        if (!delta || *delta >= 0 || !withinUnits(*delta)) return kStockNotFromLines;
        const QString productId = textOf(change, QStringLiteral("productId"));
        const auto product = products.constFind(productId);
        if (product == products.cend()) return kStockNotFromLines;
        if (QString refusal = productRefusal(productId, textOf(change, QStringLiteral("productCode")), *product);
            !refusal.isEmpty())
            return refusal;
        taken[soldAs(textOf(*product, QStringLiteral("productCode")), textOf(*product, QStringLiteral("name")))] -= *delta;
    }
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        if (hasCode(it.key()) ? it.value() != sold.value(it.key()) : it.value() > sold.value(it.key()))
            return kStockNotFromLines;
    for (auto it = sold.cbegin(); it != sold.cend(); ++it)
        if (hasCode(it.key()) && it.value() != taken.value(it.key())) return kStockNotFromLines;

    // The movements it records say the same.
    const std::vector<FieldValue> movements = listOf(data, QStringLiteral("inventoryMovements"));
    if (!movements.empty()) {
        QHash<QString, std::int64_t> recorded;
        for (const FieldValue& item : movements) {
            const MapFieldValue movement = item.isMap() ? item.asMap() : MapFieldValue();
            const std::optional<std::int64_t> delta = wholeNumber(field(movement, QStringLiteral("delta")));
            if (!delta || *delta >= 0 || !withinUnits(*delta)) return kStockNotFromLines;
            recorded[soldAs(textOf(movement, QStringLiteral("productCode")),
                            textOf(movement, QStringLiteral("productName")))] -= *delta;
        }
        if (!sameUnits(recorded, taken)) return kStockNotFromLines;
    }
    return {};
}

QString summaryRefusal(const MapFieldValue& summary, double amount, double profit, std::int64_t units) {
    const double sales = numberOf(summary, QStringLiteral("grossSales")) + amount;
    const double earned = numberOf(summary, QStringLiteral("grossProfit")) + profit;
    const std::int64_t items = countOf(summary, QStringLiteral("itemsSold"));
    const bool fits = sales <= kMaxAmount && std::fabs(earned) <= kMaxAmount && units <= kMaxUnits - items;
    return fits ? QString() : kBeyondSummaries;
}

QString commandRefusal(const QString& type, const std::vector<StockDelta>& changes, const MapFieldValue& operation,
                       const Products& products) {
    // Which way each kind moves stock: +1 only in, -1 only out, 0 either.
    const bool inbound = type == QLatin1String("shopRestock") || type == QLatin1String("warehouseRestock") ||
                         type == QLatin1String("purchaseReceive") || type == QLatin1String("transferReceive");
    const bool outbound = type == QLatin1String("transferDispatch") || type == QLatin1String("stockDisposition");
    // Where it may move stock: a restock and a receipt go to one place, a
    // transfer leaves from one.
    const QString location = textOf(operation, QStringLiteral("location"));
    const QString direction = textOf(operation, QStringLiteral("direction"));
    const bool dispatch = type == QLatin1String("transferDispatch");
    if (dispatch && direction != QLatin1String("shopToWarehouse") && direction != QLatin1String("warehouseToShop"))
        return kNotItsKind.arg(type);
    const bool shopOnly = type == QLatin1String("shopRestock") ||
                          (type == QLatin1String("purchaseReceive") && location != QLatin1String("warehouse")) ||
                          (dispatch && direction == QLatin1String("shopToWarehouse"));
    const bool warehouseOnly = type == QLatin1String("warehouseRestock") ||
                               (type == QLatin1String("purchaseReceive") && location == QLatin1String("warehouse")) ||
                               (dispatch && direction == QLatin1String("warehouseToShop"));
    for (const StockDelta& change : changes) {
        const auto product = products.constFind(change.productId);
        if (product == products.cend()) return kNotItsKind.arg(type);
        if (QString refusal = productRefusal(change.productId, change.productCode, *product); !refusal.isEmpty())
            return refusal;
        const bool fits = withinUnits(change.shop) && withinUnits(change.warehouse) &&
                          !(inbound && (change.shop < 0 || change.warehouse < 0)) &&
                          !(outbound && (change.shop > 0 || change.warehouse > 0)) &&
                          !(shopOnly && change.warehouse != 0) && !(warehouseOnly && change.shop != 0);
        // A cost that is no number is not used; a number is one a purchase could have.
        const bool costFits = !change.unitCost || !change.unitCost->isNumber() ||
                              nonNegative(moneyOf({{QStringLiteral("unitCost"), *change.unitCost}},
                                                  QStringLiteral("unitCost")));
        if (!fits || !costFits) return kNotItsKind.arg(type);
    }

    // Receipts and transfers record their goods beside the stock: a whole
    // number of units of each product, and the stock changes bring exactly
    // those, product by product.
    const bool purchase = type == QLatin1String("purchaseReceive");
    QHash<QString, std::int64_t> listed;
    if (purchase || dispatch) {
        const QString key = purchase ? QStringLiteral("quantity") : QStringLiteral("dispatchedQuantity");
        const std::vector<FieldValue> lines = listOf(operation, QStringLiteral("lines"));
        if (lines.empty()) return kNothingListed;
        for (const FieldValue& item : lines) {
            if (!item.isMap()) return kNotItsLines;
            const std::optional<std::int64_t> units = wholeNumber(field(item.asMap(), key));
            if (!units || *units < 1 || *units > kMaxUnits) return kNotWholeUnits;
            if (!nonNegative(moneyOf(item.asMap(), QStringLiteral("unitCost")))) return kNotItsLines;
            listed[purchase ? purchaseLineKey(item.asMap()) : rt::product_code::key(textOf(item.asMap(), QStringLiteral("productCode")))] +=
                *units;
        }
    } else if (type == QLatin1String("transferReceive")) {
        const MapFieldValue received = mapOf(operation, QStringLiteral("received"));
        if (received.empty()) return kNothingListed;
        for (const auto& [code, quantity] : received) {
            const std::optional<std::int64_t> units = wholeNumber(&quantity);
            if (!units || *units < 1 || *units > kMaxUnits) return kNotWholeUnits;
            listed[rt::product_code::key(code)] += *units;
        }
    } else {
        return {};
    }

    // Each change counts for the line of its product: by its code, or, for a
    // purchase line that names its product by name alone, by its name.
    QHash<QString, std::int64_t> moved;
    for (const StockDelta& change : changes) {
        const MapFieldValue& product = products[change.productId];
        QString line = rt::product_code::key(change.productCode);
        if (purchase && (line.isEmpty() || !listed.contains(line)))
            line = QStringLiteral("name:") + textOf(product, QStringLiteral("name")).trimmed().toLower();
        moved[line] += (outbound ? -1 : 1) * (change.shop + change.warehouse);
    }
    return sameUnits(moved, listed) ? QString() : kNotItsLines;
}

}  // namespace cloud_processing::submission_checks
