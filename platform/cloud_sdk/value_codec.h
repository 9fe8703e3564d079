#pragma once

#include "platform/cloud_sdk/field_value.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

namespace cloud_sdk::detail::codec {

// The storage form of a document's fields: a format byte, then the map of
// fields in a compact tagged binary form that keeps every type apart (int vs
// double, timestamps with nanoseconds, bytes, references, geo points). Maps
// and arrays carry their byte length, so a reader can skip to one field.
QByteArray encodeDocument(const MapFieldValue& fields);

// Turns a stored reference into a value; may bind it to a database object.
using ReferenceBinder = std::function<FieldValue(const QString& databaseId, const QString& path)>;

// Throw rt::FormatException on malformed input.
MapFieldValue decodeDocument(const char* data, qsizetype size, const ReferenceBinder& binder = {});
inline MapFieldValue decodeDocument(const QByteArray& data, const ReferenceBinder& binder = {}) {
    return decodeDocument(data.constData(), data.size(), binder);
}

// A field path prepared for lookups in encoded documents.
using EncodedPath = std::vector<QByteArray>;  // UTF-8 segments
EncodedPath encodePath(const FieldPath& path);

// Finds one field of an encoded document without decoding the rest. Returns
// false when the field (or a map on the way) is absent.
bool findField(const char* data, qsizetype size, const EncodedPath& path, FieldValue* out,
               const ReferenceBinder& binder = {});

// Whether the whole document reads without a format error (a stored document
// damaged outside the cloud), without building its values.
bool isWellFormed(const char* data, qsizetype size);


}  // namespace cloud_sdk::detail::codec
