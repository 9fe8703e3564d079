/*
 * Turns SDK failures and the bridge's own refusals into channel errors; a failure with code 1, for
 * example, carries the text "cancelled" in its details, while its outer code stays the one shared
 * by failed requests.
 */
#include "host/firestore_bridge/firestore_errors.h"

namespace firestore_bridge {

QString firestoreErrorCodeToString(int errorCode) { return cloud_sdk::errorCodeName(errorCode); }

host_api::ChannelError firestoreError(int errorCode, const QString& message) {
    return host_api::ChannelError{
        cloud_wire::kFirebaseFirestoreError, message,
        engine::EncodableMap{{engine::EncodableValue("code"), engine::EncodableValue(firestoreErrorCodeToString(errorCode))},
                             {engine::EncodableValue("message"), engine::EncodableValue(message)}}};
}

host_api::ChannelError refusal(const QString& code) { return host_api::ChannelError{code, QString(), {}}; }

}  // namespace firestore_bridge
