/*
 * Turns the client's values, queries, write commands and options into the wire types that the
 * host's document-database channels carry, and turns the host's snapshots, aggregates and errors
 * back into client types. On the way out, toChannel recurses through plain values, while its
 * FieldValue overload adds references, deletes, server timestamps, array changes and increments;
 * writes, filters and cursors are built on these two. On the way back, one visitor over the
 * decoded variant rebuilds plain values, and documents and query snapshots are assembled from it.
 * The functions keep no state between calls: a pool of field names is passed down while one answer
 * is read, then dropped.
 */
#include "platform/cloud_client/channels/firestore_channel_values.h"

#include "platform/cloud_wire/firestore_channels.h"
#include "platform/cloud_wire/firestore_values.h"

#include <QSet>

#include <cmath>
#include <variant>

namespace cloud_client::firestore_channel_values {

namespace wire = cloud_wire;
using engine::CustomEncodableValue;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Inherits the call operators of several lambdas, so std::visit picks one by ordinary overload
// resolution on the type the variant holds. An alternative that no lambda accepts is a compile
// error rather than a silent gap.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the lambda types from the braces, since a lambda's type cannot be written out as a
// template argument.
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Checks the range before anything is sent. The exception leaves through every enclosing list, map
// or write, so one bad timestamp deep inside a document stops the whole conversion and no partial
// arguments come out.
EncodableValue timestampToChannel(const rt::Timestamp& timestamp) {
    if (!wire::isValidTimestamp(timestamp.seconds, timestamp.nanoseconds))
        throw rt::CloudException(QStringLiteral("invalid-argument"),
                                 QStringLiteral("The timestamp %1 s %2 ns is outside the range the cloud stores.")
                                     .arg(timestamp.seconds)
                                     .arg(timestamp.nanoseconds));
    return CustomEncodableValue(wire::TimestampValue{timestamp.seconds, timestamp.nanoseconds});
}

// Elements are plain rt::Value, so a list converted here cannot hold a delete, a server timestamp
// or another FieldValue operation. Nested lists and maps are handled by the recursion through
// toChannel.
EncodableList listToChannel(const rt::List& list) {
    EncodableList result;
    result.reserve(static_cast<std::size_t>(list.size()));
    for (const rt::Value& element : list) result.push_back(toChannel(element));
    return result;
}

wire::SettingsValue settingsToChannel(const Settings& settings) {
    wire::SettingsValue value;
    value.persistenceEnabled = settings.persistenceEnabled;
    value.host = settings.host;
    value.sslEnabled = settings.sslEnabled;
    // An unset cache size leaves the wire field as it was constructed, so "not chosen" stays
    // distinct from a chosen number.
    if (settings.cacheSizeBytes) value.cacheSizeBytes = static_cast<std::int64_t>(*settings.cacheSizeBytes);
    return value;
}

EncodableMap filterToChannel(const Filter& filter, const DatabaseRef& db);

// Operands of filters and of where conditions both come through here, so the two ways to state a
// condition encode their values alike.
EncodableValue operandToChannel(Operator op, const FieldValue& value, const DatabaseRef& db) {
    // A list operator's operand is a list of plain values.
    if (isListOperator(op) && value.isValue()) {
        if (const rt::List* list = value.value().ifList()) return listToChannel(*list);
    }
    // Takes every other operand, including one for a list operator that is not a plain list. The
    // database matters for a reference operand, which is sent together with its database instance.
    return toChannel(value, db);
}

// Encodes the filter tree as nested maps, and "op" means two things in them: a comparison in a
// leaf, "OR" or "AND" in a group. An Or of two field filters becomes {op: "OR", queries:
// [{fieldPath, op, value}, {fieldPath, op, value}]}. Groups may nest to any depth, one level of
// recursion for each.
EncodableMap filterToChannel(const Filter& filter, const DatabaseRef& db) {
    if (filter.kind() == Filter::Kind::Field) {
        return EncodableMap{
            {EncodableValue("fieldPath"), fieldPathToChannel(filter.fieldPath())},
            {EncodableValue("op"), EncodableValue(operatorText(filter.op()))},
            {EncodableValue("value"), operandToChannel(filter.op(), filter.value(), db)},
        };
    }
    // Every kind other than Field is treated as a group from here on, and one that is not Or is
    // sent as "AND". A new filter kind would therefore need its own branch above.
    EncodableList queries;
    queries.reserve(filter.filters().size());
    for (const Filter& inner : filter.filters()) queries.emplace_back(filterToChannel(inner, db));
    return EncodableMap{
        {EncodableValue("op"), EncodableValue(filter.kind() == Filter::Kind::Or ? "OR" : "AND")},
        {EncodableValue("queries"), EncodableValue(std::move(queries))},
    };
}

std::optional<EncodableList> cursorToChannel(const std::optional<std::vector<FieldValue>>& values,
                                             const DatabaseRef& db) {
    // Keeps "no cursor" apart from a cursor with no values: the first stays nullopt, the second
    // becomes an empty list. Values keep their order, as each is matched to an ordering by
    // position.
    if (!values) return std::nullopt;
    EncodableList result;
    result.reserve(values->size());
    for (const FieldValue& value : *values) result.push_back(toChannel(value, db));
    return result;
}

SnapshotMetadata metadataFromChannel(const wire::InternalSnapshotMetadata& metadata) {
    return SnapshotMetadata{metadata.hasPendingWrites, metadata.isFromCache};
}

DocumentChangeType changeTypeFromChannel(wire::DocumentChangeType type) {
    switch (type) {
        case wire::DocumentChangeType::added: return DocumentChangeType::Added;
        case wire::DocumentChangeType::modified: return DocumentChangeType::Modified;
        case wire::DocumentChangeType::removed: return DocumentChangeType::Removed;
    }
    // Reached only by a number outside the enumerators above; the change is then still delivered,
    // as a modification.
    return DocumentChangeType::Modified;
}

AggregateType aggregateTypeFromChannel(wire::AggregateType type) {
    switch (type) {
        case wire::AggregateType::count: return AggregateType::Count;
        case wire::AggregateType::sum: return AggregateType::Sum;
        case wire::AggregateType::average: return AggregateType::Average;
    }
    return AggregateType::Count;
}

// Gives an empty string for a null pointer and for a value that is not text alike, so a caller can
// pass the result of a map lookup straight in and test once for emptiness.
QString textOf(const EncodableValue* value) {
    const QString* text = value ? value->ifText() : nullptr;
    return text ? *text : QString();
}

// The field names read from one answer, one copy of each: the documents of
// a result repeat the same names, and each decoded name is its own string
// (some 30 per product, for each of 100,000 products).
class FieldNames {
public:
    // QSet::insert leaves an equal element in place and returns an iterator to it, so the caller
    // gets the first copy seen. With "price" in 1,000 documents, the later 999 decoded strings are
    // dropped and all the maps share one buffer.
    QString operator()(const QString& name) { return *_names.insert(name); }

private:
    // May go away before the results do: QString is reference counted, so each map key keeps its
    // shared buffer alive.
    QSet<QString> _names;
};

// Declared ahead because maps and values convert each other recursively.
rt::Value valueFromChannel(const EncodableValue& value, FieldNames& names);

rt::Map mapFromChannel(const EncodableMap& map, FieldNames& names) {
    rt::Map result;
    result.reserve(static_cast<qsizetype>(map.size()));
    // Field names are texts; an entry under any other key has no field to go to.
    for (const auto& [key, item] : map) {
        // The value is converted with the same pool, so names inside nested maps are shared across
        // the answer too.
        if (const QString* name = key.ifText()) result.insert(names(*name), valueFromChannel(item, names));
    }
    return result;
}

// Reads any decoded value into a plain rt::Value. Both integer widths become one integer kind and
// typed number arrays become ordinary lists, so the app does not see which encoding the host
// chose. The pool is captured only by the two branches that can contain maps.
rt::Value valueFromChannel(const EncodableValue& value, FieldNames& names) {
    const EncodableValue::Variant& variant = value;
    return std::visit(
        Overloaded{
            [](std::monostate) { return rt::Value(); },
            [](bool v) { return rt::Value(v); },
            [](std::int32_t v) { return rt::Value(static_cast<long long>(v)); },
            [](std::int64_t v) { return rt::Value(static_cast<long long>(v)); },
            [](double v) { return rt::Value(v); },
            [](const QString& v) { return rt::Value(v); },
            [](const std::vector<std::uint8_t>& v) {
                // Copies the bytes, so the result does not depend on the decoded message. The
                // explicit size keeps zero bytes inside the data.
                return rt::Value(QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size())));
            },
            [](const std::vector<std::int32_t>& v) {
                rt::List list;
                list.reserve(static_cast<qsizetype>(v.size()));
                for (std::int32_t element : v) list.append(rt::Value(static_cast<long long>(element)));
                return rt::Value(std::move(list));
            },
            [](const std::vector<std::int64_t>& v) {
                rt::List list;
                list.reserve(static_cast<qsizetype>(v.size()));
                for (std::int64_t element : v) list.append(rt::Value(static_cast<long long>(element)));
                return rt::Value(std::move(list));
            },
            [](const std::vector<double>& v) {
                rt::List list;
                list.reserve(static_cast<qsizetype>(v.size()));
                for (double element : v) list.append(rt::Value(element));
                return rt::Value(std::move(list));
            },
            [&names](const EncodableList& v) {
                rt::List list;
                list.reserve(static_cast<qsizetype>(v.size()));
                for (const EncodableValue& element : v) list.append(valueFromChannel(element, names));
                return rt::Value(std::move(list));
            },
            [&names](const EncodableMap& v) { return rt::Value(mapFromChannel(v, names)); },
            [](const CustomEncodableValue& v) {
                // Each get yields a null pointer unless the custom value holds exactly that type,
                // so at most one of these branches applies.
                if (const auto* t = v.get<wire::TimestampValue>()) return rt::Value(rt::Timestamp{t->seconds, t->nanoseconds});
                // Date-times are turned into timestamps here, so the app handles a single kind for
                // points in time.
                if (const auto* d = v.get<wire::DateTimeValue>()) {
                    const wire::TimestampValue t = wire::timestampFromMilliseconds(d->millisecondsSinceEpoch);
                    return rt::Value(rt::Timestamp{t.seconds, t.nanoseconds});
                }
                // Only the path survives, as text; the database instance is dropped. Writing such
                // a value back through toChannel sends a string, and a caller who wants a
                // reference must use FieldValue's reference kind.
                if (const auto* r = v.get<wire::DocumentReferenceValue>()) return rt::Value(r->path);
                // Becomes an ordinary map with two numbers. As with references, the type is lost:
                // written back, it goes out as a map and not as a geographical point.
                if (const auto* g = v.get<wire::GeoPointValue>())
                    return rt::Value(rt::Map{{QStringLiteral("latitude"), g->latitude},
                                             {QStringLiteral("longitude"), g->longitude}});
                if (const auto* b = v.get<wire::BytesValue>()) return rt::Value(b->bytes);
                // Unwraps what toChannel wraps for infinities and NaN, so these numbers survive a
                // round trip.
                if (const auto* n = v.get<wire::NonFiniteDouble>()) return rt::Value(n->value);
                // A custom type not listed above reads as null. Its field stays in the map with a
                // null value, and the rest of the document is still read.
                return rt::Value();
            },
        },
        variant);
}

