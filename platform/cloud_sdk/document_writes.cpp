/*
 * Checks a document write and works out the fields that it leaves behind. validateWrite comes
 * first and returns an empty text for a good write or the message of the first problem found;
 * applyWrite relies on its checks, above all for merge field paths. applyWrite then edits a copy
 * of the current fields path by path, and resolve() turns instructions such as increments and
 * array unions into plain values. The previous values come from the untouched current fields, not
 * from the copy being edited.
 */
#include "platform/cloud_sdk/document_writes.h"

#include "platform/cloud_sdk/value_order.h"

#include <QtNumeric>

#include <limits>

namespace cloud_sdk::detail {

namespace {

// The cloud keeps at most this many levels of maps and arrays: a top-level
// field is level 1, a value inside it level 2, and so on.
constexpr int kMaxNestingDepth = 20;
// Timestamps from 0001-01-01T00:00:00Z to 9999-12-31T23:59:59.999999999Z.
constexpr std::int64_t kMinTimestampSeconds = -62'135'596'800;
constexpr std::int64_t kMaxTimestampSeconds = 253'402'300'799;

// Names "__...__" are the cloud's own.
bool isReservedName(const QString& name) {
    // The length test keeps "__" and "___" out, where the same underscores would match as both
    // start and end; "____" is the shortest reserved name.
    return name.size() >= 4 && name.startsWith(QLatin1String("__")) && name.endsWith(QLatin1String("__"));
}

QString checkFieldName(const QString& name, const QString& fieldPath) {
    if (name.isEmpty()) return QStringLiteral("Invalid data. Field names must not be empty (in field %1).").arg(fieldPath);
    if (isReservedName(name))
        return QStringLiteral("Invalid data. Field names matching __.*__ are reserved (found %1).").arg(fieldPath);
    return {};
}

QString checkPathNames(const FieldPath& path) {
    for (const QString& segment : path.segments())
        if (QString e = checkFieldName(segment, path.toString()); !e.isEmpty()) return e;
    return {};
}

// Checks one value of the write data at nesting level `depth`: write
// instructions never inside arrays, a delete only where `allowDelete` says, no
// arrays directly inside arrays, names and timestamps the cloud keeps.
QString checkValue(const FieldValue& value, const QString& fieldPath, bool insideArray, bool allowDelete, int depth) {
    using T = FieldValue::Type;
    // Only an array directly inside an array is refused. An array within a map within an array
    // passes, since the map branch does not ask for this message.
    auto nestedArrays = [&] {
        return QStringLiteral("Invalid data. Nested arrays are not supported (found in field %1).").arg(fieldPath);
    };
    // Plain values count as a level as well: in {a: {b: 1}} the map is at level 1 and the 1 at
    // level 2. A value at level 20 passes and one at level 21 is refused, which also bounds the
    // recursion.
    if (depth > kMaxNestingDepth)
        return QStringLiteral("Invalid data. Input data is too deeply nested: at most %1 levels of maps and arrays "
                              "are allowed (found in field %2).")
            .arg(kMaxNestingDepth)
            .arg(fieldPath);
    if (value.isSentinel()) {
        // The flag is handed down through maps, so an instruction in a map that is itself an array
        // element is refused too.
        if (insideArray)
            return QStringLiteral("Invalid data. %1 is not supported inside arrays (found in field %2).")
                .arg(QLatin1String(value.typeName()), fieldPath);
        if (value.type() == T::Delete && !allowDelete)
            return QStringLiteral("Invalid data. FieldValue.delete() can only be used with update() and set() "
                                  "with merge, at the top level of update data (found in field %1).")
                .arg(fieldPath);
    }
    if (value.isTimestamp()) {
        const Timestamp t = value.asTimestamp();
        if (t.seconds < kMinTimestampSeconds || t.seconds > kMaxTimestampSeconds || t.nanoseconds < 0 ||
            t.nanoseconds > 999'999'999)
            return QStringLiteral("Invalid data. Timestamps must lie between the years 1 and 9999 with nanoseconds "
                                  "from 0 to 999,999,999 (found in field %1).")
                .arg(fieldPath);
    }
    if (value.type() == T::Array || value.type() == T::ArrayUnion || value.type() == T::ArrayRemove) {
        // The operands of a union or removal are checked like the elements of a stored array, so
        // they cannot hold instructions or direct arrays either.
        for (const auto& element : value.asArray()) {
            if (element.isArray()) return nestedArrays();
            if (QString e = checkValue(element, fieldPath, true, false, depth + 1); !e.isEmpty()) return e;
        }
    }
    if (value.isMap()) {
        for (const auto& [key, child] : value.asMap()) {
            const QString childPath = fieldPath + QLatin1Char('.') + key;
            if (QString e = checkFieldName(key, childPath); !e.isEmpty()) return e;
            if (QString e = checkValue(child, childPath, insideArray, allowDelete, depth + 1); !e.isEmpty()) return e;
        }
    }
    return {};
}

// Checks a whole set of fields, starting at level 1. A delete is let through at any map depth when
// `allowDelete` is true, but never within an array.
QString checkData(const MapFieldValue& data, bool allowDelete) {
    for (const auto& [key, value] : data) {
        if (QString e = checkFieldName(key, key); !e.isEmpty()) return e;
        if (QString e = checkValue(value, key, false, allowDelete, 1); !e.isEmpty()) return e;
    }
    return {};
}

// Follows the path one segment per call and gives nothing when a segment is missing or a value on
// the way is not a map: "a.b" in {a: 5} finds nothing. The path must have at least one segment.
std::optional<FieldValue> getAt(const MapFieldValue& map, const FieldPath& path, qsizetype from = 0) {
    auto it = map.find(path[from]);
    if (it == map.end()) return std::nullopt;
    if (from + 1 == path.size()) return it->second;
    if (!it->second.isMap()) return std::nullopt;
    return getAt(it->second.asMap(), path, from + 1);
}

void setAt(MapFieldValue& map, const FieldPath& path, FieldValue value, qsizetype from = 0) {
    if (from + 1 == path.size()) {
        map[path[from]] = std::move(value);
        return;
    }
    auto it = map.find(path[from]);
    // A missing or non-map value on the way gives way to a new map: setting "a.b" to 1 in {a: 5}
    // gives {a: {b: 1}}. An existing map is copied, so its other keys stay.
    MapFieldValue child = (it != map.end() && it->second.isMap()) ? it->second.asMap() : MapFieldValue();
    setAt(child, path, std::move(value), from + 1);
    map[path[from]] = FieldValue::fromMap(std::move(child));
}

// Removes only the last segment and leaves its parent in place, even when emptied: removing "a.b"
// from {a: {b: 1}} gives {a: {}}. A path that leads nowhere changes nothing, and no maps are made
// for it.
void removeAt(MapFieldValue& map, const FieldPath& path, qsizetype from = 0) {
    auto it = map.find(path[from]);
    if (it == map.end()) return;
    if (from + 1 == path.size()) {
        map.erase(it);
        return;
    }
    if (!it->second.isMap()) return;
    MapFieldValue child = it->second.asMap();
    removeAt(child, path, from + 1);
    it->second = FieldValue::fromMap(std::move(child));
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (!qAddOverflow(a, b, &sum)) return sum;
    // A sum can overflow only when both operands have the same sign, so the sign of `b` alone
    // tells which limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

bool containsEqual(const std::vector<FieldValue>& values, const FieldValue& value) {
    // The type order is compared first, so compareValues decides only between values of the same
    // rank.
    for (const auto& v : values)
        if (typeOrder(v) == typeOrder(value) && compareValues(v, value) == 0) return true;
    return false;
}

// The stored value for `value` given the field's previous value `base`.
FieldValue resolve(const FieldValue& value, const std::optional<FieldValue>& base, const Timestamp& commitTime) {
    using T = FieldValue::Type;
    switch (value.type()) {
    case T::ServerTimestamp: return FieldValue::fromTimestamp(commitTime);
    case T::IncrementInteger:
    case T::IncrementDouble: {
        // With no number to add to, the operand becomes the value: an increment by 5 on a missing
        // field or on a text gives 5.
        if (!base || !base->isNumber())
            return value.type() == T::IncrementInteger ? FieldValue::fromInt(value.asInt())
                                                       : FieldValue::fromDouble(value.asDouble());
        // Two integers stay an integer and stop at the 64-bit limits instead of wrapping. If
        // either side is a double the result is a double, so 3 plus 0.5 gives 3.5.
        if (base->isInt() && value.type() == T::IncrementInteger)
            return FieldValue::fromInt(saturatingAdd(base->asInt(), value.asInt()));
        const double a = base->isInt() ? static_cast<double>(base->asInt()) : base->asDouble();
        const double b = value.type() == T::IncrementInteger ? static_cast<double>(value.asInt()) : value.asDouble();
        return FieldValue::fromDouble(a + b);
    }
    case T::ArrayUnion: {
        std::vector<FieldValue> result = (base && base->isArray()) ? base->asArray() : std::vector<FieldValue>();
        // Compares with the growing result, so a value repeated in the operand is added once,
        // while duplicates already stored stay: [1, 1] with a union of [2, 2] gives [1, 1, 2].
        for (const auto& element : value.asArray())
            if (!containsEqual(result, element)) result.push_back(element);
        return FieldValue::fromArray(std::move(result));
    }
    case T::ArrayRemove: {
        // Every equal element goes, not just the first. A missing or non-array base leaves an
        // empty array.
        std::vector<FieldValue> result;
        if (base && base->isArray())
            for (const auto& element : base->asArray())
                if (!containsEqual(value.asArray(), element)) result.push_back(element);
        return FieldValue::fromArray(std::move(result));
    }
    case T::Map: {
        MapFieldValue result;
        const MapFieldValue* baseMap = (base && base->isMap()) ? &base->asMap() : nullptr;
        for (const auto& [key, child] : value.asMap()) {
            // The map is built anew, so skipping the key is enough to delete it. This happens when
            // a merge field names the map around the delete; a delete that is itself a leaf of a
            // merge goes through applyAt instead.
            if (child.type() == T::Delete) continue;
            // Each key gets its own previous value, so instructions within a map work as well: {n:
            // increment by 1} over {n: 4} gives {n: 5}. Keys found only in the base are not
            // carried over.
            std::optional<FieldValue> childBase;
            if (baseMap) {
                auto it = baseMap->find(key);
                if (it != baseMap->end()) childBase = it->second;
            }
            result.emplace(key, resolve(child, childBase, commitTime));
        }
        return FieldValue::fromMap(std::move(result));
    }
    default: return value;
    }
}

// The paths that a merge touches: every leaf of the data (a value that is not a
// map, or an empty map).
void collectLeaves(const MapFieldValue& data, const FieldPath& prefix, std::vector<FieldPath>& out) {
    for (const auto& [key, value] : data) {
        FieldPath path = prefix.child(key);
        // An empty map counts as a leaf, or merging {a: {}} would do nothing. For example, {a: {b:
        // 1, c: {}}, d: 2} gives a.b, a.c and d.
        if (value.isMap() && !value.asMap().empty())
            collectLeaves(value.asMap(), path, out);
        else
            out.push_back(std::move(path));
    }
}

void applyAt(MapFieldValue& fields, const std::optional<MapFieldValue>& current, const FieldPath& path,
             const FieldValue& value, const Timestamp& commitTime) {
    if (value.type() == FieldValue::Type::Delete) {
        removeAt(fields, path);
        return;
    }
    // The base is read from `current`, not from `fields`, so what earlier paths of the same write
    // changed does not affect it. A missing document gives no base.
    const std::optional<FieldValue> base = current ? getAt(*current, path) : std::nullopt;
    setAt(fields, path, resolve(value, base, commitTime));
}

}  // namespace

QString validateWrite(const WriteSpec& write) {
    switch (write.kind) {
    case WriteSpec::Kind::Delete: return {};
    case WriteSpec::Kind::Set: {
        // A plain overwrite has no old fields left from which to delete, so deletes are allowed
        // only when merging.
        const bool merging = write.options.kind() != SetOptions::Kind::Overwrite;
        if (QString e = checkData(write.data, merging); !e.isEmpty()) return e;
        if (write.options.kind() == SetOptions::Kind::MergeFields) {
            for (const auto& path : write.options.fields()) {
                if (path.isEmpty() || path.isDocumentId())
                    return QStringLiteral("Invalid merge field path.");
                if (QString e = checkPathNames(path); !e.isEmpty()) return e;
                // applyWrite dereferences this same look-up without a test, so a path that is
                // missing from the data must be stopped here.
                if (!getAt(write.data, path))
                    return QStringLiteral("Field '%1' is specified in your field mask but missing from your input data.")
                        .arg(path.toString());
            }
        }
        return {};
    }
    case WriteSpec::Kind::Update: {
        for (size_t i = 0; i < write.updates.size(); ++i) {
            const auto& [path, value] = write.updates[i];
            if (path.isEmpty() || path.isDocumentId() || path.segments().contains(QString()))
                return QStringLiteral("Invalid field path in update data.");
            if (QString e = checkPathNames(path); !e.isEmpty()) return e;
            // A delete is fine as the value of an update path itself, so it skips checkValue,
            // which would refuse it. Deletes nested within a map value are still refused.
            if (value.type() != FieldValue::Type::Delete)
                if (QString e = checkValue(value, path.toString(), false, false, static_cast<int>(path.size()));
                    !e.isEmpty())
                    return e;
            // Goes over all the updates, not just the later ones, so "a" and "a.b" clash in
            // whichever order they come. Without this the result would depend on the order in
            // which they are applied.
            for (size_t j = 0; j < write.updates.size(); ++j)
                if (i != j && path.isPrefixOf(write.updates[j].first))
                    return QStringLiteral("Field '%1' was specified together with its part '%2'.")
                        .arg(path.toString(), write.updates[j].first.toString());
        }
        return {};
    }
    }
    return {};
}

// Gives the new fields, or an error for an update without a document. `current` is empty when the
// document does not exist, and `commitTime` is the value for every server timestamp in the write,
// so they all agree.
WriteOutcome applyWrite(const WriteSpec& write, const std::optional<MapFieldValue>& current,
                        const Timestamp& commitTime) {
    WriteOutcome outcome;
    switch (write.kind) {
    case WriteSpec::Kind::Delete: return outcome;
    case WriteSpec::Kind::Set: {
        switch (write.options.kind()) {
        case SetOptions::Kind::Overwrite:
            // Wrapping the data as one map value lets resolve() handle all the fields in one go.
            // No base is passed, so an increment by 5 over a stored 10 gives 5 here, not 15.
            outcome.fields = resolve(FieldValue::fromMap(write.data), std::nullopt, commitTime).asMap();
            return outcome;
        case SetOptions::Kind::Merge: {
            // A missing document starts out empty, so a merge creates it where an update would
            // fail.
            MapFieldValue fields = current.value_or(MapFieldValue());
            std::vector<FieldPath> leaves;
            collectLeaves(write.data, FieldPath(), leaves);
            // The leaves were collected from this same data, so getAt finds each one. Fields
            // outside these paths keep their current values.
            for (const auto& path : leaves) applyAt(fields, current, path, *getAt(write.data, path), commitTime);
            outcome.fields = std::move(fields);
            return outcome;
        }
        case SetOptions::Kind::MergeFields: {
            MapFieldValue fields = current.value_or(MapFieldValue());
            // Only the named paths are taken from the data. A named map replaces the stored map
            // whole, unlike a merge, which goes leaf by leaf.
            for (const auto& path : write.options.fields()) applyAt(fields, current, path, *getAt(write.data, path), commitTime);
            outcome.fields = std::move(fields);
            return outcome;
        }
        }
        return outcome;
    }
    case WriteSpec::Kind::Update: {
        if (!current) {
            outcome.error = ErrorCode::NotFound;
            outcome.message = QStringLiteral("No document to update: %1").arg(write.path);
            return outcome;
        }
        MapFieldValue fields = *current;
        // Values replace what is at their path: updating "a" with {c: 2} over {a: {b: 1}} gives
        // {a: {c: 2}}, while updating "a.c" keeps b.
        for (const auto& [path, value] : write.updates) applyAt(fields, current, path, value, commitTime);
        outcome.fields = std::move(fields);
        return outcome;
    }
    }
    return outcome;
}

}  // namespace cloud_sdk::detail
