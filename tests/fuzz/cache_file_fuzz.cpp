// The reader of the workspace cache file: any bytes give a snapshot or none,
// never a failure, and the businesses of a snapshot it reads can be written
// again as the cache writes them (dates as ISO text).
#include "app/offline/workspace_cache.h"
#include "platform/runtime/json.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>

using quorvel_app::offline::CachedWorkspaceSnapshot;
using quorvel_app::offline::WorkspaceCache;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<CachedWorkspaceSnapshot> snapshot = WorkspaceCache::decodeUtf8(bytes);
    if (!snapshot) return 0;
    rt::List businesses;
    for (const rt::Map& business : snapshot->businesses) businesses.append(business);
    const QByteArray written = rt::json::encodeWithDatesAsUtcText(rt::Value(businesses));
    FUZZ_CHECK(rt::json::decode(written).ifList() != nullptr);
    return 0;
}
