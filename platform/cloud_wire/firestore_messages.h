#pragma once

// The enumerations (type bytes 129 to 137) and records (138 to 152) of the
// document-database request channels. A record crosses as the standard list
// of its fields in the order below, an absent optional field as null; an
// enumeration as its ordinal. Inside a channel value both are custom values
// holding the struct or the enum (engine::CustomEncodableValue).
//
// Lists and maps inside records hold channel values, which may be custom
// values of firestore_values.h; the codec does not look inside them.

#include "platform/cloud_wire/firestore_values.h"
#include "platform/engine/encodable_value.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cloud_wire {

// ---- enumerations (ordinal = position) ----

enum class DocumentChangeType { added, modified, removed };                            // 129
enum class Source { serverAndCache, server, cache };                                   // 130
enum class ListenSource { defaultSource, cache };                                      // 131
enum class ServerTimestampBehavior { none, estimate, previous };                       // 132
enum class AggregateSource { server };                                                 // 133
enum class PersistenceCacheIndexManagerRequestEnum {                                   // 134
    enableIndexAutoCreation,
    disableIndexAutoCreation,
    deleteAllIndexes,
};
enum class InternalTransactionResult { success, failure };                             // 135
enum class InternalTransactionType { get, update, set, deleteType };                   // 136
enum class AggregateType { count, sum, average };                                      // 137

// The number of values of each enumeration, for reading ordinals.
template <typename E>
constexpr int enumValueCount();
template <> constexpr int enumValueCount<DocumentChangeType>() { return 3; }
template <> constexpr int enumValueCount<Source>() { return 3; }
template <> constexpr int enumValueCount<ListenSource>() { return 2; }
template <> constexpr int enumValueCount<ServerTimestampBehavior>() { return 3; }
template <> constexpr int enumValueCount<AggregateSource>() { return 1; }
template <> constexpr int enumValueCount<PersistenceCacheIndexManagerRequestEnum>() { return 3; }
template <> constexpr int enumValueCount<InternalTransactionResult>() { return 2; }
template <> constexpr int enumValueCount<InternalTransactionType>() { return 4; }
template <> constexpr int enumValueCount<AggregateType>() { return 3; }

// ---- records ----
// fromList throws engine::CodecError for a list that is too short, a
// required field that is null or of another kind, or a nested custom value
// of another type; elements beyond the fields are ignored.

// 138
struct InternalFirebaseSettings {
    std::optional<bool> persistenceEnabled;
    std::optional<QString> host;
    std::optional<bool> sslEnabled;
    std::optional<std::int64_t> cacheSizeBytes;
    bool clientFlag = false;  // the app's own; the host carries it untouched

    engine::EncodableList toList() const;
    static InternalFirebaseSettings fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalFirebaseSettings&, const InternalFirebaseSettings&) = default;
};

// 139: which database a request is for.
struct FirestoreAppMessage {
    QString appName;
    InternalFirebaseSettings settings;
    QString databaseId = kDefaultDatabaseId;

    engine::EncodableList toList() const;
    static FirestoreAppMessage fromList(const engine::EncodableList& fields);
    friend bool operator==(const FirestoreAppMessage&, const FirestoreAppMessage&) = default;
};

// 140
struct InternalSnapshotMetadata {
    bool hasPendingWrites = false;
    bool isFromCache = false;

    engine::EncodableList toList() const;
    static InternalSnapshotMetadata fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalSnapshotMetadata&, const InternalSnapshotMetadata&) = default;
};

// 141: `data` is absent for a missing document and for one without fields.
struct InternalDocumentSnapshot {
    QString path;
    std::optional<engine::EncodableMap> data;
    InternalSnapshotMetadata metadata;

    engine::EncodableList toList() const;
    static InternalDocumentSnapshot fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalDocumentSnapshot&, const InternalDocumentSnapshot&) = default;
};

// 142: an index of -1 means no position (an added document has no old
// index, a removed one no new index).
struct InternalDocumentChange {
    DocumentChangeType type = DocumentChangeType::added;
    InternalDocumentSnapshot document;
    std::int64_t oldIndex = -1;
    std::int64_t newIndex = -1;

    engine::EncodableList toList() const;
    static InternalDocumentChange fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalDocumentChange&, const InternalDocumentChange&) = default;
};

// 143: documents and changes each cross as a list of custom values.
struct InternalQuerySnapshot {
    std::vector<InternalDocumentSnapshot> documents;
    std::vector<InternalDocumentChange> documentChanges;
    InternalSnapshotMetadata metadata;

