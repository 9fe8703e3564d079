#pragma once

// The app's side of the document-database wire format: the client's values,
// queries and writes as channel values of cloud_wire, and the host's
// snapshots and errors back as the client's types.
//
// Writing: a timestamp (and a date-time, as a timestamp with its
// microseconds) crosses as 188, bytes as 183, NaN and the infinities as
// 193-195, a reference as 182 with its database instance. Reading: both
// integer widths become Int, a timestamp an rt::Timestamp, a reference its
// path, a geo point {latitude, longitude}; anything without a runtime form
// (write instructions never come back) reads as null.

#include "platform/cloud_client/field_value.h"
#include "platform/cloud_client/firestore_delegate.h"
#include "platform/cloud_wire/firestore_messages.h"
#include "platform/engine/encodable_value.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

namespace cloud_client::firestore_channel_values {

// ---- to the host ----
// The value converters throw rt::CloudException "invalid-argument" for a
// timestamp the cloud cannot hold (the host could not even read the message).

engine::EncodableValue toChannel(const rt::Value& value);
engine::EncodableValue toChannel(const FieldValue& value, const DatabaseRef& db);
engine::EncodableMap writeDataToChannel(const WriteData& data, const DatabaseRef& db);
// Keys are field paths (custom values), so a field name holding a dot stays one field.
engine::EncodableMap updateDataToChannel(const UpdateData& data, const DatabaseRef& db);
engine::EncodableValue fieldPathToChannel(const FieldPath& path);
// Absent for a plain replace. The host merges whenever `merge` is present,
// even when false, so it is only ever sent as true.
std::optional<cloud_wire::InternalDocumentOption> setOptionToChannel(const SetOptions& options);

cloud_wire::FirestoreAppMessage appMessage(const DatabaseRef& db);
cloud_wire::DatabaseInstanceValue databaseInstance(const DatabaseRef& db);
cloud_wire::InternalGetOptions getOptionsToChannel(const GetOptions& options);
cloud_wire::ServerTimestampBehavior serverTimestampBehaviorToChannel(ServerTimestampBehavior behavior);
cloud_wire::ListenSource listenSourceToChannel(ListenSource source);
cloud_wire::InternalQueryParameters queryParametersToChannel(const QueryParameters& parameters, const DatabaseRef& db);
cloud_wire::InternalTransactionCommand commandToChannel(const WriteCommand& command, const DatabaseRef& db);
cloud_wire::AggregateQuery aggregateToChannel(const AggregateRequest& request);

// ---- from the host ----

DocumentData documentFromChannel(const cloud_wire::InternalDocumentSnapshot& snapshot);
QuerySnapshotData querySnapshotFromChannel(const cloud_wire::InternalQuerySnapshot& snapshot);
AggregateResult aggregateResultFromChannel(const cloud_wire::AggregateQueryResponse& response);

// An error answer or event of the host as the client's failure:
//   "firebase_firestore"  the cloud's code from the details, with the message
//   "Timeout"             "deadline-exceeded" (an attempt's result came too late)
//   "transaction_error"   "aborted" (the host gives only the cloud's message)
//   the host's refusals of what this platform lacks: "unimplemented"
//   anything else         that code and message as they came
rt::CloudException errorFromChannel(const QString& code, const QString& message,
                                    const engine::EncodableValue& details);

}  // namespace cloud_client::firestore_channel_values