DocumentData documentFromChannel(const wire::InternalDocumentSnapshot& snapshot, FieldNames& names) {
    DocumentData document;
    document.path = snapshot.path;
    document.metadata = metadataFromChannel(snapshot.metadata);
    // A snapshot without data leaves document.data as constructed, while one with an empty map
    // assigns an empty map.
    if (snapshot.data) document.data = mapFromChannel(*snapshot.data, names);
    return document;
}

}  // namespace

// ---- to the host ----

EncodableValue toChannel(const rt::Value& value) {
    // Handles plain values and needs no database, because none of these kinds is a reference.
    // Lists and maps recurse until only scalars are left.
    switch (value.kind()) {
        case rt::Value::Kind::Null: return EncodableValue();
        case rt::Value::Kind::Bool: return EncodableValue(value.asBool());
        case rt::Value::Kind::Int: return EncodableValue(static_cast<long long>(value.asInt()));
        case rt::Value::Kind::Double: {
            const double number = value.asDouble();
            // Infinities and NaN travel in a custom wrapper instead of as a bare double;
            // valueFromChannel takes them out again.
            if (std::isfinite(number)) return EncodableValue(number);
            return CustomEncodableValue(wire::NonFiniteDouble{number});
        }
        case rt::Value::Kind::Text: return EncodableValue(value.asText());
        case rt::Value::Kind::Bytes: return CustomEncodableValue(wire::BytesValue{value.asBytes()});
        // The client hands down timestamps only; a date-time that slips
        // through keeps its microseconds as a timestamp (the date-time form
        // would lose everything below the second at the host).
        case rt::Value::Kind::DateTime: return timestampToChannel(rt::Timestamp::fromDateTime(value.asDateTime()));
        case rt::Value::Kind::Timestamp: return timestampToChannel(value.asTimestamp());
        case rt::Value::Kind::List: return listToChannel(value.asList());
        case rt::Value::Kind::Map: {
            EncodableMap map;
            map.reserve(static_cast<std::size_t>(value.asMap().size()));
            // Keys go out as plain text, so a dot in a key is part of the name and not a step into
            // a nested field.
            for (const auto& [key, item] : value.asMap()) map.insert(EncodableValue(key), toChannel(item));
            return map;
        }
    }
    return EncodableValue();
}

