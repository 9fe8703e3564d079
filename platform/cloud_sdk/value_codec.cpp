/*
 * Turns a document's fields into a compact byte string and reads them back, whole or one field at
 * a time. The writers append to a single buffer, where arrays and maps carry their own byte
 * length, filled in once the contents are written. Reader walks the same layout with a bounded
 * cursor, so that length lets it hop over a container without looking inside. The decoding, lookup
 * and checking functions share this Reader, and damage they run into surfaces as one exception
 * type. A change to the layout has to be made alike in putValue, skipValue, check and value.
 */
#include "platform/cloud_sdk/value_codec.h"

#include "platform/runtime/errors.h"

#include <cstring>

namespace cloud_sdk::detail::codec {

namespace {

// The first byte of an encoded document; decoding, lookup and checking refuse bytes that start
// with anything else.
constexpr char kFormat = 1;

// These numbers are part of the encoded bytes, so renumbering one would make existing documents
// read as other types. Null and the two booleans are complete in the tag alone, with no payload
// after it.
enum Tag : unsigned char {
    kNull = 0,
    kFalse = 1,
    kTrue = 2,
    kInt = 3,
    kDouble = 4,
    kTimestamp = 5,
    kString = 6,
    kBlob = 7,
    kReference = 8,
    kGeoPoint = 9,
    kArray = 10,
    kMap = 11,
};

// Deeper than the cloud lets anyone write (20 levels), so only damage trips it.
constexpr int kMaxReadDepth = 100;

// isWellFormed catches exactly this exception type to answer false, so damage reported with
// another type would escape it.
[[noreturn]] void malformed() { throw rt::FormatException(QStringLiteral("Malformed stored document")); }

// ---- writing ----

void putFixed(QByteArray& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), static_cast<qsizetype>(n)); }

// Lowest byte first whatever the machine's byte order: 258 becomes 02 01 followed by six zero
// bytes.
void putU64(QByteArray& out, std::uint64_t v) {
    char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, 8);
}

