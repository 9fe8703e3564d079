/*
 * Encodes and decodes what the app and the host exchange about the document database, in two
 * layers over the engine's standard codec. The upper layer tries the enumerations and records, the
 * lower one the document values such as timestamps, references and field transforms, and whatever
 * neither knows goes on to the standard serializer. A value is written as a type byte and a
 * payload, so every write branch has to agree with the read case of the same type. The wire side
 * given to a codec changes how references and enumerations are written and which types are read.
 * Malformed input ends in a CodecError.
 */
#include "platform/cloud_wire/firestore_codec.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cloud_wire {

using engine::ByteReader;
using engine::ByteWriter;
using engine::CodecError;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Being noreturn, it lets the readers below dereference a pointer or optional right after its
// check, without another branch.
[[noreturn]] void fail(const QString& what) { throw CodecError(what); }

// Tags the number as 64-bit however small it is, so 1 still takes a type byte and eight bytes of
// data.
void writeInt64Value(std::int64_t value, ByteWriter& writer) {
    writer.writeByte(engine::StandardCodecSerializer::Int64);
    writer.writeInt64(value);
}

const QString kPersistenceEnabled = QStringLiteral("persistenceEnabled");
const QString kHost = QStringLiteral("host");
const QString kSslEnabled = QStringLiteral("sslEnabled");
const QString kCacheSizeBytes = QStringLiteral("cacheSizeBytes");

}  // namespace

// ---- FirestoreCodec ----

EncodableMap FirestoreCodec::settingsToMap(const SettingsValue& s) {
    // An absent setting is written as null and its key stays in the map. settingsFromMap skips
    // nulls, so the setting comes back absent.
    auto orNull = [](const auto& optional) { return optional ? EncodableValue(*optional) : EncodableValue(); };
    // The three web keys have no field in SettingsValue and go out as null every time. On the way
    // back they are skipped like any other null.
    return EncodableMap{
        {EncodableValue(kPersistenceEnabled), orNull(s.persistenceEnabled)},
        {EncodableValue(kHost), orNull(s.host)},
        {EncodableValue(kSslEnabled), orNull(s.sslEnabled)},
        {EncodableValue(kCacheSizeBytes), orNull(s.cacheSizeBytes)},
        {EncodableValue("webExperimentalForceLongPolling"), EncodableValue()},
        {EncodableValue("webExperimentalAutoDetectLongPolling"), EncodableValue()},
        {EncodableValue("webExperimentalLongPollingOptions"), EncodableValue()},
    };
}

// Builds the settings from whichever known keys are present, in any order. Null counts as absent
// and an unknown text key is ignored, but a known key with a value of the wrong kind throws.
SettingsValue FirestoreCodec::settingsFromMap(const EncodableMap& map) {
    SettingsValue settings;
    for (const auto& [key, value] : map) {
        const QString* name = key.ifText();
        // Checked before the null test, so a key that is not text fails the decode even when its
        // value is null.
        if (!name) fail(QStringLiteral("Unsupported key type"));
        if (value.isNull()) continue;
        if (*name == kPersistenceEnabled) {
            const bool* flag = value.getIf<bool>();
            if (!flag) fail(QStringLiteral("persistenceEnabled is not a boolean"));
            settings.persistenceEnabled = *flag;
        } else if (*name == kHost) {
            const QString* host = value.ifText();
            if (!host) fail(QStringLiteral("host is not a string"));
            settings.host = *host;
        } else if (*name == kSslEnabled) {
            const bool* flag = value.getIf<bool>();
            if (!flag) fail(QStringLiteral("sslEnabled is not a boolean"));
            settings.sslEnabled = *flag;
        } else if (*name == kCacheSizeBytes) {
            // Asks for the 64-bit kind itself and does not go through integer(), so the sender
            // must tag the size as 64-bit even when it would fit in 32.
            const std::int64_t* bytes = value.getIf<std::int64_t>();
            if (!bytes) fail(QStringLiteral("cacheSizeBytes is not a 64-bit integer"));
            settings.cacheSizeBytes = *bytes;
        }
    }
    return settings;
}

