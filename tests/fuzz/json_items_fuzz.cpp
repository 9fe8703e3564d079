// The search for a long list's items in pieces, on several threads, from
// places where an item seems to start: whatever the bytes and the piece size
// (the first byte picks it, so that a short list is cut into many pieces),
// it finds the items one reader going through the list from its start finds,
// and ends where that reader ends, or fails where it fails.
#include "platform/runtime/errors.h"
#include "platform/runtime/json_stream.h"
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace {

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;
// The items and where the reader stood after them, or where it failed.
using Outcome = std::variant<std::pair<Spans, qsizetype>, qsizetype>;

Outcome skipped(const QByteArray& text, qsizetype pieceBytes) {
    rt::json::Reader reader(text);
    try {
        Spans spans = reader.skipItems(pieceBytes);
        return std::pair(std::move(spans), reader.offset());
    } catch (const rt::FormatException& failure) {
        return failure.offset();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    {
        rt::json::Reader reader(text);
        if (!reader.atList()) return 0;
    }
    const qsizetype pieceBytes = 1 + data[0] % 64;
    FUZZ_CHECK(skipped(text, pieceBytes) == skipped(text, std::numeric_limits<qsizetype>::max()));
    return 0;
}
