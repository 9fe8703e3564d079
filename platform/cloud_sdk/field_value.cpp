/*
 * Implements field paths and the tagged value type held in document fields. The type tag decides
 * which storage is meaningful: small values sit in a union inside the object, while text, bytes,
 * references, arrays and maps sit in a shared, constant payload. The factories set tag and storage
 * together, and the accessors check the tag before they read, so the two must never disagree.
 * Write instructions such as array union or increment reuse the storage of the plain array or
 * number and differ just in the tag.
 */
#include "platform/cloud_sdk/field_value.h"

#include "platform/cloud_sdk/errors.h"
#include "platform/cloud_sdk/firestore.h"

#include <cmath>
#include <variant>

namespace cloud_sdk {

// ---- FieldPath --------------------------------------------------------------

namespace {
// isDocumentId() accepts this name only as the sole segment; inside a longer path it is an
// ordinary segment.
const QString kDocumentIdSegment = QStringLiteral("__name__");

// Decides whether toString() may print a segment unquoted. ASCII letters and '_' are accepted at
// each position, digits only after the first: "a1" passes, "1a" and the empty string do not.
bool isPlainIdentifier(const QString& segment) {
    if (segment.isEmpty()) return false;
    for (qsizetype i = 0; i < segment.size(); ++i) {
        const QChar c = segment[i];
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!letter && !(digit && i > 0)) return false;
    }
    return true;
}
}  // namespace

FieldPath::FieldPath(const std::vector<QString>& segments) {
    _segments.reserve(static_cast<qsizetype>(segments.size()));
    for (const auto& s : segments) _segments.append(s);
}

// The braces select the initializer-list constructor, which yields a path of exactly one segment.
FieldPath FieldPath::documentId() { return FieldPath{kDocumentIdSegment}; }

// split() keeps empty parts, so "", ".a", "a." and "a..b" each produce an empty segment and throw.
// Backticks have no special meaning here: a segment that itself contains a dot has to be passed as
// a segment through a constructor or child().
FieldPath FieldPath::fromDotSeparated(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('.'));
    for (const auto& part : parts) {
        if (part.isEmpty())
            throw InvalidArgumentError(QStringLiteral("Invalid field path (%1). Paths must not be empty, begin with "
                                                      "'.', end with '.', or contain '..'")
                                           .arg(path));
    }
    return FieldPath(parts);
}

bool FieldPath::isDocumentId() const { return _segments.size() == 1 && _segments.front() == kDocumentIdSegment; }

// Equal paths count as prefixes of each other, and the empty path is a prefix of every path. [a]
// is a prefix of [a, b], but not of [ab], because whole segments are compared.
bool FieldPath::isPrefixOf(const FieldPath& other) const {
    if (_segments.size() > other._segments.size()) return false;
    for (qsizetype i = 0; i < _segments.size(); ++i)
        if (_segments[i] != other._segments[i]) return false;
    return true;
}

FieldPath FieldPath::child(const QString& segment) const {
    FieldPath result = *this;
    result._segments.append(segment);
    return result;
}

QString FieldPath::toString() const {
    QStringList parts;
    for (const auto& segment : _segments) {
        if (isPlainIdentifier(segment)) {
            parts.append(segment);
        } else {
            QString escaped = segment;
            // Backslashes are doubled first. In the other order, the backslashes added in front of
            // backticks would be doubled too. The segment a`b is printed as `a\`b`.
            escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('`'), QStringLiteral("\\`"));
            parts.append(QLatin1Char('`') + escaped + QLatin1Char('`'));
        }
    }
    return parts.join(QLatin1Char('.'));
}

// Orders by the first differing segment, then puts the shorter path first: a < a.b < b. This is
// the key order of MapFieldPathValue, so a parent path comes before its descendants when such a
// map is walked.
bool operator<(const FieldPath& a, const FieldPath& b) {
    const qsizetype n = std::min(a._segments.size(), b._segments.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int c = QString::compare(a._segments[i], b._segments[i]);
        if (c != 0) return c < 0;
    }
    return a._segments.size() < b._segments.size();
}