void FirestoreCodec::writeValue(const EncodableValue& value, ByteWriter& writer) const {
    // A custom value that writeDocumentValue does not recognise has written nothing yet, so the
    // standard serializer can still take it from the start.
    if (const CustomEncodableValue* custom = value.ifCustom())
        if (writeDocumentValue(*custom, writer)) return;
    StandardCodecSerializer::writeValue(value, writer);
}

// Finds the struct held by the custom value and writes its type byte and payload. It returns
// false, with the writer untouched, when the struct is none of the document values. Contained
// values go back through writeValue, so they may be custom values themselves.
bool FirestoreCodec::writeDocumentValue(const CustomEncodableValue& custom, ByteWriter& writer) const {
    // Eight bytes of seconds come first, then four of nanoseconds. The range is not checked here
    // but when the value is read.
    if (const auto* v = custom.get<TimestampValue>()) {
        writer.writeByte(TimestampType);
        writer.writeInt64(v->seconds);
        writer.writeInt32(v->nanoseconds);
    } else if (const auto* v = custom.get<GeoPointValue>()) {
        writer.writeByte(GeoPointType);
        // Pads to a multiple of eight before the doubles. If the type byte leaves the position at
        // 5, three bytes are added and the latitude starts at 8. The reader skips the same
        // padding, and dropping it on one end would shift both coordinates.
        writer.writeAlignment(8);
        writer.writeDouble(v->latitude);
        writer.writeDouble(v->longitude);
    } else if (const auto* v = custom.get<DocumentReferenceValue>()) {
        writer.writeByte(DocumentReferenceType);
        // The two ends write different layouts. The host sends app name, path and database id as
        // three texts, whereas the app sends the whole database instance, settings included, and
        // then the path. readDocumentReference tells them apart by the first value.
        if (_side == WireSide::Host) {
            writeString(v->database.appName, writer);
            writeString(v->path, writer);
            writeString(v->database.databaseId, writer);
        } else {
            writeValue(EncodableValue(CustomEncodableValue(v->database)), writer);
            writeString(v->path, writer);
        }
    } else if (const auto* v = custom.get<NonFiniteDouble>()) {
        // NaN and the infinities are a type byte with no payload, so the type alone carries the
        // value.
        if (std::isnan(v->value)) {
            writer.writeByte(NaNType);
        } else if (std::isinf(v->value)) {
            writer.writeByte(v->value > 0 ? PositiveInfinityType : NegativeInfinityType);
        } else {
            // A finite number in this wrapper leaves as an ordinary double and is therefore read
            // back without the wrapper.
            StandardCodecSerializer::writeValue(EncodableValue(v->value), writer);
        }
    } else if (const auto* v = custom.get<DateTimeValue>()) {
        writer.writeByte(DateTimeType);
        writer.writeInt64(v->millisecondsSinceEpoch);
    } else if (const auto* v = custom.get<BytesValue>()) {
        writer.writeByte(BytesType);
        // The length goes first, because the reader needs it to size its buffer before it copies
        // the raw bytes.
        writeSize(static_cast<std::size_t>(v->bytes.size()), writer);
        writer.writeBytes(v->bytes.constData(), static_cast<std::size_t>(v->bytes.size()));
    } else if (const auto* v = custom.get<ArrayUnionValue>()) {
        writer.writeByte(ArrayUnionType);
        writeValue(EncodableValue(v->elements), writer);
    } else if (const auto* v = custom.get<ArrayRemoveValue>()) {
        writer.writeByte(ArrayRemoveType);
        writeValue(EncodableValue(v->elements), writer);
    } else if (custom.holds<DeleteFieldValue>()) {
        writer.writeByte(DeleteType);
    } else if (custom.holds<ServerTimestampValue>()) {
        writer.writeByte(ServerTimestampType);
    } else if (const auto* v = custom.get<DoubleIncrementValue>()) {
        writer.writeByte(IncrementDoubleType);
        // The amount keeps its own double tag, even for a whole number such as 2.0. The reader
        // refuses an integer here, which keeps double and integer increments distinct.
        StandardCodecSerializer::writeValue(EncodableValue(v->by), writer);
    } else if (const auto* v = custom.get<IntegerIncrementValue>()) {
        writer.writeByte(IncrementIntegerType);
        writeInt64Value(v->by, writer);
    } else if (const auto* v = custom.get<FieldPathValue>()) {
        // The document id is a special path without segments, so its type byte is all that is
        // written. Any other path is a segment count followed by that many texts.
        if (v->isDocumentId) {
            writer.writeByte(DocumentIdType);
        } else {
            writer.writeByte(FieldPathType);
            writeSize(static_cast<std::size_t>(v->segments.size()), writer);
            for (const QString& segment : v->segments) writeString(segment, writer);
        }
    } else if (const auto* v = custom.get<DatabaseInstanceValue>()) {
        writer.writeByte(FirestoreInstanceType);
        writeString(v->appName, writer);
        writeString(v->databaseId, writer);
        // Wrapped as a custom value so that the settings get their own type byte.
        // readDatabaseInstance insists on typed settings and would reject a bare map.
        writeValue(EncodableValue(CustomEncodableValue(v->settings)), writer);
    } else if (const auto* v = custom.get<SettingsValue>()) {
        writer.writeByte(SettingsType);
        writeValue(EncodableValue(settingsToMap(*v)), writer);
    } else if (const auto* v = custom.get<QueryValue>()) {
        writer.writeByte(QueryType);
        writeValue(EncodableValue(v->query), writer);
    } else if (const auto* v = custom.get<VectorValue>()) {
        writer.writeByte(VectorType);
        // The numbers are boxed one by one, so the payload is a general list of tagged doubles,
        // the form readVector checks element by element.
        EncodableList values;
        values.reserve(v->values.size());
        for (double element : v->values) values.emplace_back(element);
        writeValue(EncodableValue(std::move(values)), writer);
    } else {
        // Reached before any byte is written, which is what makes the caller's fallback possible.
        return false;
    }
    return true;
}

