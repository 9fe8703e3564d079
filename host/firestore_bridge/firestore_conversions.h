#pragma once

// Between channel values (standard kinds plus the custom values of
// cloud_wire) and the cloud SDK's document values, filters, queries and
// snapshots. Stateless; callable from any thread.
//
// Conversion failures throw ConversionError with the text the channel shows
// ("Unsupported EncodableValue type", "Unsupported key type", ...).

#include "platform/cloud_sdk/firestore.h"
#include "platform/cloud_wire/firestore_messages.h"
#include "platform/engine/encodable_value.h"
#include "platform/runtime/errors.h"

#include <memory>
#include <vector>

namespace firestore_bridge {

class ConversionError : public rt::Error {
public:
    using rt::Error::Error;
};

// ---- channel value -> SDK ----

cloud_sdk::FieldValue valueToFieldValue(const engine::EncodableValue& value);
// Set data: text keys only ("Unsupported key type").
cloud_sdk::MapFieldValue dataMapFromValue(const engine::EncodableMap& map);
// Update data: a text key names one top-level field (a dot does not split it);
// a field-path key names a nested field.
cloud_sdk::MapFieldPathValue updateMapFromValue(const engine::EncodableMap& map);
// Merge fields: a list of field paths, each a list of texts.
std::vector<cloud_sdk::FieldPath> fieldPathsFromValue(const engine::EncodableList& paths);
std::vector<cloud_sdk::FieldValue> fieldValuesFromList(const engine::EncodableValue& list);
// A custom field path (a field or the document id).
cloud_sdk::FieldPath fieldPathFromValue(const engine::EncodableValue& value);

// A field filter {"fieldPath", "op", "value"} or a composite one {"op": "AND"/"OR", "queries"}.
cloud_sdk::Filter filterFromValue(const engine::EncodableMap& map);
// Never throws: a query that cannot be built is written to the error stream
// ("Error: " and the reason) and comes back invalid, so reads of it fail with
// failed-precondition and listeners on it stay silent.
cloud_sdk::Query queryFromParameters(const std::shared_ptr<cloud_sdk::Firestore>& firestore, const QString& path,
                                     bool isCollectionGroup, const cloud_wire::InternalQueryParameters& parameters);

cloud_sdk::Source sourceFromMessage(std::optional<cloud_wire::Source> source);
cloud_sdk::ServerTimestampBehavior behaviorFromMessage(std::optional<cloud_wire::ServerTimestampBehavior> behavior);
// Merge when `merge` is present (whatever its value), else merge the given
// fields, else replace.
cloud_sdk::SetOptions setOptionsFromMessage(const std::optional<cloud_wire::InternalDocumentOption>& option);

// ---- SDK -> channel value ----

// Timestamps, references and geo points as custom values, blobs as bytes; the
// write-only kinds never come back from a read and give false.
engine::EncodableValue fieldValueToValue(const cloud_sdk::FieldValue& value);

// `data` only when the document has at least one field.
cloud_wire::InternalDocumentSnapshot documentSnapshotToMessage(const cloud_sdk::DocumentSnapshot& snapshot,
                                                               cloud_sdk::ServerTimestampBehavior behavior);
cloud_wire::InternalDocumentChange documentChangeToMessage(const cloud_sdk::DocumentChange& change,
                                                           cloud_sdk::ServerTimestampBehavior behavior);
cloud_wire::InternalQuerySnapshot querySnapshotToMessage(
    const cloud_sdk::QuerySnapshot& snapshot, cloud_sdk::ServerTimestampBehavior behavior,
    cloud_sdk::MetadataChanges changes = cloud_sdk::MetadataChanges::Exclude);

}  // namespace firestore_bridge