// ---- FieldValue -------------------------------------------------------------

namespace {
// The path and database id are kept beside the pointer so that a reference stays readable and
// comparable when firestore is null. A non-null pointer keeps the database object alive as long as
// the value.
struct ReferencePayload {
    QString databaseId;
    QString path;
    std::shared_ptr<Firestore> firestore;
};
}  // namespace

// Defined here because the variant holds containers of FieldValue, which is still incomplete
// inside its own class body. The active alternative has to match the type tag, since std::get
// throws on a mismatch.
struct FieldValue::Payload {
    std::variant<QString, QByteArray, ReferencePayload, std::vector<FieldValue>, MapFieldValue> v;
};

namespace {
// asArray() and asMap() return references, so their answer for a value of another type has to be
// an object that outlives the call.
const std::vector<FieldValue> kEmptyArray;
const MapFieldValue kEmptyMap;
}  // namespace

// Gives the union an active, defined member; the tag keeps its default, Null.
FieldValue::FieldValue() : _int(0) {}

FieldValue FieldValue::fromBool(bool value) {
    FieldValue f;
    f._type = Type::Boolean;
    f._bool = value;
    return f;
}

FieldValue FieldValue::fromInt(std::int64_t value) {
    FieldValue f;
    f._type = Type::Integer;
    f._int = value;
    return f;
}

FieldValue FieldValue::fromDouble(double value) {
    FieldValue f;
    f._type = Type::Double;
    f._double = value;
    return f;
}

// The seconds share _int with the integer types, which is harmless because asInt() checks the tag
// and returns 0 for a timestamp.
FieldValue FieldValue::fromTimestamp(Timestamp value) {
    FieldValue f;
    f._type = Type::Timestamp;
    f._int = value.seconds;
    f._nanos = value.nanoseconds;
    return f;
}

FieldValue FieldValue::fromString(QString value) {
    FieldValue f;
    f._type = Type::String;
    f._payload = std::make_shared<const Payload>(Payload{std::move(value)});
    return f;
}

FieldValue FieldValue::fromBlob(QByteArray value) {
    FieldValue f;
    f._type = Type::Blob;
    f._payload = std::make_shared<const Payload>(Payload{std::move(value)});
    return f;
}

// An invalid reference turns into a null value, not into a Reference with an empty path.
FieldValue FieldValue::fromReference(const DocumentReference& value) {
    if (!value.isValid()) return {};
    return referenceTo(value.firestore()->databaseId(), value.path(), value.firestore());
}

// The path is stored unchecked. Without a database, referencePath() and referenceDatabaseId()
// still work, while asReference() returns an invalid reference.
FieldValue FieldValue::referenceTo(QString databaseId, QString path, std::shared_ptr<Firestore> firestore) {
    FieldValue f;
    f._type = Type::Reference;
    f._payload = std::make_shared<const Payload>(
        Payload{ReferencePayload{std::move(databaseId), std::move(path), std::move(firestore)}});
    return f;
}

FieldValue FieldValue::fromGeoPoint(GeoPoint value) {
    FieldValue f;
    f._type = Type::GeoPoint;
    f._geo = value;
    return f;
}

FieldValue FieldValue::fromArray(std::vector<FieldValue> values) {
    FieldValue f;
    f._type = Type::Array;
    f._payload = std::make_shared<const Payload>(Payload{std::move(values)});
    return f;
}

FieldValue FieldValue::fromMap(MapFieldValue values) {
    FieldValue f;
    f._type = Type::Map;
    f._payload = std::make_shared<const Payload>(Payload{std::move(values)});
    return f;
}

FieldValue FieldValue::deleteField() {
    FieldValue f;
    f._type = Type::Delete;
    return f;
}

FieldValue FieldValue::serverTimestamp() {
    FieldValue f;
    f._type = Type::ServerTimestamp;
    return f;
}

