#pragma once

#include "platform/cloud_sdk/firestore.h"

#include <optional>
#include <utility>
#include <vector>

namespace cloud_sdk::detail {

// One write of a set, update, delete, batch or transaction.
struct WriteSpec {
    enum class Kind { Set, Update, Delete };
    Kind kind = Kind::Set;
    QString path;
    MapFieldValue data;  // Set
    SetOptions options;  // Set
    std::vector<std::pair<FieldPath, FieldValue>> updates;  // Update
};

// The largest document the database accepts, in bytes of its stored form plus its path.
constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;

// What can be checked before the commit: field names, where write instructions
// may appear, merge fields that the data lacks. Empty when the write is fine.
QString validateWrite(const WriteSpec& write);

struct WriteOutcome {
    ErrorCode error = ErrorCode::Ok;
    QString message;
    std::optional<MapFieldValue> fields;  // none: the document does not exist afterwards
};

// Applies a validated write to the document's current fields (none when it
// does not exist), resolving server timestamps to `commitTime`.
WriteOutcome applyWrite(const WriteSpec& write, const std::optional<MapFieldValue>& current,
                        const Timestamp& commitTime);

}  // namespace cloud_sdk::detail
