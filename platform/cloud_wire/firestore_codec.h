#pragma once

// The codec of the document-database channels, shared by the host's bridge
// and the app's channel delegate so both write and read the same bytes.
//
// FirestoreCodec: document values beyond the standard kinds, as custom values
// holding the structs of firestore_values.h (multi-byte numbers little-endian):
//   180 date-time        int64 milliseconds since the epoch
//   181 geo point        fill to a multiple of 8 (from the message start), two doubles
//   182 reference        host: three strings (app name, path, database id);
//                        app: the database instance (196), then the path string
//   183 bytes            size, raw bytes
//   184 / 185            array union / remove: one standard list of document values
//   186 / 187            delete field / server timestamp: no payload
//   188 timestamp        int64 seconds, int32 nanoseconds
//   189 / 190            increment by a double / by an integer (32 or 64 bits)
//   191 / 192            document-id field path / field path: size, then that many strings
//   193 / 194 / 195      NaN / +infinity / -infinity (a NonFiniteDouble; finite doubles are standard)
//   196 database         app name, database id (strings), settings (198)
//   197 query            one standard map (app only)
//   198 settings         one standard map: persistenceEnabled, host, sslEnabled,
//                        cacheSizeBytes (and three web-only keys, written as null)
//   199 vector           one standard list of doubles (app only)
//
// FirebaseFirestoreHostApiCodecSerializer adds the enumerations (129 to 137:
// the ordinal) and records (138 to 152: the list of fields) of
// firestore_messages.h.
//
// The two ends differ in what they write: the host writes enumeration
// ordinals as 32-bit integers and references as three strings; the app writes
// ordinals as 64-bit integers and references with their database instance.
// Both read either width and either reference layout. The host refuses 197
// and 199, which only the app writes.
//
// A payload that does not fit (wrong kind, timestamp out of range, settings
// key that is not a string, ...) fails the decoding of the whole message.

#include "platform/cloud_wire/firestore_messages.h"
#include "platform/cloud_wire/firestore_values.h"
#include "platform/engine/standard_codec.h"

#include <memory>

namespace cloud_wire {

enum class WireSide { Host, App };

class FirestoreCodec : public engine::StandardCodecSerializer {
public:
    enum ValueType : std::uint8_t {
        DateTimeType = 180,
        GeoPointType = 181,
        DocumentReferenceType = 182,
        BytesType = 183,
        ArrayUnionType = 184,
        ArrayRemoveType = 185,
        DeleteType = 186,
        ServerTimestampType = 187,
        TimestampType = 188,
        IncrementDoubleType = 189,
        IncrementIntegerType = 190,
        DocumentIdType = 191,
        FieldPathType = 192,
        NaNType = 193,
        PositiveInfinityType = 194,
        NegativeInfinityType = 195,
        FirestoreInstanceType = 196,
        QueryType = 197,
        SettingsType = 198,
        VectorType = 199,
    };

    explicit FirestoreCodec(WireSide side) : _side(side) {}
    WireSide side() const { return _side; }

    void writeValue(const engine::EncodableValue& value, engine::ByteWriter& writer) const override;
    engine::EncodableValue readValueOfType(std::uint8_t type, engine::ByteReader& reader) const override;

    // The settings map (198) as the app writes it, and read back.
    static engine::EncodableMap settingsToMap(const SettingsValue& settings);
    // Throws engine::CodecError for a key that is not a string
    // ("Unsupported key type") or an entry of the wrong kind.
    static SettingsValue settingsFromMap(const engine::EncodableMap& map);

private:
    // False when the custom value is none of the document values.
    bool writeDocumentValue(const engine::CustomEncodableValue& custom, engine::ByteWriter& writer) const;
    // The larger document values read after their type byte; each throws
    // engine::CodecError for a payload of the wrong kind. Query and vector
    // values are read as such on the app's side only.
    engine::EncodableValue readDocumentReference(engine::ByteReader& reader) const;
    engine::EncodableValue readFieldPath(engine::ByteReader& reader) const;
    engine::EncodableValue readDatabaseInstance(engine::ByteReader& reader) const;
    engine::EncodableValue readQuery(engine::ByteReader& reader) const;
    engine::EncodableValue readVector(engine::ByteReader& reader) const;

    WireSide _side;
};

class FirebaseFirestoreHostApiCodecSerializer : public FirestoreCodec {
public:
    enum MessageType : std::uint8_t {
        DocumentChangeTypeType = 129,
        SourceType = 130,
        ListenSourceType = 131,
        ServerTimestampBehaviorType = 132,
        AggregateSourceType = 133,
        PersistenceCacheIndexManagerRequestType = 134,
        InternalTransactionResultType = 135,
        InternalTransactionTypeType = 136,
        AggregateTypeType = 137,
        InternalFirebaseSettingsType = 138,
        FirestoreAppMessageType = 139,
        InternalSnapshotMetadataType = 140,
        InternalDocumentSnapshotType = 141,
        InternalDocumentChangeType = 142,
        InternalQuerySnapshotType = 143,
        InternalPipelineResultType = 144,
        InternalPipelineSnapshotType = 145,
        InternalGetOptionsType = 146,
        InternalDocumentOptionType = 147,
        InternalTransactionCommandType = 148,
        DocumentReferenceRequestType = 149,
        InternalQueryParametersType = 150,
        AggregateQueryType = 151,
        AggregateQueryResponseType = 152,
    };

    using FirestoreCodec::FirestoreCodec;

    void writeValue(const engine::EncodableValue& value, engine::ByteWriter& writer) const override;
    engine::EncodableValue readValueOfType(std::uint8_t type, engine::ByteReader& reader) const override;

    // The shared, stateless serializer of one end (created once per process).
    static std::shared_ptr<const FirebaseFirestoreHostApiCodecSerializer> instance(WireSide side);
};

// The codecs of one end: messages on the request channels, method calls and
// envelopes on the event channels.
const engine::StandardMessageCodec& firestoreMessageCodec(WireSide side);
const engine::StandardMethodCodec& firestoreMethodCodec(WireSide side);

}  // namespace cloud_wire
