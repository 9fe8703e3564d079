/*
 * Checks how receipt references and internal sale ids are built from an instant, a random source
 * and, for references, a prefix. The random source is passed in, so a scripted one fixes the exact
 * characters while seeded ones give repeatable samples for checking the general form. A reference
 * is a one-character prefix, a six-digit date and three drawn characters; a sale id is a
 * microsecond stamp followed by six drawn digits.
 */
#include "app/pos/receipt_reference.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace quorvel_app::pos {

namespace {

// Returns fixed values in turn, so a test can pick the drawn characters.
class ScriptedRandom final : public rt::RandomSource {
public:
    explicit ScriptedRandom(QList<quint32> values) : _values(std::move(values)) {}
    // Starts over after the last value, so {0u} answers every draw with zero. The list must not be
    // empty, as its size is the divisor.
    quint32 nextUInt32() override { return _values.at(_next++ % _values.size()); }

private:
    QList<quint32> _values;
    qsizetype _next = 0;
};

// 2025-03-07 09:30 in the test zone (UTC).
const rt::DateTime kInstant = rt::DateTime::fromUtcFields(2025, 3, 7, 9, 30);

TEST(ReceiptReference, PrefixRules)
{
    struct Case {
        QString prefix;
        QString expectedStart;
    };
    // The first usable character counts, in upper case: "-#x9" skips two signs and gives X. An
    // accented letter is not usable, so " *-é " falls back to A.
    const QList<Case> cases{
        {QStringLiteral("A"), QStringLiteral("A-250307-")},
        {QStringLiteral("  b  "), QStringLiteral("B-250307-")},
        {QStringLiteral("-#x9"), QStringLiteral("X-250307-")},
        {QStringLiteral("7up"), QStringLiteral("7-250307-")},
        {QStringLiteral(""), QStringLiteral("A-250307-")},
        {QStringLiteral(" *-é "), QStringLiteral("A-250307-")},
    };
    for (const Case& c : cases) {
        rt::SeededRandom random(1);
        const QString reference = receipt_reference::generateReceiptReference(kInstant, random, c.prefix);
        EXPECT_TRUE(reference.startsWith(c.expectedStart)) << reference.toStdString() << " for " << c.prefix.toStdString();
        // The start has 9 characters, so the whole reference has 12 however long the given prefix
        // was.
        EXPECT_EQ(reference.size(), c.expectedStart.size() + 3);
    }
}

TEST(ReceiptReference, DrawsFromTheAlphabetWithoutAmbiguousCharacters)
{
    // Zero picks the first letter, the largest value the last one.
    ScriptedRandom edges({0u, 31u, 0u});
    EXPECT_EQ(receipt_reference::generateReceiptReference(kInstant, edges), QStringLiteral("A-250307-2Z2"));

    rt::SeededRandom random(42);
    const QRegularExpression form(QStringLiteral("^A-250307-[2-9A-HJ-NP-Z]{3}$"));
    QSet<QChar> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString reference = receipt_reference::generateReceiptReference(kInstant, random);
        ASSERT_TRUE(form.match(reference).hasMatch()) << reference.toStdString();
        for (const QChar c : reference.right(3))
            seen.insert(c);
    }
    // The form allows 8 digits and 24 letters. With 6000 drawn characters each should turn up
    // about 187 times, so a missing one means it cannot be drawn.
    EXPECT_EQ(seen.size(), 32);
}

TEST(ReceiptReference, UsesTheLocalDateAndTwoDigitYear)
{
    rt::SeededRandom random(3);
    EXPECT_TRUE(receipt_reference::generateReceiptReference(rt::DateTime::fromUtcFields(2009, 12, 31, 23, 59), random)
                    .startsWith(QStringLiteral("A-091231-")));
    // The century is dropped and the rest padded: 2100 becomes 00, not 0 or 100.
    EXPECT_TRUE(receipt_reference::generateReceiptReference(rt::DateTime::fromUtcFields(2100, 1, 2), random)
                    .startsWith(QStringLiteral("A-000102-")));
}

TEST(InternalSaleId, FormAndPadding)
{
    ScriptedRandom zero({0u});
    EXPECT_EQ(receipt_reference::generateInternalSaleId(rt::DateTime::utc(1'741'339'800'123'456), zero),
              QStringLiteral("TW-1741339800123456-000000"));

    rt::SeededRandom random(7);
    const QRegularExpression form(QStringLiteral("^TW-1741339800123456-\\d{6}$"));
    QSet<QString> ids;
    for (int i = 0; i < 200; ++i) {
        const QString id = receipt_reference::generateInternalSaleId(rt::DateTime::utc(1'741'339'800'123'456), random);
        ASSERT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
    }
    // The instant is the same for all ids, so only the six digits tell them apart. The bound
    // leaves room for a few chance repeats.
    EXPECT_GT(ids.size(), 190);
}

}  // namespace

}  // namespace quorvel_app::pos
