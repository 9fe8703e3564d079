#pragma once

#include "platform/runtime/date_time.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

namespace cloud_sdk {

class DocumentReference;
class FieldValue;
class Firestore;

// Seconds since the epoch and nanoseconds 0..999,999,999.
using Timestamp = rt::Timestamp;

struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// A path to a field inside a document: its segments, outermost first.
// documentId() is the special path that names the document's id.
class FieldPath {
public:
    FieldPath() = default;
    FieldPath(std::initializer_list<QString> segments) : _segments(segments) {}
    explicit FieldPath(QStringList segments) : _segments(std::move(segments)) {}
    explicit FieldPath(const std::vector<QString>& segments);

    static FieldPath documentId();
    // "a.b.c" -> [a, b, c]. Throws InvalidArgumentError on an empty segment.
    static FieldPath fromDotSeparated(const QString& path);

    bool isDocumentId() const;
    bool isEmpty() const { return _segments.isEmpty(); }
    qsizetype size() const { return _segments.size(); }
    const QStringList& segments() const { return _segments; }
    const QString& operator[](qsizetype i) const { return _segments[i]; }
    bool isPrefixOf(const FieldPath& other) const;
    FieldPath child(const QString& segment) const;
    // Dotted form; segments that are not plain identifiers are quoted with backticks.
    QString toString() const;

    friend bool operator==(const FieldPath&, const FieldPath&) = default;
    friend bool operator<(const FieldPath& a, const FieldPath& b);

private:
    QStringList _segments;
};

inline size_t qHash(const FieldPath& path, size_t seed = 0) { return qHash(path.segments(), seed); }

using MapFieldValue = std::map<QString, FieldValue>;
using MapFieldPathValue = std::map<FieldPath, FieldValue>;

// A value stored in (or written to) a document field. Integers and doubles are
// distinct types; timestamps keep nanoseconds. The write-only kinds (Delete ..
// IncrementDouble) are instructions for a write and never come back from a read.
// Copies share their storage, so passing values around is cheap.
class FieldValue {
public:
    enum class Type {
        Null,
        Boolean,
        Integer,
        Double,
        Timestamp,
        String,
        Blob,
        Reference,
        GeoPoint,
        Array,
        Map,
        Delete,
        ServerTimestamp,
        ArrayUnion,
        ArrayRemove,
        IncrementInteger,
        IncrementDouble,
    };

    FieldValue();  // null

    static FieldValue null() { return {}; }
    static FieldValue fromBool(bool value);
    static FieldValue fromInt(std::int64_t value);
    static FieldValue fromDouble(double value);
    static FieldValue fromTimestamp(Timestamp value);
    static FieldValue fromString(QString value);
    static FieldValue fromBlob(QByteArray value);
    static FieldValue fromReference(const DocumentReference& value);
    static FieldValue fromGeoPoint(GeoPoint value);
    static FieldValue fromArray(std::vector<FieldValue> values);
    static FieldValue fromMap(MapFieldValue values);

    // Removes the field (update, or set with merge).
    static FieldValue deleteField();
    // The commit time of the write.
    static FieldValue serverTimestamp();
    // Appends the elements not yet present / removes every equal element.
    static FieldValue arrayUnion(std::vector<FieldValue> elements);
    static FieldValue arrayRemove(std::vector<FieldValue> elements);
    // Adds to a number; an integer stays an integer unless a double is involved.
    static FieldValue increment(std::int64_t by);
    static FieldValue increment(double by);

    Type type() const { return _type; }
    bool isNull() const { return _type == Type::Null; }
    bool isBool() const { return _type == Type::Boolean; }
    bool isInt() const { return _type == Type::Integer; }
    bool isDouble() const { return _type == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isTimestamp() const { return _type == Type::Timestamp; }
    bool isString() const { return _type == Type::String; }
    bool isBlob() const { return _type == Type::Blob; }
    bool isReference() const { return _type == Type::Reference; }
    bool isGeoPoint() const { return _type == Type::GeoPoint; }
    bool isArray() const { return _type == Type::Array; }
    bool isMap() const { return _type == Type::Map; }
    bool isSentinel() const { return _type >= Type::Delete; }

    // Typed access; each returns a neutral value (false, 0, empty) for another type.
    bool asBool() const;
    std::int64_t asInt() const;        // Integer and IncrementInteger
    double asDouble() const;           // Double and IncrementDouble
    Timestamp asTimestamp() const;
    QString asString() const;
    QByteArray asBlob() const;
    GeoPoint asGeoPoint() const;
    DocumentReference asReference() const;  // an invalid reference when not bound to a database
    QString referencePath() const;          // the referenced document's path
    QString referenceDatabaseId() const;
    const std::vector<FieldValue>& asArray() const;  // Array, ArrayUnion, ArrayRemove
    const MapFieldValue& asMap() const;

    // Type name for messages ("integer", "map", "server timestamp", ...).
    static const char* typeName(Type type);
    const char* typeName() const { return typeName(_type); }
    // A readable rendering for logs and test failures.
    QString toString() const;

    // Structural equality: same type and same content (1 != 1.0; NaN == NaN).
    friend bool operator==(const FieldValue& a, const FieldValue& b);

    // Builds a reference without a database object (storage and tests).
    static FieldValue referenceTo(QString databaseId, QString path, std::shared_ptr<Firestore> firestore = nullptr);

private:
    struct Payload;
    Type _type = Type::Null;
    std::int32_t _nanos = 0;  // of a timestamp, whose seconds are in _int
    union {
        bool _bool;
        std::int64_t _int;
        double _double;
        GeoPoint _geo;
    };
    std::shared_ptr<const Payload> _payload;  // text, bytes, reference, array, map
};

}  // namespace cloud_sdk
