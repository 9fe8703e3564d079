#pragma once

#include "platform/engine/encodable_value.h"
#include "platform/engine/standard_codec.h"

#include <QString>

#include <memory>
#include <optional>

namespace core_bridge {

// The options of a cloud app as they cross the core channels (custom type
// 129: a list of its 15 fields in this order).
struct CoreFirebaseOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    std::optional<QString> authDomain;
    std::optional<QString> databaseURL;
    std::optional<QString> storageBucket;
    std::optional<QString> measurementId;
    std::optional<QString> trackingId;
    std::optional<QString> deepLinkURLScheme;
    std::optional<QString> androidClientId;
    std::optional<QString> iosClientId;
    std::optional<QString> iosBundleId;
    std::optional<QString> appGroupId;
    std::optional<QString> recaptchaSiteKey;

    friend bool operator==(const CoreFirebaseOptions&, const CoreFirebaseOptions&) = default;
};

// One running cloud app (custom type 130: [name, options, automatic data
// collection or null, plugin constants]).
struct CoreInitializeResponse {
    QString name;
    CoreFirebaseOptions options;
    std::optional<bool> isAutomaticDataCollectionEnabled;
    // Registry key -> the constants that plugin gives for this app.
    engine::EncodableMap pluginConstants;

    friend bool operator==(const CoreInitializeResponse&, const CoreInitializeResponse&) = default;
};

// A date-time inside plugin constants (custom type 131: [microseconds since
// the epoch, UTC flag]), so the app's date-times keep their microseconds.
struct CoreDateTime {
    std::int64_t microsecondsSinceEpoch = 0;
    bool isUtc = true;

    friend bool operator==(const CoreDateTime&, const CoreDateTime&) = default;
};

// The standard codec plus the core records.
class CoreMessageCodecSerializer final : public engine::StandardCodecSerializer {
public:
    static constexpr std::uint8_t kOptionsType = 129;
    static constexpr std::uint8_t kInitializeResponseType = 130;
    static constexpr std::uint8_t kDateTimeType = 131;

    void writeValue(const engine::EncodableValue& value, engine::ByteWriter& writer) const override;
    engine::EncodableValue readValueOfType(std::uint8_t type, engine::ByteReader& reader) const override;

    // The record from its field list; CodecError when a field is missing or
    // of another kind.
    static CoreFirebaseOptions optionsFromList(const engine::EncodableList& fields);
    static engine::EncodableList optionsToList(const CoreFirebaseOptions& options);
};

// The core bridge's codec, one for the process.
const engine::StandardMessageCodec& coreMessageCodec();

}  // namespace core_bridge
