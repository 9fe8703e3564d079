#pragma once

#include "app/model/business_workspace.h"
#include "platform/runtime/json_stream.h"

#include <functional>

namespace quorvel_app {

// A business straight between its JSON text and its records, without holding
// the map form of a whole catalogue or sales history: each product, sale and
// audit entry is read (or written) through its own small map. The text and the
// rules are exactly those of BusinessWorkspace::fromMap and toMap.
namespace business_workspace_json {

// Hears, possibly on several threads at once, of how many more bytes of the
// text have been read into records.
using Progress = std::function<void(qsizetype bytes)>;

// The business whose map comes next in `reader`. `rawId` receives its stored
// "id" value (null when missing). Records that cannot be read are set aside
// and counted as fromMap does; fails as fromMap does, or with the reader's
// FormatException. The long lists are read on several threads; `parsed`
// hears of their progress.
BusinessWorkspace read(rt::json::Reader& reader, quint32 fallbackAccent, const rt::Clock& clock, rt::Value* rawId,
                       const Progress& parsed = {});

// Writes the business as the map toMap gives.
void write(rt::json::StreamWriter& writer, const BusinessWorkspace& business);

// Writes a list of `count` items, the i-th as the JSON text `encode(i)` gives
// (rt::json::encodeWithDatesAsUtcText of its map, say): the items are made on
// several threads a batch at a time, as the maps and text of a long list are
// most of a save's work, and written in order. `encode` must be safe to call
// from several threads at once. Fails with the first failure of `encode`.
void writeEncodedList(rt::json::StreamWriter& writer, qsizetype count,
                      const std::function<QByteArray(qsizetype index)>& encode);

}  // namespace business_workspace_json

}  // namespace quorvel_app
