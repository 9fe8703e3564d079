/*
 * Turns the channel records into flat lists of fields and back, with a field known by its position
 * alone. On the way out toList puts null where an optional field is unset and wraps nested records
 * and enumerations as custom values. On the way in fromList builds a Fields reader over the list,
 * which checks the length once and then the presence and kind of each field it is asked for. A
 * mismatch throws CodecError, so no half-filled record is returned. The two methods of a record
 * must therefore agree on order, count and which fields may be null.
 */
#include "platform/cloud_wire/firestore_messages.h"

#include "platform/engine/standard_codec.h"

namespace cloud_wire {

using engine::CodecError;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// Reads the fields of one record by position.
class Fields {
public:
    // The length check here is what lets the accessors index the list without a check of their
    // own, so count must be at least the highest position read plus one. Extra entries are
    // accepted and ignored: with a count of 4, a list of 5 passes and its last entry is not looked
    // at.
    Fields(const EncodableList& list, std::size_t count, const char* record) : _list(list), _record(record) {
        if (list.size() < count) fail("has too few fields");
    }

    bool requiredBool(std::size_t i) const { return required<bool>(i); }
    QString requiredString(std::size_t i) const { return required<QString>(i); }
    std::int64_t requiredInt64(std::size_t i) const { return required<std::int64_t>(i); }
    // Returns a reference into the source list rather than a copy, so it is valid only as long as
    // that list is.
    const EncodableList& requiredList(std::size_t i) const { return required<EncodableList>(i); }

    std::optional<bool> optionalBool(std::size_t i) const { return optional<bool>(i); }
    std::optional<QString> optionalString(std::size_t i) const { return optional<QString>(i); }
    std::optional<std::int64_t> optionalInt64(std::size_t i) const { return optional<std::int64_t>(i); }
    std::optional<double> optionalDouble(std::size_t i) const { return optional<double>(i); }
    std::optional<EncodableList> optionalList(std::size_t i) const { return optional<EncodableList>(i); }
    std::optional<EncodableMap> optionalMap(std::size_t i) const { return optional<EncodableMap>(i); }

    // A nested record or enumeration: a custom value holding exactly T.
    template <typename T>
    T requiredCustom(std::size_t i) const {
        const EncodableValue& value = _list[i];
        // Null is tested before the type so that a missing field and a field of the wrong type
        // give different error messages.
        if (value.isNull()) fail("lacks a required field");
        return custom<T>(value);
    }
    // Only null counts as absent. A value that is present but holds another type still throws
    // instead of being treated as unset.
    template <typename T>
    std::optional<T> optionalCustom(std::size_t i) const {
        const EncodableValue& value = _list[i];
        if (value.isNull()) return std::nullopt;
        return custom<T>(value);
    }
    // A list whose every element is a custom value holding T.
    template <typename T>
    std::vector<T> requiredCustomList(std::size_t i) const {
        std::vector<T> result;
        // The list itself may not be null, but it may be empty, which gives an empty vector. One
        // element of another type fails the whole record.
        const EncodableList& list = requiredList(i);
        result.reserve(list.size());
        for (const EncodableValue& element : list) result.push_back(custom<T>(element));
        return result;
    }

private:
    // Returns a reference to the stored value. fail does not return, so the dereference is reached
    // only with a valid pointer.
    template <typename T>
    const T& required(std::size_t i) const {
        const EncodableValue& value = _list[i];
        if (value.isNull()) fail("lacks a required field");
        const T* typed = value.getIf<T>();
        if (!typed) fail("has a field of another kind");
        return *typed;
    }
    // Null gives an empty optional, while a present value of the wrong kind throws, so a malformed
    // field is not mistaken for an unset one.
    template <typename T>
    std::optional<T> optional(std::size_t i) const {
        const EncodableValue& value = _list[i];
        if (value.isNull()) return std::nullopt;
        const T* typed = value.getIf<T>();
        if (!typed) fail("has a field of another kind");
        return *typed;
    }
    // Expects the nested value to hold a finished T already. It does not call T::fromList, so
    // inner records must have been decoded before the outer one is read.
    template <typename T>
    T custom(const EncodableValue& value) const {
        const T* typed = valueAs<T>(value);
        if (!typed) fail("has a nested value of another type");
        return *typed;
    }
    // Joins the record name and the reason, for example "InternalGetOptions has too few fields".
    // The constructor may call it because _record is set before its body runs.
    [[noreturn]] void fail(const char* what) const {
        throw CodecError(QStringLiteral("%1 %2").arg(QLatin1String(_record), QLatin1String(what)));
    }

