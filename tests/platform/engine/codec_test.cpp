/*
 * Pins down the binary form in which values, method calls and their results are carried, and how
 * decoding refuses bad input. Values are checked by round trip, byte by byte against known wire
 * forms, and with messages cut short or made up. A small derived serializer stands for codecs that
 * add their own record types. The later tests cover conversion to runtime values, the hash index
 * of large maps, and the memory that a decode may reserve.
 */
#include "platform/engine/standard_codec.h"
#include "platform/engine/value_conversion.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <set>

using engine::ByteReader;
using engine::ByteWriter;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using engine::StandardCodecSerializer;
using engine::StandardMessageCodec;
using engine::StandardMethodCodec;

namespace {

// A record of a bridge, carried as a custom value.
struct Point {
    std::int64_t x = 0;
    QString label;
    friend bool operator==(const Point&, const Point&) = default;
};

// A derived codec in the shape the bridges use: one type byte, then the
// record's fields as one standard list.
class PointSerializer : public StandardCodecSerializer {
public:
    // readValueOfType takes this byte before the base class sees it, so it must not be one that a
    // standard type uses.
    static constexpr std::uint8_t kPoint = 129;

    // Points are caught before the base class, which refuses custom values with a CodecError.
    // Point{42, "here"} becomes 129, then 12 2 for a list of two, 4 with eight bytes for the
    // number, and 7 4 with the four letters: 18 bytes in all.
    void writeValue(const EncodableValue& value, ByteWriter& writer) const override {
        if (const auto* custom = value.ifCustom(); custom && custom->holds<Point>()) {
            const Point& p = *custom->get<Point>();
            writer.writeByte(kPoint);
            writeValue(EncodableList{EncodableValue(p.x), EncodableValue(p.label)}, writer);
            return;
        }
        // Lists and maps go to the base class too. Points inside them still work because it comes
        // back to this override for each element.
        StandardCodecSerializer::writeValue(value, writer);
    }

    // The type byte has already been read when this is called; only what follows it is left in the
    // reader.
    EncodableValue readValueOfType(std::uint8_t type, ByteReader& reader) const override {
        if (type != kPoint) return StandardCodecSerializer::readValueOfType(type, reader);
        // Reads a complete value with its own type byte, so the fields are decoded like a list
        // anywhere else in a message.
        EncodableValue fields = readValue(reader);
        const auto* list = fields.ifList();
        // The order matters: the list must exist and have two elements before either is indexed.
        // The number must be 64 bits wide, as writeValue makes it; a 32-bit one is refused.
        if (!list || list->size() != 2 || !(*list)[1].ifText() || !(*list)[0].is<std::int64_t>()) {
            // decodeMessage turns this exception into a result without a value, so its callers
            // don't have to catch it.
            throw engine::CodecError("bad point");
        }
        return CustomEncodableValue(Point{std::get<std::int64_t>((*list)[0]), *(*list)[1].ifText()});
    }
};

// Takes ints so that bytes above 127, such as 0xf0, can be listed without a narrowing error where
// char is signed.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// One list with a sample of each standard kind, including a map whose keys are a text, a number
// and a list. The round-trip test reads positions 3 and 4 by index, so new samples belong after
// them.
EncodableValue everyKind() {
    EncodableMap map{{EncodableValue("text key"), EncodableValue(1)},
                     {EncodableValue(7), EncodableValue("int key")},
                     {EncodableValue(EncodableList{EncodableValue(true)}), EncodableValue()}};
    return EncodableList{
        EncodableValue(),
        EncodableValue(true),
        EncodableValue(false),
        EncodableValue(std::int32_t{-5}),
        EncodableValue(std::int64_t{-5}),
        EncodableValue(std::int64_t{std::numeric_limits<std::int64_t>::min()}),
        EncodableValue(0.1),
        EncodableValue(QStringLiteral("Zwölf € 😀")),
        EncodableValue(QString()),
        EncodableValue(std::vector<std::uint8_t>{0, 255, 7}),
        EncodableValue(std::vector<std::int32_t>{1, -2}),
        EncodableValue(std::vector<std::int64_t>{1LL << 40}),
        EncodableValue(std::vector<double>{1.5, -0.0}),
        EncodableValue(EncodableList{}),
        EncodableValue(map),
        EncodableValue(QString(300, QChar('x'))),  // two-byte size
    };
}

}  // namespace

