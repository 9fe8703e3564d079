#pragma once

#include "platform/cloud_sdk/document_data.h"
#include "platform/cloud_sdk/firestore.h"
#include "platform/cloud_sdk/value_codec.h"

#include <optional>
#include <vector>

namespace cloud_sdk::detail {

struct FilterSpec {
    enum class Kind { Field, And, Or };
    Kind kind = Kind::Field;
    FieldPath field;
    Operator op = Operator::Equal;
    FieldValue value;
    std::vector<std::shared_ptr<const FilterSpec>> children;
};
using FilterPtr = std::shared_ptr<const FilterSpec>;

struct OrderSpec {
    FieldPath field;
    bool descending = false;
};

struct CursorSpec {
    std::vector<FieldValue> values;
    bool inclusive = true;  // startAt / endAt
};

struct QuerySpec {
    QString databaseId;
    QString path;  // the collection's path, or the collection id of a group query
    bool collectionGroup = false;
    std::vector<FilterPtr> filters;  // all must hold
    std::vector<OrderSpec> explicitOrder;
    std::optional<std::int32_t> limit;
    bool limitToLast = false;
    std::optional<CursorSpec> start;
    std::optional<CursorSpec> end;

    // Why the cloud refuses to run this query; empty when it runs. Checked when
    // the query runs, as the cloud does: the builder may add the ordering later.
    QString refusal() const;
    // The explicit orderings, then the inequality fields not ordered yet, then the
    // document id; the implicit ones take the direction of the last explicit one.
    std::vector<OrderSpec> normalizedOrder() const;
    // A document-id operand (an id, a path in a group query, or a reference) as a
    // reference value. Throws InvalidArgumentError.
    FieldValue documentIdValue(const FieldValue& operand) const;
};

// Builds a validated field filter. Throws InvalidArgumentError.
FilterPtr makeFieldFilter(const FieldPath& field, Operator op, const FieldValue& value);
FilterPtr makeCompositeFilter(FilterSpec::Kind kind, std::vector<FilterPtr> children);
// Turns document-id operands into references for the query's collection.
FilterPtr bindFilter(const FilterPtr& filter, const QuerySpec& query);

// A stored row as the storage hands it over (views valid during the call).
struct RowRef {
    const char* parent;
    qsizetype parentSize;
    const char* documentId;
    qsizetype documentIdSize;
    const char* fields;
    qsizetype fieldsSize;
    std::int64_t createTime;
    std::int64_t updateTime;
};

struct Match {
    DocumentDataPtr document;      // none when only counting
    QString path;
    std::vector<FieldValue> keys;  // one per normalized ordering other than the document id
};

// Filters, orders, windows and limits the rows of one collection (or group).
class QueryEvaluator {
public:
    explicit QueryEvaluator(const QuerySpec& spec, bool keepDocuments = true);

    // Whether the rows must arrive in document-id order, so the scan can stop
    // as soon as the limit is reached.
    bool wantsIdOrder() const { return _streaming; }
    // Takes one row; false when no more rows are needed.
    bool offer(const RowRef& row);
    // The matches in query order.
    std::vector<Match> finish();

    // Query order of two matches (<0, 0, >0).
    int compare(const Match& a, const Match& b) const;
    // How many rows matched so far (at most the limit).
    size_t matchCount() const { return _matches.size(); }
    // Whether the document passes the filters (ignores orderings and limits).
    bool matchesFilters(const RowRef& row);

private:
    bool offerReadable(const RowRef& row);
    struct CompiledFilter {
        FilterSpec::Kind kind = FilterSpec::Kind::Field;
        int field = -1;  // index into _fields; kNameField for the document id
        Operator op = Operator::Equal;
        FieldValue value;
        bool listHasNull = false;
        std::vector<CompiledFilter> children;
    };
    static constexpr int kNameField = -2;

    int fieldIndex(const FieldPath& path);
    CompiledFilter compile(const FilterSpec& spec);
    void beginRow(const RowRef& row);
    const FieldValue* field(int index);
    bool matches(const CompiledFilter& filter);
    bool matchField(const CompiledFilter& filter);
    int compareToCursor(const Match& match, const CursorSpec& cursor) const;
    bool beforeStart(const Match& match) const;
    bool afterEnd(const Match& match) const;
    bool heapLess(const Match& a, const Match& b) const;

    QuerySpec _spec;
    bool _keepDocuments;
    bool _streaming = false;
    size_t _heapLimit = 0;  // keeps only the best `limit` matches while scanning
    std::vector<OrderSpec> _order;
    std::vector<int> _orderFields;
    std::vector<CompiledFilter> _filters;
    std::vector<codec::EncodedPath> _fields;
    std::vector<FieldPath> _fieldPaths;
    std::vector<Match> _matches;

    // Per-row state.
    const RowRef* _row = nullptr;
    std::vector<signed char> _state;  // 0 unknown, 1 present, 2 absent
    std::vector<FieldValue> _values;
    QString _path;
    bool _havePath = false;
    FieldValue _nameValue;
    const QString& rowPath();
};

}  // namespace cloud_sdk::detail
