/*
 * Turns the core records into bytes and back by laying each one out as a standard list behind its
 * own type byte. Writing and reading both recurse through the codec, so a record inside another
 * carries its own type byte too. Fields are known by position alone, so a change to one direction
 * must be matched in the other. A record of the wrong shape throws CodecError instead of giving a
 * half-filled value.
 */
#include "host/core_bridge/core_messages.h"

namespace core_bridge {

using engine::CodecError;
using engine::EncodableList;
using engine::EncodableValue;

namespace {

EncodableValue optionalText(const std::optional<QString>& text) { return text ? EncodableValue(*text) : EncodableValue(); }

// Fields past those asked for are ignored: a list of 16 still decodes as options, while one of 14
// throws at index 14. The reference points into `fields`, which must outlive it.
const EncodableValue& field(const EncodableList& fields, std::size_t index) {
    if (index >= fields.size()) throw CodecError(QStringLiteral("a core record is missing fields"));
    return fields[index];
}

// An empty text passes; a null does not.
QString requiredText(const EncodableList& fields, std::size_t index) {
    const QString* text = field(fields, index).ifText();
    if (!text) throw CodecError(QStringLiteral("a required field of a core record is not a text"));
    return *text;
}

// Null gives no value, but a list that ends too early still throws: an absent field is not the
// same as a null one.
std::optional<QString> nullableText(const EncodableList& fields, std::size_t index) {
    const EncodableValue& value = field(fields, index);
    if (value.isNull()) return std::nullopt;
    const QString* text = value.ifText();
    if (!text) throw CodecError(QStringLiteral("an optional field of a core record is not a text"));
    return *text;
}

// The returned list lives inside `holder`, so the caller must keep `holder` alive and unchanged
// while it reads the fields.
const EncodableList& readFields(const engine::StandardCodecSerializer& serializer, engine::ByteReader& reader,
                                EncodableValue& holder) {
    holder = serializer.readValue(reader);
    const EncodableList* fields = holder.ifList();
    if (!fields) throw CodecError(QStringLiteral("a core record is not a list"));
    return *fields;
}

}  // namespace

// The order here is the wire format: optionsFromList reads the same positions, from apiKey at 0 to
// recaptchaSiteKey at 14.
EncodableList CoreMessageCodecSerializer::optionsToList(const CoreFirebaseOptions& o) {
    return EncodableList{o.apiKey,
                         o.appId,
                         o.messagingSenderId,
                         o.projectId,
                         optionalText(o.authDomain),
                         optionalText(o.databaseURL),
                         optionalText(o.storageBucket),
                         optionalText(o.measurementId),
                         optionalText(o.trackingId),
                         optionalText(o.deepLinkURLScheme),
                         optionalText(o.androidClientId),
                         optionalText(o.iosClientId),
                         optionalText(o.iosBundleId),
                         optionalText(o.appGroupId),
                         optionalText(o.recaptchaSiteKey)};
}

CoreFirebaseOptions CoreMessageCodecSerializer::optionsFromList(const EncodableList& fields) {
    CoreFirebaseOptions o;
    o.apiKey = requiredText(fields, 0);
    o.appId = requiredText(fields, 1);
    o.messagingSenderId = requiredText(fields, 2);
    o.projectId = requiredText(fields, 3);
    o.authDomain = nullableText(fields, 4);
    o.databaseURL = nullableText(fields, 5);
    o.storageBucket = nullableText(fields, 6);
    o.measurementId = nullableText(fields, 7);
    o.trackingId = nullableText(fields, 8);
    o.deepLinkURLScheme = nullableText(fields, 9);
    o.androidClientId = nullableText(fields, 10);
    o.iosClientId = nullableText(fields, 11);
    o.iosBundleId = nullableText(fields, 12);
    o.appGroupId = nullableText(fields, 13);
    o.recaptchaSiteKey = nullableText(fields, 14);
    return o;
}

// A response goes out as 130, then a list whose second element is 129 with the options' own list.
// Values that are none of the three records fall through to the standard codec.
void CoreMessageCodecSerializer::writeValue(const EncodableValue& value, engine::ByteWriter& writer) const {
    if (const auto* custom = value.ifCustom()) {
        if (const auto* options = custom->get<CoreFirebaseOptions>()) {
            writer.writeByte(kOptionsType);
            writeValue(EncodableValue(optionsToList(*options)), writer);
            return;
        }
        if (const auto* response = custom->get<CoreInitializeResponse>()) {
            writer.writeByte(kInitializeResponseType);
            // The options are wrapped as a custom value, not flattened to a list here, because the
            // reader insists on finding a decoded options record at index 1.
            writeValue(EncodableValue(EncodableList{
                           response->name,
                           engine::CustomEncodableValue(response->options),
                           response->isAutomaticDataCollectionEnabled
                               ? EncodableValue(*response->isAutomaticDataCollectionEnabled)
                               : EncodableValue(),
                           response->pluginConstants,
                       }),
                       writer);
            return;
        }
        if (const auto* dateTime = custom->get<CoreDateTime>()) {
            writer.writeByte(kDateTimeType);
            // The cast picks one integer type for EncodableValue whatever std::int64_t stands for
            // on the platform.
            writeValue(EncodableValue(EncodableList{EncodableValue(static_cast<long long>(dateTime->microsecondsSinceEpoch)),
                                                    EncodableValue(dateTime->isUtc)}),
                       writer);
            return;
        }
    }
    StandardCodecSerializer::writeValue(value, writer);
}

// The type byte has already been read when this is called, so what comes next in the reader is the
// record's list.
EncodableValue CoreMessageCodecSerializer::readValueOfType(std::uint8_t type, engine::ByteReader& reader) const {
    // Declared ahead of the switch because the field references taken in the cases point into it.
    EncodableValue holder;
    switch (type) {
    case kOptionsType:
        return engine::CustomEncodableValue(optionsFromList(readFields(*this, reader, holder)));
    case kInitializeResponseType: {
        const EncodableList& fields = readFields(*this, reader, holder);
        CoreInitializeResponse response;
        response.name = requiredText(fields, 0);
        const auto* options = field(fields, 1).ifCustom();
        // Rejects a plain value and also a custom value of another kind, such as a date-time.
        if (!options || !options->get<CoreFirebaseOptions>())
            throw CodecError(QStringLiteral("an app response without its options"));
        response.options = *options->get<CoreFirebaseOptions>();
        const EncodableValue& collection = field(fields, 2);
        // Null leaves the flag unset, which stays distinct from false.
        if (!collection.isNull()) {
            const bool* enabled = collection.getIf<bool>();
            if (!enabled) throw CodecError(QStringLiteral("the data collection flag is not a boolean"));
            response.isAutomaticDataCollectionEnabled = *enabled;
        }
        // An app without constants must send an empty map; null is refused.
        const engine::EncodableMap* constants = field(fields, 3).ifMap();
        if (!constants) throw CodecError(QStringLiteral("the plugin constants are not a map"));
        response.pluginConstants = *constants;
        return engine::CustomEncodableValue(std::move(response));
    }
    case kDateTimeType: {
        const EncodableList& fields = readFields(*this, reader, holder);
        const std::optional<std::int64_t> micros = field(fields, 0).integer();
        const bool* utc = field(fields, 1).getIf<bool>();
        if (!micros || !utc) throw CodecError(QStringLiteral("a malformed date-time"));
        return engine::CustomEncodableValue(CoreDateTime{*micros, *utc});
    }
    default:
        return StandardCodecSerializer::readValueOfType(type, reader);
    }
}

const engine::StandardMessageCodec& coreMessageCodec() {
    // Built on the first call; the language runs this initialisation once even when several
    // threads arrive together.
    static const engine::StandardMessageCodec codec(std::make_shared<CoreMessageCodecSerializer>());
    return codec;
}

}  // namespace core_bridge
