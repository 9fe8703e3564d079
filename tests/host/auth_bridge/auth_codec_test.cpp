/*
 * Exercises the codec for authentication records as the host and the app configure it, through
 * round trips and through messages whose bytes are spelled out by hand. Small builders supply the
 * input: some give sample data, one wraps a typed record as a codec value, and one puts a type
 * byte in front of a freely chosen field list, so the decoders can be given lists that the records
 * themselves would not produce. The two sides write enumeration ordinals in different widths, so
 * records are passed in both directions. Malformed input is expected to show up as an empty
 * optional from the decoder, not as a partly filled record.
 */
#include "platform/cloud_wire/auth_codec.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cloud_wire;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

const engine::StandardMessageCodec& hostCodec() { return authMessageCodec(AuthWireSide::Host); }
const engine::StandardMessageCodec& appCodec() { return authMessageCodec(AuthWireSide::App); }

// Takes the record by value, so a named object such as the credential in the round trip test is
// copied and stays usable, while a temporary is moved into the wrapper.
template <typename R>
EncodableValue custom(R record) {
    return EncodableValue(CustomEncodableValue(std::move(record)));
}

// A record message encoded by hand: its type byte, then `fields` as a list.
QByteArray recordBytes(std::uint8_t type, const EncodableList& fields) {
    // The record-aware codec is needed here because a field may itself be a custom value, as in
    // the details and credential cases; such a nested record gets its own type byte.
    QByteArray bytes = hostCodec().encodeMessage(EncodableValue(fields));
    // Type numbers are above 127, so the cast may give a negative char, but the byte is unchanged:
    // 133 is stored as 0x85.
    bytes.prepend(static_cast<char>(type));
    return bytes;
}

InternalUserInfo fullUserInfo() {
    InternalUserInfo info;
    info.uid = QStringLiteral("u-1");
    info.email = QStringLiteral("owner@shop.test");
    info.displayName = QStringLiteral("Amina");
    // Qt compares a null QString equal to an empty one, so a comparison after decoding does not
    // depend on which of these two strings comes back.
    info.photoUrl = QString();
    info.phoneNumber = QStringLiteral("+254700000000");
    info.isAnonymous = false;
    info.isEmailVerified = true;
    info.providerId = QStringLiteral("firebase");
    // Too large for 32 bits, unlike the sign-in timestamp below, so the pair covers both
    // magnitudes of a 64-bit field.
    info.creationTimestamp = 1'700'000'000'000;
    info.lastSignInTimestamp = 7;  // fits in 32 bits, still written in 64
    return info;
}

EncodableMap providerEntry() {
    // A provider entry is an ordinary map of standard values, not a record, which lets it pass
    // through the plain standard codec as well.
    return EncodableMap{{EncodableValue("displayName"), EncodableValue("Amina")},
                        {EncodableValue("email"), EncodableValue("owner@shop.test")},
                        {EncodableValue("isEmailVerified"), EncodableValue(true)},
                        {EncodableValue("providerId"), EncodableValue("password")},
                        {EncodableValue("isAnonymous"), EncodableValue(false)}};
}

}  // namespace

