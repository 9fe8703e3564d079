#pragma once

// The authentication bridge's message records and codec: the shared wire
// format (platform/cloud_wire/auth_*), with the host's codec instance.

#include "host/host_api/host_api.h"
#include "platform/cloud_wire/auth_channels.h"
#include "platform/cloud_wire/auth_codec.h"
#include "platform/cloud_wire/auth_messages.h"

namespace auth_bridge {

using host_api::ChannelError;
using host_api::ErrorOr;

using cloud_wire::ActionCodeInfoOperation;
using cloud_wire::AuthAppMessage;
using cloud_wire::InternalActionCodeInfo;
using cloud_wire::InternalActionCodeInfoData;
using cloud_wire::InternalActionCodeSettings;
using cloud_wire::InternalAdditionalUserInfo;
using cloud_wire::InternalAuthCredential;
using cloud_wire::InternalAuthCredentialInput;
using cloud_wire::InternalFirebaseAuthSettings;
using cloud_wire::InternalIdTokenResult;
using cloud_wire::InternalMultiFactorInfo;
using cloud_wire::InternalMultiFactorSession;
using cloud_wire::InternalPhoneMultiFactorAssertion;
using cloud_wire::InternalSignInProvider;
using cloud_wire::InternalTotpSecret;
using cloud_wire::InternalUserCredential;
using cloud_wire::InternalUserDetails;
using cloud_wire::InternalUserInfo;
using cloud_wire::InternalUserProfile;
using cloud_wire::InternalVerifyPhoneNumberRequest;

// The codec of every authentication request channel, one for the process.
inline const engine::StandardMessageCodec& hostAuthCodec() {
    return cloud_wire::authMessageCodec(cloud_wire::AuthWireSide::Host);
}

}  // namespace auth_bridge
