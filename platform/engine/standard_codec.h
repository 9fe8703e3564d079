#pragma once

#include "platform/engine/encodable_value.h"
#include "platform/runtime/errors.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace engine {

// A value could not be written or read. Reading failures never escape the
// codec's decode functions: they turn into "no value".
class CodecError : public rt::Error {
public:
    using rt::Error::Error;
};

// Appends the codec's wire form to a byte buffer. Numbers are little-endian;
// alignment counts from the start of the message.
class ByteWriter {
public:
    explicit ByteWriter(QByteArray& buffer) : _buffer(buffer) {}

    void writeByte(std::uint8_t byte);
    void writeBytes(const void* data, std::size_t length);
    void writeInt32(std::int32_t value);
    void writeInt64(std::int64_t value);
    void writeDouble(double value);
    // Zero bytes up to the next multiple of `alignment`.
    void writeAlignment(std::size_t alignment);
    std::size_t position() const { return static_cast<std::size_t>(_buffer.size()); }

private:
    QByteArray& _buffer;
};

// Reads the wire form. Reading past the end, or any other malformed input,
// throws CodecError; the reader never touches memory outside its bytes.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t length) : _data(data), _length(length) {}
    explicit ByteReader(const QByteArray& bytes)
        : ByteReader(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())) {}

    std::uint8_t readByte();
    void readBytes(void* out, std::size_t length);
    std::int32_t readInt32();
    std::int64_t readInt64();
    double readDouble();
    // Skips the fill up to the next multiple of `alignment`.
    void readAlignment(std::size_t alignment);
    std::size_t position() const { return _position; }
    std::size_t remaining() const { return _length - _position; }
    bool atEnd() const { return _position == _length; }
    // Fails unless at least `length` bytes remain.
    void require(std::size_t length) const;

    // Nesting guard for the recursive reader.
    int& depth() { return _depth; }

private:
    const std::uint8_t* _data;
    std::size_t _length;
    std::size_t _position = 0;
    int _depth = 0;
};

// The standard codec's value serializer. Derived codecs add custom values by
// overriding writeValue (handle their objects, pass everything else to the
// base) and readValueOfType (handle their type bytes, from 128 up, pass the
// others to the base). Serializers hold no state and are safe on any thread.
class StandardCodecSerializer {
public:
    enum Type : std::uint8_t {
        Null = 0,
        True = 1,
        False = 2,
        Int32 = 3,
        Int64 = 4,
        Double = 6,
        String = 7,
        Uint8List = 8,
        Int32List = 9,
        Int64List = 10,
        Float64List = 11,
        List = 12,
        Map = 13,
    };
    // The first type byte free for custom values.
    static constexpr std::uint8_t kFirstCustomType = 128;
    // Deeper nesting than this is refused instead of exhausting the stack.
    static constexpr int kMaxDepth = 512;

    virtual ~StandardCodecSerializer() = default;

    // The plain standard serializer (stateless, shared).
    static std::shared_ptr<const StandardCodecSerializer> standard();

    // Writes the type byte and the payload. Throws CodecError for a custom
    // value that no override handled.
    virtual void writeValue(const EncodableValue& value, ByteWriter& writer) const;
    // Reads one value: its type byte, then readValueOfType.
    EncodableValue readValue(ByteReader& reader) const;
    // Reads the payload after `type`. Throws CodecError for a type byte it
    // does not know or a payload that does not fit.
    virtual EncodableValue readValueOfType(std::uint8_t type, ByteReader& reader) const;

    // The size encoding: < 254 in one byte, else 254 + 16 bits, else 255 + 32 bits.
    static void writeSize(std::size_t size, ByteWriter& writer);
    static std::size_t readSize(ByteReader& reader);
    // A standard string value (type byte and payload), for codecs whose
    // payloads hold plain strings.
    static void writeString(const QString& text, ByteWriter& writer);
    QString readString(ByteReader& reader) const;
};

// Encodes whole messages: one value per message.
class StandardMessageCodec {
public:
    explicit StandardMessageCodec(std::shared_ptr<const StandardCodecSerializer> serializer = nullptr);

    // Throws CodecError for a value the serializer cannot write.
    QByteArray encodeMessage(const EncodableValue& value) const;
    // No value for an empty, truncated or malformed message, or trailing bytes.
    std::optional<EncodableValue> decodeMessage(const QByteArray& message) const;

    const StandardCodecSerializer& serializer() const { return *_serializer; }
    const std::shared_ptr<const StandardCodecSerializer>& sharedSerializer() const { return _serializer; }

private:
    std::shared_ptr<const StandardCodecSerializer> _serializer;
};

struct MethodCall {
    QString method;
    EncodableValue arguments;
};

struct MethodError {
    QString code;
    QString message;  // empty when the error had none
    EncodableValue details;
};

// What came back for a method call: a value, an error, or nothing (no
// handler, or the handler did not implement the method).
class MethodResponse {
public:
    static MethodResponse success(EncodableValue value) { return MethodResponse(std::move(value)); }
    static MethodResponse error(MethodError error) { return MethodResponse(std::move(error)); }
    static MethodResponse notImplemented() { return MethodResponse(std::monostate{}); }

    bool isSuccess() const { return std::holds_alternative<EncodableValue>(_v); }
    bool isError() const { return std::holds_alternative<MethodError>(_v); }
    bool isNotImplemented() const { return std::holds_alternative<std::monostate>(_v); }
    const EncodableValue& value() const { return std::get<EncodableValue>(_v); }
    const MethodError& error() const { return std::get<MethodError>(_v); }

private:
    template <typename T>
    explicit MethodResponse(T v) : _v(std::move(v)) {}
    std::variant<std::monostate, EncodableValue, MethodError> _v;
};

// Method calls and their reply envelopes on top of a value serializer:
// a call is the method name and the arguments; a success envelope is 0 and
// the result; an error envelope is 1, code, message (or null) and details;
// an empty reply means "not implemented".
class StandardMethodCodec {
public:
    explicit StandardMethodCodec(std::shared_ptr<const StandardCodecSerializer> serializer = nullptr);

    QByteArray encodeMethodCall(const MethodCall& call) const;
    std::optional<MethodCall> decodeMethodCall(const QByteArray& message) const;
    QByteArray encodeSuccessEnvelope(const EncodableValue& result = {}) const;
    QByteArray encodeErrorEnvelope(const QString& code, const QString& message = {},
                                   const EncodableValue& details = {}) const;
    // An empty reply decodes to "not implemented"; a malformed one to no value.
    std::optional<MethodResponse> decodeEnvelope(const QByteArray& reply) const;

    const StandardMessageCodec& messageCodec() const { return _messages; }

private:
    StandardMessageCodec _messages;
};

}  // namespace engine
