#include "app/model/return_refunds.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel_app;

namespace {

struct Returned {
    qint64 line;
    qint64 quantity;
    double unitPrice;
};

// A sale's return of `lines`, recorded as having refunded `total` with `tax` of it.
SaleReturnRecord returnOf(const QList<Returned>& lines, double total, double tax = 0) {
    SaleReturnRecord record;
    for (const Returned& returned : lines)
        record.lines.append(SaleReturnLine{.originalLineIndex = returned.line, .quantity = returned.quantity,
                                           .unitPrice = returned.unitPrice});
    record.total = total;
    record.tax = tax;
    record.subtotal = total - tax;
    return record;
}

SaleRecord saleWith(const QList<SaleReturnRecord>& returns) {
    SaleRecord sale;
    sale.returns = returns;
    return sale;
}

using Shares = QList<QList<std::optional<qint64>>>;

}  // namespace

// A discounted line returned in parts refunds, in all, exactly its rounded
// total: each part is what its units add to the rounded total so far.
TEST(ReturnRefunds, ALineReturnedInPartsRefundsItsTotal) {
    const struct {
        const char* name;
        double unitPrice;
        QList<qint64> parts;
        QList<qint64> refunds;  // cents
    } cases[] = {
        {"3 for 92.99, one at a time", 92.99 / 3, {1, 1, 1}, {3100, 3099, 3100}},
        {"5 for 154.98, two, two and one", 154.98 / 5, {2, 2, 1}, {6199, 6199, 3100}},
        {"an even price", 12.5, {1, 3}, {1250, 3750}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 before = 0;
        for (qsizetype i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(return_refunds::lineRefund(c.unitPrice, before, c.parts[i], 2), c.refunds[i]) << "part " << i;
            before += c.parts[i];
        }
    }
    EXPECT_EQ(return_refunds::lineRefund(std::numeric_limits<double>::quiet_NaN(), 0, 1, 2), std::nullopt);
}

// Each return's shares add up to what it refunded for goods (its total less
// its tax); a record that refunded otherwise than the rule spreads the
// difference over its lines.
TEST(ReturnRefunds, SharesAddUpToEachReturnsOwnRefund) {
    const double third = 92.99 / 3;
    const struct {
        const char* name;
        QList<SaleReturnRecord> returns;
        Shares shares;
    } cases[] = {
        {"the till's returns: the rule itself",
         {returnOf({{0, 1, third}}, 35.96, 4.96), returnOf({{0, 1, third}}, 35.95, 4.96)},
         {{3100}, {3099}}},
        {"each unit refunded at 31.00 by an older rule",
         {returnOf({{0, 1, third}}, 31), returnOf({{0, 1, third}}, 31), returnOf({{0, 1, third}}, 31)},
         {{3100}, {3100}, {3100}}},
        {"lines of one return get the difference in proportion",
         {returnOf({{0, 1, 10}, {1, 3, 10}}, 40.04)},
         {{1001, 3003}}},
        {"lines without a price share it by their units",
         {returnOf({{0, 1, 0}, {1, 3, 0}}, 100)},
         {{2500, 7500}}},
        {"a total that is not a number leaves its return unshared",
         {returnOf({{0, 1, 10}}, std::numeric_limits<double>::quiet_NaN()), returnOf({{0, 1, 10}}, 10)},
         {{std::nullopt}, {1000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(return_refunds::lineRefunds(saleWith(c.returns), 2), c.shares);
    }
}
