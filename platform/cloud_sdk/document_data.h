#pragma once

#include "platform/cloud_sdk/firestore.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

namespace cloud_sdk::detail {

// Nanoseconds since the epoch as a timestamp.
Timestamp timestampFromNanos(std::int64_t nanos);

// One read of one document: immutable, shared by the snapshots that show it.
// The fields stay encoded until someone asks for them.
struct DocumentData {
    QString path;
    bool exists = false;
    QByteArray encoded;  // storage form of the fields; empty when the document is missing
    std::int64_t createTime = 0;  // commit times in nanoseconds since the epoch
    std::int64_t updateTime = 0;

    // The decoded fields, with references bound to `firestore`.
    const MapFieldValue& fields(const std::shared_ptr<Firestore>& firestore) const;
    bool sameContent(const DocumentData& other) const { return exists == other.exists && encoded == other.encoded; }

private:
    mutable std::once_flag _decodedOnce;
    mutable MapFieldValue _decoded;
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
