/*
 * Holds the arithmetic of an open cash sale. A cart line derives its gross amount, discount and
 * total from quantity and unit price, and the session adds up its lines. Nothing is cached, so the
 * amounts follow the fields at each call.
 */
#include "app/pos/sale_session.h"

#include "platform/runtime/money.h"

#include <algorithm>

namespace quorvel_app::pos {

double CartLine::grossTotal() const { return unitPrice * static_cast<double>(quantity); }

// A percentage above 0 wins over the amount per unit. The amount is held between 0 and the unit
// price: 6.00 off a price of 4.00 takes 4.00, and a negative price gets no discount.
double CartLine::discount() const {
    if (discountPercent > 0) return grossTotal() * discountPercent / 100;
    // Clamp by hand: std::clamp is undefined when unitPrice is negative.
    const double perUnit = std::min(std::max(discountAmount, 0.0), std::max(unitPrice, 0.0));
    return perUnit * static_cast<double>(quantity);
}

double CartLine::total() const { return grossTotal() - discount(); }

double CartLine::roundedTotal(int digits) const { return rt::money::rounded(total(), digits); }

double CartLine::roundedDiscount(int digits) const {
    // One unit at 10.006 less 25% totals 7.50, so the discount shows as 2.51 and both add up to
    // 10.01; rounded separately it would be 2.50.
    return rt::money::Sum(digits).add(grossTotal()).add(-roundedTotal(digits)).value();
}

const QString& CartLine::ensureLineId(qint64 epochMicros) {
    if (lineId.isEmpty()) lineId = product.productCode + QLatin1Char('-') + QString::number(epochMicros);
    return lineId;
}

CartLine CartLine::copyWith(const Changes& changes, qint64 epochMicros) {
    // The id is set on this line before copying, so original and copy share it; that is why the
    // method is not const.
    ensureLineId(epochMicros);
    CartLine copy = *this;
    if (changes.quantity) copy.quantity = *changes.quantity;
    if (changes.unitPrice) copy.unitPrice = *changes.unitPrice;
    if (changes.discountPercent) copy.discountPercent = *changes.discountPercent;
    if (changes.discountAmount) copy.discountAmount = *changes.discountAmount;
    return copy;
}

double SaleSession::total(int digits) const {
    rt::money::Sum sum(digits);
    for (const CartLine& line : lines) sum += line.total();
    return sum.value();
}

qint64 SaleSession::itemCount() const {
    qint64 sum = 0;
    for (const CartLine& line : lines) sum += line.quantity;
    return sum;
}

QString SaleSession::displayName() const {
    if (customerName == QLatin1String("Cash Customer")) return label;
    return label + QStringLiteral(" \u2022 ") + customerName;
}

}  // namespace quorvel_app::pos