// Retagging after fromArray() leaves the vector in the payload, where asArray() expects it for all
// three array kinds. isArray() is false for the result.
FieldValue FieldValue::arrayUnion(std::vector<FieldValue> elements) {
    FieldValue f = fromArray(std::move(elements));
    f._type = Type::ArrayUnion;
    return f;
}

FieldValue FieldValue::arrayRemove(std::vector<FieldValue> elements) {
    FieldValue f = fromArray(std::move(elements));
    f._type = Type::ArrayRemove;
    return f;
}

// The amount is read back through asInt(), which accepts this tag as well; isInt() and isNumber()
// stay false, so an increment is not mistaken for a stored number.
FieldValue FieldValue::increment(std::int64_t by) {
    FieldValue f = fromInt(by);
    f._type = Type::IncrementInteger;
    return f;
}

FieldValue FieldValue::increment(double by) {
    FieldValue f = fromDouble(by);
    f._type = Type::IncrementDouble;
    return f;
}

// A stored false and a value of another type give the same answer; isBool() tells them apart.
bool FieldValue::asBool() const { return _type == Type::Boolean && _bool; }

std::int64_t FieldValue::asInt() const {
    return (_type == Type::Integer || _type == Type::IncrementInteger) ? _int : 0;
}

double FieldValue::asDouble() const { return (_type == Type::Double || _type == Type::IncrementDouble) ? _double : 0.0; }

Timestamp FieldValue::asTimestamp() const {
    if (_type != Type::Timestamp) return {};
    return Timestamp{_int, _nanos};
}

QString FieldValue::asString() const {
    if (_type != Type::String) return {};
    return std::get<QString>(_payload->v);
}

QByteArray FieldValue::asBlob() const {
    if (_type != Type::Blob) return {};
    return std::get<QByteArray>(_payload->v);
}

GeoPoint FieldValue::asGeoPoint() const { return _type == Type::GeoPoint ? _geo : GeoPoint{}; }

// Goes through Firestore::document(), which checks the path again and throws InvalidArgumentError
// if referenceTo() was given a malformed one.
DocumentReference FieldValue::asReference() const {
    if (_type != Type::Reference) return {};
    const auto& ref = std::get<ReferencePayload>(_payload->v);
    if (!ref.firestore) return {};
    return ref.firestore->document(ref.path);
}

QString FieldValue::referencePath() const {
    return _type == Type::Reference ? std::get<ReferencePayload>(_payload->v).path : QString();
}

QString FieldValue::referenceDatabaseId() const {
    return _type == Type::Reference ? std::get<ReferencePayload>(_payload->v).databaseId : QString();
}

// The reference points into the shared payload and stays valid only while some FieldValue still
// holds that payload. Don't keep it beyond the life of a temporary value.
const std::vector<FieldValue>& FieldValue::asArray() const {
    if (_type == Type::Array || _type == Type::ArrayUnion || _type == Type::ArrayRemove)
        return std::get<std::vector<FieldValue>>(_payload->v);
    return kEmptyArray;
}

const MapFieldValue& FieldValue::asMap() const {
    return _type == Type::Map ? std::get<MapFieldValue>(_payload->v) : kEmptyMap;
}

// There is no default case, so compilers that check enum switches can warn when a new type is
// added without a name. The final return covers numbers outside the enum.
const char* FieldValue::typeName(Type type) {
    switch (type) {
    case Type::Null: return "null";
    case Type::Boolean: return "boolean";
    case Type::Integer: return "integer";
    case Type::Double: return "double";
    case Type::Timestamp: return "timestamp";
    case Type::String: return "string";
    case Type::Blob: return "blob";
    case Type::Reference: return "reference";
    case Type::GeoPoint: return "geo point";
    case Type::Array: return "array";
    case Type::Map: return "map";
    case Type::Delete: return "delete";
    case Type::ServerTimestamp: return "server timestamp";
    case Type::ArrayUnion: return "array union";
    case Type::ArrayRemove: return "array remove";
    case Type::IncrementInteger: return "integer increment";
    case Type::IncrementDouble: return "double increment";
    }
    return "unknown";
}