// Adds to the plain conversion the kinds that mean something only in a write or a query. The
// database is used for references, directly or inside a nested map.
EncodableValue toChannel(const FieldValue& value, const DatabaseRef& db) {
    switch (value.kind()) {
        case FieldValue::Kind::Value: return toChannel(value.value());
        // A map that holds field values goes back through writeDataToChannel, so a server
        // timestamp or a reference is recognised at any depth of nested maps.
        case FieldValue::Kind::Map: return writeDataToChannel(value.map(), db);
        case FieldValue::Kind::Reference:
            return CustomEncodableValue(wire::DocumentReferenceValue{databaseInstance(db), value.referencePath()});
        case FieldValue::Kind::Delete: return CustomEncodableValue(wire::DeleteFieldValue{});
        case FieldValue::Kind::ServerTimestamp: return CustomEncodableValue(wire::ServerTimestampValue{});
        case FieldValue::Kind::ArrayUnion:
            // Expects the operand to be a list of plain values; the same holds for ArrayRemove
            // below.
            return CustomEncodableValue(wire::ArrayUnionValue{listToChannel(value.value().asList())});
        case FieldValue::Kind::ArrayRemove:
            return CustomEncodableValue(wire::ArrayRemoveValue{listToChannel(value.value().asList())});
        case FieldValue::Kind::Increment:
            // Keeps whole and fractional steps apart: a step of 5 is sent as
            // IntegerIncrementValue{5}, a step of 0.5 as DoubleIncrementValue{0.5}. Sending both
            // as doubles would lose exactness for integers beyond 2^53.
            if (const std::int64_t* by = value.value().ifInt())
                return CustomEncodableValue(wire::IntegerIncrementValue{*by});
            return CustomEncodableValue(wire::DoubleIncrementValue{value.value().asDouble()});
    }
    return EncodableValue();
}

