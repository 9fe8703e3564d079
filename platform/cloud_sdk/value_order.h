#pragma once

#include "platform/cloud_sdk/field_value.h"

#include <QStringView>

namespace cloud_sdk::detail {

// The cloud's order across types: null < boolean < number < timestamp < string
// < blob < reference < geo point < array < map.
int typeOrder(const FieldValue& value);

// Total order of stored values: integers and doubles compare numerically (NaN
// first), strings by code point, references by path segments, arrays and maps
// element by element. Returns <0, 0 or >0.
int compareValues(const FieldValue& a, const FieldValue& b);

// Query equality: compareValues() == 0 (so 1 equals 1.0 and NaN equals NaN).
inline bool valuesEqual(const FieldValue& a, const FieldValue& b) { return compareValues(a, b) == 0; }

// Code point order of two texts (UTF-16 order differs for surrogate pairs).
int compareStrings(QStringView a, QStringView b);

// Slash-separated paths, segment by segment.
int comparePaths(const QString& a, const QString& b);

}  // namespace cloud_sdk::detail
