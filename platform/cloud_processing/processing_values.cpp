/*
 * Reads loosely typed document fields without failing: an absent field or one of the wrong type
 * gives an empty value, a zero or the caller's fallback. The lookups all go through field().
 * withTimestamps walks a whole value and turns date-time text into timestamps, using the same test
 * as instantOf, so both agree on which texts are instants.
 */
#include "platform/cloud_processing/processing_values.h"

#include "platform/runtime/iso_date.h"

#include <QDate>

#include <cmath>

namespace cloud_processing {

// The pointer leads into the map itself, so it must not outlive the map or the entry.
const FieldValue* field(const MapFieldValue& map, const QString& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

QString textOf(const MapFieldValue& map, const QString& key) {
    const FieldValue* value = field(map, key);
    return value && value->isString() ? value->asString() : QString();
}

MapFieldValue mapOf(const MapFieldValue& map, const QString& key) {
    const FieldValue* value = field(map, key);
    return value && value->isMap() ? value->asMap() : MapFieldValue();
}

std::vector<FieldValue> listOf(const MapFieldValue& map, const QString& key) {
    const FieldValue* value = field(map, key);
    return value && value->isArray() ? value->asArray() : std::vector<FieldValue>();
}

// Strict, unlike countOf: 3.0 gives 3, but 2.5 gives nothing, where countOf cuts it to 2 and turns
// unreadable values into 0.
std::optional<std::int64_t> wholeNumber(const FieldValue* value) {
    if (!value) return std::nullopt;
    if (value->isInt()) return value->asInt();
    if (value->isDouble()) {
        const double d = value->asDouble();
        // The limit lies just under 2^53 (about 9.007e15), up to which a double holds every whole
        // number exactly, so the cast loses nothing.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e15) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

double numberOf(const MapFieldValue& map, const QString& key, double fallback) {
    const FieldValue* value = field(map, key);
    if (!value) return fallback;
    if (value->isInt()) return static_cast<double>(value->asInt());
    // NaN and infinity take the fallback, so they never reach a caller's sums.
    if (value->isDouble() && std::isfinite(value->asDouble())) return value->asDouble();
    return fallback;
}

std::int64_t countOf(const MapFieldValue& map, const QString& key) {
    const FieldValue* value = field(map, key);
    if (!value) return 0;
    if (value->isInt()) return value->asInt();
    if (value->isDouble() && std::isfinite(value->asDouble()) && std::fabs(value->asDouble()) < 9.0e15)
        return static_cast<std::int64_t>(std::trunc(value->asDouble()));
    return 0;
}

namespace {

// A full date-time with a zone ("2025-03-01T09:30:00.000Z"), not a plain date.
std::optional<rt::DateTime> zonedDateTime(const QString& text) {
    // The shortest accepted form, "2025-03-01T09:30:00Z", has 20 characters. Testing the size
    // first also keeps at(10) within the text.
    if (text.size() < 20 || text.at(10) != QLatin1Char('T')) return std::nullopt;
    const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(text);
    if (!parsed || !parsed->isUtc()) return std::nullopt;
    return parsed;
}

}  // namespace

std::optional<rt::Timestamp> instantOf(const FieldValue* value) {
    if (!value) return std::nullopt;
    if (value->isTimestamp()) return value->asTimestamp();
    if (value->isString())
        if (const auto parsed = zonedDateTime(value->asString())) return rt::Timestamp::fromDateTime(*parsed);
    return std::nullopt;
}

// Maps and lists are converted at every depth; text that is no zoned date-time, and other kinds of
// value, come back unchanged.
FieldValue withTimestamps(const FieldValue& value) {
    if (value.isString()) {
        if (const auto parsed = zonedDateTime(value.asString()))
            return FieldValue::fromTimestamp(rt::Timestamp::fromDateTime(*parsed));
        return value;
    }
    if (value.isMap()) return FieldValue::fromMap(withTimestamps(value.asMap()));
    if (value.isArray()) {
        std::vector<FieldValue> items;
        items.reserve(value.asArray().size());
        for (const FieldValue& item : value.asArray()) items.push_back(withTimestamps(item));
        return FieldValue::fromArray(std::move(items));
    }
    return value;
}

MapFieldValue withTimestamps(const MapFieldValue& map) {
    MapFieldValue result;
    for (const auto& [key, value] : map) result.emplace(key, withTimestamps(value));
    return result;
}

bool isDateId(const QString& text) {
    // The format alone is not enough: "2025-02-30" has the right shape but is no valid day, so it
    // is refused.
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

}  // namespace cloud_processing
