#pragma once

#include "platform/cloud_sdk/firestore.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace cloud_sdk::detail {

// Nanoseconds since the epoch as a timestamp.
Timestamp timestampFromNanos(std::int64_t nanos);

// One read of one document: immutable, shared by the snapshots that show it.
// The fields stay encoded: a listener keeps every document of its last
// result, and a decoded copy of each would hold several times the encoded
// size for as long as the listener runs (a catalogue of 100,000 products).
struct DocumentData {
    QString path;
    bool exists = false;
    QByteArray encoded;  // storage form of the fields; empty when the document is missing
    std::int64_t createTime = 0;  // commit times in nanoseconds since the epoch
    std::int64_t updateTime = 0;

    // The fields, decoded for this call, with references bound to `firestore`.
    MapFieldValue fields(const std::shared_ptr<Firestore>& firestore) const;
    bool sameContent(const DocumentData& other) const { return exists == other.exists && encoded == other.encoded; }
};

using DocumentDataPtr = std::shared_ptr<const DocumentData>;

struct ChangeEntry {
    DocumentChange::Type type;
    DocumentDataPtr document;
    std::size_t oldIndex;
    std::size_t newIndex;
};

struct QueryResult {
    std::vector<DocumentDataPtr> documents;
    std::optional<std::vector<ChangeEntry>> changes;  // none: every document was added
    SnapshotMetadata metadata;
};

}  // namespace cloud_sdk::detail
