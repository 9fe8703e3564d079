#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"
#include "platform/runtime/json_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <variant>
#include <vector>

using rt::List;
using rt::Map;
using rt::Value;

namespace {

QByteArray enc(const Value& v) { return rt::json::encode(v); }

}  // namespace

TEST(Json, WritesEachKindCompactly) {
    struct Case {
        Value value;
        QByteArray text;
    };
    const Case cases[] = {
        {Value(), "null"},
        {Value(true), "true"},
        {Value(false), "false"},
        {Value(5), "5"},
        {Value(5.0), "5.0"},
        {Value(-7), "-7"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(123456789012345678LL), "123456789012345678"},
        {Value(0.1), "0.1"},
        {Value(-0.0), "-0.0"},
        {Value(1e300), "1e+300"},
        {Value(1e-7), "1e-07"},
        {Value(1.5e20), "1.5e+20"},
        {Value("plain"), "\"plain\""},
        {Value(QString::fromUtf8("\"q\" \\ / \b\f\n\r\t \x01\x1f")),
         "\"\\\"q\\\" \\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f\""},
        {Value(QString::fromUtf8("é€😀")), "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {Value(List{}), "[]"},
        {Value(Map{}), "{}"},
        {Value(List{1, 2.5, "x", List{Value()}}), "[1,2.5,\"x\",[null]]"},
        {Value(Map{{"z", 1}, {"a", Map{{"y", false}}}}), "{\"z\":1,\"a\":{\"y\":false}}"},
        {Value(rt::DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 123456)), "\"2025-03-07T09:15:02.123456Z\""},
    };
    for (const auto& c : cases) EXPECT_EQ(enc(c.value), c.text) << c.text.constData();
}

TEST(Json, RoundTripsEveryKindItCanCarry) {
    const Value doc(Map{
        {"null", Value()},
        {"bools", List{true, false}},
        {"ints", List{0, -1, 5, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}},
        {"doubles", List{5.0, 0.1, -0.0, 1e300, 1e-7, 1.5e20, 2.2250738585072014e-308, 5e-324, 1.7976931348623157e308,
                         0.30000000000000004}},
        {"texts", List{"", "ascii", QString::fromUtf8("ünïcødé 😀 \t\n\"\\"), QString(QChar(0)) + "nul"}},
        {"nested", List{Map{{"k", List{List{}}}}, Map{}}},
        // Keys out of alphabetical order must stay in this order.
        {"zeta", 1},
        {"alpha", 2},
    });
    const Value back = rt::json::decode(enc(doc));
    EXPECT_EQ(back, doc);
    EXPECT_EQ(back.asMap().keys(), doc.asMap().keys());
    EXPECT_TRUE(std::signbit(back.asMap()["doubles"].asList()[2].asDouble()));
    EXPECT_EQ(rt::json::decodeText(rt::json::encodeText(doc)), doc);
}

TEST(Json, ReadsNumbersIntoIntsOrDoubles) {
    struct Case {
        QByteArray text;
        Value value;
    };
    const Case cases[] = {
        {"5", Value(5)},
        {"5.0", Value(5.0)},
        {"-0", Value(0)},
        {"-0.0", Value(-0.0)},
        {"5e0", Value(5.0)},
        {"1E2", Value(100.0)},
        {"1e-400", Value(0.0)},
        {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
        // Integer literals past 64 bits become doubles.
        {"9223372036854775808", Value(9223372036854775808.0)},
        {"-99999999999999999999", Value(-1e20)},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::json::decode(c.text), c.value) << c.text.constData();
}

TEST(Json, NumbersBeyondTheDoubleRangeAreRefusedAndUnderflowsReadAsZero) {
    const QByteArray zeros(400, '0');
    // Too large whatever the form of the exponent: an infinity could not be written back.
    for (const QByteArray& text : QList<QByteArray>{"1e400", "-1e400", "1" + zeros + "e-10",
                                   "1" + zeros + ".5e-90", "0.001e312", "1e99999999999999999999999"}) {
        try {
            rt::json::decode(text);
            ADD_FAILURE() << "accepted: " << text.left(40).constData();
        } catch (const rt::FormatException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("number out of range"))) << e.what();
        }
    }
    // Below the smallest double: the value is a (signed) zero, whatever the exponent says.
    struct Case {
        QByteArray text;
        double value;
    };
    const Case small[] = {
        {"0." + zeros + "1e5", 0.0},
        {"-0." + zeros + "1e5", -0.0},
        {"1e-400", 0.0},
        {"100e-330", 0.0},
        {QByteArray("1e-99999999999999999999999"), 0.0},
        {"0." + zeros + "1e395", 1e-6},  // in range again once the exponent is counted
        {"1" + zeros + "e-395", 1e5},
        {QByteArray("4e-320"), 4e-320},  // subnormal, kept
    };
    for (const auto& c : small) {
        const Value value = rt::json::decode(c.text);
        ASSERT_TRUE(value.isDouble()) << c.text.left(40).constData();
        EXPECT_EQ(value.asDouble(), c.value) << c.text.left(40).constData();
        EXPECT_EQ(std::signbit(value.asDouble()), std::signbit(c.value)) << c.text.left(40).constData();
    }
}

