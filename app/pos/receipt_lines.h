#pragma once

#include "app/model/sale_record.h"

namespace quorvel_app::pos::receipt_lines {

// A receipt line as every receipt view shows it (the printed receipt, the
// preview, the return dialog): the units at their list price, and the
// discount that brings that to what the line was charged, so each shown
// figure multiplies and adds out. Amounts rounded to `digits`.
struct ShownLine {
    double price = 0.0;     // one unit before the line discount
    double gross = 0.0;     // the units at that price
    double discount = 0.0;  // taken off the line; 0 for an undiscounted line
    double charged = 0.0;   // what the line was charged: gross less discount
};

// A line that kept no list price (an older receipt, a service) shows the
// price it was charged, without a discount.
ShownLine shownLine(const ReceiptItem& item, int digits);

}  // namespace quorvel_app::pos::receipt_lines
