#include "platform/runtime/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

struct RoundCase {
    double amount;
    int digits;
    double expected;
};

class MoneyRounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(MoneyRounding, HalfAwayFromZeroOnTheDecimalAmount) {
    const RoundCase& c = GetParam();
    EXPECT_EQ(rt::money::rounded(c.amount, c.digits), c.expected) << c.amount << " to " << c.digits;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoneyRounding,
    ::testing::Values(RoundCase{0.125, 2, 0.13}, RoundCase{-0.125, 2, -0.13},
                      // Binary forms just below the half they were written as.
                      RoundCase{1.005, 2, 1.01}, RoundCase{-1.005, 2, -1.01}, RoundCase{2.675, 2, 2.68},
                      RoundCase{1.0049, 2, 1.0}, RoundCase{100.0 / 3.0, 2, 33.33}, RoundCase{200.0 / 3.0, 2, 66.67},
                      // 16 % of 0.05 steps.
                      RoundCase{0.05 * 0.16, 2, 0.01}, RoundCase{0.15 * 0.16, 2, 0.02}, RoundCase{0.35 * 0.16, 2, 0.06},
                      RoundCase{2.5, 0, 3.0}, RoundCase{-2.5, 0, -3.0}, RoundCase{1.2345, 3, 1.235},
                      RoundCase{12345678901.235, 2, 12345678901.24}, RoundCase{-0.001, 2, 0.0}));

TEST(Money, MinorDigitsFollowTheCurrency) {
    EXPECT_EQ(rt::money::minorDigits(u"KES"), 2);
    EXPECT_EQ(rt::money::minorDigits(u" ugx "), 0);
    EXPECT_EQ(rt::money::minorDigits(u"JPY"), 0);
    EXPECT_EQ(rt::money::minorDigits(u"KWD"), 3);
    EXPECT_EQ(rt::money::minorDigits(u""), 2);
    EXPECT_FALSE(std::signbit(rt::money::rounded(-0.004)));
    EXPECT_TRUE(std::isnan(rt::money::rounded(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Money, ASumAddsWhatEachTermShows) {
    // Three thirds of 100 show 33.33 each: their sum shows 99.99, never 100.00.
    rt::money::Sum thirds;
    for (int i = 0; i < 3; ++i) thirds += 100.0 / 3.0;
    EXPECT_EQ(thirds.value(), 99.99);
    // A thousand dimes are exactly 100, with none of the drift of a plain sum.
    rt::money::Sum dimes;
    for (int i = 0; i < 1000; ++i) dimes += 0.1;
    EXPECT_EQ(dimes.value(), 100.0);
    rt::money::Sum shillings(0);
    shillings.add(2.5).add(2.4).add(std::numeric_limits<double>::infinity());
    EXPECT_EQ(shillings.value(), 5.0);
}

TEST(Money, MinorUnitsSumToWhatRoundingEachPartialSumGives) {
    // A report adds a term by rounding it and then the partial sum; the same
    // terms in minor units, summed and turned back once, give every figure
    // to the last bit, in any order.
    const struct {
        int digits;
        std::vector<double> terms;
    } cases[] = {
        {2, {1.005, 2.675, 100.0 / 3.0, -0.125, 0.1, 0.2, 0.7}},
        {2, {12345678901.235, -12345678901.235, 0.005}},
        {2, {-0.004, 0.004}},
        {0, {2.5, 2.4, -7.5}},
        {3, {1.2345, 0.0005, 99.9995}},
    };
    for (const auto& c : cases) {
        double stepwise = 0.0;
        qint64 units = 0;
        for (const double term : c.terms) {
            stepwise = rt::money::rounded(stepwise + rt::money::rounded(term, c.digits), c.digits);
            const std::optional<qint64> minor = rt::money::minorUnits(term, c.digits);
            ASSERT_TRUE(minor.has_value());
            EXPECT_EQ(rt::money::fromMinorUnits(*minor, c.digits), rt::money::rounded(term, c.digits)) << term;
            units += *minor;
        }
        const double once = rt::money::fromMinorUnits(units, c.digits);
        EXPECT_EQ(once, stepwise) << c.terms.front();
        EXPECT_EQ(std::signbit(once), std::signbit(stepwise)) << c.terms.front();
    }
    EXPECT_FALSE(rt::money::minorUnits(std::numeric_limits<double>::quiet_NaN()).has_value());
    EXPECT_FALSE(rt::money::minorUnits(-std::numeric_limits<double>::infinity()).has_value());
}

}  // namespace
