#include "host/firestore_bridge/firestore_errors.h"

namespace firestore_bridge {

QString FirestoreErrorCodeToString(int errorCode) { return cloud_sdk::errorCodeName(errorCode); }

host_api::ChannelError FirestoreError(int errorCode, const QString& message) {
    return host_api::ChannelError{
        cloud_wire::kFirebaseFirestoreError, message,
        engine::EncodableMap{{engine::EncodableValue("code"), engine::EncodableValue(FirestoreErrorCodeToString(errorCode))},
                             {engine::EncodableValue("message"), engine::EncodableValue(message)}}};
}

host_api::ChannelError Refusal(const QString& code) { return host_api::ChannelError{code, QString(), {}}; }

}  // namespace firestore_bridge
