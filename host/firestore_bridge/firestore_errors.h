#pragma once

// How the cloud SDK's failures reach the app.

#include "host/host_api/host_api.h"
#include "platform/cloud_sdk/errors.h"
#include "platform/cloud_sdk/future.h"
#include "platform/cloud_wire/firestore_channels.h"

#include <QString>

namespace firestore_bridge {

// 0 "ok", 1 "cancelled", ... 16 "unauthenticated"; any other number "unknown-error".
QString firestoreErrorCodeToString(int errorCode);

// The error of a failed SDK request: code "firebase_firestore", the SDK's
// message, details {"code": its text code, "message": the message}.
host_api::ChannelError firestoreError(int errorCode, const QString& message);

template <typename T>
host_api::ChannelError firestoreErrorFromFuture(const cloud_sdk::Future<T>& future) {
    return firestoreError(future.error(), future.errorMessage());
}

// A refusal: a fixed text as the code, an empty message, no details.
host_api::ChannelError refusal(const QString& code);

}  // namespace firestore_bridge
