/*
 * Turns EncodableValue trees and method calls into one compact byte message and back. Writing goes
 * from a codec's encode function through the recursive writeValue and a ByteWriter into a local
 * buffer; reading takes the reverse path, with readValue taking the type byte and readValueOfType
 * the payload. Both sides must take the same steps in the same order, since nothing in the bytes
 * marks where a size, fill or element begins. Read errors travel as exceptions up to the decode
 * functions, which turn them into an empty optional, while write errors reach the caller of the
 * encode function.
 */
#include "platform/engine/standard_codec.h"

#include <algorithm>

#include <QtEndian>

#include <cstring>
#include <limits>

namespace engine {

namespace {

// Being noreturn lets readString end in a call to this without a return statement of its own.
[[noreturn]] void fail(const char* what) { throw CodecError(QString::fromLatin1(what)); }

// Keeps the nesting count of a reader while one container is read.
class DepthGuard {
public:
    // Counts one level for each value being read, scalars included, because readValue makes its
    // guard before it looks at the type byte. A number inside a list is thus at level 2, and level
    // 513 throws.
    explicit DepthGuard(ByteReader& reader) : _depth(reader.depth()) {
        if (++_depth > StandardCodecSerializer::kMaxDepth) fail("message nested too deeply");
    }
    // Runs on normal return and on exceptions alike, so siblings do not add up: a flat list of
    // 1000 numbers stays at level 2.
    ~DepthGuard() { --_depth; }

private:
    // Refers to the reader's own counter, so the guards of nested readValue calls share one count.
    int& _depth;
};

// The size comes before the fill, and readTypedList relies on that order. An Int32List at the
// start of a message has its type byte at 0, a short size at 1, two zero bytes, then the elements
// from position 4. An empty list gets its fill too.
template <typename T>
void writeTypedList(const std::vector<T>& values, std::size_t alignment, ByteWriter& writer) {
    StandardCodecSerializer::writeSize(values.size(), writer);
    writer.writeAlignment(alignment);
    for (const T& v : values) {
        T little = qToLittleEndian(v);
        writer.writeBytes(&little, sizeof little);
    }
}

// How many of `count` claimed elements of `elementBytes` each to reserve room
// for: never more memory than the bytes left, so that headers nested inside
// each other cannot claim many times what the message holds.
std::size_t reservable(const ByteReader& reader, std::size_t count, std::size_t elementBytes) {
    // Limits the reservation only, not the number of elements read: with 1000 bytes left and
    // elements of 40 bytes it gives at most 25, and the container grows if more arrive.
    return std::min(count, reader.remaining() / elementBytes);
}

template <typename T>
std::vector<T> readTypedList(ByteReader& reader, std::size_t alignment) {
    const std::size_t count = StandardCodecSerializer::readSize(reader);
    reader.readAlignment(alignment);
    // Checked before the vector is allocated, and by division because a product could overflow.
    // With 20 bytes left, a count of 3 eight-byte elements fails, as 20 / 8 gives 2.
    if (count > reader.remaining() / sizeof(T)) fail("list longer than the message");
    std::vector<T> values(count);
    for (T& v : values) {
        reader.readBytes(&v, sizeof v);
        v = qFromLittleEndian(v);
    }
    return values;
}

// StandardMessageCodec::serializer() dereferences its pointer without a check, so a null argument
// is replaced here, once, at construction.
std::shared_ptr<const StandardCodecSerializer> orStandard(std::shared_ptr<const StandardCodecSerializer> s) {
    return s ? std::move(s) : StandardCodecSerializer::standard();
}

}  // namespace

// ---- ByteWriter ----

void ByteWriter::writeByte(std::uint8_t byte) { _buffer.append(static_cast<char>(byte)); }

void ByteWriter::writeBytes(const void* data, std::size_t length) {
    _buffer.append(static_cast<const char*>(data), static_cast<qsizetype>(length));
}

// Adds no fill, so the number may start at any position; 300 becomes 2C 01 00 00.
void ByteWriter::writeInt32(std::int32_t value) {
    const std::int32_t little = qToLittleEndian(value);
    writeBytes(&little, sizeof little);
}

void ByteWriter::writeInt64(std::int64_t value) {
    const std::int64_t little = qToLittleEndian(value);
    writeBytes(&little, sizeof little);
}

// The bytes are swapped in integer form, so no double ever holds a swapped bit pattern.
void ByteWriter::writeDouble(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits = qToLittleEndian(bits);
    writeBytes(&bits, sizeof bits);
}

// The position is the size of the buffer, so the buffer must be empty when a message starts. A
// top-level double has its type byte at 0, seven zero bytes at 1 to 7 and its payload at 8.
void ByteWriter::writeAlignment(std::size_t alignment) {
    const std::size_t mod = position() % alignment;
    if (mod == 0) return;
    for (std::size_t i = 0; i < alignment - mod; ++i) writeByte(0);
}

// ---- ByteReader ----

void ByteReader::require(std::size_t length) const {
    // Compares with the bytes left instead of adding to the position, since that sum could wrap.
    // The subtraction in remaining() cannot, because the position only moves after this check has
    // passed.
    if (length > remaining()) fail("message ends early");
}

std::uint8_t ByteReader::readByte() {
    require(1);
    return _data[_position++];
}

void ByteReader::readBytes(void* out, std::size_t length) {
    require(length);
    // An empty vector may hand in a null pointer, which memcpy must not get even for zero bytes.
    if (length) std::memcpy(out, _data + _position, length);
    _position += length;
}

std::int32_t ByteReader::readInt32() {
    std::int32_t v;
    readBytes(&v, sizeof v);
    return qFromLittleEndian(v);
}

std::int64_t ByteReader::readInt64() {
    std::int64_t v;
    readBytes(&v, sizeof v);
    return qFromLittleEndian(v);
}

double ByteReader::readDouble() {
    std::uint64_t bits;
    readBytes(&bits, sizeof bits);
    bits = qFromLittleEndian(bits);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Mirrors writeAlignment. The skipped bytes are not compared with zero, but they must exist: at
// position 9 with alignment 8, fewer than 7 remaining bytes throw.
void ByteReader::readAlignment(std::size_t alignment) {
    const std::size_t mod = _position % alignment;
    if (mod == 0) return;
    const std::size_t fill = alignment - mod;
    require(fill);
    _position += fill;
}

// ---- StandardCodecSerializer ----

std::shared_ptr<const StandardCodecSerializer> StandardCodecSerializer::standard() {
    // Immutable and stateless: one shared instance is safe everywhere.
    static const auto instance = std::make_shared<const StandardCodecSerializer>();
    return instance;
}

// The first byte doubles as a marker, so 254 itself already needs the longer form. 253 is written
// as FD, 254 as FE FE 00, 300 as FE 2C 01 and 65536 as FF 00 00 01 00.
void StandardCodecSerializer::writeSize(std::size_t size, ByteWriter& writer) {
    if (size < 254) {
        writer.writeByte(static_cast<std::uint8_t>(size));
    } else if (size <= 0xffff) {
        writer.writeByte(254);
        const std::uint16_t little = qToLittleEndian(static_cast<std::uint16_t>(size));
        writer.writeBytes(&little, sizeof little);
    } else if (size <= 0xffffffffu) {
        writer.writeByte(255);
        const std::uint32_t little = qToLittleEndian(static_cast<std::uint32_t>(size));
        writer.writeBytes(&little, sizeof little);
    } else {
        fail("value too large for the codec");
    }
}

// Accepts a longer form than needed, so FE 05 00 reads as 5. The result is only a claim by the
// message; callers compare it with the bytes left before they allocate.
std::size_t StandardCodecSerializer::readSize(ByteReader& reader) {
    const std::uint8_t first = reader.readByte();
    if (first < 254) return first;
    if (first == 254) {
        std::uint16_t v;
        reader.readBytes(&v, sizeof v);
        return qFromLittleEndian(v);
    }
    std::uint32_t v;
    reader.readBytes(&v, sizeof v);
    return qFromLittleEndian(v);
}

// The size counts UTF-8 bytes, not QString units: a single "é" is written as 07 02 C3 A9.
void StandardCodecSerializer::writeString(const QString& text, ByteWriter& writer) {
    const QByteArray utf8 = text.toUtf8();
    writer.writeByte(String);
    writeSize(static_cast<std::size_t>(utf8.size()), writer);
    writer.writeBytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// Reads a complete value, type byte included, and then insists on text, so a null here throws.
QString StandardCodecSerializer::readString(ByteReader& reader) const {
    EncodableValue value = readValue(reader);
    if (const auto* text = value.ifText()) return *text;
    fail("expected a string");
}

// The lambda picks its branch at compile time for each alternative of the variant. On a throw, the
// bytes written so far stay in the buffer; the encode functions lose them with their local buffer.
void StandardCodecSerializer::writeValue(const EncodableValue& value, ByteWriter& writer) const {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                writer.writeByte(Null);
            } else if constexpr (std::is_same_v<T, bool>) {
                writer.writeByte(v ? True : False);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                writer.writeByte(Int32);
                writer.writeInt32(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                writer.writeByte(Int64);
                writer.writeInt64(v);
            } else if constexpr (std::is_same_v<T, double>) {
                writer.writeByte(Double);
                writer.writeAlignment(8);
                writer.writeDouble(v);
            } else if constexpr (std::is_same_v<T, QString>) {
                writeString(v, writer);
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                writer.writeByte(Uint8List);
                writeSize(v.size(), writer);
                // Single bytes need neither swapping nor fill, so they follow the size directly.
                writer.writeBytes(v.data(), v.size());
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                writer.writeByte(Int32List);
                writeTypedList(v, 4, writer);
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                writer.writeByte(Int64List);
                writeTypedList(v, 8, writer);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                writer.writeByte(Float64List);
                writeTypedList(v, 8, writer);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                writer.writeByte(List);
                writeSize(v.size(), writer);
                // This call is virtual, so an override in a derived serializer also sees custom
                // values nested in lists and maps.
                for (const auto& element : v) writeValue(element, writer);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                writer.writeByte(Map);
                writeSize(v.size(), writer);
                for (const auto& [key, element] : v) {
                    writeValue(key, writer);
                    writeValue(element, writer);
                }
            } else if constexpr (std::is_same_v<T, CustomEncodableValue>) {
                throw CodecError(QStringLiteral("no codec for the custom value of type %1")
                                     .arg(QString::fromLatin1(v.type().name())));
            }
        },
        static_cast<const EncodableValue::Variant&>(value));
}

// Goes through the virtual readValueOfType, so elements nested in a standard container can still
// be of a derived codec's custom types.
EncodableValue StandardCodecSerializer::readValue(ByteReader& reader) const {
    DepthGuard guard(reader);
    return readValueOfType(reader.readByte(), reader);
}

EncodableValue StandardCodecSerializer::readValueOfType(std::uint8_t type, ByteReader& reader) const {
    switch (type) {
        case Null:
            return EncodableValue();
        case True:
            return EncodableValue(true);
        case False:
            return EncodableValue(false);
        case Int32:
            return EncodableValue(reader.readInt32());
        case Int64:
            return EncodableValue(static_cast<std::int64_t>(reader.readInt64()));
        case Double:
            reader.readAlignment(8);
            return EncodableValue(reader.readDouble());
        case String: {
            const std::size_t length = readSize(reader);
            // Comes before the allocation, so a short message claiming a huge length fails without
            // taking the memory.
            reader.require(length);
            QByteArray utf8(static_cast<qsizetype>(length), Qt::Uninitialized);
            reader.readBytes(utf8.data(), length);
            // Malformed UTF-8 does not fail the read; Qt puts replacement characters in its place.
            return EncodableValue(QString::fromUtf8(utf8));
        }
        case Uint8List: {
            const std::size_t length = readSize(reader);
            reader.require(length);
            std::vector<std::uint8_t> bytes(length);
            reader.readBytes(bytes.data(), length);
            return EncodableValue(std::move(bytes));
        }
        case Int32List:
            return EncodableValue(readTypedList<std::int32_t>(reader, 4));
        case Int64List:
            return EncodableValue(readTypedList<std::int64_t>(reader, 8));
        case Float64List: {
            // Doubles travel as their bit patterns.
            auto bits = readTypedList<std::uint64_t>(reader, 8);
            std::vector<double> values(bits.size());
            // An empty vector's data() may be null, and memcpy must not see one.
            if (!bits.empty()) std::memcpy(values.data(), bits.data(), bits.size() * sizeof(double));
            return EncodableValue(std::move(values));
        }
        case List: {
            const std::size_t count = readSize(reader);
            // Every element takes at least one byte.
            reader.require(count);
            EncodableList list;
            list.reserve(reservable(reader, count, sizeof(EncodableValue)));
            for (std::size_t i = 0; i < count; ++i) list.push_back(readValue(reader));
            return EncodableValue(std::move(list));
        }
        case Map: {
            const std::size_t count = readSize(reader);
            // An entry takes at least two bytes, the type bytes of its key and its value. With 9
            // bytes left, a count of 5 fails.
            if (count > reader.remaining() / 2) fail("map longer than the message");
            EncodableMap map;
            map.reserve(reservable(reader, count, sizeof(EncodableMap::Entry)));
            for (std::size_t i = 0; i < count; ++i) {
                // Key and value are read in separate statements because C++ leaves the evaluation
                // order of function arguments open.
                EncodableValue key = readValue(reader);
                EncodableValue element = readValue(reader);
                map.insert(std::move(key), std::move(element));
            }
            return EncodableValue(std::move(map));
        }
        default:
            throw CodecError(QStringLiteral("unknown type byte %1").arg(type));
    }
}

// ---- StandardMessageCodec ----

StandardMessageCodec::StandardMessageCodec(std::shared_ptr<const StandardCodecSerializer> serializer)
    : _serializer(orStandard(std::move(serializer))) {}

QByteArray StandardMessageCodec::encodeMessage(const EncodableValue& value) const {
    QByteArray buffer;
    ByteWriter writer(buffer);
    _serializer->writeValue(value, writer);
    return buffer;
}

std::optional<EncodableValue> StandardMessageCodec::decodeMessage(const QByteArray& message) const {
    // An empty message differs from an encoded null, which is one zero byte and decodes to a null
    // value.
    if (message.isEmpty()) return std::nullopt;
    try {
        ByteReader reader(message);
        EncodableValue value = _serializer->readValue(reader);
        if (!reader.atEnd()) return std::nullopt;
        return value;
    } catch (...) {
        // A derived codec may refuse a payload with any failure.
        return std::nullopt;
    }
}

// ---- StandardMethodCodec ----

StandardMethodCodec::StandardMethodCodec(std::shared_ptr<const StandardCodecSerializer> serializer)
    : _messages(std::move(serializer)) {}

// The name is written by the static writeString, so it keeps the standard form under any
// serializer; only the arguments reach overrides. "ping" with null arguments gives 07 04 70 69 6E
// 67 00.
QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
    QByteArray buffer;
    ByteWriter writer(buffer);
    StandardCodecSerializer::writeString(call.method, writer);
    _messages.serializer().writeValue(call.arguments, writer);
    return buffer;
}