TEST(Json, ReadsEscapesAndUtf8) {
    EXPECT_EQ(rt::json::decode(R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00")").asText(),
              QString::fromUtf8("a\"b\\c/d\b\f\n\r\tAé€😀"));
    EXPECT_EQ(rt::json::decode("\"\xC3\xA9\xF0\x9F\x98\x80\"").asText(), QString::fromUtf8("é😀"));
    EXPECT_EQ(rt::json::decode(" \t\r\n[ 1 , { \"a\" : [ ] } ] \n"), Value(List{1, Map{{"a", List{}}}}));
}

// In a large document the short plain texts that repeat share one QString;
// every kind of text still reads as written.
TEST(Json, RepeatedShortTextsOfALargeDocumentShareTheirStorage) {
    const QStringList kinds{QString(),
                            QStringLiteral("Cash"),
                            QStringLiteral("a \"quoted\" word"),
                            QString::fromUtf8("Caf\xC3\xA9"),
                            QString(64, QLatin1Char('x')),
                            QString(65, QLatin1Char('y')),
                            QStringLiteral("tab\there")};
    List rows;
    for (int i = 0; i < 3000; ++i)
        rows.append(Map{{"kind", kinds[i % kinds.size()]}, {"id", QStringLiteral("row-%1").arg(i)}});
    const QByteArray text = rt::json::encode(rows);
    ASSERT_GT(text.size(), 64 * 1024);
    const Value decoded = rt::json::decode(text);
    EXPECT_EQ(decoded, Value(rows));
    const auto kindAt = [&decoded](qsizetype i) { return decoded.asList().at(i).asMap().value("kind").asText(); };
    EXPECT_EQ(kindAt(1).constData(), kindAt(1 + 7 * 10).constData());  // "Cash"
    EXPECT_EQ(kindAt(4).constData(), kindAt(4 + 7).constData());        // the longest shared
    EXPECT_NE(kindAt(5).constData(), kindAt(5 + 7).constData());        // longer ones are not looked for
    EXPECT_NE(kindAt(1).constData(), kindAt(4).constData());  // two shared texts keep their own storage

    // Read span by span, as the records of a long list are, the first items
    // share as well: the document is large, though each span is short.
    rt::json::Reader reader(text);
    const std::vector<std::pair<qsizetype, qsizetype>> spans = reader.skipItems();
    rt::json::SpanReader spanReader(text);
    const QString first = spanReader.read(spans[1]).asMap().value("kind").asText();
    EXPECT_EQ(first.constData(), spanReader.read(spans[8]).asMap().value("kind").asText().constData());
}

TEST(Json, DuplicateKeyKeepsFirstPlaceAndLastValue) {
    EXPECT_EQ(rt::json::decode(R"({"a":1,"b":2,"a":3})"), Value(Map{{"a", 3}, {"b", 2}}));
}