// Keys are single field names sent as text, in contrast to updateDataToChannel, whose keys are
// paths. With the key "a.b", this one names one field with a dot in it.
EncodableMap writeDataToChannel(const WriteData& data, const DatabaseRef& db) {
    EncodableMap map;
    map.reserve(static_cast<std::size_t>(data.size()));
    for (const auto& [key, value] : data) map.insert(EncodableValue(key), toChannel(value, db));
    return map;
}

EncodableMap updateDataToChannel(const UpdateData& data, const DatabaseRef& db) {
    EncodableMap map;
    map.reserve(static_cast<std::size_t>(data.size()));
    // The key is itself a custom value holding the path's segments, so an update can address a
    // nested field and leave its siblings out of the message.
    for (const auto& [path, value] : data) map.insert(fieldPathToChannel(path), toChannel(value, db));
    return map;
}

EncodableValue fieldPathToChannel(const FieldPath& path) {
    // The document's id is not a stored field, so it has its own marker and must be tested before
    // the segments are used.
    if (path.isDocumentId()) return CustomEncodableValue(wire::FieldPathValue::documentId());
    return CustomEncodableValue(wire::FieldPathValue::of(path.segments()));
}

// Merge takes precedence: when it is set, mergeFields is not looked at. With neither, the result
// is nullopt and the set carries no option at all.
std::optional<wire::InternalDocumentOption> setOptionToChannel(const SetOptions& options) {
    if (options.merge) {
        wire::InternalDocumentOption option;
        option.merge = true;
        return option;
    }
    if (options.mergeFields.empty()) return std::nullopt;
    EncodableList fields;
    fields.reserve(options.mergeFields.size());
    for (const FieldPath& field : options.mergeFields) {
        // Here a path is a bare list of segments, not the FieldPathValue that fieldPathToChannel
        // makes. Merge fields a.b and c become [["a", "b"], ["c"]].
        EncodableList segments;
        for (const QString& segment : field.segments()) segments.emplace_back(segment);
        fields.emplace_back(std::move(segments));
    }
    wire::InternalDocumentOption option;
    option.mergeFields = std::move(fields);
    return option;
}