// Every record survives a trip through both ends' codecs, nested records and
// enumeration included, with full and with empty optional fields.
TEST(AuthCodec, RecordsRoundTripBetweenTheEnds) {
    // Fills all three parts of the credential, so one message nests a user info inside details
    // inside a credential; the default-constructed credential in the list below covers the
    // opposite extreme.
    InternalUserCredential credential;
    credential.user = InternalUserDetails{fullUserInfo(), EncodableList{EncodableValue(providerEntry())}};
    credential.additionalUserInfo = InternalAdditionalUserInfo{
        false, QStringLiteral("password"), QString(), std::nullopt,
        EncodableMap{{EncodableValue("locale"), EncodableValue("en-KE")}, {EncodableValue("age"), EncodableValue(31LL)}}};
    credential.credential = InternalAuthCredential{QStringLiteral("password"), QStringLiteral("password"),
                                                   1'234'567'890'123LL, std::nullopt};

    const std::vector<EncodableValue> values = {
        custom(InternalMultiFactorSession{QStringLiteral("session")}),
        custom(InternalPhoneMultiFactorAssertion{QStringLiteral("vid"), QStringLiteral("123456")}),
        custom(InternalMultiFactorInfo{std::nullopt, 1.5, QStringLiteral("totp"), QStringLiteral("f-1"), std::nullopt}),
        custom(AuthAppMessage{QStringLiteral("[DEFAULT]"), std::nullopt, QStringLiteral("auth.example")}),
        custom(InternalActionCodeInfo{ActionCodeInfoOperation::recoverEmail,
                                      InternalActionCodeInfoData{QStringLiteral("a@b.test"), std::nullopt}}),
        custom(credential),
        custom(InternalUserCredential{}),
        custom(InternalAuthCredentialInput{QStringLiteral("google.com"), QStringLiteral("google.com"), std::nullopt,
                                           QStringLiteral("at")}),
        custom(InternalActionCodeSettings{QStringLiteral("https://shop.test"), std::nullopt, true, std::nullopt,
                                          QStringLiteral("com.shop"), false, QStringLiteral("21"), std::nullopt}),
        custom(InternalFirebaseAuthSettings{true, std::nullopt, QStringLiteral("+1"), std::nullopt, false}),
        custom(InternalSignInProvider{QStringLiteral("github.com"), EncodableList{EncodableValue("repo")},
                                      EncodableMap{{EncodableValue("allow_signup"), EncodableValue("false")}}}),
        custom(InternalVerifyPhoneNumberRequest{QStringLiteral("+1"), 30000, 9, std::nullopt, std::nullopt,
                                                QStringLiteral("s")}),
        custom(InternalIdTokenResult{QStringLiteral("token"), 1, 2, 3, QStringLiteral("password"),
                                     EncodableMap{{EncodableValue("admin"), EncodableValue(true)}}, std::nullopt}),
        custom(InternalUserProfile{std::nullopt, std::nullopt, true, false}),
        custom(InternalTotpSecret{30, 6, std::nullopt, QStringLiteral("SHA1"), QStringLiteral("secret")}),
    };
    // Both directions matter because the writers differ: the action code info carries an ordinal
    // that the host writes in 32 bits and the app in 64, and the opposite side has to read either.
    for (const auto& value : values) {
        for (auto [writer, reader] : {std::pair(&hostCodec(), &appCodec()), std::pair(&appCodec(), &hostCodec())}) {
            // Inside a request list, as the records travel.
            const EncodableValue message(EncodableList{value, EncodableValue(42LL)});
            // The 42 after the record guards the record's length: a reader that consumed too few
            // or too many bytes would misread that element, even if the record itself looked
            // right.
            const auto decoded = reader->decodeMessage(writer->encodeMessage(message));
            // Has to be an assertion that stops the test, since the next line dereferences the
            // optional.
            ASSERT_TRUE(decoded.has_value()) << value.ifCustom()->type().name();
            EXPECT_EQ(*decoded, message) << value.ifCustom()->type().name();
        }
    }
}

TEST(AuthCodec, EnumerationOrdinalWidthDependsOnTheWriter) {
    const EncodableValue operation = custom(ActionCodeInfoOperation::recoverEmail);
    // Byte 129, then the standard 32-bit integer 3 from the host, 64-bit from the app.
    EXPECT_EQ(hostCodec().encodeMessage(operation), QByteArray::fromHex("8103") + QByteArray::fromHex("03000000"));
    // 0x81 is 129, and the byte after it is the standard integer tag, 3 for 32 bits and 4 for 64.
    // The value follows with its lowest byte first and without a surrounding list, unlike the
    // fields of a record.
    EXPECT_EQ(appCodec().encodeMessage(operation), QByteArray::fromHex("8104") + QByteArray::fromHex("0300000000000000"));
    EXPECT_EQ(hostCodec().decodeMessage(appCodec().encodeMessage(operation)), operation);
    // An ordinal out of range is kept, and a null ordinal reads as null.
    EXPECT_EQ(hostCodec().decodeMessage(QByteArray::fromHex("810363000000")),
              custom(static_cast<ActionCodeInfoOperation>(99)));
    // The expected result is a successful decode holding a null value, which differs from an empty
    // optional. Records are stricter: the same null payload after 0x85 fails in the malformed
    // record test.
    EXPECT_EQ(hostCodec().decodeMessage(QByteArray::fromHex("8100")), EncodableValue());
}

