#pragma once

#include "app/model/sale_record.h"

#include <QList>
#include <QtGlobal>

#include <optional>

namespace quorvel_app::return_refunds {

// What a return takes back, by one rule for the till and every report: the
// units of a receipt line returned so far are refunded at the line's price,
// rounded to the currency's minor units as a whole, so a discounted line
// returned in parts (3 at 30.9967: 31.00, 30.99, 31.00) refunds exactly what
// it was sold for. All amounts here are whole minor units of `digits`.

// What `quantity` more units of a line at `unitPrice` refund after `before`
// of its units came back: the rounded total of all units returned, less what
// the earlier returns refunded. None when a figure is not a number.
std::optional<qint64> lineRefund(double unitPrice, qint64 before, qint64 quantity, int digits);

// The refund of each line of each return of `sale`, in the sale's order of
// returns and each return's order of lines. Each return's shares add up to
// what it refunded for goods, its total less its tax (the subtotal, as the
// till writes a return): where that differs from what the rule gives (a
// record written by another rule), the difference is spread over its lines in
// proportion. A share is none when a figure of its return is not a number.
QList<QList<std::optional<qint64>>> lineRefunds(const SaleRecord& sale, int digits);

}  // namespace quorvel_app::return_refunds