// Names the app and database a request is for. The settings repeat what settingsToChannel copies,
// so a setting added to one has to be added to the other, or requests and references would
// describe the same database differently.
wire::FirestoreAppMessage appMessage(const DatabaseRef& db) {
    wire::FirestoreAppMessage message;
    message.appName = db.appName;
    message.databaseId = db.databaseId;
    message.settings.persistenceEnabled = db.settings.persistenceEnabled;
    message.settings.host = db.settings.host;
    message.settings.sslEnabled = db.settings.sslEnabled;
    if (db.settings.cacheSizeBytes) message.settings.cacheSizeBytes = static_cast<std::int64_t>(*db.settings.cacheSizeBytes);
    message.settings.clientFlag = false;
    return message;
}

// The database's identity as it is embedded in a value; a reference carries it because a path
// alone does not say which database it belongs to.
wire::DatabaseInstanceValue databaseInstance(const DatabaseRef& db) {
    return wire::DatabaseInstanceValue{db.appName, db.databaseId, settingsToChannel(db.settings)};
}

wire::ServerTimestampBehavior serverTimestampBehaviorToChannel(ServerTimestampBehavior behavior) {
    switch (behavior) {
        case ServerTimestampBehavior::None: return wire::ServerTimestampBehavior::none;
        case ServerTimestampBehavior::Estimate: return wire::ServerTimestampBehavior::estimate;
        case ServerTimestampBehavior::Previous: return wire::ServerTimestampBehavior::previous;
    }
    return wire::ServerTimestampBehavior::none;
}

wire::InternalGetOptions getOptionsToChannel(const GetOptions& options) {
    wire::InternalGetOptions result;
    switch (options.source) {
        // The client's default means both places, so it maps to serverAndCache.
        case Source::Default: result.source = wire::Source::serverAndCache; break;
        case Source::Server: result.source = wire::Source::server; break;
        case Source::Cache: result.source = wire::Source::cache; break;
    }
    result.serverTimestampBehavior = serverTimestampBehaviorToChannel(options.serverTimestampBehavior);
    return result;
}

wire::ListenSource listenSourceToChannel(ListenSource source) {
    // Every source other than Cache counts as the default, so a new enumerator would fall there
    // without a compiler warning.
    return source == ListenSource::Cache ? wire::ListenSource::cache : wire::ListenSource::defaultSource;
}

