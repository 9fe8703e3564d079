/*
 * Turns the core records and runtime values into channel bytes and back. A record is written as
 * its type byte followed by a standard list of its fields, and nested records go through the same
 * serializer, so an app carries its options as a record inside its own list. Reading checks the
 * shape of that list before it builds a record, and throws CodecError when the shape is wrong. A
 * separate pair of functions converts plugin constants between the channel's values and the app's
 * runtime values.
 */
#include "platform/cloud_client/channels/core_channel_codec.h"

#include "platform/engine/value_conversion.h"

#include <array>

namespace cloud_client {

using engine::CodecError;
using engine::EncodableList;
using engine::EncodableValue;

namespace {

// The options in their field order; the first four are required.
constexpr std::array<QString AppOptions::*, 15> kOptionFields{
    &AppOptions::apiKey,          &AppOptions::appId,           &AppOptions::messagingSenderId,
    &AppOptions::projectId,       &AppOptions::authDomain,      &AppOptions::databaseUrl,
    &AppOptions::storageBucket,   &AppOptions::measurementId,   &AppOptions::trackingId,
    &AppOptions::deepLinkUrlScheme, &AppOptions::androidClientId, &AppOptions::iosClientId,
    &AppOptions::iosBundleId,     &AppOptions::appGroupId,      &AppOptions::recaptchaSiteKey,
};
constexpr std::size_t kRequiredOptions = 4;

// A field's place in the list is its only name, so the order of kOptionFields is part of the wire
// format. An empty required option stays a text: an empty projectId at index 3 is sent as an empty
// text, while an empty authDomain at index 4 is sent as null.
EncodableList optionsToList(const AppOptions& options) {
    EncodableList fields;
    for (std::size_t i = 0; i < kOptionFields.size(); ++i) {
        const QString& text = options.*kOptionFields[i];
        // An option that is not set travels as null.
        fields.push_back(i >= kRequiredOptions && text.isEmpty() ? EncodableValue() : EncodableValue(text));
    }
    return fields;
}

// The returned reference points into `holder`, so the caller must keep the holder alive and
// unchanged while it uses the fields. Lists longer than `minimumSize` are accepted.
const EncodableList& readList(const engine::StandardCodecSerializer& serializer, engine::ByteReader& reader,
                              EncodableValue& holder, std::size_t minimumSize) {
    holder = serializer.readValue(reader);
    const EncodableList* list = holder.ifList();
    if (!list || list->size() < minimumSize) throw CodecError(QStringLiteral("a malformed core record"));
    return *list;
}

AppOptions optionsFromList(const EncodableList& fields) {
    if (fields.size() < kOptionFields.size()) throw CodecError(QStringLiteral("the app options are missing fields"));
    AppOptions options;
    for (std::size_t i = 0; i < kOptionFields.size(); ++i) {
        const EncodableValue& field = fields[i];
        // A null is skipped only from index 4 on; a null among the first four falls through to the
        // text check and throws.
        if (field.isNull() && i >= kRequiredOptions) continue;
        const QString* text = field.ifText();
        if (!text) throw CodecError(QStringLiteral("an app option is not a text"));
        options.*kOptionFields[i] = *text;
    }
    return options;
}

}  // namespace

// The record's list is written with this same method rather than the base one, because an app's
// list holds further custom values that need the type bytes chosen here. Custom values of other
// types fall through to the base class.
void CoreChannelSerializer::writeValue(const EncodableValue& value, engine::ByteWriter& writer) const {
    if (const auto* custom = value.ifCustom()) {
        if (const auto* options = custom->get<AppOptions>()) {
            writer.writeByte(kOptionsType);
            writeValue(EncodableValue(optionsToList(*options)), writer);
            return;
        }
        if (const auto* app = custom->get<CloudApp>()) {
            writer.writeByte(kAppType);
            // The third slot, the data collection flag, is always sent as null. It still has to be
            // there, because the reader finds the constants at index 3.
            writeValue(EncodableValue(EncodableList{app->name, engine::CustomEncodableValue(app->options),
                                                    EncodableValue(), fromAppValue(rt::Value(app->pluginConstants))}),
                       writer);
            return;
        }
        if (const auto* dateTime = custom->get<rt::DateTime>()) {
            writer.writeByte(kDateTimeType);
            writeValue(EncodableValue(EncodableList{
                           EncodableValue(static_cast<long long>(dateTime->microsecondsSinceEpoch())),
                           EncodableValue(dateTime->isUtc())}),
                       writer);
            return;
        }
    }
    StandardCodecSerializer::writeValue(value, writer);
}

EncodableValue CoreChannelSerializer::readValueOfType(std::uint8_t type, engine::ByteReader& reader) const {
    EncodableValue holder;
    switch (type) {
    case kOptionsType:
        return engine::CustomEncodableValue(optionsFromList(readList(*this, reader, holder, kOptionFields.size())));
    case kAppType: {
        const EncodableList& fields = readList(*this, reader, holder, 4);
        CloudApp app;
        const QString* name = fields[0].ifText();
        const auto* options = fields[1].ifCustom();
        const engine::EncodableMap* constants = fields[3].ifMap();
        // Everything dereferenced below is checked here first. The flag may be null or a bool, but
        // its value is not kept in the CloudApp.
        if (!name || !options || !options->get<AppOptions>() || !constants ||
            !(fields[2].isNull() || fields[2].is<bool>()))
            throw CodecError(QStringLiteral("a malformed app record"));
        app.name = *name;
        app.options = *options->get<AppOptions>();
        const rt::Value converted = toAppValue(*constants);
        if (const rt::Map* map = converted.ifMap()) app.pluginConstants = *map;
        return engine::CustomEncodableValue(std::move(app));
    }
    case kDateTimeType: {
        const EncodableList& fields = readList(*this, reader, holder, 2);
        const std::optional<std::int64_t> micros = fields[0].integer();
        const bool* utc = fields[1].getIf<bool>();
        if (!micros || !utc) throw CodecError(QStringLiteral("a malformed date-time"));
        return engine::CustomEncodableValue(rt::DateTime(*micros, *utc));
    }
    default:
        return StandardCodecSerializer::readValueOfType(type, reader);
    }
}

engine::StandardMessageCodec coreChannelCodec() {
    return engine::StandardMessageCodec(std::make_shared<CoreChannelSerializer>());
}

// Works down through lists and maps. A custom value other than a date-time becomes null, and in a
// list such an item keeps its place, so later indexes do not shift.
rt::Value toAppValue(const EncodableValue& value) {
    if (const auto* custom = value.ifCustom()) {
        if (const auto* dateTime = custom->get<rt::DateTime>()) return rt::Value(*dateTime);
        return rt::Value();
    }
    if (const auto* list = value.ifList()) {
        rt::List out;
        out.reserve(static_cast<qsizetype>(list->size()));
        for (const EncodableValue& item : *list) out.append(toAppValue(item));
        return rt::Value(std::move(out));
    }
    if (const auto* map = value.ifMap()) {
        rt::Map out;
        for (const auto& [key, item] : *map) {
            // Runtime maps are keyed by text, so an entry with another kind of key is left out.
            if (const QString* text = key.ifText()) out.insert(*text, toAppValue(item));
        }
        return rt::Value(std::move(out));
    }
    return engine::toRtValue(value).value_or(rt::Value());
}

// Not an exact inverse of toAppValue: a Timestamp is sent as a date-time and so comes back as
// DateTime. Other kinds with no channel form become null.
EncodableValue fromAppValue(const rt::Value& value) {
    switch (value.kind()) {
    case rt::Value::Kind::DateTime:
        return engine::CustomEncodableValue(value.asDateTime());
    case rt::Value::Kind::Timestamp:
        return engine::CustomEncodableValue(value.asTimestamp().toDateTime());
    case rt::Value::Kind::List: {
        EncodableList out;
        for (const rt::Value& item : value.asList()) out.push_back(fromAppValue(item));
        return EncodableValue(std::move(out));
    }
    case rt::Value::Kind::Map: {
        engine::EncodableMap out;
        for (const auto& [key, item] : value.asMap()) out.insert(EncodableValue(key), fromAppValue(item));
        return EncodableValue(std::move(out));
    }
    default:
        return engine::fromRtValue(value).value_or(EncodableValue());
    }
}

}  // namespace cloud_client