    // Held by reference, so the reader must not outlive the list it was given; the fromList
    // methods use it as a local for that reason.
    const EncodableList& _list;
    const char* _record;
};

// Tests presence, not content: an optional holding false or 0 is written as that value, and only
// an empty optional becomes null. The null keeps later fields at their positions.
template <typename T>
EncodableValue orNull(const std::optional<T>& value) {
    return value ? EncodableValue(*value) : EncodableValue();
}

// Like orNull, but for nested records and enumerations, which have to go through toValue so that
// optionalCustom can recognise their type on reading.
template <typename T>
EncodableValue customOrNull(const std::optional<T>& value) {
    return value ? toValue(*value) : EncodableValue();
}

// An empty vector becomes an empty list, not null, because requiredCustomList refuses null.
template <typename T>
EncodableList customList(const std::vector<T>& values) {
    EncodableList list;
    list.reserve(values.size());
    for (const T& value : values) list.push_back(toValue(value));
    return list;
}

}  // namespace

// ---- InternalFirebaseSettings (138) ----

EncodableList InternalFirebaseSettings::toList() const {
    return {orNull(persistenceEnabled), orNull(host), orNull(sslEnabled), orNull(cacheSizeBytes),
            EncodableValue(clientFlag)};
}

// A list of null, "h", true, null, false gives a host of "h", sslEnabled true, clientFlag false
// and the other two unset. Null in the last position throws, since clientFlag is the one field
// that must be present.
InternalFirebaseSettings InternalFirebaseSettings::fromList(const EncodableList& list) {
    const Fields f(list, 5, "InternalFirebaseSettings");
    InternalFirebaseSettings r;
    r.persistenceEnabled = f.optionalBool(0);
    r.host = f.optionalString(1);
    r.sslEnabled = f.optionalBool(2);
    r.cacheSizeBytes = f.optionalInt64(3);
    r.clientFlag = f.requiredBool(4);
    return r;
}

// ---- FirestoreAppMessage (139) ----

EncodableList FirestoreAppMessage::toList() const {
    // The name and the database id are both strings, so exchanging positions 0 and 2 on one end
    // would still decode without an error and mix them up.
    return {EncodableValue(appName), toValue(settings), EncodableValue(databaseId)};
}

FirestoreAppMessage FirestoreAppMessage::fromList(const EncodableList& list) {
    const Fields f(list, 3, "FirestoreAppMessage");
    FirestoreAppMessage r;
    r.appName = f.requiredString(0);
    r.settings = f.requiredCustom<InternalFirebaseSettings>(1);
    r.databaseId = f.requiredString(2);
    return r;
}

// ---- InternalSnapshotMetadata (140) ----

EncodableList InternalSnapshotMetadata::toList() const {
    return {EncodableValue(hasPendingWrites), EncodableValue(isFromCache)};
}

InternalSnapshotMetadata InternalSnapshotMetadata::fromList(const EncodableList& list) {
    const Fields f(list, 2, "InternalSnapshotMetadata");
    // Filled by position from two fields of the same kind. A changed order here, in toList or in
    // the struct would compile and decode, but swap the flags.
    return InternalSnapshotMetadata{f.requiredBool(0), f.requiredBool(1)};
}

// ---- InternalDocumentSnapshot (141) ----

EncodableList InternalDocumentSnapshot::toList() const {
    return {EncodableValue(path), orNull(data), toValue(metadata)};
}

InternalDocumentSnapshot InternalDocumentSnapshot::fromList(const EncodableList& list) {
    const Fields f(list, 3, "InternalDocumentSnapshot");
    InternalDocumentSnapshot r;
    r.path = f.requiredString(0);
    // Null and an empty map stay distinct: the first leaves data unset, the second gives data with
    // no entries.
    r.data = f.optionalMap(1);
    r.metadata = f.requiredCustom<InternalSnapshotMetadata>(2);
    return r;
}

