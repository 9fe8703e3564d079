/*
 * Checks fingerprintOf from both sides: values that mean the same must give equal fingerprints,
 * and values that differ even slightly must give different ones. The first test covers key order
 * and the forms one instant can take, the second compares hand-picked lookalike pairs, and the
 * third makes small edits to one record and looks for collisions among all the results. The tests
 * share no state.
 */
#include "app/model/value_fingerprint.h"

#include <gtest/gtest.h>

#include <QSet>

#include <bit>

namespace quorvel_app {

namespace {

using value_fingerprint::fingerprintOf;

TEST(ValueFingerprintTest, FollowsWhatTheContentHashReads) {
    // The argument is in microseconds and ends in 250, so the timestamps below need 250'000
    // nanoseconds to match; 250'999 must also match, since the part below a microsecond is
    // dropped.
    const rt::DateTime at = rt::DateTime::utc(1'740'821'400'000'250);
    const rt::Map a{{"name", "Rice"}, {"at", at}, {"layers", rt::List{rt::Map{{"id", "l1"}, {"cost", 2}}}}};
    // The same entries as a, listed in another order both at the top and inside the nested map.
    const rt::Map b{{"layers", rt::List{rt::Map{{"cost", 2}, {"id", "l1"}}}}, {"at", at}, {"name", "Rice"}};
    EXPECT_EQ(fingerprintOf(a), fingerprintOf(b));
    EXPECT_EQ(fingerprintOf(rt::Value(a)), fingerprintOf(rt::Value(b)));
    // The same instant as the cloud gives it back, or in local time.
    const rt::Value sameInstant[] = {at.toLocal(), rt::Timestamp{1'740'821'400, 250'000},
                                     rt::Timestamp{1'740'821'400, 250'999}};
    for (const rt::Value& other : sameInstant) EXPECT_EQ(fingerprintOf(rt::Value(at)), fingerprintOf(other));
}

// Guards against hashing bare contents without their kind, length or position: "ab" in
// little-endian UTF-16 is exactly the bytes a, 0, b, 0, and 999 against 1000 nanoseconds is the
// step from microsecond 0 to 1.
TEST(ValueFingerprintTest, KindsLengthsAndPlacesCount) {
    const rt::DateTime at = rt::DateTime::utc(1'740'821'400'000'000);
    // Each pair holds the same text, number or bytes in another form or place.
    const struct {
        const char* name;
        rt::Map a;
        rt::Map b;
    } pairs[] = {
        {"int and double", {{"v", 5}}, {{"v", 5.0}}},
        {"int and text", {{"v", 5}}, {{"v", "5"}}},
        {"zero and minus zero", {{"v", 0.0}}, {{"v", -0.0}}},
        {"null, false and empty", {{"v", nullptr}}, {{"v", false}}},
        {"empty list and empty map", {{"v", rt::List{}}}, {{"v", rt::Map{}}}},
        {"text and its bytes", {{"v", "ab"}}, {{"v", QByteArray("a\0b\0", 4)}}},
        {"trailing nul", {{"v", "ab"}}, {{"v", QString("ab") + QChar(0)}}},
        {"text split across items", {{"v", rt::List{"ab", "c"}}}, {{"v", rt::List{"a", "bc"}}}},
        {"list order", {{"v", rt::List{1, 2}}}, {{"v", rt::List{2, 1}}}},
        {"list and nested list", {{"v", rt::List{1, 2}}}, {{"v", rt::List{rt::List{1, 2}}}}},
        {"values swapped between keys", {{"a", 1}, {"b", 2}}, {{"a", 2}, {"b", 1}}},
        {"key and value swapped", {{"a", "b"}}, {{"b", "a"}}},
        {"key moved a level down", {{"a", rt::Map{{"b", 1}}}}, {{"b", rt::Map{{"a", 1}}}}},
        {"extra null key", {{"a", 1}}, {{"a", 1}, {"b", nullptr}}},
        {"a microsecond later", {{"v", at}}, {{"v", at.addMicroseconds(1)}}},
        {"a timestamp a microsecond later", {{"v", rt::Timestamp{5, 999}}}, {{"v", rt::Timestamp{5, 1000}}}},
    };
    for (const auto& pair : pairs) EXPECT_NE(fingerprintOf(pair.a), fingerprintOf(pair.b)) << pair.name;
}

TEST(ValueFingerprintTest, EverySmallEditOfARecordShows) {
    QString text = QStringLiteral("Long grain rice, 5 kg \u2014 caf\u00e9 ");
    // Appended as two separate units that form one surrogate pair, so some edits below leave half
    // a pair on its own.
    text += QChar(0xD83D);
    text += QChar(0xDE00);
    const rt::Map base{{"name", text}, {"price", 1234.5}, {"stock", 42}, {"tags", rt::List{"a", "bb", "ccc"}}};
    QSet<QString> seen;
    auto note = [&seen](const rt::Map& map) {
        const value_fingerprint::Fingerprint f = fingerprintOf(map);
        // The colon keeps the halves apart: without it, 1 and 23 would read the same as 12 and 3.
        seen.insert(QString::number(f.low, 16) + ':' + QString::number(f.high, 16));
    };
    note(base);
    // Starts at one because the unedited record is already in the set, so an edit that matches it
    // is caught too.
    qsizetype edits = 1;
    // Every unit of the text changed, in every position, including the last
    // unit of a word that is only partly filled.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Flips the lowest bit of the low byte, then the lowest and the highest bit of the high
        // byte.
        for (char16_t delta : {char16_t(1), char16_t(0x100), char16_t(0x8000)}) {
            QString edited = text;
            edited[i] = QChar(char16_t(edited[i].unicode() ^ delta));
            rt::Map map = base;
            map.insert("name", edited);
            note(map);
            ++edits;
        }
    }
    // Every bit of the price and of the stock flipped.
    for (int bit = 0; bit < 64; ++bit) {
        rt::Map map = base;
        map.insert("price", std::bit_cast<double>(std::bit_cast<quint64>(1234.5) ^ (quint64(1) << bit)));
        note(map);
        // Starts from the base again so that only the stock differs, not the price as well.
        map = base;
        // The flip is done unsigned, so bit 63 is well defined and gives a negative stock; bit 0
        // turns 42 into 43.
        map.insert("stock", qint64(42 ^ (quint64(1) << bit)));
        note(map);
        edits += 2;
    }
    // The set drops repeats, so any two equal fingerprints make it smaller than the count: 1 + 31
    // units * 3 + 64 bits * 2 = 222.
    EXPECT_EQ(seen.size(), edits);
}

}  // namespace

}  // namespace quorvel_app
