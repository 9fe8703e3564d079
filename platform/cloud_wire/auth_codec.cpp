/*
 * Extends the standard codec with one enumeration and a run of record types. Writing finds the C++
 * type held by a custom value, emits its type byte and then the fields as a standard list; reading
 * maps the byte back to the type and rebuilds the record from that list. The tuple of records
 * drives both directions, so its order is part of the wire format. The two ends differ only in the
 * integer width they write for the enumeration.
 */
#include "platform/cloud_wire/auth_codec.h"

#include <tuple>

namespace cloud_wire {

using engine::CodecError;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableValue;

namespace {

using Serializer = AuthMessageCodecSerializer;

// The records in type-byte order, from 130.
using Records = std::tuple<InternalMultiFactorSession, InternalPhoneMultiFactorAssertion, InternalMultiFactorInfo,
                           AuthAppMessage, InternalActionCodeInfoData, InternalActionCodeInfo,
                           InternalAdditionalUserInfo, InternalAuthCredential, InternalUserInfo, InternalUserDetails,
                           InternalUserCredential, InternalAuthCredentialInput, InternalActionCodeSettings,
                           InternalFirebaseAuthSettings, InternalSignInProvider, InternalVerifyPhoneNumberRequest,
                           InternalIdTokenResult, InternalUserProfile, InternalTotpSecret>;
constexpr std::uint8_t kFirstRecordType = Serializer::InternalMultiFactorSessionType;
constexpr std::uint8_t kLastRecordType = Serializer::InternalTotpSecretType;
// 148 - 130 + 1 = 19 records. This checks the count only: two swapped tuple entries would still
// compile but exchange their type bytes.
static_assert(std::tuple_size_v<Records> == kLastRecordType - kFirstRecordType + 1);

// Writes the record held by `custom` when it is one of Records; false otherwise.
template <std::size_t I = 0>
bool writeRecord(const Serializer& serializer, const CustomEncodableValue& custom, engine::ByteWriter& writer) {
    if constexpr (I == std::tuple_size_v<Records>) {
        return false;
    } else {
        using R = std::tuple_element_t<I, Records>;
        if (const R* record = custom.get<R>()) {
            writer.writeByte(static_cast<std::uint8_t>(kFirstRecordType + I));
            serializer.writeValue(EncodableValue(record->toList()), writer);
            return true;
        }
        return writeRecord<I + 1>(serializer, custom, writer);
    }
}

template <std::size_t I = 0>
EncodableValue recordFromList(std::size_t index, const EncodableList& fields) {
    if constexpr (I == std::tuple_size_v<Records>) {
        throw CodecError(QStringLiteral("Unknown record type."));
    } else {
        if (index == I) return EncodableValue(CustomEncodableValue(std::tuple_element_t<I, Records>::fromList(fields)));
        return recordFromList<I + 1>(index, fields);
    }
}

}  // namespace

void AuthMessageCodecSerializer::writeValue(const EncodableValue& value, engine::ByteWriter& writer) const {
    if (const CustomEncodableValue* custom = value.ifCustom()) {
        if (const auto* operation = custom->get<ActionCodeInfoOperation>()) {
            writer.writeByte(ActionCodeInfoOperationType);
            const auto ordinal = static_cast<std::int32_t>(*operation);
            // The qualified call goes straight to the standard encoding, so the ordinal follows
            // the byte 129 as a complete integer value with its own type byte.
            StandardCodecSerializer::writeValue(
                _side == AuthWireSide::Host ? EncodableValue(ordinal) : EncodableValue(static_cast<long long>(ordinal)),
                writer);
            return;
        }
        if (writeRecord(*this, *custom, writer)) return;
    }
    // Plain values land here, and so do custom values of a type this codec does not know.
    StandardCodecSerializer::writeValue(value, writer);
}

EncodableValue AuthMessageCodecSerializer::readValueOfType(std::uint8_t type, engine::ByteReader& reader) const {
    if (type == ActionCodeInfoOperationType) {
        // The type byte is already consumed; what follows is a complete value with its own type
        // byte.
        const EncodableValue payload = readValue(reader);
        if (payload.isNull()) return EncodableValue();
        const std::optional<std::int64_t> ordinal = payload.integer();
        if (!ordinal) throw CodecError(QStringLiteral("An action code operation is not an integer."));
        return EncodableValue(CustomEncodableValue(static_cast<ActionCodeInfoOperation>(*ordinal)));
    }
    if (type >= kFirstRecordType && type <= kLastRecordType) {
        const EncodableValue payload = readValue(reader);
        const EncodableList* fields = payload.ifList();
        // Unlike the enumeration above, a record has no null form: a null payload is an error too.
        // An absent record is written as a plain null without a record byte.
        if (!fields) throw CodecError(QStringLiteral("An authentication record is not a list."));
        return recordFromList(type - kFirstRecordType, *fields);
    }
    return StandardCodecSerializer::readValueOfType(type, reader);
}

std::shared_ptr<const AuthMessageCodecSerializer> AuthMessageCodecSerializer::instance(AuthWireSide side) {
    // Both ends are built on the first call, whichever side is asked for, and the language makes
    // that initialisation thread-safe.
    static const auto host = std::make_shared<const AuthMessageCodecSerializer>(AuthWireSide::Host);
    static const auto app = std::make_shared<const AuthMessageCodecSerializer>(AuthWireSide::App);
    return side == AuthWireSide::Host ? host : app;
}

const engine::StandardMessageCodec& authMessageCodec(AuthWireSide side) {
    static const engine::StandardMessageCodec host(AuthMessageCodecSerializer::instance(AuthWireSide::Host));
    static const engine::StandardMessageCodec app(AuthMessageCodecSerializer::instance(AuthWireSide::App));
    return side == AuthWireSide::Host ? host : app;
}

}  // namespace cloud_wire
