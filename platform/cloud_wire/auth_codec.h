#pragma once

// The codec of the authentication request channels: the standard codec plus
// the enumeration and records of auth_messages.h, shared by the host's bridge
// and the app's channel delegate so both write and read the same bytes.
//
//   129        ActionCodeInfoOperation: its ordinal (the host writes 32 bits,
//              the app 64; either is read; a null ordinal reads as null)
//   130..148   a record: the standard list of its fields
//
// A record payload that does not fit its layout fails the decoding of the
// whole message. The sign-in events carry only standard values and use the
// standard method codec.

#include "platform/cloud_wire/auth_messages.h"
#include "platform/engine/standard_codec.h"

#include <memory>

namespace cloud_wire {

enum class AuthWireSide { Host, App };

class AuthMessageCodecSerializer final : public engine::StandardCodecSerializer {
public:
    enum Type : std::uint8_t {
        ActionCodeInfoOperationType = 129,
        InternalMultiFactorSessionType = 130,
        InternalPhoneMultiFactorAssertionType = 131,
        InternalMultiFactorInfoType = 132,
        AuthAppMessageType = 133,
        InternalActionCodeInfoDataType = 134,
        InternalActionCodeInfoType = 135,
        InternalAdditionalUserInfoType = 136,
        InternalAuthCredentialType = 137,
        InternalUserInfoType = 138,
        InternalUserDetailsType = 139,
        InternalUserCredentialType = 140,
        InternalAuthCredentialInputType = 141,
        InternalActionCodeSettingsType = 142,
        InternalFirebaseAuthSettingsType = 143,
        InternalSignInProviderType = 144,
        InternalVerifyPhoneNumberRequestType = 145,
        InternalIdTokenResultType = 146,
        InternalUserProfileType = 147,
        InternalTotpSecretType = 148,
    };

    explicit AuthMessageCodecSerializer(AuthWireSide side) : _side(side) {}
    AuthWireSide side() const { return _side; }

    void writeValue(const engine::EncodableValue& value, engine::ByteWriter& writer) const override;
    engine::EncodableValue readValueOfType(std::uint8_t type, engine::ByteReader& reader) const override;

    // The shared, stateless serializer of one end (created once per process).
    static std::shared_ptr<const AuthMessageCodecSerializer> instance(AuthWireSide side);

private:
    AuthWireSide _side;
};

// The message codec of the request channels for one end.
const engine::StandardMessageCodec& authMessageCodec(AuthWireSide side);

}  // namespace cloud_wire
