/*
 * Pins the bytes and the decoding rules of the Firestore message codec, which has two sides, Host
 * and App, that write some values differently but must read each other. Most tests encode with one
 * side and decode with the other; the rest compare against bytes built by hand, so that a change
 * made to writer and reader alike still shows. Input that breaks a rule must yield no value at
 * all, not a partly filled one. The last test leaves the codec and covers channel names and the
 * reply lists the app receives.
 */
#include "platform/cloud_wire/firestore_channels.h"
#include "platform/cloud_wire/firestore_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cloud_wire;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

QByteArray encode(WireSide side, const EncodableValue& value) {
    return firestoreMessageCodec(side).encodeMessage(value);
}

// An empty optional means that the message was rejected. A message that holds null decodes to an
// engaged optional with an empty EncodableValue, and the tests rely on that difference.
std::optional<EncodableValue> decode(WireSide side, const QByteArray& bytes) {
    return firestoreMessageCodec(side).decodeMessage(bytes);
}

// Takes ints because type bytes such as 188 do not fit a signed char, and a braced list of char
// would reject them as narrowing.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(static_cast<char>(v));
    return out;
}

// A standard list of `fields` behind a custom type byte, as either end writes a record.
QByteArray recordBytes(std::uint8_t type, const EncodableValue& payload) {
    QByteArray out;
    out.append(static_cast<char>(type));
    // The payload is encoded as a message of its own, starting at position 0, and then moved up by
    // one byte. It must therefore not hold values whose fill depends on their position, such as
    // geo points.
    out.append(encode(WireSide::App, payload));
    return out;
}

EncodableValue text(const char* s) { return EncodableValue(QString::fromUtf8(s)); }
// Fixes the width at 64 bits. The codec keeps 32-bit and 64-bit integers apart, and a record field
// of one width rejects the other.
EncodableValue i64(std::int64_t v) { return EncodableValue(v); }

// Without data the snapshot carries a null in place of the map. Passing {} also gives an empty
// optional, not an empty map.
InternalDocumentSnapshot snapshotOf(const char* path, std::optional<EncodableMap> data) {
    return InternalDocumentSnapshot{QString::fromUtf8(path), std::move(data), InternalSnapshotMetadata{true, false}};
}

