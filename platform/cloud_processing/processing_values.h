#pragma once

// Reading the maps that terminals write, as the processing needs them: every
// key is optional and numbers come as integers or doubles.

#include "platform/cloud_sdk/firestore.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace cloud_processing {

using cloud_sdk::FieldValue;
using cloud_sdk::MapFieldValue;

// The value under `key`, or nullptr.
const FieldValue* field(const MapFieldValue& map, const QString& key);
// The text under `key`; empty when absent or not text.
QString textOf(const MapFieldValue& map, const QString& key);
// The map under `key`; empty when absent or not a map.
MapFieldValue mapOf(const MapFieldValue& map, const QString& key);
// The list under `key`; empty when absent or not a list.
std::vector<FieldValue> listOf(const MapFieldValue& map, const QString& key);
// An integer, or a double without a fraction; nothing for anything else.
std::optional<std::int64_t> wholeNumber(const FieldValue* value);
// A number of either kind; `fallback` for anything else.
double numberOf(const MapFieldValue& map, const QString& key, double fallback = 0.0);
// A number truncated to an integer; 0 when absent.
std::int64_t countOf(const MapFieldValue& map, const QString& key);

// The instant of a timestamp or of ISO-8601 text with a zone.
std::optional<rt::Timestamp> instantOf(const FieldValue* value);
// The queues write date-times as ISO-8601 UTC text; the cloud keeps them as
// timestamps, so that its ordered and ranged queries see them as dates. Text
// that is a full date-time with a zone becomes a timestamp, in maps and lists
// too; everything else (a plain date such as "2025-03-01" included) stays.
FieldValue withTimestamps(const FieldValue& value);
MapFieldValue withTimestamps(const MapFieldValue& map);

// "YYYY-MM-DD".
bool isDateId(const QString& text);

}  // namespace cloud_processing