// Accepts both layouts whichever side this codec serves. The first value settles it: a text starts
// the host's form, a database instance the app's form, and anything else fails.
EncodableValue FirestoreCodec::readDocumentReference(ByteReader& reader) const {
    EncodableValue first = readValue(reader);
    DocumentReferenceValue reference;
    if (const QString* appName = first.ifText()) {
        // This form carries no settings, so those of the reference keep their defaults.
        reference.database.appName = *appName;
        reference.path = readString(reader);
        reference.database.databaseId = readString(reader);
    } else if (const DatabaseInstanceValue* database = valueAs<DatabaseInstanceValue>(first)) {
        // Copied with its settings, since the pointer leads into first, which ends with this call.
        reference.database = *database;
        reference.path = readString(reader);
    } else {
        fail(QStringLiteral("a document reference needs its database"));
    }
    return CustomEncodableValue(std::move(reference));
}

EncodableValue FirestoreCodec::readFieldPath(ByteReader& reader) const {
    const std::size_t count = readSize(reader);
    // Tests the claimed count against the message before any memory is set aside. A segment takes
    // at least one byte, so a count above the bytes left cannot be honest.
    reader.require(count);
    QStringList segments;
    // Within the bytes left: nested headers must not claim more than the message holds.
    segments.reserve(static_cast<qsizetype>(std::min(count, reader.remaining() / sizeof(QString))));
    // Runs for the full count, because the reservation above is only a starting size. With 40
    // segments claimed, 240 bytes left and a QString of 24 bytes, room for 10 is reserved and the
    // list grows from there if needed.
    for (std::size_t i = 0; i < count; ++i) segments.append(readString(reader));
    return CustomEncodableValue(FieldPathValue::of(std::move(segments)));
}