TEST(Json, RejectsMalformedTextWithItsOffset) {
    struct Case {
        QByteArray text;
        qsizetype offset;
    };
    const Case cases[] = {
        {"", 0},
        {"   ", 3},
        {"[", 1},
        {"{\"a\":}", 5},
        {"[1,]", 3},
        {"01", 1},
        {"1.", 2},
        {"-", 1},
        {"1e", 2},
        {".5", 0},
        {"+1", 0},
        {"\"\\x\"", 1},
        {"tru", 0},
        {"nul", 0},
        {"True", 0},
        {"\"abc", 4},
        {"[1] x", 4},
        {"[1 2]", 3},
        {"{\"a\" 1}", 5},
        {"{a:1}", 1},
        {"{\"a\":1,}", 7},
        {"\"tab\there\"", 4},
        {"\"\\u12\"", 3},
        {"\"\\ud800\"", 1},
        {"\"\\udc00\"", 1},
        {"\"\\ud800\\u0041\"", 1},
        {"\"\xC3\"", 1},
        {"\"\xC0\xAF\"", 1},
        {"\"\xED\xA0\x80\"", 1},
        {"\"\xFF\"", 1},
        {"1e400", 0},
        {QByteArray("[\0]", 3), 1},
    };
    for (const auto& c : cases) {
        try {
            rt::json::decode(c.text);
            ADD_FAILURE() << "accepted: " << c.text.constData();
        } catch (const rt::FormatException& e) {
            EXPECT_EQ(e.offset(), c.offset) << c.text.constData() << " -> " << e.what();
            EXPECT_TRUE(e.message().contains(QString::number(c.offset))) << e.what();
        }
    }
}

