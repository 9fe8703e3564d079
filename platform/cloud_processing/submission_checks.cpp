#include "platform/cloud_processing/submission_checks.h"

#include "platform/runtime/money.h"

#include <QHash>

#include <cmath>
#include <optional>

namespace cloud_processing::submission_checks {

namespace {

const QString kNotASale = QStringLiteral("The sale's figures are not those of a sale.");
const QString kNotAddingUp = QStringLiteral("The sale's lines do not add up to its total.");
const QString kStockNotFromLines = QStringLiteral("The sale's stock changes do not follow from its lines.");
const QString kNotItsKind = QStringLiteral("The stock changes do not fit a %1 command.");
const QString kNotItsLines = QStringLiteral("The stock changes do not match the command's lines.");

// A money figure under `key`: 0 when absent; none when it is not a finite number.
std::optional<double> moneyOf(const MapFieldValue& map, const QString& key) {
    const FieldValue* value = field(map, key);
    if (!value || value->isNull()) return 0.0;
    if (value->isInt()) return static_cast<double>(value->asInt());
    if (value->isDouble() && std::isfinite(value->asDouble())) return value->asDouble();
    return std::nullopt;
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

// Units per product code; entries of zero count as none.
bool sameUnits(const QHash<QString, std::int64_t>& a, const QHash<QString, std::int64_t>& b) {
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (it.value() != b.value(it.key())) return false;
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (it.value() != a.value(it.key())) return false;
    return true;
}

}  // namespace

QString saleRefusal(const MapFieldValue& data) {
    const MapFieldValue sale = mapOf(data, QStringLiteral("sale"));
    const MapFieldValue receipt = mapOf(sale, QStringLiteral("receipt"));
    const std::optional<double> amount = moneyOf(sale, QStringLiteral("amount"));
    if (!nonNegative(amount)) return kNotASale;
    for (const char* key : {"subtotal", "tax", "serviceCharge", "total", "discountTotal", "amountPaid", "change"})
        if (!nonNegative(moneyOf(receipt, QString::fromLatin1(key)))) return kNotASale;

    // The lines: units sold per product code, and what they come to.
    const std::vector<FieldValue> items = listOf(receipt, QStringLiteral("items"));
    QHash<QString, std::int64_t> sold;
    std::int64_t soldWithoutCode = 0;
    double lines = 0.0;
    for (const FieldValue& item : items) {
        if (!item.isMap()) return kNotASale;
        const MapFieldValue& line = item.asMap();
        const std::optional<std::int64_t> quantity = wholeNumber(field(line, QStringLiteral("quantity")));
        const std::optional<double> unitPrice = moneyOf(line, QStringLiteral("unitPrice"));
        if (!quantity || *quantity < 0 || *quantity > kMaxUnits || !nonNegative(unitPrice) ||
            !nonNegative(moneyOf(line, QStringLiteral("unitCost"))))
            return kNotASale;
        lines += static_cast<double>(*quantity) * *unitPrice;
        const QString code = textOf(line, QStringLiteral("productCode"));
        if (code.isEmpty())
            soldWithoutCode += *quantity;
        else
            sold[code] += *quantity;
    }

    // Each line total, each tax and the total are rounded to the minor unit.
    const double minor = minorUnit(textOf(receipt, QStringLiteral("currencyCode")));
    const qsizetype lineCount = static_cast<qsizetype>(items.size());
    const qsizetype taxCount = static_cast<qsizetype>(listOf(receipt, QStringLiteral("taxes")).size());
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

    // A sale takes from the shop what its lines sold, and the movements it
    // records say the same.
    QHash<QString, std::int64_t> taken;
    for (const FieldValue& item : listOf(data, QStringLiteral("productChanges"))) {
        const MapFieldValue change = item.isMap() ? item.asMap() : MapFieldValue();
        const std::optional<std::int64_t> delta = wholeNumber(field(change, QStringLiteral("quantityDelta")));
        if (!delta || *delta > 0 || !withinUnits(*delta)) return kStockNotFromLines;
        taken[textOf(change, QStringLiteral("productCode"))] -= *delta;
    }
    const std::int64_t takenWithoutCode = taken.take(QString());
    if (!sameUnits(taken, sold) || takenWithoutCode > soldWithoutCode) return kStockNotFromLines;
    const std::vector<FieldValue> movements = listOf(data, QStringLiteral("inventoryMovements"));
    if (!movements.empty()) {
        QHash<QString, std::int64_t> recorded;
        for (const FieldValue& item : movements) {
            const MapFieldValue movement = item.isMap() ? item.asMap() : MapFieldValue();
            const std::optional<std::int64_t> delta = wholeNumber(field(movement, QStringLiteral("delta")));
            if (!delta || *delta > 0 || !withinUnits(*delta)) return kStockNotFromLines;
            recorded[textOf(movement, QStringLiteral("productCode"))] -= *delta;
        }
        if (takenWithoutCode) taken.insert(QString(), takenWithoutCode);
        if (!sameUnits(recorded, taken)) return kStockNotFromLines;
    }
    return {};
}

QString commandRefusal(const QString& type, const std::vector<StockDelta>& changes, const MapFieldValue& operation) {
    // Which way each kind moves stock: +1 only in, -1 only out, 0 either.
    const bool inbound = type == QLatin1String("shopRestock") || type == QLatin1String("warehouseRestock") ||
                         type == QLatin1String("purchaseReceive") || type == QLatin1String("transferReceive");
    const bool outbound = type == QLatin1String("transferDispatch") || type == QLatin1String("stockDisposition");
    // Where it may move stock: a restock and a receipt go to one place.
    const QString location = textOf(operation, QStringLiteral("location"));
    const bool shopOnly = type == QLatin1String("shopRestock") ||
                          (type == QLatin1String("purchaseReceive") && location != QLatin1String("warehouse"));
    const bool warehouseOnly = type == QLatin1String("warehouseRestock") ||
                               (type == QLatin1String("purchaseReceive") && location == QLatin1String("warehouse"));
    QHash<QString, std::int64_t> moved;
    for (const StockDelta& change : changes) {
        const bool fits = withinUnits(change.shop) && withinUnits(change.warehouse) &&
                          !(inbound && (change.shop < 0 || change.warehouse < 0)) &&
                          !(outbound && (change.shop > 0 || change.warehouse > 0)) &&
                          !(shopOnly && change.warehouse != 0) && !(warehouseOnly && change.shop != 0);
        const std::optional<FieldValue>& cost = change.unitCost;
        const bool costFits = !cost || (cost->isInt() && cost->asInt() >= 0) ||
                              (cost->isDouble() && std::isfinite(cost->asDouble()) && cost->asDouble() >= 0.0) ||
                              !cost->isNumber();
        if (!fits || !costFits) return kNotItsKind.arg(type);
        moved[change.productCode] += (outbound ? -1 : 1) * (change.shop + change.warehouse);
    }

    // Receipts and transfers record their lines beside the stock: the two
    // agree, per product for a transfer, in all for a receipt (whose lines
    // may name a product by its name alone).
    QHash<QString, std::int64_t> listed;
    if (type == QLatin1String("purchaseReceive") || type == QLatin1String("transferDispatch")) {
        const QString key = type == QLatin1String("purchaseReceive") ? QStringLiteral("quantity")
                                                                      : QStringLiteral("dispatchedQuantity");
        for (const FieldValue& item : listOf(operation, QStringLiteral("lines"))) {
            const std::int64_t units = item.isMap() ? countOf(item.asMap(), key) : -1;
            if (units < 0 || units > kMaxUnits) return kNotItsLines;
            listed[textOf(item.asMap(), QStringLiteral("productCode"))] += units;
        }
    } else if (type == QLatin1String("transferReceive")) {
        for (const auto& [code, quantity] : mapOf(operation, QStringLiteral("received"))) {
            const std::optional<std::int64_t> units = wholeNumber(&quantity);
            if (!units || *units < 0 || *units > kMaxUnits) return kNotItsLines;
            listed[code] += *units;
        }
    } else {
        return {};
    }
    if (type == QLatin1String("purchaseReceive")) {
        std::int64_t all = 0;
        for (const std::int64_t units : std::as_const(moved)) all += units;
        for (const std::int64_t units : std::as_const(listed)) all -= units;
        return all == 0 ? QString() : kNotItsLines;
    }
    return sameUnits(moved, listed) ? QString() : kNotItsLines;
}

}  // namespace cloud_processing::submission_checks
