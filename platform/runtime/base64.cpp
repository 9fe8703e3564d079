/*
 * Encodes through QByteArray and decodes with its own lookup tables, so that malformed text gives
 * nullopt instead of partial bytes. Both decoders share one routine and differ only in the table,
 * built at compile time for the two characters that vary between the alphabets. Empty text decodes
 * to an empty array, not to nullopt.
 */
#include "platform/runtime/base64.h"

#include <array>

namespace rt::base64 {
namespace {

using Table = std::array<qint8, 256>;

constexpr Table makeTable(char c62, char c63) {
    Table t{};
    // Zero cannot mark a foreign byte, because it is the value of 'A'.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 26; ++i) {
        t[static_cast<unsigned char>('A' + i)] = static_cast<qint8>(i);
        t[static_cast<unsigned char>('a' + i)] = static_cast<qint8>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t[static_cast<unsigned char>('0' + i)] = static_cast<qint8>(52 + i);
    t[static_cast<unsigned char>(c62)] = 62;
    t[static_cast<unsigned char>(c63)] = 63;
    return t;
}

constexpr Table kStandard = makeTable('+', '/');
constexpr Table kUrl = makeTable('-', '_');

std::optional<QByteArray> decodeWith(const QByteArray& text, const Table& table) {
    qsizetype length = text.size();
    // Padding, when present, must complete the last group of four.
    if (length > 0 && text[length - 1] == '=') {
        if (length % 4 != 0) return std::nullopt;
        --length;
        // At most two are dropped; a third '=' stays in the text and fails the lookup below.
        if (text[length - 1] == '=') --length;
    }
    if (length % 4 == 1) return std::nullopt;  // one leftover character carries no whole byte

    QByteArray out;
    out.reserve(length * 3 / 4);
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const qint8 v = table[static_cast<unsigned char>(text[i])];
        if (v < 0) return std::nullopt;
        // For "QQ" both values are 16: the buffer becomes 1040 with 12 bits, the top 8 give 65
        // ('A'), and the 4 left over are dropped unchecked. Older bits shifted out of the buffer
        // were already written.
        buffer = (buffer << 6) | static_cast<quint32>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

}  // namespace

QByteArray encode(const QByteArray& bytes, bool padded) {
    return bytes.toBase64(padded ? QByteArray::Base64Encoding : QByteArray::OmitTrailingEquals);
}

QByteArray encodeUrl(const QByteArray& bytes, bool padded) {
    return bytes.toBase64(padded ? QByteArray::Base64UrlEncoding
                                 : QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> decode(const QByteArray& text) { return decodeWith(text, kStandard); }

std::optional<QByteArray> decodeUrl(const QByteArray& text) { return decodeWith(text, kUrl); }

}  // namespace rt::base64
