#pragma once

// The app's end of the host's core channels: the codec of the core records.
// The host's core bridge writes and reads the same bytes:
//   129  cloud app options  [apiKey, appId, messagingSenderId, projectId, then 11 optional texts]
//   130  a running app      [name, options (129), data collection flag or null, plugin constants]
//   131  a date-time        [microseconds since the epoch, UTC flag]

#include "platform/cloud_client/app_client.h"
#include "platform/engine/standard_codec.h"
#include "platform/runtime/value.h"

namespace cloud_client {

class CoreChannelSerializer final : public engine::StandardCodecSerializer {
public:
    static constexpr std::uint8_t kOptionsType = 129;
    static constexpr std::uint8_t kAppType = 130;
    static constexpr std::uint8_t kDateTimeType = 131;

    // Custom values holding AppOptions, CloudApp or rt::DateTime.
    void writeValue(const engine::EncodableValue& value, engine::ByteWriter& writer) const override;
    engine::EncodableValue readValueOfType(std::uint8_t type, engine::ByteReader& reader) const override;
};

engine::StandardMessageCodec coreChannelCodec();

// A channel value as a runtime value: both integer widths become Int, date-time
// custom values DateTime; anything else without a runtime form is null.
rt::Value toAppValue(const engine::EncodableValue& value);
// A runtime value for the channel (date-times as custom values).
engine::EncodableValue fromAppValue(const rt::Value& value);

}  // namespace cloud_client
