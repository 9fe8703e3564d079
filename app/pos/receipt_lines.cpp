/*
 * Works out the figures of one receipt line from its quantity, charged price and optional list
 * price.
 */
#include "app/pos/receipt_lines.h"

#include "platform/runtime/money.h"

namespace quorvel_app::pos::receipt_lines {

ShownLine shownLine(const ReceiptItem& item, int digits) {
    const auto units = static_cast<double>(item.quantity);
    ShownLine shown;
    shown.price = item.listUnitPrice.value_or(item.unitPrice);
    shown.charged = rt::money::rounded(item.unitPrice * units, digits);
    shown.gross = item.listUnitPrice ? rt::money::rounded(shown.price * units, digits) : shown.charged;
    // Three units listed at 100 and charged at 90 give gross 300, charged 270, discount 30.
    shown.discount = rt::money::Sum(digits).add(shown.gross).add(-shown.charged).value();
    return shown;
}

}  // namespace quorvel_app::pos::receipt_lines