wire::InternalQueryParameters queryParametersToChannel(const QueryParameters& parameters, const DatabaseRef& db) {
    wire::InternalQueryParameters result;
    // An empty list of conditions leaves the wire field untouched instead of sending an empty
    // list; orderBy below does the same.
    if (!parameters.where.empty()) {
        EncodableList where;
        where.reserve(parameters.where.size());
        // Each condition is a list of three by position: field path, operator text, operand.
        // Unlike the maps of filterToChannel there are no keys, so the order must not change.
        for (const Condition& condition : parameters.where) {
            where.emplace_back(EncodableList{fieldPathToChannel(condition.field), EncodableValue(operatorText(condition.op)),
                                             operandToChannel(condition.op, condition.value, db)});
        }
        result.where = std::move(where);
    }
    if (!parameters.orderBy.empty()) {
        EncodableList orderBy;
        orderBy.reserve(parameters.orderBy.size());
        // Each ordering is a pair, the field path and then a flag that is true for descending. The
        // orderings keep their sequence, which decides which field sorts first.
        for (const Ordering& ordering : parameters.orderBy)
            orderBy.emplace_back(EncodableList{fieldPathToChannel(ordering.field), EncodableValue(ordering.descending)});
        result.orderBy = std::move(orderBy);
    }
    if (parameters.limit) result.limit = static_cast<std::int64_t>(*parameters.limit);
    if (parameters.limitToLast) result.limitToLast = static_cast<std::int64_t>(*parameters.limitToLast);
    // The four cursors are converted independently, and nothing here rejects a pair such as
    // startAt with startAfter; whatever the parameters hold is passed on.
    result.startAt = cursorToChannel(parameters.startAt, db);
    result.startAfter = cursorToChannel(parameters.startAfter, db);
    result.endAt = cursorToChannel(parameters.endAt, db);
    result.endBefore = cursorToChannel(parameters.endBefore, db);
    // Composite filters travel in their own field beside where, and setting one does not clear the
    // other.
    if (parameters.filters) result.filters = filterToChannel(*parameters.filters, db);
    return result;
}

// Used for writes that are sent as a list of commands. The kind decides which members of the
// command are read: updateData is ignored for a Set, and setData for an Update.
wire::InternalTransactionCommand commandToChannel(const WriteCommand& command, const DatabaseRef& db) {
    wire::InternalTransactionCommand result;
    result.path = command.path;
    switch (command.kind) {
        case WriteCommand::Kind::Set:
            result.type = wire::InternalTransactionType::set;
            result.data = writeDataToChannel(command.setData, db);
            // Stays nullopt for a plain set, which then replaces the document instead of merging
            // into it.
            result.option = setOptionToChannel(command.setOptions);
            break;
        case WriteCommand::Kind::Update:
            result.type = wire::InternalTransactionType::update;
            result.data = updateDataToChannel(command.updateData, db);
            break;
        case WriteCommand::Kind::Delete:
            // The path alone identifies what to delete, so data and option stay unset.
            result.type = wire::InternalTransactionType::deleteType;
            break;
    }
    return result;
}

wire::AggregateQuery aggregateToChannel(const AggregateRequest& request) {
    wire::AggregateQuery query;
    switch (request.type) {
        case AggregateType::Count: query.type = wire::AggregateType::count; break;
        case AggregateType::Sum: query.type = wire::AggregateType::sum; break;
        case AggregateType::Average: query.type = wire::AggregateType::average; break;
    }
    // An empty name means the aggregate has no field, as for a count, and is left out instead of
    // being sent as an empty string.
    if (!request.field.isEmpty()) query.field = request.field;
    return query;
}

// ---- from the host ----

DocumentData documentFromChannel(const wire::InternalDocumentSnapshot& snapshot) {
    // A pool for one document still pays off when its nested maps repeat the same names, as in a
    // list of similar entries.
    FieldNames names;
    return documentFromChannel(snapshot, names);
}