// Nested arrays and maps are rendered recursively. Quotes inside strings are not escaped, so the
// text is for reading and cannot be parsed back reliably.
QString FieldValue::toString() const {
    auto listText = [](const std::vector<FieldValue>& values) {
        QStringList parts;
        for (const auto& v : values) parts.append(v.toString());
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    };
    switch (_type) {
    case Type::Null: return QStringLiteral("null");
    case Type::Boolean: return _bool ? QStringLiteral("true") : QStringLiteral("false");
    case Type::Integer: return QString::number(_int);
    case Type::Double: {
        // Seventeen significant digits are enough to identify a double exactly, so 0.1 prints as
        // 0.10000000000000001. A result that looks like an integer gets ".0", which keeps 1.0
        // distinct from the integer 1; "1e+20", inf and nan are left as they are.
        QString text = QString::number(_double, 'g', 17);
        if (std::isfinite(_double) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    }
    case Type::Timestamp: return QStringLiteral("Timestamp(%1, %2)").arg(_int).arg(_nanos);
    case Type::String: return QLatin1Char('"') + asString() + QLatin1Char('"');
    case Type::Blob: return QStringLiteral("Blob(%1)").arg(QString::fromLatin1(asBlob().toHex()));
    case Type::Reference: return QStringLiteral("Reference(%1)").arg(referencePath());
    case Type::GeoPoint: return QStringLiteral("GeoPoint(%1, %2)").arg(_geo.latitude).arg(_geo.longitude);
    case Type::Array: return listText(asArray());
    case Type::Map: {
        QStringList parts;
        for (const auto& [key, value] : asMap()) parts.append(key + QStringLiteral(": ") + value.toString());
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Type::Delete: return QStringLiteral("FieldValue.delete()");
    case Type::ServerTimestamp: return QStringLiteral("FieldValue.serverTimestamp()");
    case Type::ArrayUnion: return QStringLiteral("FieldValue.arrayUnion(%1)").arg(listText(asArray()));
    case Type::ArrayRemove: return QStringLiteral("FieldValue.arrayRemove(%1)").arg(listText(asArray()));
    case Type::IncrementInteger: return QStringLiteral("FieldValue.increment(%1)").arg(_int);
    case Type::IncrementDouble: return QStringLiteral("FieldValue.increment(%1)").arg(_double);
    }
    return {};
}

bool operator==(const FieldValue& a, const FieldValue& b) {
    using Type = FieldValue::Type;
    // Comparing tags first makes integer 1 differ from double 1.0, and from an increment by 1 with
    // the same stored number. It also guarantees that both sides use the same storage below.
    if (a._type != b._type) return false;
    switch (a._type) {
    case Type::Null:
    case Type::Delete:
    case Type::ServerTimestamp: return true;
    case Type::Boolean: return a._bool == b._bool;
    case Type::Integer:
    case Type::IncrementInteger: return a._int == b._int;
    case Type::Double:
    case Type::IncrementDouble:
        // The plain comparison treats 0.0 and -0.0 as equal; NaN needs its own test because it
        // never equals itself.
        return a._double == b._double || (std::isnan(a._double) && std::isnan(b._double));
    case Type::Timestamp: return a._int == b._int && a._nanos == b._nanos;
    case Type::GeoPoint: return a._geo == b._geo;
    case Type::String: return a.asString() == b.asString();
    case Type::Blob: return a.asBlob() == b.asBlob();
    case Type::Reference:
        // The database object is ignored, so a bound and an unbound reference to the same document
        // are equal.
        return a.referencePath() == b.referencePath() && a.referenceDatabaseId() == b.referenceDatabaseId();
    case Type::Array:
    case Type::ArrayUnion:
    // Elements are compared in order and recursively; even for union and remove, [1, 2] differs
    // from [2, 1].
    case Type::ArrayRemove: return a.asArray() == b.asArray();
    case Type::Map: return a.asMap() == b.asMap();
    }
    return false;
}

}  // namespace cloud_sdk
