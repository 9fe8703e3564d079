#include "app/model/value_fingerprint.h"

#include <bit>
#include <cstring>

namespace quorvel_app {

namespace value_fingerprint {
namespace {

// Two lanes of 64 bits with their own odd multipliers and shifts. Each step is
// a bijection of its lane for a given word, so two streams that differ in one
// word always end in different states; streams that differ in more words meet
// by chance only, in both lanes at once.
constexpr std::uint64_t kLowSeed = 0x243F6A8885A308D3ULL;
constexpr std::uint64_t kHighSeed = 0x13198A2E03707344ULL;
constexpr std::uint64_t kLowMultiplier = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kHighMultiplier = 0xC2B2AE3D27D4EB4FULL;

// The 64-bit finaliser of MurmurHash3: a bijection that spreads every bit.
std::uint64_t avalanche(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ULL;
    x ^= x >> 33;
    return x;
}

class Stream {
public:
    void word(std::uint64_t w) {
        _low = (_low ^ w) * kLowMultiplier;
        _low ^= _low >> 32;
        _high = (_high ^ w) * kHighMultiplier;
        _high ^= _high >> 29;
    }

    // Whole words, the last one padded with zeros; callers give the length first.
    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (; size >= 8; p += 8, size -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            word(w);
        }
        if (size > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, size);
            word(w);
        }
    }

    Fingerprint finish() const { return {avalanche(_low), avalanche(_high)}; }

private:
    std::uint64_t _low = kLowSeed;
    std::uint64_t _high = kHighSeed;
};

// A word that starts every value: its kind in the top byte, a length or a flag below.
enum class Tag : std::uint64_t { Key = 16, Entries = 17 };
std::uint64_t tag(rt::Value::Kind kind, std::uint64_t detail = 0) {
    return (static_cast<std::uint64_t>(kind) + 1) << 56 | detail;
}
std::uint64_t tag(Tag tag, std::uint64_t detail) { return static_cast<std::uint64_t>(tag) << 56 | detail; }

Fingerprint mapFingerprint(const rt::Map& map);

void feed(Stream& stream, const rt::Value& value) {
    using Kind = rt::Value::Kind;
    switch (value.kind()) {
        case Kind::Null: stream.word(tag(Kind::Null)); break;
        case Kind::Bool: stream.word(tag(Kind::Bool, *value.ifBool() ? 1 : 0)); break;
        case Kind::Int:
            stream.word(tag(Kind::Int));
            stream.word(static_cast<std::uint64_t>(*value.ifInt()));
            break;
        case Kind::Double:
            stream.word(tag(Kind::Double));
            stream.word(std::bit_cast<std::uint64_t>(*value.ifDouble()));
            break;
        case Kind::Text: {
            const QString& text = *value.ifText();
            stream.word(tag(Kind::Text, static_cast<std::uint64_t>(text.size())));
            stream.bytes(text.constData(), static_cast<size_t>(text.size()) * sizeof(QChar));
            break;
        }
        case Kind::Bytes: {
            const QByteArray& bytes = value.asBytes();
            stream.word(tag(Kind::Bytes, static_cast<std::uint64_t>(bytes.size())));
            stream.bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
            break;
        }
        // A date-time and a cloud timestamp are the instant the content hash
        // writes, in microseconds: a record read back from the cloud with
        // timestamps in place of its date-times still matches.
        case Kind::DateTime:
            stream.word(tag(Kind::DateTime));
            stream.word(static_cast<std::uint64_t>(value.ifDateTime()->microsecondsSinceEpoch()));
            break;
        case Kind::Timestamp: {
            const rt::Timestamp& stamp = *value.ifTimestamp();
            stream.word(tag(Kind::DateTime));
            stream.word(static_cast<std::uint64_t>(stamp.seconds * 1'000'000 + stamp.nanoseconds / 1000));
            break;
        }
        case Kind::List: {
            const rt::List& list = *value.ifList();
            stream.word(tag(Kind::List, static_cast<std::uint64_t>(list.size())));
            for (const rt::Value& item : list) feed(stream, item);
            break;
        }
        case Kind::Map: {
            const rt::Map& map = *value.ifMap();
            const Fingerprint inner = mapFingerprint(map);
            stream.word(tag(Kind::Map, static_cast<std::uint64_t>(map.size())));
            stream.word(inner.low);
            stream.word(inner.high);
            break;
        }
    }
}

// Each entry is fingerprinted alone and the results are added up, so the
// order of the entries does not count.
Fingerprint mapFingerprint(const rt::Map& map) {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (const auto& [key, value] : map) {
        Stream entry;
        entry.word(tag(Tag::Key, static_cast<std::uint64_t>(key.size())));
        entry.bytes(key.constData(), static_cast<size_t>(key.size()) * sizeof(QChar));
        feed(entry, value);
        const Fingerprint part = entry.finish();
        low += part.low;
        high += part.high;
    }
    Stream whole;
    whole.word(tag(Tag::Entries, static_cast<std::uint64_t>(map.size())));
    whole.word(low);
    whole.word(high);
    return whole.finish();
}

}  // namespace

Fingerprint fingerprintOf(const rt::Map& map) { return mapFingerprint(map); }

Fingerprint fingerprintOf(const rt::Value& value) {
    Stream stream;
    feed(stream, value);
    return stream.finish();
}

}  // namespace value_fingerprint

}  // namespace quorvel_app
