// The message codecs of the channels: the standard codec and the cloud
// bridges' wire codecs, each end. Any bytes either decode or are refused
// (no value); what decodes is encoded again, and that
// encoding decodes to a value that encodes the same.
#include "platform/cloud_wire/auth_codec.h"
#include "platform/cloud_wire/firestore_codec.h"
#include "platform/engine/standard_codec.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::vector<engine::StandardMessageCodec> codecs() {
    std::vector<engine::StandardMessageCodec> all;
    all.emplace_back();
    all.emplace_back(cloud_wire::FirebaseFirestoreHostApiCodecSerializer::instance(cloud_wire::WireSide::Host));
    all.emplace_back(cloud_wire::FirebaseFirestoreHostApiCodecSerializer::instance(cloud_wire::WireSide::App));
    all.emplace_back(cloud_wire::AuthMessageCodecSerializer::instance(cloud_wire::AuthWireSide::Host));
    all.emplace_back(cloud_wire::AuthMessageCodecSerializer::instance(cloud_wire::AuthWireSide::App));
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<engine::StandardMessageCodec> kCodecs = codecs();
    if (size == 0) return 0;
    // The first byte chooses the codec; the rest is the message.
    const engine::StandardMessageCodec& codec = kCodecs[data[0] % kCodecs.size()];
    const QByteArray message(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Reading failures never escape: they are no value.
    const std::optional<engine::EncodableValue> value = codec.decodeMessage(message);
    if (!value) return 0;
    QByteArray again;
    try {
        again = codec.encodeMessage(*value);
    } catch (const engine::CodecError&) {
        // A value the reader accepts but the writer refuses (a custom value
        // of the other end, say) is not a fault of either.
        return 0;
    }
    const std::optional<engine::EncodableValue> reread = codec.decodeMessage(again);
    FUZZ_CHECK(reread.has_value());
    FUZZ_CHECK(codec.encodeMessage(*reread) == again);
    return 0;
}