TEST(Json, NestingIsBoundedWithoutExhaustingTheStack) {
    for (const char open : {'[', '{'}) {
        const QByteArray deep(100'000, open);
        EXPECT_THROW(rt::json::decode(deep), rt::FormatException);
    }
    const QByteArray ok = QByteArray(512, '[') + QByteArray(512, ']');
    EXPECT_NO_THROW(rt::json::decode(ok));
    const QByteArray tooDeep = QByteArray(513, '[') + QByteArray(513, ']');
    try {
        rt::json::decode(tooDeep);
        ADD_FAILURE() << "513 levels accepted";
    } catch (const rt::FormatException& e) {
        EXPECT_EQ(e.offset(), 512);
    }

    Value v(List{});
    for (int i = 0; i < 600; ++i) v = Value(List{v});
    EXPECT_THROW(enc(v), rt::FormatException);
}

TEST(Json, RefusesValuesJsonCannotCarry) {
    const Value refused[] = {
        Value(std::numeric_limits<double>::quiet_NaN()),
        Value(std::numeric_limits<double>::infinity()),
        Value(-std::numeric_limits<double>::infinity()),
        Value(QByteArray("raw")),
        Value(rt::Timestamp{1, 2}),
        // Deep inside a document too.
        Value(Map{{"a", List{1, Map{{"b", std::nan("")}}}}}),
    };
    for (const auto& v : refused) EXPECT_THROW(enc(v), rt::FormatException) << v.kindName();
}

TEST(JsonStream, ReaderWalksEntriesAndWriterMatchesTheWholeEncoder) {
    const Map document{
        {"rows", List{Map{{"a", 1}}, 2.5, List{}, Map{}}},
        {"when", rt::DateTime::local(1'700'000'000'000'000)},
        {"nested", Map{{"k", List{nullptr, "x"}}}},
    };
    const QByteArray text = rt::json::encodeWithDatesAsUtcText(document);

    // Entry by entry, with the rows read one at a time.
    rt::json::Reader reader(text);
    ASSERT_TRUE(reader.atMap());
    reader.enterMap();
    QStringList keys;
    List rows;
    Map rest;
    while (const std::optional<QString> key = reader.nextKey()) {
        keys.append(*key);
        if (*key == "rows" && reader.atList()) {
            reader.enterList();
            while (reader.nextItem()) rows.append(reader.read());
        } else {
            rest.insert(*key, reader.read());
        }
    }
    reader.finish();
    EXPECT_EQ(keys, (QStringList{"rows", "when", "nested"}));
    EXPECT_EQ(rows, document.value("rows").asList());
    EXPECT_EQ(rest.value("nested"), document.value("nested"));

    // Written in pieces, byte for byte the whole encoder's text.
    rt::json::StreamWriter writer;
    writer.beginMap();
    writer.key("rows");
    writer.beginList();
    for (const Value& row : rows) writer.value(row);
    writer.endList();
    writer.key("when");
    writer.value(document.value("when"));
    writer.key("nested");
    writer.value(document.value("nested"));
    writer.endMap();
    EXPECT_EQ(writer.take(), text);
}

TEST(JsonStream, AWriterWithASinkHandsOverTheSameTextInPieces) {
    // Many small rows and one text longer than a piece.
    List rows;
    for (int i = 0; i < 5000; ++i) rows.append(Map{{"n", i}, {"name", QStringLiteral("Row \"%1\" é").arg(i)}});
    const QString longText(200'000, QLatin1Char('x'));
    const Map document{{"rows", rows}, {"long", longText}, {"after", 1.0}};

    QByteArray received;
    qsizetype largestPiece = 0;
    int pieces = 0;
    rt::json::StreamWriter writer([&](const char* data, qsizetype size) {
        received.append(data, size);
        largestPiece = std::max(largestPiece, size);
        ++pieces;
    });
    writer.beginMap();
    writer.key("rows");
    writer.beginList();
    for (const Value& row : rows) writer.value(row);
    writer.endList();
    writer.key("long");
    writer.value(longText);
    writer.key("after");
    writer.value(1.0);
    writer.endMap();
    EXPECT_GT(pieces, 1);  // handed over while writing, not at the end
    writer.flush();
    EXPECT_EQ(received, rt::json::encode(document));
    // Only the text too long for one piece makes a larger one.
    EXPECT_LE(largestPiece, qsizetype(longText.size()) + 2);
}

// A long list is cut into pieces at places that look like the start of an
// item; nested lists of maps that open the same way, and the list after it,
// must not be taken for its items.
TEST(JsonStream, ItemsOfALongListAreFoundOnSeveralThreadsAsOneReaderFindsThem) {
    List items;
    for (int i = 0; i < 6000; ++i) {
        List parts;  // open as the items do: {"name":
        for (int j = 0; j < i % 4; ++j) parts.append(Map{{"name", QStringLiteral("part},{ %1").arg(j)}, {"n", j}});
        items.append(Map{{"name", QStringLiteral("Item %1 ]},{ x").arg(i)}, {"parts", parts}, {"price", i * 0.5}});
    }
    const List after{Map{{"name", "not an item"}}, Map{{"name", "nor this"}}};
    for (const bool spaced : {false, true}) {
        SCOPED_TRACE(spaced);
        QByteArray text = rt::json::encode(Map{{"items", items}, {"after", after}});
        if (spaced) text.replace("},{\"", "} ,\n {\"");  // between records only
        rt::json::Reader reader(text);
        reader.enterMap();
        ASSERT_EQ(reader.nextKey(), QStringLiteral("items"));
        const std::vector<std::pair<qsizetype, qsizetype>> spans = reader.skipItems();
        ASSERT_EQ(spans.size(), size_t(items.size()));
        rt::json::SpanReader spanReader(text);
        for (size_t i = 0; i < spans.size(); ++i) ASSERT_EQ(spanReader.read(spans[i]), items[qsizetype(i)]) << i;
        ASSERT_EQ(reader.nextKey(), QStringLiteral("after"));
        EXPECT_EQ(reader.read(), Value(after));
        EXPECT_FALSE(reader.nextKey());
        reader.finish();
    }

    // An item broken far into the list fails the list; short and empty lists read too.
    QByteArray broken = rt::json::encode(Map{{"items", items}});
    broken.replace(broken.lastIndexOf("\"parts\":[]"), 10, "\"parts\":[");  // a list left open
    const QByteArray shortLists[] = {R"({"items":[]})", R"({"items":[1,"a",[2]]})"};
    for (const QByteArray& text : {broken, shortLists[0], shortLists[1]}) {
        rt::json::Reader reader(text);
        reader.enterMap();
        reader.nextKey();
        if (text == broken) {
            EXPECT_THROW(reader.skipItems(), rt::FormatException);
        } else {
            EXPECT_EQ(reader.skipItems().size(), text == shortLists[0] ? 0u : 3u);
            EXPECT_FALSE(reader.nextKey());
        }
    }
}

namespace {

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;
// The items of the list a text holds and where the reader stood after them,
// or where it failed.
using Found = std::pair<Spans, qsizetype>;
using Skipped = std::variant<Found, qsizetype>;

Skipped skippedInPieces(const QByteArray& text, qsizetype pieceBytes) {
    rt::json::Reader reader(text);
    try {
        Spans spans = reader.skipItems(pieceBytes);
        return Found(std::move(spans), reader.offset());
    } catch (const rt::FormatException& failure) {
        return failure.offset();
    }
}

// A list of maps that all open as {"name": with texts and nested lists that
// look like the start of an item, and white space between some items.
QByteArray itemsLookingAlike(std::mt19937& random) {
    const QString texts[] = {QStringLiteral("plain"), QStringLiteral("},{\"name\":"), QStringLiteral("]},{ x"),
                             QStringLiteral("back\\"), QStringLiteral("\"quoted\"")};
    const auto pick = [&random](int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(random)); };
    List items;
    for (int i = 0, count = 1 + pick(40); i < count; ++i) {
        List parts;  // open as the items do
        for (int j = pick(3); j > 0; --j) parts.append(Map{{"name", texts[pick(5)]}, {"n", j}});
        Map item{{"name", texts[pick(5)]}};
        if (pick(2)) item.insert("parts", parts);
        if (pick(2)) item.insert("price", i * 0.5);
        items.append(item);
    }
    QByteArray text = rt::json::encode(items);
    QByteArray spaced;
    for (const QByteArray& piece : text.split('}')) {
        if (!spaced.isEmpty()) spaced += pick(3) == 0 ? QByteArray("} \n ") : QByteArray("}");
        spaced += piece;
    }
    return spaced;
}

}  // namespace

// Cut into pieces of any size, a list gives the items one reader going
// through it from its start finds, and the reader stands after the list, or
// both fail at the same place: whole lists, lists cut short, and lists with
// one byte changed to a bracket, a quote or a comma.
TEST(JsonStream, ItemsFoundInPiecesAreThoseOfOneReader) {
    std::mt19937 random(20251216);
    const char changes[] = {'{', '}', '[', ']', '"', ',', '\\', ' '};
    for (int round = 0; round < 300; ++round) {
        const QByteArray whole = itemsLookingAlike(random);
        const auto at = [&](qsizetype size) { return std::uniform_int_distribution<qsizetype>(0, size - 1)(random); };
        QByteArray changed = whole;
        changed[at(changed.size())] = changes[at(qsizetype(sizeof changes))];
        for (const QByteArray& text : {whole, whole.left(at(whole.size())), changed}) {
            const Skipped alone = skippedInPieces(text, std::numeric_limits<qsizetype>::max());
            for (const qsizetype pieceBytes : {1, 7, 40, 300}) {
                ASSERT_EQ(skippedInPieces(text, pieceBytes), alone) << "pieces of " << pieceBytes << ": " << text.toStdString();
            }
        }
        ASSERT_TRUE(std::holds_alternative<Found>(skippedInPieces(whole, 7)));
    }
}

TEST(JsonStream, ReaderRefusesMalformedTextWithItsOffset) {
    // Each walks a one-key map whose list is read item by item.
    const char* const cases[] = {
        R"({"a":[1 2]})", R"({"a":[1,]})", R"({"a":[1]} x)", R"({"a" [1]})", R"({"a":[1],})", R"({"a":[1)",
    };
    for (const char* text : cases) {
        const QByteArray bytes(text);
        EXPECT_THROW(
            {
                rt::json::Reader reader(bytes);
                reader.enterMap();
                while (reader.nextKey()) {
                    reader.enterList();
                    while (reader.nextItem()) reader.read();
                }
                reader.finish();
            },
            rt::FormatException)
            << text;
    }
}