// Reads the parts in the order they are written: app name, database id, settings. Null or a plain
// map in place of the typed settings fails the decode.
EncodableValue FirestoreCodec::readDatabaseInstance(ByteReader& reader) const {
    DatabaseInstanceValue database;
    database.appName = readString(reader);
    database.databaseId = readString(reader);
    const EncodableValue settings = readValue(reader);
    const SettingsValue* typed = valueAs<SettingsValue>(settings);
    if (!typed) fail(QStringLiteral("a database instance needs its settings"));
    database.settings = *typed;
    return CustomEncodableValue(std::move(database));
}

EncodableValue FirestoreCodec::readQuery(ByteReader& reader) const {
    const EncodableValue payload = readValue(reader);
    const EncodableMap* map = payload.ifMap();
    if (!map) fail(QStringLiteral("a query needs a map"));
    return CustomEncodableValue(QueryValue{*map});
}

EncodableValue FirestoreCodec::readVector(ByteReader& reader) const {
    const EncodableValue payload = readValue(reader);
    const EncodableList* list = payload.ifList();
    if (!list) fail(QStringLiteral("a vector needs a list"));
    VectorValue vector;
    vector.values.reserve(list->size());
    for (const EncodableValue& element : *list) {
        // Integers are not converted: an element sent as the integer 1 fails the whole vector,
        // while 1.0 passes. An empty list gives an empty vector.
        const double* number = element.getIf<double>();
        if (!number) fail(QStringLiteral("a vector holds doubles only"));
        vector.values.push_back(*number);
    }
    return CustomEncodableValue(std::move(vector));
}

// Reads the payload of a value whose type byte has already been consumed. Cases that return here
// are document values; those that break, and types without a case, end at the standard reader
// below.
EncodableValue FirestoreCodec::readValueOfType(std::uint8_t type, ByteReader& reader) const {
    switch (type) {
        case DateTimeType: {
            const std::int64_t milliseconds = reader.readInt64();
            // The conversion serves only the range check. The value returned keeps the
            // milliseconds as they were received.
            const TimestampValue t = timestampFromMilliseconds(milliseconds);
            if (!isValidTimestamp(t.seconds, t.nanoseconds)) fail(QStringLiteral("date-time out of range"));
            return CustomEncodableValue(DateTimeValue{milliseconds});
        }
        case GeoPointType: {
            // Must skip exactly the padding that the writer put before the latitude.
            reader.readAlignment(8);
            GeoPointValue point;
            point.latitude = reader.readDouble();
            point.longitude = reader.readDouble();
            return CustomEncodableValue(point);
        }
        case DocumentReferenceType:
            return readDocumentReference(reader);
        case BytesType: {
            const std::size_t size = readSize(reader);
            // Comes before the allocation, so a huge length in a short message fails without a
            // buffer of that size being created. The buffer can stay uninitialised because
            // readBytes then fills all of it.
            reader.require(size);
            QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
            reader.readBytes(bytes.data(), size);
            return CustomEncodableValue(BytesValue{std::move(bytes)});
        }
        case ArrayUnionType:
        case ArrayRemoveType: {
            // Both transforms share one payload form, a list, and differ only in the type byte,
            // which picks the wrapper below. An empty list is accepted.
            EncodableValue elements = readValue(reader);
            const EncodableList* list = elements.ifList();
            if (!list) fail(QStringLiteral("an array union or removal needs a list"));
            if (type == ArrayUnionType) return CustomEncodableValue(ArrayUnionValue{*list});
            return CustomEncodableValue(ArrayRemoveValue{*list});
        }
        case DeleteType:
            return CustomEncodableValue(DeleteFieldValue{});
        case ServerTimestampType:
            return CustomEncodableValue(ServerTimestampValue{});
        case TimestampType: {
            TimestampValue t;
            t.seconds = reader.readInt64();
            t.nanoseconds = reader.readInt32();
            // Fails during decoding, so a TimestampValue that comes out of this codec has passed
            // the range check.
            if (!isValidTimestamp(t.seconds, t.nanoseconds)) fail(QStringLiteral("timestamp out of range"));
            return CustomEncodableValue(t);
        }
        case IncrementDoubleType: {
            EncodableValue by = readValue(reader);
            const double* number = by.getIf<double>();
            if (!number) fail(QStringLiteral("a double increment needs a double"));
            return CustomEncodableValue(DoubleIncrementValue{*number});
        }
        case IncrementIntegerType: {
            // Uses integer(), so a 32-bit amount is as good as a 64-bit one although the writer
            // here always sends 64 bits.
            const std::optional<std::int64_t> by = readValue(reader).integer();
            if (!by) fail(QStringLiteral("an integer increment needs an integer"));
            return CustomEncodableValue(IntegerIncrementValue{*by});
        }
        case DocumentIdType:
            return CustomEncodableValue(FieldPathValue::documentId());
        case FieldPathType:
            return readFieldPath(reader);
        case NaNType:
            return CustomEncodableValue(NonFiniteDouble{std::numeric_limits<double>::quiet_NaN()});
        case PositiveInfinityType:
            return CustomEncodableValue(NonFiniteDouble{std::numeric_limits<double>::infinity()});
        case NegativeInfinityType:
            return CustomEncodableValue(NonFiniteDouble{-std::numeric_limits<double>::infinity()});
        case FirestoreInstanceType:
            return readDatabaseInstance(reader);
        case SettingsType: {
            const EncodableValue map = readValue(reader);
            const EncodableMap* entries = map.ifMap();
            if (!entries) fail(QStringLiteral("settings need a map"));
            return CustomEncodableValue(settingsFromMap(*entries));
        }
        case QueryType:
            // Queries are decoded on the app's side only. On the host the type goes to the
            // standard reader with its payload still unread, and the same holds for vectors.
            if (_side == WireSide::Host) break;
            return readQuery(reader);
        case VectorType:
            if (_side == WireSide::Host) break;
            return readVector(reader);
        default:
            break;
    }
    return StandardCodecSerializer::readValueOfType(type, reader);
}

