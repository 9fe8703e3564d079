/*
 * Checks the conversions between typed or stored text and typed values: amounts, barcodes,
 * currency text, business days in a time zone, and raw stored dates. Most tests loop over a local
 * table of inputs and expected results, and name the row in the failure message. No state passes
 * from one test to another, but one test deliberately keeps a zone object across its rows. The
 * zone tests need the machine's time zone database, since their expected instants follow real
 * clock changes.
 */
#include "app/model/amount_parser.h"
#include "app/model/barcode_utils.h"
#include "app/model/business_time.h"
#include "app/model/currency_text.h"
#include "app/model/date_readers.h"
#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

#include <limits>

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel_app {

namespace {

using rt::DateTime;

// ---- amounts ---------------------------------------------------------------

struct AmountCase {
    const char* text;
    // Empty means the text is refused, which is distinct from zero: "1e-999" underflows to 0.0 and
    // is accepted, while "1e999" overflows and is refused.
    std::optional<double> expected;
};

class ParseAmount : public ::testing::TestWithParam<AmountCase> {};

TEST_P(ParseAmount, ReadsEitherDecimalSeparator) {
    const AmountCase& c = GetParam();
    // Decoded as UTF-8 because one row holds a no-break space, which is two bytes there.
    const std::optional<double> parsed = amount_parser::parseAmount(QString::fromUtf8(c.text));
    // Fatal on purpose: with a number expected and none parsed, the dereference below would be
    // undefined.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (c.expected) {
        EXPECT_DOUBLE_EQ(*parsed, *c.expected) << c.text;
    }
}

// The separator rules work together. In "1.234.567,8" the comma comes last, so the dots are
// grouping and the result is 1234567.8. "1,500" has three digits after its comma and reads as
// 1500, whereas "12,50" reads as 12.5. "1,2,3.4.5" still has two dots once its commas are taken as
// grouping, so it is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseAmount,
    ::testing::Values(
        AmountCase{"", std::nullopt}, AmountCase{"  \t ", std::nullopt},
        // Both separators: the later one is the decimal point.
        AmountCase{"1,234.56", 1234.56}, AmountCase{"1.234,56", 1234.56}, AmountCase{"1.234.567,8", 1234567.8},
        // A single comma with one or two digits after it is a decimal comma.
        AmountCase{"1,5", 1.5}, AmountCase{"12,50", 12.5}, AmountCase{"-3,5", -3.5},
        // Otherwise commas group thousands.
        AmountCase{"1,500", 1500}, AmountCase{"1,500,000", 1500000}, AmountCase{"12,", 12},
        AmountCase{"1,2,3", 123},
        // One dot is a decimal point, several group thousands.
        AmountCase{"1.5", 1.5}, AmountCase{"1.500.000", 1500000},
        // Whitespace anywhere, including a no-break space.
        AmountCase{" 1 500 ", 1500}, AmountCase{"1\u00a0234,50", 1234.5},
        AmountCase{"+7", 7}, AmountCase{".5", 0.5}, AmountCase{"2.5e3", 2500},
        AmountCase{"abc", std::nullopt}, AmountCase{"1,2,3.4.5", std::nullopt}, AmountCase{"12a", std::nullopt},
        AmountCase{"-", std::nullopt}, AmountCase{"0x10", std::nullopt}, AmountCase{"1e", std::nullopt},
        // Non-finite results are no amount.
        AmountCase{"NaN", std::nullopt}, AmountCase{"Infinity", std::nullopt}, AmountCase{"-Infinity", std::nullopt},
        AmountCase{"1e999", std::nullopt}, AmountCase{"-1e999", std::nullopt},
        AmountCase{"1e-999", 0.0}));

// ---- barcodes --------------------------------------------------------------