TEST(StandardCodec, RoundTripsEveryKindKeepingIntegerWidths) {
    StandardMessageCodec codec;
    const EncodableValue original = everyKind();
    const auto decoded = codec.decodeMessage(codec.encodeMessage(original));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);
    const auto& list = std::get<EncodableList>(*decoded);
    // Comparing with the original is not enough to show what a reader of the value sees, so the
    // widths are checked directly. The same -5 in 32 and in 64 bits makes two unequal values.
    EXPECT_TRUE(list[3].is<std::int32_t>());
    EXPECT_TRUE(list[4].is<std::int64_t>());
    EXPECT_FALSE(list[3] == list[4]);

    // 70000 is above 65535, the most that a two-byte size can hold, so this reaches the next
    // larger form.
    const QString big(70000, QChar('y'));  // four-byte size
    EXPECT_EQ(codec.decodeMessage(codec.encodeMessage(EncodableValue(big))), EncodableValue(big));
}

TEST(StandardCodec, WritesTheStandardWireForm) {
    StandardMessageCodec codec;
    struct Case {
        EncodableValue value;
        QByteArray wire;
    };
    // A type byte comes first, then a size where the kind needs one, then the payload with its low
    // byte first. A lone 1.0 has its type at offset 0 and seven padding bytes up to offset 8.
    // Inside the list the type sits at offset 2, so five are enough. The 32-bit list pads two
    // bytes to reach offset 4. The size of a text counts UTF-8 bytes, which makes it 2 for a
    // single é.
    const Case cases[] = {
        {EncodableValue(), bytes({0})},
        {EncodableValue(std::int32_t{1}), bytes({3, 1, 0, 0, 0})},
        {EncodableValue(std::int64_t{1}), bytes({4, 1, 0, 0, 0, 0, 0, 0, 0})},
        // The double is aligned to 8 counted from the start of the message.
        {EncodableValue(1.0), bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {EncodableValue(EncodableList{EncodableValue(1.0)}),
         bytes({12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {EncodableValue("é"), bytes({7, 2, 0xc3, 0xa9})},
        {EncodableValue(std::vector<std::int32_t>{2}), bytes({9, 1, 0, 0, 2, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(codec.encodeMessage(c.value).toHex(), c.wire.toHex()) << c.value.kindName();
    }
}

TEST(StandardCodec, CustomValuesGoThroughTheDerivedCodec) {
    StandardMessageCodec plain;
    StandardMessageCodec points(std::make_shared<PointSerializer>());
    // One point sits directly in a list and the other is a map's value inside that list, so both
    // containers must pass custom values on.
    const EncodableValue value = EncodableList{EncodableValue(CustomEncodableValue(Point{42, "here"})),
                                               EncodableValue(EncodableMap{{EncodableValue("p"),
                                                   EncodableValue(CustomEncodableValue(Point{-1, ""}))}})};

    const QByteArray wire = points.encodeMessage(value);
    // Bytes 0 and 1 are the outer list's type and its size; byte 2 is the type of its first
    // element.
    EXPECT_EQ(static_cast<std::uint8_t>(wire[2]), PointSerializer::kPoint);
    EXPECT_EQ(points.decodeMessage(wire), value);

    // The plain codec neither writes nor reads them.
    EXPECT_THROW(plain.encodeMessage(value), engine::CodecError);
    EXPECT_FALSE(plain.decodeMessage(wire));
    // A derived codec's own refusal is a failed decode, not a crash.
    QByteArray badPoint = bytes({129});
    // The body is a sound list of two, so the decode gets as far as the point's own check, which
    // fails because the first field is a text.
    badPoint.append(plain.encodeMessage(EncodableList{EncodableValue("not a number"), EncodableValue("x")}));
    EXPECT_FALSE(points.decodeMessage(badPoint));
}

TEST(StandardCodec, TruncatedOrMalformedMessagesDecodeToNoValue) {
    StandardMessageCodec codec(std::make_shared<PointSerializer>());
    // Holds each sample kind and a point, so the cuts below fall into sizes, padding and payloads
    // alike.
    const QByteArray whole = codec.encodeMessage(
        EncodableList{everyKind(), EncodableValue(CustomEncodableValue(Point{3, "p"}))});
    ASSERT_TRUE(codec.decodeMessage(whole));
    // Starts at 0, since an empty message holds no value either, and stops one byte short of the
    // whole.
    for (qsizetype length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(codec.decodeMessage(whole.left(length))) << "prefix of " << length << " bytes";
    }

    QByteArray deep;
    // 100,000 lists of one element around a single null. Apart from its depth this is well formed,
    // so only a limit on nesting refuses it; a reader that recursed to the bottom could run out of
    // stack.
    for (int i = 0; i < 100000; ++i) deep.append(bytes({12, 1}));
    deep.append(bytes({0}));

    // Each entry must be refused for its own reason. In the text case 254 announces a two-byte
    // size, 0 1 reads as 256, and a single byte follows.
    const QByteArray malformed[] = {
        bytes({0, 0}),                          // trailing bytes
        bytes({5, 1, 0x31}),                    // unknown type byte
        bytes({200}),                           // custom type nobody knows
        bytes({12, 255, 255, 255, 255, 127}),   // list claims four billion elements
        bytes({13, 254, 255, 255, 0}),          // map longer than the message
        bytes({10, 255, 255, 255, 255, 255}),   // typed list longer than the message
        bytes({7, 254, 0, 1, 0x41}),            // string longer than the message
        deep,                                   // nesting beyond the limit
    };
    for (const auto& message : malformed) {
        // Only the first eight bytes are printed, because the nested message is 200,001 bytes
        // long.
        EXPECT_FALSE(codec.decodeMessage(message)) << message.left(8).toHex().toStdString();
    }
}

TEST(StandardMethodCodec, CallsAndEnvelopesRoundTrip) {
    // The method codec uses the given serializer for arguments, results and error details, so
    // custom values survive in calls and in envelopes.
    StandardMethodCodec codec(std::make_shared<PointSerializer>());
    const EncodableValue args = EncodableList{EncodableValue(CustomEncodableValue(Point{1, "a"})), EncodableValue(2)};

    auto call = codec.decodeMethodCall(codec.encodeMethodCall({"initializeApp", args}));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->method, "initializeApp");
    EXPECT_EQ(call->arguments, args);

    auto success = codec.decodeEnvelope(codec.encodeSuccessEnvelope(args));
    ASSERT_TRUE(success && success->isSuccess());
    EXPECT_EQ(success->value(), args);

    auto error = codec.decodeEnvelope(codec.encodeErrorEnvelope("not-found", "gone", EncodableValue(3)));
    ASSERT_TRUE(error && error->isError());
    EXPECT_EQ(error->error().code, "not-found");
    EXPECT_EQ(error->error().message, "gone");
    EXPECT_EQ(error->error().details, EncodableValue(3));

    // An empty reply is a valid answer with a meaning of its own: nobody handled the call. It must
    // stay distinct from a failed decode.
    auto empty = codec.decodeEnvelope(QByteArray());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isNotImplemented());

    EXPECT_FALSE(codec.decodeEnvelope(bytes({2, 0})));
    EXPECT_FALSE(codec.decodeMethodCall(bytes({3, 1, 0, 0, 0, 0})));  // method name not a string
    const QByteArray whole = codec.encodeErrorEnvelope("c", "m", args);
    // Starts at 1 because the prefix of length 0 is the valid empty reply.
    for (qsizetype length = 1; length < whole.size(); ++length) EXPECT_FALSE(codec.decodeEnvelope(whole.left(length)));
}

TEST(ValueConversion, RuntimeValuesRoundTripWhereLossless) {
    // Holds both 5 and 5.0, which must stay an integer and a double on the way there and back.
    const rt::Value value = rt::Map{{"n", rt::Value(5)},
                                    {"d", rt::Value(5.0)},
                                    {"t", rt::Value("text")},
                                    {"b", rt::Value(QByteArray("\x01\x02", 2))},
                                    {"l", rt::List{rt::Value(), rt::Value(true)}}};
    auto encodable = engine::fromRtValue(value);
    ASSERT_TRUE(encodable);
    // Runtime integers are written with 64 bits even when small. A 32-bit value therefore does not
    // keep its width through both conversions.
    EXPECT_TRUE(encodable->ifMap()->find(QStringLiteral("n"))->is<std::int64_t>());
    EXPECT_EQ(engine::toRtValue(*encodable), value);

    // Both integer widths read back as Int; typed lists become lists.
    EXPECT_EQ(engine::toRtValue(EncodableValue(std::int32_t{9})), rt::Value(9));
    EXPECT_EQ(engine::toRtValue(EncodableValue(std::vector<double>{0.5})), rt::Value(rt::List{rt::Value(0.5)}));

    // What has no counterpart gives no value, at any depth.
    EXPECT_FALSE(engine::fromRtValue(rt::List{rt::Value(rt::DateTime::utc(0))}));
    // A number as a key makes the whole map fail. Turning it into the text "1" or leaving the
    // entry out would change the data without notice.
    EXPECT_FALSE(engine::toRtValue(EncodableMap{{EncodableValue(1), EncodableValue(2)}}));
    EXPECT_FALSE(engine::toRtValue(EncodableList{EncodableValue(CustomEncodableValue(Point{}))}));
}

// ---- large and crafted messages ----

TEST(EncodableMapIndex, LargeMapsKeepWireOrderLastValueAndKindsOfKeys) {
    EncodableMap map;
    // Large enough for a search through all entries to show: comparing each new key with those
    // before it would take about 800 million comparisons.
    constexpr int kKeys = 40'000;
    for (int i = 0; i < kKeys; ++i) map.insert(EncodableValue(QStringLiteral("k%1").arg(i)), EncodableValue(i));
    // Keys of other kinds never meet the texts or each other.
    map.insert(EncodableValue(std::int32_t{7}), EncodableValue("int32"));
    map.insert(EncodableValue(std::int64_t{7}), EncodableValue("int64"));
    map.insert(EncodableValue(7.0), EncodableValue("double"));
    map.insert(EncodableValue(QStringLiteral("k5")), EncodableValue(-5));  // replaces in place
    // The three sevens are separate keys, as their kinds differ, while the second k5 replaces a
    // value and adds nothing: 40,000 + 3.
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kKeys + 3));
    EXPECT_EQ(*map.find(QStringLiteral("k5")), EncodableValue(-5));
    EXPECT_EQ(*map.find(EncodableValue(QStringLiteral("k39999"))), EncodableValue(39'999));
    EXPECT_EQ(*map.find(EncodableValue(std::int64_t{7})), EncodableValue("int64"));
    EXPECT_EQ(*map.find(EncodableValue(std::int32_t{7})), EncodableValue("int32"));
    EXPECT_EQ(map.find(QStringLiteral("missing")), nullptr);
    auto it = map.begin();
    // k5 was the sixth key inserted and is still sixth, so replacing its value did not move it to
    // the end.
    std::advance(it, 5);
    EXPECT_EQ(it->first, EncodableValue(QStringLiteral("k5")));

    // Through the codec, with copies, in the order of the wire.
    const StandardMessageCodec codec;
    const auto decoded = codec.decodeMessage(codec.encodeMessage(EncodableValue(map)));
    ASSERT_TRUE(decoded);
    const EncodableMap copy = *decoded->ifMap();
    EXPECT_EQ(copy, map);
    EXPECT_EQ(copy.begin()->first, EncodableValue(QStringLiteral("k0")));
    // Assignment is checked by a lookup, so the index has to follow the entries into the new map.
    EncodableMap assigned;
    assigned = copy;
    EXPECT_EQ(*assigned.find(QStringLiteral("k12345")), EncodableValue(12'345));
}

// Keys that are lists or maps hash by what they hold: a crafted message of
// 16,000 of them once put every one in the same bucket of the index, so its
// decoding compared each key with all before it.
TEST(EncodableMapIndex, ListAndMapKeysSpreadOverTheIndex) {
    constexpr int kKeys = 16'000;
    EncodableMap map;
    std::set<std::size_t> hashes;
    for (int i = 0; i < kKeys; ++i) {
        // The keys of each shape differ only in the number inside, so a hash that looked no
        // further than kind or size would give them all the same value.
        const EncodableValue list(EncodableList{EncodableValue(i), EncodableValue("x")});
        const EncodableValue nested(EncodableMap{{EncodableValue("n"), EncodableValue(i)}});
        hashes.insert(EncodableMap::keyHash(list));
        hashes.insert(EncodableMap::keyHash(nested));
        map.insert(list, EncodableValue(i));
        map.insert(nested, EncodableValue(-i));
    }
    // 32,000 keys must give more than 31,680 different hashes, which leaves room for a few chance
    // collisions.
    EXPECT_GT(hashes.size(), static_cast<std::size_t>(2 * kKeys * 99 / 100));
    // Equal keys hash equal: a map in another order, zeros of either sign.
    const EncodableValue a(EncodableMap{{EncodableValue("a"), EncodableValue(1)}, {EncodableValue("b"), EncodableValue(2)}});
    const EncodableValue b(EncodableMap{{EncodableValue("b"), EncodableValue(2)}, {EncodableValue("a"), EncodableValue(1)}});
    // The hash check below means something only if the two maps are equal, so the test stops here
    // if they are not.
    ASSERT_EQ(a, b);
    EXPECT_EQ(EncodableMap::keyHash(a), EncodableMap::keyHash(b));
    // 0.0 and -0.0 compare equal but differ in their bits; hashing the raw bits would file equal
    // keys in different places.
    EXPECT_EQ(EncodableMap::keyHash(EncodableValue(EncodableList{EncodableValue(0.0)})),
              EncodableMap::keyHash(EncodableValue(EncodableList{EncodableValue(-0.0)})));

    const StandardMessageCodec codec;
    const auto decoded = codec.decodeMessage(codec.encodeMessage(EncodableValue(map)));
    ASSERT_TRUE(decoded);
    const EncodableMap& copy = *decoded->ifMap();
    ASSERT_EQ(copy.size(), static_cast<std::size_t>(2 * kKeys));
    // Lists were stored with i and maps with -i, so the sign shows that each lookup met the key of
    // its own shape.
    EXPECT_EQ(*copy.find(EncodableValue(EncodableList{EncodableValue(7), EncodableValue("x")})), EncodableValue(7));
    EXPECT_EQ(*copy.find(EncodableValue(EncodableMap{{EncodableValue("n"), EncodableValue(7)}})), EncodableValue(-7));
}

TEST(StandardCodec, EmptyTypedListsRoundTrip) {
    const StandardMessageCodec codec;
    // With no elements to go by, the type byte alone has to tell which kind of typed list it was.
    for (const EncodableValue& empty : {EncodableValue(std::vector<double>{}), EncodableValue(std::vector<std::int64_t>{}),
                                        EncodableValue(std::vector<std::int32_t>{}), EncodableValue(std::vector<std::uint8_t>{})}) {
        const auto back = codec.decodeMessage(codec.encodeMessage(empty));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, empty);
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Container headers nested in each other may each claim as many elements as
// the bytes left: what the reader reserves for them stays within the message.
TEST(StandardCodec, NestedHeadersNeverReserveMoreThanTheMessageHolds) {
    // 300 headers, each claiming 1,000,000 elements, with that many filler bytes after them.
    // Reserving in full for each would mean room for 300 million elements from a message of about
    // 1 MB.
    QByteArray message;
    constexpr int kLevels = 300;
    constexpr std::uint32_t kClaim = 1'000'000;
    for (int i = 0; i < kLevels; ++i) {
        message.append(bytes({i % 2 ? 13 : 12, 255}));  // list or map, four-byte size
        // The size goes low byte first: 1,000,000 becomes 64, 66, 15, 0.
        for (int b = 0; b < 4; ++b) message.append(static_cast<char>((kClaim >> (8 * b)) & 0xff));
    }
    // Each zero byte reads as a null. The innermost header is a map, whose million entries would
    // need two million values, so the message cannot decode.
    message.append(QByteArray(kClaim, '\0'));

    // Gives the process's highest virtual memory use so far in KiB, or -1 when it cannot be read.
    // The check for before > 0 turns that into a failure instead of a pass.
    const auto peakKiB = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1LL;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmPeak:")) return line.mid(7).trimmed().split(' ').first().toLongLong();
        return -1LL;
    };
    // In a child, so that its peak is this decode's alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const long long before = peakKiB();
        const bool decoded = StandardMessageCodec().decodeMessage(message).has_value();
        const long long grown = peakKiB() - before;
        // The verdict travels in the exit status, since an assertion failing in the child would
        // not reach the parent. _exit ends the child at once, without running exit handlers,
        // flushing buffers inherited from the parent or going on to the remaining tests.
        _exit(before > 0 && !decoded && grown < 1024 * 1024 ? 0 : 1);  // under 1 GiB
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal did not exit normally, so a crash during the decode fails the
    // test as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif
