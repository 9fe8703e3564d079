#include "app/model/return_refunds.h"

#include "platform/runtime/money.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace quorvel_app::return_refunds {

std::optional<qint64> lineRefund(double unitPrice, qint64 before, qint64 quantity, int digits) {
    const std::optional<qint64> upTo = rt::money::minorUnits(unitPrice * double(before + quantity), digits);
    const std::optional<qint64> earlier = rt::money::minorUnits(unitPrice * double(before), digits);
    if (!upTo || !earlier) return std::nullopt;
    return *upTo - *earlier;
}

namespace {

// `difference` spread over `shares` in proportion to `weights`, the
// rounding of each step carried to the next so that the parts add up to it
// exactly.
void spread(QList<std::optional<qint64>>& shares, const QList<qint64>& weights, qint64 difference) {
    qint64 total = 0;
    for (qint64 weight : weights) total += weight;
    if (total == 0) return;
    qint64 counted = 0;
    qint64 given = 0;
    for (qsizetype i = 0; i < shares.size(); ++i) {
        counted += weights[i];
        const auto upTo = static_cast<qint64>(
            std::llround(static_cast<long double>(difference) * counted / static_cast<long double>(total)));
        *shares[i] += upTo - given;
        given = upTo;
    }
}

}  // namespace

QList<QList<std::optional<qint64>>> lineRefunds(const SaleRecord& sale, int digits) {
    QList<QList<std::optional<qint64>>> refunds;
    refunds.reserve(sale.returns.size());
    QHash<qint64, qint64> returnedBefore;  // units of each receipt line returned by the earlier returns
    for (const SaleReturnRecord& saleReturn : sale.returns) {
        QList<std::optional<qint64>> shares;
        shares.reserve(saleReturn.lines.size());
        bool readable = true;
        qint64 total = 0;
        for (const SaleReturnLine& line : saleReturn.lines) {
            qint64& before = returnedBefore[line.originalLineIndex];
            const std::optional<qint64> share = lineRefund(line.unitPrice, before, line.quantity, digits);
            before += line.quantity;
            readable = readable && share.has_value();
            total += share.value_or(0);
            shares.append(share);
        }
        // What it refunded for goods: its total less the tax refunded, which
        // is its subtotal as the till writes it.
        const std::optional<qint64> refunded = rt::money::minorUnits(saleReturn.total, digits);
        const std::optional<qint64> tax = rt::money::minorUnits(saleReturn.tax, digits);
        if (!readable || !refunded || !tax) {
            shares.fill(std::nullopt);
        } else if (const qint64 difference = *refunded - *tax - total; difference != 0) {
            // In proportion to the lines' refunds, or to their units when
            // the rule gives them none (lines without a price).
            QList<qint64> weights;
            for (qsizetype i = 0; i < shares.size(); ++i)
                weights.append(total != 0 ? *shares[i] : std::max<qint64>(saleReturn.lines[i].quantity, 0));
            spread(shares, weights, difference);
        }
        refunds.append(shares);
    }
    return refunds;
}

}  // namespace quorvel_app::return_refunds