// One reader serves name and arguments, as alignment counts from the start of the whole message.
// An empty message throws at the first byte and ends in the catch.
std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const QByteArray& message) const {
    try {
        ByteReader reader(message);
        MethodCall call;
        call.method = _messages.serializer().readString(reader);
        call.arguments = _messages.serializer().readValue(reader);
        if (!reader.atEnd()) return std::nullopt;
        return call;
    } catch (...) {
        return std::nullopt;
    }
}

// Even a null result takes two bytes, 00 00, so a success cannot be mistaken for the empty "not
// implemented" reply.
QByteArray StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) const {
    QByteArray buffer;
    ByteWriter writer(buffer);
    writer.writeByte(0);
    _messages.serializer().writeValue(result, writer);
    return buffer;
}

// An empty message text goes out as an empty string, 07 00, not as null.
QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code, const QString& message,
                                                    const EncodableValue& details) const {
    QByteArray buffer;
    ByteWriter writer(buffer);
    writer.writeByte(1);
    StandardCodecSerializer::writeString(code, writer);
    StandardCodecSerializer::writeString(message, writer);
    _messages.serializer().writeValue(details, writer);
    return buffer;
}

// The optional tells whether the reply was readable, the response inside it what the reply said.
// Trailing bytes or a flag other than 0 and 1 make it unreadable.
std::optional<MethodResponse> StandardMethodCodec::decodeEnvelope(const QByteArray& reply) const {
    if (reply.isEmpty()) return MethodResponse::notImplemented();
    try {
        ByteReader reader(reply);
        const std::uint8_t flag = reader.readByte();
        const auto& serializer = _messages.serializer();
        if (flag == 0) {
            EncodableValue value = serializer.readValue(reader);
            if (!reader.atEnd()) return std::nullopt;
            return MethodResponse::success(std::move(value));
        }
        if (flag != 1) return std::nullopt;
        MethodError error;
        error.code = serializer.readString(reader);
        // Not readString, because null is allowed here. It leaves the text empty, so null and ""
        // look the same to the caller.
        EncodableValue message = serializer.readValue(reader);
        if (const auto* text = message.ifText()) {
            error.message = *text;
        } else if (!message.isNull()) {
            return std::nullopt;
        }
        error.details = serializer.readValue(reader);
        if (!reader.atEnd()) return std::nullopt;
        return MethodResponse::error(std::move(error));
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace engine