    engine::EncodableList toList() const;
    static InternalQuerySnapshot fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalQuerySnapshot&, const InternalQuerySnapshot&) = default;
};

// 144: carried, never built or read by the host.
struct InternalPipelineResult {
    std::optional<QString> documentPath;
    std::optional<std::int64_t> createTime;
    std::optional<std::int64_t> updateTime;
    std::optional<engine::EncodableMap> data;

    engine::EncodableList toList() const;
    static InternalPipelineResult fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalPipelineResult&, const InternalPipelineResult&) = default;
};

// 145
struct InternalPipelineSnapshot {
    std::vector<InternalPipelineResult> results;
    std::int64_t executionTime = 0;

    engine::EncodableList toList() const;
    static InternalPipelineSnapshot fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalPipelineSnapshot&, const InternalPipelineSnapshot&) = default;
};

// 146
struct InternalGetOptions {
    Source source = Source::serverAndCache;
    ServerTimestampBehavior serverTimestampBehavior = ServerTimestampBehavior::none;

    engine::EncodableList toList() const;
    static InternalGetOptions fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalGetOptions&, const InternalGetOptions&) = default;
};

// 147: options of a set. `mergeFields` is a list of field paths, each a list
// of strings (its segments).
struct InternalDocumentOption {
    std::optional<bool> merge;
    std::optional<engine::EncodableList> mergeFields;

    engine::EncodableList toList() const;
    static InternalDocumentOption fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalDocumentOption&, const InternalDocumentOption&) = default;
};

// 148: one write of a transaction or a batch.
struct InternalTransactionCommand {
    InternalTransactionType type = InternalTransactionType::set;
    QString path;
    std::optional<engine::EncodableMap> data;
    std::optional<InternalDocumentOption> option;

    engine::EncodableList toList() const;
    static InternalTransactionCommand fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalTransactionCommand&, const InternalTransactionCommand&) = default;
};

// 149: one document operation.
struct DocumentReferenceRequest {
    QString path;
    std::optional<engine::EncodableMap> data;
    std::optional<InternalDocumentOption> option;
    std::optional<Source> source;
    std::optional<ServerTimestampBehavior> serverTimestampBehavior;

    engine::EncodableList toList() const;
    static DocumentReferenceRequest fromList(const engine::EncodableList& fields);
    friend bool operator==(const DocumentReferenceRequest&, const DocumentReferenceRequest&) = default;
};

// 150: the shape of a query. Inner forms:
//   where:    [field path (custom FieldPathValue), operator text, value]
//   orderBy:  [field path (custom FieldPathValue), descending (bool)]
//   cursors:  one value per ordering
//   filters:  {"fieldPath", "op", "value"} or {"op": "AND"/"OR", "queries": [filters]}
struct InternalQueryParameters {
    std::optional<engine::EncodableList> where;
    std::optional<engine::EncodableList> orderBy;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> limitToLast;
    std::optional<engine::EncodableList> startAt;
    std::optional<engine::EncodableList> startAfter;
    std::optional<engine::EncodableList> endAt;
    std::optional<engine::EncodableList> endBefore;
    std::optional<engine::EncodableMap> filters;

    engine::EncodableList toList() const;
    static InternalQueryParameters fromList(const engine::EncodableList& fields);
    friend bool operator==(const InternalQueryParameters&, const InternalQueryParameters&) = default;
};

// 151
struct AggregateQuery {
    AggregateType type = AggregateType::count;
    std::optional<QString> field;

    engine::EncodableList toList() const;
    static AggregateQuery fromList(const engine::EncodableList& fields);
    friend bool operator==(const AggregateQuery&, const AggregateQuery&) = default;
};

// 152: a count is given as a double.
struct AggregateQueryResponse {
    AggregateType type = AggregateType::count;
    std::optional<QString> field;
    std::optional<double> value;

    engine::EncodableList toList() const;
    static AggregateQueryResponse fromList(const engine::EncodableList& fields);
    friend bool operator==(const AggregateQueryResponse&, const AggregateQueryResponse&) = default;
};

// A record or enumeration as a channel value (a custom value).
template <typename T>
engine::EncodableValue toValue(T value) {
    return engine::EncodableValue(engine::CustomEncodableValue(std::move(value)));
}

// The record or enumeration held by a channel value, or nullptr.
template <typename T>
const T* valueAs(const engine::EncodableValue& value) {
    const engine::CustomEncodableValue* custom = value.ifCustom();
    return custom ? custom->get<T>() : nullptr;
}

}  // namespace cloud_wire