// ---- InternalDocumentChange (142) ----

EncodableList InternalDocumentChange::toList() const {
    // The casts fix the stored kind at 64 bits, which is what requiredInt64 asks for in fromList.
    return {toValue(type), toValue(document), EncodableValue(static_cast<std::int64_t>(oldIndex)),
            EncodableValue(static_cast<std::int64_t>(newIndex))};
}

InternalDocumentChange InternalDocumentChange::fromList(const EncodableList& list) {
    const Fields f(list, 4, "InternalDocumentChange");
    InternalDocumentChange r;
    r.type = f.requiredCustom<DocumentChangeType>(0);
    r.document = f.requiredCustom<InternalDocumentSnapshot>(1);
    // Only presence and kind are checked here; whether an index fits a document list is left to
    // the user of the record.
    r.oldIndex = f.requiredInt64(2);
    r.newIndex = f.requiredInt64(3);
    return r;
}

// ---- InternalQuerySnapshot (143) ----

EncodableList InternalQuerySnapshot::toList() const {
    // A change carries its own whole document snapshot, not an index into documents, so the two
    // lists are written independently and their lengths need not match.
    return {EncodableValue(customList(documents)), EncodableValue(customList(documentChanges)), toValue(metadata)};
}

InternalQuerySnapshot InternalQuerySnapshot::fromList(const EncodableList& list) {
    const Fields f(list, 3, "InternalQuerySnapshot");
    InternalQuerySnapshot r;
    r.documents = f.requiredCustomList<InternalDocumentSnapshot>(0);
    r.documentChanges = f.requiredCustomList<InternalDocumentChange>(1);
    r.metadata = f.requiredCustom<InternalSnapshotMetadata>(2);
    return r;
}

// ---- InternalPipelineResult (144) ----

EncodableList InternalPipelineResult::toList() const {
    return {orNull(documentPath), orNull(createTime), orNull(updateTime), orNull(data)};
}

// All four fields may be null, so four nulls decode to a result with nothing set, yet a shorter
// list is refused: unset fields must still take up their places.
InternalPipelineResult InternalPipelineResult::fromList(const EncodableList& list) {
    const Fields f(list, 4, "InternalPipelineResult");
    InternalPipelineResult r;
    r.documentPath = f.optionalString(0);
    r.createTime = f.optionalInt64(1);
    r.updateTime = f.optionalInt64(2);
    r.data = f.optionalMap(3);
    return r;
}

// ---- InternalPipelineSnapshot (145) ----

EncodableList InternalPipelineSnapshot::toList() const {
    return {EncodableValue(customList(results)), EncodableValue(static_cast<std::int64_t>(executionTime))};
}

InternalPipelineSnapshot InternalPipelineSnapshot::fromList(const EncodableList& list) {
    const Fields f(list, 2, "InternalPipelineSnapshot");
    InternalPipelineSnapshot r;
    r.results = f.requiredCustomList<InternalPipelineResult>(0);
    // Unlike the times of the single results, the execution time must be present.
    r.executionTime = f.requiredInt64(1);
    return r;
}

// ---- InternalGetOptions (146) ----

EncodableList InternalGetOptions::toList() const { return {toValue(source), toValue(serverTimestampBehavior)}; }

// Both enumerations must arrive as typed custom values and neither may be null; no default is
// filled in here.
InternalGetOptions InternalGetOptions::fromList(const EncodableList& list) {
    const Fields f(list, 2, "InternalGetOptions");
    InternalGetOptions r;
    r.source = f.requiredCustom<Source>(0);
    r.serverTimestampBehavior = f.requiredCustom<ServerTimestampBehavior>(1);
    return r;
}

// ---- InternalDocumentOption (147) ----

EncodableList InternalDocumentOption::toList() const { return {orNull(merge), orNull(mergeFields)}; }