// Fills the documents before the changes, because a change may take its document from the finished
// list by index. One pool serves both loops, so documents decoded for changes share their names
// with the result.
QuerySnapshotData querySnapshotFromChannel(const wire::InternalQuerySnapshot& snapshot) {
    QuerySnapshotData result;
    result.metadata = metadataFromChannel(snapshot.metadata);
    FieldNames names;
    result.documents.reserve(snapshot.documents.size());
    for (const wire::InternalDocumentSnapshot& document : snapshot.documents)
        result.documents.push_back(documentFromChannel(document, names));
    result.changes.reserve(snapshot.documentChanges.size());
    for (const wire::InternalDocumentChange& change : snapshot.documentChanges) {
        DocumentChangeData data;
        data.type = changeTypeFromChannel(change.type);
        // Folds every negative index into -1, the one value that stands for "no place": a removed
        // document has no new index, an added one no old index.
        data.oldIndex = change.oldIndex < 0 ? -1 : change.oldIndex;
        data.newIndex = change.newIndex < 0 ? -1 : change.newIndex;
        // A document added or changed is the one at its new place in the
        // result: it shares that one's fields instead of decoding the same
        // document again (a first snapshot adds every document of the result).
        const bool inResult = data.newIndex >= 0 && data.newIndex < qint64(result.documents.size()) &&
                              result.documents[size_t(data.newIndex)].path == change.document.path;
        // The path comparison guards against an index that points at a different document. With
        // three documents and a change at newIndex 1, documents[1] is copied if its path matches;
        // a removal with newIndex -1 is decoded from the change itself. A copied entry also brings
        // the metadata of the result's document.
        data.document = inResult ? result.documents[size_t(data.newIndex)] : documentFromChannel(change.document, names);
        result.changes.push_back(std::move(data));
    }
    return result;
}

AggregateResult aggregateResultFromChannel(const wire::AggregateQueryResponse& response) {
    AggregateResult result;
    result.type = aggregateTypeFromChannel(response.type);
    // An absent field becomes an empty name, the reverse of aggregateToChannel.
    result.field = response.field.value_or(QString());
    result.value = response.value;
    return result;
}

// Maps an error answer to the exception the client throws. Codes that need translating are tested
// first, and what is left passes through unchanged.
rt::CloudException errorFromChannel(const QString& code, const QString& message, const EncodableValue& details) {
    // This code only says that the database failed; the cloud's own code is inside the details.
    // For example, details of {code: "permission-denied"} give an exception with the code
    // "permission-denied".
    if (code == wire::kFirebaseFirestoreError) {
        // Null when the details are missing or not a map; both lookups then give empty text
        // instead of failing.
        const EncodableMap* map = details.ifMap();
        QString cloudCode = textOf(map ? map->find(QStringLiteral("code")) : nullptr);
        // The message of the answer itself wins, and the one in the details is used only when that
        // is empty.
        QString text = message.isEmpty() ? textOf(map ? map->find(QStringLiteral("message")) : nullptr) : message;
        // Callers can rely on a code being present, even when the details carried none.
        if (cloudCode.isEmpty()) cloudCode = QStringLiteral("unknown");
        return rt::CloudException(cloudCode, text);
    }
    // Transaction failures have codes of the channel's own; they become the cloud's usual codes,
    // so callers can treat them like any other failed request.
    if (code == wire::kTransactionTimeout) return rt::CloudException(QStringLiteral("deadline-exceeded"), message);
    if (code == wire::kTransactionError) return rt::CloudException(QStringLiteral("aborted"), message);
    // Fixed refusals: the text stands in the code's place, with no message.
    if (code == QLatin1String("Listening from cache isn't supported on Windows") ||
        code == QLatin1String("Not implemented on Windows"))
        return rt::CloudException(QStringLiteral("unimplemented"), code);
    // Any other code is kept as it came, including those made on the app's side such as
    // "channel-error".
    return rt::CloudException(code, message);
}

}  // namespace cloud_client::firestore_channel_values