// One value of every record and enumeration, with nested records, document
// values and absent optional fields among them.
std::vector<EncodableValue> everyMessage() {
    const EncodableMap data{{text("name"), text("Till 1")},
                            {text("count"), i64(3)},
                            {text("at"), CustomEncodableValue(TimestampValue{1'700'000'000, 5})},
                            {text("nested"), EncodableMap{{text("ok"), EncodableValue(true)}}}};
    InternalQueryParameters parameters;
    // A condition is a list of three: field path, operator and value. An ordering is a list of
    // two: field path and a boolean.
    parameters.where = EncodableList{EncodableList{CustomEncodableValue(FieldPathValue::of({"status"})),
                                                   text("=="), text("pending")}};
    parameters.orderBy = EncodableList{EncodableList{CustomEncodableValue(FieldPathValue::documentId()),
                                                     EncodableValue(false)}};
    parameters.limit = 101;
    parameters.startAfter = EncodableList{text("businesses/b1/sales/s9")};
    parameters.filters = EncodableMap{{text("op"), text("OR")}, {text("queries"), EncodableList{}}};

    // Several records appear both filled and with their defaults, so the value and the null form
    // of optional fields are both written and read. A new record or enumeration has to be added
    // here, or the crossing test will not see it.
    std::vector<EncodableValue> values = {
        toValue(DocumentChangeType::removed),
        toValue(Source::cache),
        toValue(ListenSource::cache),
        toValue(ServerTimestampBehavior::previous),
        toValue(AggregateSource::server),
        toValue(PersistenceCacheIndexManagerRequestEnum::deleteAllIndexes),
        toValue(InternalTransactionResult::failure),
        toValue(InternalTransactionType::deleteType),
        toValue(AggregateType::average),
        toValue(InternalFirebaseSettings{true, QStringLiteral("localhost:8080"), false, 5'000'000, true}),
        toValue(InternalFirebaseSettings{}),
        toValue(FirestoreAppMessage{QStringLiteral("[DEFAULT]"), InternalFirebaseSettings{}, QStringLiteral("(default)")}),
        toValue(InternalSnapshotMetadata{true, true}),
        toValue(snapshotOf("businesses/b1", data)),
        toValue(snapshotOf("businesses/missing", std::nullopt)),
        toValue(InternalDocumentChange{DocumentChangeType::modified, snapshotOf("a/b", data), 2, -1}),
        toValue(InternalQuerySnapshot{{snapshotOf("a/b", data), snapshotOf("a/c", std::nullopt)},
                                      {InternalDocumentChange{DocumentChangeType::added, snapshotOf("a/c", {}), -1, 1}},
                                      InternalSnapshotMetadata{false, true}}),
        toValue(InternalPipelineResult{QStringLiteral("a/b"), 1, std::nullopt, data}),
        toValue(InternalPipelineSnapshot{{InternalPipelineResult{}}, 77}),
        toValue(InternalGetOptions{Source::server, ServerTimestampBehavior::estimate}),
        toValue(InternalDocumentOption{std::nullopt, EncodableList{EncodableList{text("address"), text("city")}}}),
        toValue(InternalTransactionCommand{InternalTransactionType::set, QStringLiteral("a/b"), data,
                                           InternalDocumentOption{true, std::nullopt}}),
        toValue(DocumentReferenceRequest{QStringLiteral("a/b"), data, std::nullopt, Source::serverAndCache,
                                         ServerTimestampBehavior::none}),
        toValue(parameters),
        toValue(InternalQueryParameters{}),
        toValue(AggregateQuery{AggregateType::sum, QStringLiteral("amount")}),
        toValue(AggregateQueryResponse{AggregateType::count, std::nullopt, 12.0}),
    };
    return values;
}

}  // namespace

TEST(FirestoreWire, EveryRecordAndEnumerationCrossesBetweenTheEnds) {
    for (const EncodableValue& value : everyMessage()) {
        // Null for a standard value. The check makes sure that toValue wrapped the record as a
        // custom type, and the type name then labels any failure.
        const auto* custom = value.ifCustom();
        ASSERT_NE(custom, nullptr);
        for (WireSide writer : {WireSide::Host, WireSide::App}) {
            const WireSide reader = writer == WireSide::Host ? WireSide::App : WireSide::Host;
            const std::optional<EncodableValue> back = decode(reader, encode(writer, value));
            ASSERT_TRUE(back) << custom->type().name();
            // Equality is asked of the decoded value, not of the bytes: the two ends may write the
            // same enumeration in different widths and it must still compare equal.
            EXPECT_EQ(*back, value) << custom->type().name();
        }
    }
}

TEST(FirestoreWire, EnumerationOrdinalsInEitherWidth) {
    // The host writes 32-bit ordinals, the app 64-bit ones.
    EXPECT_EQ(encode(WireSide::Host, toValue(Source::cache)), bytes({130, 3, 2, 0, 0, 0}));
    // 130 is the type byte of Source and 2 the ordinal of cache, low byte first. After tag 3 the
    // ordinal takes four bytes, after tag 4 eight.
    EXPECT_EQ(encode(WireSide::App, toValue(Source::cache)), bytes({130, 4, 2, 0, 0, 0, 0, 0, 0, 0}));
    for (WireSide side : {WireSide::Host, WireSide::App}) {
        // Each side has to accept both widths, its own and that of the other end.
        EXPECT_EQ(decode(side, bytes({130, 3, 2, 0, 0, 0})), toValue(Source::cache));
        EXPECT_EQ(decode(side, bytes({130, 4, 2, 0, 0, 0, 0, 0, 0, 0})), toValue(Source::cache));
        // A null ordinal is a null value, not an enumeration value.
        EXPECT_EQ(decode(side, bytes({130, 0})), EncodableValue());
        // An ordinal past the last value, or a text, is no value.
        EXPECT_FALSE(decode(side, bytes({130, 3, 3, 0, 0, 0})));
        EXPECT_FALSE(decode(side, bytes({130, 7, 1, 'x'})));
    }
}

TEST(FirestoreWire, RecordsThatDoNotFitFailTheWholeMessage) {
    const EncodableValue settings = toValue(InternalFirebaseSettings{});
    const EncodableValue getOptions = toValue(InternalGetOptions{});
    struct Case {
        const char* what;
        QByteArray message;
    };
    // Each message is well formed as standard data and breaks one rule of its record. Five nulls,
    // for example, are the right length for type 149, so that case fails on the required path and
    // not on the count. In the integer case the second index is a proper 64-bit value, so only the
    // first can be the cause.
    const Case cases[] = {
        {"a map instead of the field list", recordBytes(149, EncodableMap{{text("path"), text("a/b")}})},
        {"null instead of the field list", bytes({149, 0})},
        {"a list that is too short", recordBytes(150, EncodableList(8))},
        {"a required field that is null", recordBytes(149, EncodableList(5))},
        {"a nested record of another type", recordBytes(139, EncodableList{text("app"), getOptions, text("(default)")})},
        {"a 32-bit integer in a 64-bit field",
         recordBytes(142, EncodableList{toValue(DocumentChangeType::added), toValue(snapshotOf("a/b", {})),
                                        EncodableValue(std::int32_t{1}), i64(2)})},
        {"a boolean field holding text", recordBytes(140, EncodableList{text("yes"), EncodableValue(false)})},
    };
    for (const Case& c : cases)
        for (WireSide side : {WireSide::Host, WireSide::App})
            EXPECT_FALSE(decode(side, c.message)) << c.what;

    // Inside a request list the failure takes the whole message with it.
    const EncodableValue request = EncodableList{toValue(FirestoreAppMessage{}), EncodableValue()};
    QByteArray broken = encode(WireSide::App, request);
    // Shows that the message is good before it is damaged, so the failure below can only come from
    // the replacement.
    ASSERT_TRUE(decode(WireSide::Host, broken));
    // Swaps the nested settings record for one with the same type byte, 138, whose list (tag 12)
    // has no elements. The rest of the message stays intact, yet nothing of it may be returned.
    broken.replace(encode(WireSide::App, settings), bytes({138, 12, 0}));
    EXPECT_FALSE(decode(WireSide::Host, broken));

    // Fields beyond the record's own are ignored.
    EXPECT_EQ(decode(WireSide::Host, recordBytes(140, EncodableList{EncodableValue(true), EncodableValue(false),
                                                                   text("extra")})),
              toValue(InternalSnapshotMetadata{true, false}));
}

TEST(FirestoreWire, AbsentOptionalFieldsAreNullElements) {
    DocumentReferenceRequest request;
    request.path = QStringLiteral("businesses/b1");
    // The list keeps its full length of five although only the path is set. Fields are known by
    // their position, so leaving one out would shift those after it.
    const EncodableList expected{text("businesses/b1"), EncodableValue(), EncodableValue(), EncodableValue(),
                                 EncodableValue()};
    EXPECT_EQ(request.toList(), expected);
    EXPECT_EQ(encode(WireSide::App, toValue(request)), recordBytes(149, expected));
    const auto back = decode(WireSide::Host, encode(WireSide::App, toValue(request)));
    ASSERT_TRUE(back);
    // valueAs gives a null pointer if the value holds another type, hence the check before it is
    // read.
    const DocumentReferenceRequest* read = valueAs<DocumentReferenceRequest>(*back);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->data || read->option || read->source || read->serverTimestampBehavior);
}

TEST(FirestoreWire, TimestampsAndDateTimes) {
    // Twelve bytes after the type byte wherever it stands: no fill.
    const QByteArray timestamp =
        encode(WireSide::Host, EncodableList{text("a"), CustomEncodableValue(TimestampValue{1'700'000'000, 999'999'999})});
    // Five bytes come first: list tag, element count, text tag, text length and the letter. Then
    // follow the type byte at index 5, eight bytes of seconds and four of nanoseconds, 18 in all.
    EXPECT_EQ(timestamp.size(), 5 + 1 + 12);
    EXPECT_EQ(static_cast<std::uint8_t>(timestamp[5]), 188);

    struct Case {
        std::int64_t seconds;
        std::int32_t nanos;
        bool valid;
    };
    // Takes the first and the last accepted second, then one step beyond each. Nanoseconds run
    // from 0 to 999,999,999; a negative count or a full second is refused even when the seconds
    // are fine.
    for (const Case& c : {Case{-62135596800, 0, true}, Case{253402300799, 999'999'999, true},
                          Case{-62135596801, 0, false}, Case{253402300800, 0, false}, Case{0, -1, false},
                          Case{0, 1'000'000'000, false}}) {
        QByteArray message = bytes({188});
        // The writer appends behind the type byte already in the message. Seconds must go first,
        // then nanoseconds, as the codec reads them.
        engine::ByteWriter writer(message);
        writer.writeInt64(c.seconds);
        writer.writeInt32(c.nanos);
        EXPECT_EQ(decode(WireSide::Host, message).has_value(), c.valid) << c.seconds << " " << c.nanos;
    }

    // A date-time keeps its milliseconds; its timestamp form rounds down.
    const auto dateTime = decode(WireSide::Host, encode(WireSide::App, CustomEncodableValue(DateTimeValue{-1500})));
    ASSERT_TRUE(dateTime);
    EXPECT_EQ(*dateTime, EncodableValue(CustomEncodableValue(DateTimeValue{-1500})));
    EXPECT_EQ(timestampFromMilliseconds(1'700'000'000'123), (TimestampValue{1'700'000'000, 123'000'000}));
    EXPECT_EQ(timestampFromMilliseconds(-1), (TimestampValue{-1, 999'000'000}));
    // -1500 ms is floored to -2 s, which leaves 500 ms or 500,000,000 ns. Rounding toward zero
    // would give -1 s and a negative remainder, which the decoder rejects.
    EXPECT_EQ(timestampFromMilliseconds(-1500), (TimestampValue{-2, 500'000'000}));
    // A date-time is bound by the same range as a timestamp: this is the first second past the
    // upper limit above, given in milliseconds.
    EXPECT_FALSE(decode(WireSide::Host,
                        encode(WireSide::App, CustomEncodableValue(DateTimeValue{253402300800LL * 1000}))));
}

TEST(FirestoreWire, GeoPointsAlignTheirNumbers) {
    // Type byte at position 5: two fill bytes, latitude at 8.
    const QByteArray atFive = encode(WireSide::Host, EncodableList{text("a"), CustomEncodableValue(GeoPointValue{1.5, -2.25})});
    // The header and the text fill positions 0 to 4 and the type byte is at 5. The next free
    // position is 6, and the numbers start at a multiple of 8, so two fill bytes are needed before
    // the two eight-byte doubles.
    ASSERT_EQ(atFive.size(), 6 + 2 + 16);
    EXPECT_EQ(static_cast<std::uint8_t>(atFive[5]), 181);
    EXPECT_EQ(atFive.mid(6, 2), bytes({0, 0}));
    // Type byte at position 7: no fill.
    const QByteArray atSeven = encode(WireSide::Host, EncodableList{text("abc"), CustomEncodableValue(GeoPointValue{1.5, -2.25})});
    EXPECT_EQ(atSeven.size(), 8 + 16);
    // The reader has to skip exactly the fill that the writer put in, so both the padded and the
    // unpadded form are read back.
    for (const QByteArray& message : {atFive, atSeven}) {
        const auto back = decode(WireSide::App, message);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::get<EncodableList>(*back)[1], EncodableValue(CustomEncodableValue(GeoPointValue{1.5, -2.25})));
    }
}

TEST(FirestoreWire, ReferencesInTheLayoutOfEachEnd) {
    DocumentReferenceValue reference;
    reference.database = DatabaseInstanceValue{QStringLiteral("shop"), QStringLiteral("ledger"),
                                               SettingsValue{true, std::nullopt, std::nullopt, 2'000'000}};
    reference.path = QStringLiteral("businesses/b1");

    // The host: three strings, the database id included.
    QByteArray expected = bytes({182});
    engine::ByteWriter writer(expected);
    // The order matters: the path stands between the two strings of the database instance, and the
    // database id comes last.
    engine::StandardCodecSerializer::writeString(QStringLiteral("shop"), writer);
    engine::StandardCodecSerializer::writeString(QStringLiteral("businesses/b1"), writer);
    engine::StandardCodecSerializer::writeString(QStringLiteral("ledger"), writer);
    EXPECT_EQ(encode(WireSide::Host, CustomEncodableValue(reference)), expected);
    // The host's layout has no room for settings, so the app gets the reference back with empty
    // ones. The comparison has to be made against such a copy.
    DocumentReferenceValue withoutSettings = reference;
    withoutSettings.database.settings = {};
    EXPECT_EQ(decode(WireSide::App, expected), EncodableValue(CustomEncodableValue(withoutSettings)));

    // The app: its database instance with the settings, then the path.
    const QByteArray fromApp = encode(WireSide::App, CustomEncodableValue(reference));
    // Byte 0 is the reference's own type and byte 1 that of the nested database instance. The
    // host's layout has a text at this place instead.
    EXPECT_EQ(static_cast<std::uint8_t>(fromApp[1]), 196);
    // Here the settings travel along, so the host gets back the complete reference, unlike the app
    // in the other direction.
    EXPECT_EQ(decode(WireSide::Host, fromApp), EncodableValue(CustomEncodableValue(reference)));

    // Anything else where the database belongs fails.
    QByteArray broken = bytes({182});
    broken.append(encode(WireSide::App, i64(1)));
    broken.append(encode(WireSide::App, text("a/b")));
    EXPECT_FALSE(decode(WireSide::Host, broken));
}

TEST(FirestoreWire, SettingsMaps) {
    // Puts a map behind the settings type byte, so that a test can send keys and value types that
    // SettingsValue itself could not hold.
    auto settingsMessage = [](EncodableMap map) {
        QByteArray message = bytes({198});
        message.append(encode(WireSide::App, EncodableValue(std::move(map))));
        return message;
    };
    // As the app sends them: seven keys, all null.
    const auto defaults = decode(WireSide::Host, encode(WireSide::App, CustomEncodableValue(SettingsValue{})));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, EncodableValue(CustomEncodableValue(SettingsValue{})));
    // Unset settings are still written as keys with null values; the map does not shrink when
    // there is nothing to say.
    EXPECT_EQ(FirestoreCodec::settingsToMap(SettingsValue{}).size(), 7u);

    // A key that is missing leaves its setting absent, and a key that is not known is passed over
    // without failing the message.
    EXPECT_EQ(decode(WireSide::Host, settingsMessage({{text("host"), text("localhost:8080")},
                                                      {text("sslEnabled"), EncodableValue(false)},
                                                      {text("unknown"), i64(1)}})),
              EncodableValue(CustomEncodableValue(SettingsValue{std::nullopt, QStringLiteral("localhost:8080"), false,
                                                                std::nullopt})));
    // One fault per map: a key that is not text, a text for a boolean, a 32-bit number for the
    // 64-bit cache size, and a boolean for the host. Unlike enumeration ordinals, the cache size
    // is not read in either width.
    for (const EncodableMap& bad : {EncodableMap{{i64(1), EncodableValue(true)}},
                                    EncodableMap{{text("persistenceEnabled"), text("yes")}},
                                    EncodableMap{{text("cacheSizeBytes"), EncodableValue(std::int32_t{5})}},
                                    EncodableMap{{text("host"), EncodableValue(false)}}})
        EXPECT_FALSE(decode(WireSide::Host, settingsMessage(bad)));
    // Called directly, settingsFromMap throws a CodecError with its reason; through decode the
    // same map only gives an empty optional. ADD_FAILURE catches the case where nothing is thrown.
    try {
        FirestoreCodec::settingsFromMap(EncodableMap{{i64(1), EncodableValue(true)}});
        ADD_FAILURE();
    } catch (const engine::CodecError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unsupported key type"));
    }
}

TEST(FirestoreWire, DocumentValuesCross) {
    // NaN is not equal to itself as a plain double, so the round trip below holds only because
    // NonFiniteDouble compares two NaN values as equal. Keep that in mind when changing its
    // comparison.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The byte value is built with an explicit length of 3, since its first byte is zero and would
    // otherwise end the string. The empty removal list and the types without content check that
    // nothing more than the type is needed.
    const std::vector<EncodableValue> values = {
        CustomEncodableValue(BytesValue{QByteArray("\x00\x01\xff", 3)}),
        CustomEncodableValue(ArrayUnionValue{{i64(1), text("a"), CustomEncodableValue(TimestampValue{1, 2})}}),
        CustomEncodableValue(ArrayRemoveValue{{}}),
        CustomEncodableValue(DeleteFieldValue{}),
        CustomEncodableValue(ServerTimestampValue{}),
        CustomEncodableValue(DoubleIncrementValue{0.5}),
        CustomEncodableValue(IntegerIncrementValue{-3}),
        CustomEncodableValue(FieldPathValue::documentId()),
        CustomEncodableValue(FieldPathValue::of({"address", "city.name"})),
        CustomEncodableValue(NonFiniteDouble{nan}),
        CustomEncodableValue(NonFiniteDouble{inf}),
        CustomEncodableValue(NonFiniteDouble{-inf}),
    };
    for (const EncodableValue& value : values) {
        // Both directions are tried because these values, unlike queries and vectors, may be
        // written by either end.
        EXPECT_EQ(decode(WireSide::Host, encode(WireSide::App, value)), value) << value.ifCustom()->type().name();
        EXPECT_EQ(decode(WireSide::App, encode(WireSide::Host, value)), value) << value.ifCustom()->type().name();
    }
    // The three non-finite numbers have no payload; a finite one is a standard double.
    EXPECT_EQ(encode(WireSide::Host, CustomEncodableValue(NonFiniteDouble{-inf})), bytes({195}));
    EXPECT_EQ(encode(WireSide::Host, CustomEncodableValue(NonFiniteDouble{2.0})), encode(WireSide::Host, 2.0));
    // An integer increment reads either width; a double one needs a double.
    EXPECT_EQ(decode(WireSide::Host, bytes({190, 3, 7, 0, 0, 0})),
              EncodableValue(CustomEncodableValue(IntegerIncrementValue{7})));
    EXPECT_FALSE(decode(WireSide::Host, bytes({189, 3, 7, 0, 0, 0})));
    // Queries and vectors are the app's only: the host cannot read them.
    const EncodableValue query = CustomEncodableValue(QueryValue{EncodableMap{{text("path"), text("sales")}}});
    const EncodableValue vector = CustomEncodableValue(VectorValue{{1.0, 2.5}});
    for (const EncodableValue& appOnly : {query, vector}) {
        // The app reads its own bytes back, which shows that they are well formed; the host's
        // refusal is then due to the type and not to a damaged message.
        EXPECT_EQ(decode(WireSide::App, encode(WireSide::App, appOnly)), appOnly);
        EXPECT_FALSE(decode(WireSide::Host, encode(WireSide::App, appOnly)));
    }
}

TEST(FirestoreWire, RepliesAsTheAppReadsThem) {
    const QString channel = firestoreChannelName(FirestoreOperation::documentReferenceGet);
    EXPECT_EQ(channel, QStringLiteral("quorvel.cloud_firestore.FirebaseFirestoreHostApi.documentReferenceGet"));
    // A suffix is joined to the operation's name with one more dot; without it the channel name
    // ends at the operation.
    EXPECT_EQ(firestoreChannelName(FirestoreOperation::executePipeline, QStringLiteral("x")),
              kFirestoreHostApiPrefix + QStringLiteral(".executePipeline.x"));

    // A reply list with one element is a success, and that element is the result.
    const HostApiReply result = readHostApiReply(EncodableValue(EncodableList{text("id")}), channel);
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(result.result, text("id"));

    // Three elements mean an error: code, message and details, in this order.
    const HostApiReply failure = readHostApiReply(
        EncodableValue(EncodableList{text("firebase_firestore"), text("gone"), EncodableMap{{text("code"), text("not-found")}}}),
        channel);
    EXPECT_TRUE(failure.isError);
    EXPECT_EQ(failure.code, QStringLiteral("firebase_firestore"));
    EXPECT_EQ(failure.message, QStringLiteral("gone"));

    // No reply at all is turned into an error made on the reading side, which names the channel so
    // that the missing handler can be found.
    const HostApiReply none = readHostApiReply(std::nullopt, channel);
    EXPECT_EQ(none.code, QStringLiteral("channel-error"));
    EXPECT_EQ(none.message, QStringLiteral("Unable to establish connection on channel: \"%1\".").arg(channel));

    // A null result is a success by default. Only when the last argument is true, for calls that
    // must return something, does the same reply become an error.
    EXPECT_FALSE(readHostApiReply(EncodableValue(EncodableList{EncodableValue()}), channel).isError);
    EXPECT_EQ(readHostApiReply(EncodableValue(EncodableList{EncodableValue()}), channel, true).code,
              QStringLiteral("null-error"));
}