// The two fields are read independently, so both, one or neither may be set. The elements of
// mergeFields are not examined here.
InternalDocumentOption InternalDocumentOption::fromList(const EncodableList& list) {
    const Fields f(list, 2, "InternalDocumentOption");
    InternalDocumentOption r;
    r.merge = f.optionalBool(0);
    r.mergeFields = f.optionalList(1);
    return r;
}

// ---- InternalTransactionCommand (148) ----

EncodableList InternalTransactionCommand::toList() const {
    return {toValue(type), EncodableValue(path), orNull(data), customOrNull(option)};
}

// The command type is not compared with the other fields: data and option may be null whatever the
// type is, and the user of the command has to handle that.
InternalTransactionCommand InternalTransactionCommand::fromList(const EncodableList& list) {
    const Fields f(list, 4, "InternalTransactionCommand");
    InternalTransactionCommand r;
    r.type = f.requiredCustom<InternalTransactionType>(0);
    r.path = f.requiredString(1);
    r.data = f.optionalMap(2);
    r.option = f.optionalCustom<InternalDocumentOption>(3);
    return r;
}

// ---- DocumentReferenceRequest (149) ----

EncodableList DocumentReferenceRequest::toList() const {
    return {EncodableValue(path), orNull(data), customOrNull(option), customOrNull(source),
            customOrNull(serverTimestampBehavior)};
}

// Only the path is required. The source and timestamp behaviour, which InternalGetOptions insists
// on, may be null here, so a request can leave out what it does not need.
DocumentReferenceRequest DocumentReferenceRequest::fromList(const EncodableList& list) {
    const Fields f(list, 5, "DocumentReferenceRequest");
    DocumentReferenceRequest r;
    r.path = f.requiredString(0);
    r.data = f.optionalMap(1);
    r.option = f.optionalCustom<InternalDocumentOption>(2);
    r.source = f.optionalCustom<Source>(3);
    r.serverTimestampBehavior = f.optionalCustom<ServerTimestampBehavior>(4);
    return r;
}

// ---- InternalQueryParameters (150) ----

EncodableList InternalQueryParameters::toList() const {
    // The list has nine entries however few are set: a query with only a limit of 10 is written as
    // null, null, 10 and six more nulls.
    return {orNull(where),  orNull(orderBy),    orNull(limit), orNull(limitToLast), orNull(startAt),
            orNull(startAfter), orNull(endAt), orNull(endBefore), orNull(filters)};
}

InternalQueryParameters InternalQueryParameters::fromList(const EncodableList& list) {
    const Fields f(list, 9, "InternalQueryParameters");
    InternalQueryParameters r;
    r.where = f.optionalList(0);
    r.orderBy = f.optionalList(1);
    r.limit = f.optionalInt64(2);
    r.limitToLast = f.optionalInt64(3);
    // The four cursor bounds are all plain lists, so the kind check cannot tell them apart. Their
    // order must match toList exactly, or a bound would silently change its meaning.
    r.startAt = f.optionalList(4);
    r.startAfter = f.optionalList(5);
    r.endAt = f.optionalList(6);
    r.endBefore = f.optionalList(7);
    r.filters = f.optionalMap(8);
    return r;
}

// ---- AggregateQuery (151) ----

EncodableList AggregateQuery::toList() const { return {toValue(type), orNull(field)}; }

// An aggregate without a field is valid and keeps field unset; the type is required.
AggregateQuery AggregateQuery::fromList(const EncodableList& list) {
    const Fields f(list, 2, "AggregateQuery");
    AggregateQuery r;
    r.type = f.requiredCustom<AggregateType>(0);
    r.field = f.optionalString(1);
    return r;
}

// ---- AggregateQueryResponse (152) ----

EncodableList AggregateQueryResponse::toList() const { return {toValue(type), orNull(field), orNull(value)}; }

AggregateQueryResponse AggregateQueryResponse::fromList(const EncodableList& list) {
    const Fields f(list, 3, "AggregateQueryResponse");
    AggregateQueryResponse r;
    r.type = f.requiredCustom<AggregateType>(0);
    r.field = f.optionalString(1);
    // A null result stays unset instead of turning into 0, so the receiver can tell a missing
    // value from a real zero.
    r.value = f.optionalDouble(2);
    return r;
}

}  // namespace cloud_wire
