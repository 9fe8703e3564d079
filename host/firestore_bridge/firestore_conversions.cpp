/*
 * Converts between the values that cross the channels and the types of the database SDK, in both
 * directions. Towards the SDK, valueToFieldValue walks a value recursively, and the map, filter
 * and query builders rest on it. Input that does not fit ends in a thrown ConversionError, but
 * queryFromParameters catches standard exceptions and returns a default query. Towards the
 * channel, fieldValueToValue makes the reverse walk, and the snapshot functions add paths,
 * metadata and changes. The documents of one query answer share their field names through a set
 * that lives only as long as the conversion.
 */
#include "host/firestore_bridge/firestore_conversions.h"

#include "host/firestore_bridge/firestore_instances.h"
#include "platform/cloud_wire/firestore_values.h"

#include <QSet>

#include <iostream>
#include <limits>

namespace firestore_bridge {

using cloud_sdk::FieldPath;
using cloud_sdk::FieldValue;
using cloud_sdk::Operator;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
namespace wire = cloud_wire;

namespace {

// The noreturn mark lets functions such as operatorFromText and filterFromValue end in a call to
// fail without a return statement.
[[noreturn]] void fail(const QString& text) { throw ConversionError(text); }

// Shared by dataMapFromValue and updateMapFromValue, so both reject a key with the same text.
const QString kUnsupportedKey = QStringLiteral("Unsupported key type");

// Asks the wrapper for each known type in turn; get gives null when something else is held. The
// wrapper holds one type at a time, so the order of the tests does not change the result. A new
// wire type needs a test here, or it ends in the failure at the bottom.
FieldValue customToFieldValue(const CustomEncodableValue& custom) {
    if (const auto* v = custom.get<wire::TimestampValue>()) return FieldValue::fromTimestamp({v->seconds, v->nanoseconds});
    // The milliseconds are split into seconds and nanoseconds first, so a date-time and a
    // timestamp reach the SDK as the same kind of field.
    if (const auto* v = custom.get<wire::DateTimeValue>()) {
        const wire::TimestampValue t = wire::timestampFromMilliseconds(v->millisecondsSinceEpoch);
        return FieldValue::fromTimestamp({t.seconds, t.nanoseconds});
    }
    if (const auto* v = custom.get<wire::GeoPointValue>()) return FieldValue::fromGeoPoint({v->latitude, v->longitude});
    // A reference belongs to a database instance, so the instance named in the value is looked up
    // first and the path is then resolved on it.
    if (const auto* v = custom.get<wire::DocumentReferenceValue>())
        return FieldValue::fromReference(firestoreForInstance(v->database)->document(v->path));
    if (const auto* v = custom.get<wire::BytesValue>()) return FieldValue::fromBlob(v->bytes);
    // The elements go through the general conversion and may themselves be custom values, such as
    // a geo point. They are wrapped again because fieldValuesFromList expects a value and not a
    // bare list.
    if (const auto* v = custom.get<wire::ArrayUnionValue>())
        return FieldValue::arrayUnion(fieldValuesFromList(EncodableValue(v->elements)));
    if (const auto* v = custom.get<wire::ArrayRemoveValue>())
        return FieldValue::arrayRemove(fieldValuesFromList(EncodableValue(v->elements)));
    // These two carry no data that is used, so it is enough to ask whether the type is held.
    if (custom.holds<wire::DeleteFieldValue>()) return FieldValue::deleteField();
    if (custom.holds<wire::ServerTimestampValue>()) return FieldValue::serverTimestamp();
    // The overload of increment follows from the type of each value's `by`, so the two kinds stay
    // apart without a cast.
    if (const auto* v = custom.get<wire::DoubleIncrementValue>()) return FieldValue::increment(v->by);
    if (const auto* v = custom.get<wire::IntegerIncrementValue>()) return FieldValue::increment(v->by);
    if (const auto* v = custom.get<wire::NonFiniteDouble>()) return FieldValue::fromDouble(v->value);
    fail(QStringLiteral("Unsupported custom value type %1").arg(QString::fromLatin1(custom.type().name())));
}

// Compares the whole text exactly, so "IN" or " ==" is not recognised. The caller supplies the
// failure text because filters report "Invalid operator" and plain conditions "Unknown operator".
Operator operatorFromText(const QString& op, const QString& failure) {
    static const std::pair<const char*, Operator> operators[] = {
        {"==", Operator::Equal},
        {"!=", Operator::NotEqual},
        {"<", Operator::LessThan},
        {"<=", Operator::LessThanOrEqual},
        {">", Operator::GreaterThan},
        {">=", Operator::GreaterThanOrEqual},
        {"array-contains", Operator::ArrayContains},
        {"array-contains-any", Operator::ArrayContainsAny},
        {"in", Operator::In},
        {"not-in", Operator::NotIn},
    };
    for (const auto& [text, value] : operators)
        if (op == QLatin1String(text)) return value;
    fail(failure);
}

// "array-contains" is left out because its operand is the one element to look for: "in" takes [1,
// 2], while "array-contains" takes just 1.
bool isListOperator(Operator op) {
    return op == Operator::ArrayContainsAny || op == Operator::In || op == Operator::NotIn;
}

// The operand of a condition: a list of values for the list operators.
FieldValue operandFor(Operator op, const EncodableValue& value) {
    // A value that is not a list fails inside fieldValuesFromList, so "in" with a plain 3 throws
    // instead of being treated as [3].
    if (isListOperator(op)) return FieldValue::fromArray(fieldValuesFromList(value));
    return valueToFieldValue(value);
}

// Only a missing key fails. A key that is present with a null value is returned as such, which
// lets a filter compare a field with null. The reference points into the map and is valid only
// while the map is.
const EncodableValue& entry(const EncodableMap& map, const char* key) {
    const EncodableValue* value = map.find(QString::fromLatin1(key));
    if (!value) fail(QStringLiteral("The filter has no \"%1\"").arg(QLatin1String(key)));
    return *value;
}

QString textOf(const EncodableValue& value, const char* what) {
    const QString* text = value.ifText();
    if (!text) fail(QStringLiteral("%1 is not a string").arg(QLatin1String(what)));
    return *text;
}

// Returns a reference into the given value, so a temporary value must live until the list has been
// read.
const EncodableList& listOf(const EncodableValue& value, const char* what) {
    const EncodableList* list = value.ifList();
    if (!list) fail(QStringLiteral("%1 is not a list").arg(QLatin1String(what)));
    return *list;
}

// For example, 3,000,000,000 becomes 2,147,483,647, where a plain cast would typically give
// -1,294,967,296.
std::int32_t countOf(std::int64_t value) {
    // Counts beyond 32 bits mean "all of them", not a wrapped-around number.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    // Negative counts inside the range, such as -5, pass unchanged; judging them is left to the
    // SDK.
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

// ---- channel value -> SDK ----

FieldValue valueToFieldValue(const EncodableValue& value) {
    // The visitor is compiled once per alternative of the variant, and if constexpr keeps only the
    // branch that fits. Both integer widths end in fromInt. The last branch fails at run time, not
    // at compile time, so a new alternative builds but throws. A bare byte list ends there too,
    // since blobs arrive as a BytesValue.
    return std::visit(
        [](const auto& v) -> FieldValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return FieldValue::null();
            else if constexpr (std::is_same_v<T, bool>) return FieldValue::fromBool(v);
            else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>)
                return FieldValue::fromInt(v);
            else if constexpr (std::is_same_v<T, double>) return FieldValue::fromDouble(v);
            else if constexpr (std::is_same_v<T, QString>) return FieldValue::fromString(v);
            else if constexpr (std::is_same_v<T, EncodableList>) {
                std::vector<FieldValue> elements;
                elements.reserve(v.size());
                // Elements may be lists, maps or custom values again, so the depth of the
                // recursion follows the nesting of the input.
                for (const EncodableValue& element : v) elements.push_back(valueToFieldValue(element));
                return FieldValue::fromArray(std::move(elements));
            } else if constexpr (std::is_same_v<T, EncodableMap>) return FieldValue::fromMap(dataMapFromValue(v));
            else if constexpr (std::is_same_v<T, CustomEncodableValue>) return customToFieldValue(v);
            else fail(QStringLiteral("Unsupported EncodableValue type"));
        },
        static_cast<const EncodableValue::Variant&>(value));
}

// Accepts text keys only; one other key rejects the whole map, and nothing converted so far is
// returned. An empty map gives empty data.
cloud_sdk::MapFieldValue dataMapFromValue(const EncodableMap& map) {
    cloud_sdk::MapFieldValue data;
    for (const auto& [key, value] : map) {
        const QString* name = key.ifText();
        if (!name) fail(kUnsupportedKey);
        data[*name] = valueToFieldValue(value);
    }
    return data;
}

// Differs from dataMapFromValue in its keys: an update can address a field by path, so a key may
// be a text or a FieldPathValue.
cloud_sdk::MapFieldPathValue updateMapFromValue(const EncodableMap& map) {
    cloud_sdk::MapFieldPathValue data;
    for (const auto& [key, value] : map) {
        if (const QString* name = key.ifText()) {
            // The text becomes a path of that one text and is not split here at dots, so a key
            // "a.b" is passed on as a single segment.
            data[FieldPath{*name}] = valueToFieldValue(value);
        } else if (wire::valueAs<wire::FieldPathValue>(key)) {
            // fieldPathFromValue tests the type again and also handles the document id marker, so
            // both kinds of path key take the same route.
            data[fieldPathFromValue(key)] = valueToFieldValue(value);
        } else {
            fail(kUnsupportedKey);
        }
    }
    return data;
}

// Expects a list of lists of texts: [["a", "b"], ["c"]] gives two paths, one with the segments a
// and b and one with c. A plain text in place of an inner list throws.
std::vector<FieldPath> fieldPathsFromValue(const EncodableList& paths) {
    std::vector<FieldPath> result;
    result.reserve(paths.size());
    for (const EncodableValue& path : paths) {
        QStringList segments;
        for (const EncodableValue& segment : listOf(path, "A merge field path")) segments.append(textOf(segment, "A field path segment"));
        result.emplace_back(std::move(segments));
    }
    return result;
}

// Keeps the order of the elements, which matters where they serve as cursor values. Takes a value
// instead of a list so that the list check happens here for operands as well.
std::vector<FieldValue> fieldValuesFromList(const EncodableValue& list) {
    std::vector<FieldValue> values;
    const EncodableList& elements = listOf(list, "The value");
    values.reserve(elements.size());
    for (const EncodableValue& element : elements) values.push_back(valueToFieldValue(element));
    return values;
}

FieldPath fieldPathFromValue(const EncodableValue& value) {
    const auto* path = wire::valueAs<wire::FieldPathValue>(value);
    if (!path) fail(QStringLiteral("The field is not a field path"));
    // The document id marker wins over the segments, which are not looked at when it is set.
    return path->isDocumentId ? FieldPath::documentId() : FieldPath(path->segments);
}

// Builds a filter tree. A map with a "fieldPath" is a leaf; one without it must join the filters
// under "queries". For example, an "OR" over the leaves a == 1 and b > 2 calls this function once
// for each leaf and puts the two results into anyOf.
cloud_sdk::Filter filterFromValue(const EncodableMap& map) {
    if (map.find(QStringLiteral("fieldPath"))) {
        const FieldPath field = fieldPathFromValue(entry(map, "fieldPath"));
        const Operator op = operatorFromText(textOf(entry(map, "op"), "The operator"), QStringLiteral("Invalid operator"));
        // The operator has to be known before the value is converted, because it decides whether
        // the operand must be a list.
        return cloud_sdk::Filter::field(field, op, operandFor(op, entry(map, "value")));
    }
    const QString op = textOf(entry(map, "op"), "The operator");
    std::vector<cloud_sdk::Filter> filters;
    // The inner filters are converted before the joining operator is checked, so a broken inner
    // filter is reported ahead of a bad "op" on this level.
    for (const EncodableValue& query : listOf(entry(map, "queries"), "The queries")) {
        const EncodableMap* inner = query.ifMap();
        if (!inner) fail(QStringLiteral("A filter is not a map"));
        filters.push_back(filterFromValue(*inner));
    }
    // The joining words are matched in capitals only; anything else, "or" included, fails below.
    if (op == QLatin1String("OR")) return cloud_sdk::Filter::anyOf(std::move(filters));
    if (op == QLatin1String("AND")) return cloud_sdk::Filter::allOf(std::move(filters));
    fail(QStringLiteral("Invalid operator"));
}

// Starts from a collection or a collection group and adds filters, conditions, limits, orderings
// and cursors in that order. Each step returns a query that is assigned back; dropping the
// assignment would lose the step.
cloud_sdk::Query queryFromParameters(const std::shared_ptr<cloud_sdk::Firestore>& firestore, const QString& path,
                                     bool isCollectionGroup, const wire::InternalQueryParameters& parameters) {
    try {
        cloud_sdk::Query query = isCollectionGroup ? firestore->collectionGroup(path) : firestore->collection(path);
        if (parameters.filters) query = query.where(filterFromValue(*parameters.filters));
        // Each condition is a list of field, operator and value, for example a path for "age", ">"
        // and 18. They are added on top of the filter tree if both are sent. Parts after the third
        // are ignored.
        if (parameters.where) {
            for (const EncodableValue& condition : *parameters.where) {
                const EncodableList& parts = listOf(condition, "A condition");
                // The size has to be checked before parts 0 to 2 are indexed below.
                if (parts.size() < 3) fail(QStringLiteral("A condition needs a field, an operator and a value"));
                const FieldPath field = fieldPathFromValue(parts[0]);
                const Operator op = operatorFromText(textOf(parts[1], "The operator"), QStringLiteral("Unknown operator"));
                query = query.where(field, op, operandFor(op, parts[2]));
            }
        }
        // The channel delivers 64-bit counts and the SDK is given 32-bit ones, so both limits pass
        // through countOf.
        if (parameters.limit) query = query.limit(countOf(*parameters.limit));
        if (parameters.limitToLast) query = query.limitToLast(countOf(*parameters.limitToLast));
        if (parameters.orderBy) {
            // The orderings are applied in the order sent, so the first one is the main sort key
            // and later ones break ties.
            for (const EncodableValue& ordering : *parameters.orderBy) {
                const EncodableList& parts = listOf(ordering, "An ordering");
                if (parts.size() < 2) fail(QStringLiteral("An ordering needs a field and a direction"));
                const FieldPath field = fieldPathFromValue(parts[0]);
                // Only a real boolean is taken, true meaning descending; an integer 1 is rejected.
                const bool* descending = parts[1].getIf<bool>();
                if (!descending) fail(QStringLiteral("The direction is not a boolean"));
                query = query.orderBy(field, *descending ? cloud_sdk::Query::Direction::Descending
                                                         : cloud_sdk::Query::Direction::Ascending);
            }
            // Reads the optional without a test, so each use below stands behind a check of the
            // same optional.
            auto cursor = [](const std::optional<EncodableList>& values) {
                return fieldValuesFromList(EncodableValue(*values));
            };
            // Cursor values are matched to the orderings by position, so they are added after the
            // last orderBy and only when orderings were sent. With orderings on city and age, a
            // startAt of ["Rome", 30] refers to these two fields in turn.
            if (parameters.startAt) query = query.startAt(cursor(parameters.startAt));
            if (parameters.startAfter) query = query.startAfter(cursor(parameters.startAfter));
            if (parameters.endAt) query = query.endAt(cursor(parameters.endAt));
            if (parameters.endBefore) query = query.endBefore(cursor(parameters.endBefore));
        }
        return query;
    } catch (const std::exception& error) {
        // The exception does not reach the caller: its text goes to the error stream and a
        // default-constructed query is returned, so the caller learns of the failure only from
        // that query.
        std::cerr << "Error: " << error.what() << std::endl;
        return cloud_sdk::Query();
    }
}

// An empty optional equals neither value, so a missing source needs no test of its own and gives
// the default.
cloud_sdk::Source sourceFromMessage(std::optional<wire::Source> source) {
    if (source == wire::Source::server) return cloud_sdk::Source::Server;
    if (source == wire::Source::cache) return cloud_sdk::Source::Cache;
    return cloud_sdk::Source::Default;
}

// As with the source, a missing behavior compares unequal to both values and gives None.
cloud_sdk::ServerTimestampBehavior behaviorFromMessage(std::optional<wire::ServerTimestampBehavior> behavior) {
    if (behavior == wire::ServerTimestampBehavior::estimate) return cloud_sdk::ServerTimestampBehavior::Estimate;
    if (behavior == wire::ServerTimestampBehavior::previous) return cloud_sdk::ServerTimestampBehavior::Previous;
    return cloud_sdk::ServerTimestampBehavior::None;
}

// The merge test comes first, so when it holds, a list of merge fields is not read at all. A
// missing option gives the SDK's default set options.
cloud_sdk::SetOptions setOptionsFromMessage(const std::optional<wire::InternalDocumentOption>& option) {
    if (option && option->merge) return cloud_sdk::SetOptions::merge();
    if (option && option->mergeFields) return cloud_sdk::SetOptions::mergeFields(fieldPathsFromValue(*option->mergeFields));
    return cloud_sdk::SetOptions();
}

// ---- SDK -> channel value ----

EncodableValue fieldValueToValue(const FieldValue& value) {
    using Type = FieldValue::Type;
    switch (value.type()) {
        case Type::Null: return EncodableValue();
        case Type::Boolean: return EncodableValue(value.asBool());
        // The cast fixes the 64-bit alternative of the channel value, so a number that arrived as
        // a 32-bit integer goes back as a 64-bit one.
        case Type::Integer: return EncodableValue(static_cast<std::int64_t>(value.asInt()));
        case Type::Double: return EncodableValue(value.asDouble());
        case Type::Timestamp: {
            const cloud_sdk::Timestamp t = value.asTimestamp();
            return CustomEncodableValue(wire::TimestampValue{t.seconds, t.nanoseconds});
        }
        case Type::String: return EncodableValue(value.asString());
        case Type::Blob: return CustomEncodableValue(wire::BytesValue{value.asBlob()});
        case Type::Reference: {
            wire::DocumentReferenceValue reference;
            const cloud_sdk::DocumentReference target = value.asReference();
            // The app name needs a valid target with an app behind it; otherwise it keeps its
            // initial value. The validity test must come first, as the calls after it go through
            // the target.
            if (target.isValid() && target.firestore()->app()) reference.database.appName = target.firestore()->app()->name();
            // The database id and the path are read from the field value itself and not from the
            // target, so they are filled in even when the target is not valid.
            reference.database.databaseId = value.referenceDatabaseId();
            reference.path = value.referencePath();
            return CustomEncodableValue(std::move(reference));
        }
        case Type::GeoPoint: {
            const cloud_sdk::GeoPoint point = value.asGeoPoint();
            return CustomEncodableValue(wire::GeoPointValue{point.latitude, point.longitude});
        }
        case Type::Array: {
            EncodableList list;
            list.reserve(value.asArray().size());
            for (const FieldValue& element : value.asArray()) list.push_back(fieldValueToValue(element));
            return EncodableValue(std::move(list));
        }
        case Type::Map: {
            EncodableMap map;
            map.reserve(value.asMap().size());
            for (const auto& [name, element] : value.asMap()) map.insert(EncodableValue(name), fieldValueToValue(element));
            return EncodableValue(std::move(map));
        }
        default:
            return EncodableValue(false);
    }
}

namespace {

// The field names of one answer, one copy of each: the documents of a result
// repeat the same names, and each document's reading makes its own.
class FieldNames {
public:
    // Inserting a name that is already there leaves the set unchanged and yields the stored copy,
    // so equal names share one string buffer. Use the reference at once, since a later insertion
    // may move the entries.
    const QString& operator()(const QString& name) { return *_names.insert(name); }

private:
    QSet<QString> _names;
};

// Handles arrays and maps itself because fieldValueToValue would recurse without the name set and
// give nested maps their own copies of the names.
EncodableValue valueToMessage(const FieldValue& value, FieldNames& names) {
    if (value.type() == FieldValue::Type::Array) {
        EncodableList list;
        list.reserve(value.asArray().size());
        for (const FieldValue& element : value.asArray()) list.push_back(valueToMessage(element, names));
        return EncodableValue(std::move(list));
    }
    if (value.type() == FieldValue::Type::Map) {
        EncodableMap map;
        map.reserve(value.asMap().size());
        for (const auto& [name, element] : value.asMap())
            map.insert(EncodableValue(names(name)), valueToMessage(element, names));
        return EncodableValue(std::move(map));
    }
    // Only values without nested fields get here, so no name is missed.
    return fieldValueToValue(value);
}

// Takes the name set from the caller, so that one set can serve a single document or all the
// documents of a query.
wire::InternalDocumentSnapshot documentToMessage(const cloud_sdk::DocumentSnapshot& snapshot,
                                                 cloud_sdk::ServerTimestampBehavior behavior, FieldNames& names) {
    wire::InternalDocumentSnapshot message;
    message.path = snapshot.reference().path();
    // The behavior decides what a server timestamp that is still pending reads as, so it has to be
    // given when the data is fetched.
    const cloud_sdk::MapFieldValue fields = snapshot.data(behavior);
    // With no fields the data is left unset, so the message holds no map at all instead of an
    // empty one.
    if (!fields.empty()) {
        EncodableMap data;
        data.reserve(fields.size());
        for (const auto& [name, field] : fields) data.insert(EncodableValue(names(name)), valueToMessage(field, names));
        message.data = std::move(data);
    }
    const cloud_sdk::SnapshotMetadata metadata = snapshot.metadata();
    message.metadata = wire::InternalSnapshotMetadata{metadata.hasPendingWrites, metadata.isFromCache};
    return message;
}

}  // namespace


wire::InternalDocumentSnapshot documentSnapshotToMessage(const cloud_sdk::DocumentSnapshot& snapshot,
                                                         cloud_sdk::ServerTimestampBehavior behavior) {
    // One document gets a set of its own, which still helps when nested maps repeat the same
    // names.
    FieldNames names;
    return documentToMessage(snapshot, behavior, names);
}

namespace {

// A change's type and places, its document left empty.
wire::InternalDocumentChange changeWithoutDocument(const cloud_sdk::DocumentChange& change) {
    // The SDK marks a missing place with npos and the channel with -1: an added document has no
    // old place and goes out with oldIndex -1, a removed one with newIndex -1.
    auto index = [](std::size_t i) -> std::int64_t {
        return i == cloud_sdk::DocumentChange::npos ? -1 : static_cast<std::int64_t>(i);
    };
    wire::InternalDocumentChange message;
    switch (change.type()) {
        case cloud_sdk::DocumentChange::Type::Added: message.type = wire::DocumentChangeType::added; break;
        case cloud_sdk::DocumentChange::Type::Modified: message.type = wire::DocumentChangeType::modified; break;
        case cloud_sdk::DocumentChange::Type::Removed: message.type = wire::DocumentChangeType::removed; break;
        // An unknown type throws, so a message never leaves here with a type that was not set.
        default: fail(QStringLiteral("Invalid DocumentChangeType"));
    }
    message.oldIndex = index(change.oldIndex());
    message.newIndex = index(change.newIndex());
    return message;
}

}  // namespace

// Gives the change with its full document, fields included. querySnapshotToMessage uses it only
// for changes whose document cannot be found in the result.
wire::InternalDocumentChange documentChangeToMessage(const cloud_sdk::DocumentChange& change,
                                                     cloud_sdk::ServerTimestampBehavior behavior) {
    wire::InternalDocumentChange message = changeWithoutDocument(change);
    message.document = documentSnapshotToMessage(change.document(), behavior);
    return message;
}

// Documents are converted before changes because each change is compared with the finished
// document messages. For a first snapshot of three documents, the changes have the new places 0, 1
// and 2, all match, and the fields cross three times instead of six.
wire::InternalQuerySnapshot querySnapshotToMessage(const cloud_sdk::QuerySnapshot& snapshot,
                                                   cloud_sdk::ServerTimestampBehavior behavior,
                                                   cloud_sdk::MetadataChanges changes) {
    wire::InternalQuerySnapshot message;
    const cloud_sdk::SnapshotMetadata metadata = snapshot.metadata();
    message.metadata = wire::InternalSnapshotMetadata{metadata.hasPendingWrites, metadata.isFromCache};
    const std::vector<cloud_sdk::DocumentSnapshot> documents = snapshot.documents();
    // One set for the whole result: a hundred documents with a field "name" refer to one stored
    // copy of that text.
    FieldNames names;
    message.documents.reserve(documents.size());
    for (const cloud_sdk::DocumentSnapshot& document : documents)
        message.documents.push_back(documentToMessage(document, behavior, names));
    // A change whose document stands at its new place in the result crosses
    // without its fields: the client takes them from that document. A first
    // snapshot adds every document, and would otherwise carry each twice.
    const std::vector<cloud_sdk::DocumentChange> documentChanges = snapshot.documentChanges(changes);
    message.documentChanges.reserve(documentChanges.size());
    for (const cloud_sdk::DocumentChange& change : documentChanges) {
        const std::size_t at = change.newIndex();
        const QString path = change.document().reference().path();
        // The two index tests must come before the access to the list. A removed document has no
        // new place and so keeps its fields here, as the result no longer contains it. The path
        // comparison makes sure that the place really holds the same document before the fields
        // are left out.
        if (at == cloud_sdk::DocumentChange::npos || at >= message.documents.size() || message.documents[at].path != path) {
            message.documentChanges.push_back(documentChangeToMessage(change, behavior));
            continue;
        }
        wire::InternalDocumentChange shared = changeWithoutDocument(change);
        // The path and metadata are still filled in, so the client can identify the document and
        // see its state; only the data stays unset.
        shared.document.path = path;
        shared.document.metadata = message.documents[at].metadata;
        message.documentChanges.push_back(std::move(shared));
    }
    return message;
}

}  // namespace firestore_bridge
