/*
 * Checks the Base64 encoder and decoder against fixed texts, then by round trips, then with texts
 * the decoder must refuse. Encoding pads by default and drops the padding on request, while
 * decoding takes padded and bare text alike and gives an empty optional on failure.
 */
#include "platform/runtime/base64.h"

#include <gtest/gtest.h>

TEST(Base64, EncodesBothAlphabetsWithAndWithoutPadding) {
    struct Case {
        QByteArray bytes;
        const char* standard;
        const char* standardBare;
        const char* url;
        const char* urlBare;
    };
    // Lengths of 0 to 4 bytes cover each padding case. The fbff row reaches the characters that
    // differ: its bits split into 62, 63 and 60, so "+/8" or "-_8".
    const Case cases[] = {
        {"", "", "", "", ""},
        {"f", "Zg==", "Zg", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v", "Zm9v", "Zm9v"},
        {QByteArray::fromHex("fbff"), "+/8=", "+/8", "-_8=", "-_8"},
        {QByteArray::fromHex("fbefbe"), "++++", "++++", "----", "----"},
        {QByteArray::fromHex("ffffff00"), "////AA==", "////AA", "____AA==", "____AA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rt::base64::encode(c.bytes), c.standard);
        EXPECT_EQ(rt::base64::encode(c.bytes, false), c.standardBare);
        EXPECT_EQ(rt::base64::encodeUrl(c.bytes), c.url);
        EXPECT_EQ(rt::base64::encodeUrl(c.bytes, false), c.urlBare);
        EXPECT_EQ(rt::base64::decode(c.standard), c.bytes) << c.standard;
        EXPECT_EQ(rt::base64::decode(c.standardBare), c.bytes) << c.standardBare;
        EXPECT_EQ(rt::base64::decodeUrl(c.url), c.bytes) << c.url;
        EXPECT_EQ(rt::base64::decodeUrl(c.urlBare), c.bytes) << c.urlBare;
    }
}

TEST(Base64, RoundTripsEveryByte) {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    // Lengths 256 down to 250 meet each remainder modulo 3 both padded and bare: 256 and 253 both
    // leave 1, one with padding, one without.
    for (qsizetype n = 0; n <= 6; ++n) {
        const QByteArray bytes = all.left(256 - n);
        EXPECT_EQ(rt::base64::decode(rt::base64::encode(bytes, n % 2 == 0)), bytes);
        EXPECT_EQ(rt::base64::decodeUrl(rt::base64::encodeUrl(bytes, n % 2 == 1)), bytes);
    }
}

TEST(Base64, RejectsBadCharactersAndImpossibleLengths) {
    const char* rejected[] = {"Z", "Zm9vY", "Zg=", "Zg===", "Z===", "====", "=", "Zm=9", "Zm9v=", "Zm 9v", "Zm9v\n",
                              "Zm9*", "Zg==Zg==", "Zm8=="};
    for (const char* text : rejected) EXPECT_FALSE(rt::base64::decode(text).has_value()) << text;
    // The explicit length keeps the NUL inside the input; a plain C string would end at "Zm".
    EXPECT_FALSE(rt::base64::decode(QByteArray("Zm\0v", 4)).has_value());
    // Each alphabet refuses the other's two extra characters.
    EXPECT_FALSE(rt::base64::decode("-_8=").has_value());
    EXPECT_FALSE(rt::base64::decodeUrl("+/8=").has_value());
}