TEST(Barcode, Normalizes) {
    // The rows fix an order of steps. Outer blanks and control characters must go before the
    // scanner prefix is looked for, or the first row would keep its "]E0". Dashes and dots are
    // dropped just for codes that start with a digit and are otherwise all digits; other text
    // keeps them and is lowercased.
    const struct {
        // One literal is split after \x7f because a hex escape takes in every hex digit that
        // follows, so a joined "3" would become part of it.
        const char* in;
        const char* out;
    } cases[] = {
        {" ]E05901234123457\n", "5901234123457"},  // scanner prefix, blank and line feed
        {"590-1234-123457", "5901234123457"},
        {"12-34.5", "12345"},
        {"ABC-12", "abc-12"},        // not a digit code: the dash stays
        {"-12", "-12"},              // must start with a digit
        {"]e", "]e"},                // too short for a prefix
        {"]EA123", "]ea123"},        // prefix needs letter then digit
        {"12\x7f" "3\t4", "1234"},   // control characters
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(barcode_utils::normalizeBarcode(QString::fromUtf8(c.in)), c.out) << c.in;
}

// The canonical form is the code padded with zeros on the left to 14 digits. Padding keeps the
// check digit valid because the weights 3, 1, 3... run from the right. For 96385074 the first
// seven digits give 21 + 0 + 15 + 8 + 9 + 6 + 27 = 86, and 4 more reach 90, so the last digit must
// be 4.
TEST(Barcode, GtinCheckDigitsAndCanonicalForm) {
    const struct {
        const char* code;
        const char* canonical;  // nullptr: not a GTIN
    } cases[] = {
        {"5901234123457", "05901234123457"},   // EAN-13
        {"5901234123458", nullptr},            // wrong check digit
        {"96385074", "00000096385074"},        // EAN-8
        {"036000291452", "00036000291452"},    // UPC-A
        {"10036000291459", "10036000291459"},  // GTIN-14
        {"00000000", "00000000000000"},
        {"590123412345", nullptr},             // 12 digits, check digit fails
        {"1234567", nullptr},                  // length 7
        {"59012341234a7", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> canonical = barcode_utils::canonicalGtin(QString::fromLatin1(c.code));
        if (c.canonical)
            EXPECT_EQ(canonical, QString::fromLatin1(c.canonical)) << c.code;
        else
            EXPECT_FALSE(canonical) << c.code;
    }
    // A code with no digits has a weighted sum of zero, so it has to be refused for its length and
    // not by the sum.
    EXPECT_FALSE(barcode_utils::hasValidGtinCheckDigit(QString()));
}

// Two codes match if their normalised texts are equal or if both have the same canonical GTIN. A
// wrong check digit rules out the second way, so 5901234123458 matches itself but not its
// zero-padded form. One matching candidate at any position is enough, and a blank query matches
// nothing, even an empty candidate.
TEST(Barcode, MatchesByTextOrByGtin) {
    const struct {
        const char* query;
        QStringList candidates;
        bool matches;
    } cases[] = {
        {"05901234123457", {"5901234123457"}, true},
        {"]E05901234123457", {"", "SKU-1", "5901234123457"}, true},
        {"00036000291452", {"036000291452"}, true},      // UPC-A against its 14-digit form
        {"5901234123458", {"05901234123458"}, false},    // bad check digit: text only
        {"5901234123458", {"5901234123458"}, true},
        {"sku-1", {"SKU-1"}, true},
        {"", {""}, false},
        {"  ", {"x"}, false},
        {"123", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(barcode_utils::barcodeMatchesAny(QString::fromUtf8(c.query), c.candidates), c.matches) << c.query;
}

// ---- currency texts ----------------------------------------------------------

TEST(CurrencyText, CodeAndMoneyText) {
    EXPECT_EQ(quorvel_app::currencyCodeFromDisplay("KES - Kenyan Shilling"), "KES");
    EXPECT_EQ(quorvel_app::currencyCodeFromDisplay("  USD  "), "USD");
    // An empty currency falls back to KES, which is why the formatted row with no currency below
    // also starts with KES.
    EXPECT_EQ(quorvel_app::currencyCodeFromDisplay(""), "KES");
    // The code ends at a dash with blanks around it; a bare dash is part of the text.
    EXPECT_EQ(quorvel_app::currencyCodeFromDisplay("GHS-Cedi"), "GHS-Cedi");

    const struct {
        const char* currency;
        double amount;
        // Either a fixed number of decimals or the constant that leaves the choice to the
        // currency. A half that a double holds exactly rounds away from zero, so 0.5 with no
        // decimals gives 1, not 0.
        int decimals;
        const char* text;
    } cases[] = {
        {"KES - Kenyan Shilling", 1234.5, 2, "KES 1234.50"},
        {"KES", -20, 2, "KES -20.00"},
        {"KES", 20, 0, "KES 20"},
        {"", 1234567.891, 2, "KES 1234567.89"},  // no grouping
        {"USD", 2.675, 2, "USD 2.67"},           // rounds the double as stored (2.67499...)
        {"USD", 0.5, 0, "USD 1"},
        // The currency's own decimals by default: at least two, three for a dinar.
        {"KES - Kenyan Shilling", 1234.5, quorvel_app::kCurrencyDecimals, "KES 1234.50"},
        {"UGX", 1500, quorvel_app::kCurrencyDecimals, "UGX 1500.00"},
        {"KWD - Kuwaiti Dinar", 1.235, quorvel_app::kCurrencyDecimals, "KWD 1.235"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quorvel_app::formatCurrencyDisplay(c.currency, c.amount, c.decimals), c.text) << c.text;
}

// ---- business time -----------------------------------------------------------

TEST(BusinessTime, ZoneNormalisation) {
    using business_time::normalizedBusinessTimeZone;
    EXPECT_EQ(normalizedBusinessTimeZone("Africa/Nairobi "), "Africa/Nairobi");
    // The country is consulted when the zone is blank or unknown.
    EXPECT_EQ(normalizedBusinessTimeZone("", "Ghana"), "Africa/Accra");
    EXPECT_EQ(normalizedBusinessTimeZone(QString(), " Kenya "), "Africa/Nairobi");
    EXPECT_EQ(normalizedBusinessTimeZone("Mars/Base", "Kenya"), "Africa/Nairobi");
    EXPECT_EQ(normalizedBusinessTimeZone("Mars/Base"), "UTC");
    EXPECT_EQ(normalizedBusinessTimeZone("africa/nairobi", "Ghana"), "Africa/Accra");  // case-sensitive
    // The country does not help here either: Uganda leads to no zone, so the result is the final
    // fallback, UTC.
    EXPECT_EQ(normalizedBusinessTimeZone("US/Eastern", "Uganda"), "UTC");  // retired alias
    // Country names are case-sensitive as well, so "kenya" finds nothing.
    EXPECT_EQ(normalizedBusinessTimeZone("kenya", "kenya"), "UTC");
    // A known zone wins over the country, even when the two disagree.
    EXPECT_EQ(normalizedBusinessTimeZone("Europe/Berlin", "Kenya"), "Europe/Berlin");
}

TEST(BusinessTime, EveryKnownZoneIsOnTheMachine) {
    const QStringList names = business_time::knownTimeZoneNames();
    EXPECT_TRUE(names.contains("UTC"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const QString& name : names) {
        EXPECT_TRUE(business_time::isKnownTimeZone(name)) << qPrintable(name);
        // This asks the machine's own zone database, so a listed name that is not installed fails
        // here even though the list itself accepts it.
        EXPECT_TRUE(QTimeZone(name.toLatin1()).isValid()) << qPrintable(name);
    }
}

// Nairobi is three hours ahead of UTC all year, so its day begins at 21:00 UTC: 20:59:59.999999 is
// still the 6th and 21:00 is the 7th. A local-form instant dates the same as its UTC form, since
// the named zone decides and not the machine's. Years are padded to four digits.
TEST(BusinessTime, BusinessDateAroundMidnight) {
    const struct {
        DateTime instant;
        const char* zone;
        const char* date;
    } cases[] = {
        {DateTime::fromUtcFields(2025, 3, 6, 22, 30), "Africa/Nairobi", "2025-03-07"},
        {DateTime::fromUtcFields(2025, 3, 6, 22, 30), "UTC", "2025-03-06"},
        {DateTime::fromUtcFields(2025, 3, 6, 20, 59, 59, 999'999), "Africa/Nairobi", "2025-03-06"},
        {DateTime::fromUtcFields(2025, 3, 6, 21, 0), "Africa/Nairobi", "2025-03-07"},
        {DateTime::fromUtcFields(2025, 3, 6, 23, 59, 59), "UTC", "2025-03-06"},
        {DateTime::fromUtcFields(2025, 3, 7, 0, 0), "UTC", "2025-03-07"},
        {DateTime::fromUtcFields(2024, 12, 31, 21, 0), "Africa/Nairobi", "2025-01-01"},  // year roll-over
        {DateTime::fromUtcFields(2025, 3, 6, 22, 30), "", "2025-03-06"},               // empty zone: UTC
        {DateTime::fromUtcFields(2025, 3, 6, 22, 30), "Nowhere/Town", "2025-03-06"},
        {DateTime::fromUtcFields(2025, 3, 6, 22, 30).toLocal(), "Africa/Nairobi", "2025-03-07"},
        {DateTime::fromUtcFields(5, 1, 2), "UTC", "0005-01-02"},
    };
    // One kept zone through the cases, as a checkout dates sale after sale:
    // each change of zone between them is taken.
    business_time::BusinessZone kept;
    for (const auto& c : cases) {
        EXPECT_EQ(business_time::businessDateId(c.instant, c.zone), c.date) << c.zone << " " << c.date;
        // The first two rows hold the same instant in different zones, so a zone left over from
        // the row before would give the 7th where the 6th is due.
        EXPECT_EQ(kept.dateId(c.instant, c.zone), c.date) << c.zone << " " << c.date;
    }

    const business_time::BusinessDateTime seen =
        business_time::businessDateTime(DateTime::fromUtcFields(2025, 3, 6, 22, 30, 0, 250), "Africa/Nairobi");
    EXPECT_EQ(seen.hour(), 1);
    EXPECT_EQ(seen.minute(), 30);
    EXPECT_EQ(seen.offsetFromUtcSeconds(), 3 * 3600);
    // The conversion to business time keeps the instant exact, down to the 250 microseconds.
    EXPECT_EQ(seen.instant, DateTime::fromUtcFields(2025, 3, 6, 22, 30, 0, 250));
}

// A range runs from one local midnight to the next, so its end is the start of the following day
// and not the start plus 24 hours. London on 30 March 2025 begins at 00:00 UTC and ends at 23:00
// UTC, as the next midnight is already in summer time. Kiritimati, 14 hours ahead, starts its day
// at 10:00 UTC on the day before.
TEST(BusinessTime, DayRangeInUtc) {
    const struct {
        QDate date;
        const char* zone;
        DateTime start;
        DateTime end;
    } cases[] = {
        {QDate(2025, 3, 7), "Africa/Nairobi", DateTime::fromUtcFields(2025, 3, 6, 21), DateTime::fromUtcFields(2025, 3, 7, 21)},
        {QDate(2025, 3, 7), "UTC", DateTime::fromUtcFields(2025, 3, 7), DateTime::fromUtcFields(2025, 3, 8)},
        {QDate(2025, 12, 31), "", DateTime::fromUtcFields(2025, 12, 31), DateTime::fromUtcFields(2026, 1, 1)},
        // 23-hour and 25-hour days.
        {QDate(2025, 3, 30), "Europe/London", DateTime::fromUtcFields(2025, 3, 30), DateTime::fromUtcFields(2025, 3, 30, 23)},
        {QDate(2025, 10, 26), "Europe/London", DateTime::fromUtcFields(2025, 10, 25, 23), DateTime::fromUtcFields(2025, 10, 27)},
        // Chile skips local midnight: the day starts at the jump to 01:00.
        {QDate(2024, 9, 8), "America/Santiago", DateTime::fromUtcFields(2024, 9, 8, 4), DateTime::fromUtcFields(2024, 9, 9, 3)},
        // ...and turns 24:00 back to 23:00: the next midnight comes an hour later.
        {QDate(2024, 4, 6), "America/Santiago", DateTime::fromUtcFields(2024, 4, 6, 3), DateTime::fromUtcFields(2024, 4, 7, 4)},
        {QDate(2025, 1, 1), "Pacific/Kiritimati", DateTime::fromUtcFields(2024, 12, 31, 10), DateTime::fromUtcFields(2025, 1, 1, 10)},
    };
    for (const auto& c : cases) {
        const business_time::BusinessDayRange range = business_time::businessDayUtcRange(c.date, c.zone);
        EXPECT_EQ(range.start, c.start) << c.zone << " " << qPrintable(c.date.toString(Qt::ISODate));
        EXPECT_EQ(range.end, c.end) << c.zone << " " << qPrintable(c.date.toString(Qt::ISODate));
    }
    // A report date is read by its own calendar fields.
    const auto fromReportDate =
        business_time::businessDayUtcRange(DateTime::fromLocalFields(2025, 3, 7), "Africa/Nairobi");
    // Using the instant instead of the fields would depend on the machine: at UTC+10, local
    // midnight on the 7th is 17:00 on the 6th in Nairobi, and the range would be a day early.
    EXPECT_EQ(fromReportDate.start, DateTime::fromUtcFields(2025, 3, 6, 21));
}

TEST(BusinessTime, MobileMoneyLabel) {
    using business_time::businessMobileMoneyLabel;
    // The country is enough by itself, even with a zone elsewhere; the zone decides when the
    // country is blank, as in the next check.
    EXPECT_EQ(businessMobileMoneyLabel("Kenya", "Africa/Accra"), "M-Pesa");
    EXPECT_EQ(businessMobileMoneyLabel("", "Africa/Nairobi"), "M-Pesa");
    EXPECT_EQ(businessMobileMoneyLabel(" Kenya ", ""), "M-Pesa");
    EXPECT_EQ(businessMobileMoneyLabel("Ghana", ""), "Mobile Money");
    EXPECT_EQ(businessMobileMoneyLabel("Uganda", "Africa/Kampala"), "Mobile Money");
}

// ---- date readers ------------------------------------------------------------

TEST(DateReaders, EveryStoredForm) {
    using quorvel_app::dateTimeFromRaw;
    using quorvel_app::dateTimeOrNullFromRaw;
    // 1,700,000,000 seconds in microseconds, which is 2023-11-14 22:13:20 UTC, the moment written
    // out in the text rows.
    const qint64 micros = 1'700'000'000'000'000;
    const DateTime epochLocal = DateTime::local(0);
    // Both readers get the same raw value but differ in two ways. For null or unreadable input the
    // required one returns the local epoch and the optional one returns nothing. For readable
    // input the required one may return a local form, while the optional one gives UTC. Integers
    // are milliseconds, so -1500 becomes -1,500,000 microseconds, and a timestamp's 5000
    // nanoseconds become 5 microseconds. A double is refused even when it holds a whole number of
    // milliseconds.
    const struct {
        const char* what;
        rt::Value raw;
        DateTime required;
        std::optional<DateTime> optional;
    } cases[] = {
        {"null", rt::Value(), epochLocal, std::nullopt},
        {"timestamp", rt::Timestamp{1'700'000'000, 5000}, DateTime::local(micros + 5), DateTime::utc(micros + 5)},
        {"utc date-time", DateTime::utc(micros), DateTime::utc(micros), DateTime::utc(micros)},
        {"local date-time", DateTime::local(micros), DateTime::local(micros), DateTime::utc(micros)},
        {"text with Z", "2023-11-14T22:13:20Z", DateTime::utc(micros), DateTime::utc(micros)},
        {"text with offset", "2023-11-15T01:13:20+03:00", DateTime::utc(micros), DateTime::utc(micros)},
        {"text without zone", "2023-11-14 22:13:20", DateTime::fromLocalFields(2023, 11, 14, 22, 13, 20),
         DateTime::fromLocalFields(2023, 11, 14, 22, 13, 20).toUtc()},
        {"date alone", "2023-11-14", DateTime::fromLocalFields(2023, 11, 14), DateTime::fromLocalFields(2023, 11, 14).toUtc()},
        {"not a date", "yesterday", epochLocal, std::nullopt},
        {"empty text", "", epochLocal, std::nullopt},
        {"integer millis", rt::Value(qint64{1'700'000'000'000}), DateTime::local(micros), DateTime::utc(micros)},
        {"negative millis", rt::Value(-1500), DateTime::local(-1'500'000), DateTime::utc(-1'500'000)},
        {"double", 1.7e12, epochLocal, std::nullopt},
        {"bool", true, epochLocal, std::nullopt},
        {"map", rt::Map{{"seconds", 1}}, epochLocal, std::nullopt},
    };
    for (const auto& c : cases) {
        const DateTime required = dateTimeFromRaw(c.raw);
        EXPECT_EQ(required, c.required) << c.what;
        // The UTC or local form is checked by itself, so the right instant in the wrong form shows
        // up as its own failure.
        EXPECT_EQ(required.isUtc(), c.required.isUtc()) << c.what;
        EXPECT_EQ(dateTimeOrNullFromRaw(c.raw), c.optional) << c.what;
    }
}

// A date outside the years 1 to 9999 cannot be kept (the cloud refuses it, and
// it used to come back as the epoch): the read refuses it instead.
TEST(DateReaders, RefuseDatesTheSystemCannotKeep) {
    using quorvel_app::dateTimeFromRaw;
    using quorvel_app::dateTimeOrNullFromRaw;
    // The limit holds for each accepted form: integer, text, date-time and timestamp. The smallest
    // qint64 also covers overflow, because milliseconds times 1000 no longer fit in 64 bits, so
    // the range has to be settled without relying on that product.
    const rt::Value refused[] = {
        rt::Value(qint64{253'402'300'800'000}),            // 10000-01-01 in milliseconds
        rt::Value(qint64{-62'135'596'800'001}),            // just before year 1
        rt::Value(qint64{8'640'000'000'000'000}),
        rt::Value(qint64{9'000'000'000'000'000}),
        rt::Value(std::numeric_limits<qint64>::min()),
        rt::Value("+011476-08-15T05:20:00.000Z"),
        rt::Value(DateTime::utc(253'402'300'800'000'000)),
        rt::Value(rt::Timestamp{-62'135'596'801, 0}),
    };
    int index = 0;
    for (const rt::Value& raw : refused) {
        EXPECT_THROW(dateTimeFromRaw(raw), rt::FormatException) << "case " << index;
        // The optional reader throws here too: an empty result stands for a missing or unreadable
        // date, not for one that is out of range.
        EXPECT_THROW(dateTimeOrNullFromRaw(raw), rt::FormatException) << "case " << index;
        ++index;
    }
    // The edges are kept.
    EXPECT_EQ(dateTimeOrNullFromRaw(rt::Value(qint64{253'402'300'799'999})),
              DateTime::utc(253'402'300'799'999'000));
    // The first instant of year 1 is accepted, while the integer one millisecond earlier is among
    // the refused values above.
    EXPECT_EQ(dateTimeOrNullFromRaw(rt::Value("0001-01-01T00:00:00Z")), DateTime::utc(-62'135'596'800'000'000));
}

}  // namespace

}  // namespace quorvel_app
