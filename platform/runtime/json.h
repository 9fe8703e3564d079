#pragma once

#include "platform/runtime/value.h"

#include <QByteArray>
#include <QString>

namespace rt::json {

// Compact JSON text of `value`. Integers are written as integers; doubles in
// their shortest round-trip form, always with a "." or an exponent ("5.0").
// Map key order is kept. DateTime values are written as ISO-8601 text (UTC
// with "Z" when the value is UTC). Throws FormatException for NaN, infinities,
// bytes and timestamps, which JSON cannot carry as they are.
QByteArray encode(const Value& value);
QString encodeText(const Value& value);

// As encode, with every date-time written as ISO-8601 UTC text and every cloud
// timestamp as the ISO-8601 text of its instant, as the local files keep
// them, without first making a copy of the value with its dates converted.
QByteArray encodeWithDatesAsUtcText(const Value& value);

// Parses JSON text into a Value: integers that fit in 64 bits stay ints, every
// other number is a double; objects become Maps in text order. Throws
// FormatException naming the offset for malformed input, trailing text, or
// nesting deeper than 512 levels.
Value decode(const QByteArray& utf8);
Value decodeText(const QString& text);

}  // namespace rt::json
