#pragma once

#include "platform/engine/encodable_value.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace cloud_client {

// The result of a host-API request as the core and authentication bridges
// answer it: [result] on success, [code, message, ...] on failure, and no
// data when the host could not take the request. `decoded` is the reply
// decoded with the channel's codec. Failures throw rt::CloudException with
// `plugin`: "channel-error" for no data or an unreadable answer, "null-error"
// for a missing result that is not `nullable`, else the host's code.
engine::EncodableValue readHostApiResult(const QString& channel, const QByteArray& reply,
                                         const std::optional<engine::EncodableValue>& decoded, bool nullable,
                                         const QString& plugin);

}  // namespace cloud_client