// ---- FirebaseFirestoreHostApiCodecSerializer ----

namespace {

// Writes the value if it holds an E and reports whether it did; otherwise the writer is left
// alone, so attempts can be chained. The ordinal's width depends on the side: ordinal 2 takes six
// bytes from the host (type, Int32 tag, four of data) and ten from the app (type, Int64 tag, eight
// of data).
template <typename E>
bool writeEnum(const CustomEncodableValue& custom, std::uint8_t type, WireSide side, ByteWriter& writer) {
    const E* value = custom.get<E>();
    if (!value) return false;
    writer.writeByte(type);
    const auto ordinal = static_cast<std::int32_t>(*value);
    if (side == WireSide::Host) {
        writer.writeByte(engine::StandardCodecSerializer::Int32);
        writer.writeInt32(ordinal);
    } else {
        writeInt64Value(ordinal, writer);
    }
    return true;
}

// Does the same for a record, whose payload is its field list. The list goes through the full
// codec passed in, because a field may itself be an enumeration or a record and needs its own type
// byte.
template <typename R>
bool writeRecord(const CustomEncodableValue& custom, std::uint8_t type,
                 const FirebaseFirestoreHostApiCodecSerializer& codec, ByteWriter& writer) {
    const R* record = custom.get<R>();
    if (!record) return false;
    writer.writeByte(type);
    codec.writeValue(EncodableValue(record->toList()), writer);
    return true;
}

template <typename E>
EncodableValue readEnum(const EncodableValue& payload) {
    // A null payload yields a plain null value, not an enumeration, so code that receives it must
    // allow for both.
    if (payload.isNull()) return EncodableValue();
    // Takes either width, as the host sends ordinals in 32 bits and the app in 64.
    const std::optional<std::int64_t> ordinal = payload.integer();
    if (!ordinal) fail(QStringLiteral("an enumeration needs an integer ordinal"));
    // Compared while still 64-bit, before the cast could cut anything off. With three values, 0 to
    // 2 pass while -1 and 3 fail.
    if (*ordinal < 0 || *ordinal >= enumValueCount<E>()) fail(QStringLiteral("enumeration ordinal out of range"));
    return CustomEncodableValue(static_cast<E>(*ordinal));
}

// Turns an already decoded payload into an R. Unlike readEnum it does not let null through:
// whatever is not a list fails, and fromList then takes over the fields.
template <typename R>
EncodableValue readRecord(const EncodableValue& payload) {
    const EncodableList* fields = payload.ifList();
    if (!fields) fail(QStringLiteral("a record needs a list"));
    return CustomEncodableValue(R::fromList(*fields));
}

}  // namespace