// Overwrites four bytes that must already be in the buffer; it doesn't grow it.
void putU32At(QByteArray& out, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Seven bits a byte, lowest group first, with the high bit set while more follow. 300 gives AC 02:
// 300 & 0x7F is 2C, plus the high bit AC, and 300 >> 7 is 2. Values below 128 take one byte.
void putVarint(QByteArray& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

void putBytes(QByteArray& out, const QByteArray& bytes) {
    putVarint(out, static_cast<std::uint64_t>(bytes.size()));
    out.append(bytes);
}

// Copies the bit pattern, so negative zero and NaN bits are written unchanged.
void putDouble(QByteArray& out, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    putU64(out, bits);
}

void putValue(QByteArray& out, const FieldValue& value);

// Layout: a 4-byte length, the entry count, then key and value pairs. The length covers the count
// but not itself, so an empty map is 01 00 00 00 00, and a map of "a" to true is 04 00 00 00 01 01
// 61 02. The kMap tag is left to the caller because a document's outermost map has none.
void putMapBody(QByteArray& out, const MapFieldValue& map) {
    const qsizetype lengthAt = out.size();
    // Holds the place of the length, which is known only after the entries are written.
    out.append(4, '\0');
    const qsizetype start = out.size();
    putVarint(out, map.size());
    for (const auto& [key, v] : map) {
        putBytes(out, key.toUtf8());
        putValue(out, v);
    }
    putU32At(out, lengthAt, static_cast<std::uint32_t>(out.size() - start));
}

// Writes the tag, then the payload. On a type that can't be stored it throws with the buffer
// partly filled, so the buffer must then be dropped, as happens to encodeDocument's local one.
void putValue(QByteArray& out, const FieldValue& value) {
    using T = FieldValue::Type;
    switch (value.type()) {
    case T::Null: out.append(char(kNull)); return;
    case T::Boolean: out.append(char(value.asBool() ? kTrue : kFalse)); return;
    case T::Integer:
        out.append(char(kInt));
        putU64(out, static_cast<std::uint64_t>(value.asInt()));
        return;
    case T::Double:
        out.append(char(kDouble));
        putDouble(out, value.asDouble());
        return;
    case T::Timestamp: {
        out.append(char(kTimestamp));
        const Timestamp t = value.asTimestamp();
        // Eight bytes of seconds and four of nanoseconds make the 12 that skipValue steps over.
        putU64(out, static_cast<std::uint64_t>(t.seconds));
        const auto nanos = static_cast<std::uint32_t>(t.nanoseconds);
        char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((nanos >> (8 * i)) & 0xFF);
        putFixed(out, b, 4);
        return;
    }
    case T::String:
        out.append(char(kString));
        putBytes(out, value.asString().toUtf8());
        return;
    case T::Blob:
        out.append(char(kBlob));
        putBytes(out, value.asBlob());
        return;
    case T::Reference:
        out.append(char(kReference));
        putBytes(out, value.referenceDatabaseId().toUtf8());
        putBytes(out, value.referencePath().toUtf8());
        return;
    case T::GeoPoint:
        out.append(char(kGeoPoint));
        putDouble(out, value.asGeoPoint().latitude);
        putDouble(out, value.asGeoPoint().longitude);
        return;
    case T::Array: {
        out.append(char(kArray));
        // The same shape as a map body, without keys, so skipValue can treat both alike.
        const qsizetype lengthAt = out.size();
        out.append(4, '\0');
        const qsizetype start = out.size();
        putVarint(out, value.asArray().size());
        for (const auto& v : value.asArray()) putValue(out, v);
        putU32At(out, lengthAt, static_cast<std::uint32_t>(out.size() - start));
        return;
    }
    case T::Map:
        out.append(char(kMap));
        putMapBody(out, value.asMap());
        return;
    default:
        // Write instructions are resolved before anything is stored.
        throw rt::StateError(QStringLiteral("A %1 cannot be stored").arg(QLatin1String(value.typeName())));
    }
}

// ---- reading ----

struct Reader {
    // The next unread byte and the end of what may be read. The Reader borrows the bytes, so they
    // must outlive it.
    const char* p;
    const char* end;

    // Compares with the bytes left instead of computing p + n, which could point beyond the
    // buffer. The test for negative n also catches a 32-bit length that doesn't fit a narrower
    // qsizetype.
    void need(qsizetype n) const {
        if (n < 0 || end - p < n) malformed();
    }
    unsigned char byte() {
        need(1);
        return static_cast<unsigned char>(*p++);
    }
    std::uint64_t u64() {
        need(8);
        std::uint64_t v = 0;
        // The step through unsigned char matters: a signed char of 0x80 or more would extend its
        // sign into the higher bits.
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        p += 8;
        return v;
    }
    std::uint32_t u32() {
        need(4);
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
        p += 4;
        return v;
    }
    // Accepts at most ten bytes (shifts 0 to 63); if the tenth still announces another, the input
    // is refused.
    std::uint64_t varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const unsigned char b = byte();
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        malformed();
    }
    double dbl() {
        const std::uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // A length-prefixed byte run; returns its start and advances past it.
    const char* run(qsizetype* size) {
        const std::uint64_t n = varint();
        // Compared while still unsigned, since a huge length cast first could turn negative and
        // pass as small.
        if (n > static_cast<std::uint64_t>(end - p)) malformed();
        *size = static_cast<qsizetype>(n);
        const char* start = p;
        p += n;
        return start;
    }
    QString text() {
        qsizetype n;
        const char* s = run(&n);
        return QString::fromUtf8(s, n);
    }

    // Trusts a container's length and jumps over it, so damage inside goes unnoticed here; check
    // looks deeper.
    void skipValue() {
        switch (byte()) {
        case kNull:
        case kFalse:
        case kTrue: return;
        case kInt:
        case kDouble: need(8); p += 8; return;
        case kTimestamp: need(12); p += 12; return;
        case kString:
        case kBlob: {
            qsizetype n;
            run(&n);
            return;
        }
        case kReference: {
            qsizetype n;
            run(&n);
            run(&n);
            return;
        }
        case kGeoPoint: need(16); p += 16; return;
        case kArray:
        case kMap: {
            const std::uint32_t n = u32();
            need(n);
            p += n;
            return;
        }
        default: malformed();
        }
    }

    // Walks one value as value() reads it, without building it.
    void check(int depth) {
        if (depth > kMaxReadDepth) malformed();
        const char* const start = p;
        const unsigned char tag = byte();
        if (tag != kArray && tag != kMap) {
            // Steps back because skipValue reads the tag itself.
            p = start;
            skipValue();
            return;
        }
        const std::uint32_t n = u32();
        need(n);
        // The inner reader can't leave the container's n bytes, and this one continues after them
        // however many the inner one uses.
        Reader inner{p, p + n};
        p += n;
        const std::uint64_t count = inner.varint();
        // An entry takes at least one byte, so a larger count is damage.
        if (count > static_cast<std::uint64_t>(n)) malformed();
        for (std::uint64_t i = 0; i < count; ++i) {
            if (tag == kMap) {
                qsizetype keySize;
                inner.run(&keySize);
            }
            inner.check(depth + 1);
        }
    }

    // With a binder, references are built by it, otherwise by referenceTo. Containers pass depth +
    // 1 down, so a damaged, endlessly nested input ends in malformed() instead of exhausting the
    // stack.
    FieldValue value(const ReferenceBinder& binder, int depth = 0) {
        if (depth > kMaxReadDepth) malformed();
        switch (byte()) {
        case kNull: return {};
        case kFalse: return FieldValue::fromBool(false);
        case kTrue: return FieldValue::fromBool(true);
        case kInt: return FieldValue::fromInt(static_cast<std::int64_t>(u64()));
        case kDouble: return FieldValue::fromDouble(dbl());
        case kTimestamp: {
            const auto seconds = static_cast<std::int64_t>(u64());
            const auto nanos = static_cast<std::int32_t>(u32());
            return FieldValue::fromTimestamp(Timestamp{seconds, nanos});
        }
        case kString: return FieldValue::fromString(text());
        case kBlob: {
            qsizetype n;
            const char* s = run(&n);
            return FieldValue::fromBlob(QByteArray(s, n));
        }
        case kReference: {
            // Read in separate statements because the order in which call arguments are evaluated
            // isn't fixed, and the database id comes first in the bytes.
            QString databaseId = text();
            QString path = text();
            if (binder) return binder(databaseId, path);
            return FieldValue::referenceTo(std::move(databaseId), std::move(path));
        }
        case kGeoPoint: {
            const double lat = dbl();
            const double lng = dbl();
            return FieldValue::fromGeoPoint(GeoPoint{lat, lng});
        }
        case kArray: {
            const std::uint32_t n = u32();
            need(n);
            Reader inner{p, p + n};
            p += n;
            const std::uint64_t count = inner.varint();
            if (count > static_cast<std::uint64_t>(n)) malformed();
            std::vector<FieldValue> values;
            // Only after the count is checked, or a damaged one could ask for an enormous
            // allocation.
            values.reserve(count);
            for (std::uint64_t i = 0; i < count; ++i) values.push_back(inner.value(binder, depth + 1));
            return FieldValue::fromArray(std::move(values));
        }
        case kMap: return FieldValue::fromMap(mapBody(binder, depth));
        default: malformed();
        }
    }

    MapFieldValue mapBody(const ReferenceBinder& binder, int depth) {
        const std::uint32_t n = u32();
        need(n);
        Reader inner{p, p + n};
        p += n;
        const std::uint64_t count = inner.varint();
        if (count > static_cast<std::uint64_t>(n)) malformed();
        MapFieldValue map;
        auto hint = map.end();
        for (std::uint64_t i = 0; i < count; ++i) {
            // The key needs its own statement, as it must be consumed before the value behind it
            // is read.
            QString key = inner.text();
            hint = map.emplace_hint(hint, std::move(key), inner.value(binder, depth + 1));
        }
        return map;
    }
};

}  // namespace

// An empty document comes to six bytes: the format byte, the length 01 00 00 00 and the count 00.
QByteArray encodeDocument(const MapFieldValue& fields) {
    QByteArray out;
    out.reserve(64);
    out.append(kFormat);
    putMapBody(out, fields);
    return out;
}

// Throws FormatException on damage, including empty input. Bytes after the outer map's stated
// length are ignored.
MapFieldValue decodeDocument(const char* data, qsizetype size, const ReferenceBinder& binder) {
    Reader r{data, data + size};
    if (r.byte() != static_cast<unsigned char>(kFormat)) malformed();
    return r.mapBody(binder, 0);
}

// Converting the path once lets findField compare raw key bytes in many documents without decoding
// their keys.
EncodedPath encodePath(const FieldPath& path) {
    EncodedPath result;
    result.reserve(static_cast<size_t>(path.size()));
    for (const auto& segment : path.segments()) result.push_back(segment.toUtf8());
    return result;
}

// Goes down one map per path segment, skipping the entries before the match. For a.b it finds "a"
// in the outer map, requires a map there, then looks for "b" in it. A missing field gives false
// and leaves out untouched; a null out only tests for presence. Damage met on the way throws, but
// damage inside skipped containers isn't seen.
bool findField(const char* data, qsizetype size, const EncodedPath& path, FieldValue* out,
               const ReferenceBinder& binder) {
    if (path.empty()) return false;
    Reader r{data, data + size};
    if (r.byte() != static_cast<unsigned char>(kFormat)) malformed();
    for (size_t depth = 0; depth < path.size(); ++depth) {
        // r is positioned at a map body (length, count, entries).
        const std::uint32_t n = r.u32();
        r.need(n);
        Reader map{r.p, r.p + n};
        const std::uint64_t count = map.varint();
        const QByteArray& wanted = path[depth];
        bool found = false;
        // An overlarge count still ends, because run() throws once the map's bytes are used up.
        for (std::uint64_t i = 0; i < count; ++i) {
            qsizetype keySize;
            const char* key = map.run(&keySize);
            if (keySize == wanted.size() && std::memcmp(key, wanted.constData(), static_cast<size_t>(keySize)) == 0) {
                found = true;
                break;
            }
            map.skipValue();
        }
        if (!found) return false;
        if (depth + 1 == path.size()) {
            if (out) *out = map.value(binder);
            return true;
        }
        // A value that isn't a map has no fields below it, so the path simply isn't there. Reading
        // the tag also leaves the cursor at the map body, where the next round starts.
        if (map.byte() != kMap) return false;
        r = map;
    }
    return false;
}

// Walks the whole document without building values. Text isn't checked for valid UTF-8, which
// decoding wouldn't refuse either.
bool isWellFormed(const char* data, qsizetype size) {
    try {
        Reader r{data, data + size};
        if (r.byte() != static_cast<unsigned char>(kFormat)) return false;
        const std::uint32_t n = r.u32();
        r.need(n);
        Reader inner{r.p, r.p + n};
        const std::uint64_t count = inner.varint();
        if (count > static_cast<std::uint64_t>(n)) return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            qsizetype keySize;
            inner.run(&keySize);
            // Starts at 1, the depth mapBody gives a document's top-level fields, so both apply
            // the same nesting limit.
            inner.check(1);
        }
        return true;
    } catch (const rt::FormatException&) {
        return false;
    }
}

}  // namespace cloud_sdk::detail::codec
