// The JSON reader: any bytes either decode or fail with FormatException, and
// what decodes is written back as text that decodes to the same value.
#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    rt::Value value;
    try {
        value = rt::json::decode(bytes);
    } catch (const rt::FormatException&) {
        return 0;
    }
    const QByteArray written = rt::json::encode(value);
    FUZZ_CHECK(rt::json::decode(written) == value);
    FUZZ_CHECK(rt::json::encode(rt::json::decode(written)) == written);
    return 0;
}