void FirebaseFirestoreHostApiCodecSerializer::writeValue(const EncodableValue& value, ByteWriter& writer) const {
    const CustomEncodableValue* c = value.ifCustom();
    // Plain values need none of the type tests below and go straight to the lower layer.
    if (!c) return FirestoreCodec::writeValue(value, writer);
    const WireSide s = side();
    // The chain stops at the first match, and a custom value holds a single type, so one attempt
    // at most writes anything. A new enumeration or record needs an entry here and a case in
    // readValueOfType.
    const bool written =
        writeEnum<DocumentChangeType>(*c, DocumentChangeTypeType, s, writer) ||
        writeEnum<Source>(*c, SourceType, s, writer) ||
        writeEnum<ListenSource>(*c, ListenSourceType, s, writer) ||
        writeEnum<ServerTimestampBehavior>(*c, ServerTimestampBehaviorType, s, writer) ||
        writeEnum<AggregateSource>(*c, AggregateSourceType, s, writer) ||
        writeEnum<PersistenceCacheIndexManagerRequestEnum>(*c, PersistenceCacheIndexManagerRequestType, s, writer) ||
        writeEnum<InternalTransactionResult>(*c, InternalTransactionResultType, s, writer) ||
        writeEnum<InternalTransactionType>(*c, InternalTransactionTypeType, s, writer) ||
        writeEnum<AggregateType>(*c, AggregateTypeType, s, writer) ||
        writeRecord<InternalFirebaseSettings>(*c, InternalFirebaseSettingsType, *this, writer) ||
        writeRecord<FirestoreAppMessage>(*c, FirestoreAppMessageType, *this, writer) ||
        writeRecord<InternalSnapshotMetadata>(*c, InternalSnapshotMetadataType, *this, writer) ||
        writeRecord<InternalDocumentSnapshot>(*c, InternalDocumentSnapshotType, *this, writer) ||
        writeRecord<InternalDocumentChange>(*c, InternalDocumentChangeType, *this, writer) ||
        writeRecord<InternalQuerySnapshot>(*c, InternalQuerySnapshotType, *this, writer) ||
        writeRecord<InternalPipelineResult>(*c, InternalPipelineResultType, *this, writer) ||
        writeRecord<InternalPipelineSnapshot>(*c, InternalPipelineSnapshotType, *this, writer) ||
        writeRecord<InternalGetOptions>(*c, InternalGetOptionsType, *this, writer) ||
        writeRecord<InternalDocumentOption>(*c, InternalDocumentOptionType, *this, writer) ||
        writeRecord<InternalTransactionCommand>(*c, InternalTransactionCommandType, *this, writer) ||
        writeRecord<DocumentReferenceRequest>(*c, DocumentReferenceRequestType, *this, writer) ||
        writeRecord<InternalQueryParameters>(*c, InternalQueryParametersType, *this, writer) ||
        writeRecord<AggregateQuery>(*c, AggregateQueryType, *this, writer) ||
        writeRecord<AggregateQueryResponse>(*c, AggregateQueryResponseType, *this, writer);
    // Document values, such as a timestamp inside a record's field list, arrive here after all the
    // tests above have failed.
    if (!written) FirestoreCodec::writeValue(value, writer);
}

