#pragma once

#include "platform/engine/encodable_value.h"

#include <QList>
#include <QString>

#include <optional>

namespace connectivity {

// The app asks on the first channel and listens on the second.
inline constexpr const char* kConnectivityChannel = "quorvel/connectivity";
inline constexpr const char* kConnectivityStatusChannel = "quorvel/connectivity_status";

// A kind of connection the device has.
enum class ConnectivityResult { bluetooth, wifi, ethernet, mobile, none, vpn, other };

QString connectivityResultName(ConnectivityResult result);
// An unknown name reads as other.
ConnectivityResult connectivityResultFromName(const QString& name);

// An empty list or a list of only "none" means offline.
bool isOffline(const QList<ConnectivityResult>& results);

// Channel form: a list of names.
engine::EncodableValue toEncodable(const QList<ConnectivityResult>& results);
// Nothing when the value is not a list of texts.
std::optional<QList<ConnectivityResult>> resultsFromEncodable(const engine::EncodableValue& value);

}  // namespace connectivity