// Unset members are written as nulls and not left out, so the list keeps its length and the
// positions of its fields. Comparing with the plain codec shows that what follows the type byte
// 0x8c, or 140, is an ordinary standard list.
TEST(AuthCodec, EmptyCredentialIsThreeNulls) {
    const QByteArray bytes = hostCodec().encodeMessage(custom(InternalUserCredential{}));
    EXPECT_EQ(bytes, QByteArray::fromHex("8c") + engine::StandardMessageCodec().encodeMessage(
                                                      EncodableList{EncodableValue(), EncodableValue(), EncodableValue()}));
}

// A payload that does not fit its record fails the whole message; extra
// elements are ignored.
TEST(AuthCodec, MalformedRecordsFailTheDecode) {
    const EncodableValue app("[DEFAULT]");
    struct Case {
        const char* what;
        // The complete message, type byte included.
        QByteArray bytes;
        bool decodes;
    };
    EncodableList info = fullUserInfo().toList();
    EncodableList info32 = info;
    // The number stays 7 and just its stored width changes, so this list differs from the accepted
    // one in a single element. Timestamps are matched by exact integer type, whereas an
    // enumeration ordinal is read in both widths.
    info32[11] = EncodableValue(std::int32_t{7});  // lastSignInTimestamp in 32 bits
    // The types used are 133 for the app message, 138 for user info, 139 for user details, 140 for
    // the credential and 147 for the profile; 0x85 in the hex cases is 133 again. An app message
    // has three fields, so two fail and four decode with the last one dropped. Null is accepted
    // for an optional field but not for a required one, and an optional field still rejects a
    // value of the wrong kind, such as a bool where a string belongs.
    const std::vector<Case> cases = {
        {"app message of two fields", recordBytes(133, {app, EncodableValue()}), false},
        {"app message of four fields", recordBytes(133, {app, EncodableValue(), EncodableValue(), EncodableValue(1LL)}),
         true},
        {"required app name null", recordBytes(133, {EncodableValue(), EncodableValue(), EncodableValue()}), false},
        {"optional field of another kind", recordBytes(133, {app, EncodableValue(true), EncodableValue()}), false},
        {"record that is not a list", QByteArray::fromHex("85") + engine::StandardMessageCodec().encodeMessage(app),
         false},
        {"record that is null", QByteArray::fromHex("8500"), false},
        {"user info with a 64-bit timestamp", recordBytes(138, info), true},
        {"user info with a 32-bit timestamp", recordBytes(138, info32), false},
        {"profile with values null and a flag set",
         recordBytes(147, {EncodableValue(), EncodableValue(), EncodableValue(true), EncodableValue(false)}), true},
        {"profile whose flag is null",
         recordBytes(147, {EncodableValue(), EncodableValue(), EncodableValue(), EncodableValue(false)}), false},
        // The nested user info must be a custom value holding that record.
        {"details with a plain user info list", recordBytes(139, {info, EncodableList()}), false},
        {"details with null provider data", recordBytes(139, {custom(fullUserInfo()), EncodableValue()}), false},
        // A nested record of another type: a user info where the details belong.
        {"credential holding a user info", recordBytes(140, {custom(fullUserInfo()), EncodableValue(), EncodableValue()}),
         false},
    };
    // Both codecs must give the same verdict, as the sides differ in what they write and not in
    // what they accept here. A mismatch is reported under the case's description and the loop goes
    // on to the next one.
    for (const Case& c : cases) {
        EXPECT_EQ(hostCodec().decodeMessage(c.bytes).has_value(), c.decodes) << c.what;
        EXPECT_EQ(appCodec().decodeMessage(c.bytes).has_value(), c.decodes) << c.what;
    }
}

// The plain form of the events: no custom values, the user info as its list.
TEST(AuthCodec, PlainUserDetailsCarryNoCustomValues) {
    const InternalUserDetails details{fullUserInfo(), EncodableList{EncodableValue(providerEntry())}};
    const EncodableList plain = details.toPlainList();
    // Stops the test before indexing if the user info and provider data are not both there.
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0], EncodableValue(fullUserInfo().toList()));
    // This codec knows no record types, so the round trip depends on the list holding standard
    // values at every depth, including the maps in the provider data.
    const auto decoded = engine::StandardMessageCodec().decodeMessage(
        engine::StandardMessageCodec().encodeMessage(EncodableValue(plain)));
    EXPECT_EQ(decoded, EncodableValue(plain));
}