EncodableValue FirebaseFirestoreHostApiCodecSerializer::readValueOfType(std::uint8_t type, ByteReader& reader) const {
    // Relies on the type bytes of the enumerations and records forming one unbroken range between
    // these two constants. Everything outside it belongs to the lower layer.
    if (type < DocumentChangeTypeType || type > AggregateQueryResponseType)
        return FirestoreCodec::readValueOfType(type, reader);
    // Read once for all cases, since each of these types has a single value as payload. Nested
    // values are thus decoded before the record around them is built.
    const EncodableValue payload = readValue(reader);
    switch (type) {
        case DocumentChangeTypeType: return readEnum<DocumentChangeType>(payload);
        case SourceType: return readEnum<Source>(payload);
        case ListenSourceType: return readEnum<ListenSource>(payload);
        case ServerTimestampBehaviorType: return readEnum<ServerTimestampBehavior>(payload);
        case AggregateSourceType: return readEnum<AggregateSource>(payload);
        case PersistenceCacheIndexManagerRequestType: return readEnum<PersistenceCacheIndexManagerRequestEnum>(payload);
        case InternalTransactionResultType: return readEnum<InternalTransactionResult>(payload);
        case InternalTransactionTypeType: return readEnum<InternalTransactionType>(payload);
        case AggregateTypeType: return readEnum<AggregateType>(payload);
        case InternalFirebaseSettingsType: return readRecord<InternalFirebaseSettings>(payload);
        case FirestoreAppMessageType: return readRecord<FirestoreAppMessage>(payload);
        case InternalSnapshotMetadataType: return readRecord<InternalSnapshotMetadata>(payload);
        case InternalDocumentSnapshotType: return readRecord<InternalDocumentSnapshot>(payload);
        case InternalDocumentChangeType: return readRecord<InternalDocumentChange>(payload);
        case InternalQuerySnapshotType: return readRecord<InternalQuerySnapshot>(payload);
        case InternalPipelineResultType: return readRecord<InternalPipelineResult>(payload);
        case InternalPipelineSnapshotType: return readRecord<InternalPipelineSnapshot>(payload);
        case InternalGetOptionsType: return readRecord<InternalGetOptions>(payload);
        case InternalDocumentOptionType: return readRecord<InternalDocumentOption>(payload);
        case InternalTransactionCommandType: return readRecord<InternalTransactionCommand>(payload);
        case DocumentReferenceRequestType: return readRecord<DocumentReferenceRequest>(payload);
        case InternalQueryParametersType: return readRecord<InternalQueryParameters>(payload);
        case AggregateQueryType: return readRecord<AggregateQuery>(payload);
        // The range check leaves only AggregateQueryResponseType for this branch. A type added
        // inside the range without its own case would also land here and be decoded as the wrong
        // record.
        default: return readRecord<AggregateQueryResponse>(payload);
    }
}

// Both serializers are created on the first call, whichever side is asked for, and C++ guards that
// initialisation against concurrent callers. The message and method codecs below share these two
// objects.
std::shared_ptr<const FirebaseFirestoreHostApiCodecSerializer> FirebaseFirestoreHostApiCodecSerializer::instance(
    WireSide side) {
    // Stateless and immutable: one per end for the whole process.
    static const auto host = std::make_shared<const FirebaseFirestoreHostApiCodecSerializer>(WireSide::Host);
    static const auto app = std::make_shared<const FirebaseFirestoreHostApiCodecSerializer>(WireSide::App);
    return side == WireSide::Host ? host : app;
}

// Gives the codec for request channels and their answers. The side is the end that is running the
// code, not the one it talks to. The reference points at a static object, so callers may keep it.
const engine::StandardMessageCodec& firestoreMessageCodec(WireSide side) {
    static const engine::StandardMessageCodec host(FirebaseFirestoreHostApiCodecSerializer::instance(WireSide::Host));
    static const engine::StandardMessageCodec app(FirebaseFirestoreHostApiCodecSerializer::instance(WireSide::App));
    return side == WireSide::Host ? host : app;
}

// Gives the codec for the event channels. It is built on the same serializers as the message
// codec, so a snapshot has the same bytes in an event as in an answer.
const engine::StandardMethodCodec& firestoreMethodCodec(WireSide side) {
    static const engine::StandardMethodCodec host(FirebaseFirestoreHostApiCodecSerializer::instance(WireSide::Host));
    static const engine::StandardMethodCodec app(FirebaseFirestoreHostApiCodecSerializer::instance(WireSide::App));
    return side == WireSide::Host ? host : app;
}

}  // namespace cloud_wire
