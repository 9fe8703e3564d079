/*
 * Checks a query's filters, completes its ordering and evaluates it over stored rows. Filters are
 * validated when they are made, and binding them to a query turns document id operands into
 * references. A QueryEvaluator compiles the spec once, takes rows one at a time through offer()
 * and hands over the ordered matches from finish(). A row passes the filters, then the order
 * fields, the cursors and the limit. The field slots hold the values of a single row, so one
 * evaluator cannot work on two rows at once.
 */
#include "platform/cloud_sdk/query_spec.h"

#include "platform/cloud_sdk/value_codec.h"
#include "platform/cloud_sdk/value_order.h"
#include "platform/runtime/logger.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace cloud_sdk::detail {

namespace {

constexpr size_t kMaxListOperands = 30;

bool isListOperator(Operator op) {
    return op == Operator::In || op == Operator::NotIn || op == Operator::ArrayContainsAny;
}

bool isRangeOperator(Operator op) {
    return op == Operator::LessThan || op == Operator::LessThanOrEqual || op == Operator::GreaterThan ||
           op == Operator::GreaterThanOrEqual;
}

// NotIn is a list operator as well as an inequality: its operand obeys the list limit, and its
// field joins the ordering.
bool isInequality(Operator op) { return isRangeOperator(op) || op == Operator::NotEqual || op == Operator::NotIn; }

bool isNaNValue(const FieldValue& v) { return v.isDouble() && std::isnan(v.asDouble()); }

// Goes down into arrays and maps, so a sentinel nested in an operand, such as one in a map inside
// an 'in' list, is refused too.
void rejectSentinels(const FieldValue& value) {
    if (value.isSentinel())
        throw InvalidArgumentError(QStringLiteral("Invalid query. A %1 cannot be used in a query.")
                                       .arg(QLatin1String(value.typeName())));
    if (value.isArray())
        for (const auto& v : value.asArray()) rejectSentinels(v);
    if (value.isMap())
        for (const auto& [k, v] : value.asMap()) rejectSentinels(v);
}

// Walks composite filters at every depth, so an inequality inside an 'or' counts as well. The
// document id is left out because normalizedOrder() adds it last when no order names it.
void collectInequalityFields(const FilterSpec& filter, std::set<FieldPath>& out) {
    if (filter.kind == FilterSpec::Kind::Field) {
        if (isInequality(filter.op) && !filter.field.isDocumentId()) out.insert(filter.field);
        return;
    }
    for (const auto& child : filter.children) collectInequalityFields(*child, out);
}

}  // namespace

// ---- QuerySpec ----------------------------------------------------------------

QString QuerySpec::refusal() const {
    if (limitToLast && explicitOrder.empty())
        return QStringLiteral("limitToLast() queries require specifying at least one orderBy() clause.");
    return {};
}

// Completes the explicit order with the inequality fields it lacks and then the document id, which
// breaks ties between equal keys. Added fields take the direction of the last explicit one, or
// ascending when there is none. With an order of a descending and inequalities on a and b, the
// result is a, b and the document id, all descending.
std::vector<OrderSpec> QuerySpec::normalizedOrder() const {
    std::vector<OrderSpec> order = explicitOrder;
    const bool lastDescending = !explicitOrder.empty() && explicitOrder.back().descending;
    std::set<FieldPath> inequalities;
    for (const auto& f : filters) collectInequalityFields(*f, inequalities);
    for (const auto& field : inequalities) {
        const bool ordered = std::any_of(order.begin(), order.end(), [&](const OrderSpec& o) { return o.field == field; });
        if (!ordered) order.push_back({field, lastDescending});
    }
    const bool hasName = std::any_of(order.begin(), order.end(), [](const OrderSpec& o) { return o.field.isDocumentId(); });
    if (!hasName) order.push_back({FieldPath::documentId(), lastDescending});
    return order;
}

// Turns an id operand into a reference, the form in which field() presents a row's own name, so
// that the two can be compared. A reference passes unchanged, so binding a filter a second time
// alters nothing.
FieldValue QuerySpec::documentIdValue(const FieldValue& operand) const {
    if (operand.isReference()) return operand;
    if (!operand.isString())
        throw InvalidArgumentError(QStringLiteral("Invalid query. When querying by document id you must provide a "
                                                  "valid string or a document reference, but it was: %1")
                                       .arg(operand.toString()));
    const QString id = operand.asString();
    if (id.isEmpty())
        throw InvalidArgumentError(QStringLiteral("Invalid query. When querying by document id you must provide a "
                                                  "valid document id, not an empty string."));
    if (collectionGroup) {
        // A document path alternates collection and document ids, so it has an even number of
        // segments, none empty. 'users/u1/posts/p1' has four and is accepted; 'posts/p1/x' has
        // three and is refused, as is 'a//b/c' with its empty second segment.
        const QStringList segments = id.split(QLatin1Char('/'));
        if (segments.size() % 2 != 0 || segments.contains(QString()))
            throw InvalidArgumentError(QStringLiteral("Invalid query. When querying a collection group by document "
                                                      "id, the value provided must result in a valid document path, "
                                                      "but '%1' is not.")
                                           .arg(id));
        return FieldValue::referenceTo(databaseId, id);
    }
    if (id.contains(QLatin1Char('/')))
        throw InvalidArgumentError(QStringLiteral("Invalid query. When querying a collection by document id you "
                                                  "must provide a plain document id, but '%1' contains a '/'.")
                                       .arg(id));
    return FieldValue::referenceTo(databaseId, path + QLatin1Char('/') + id);
}

// ---- filters --------------------------------------------------------------------

FilterPtr makeFieldFilter(const FieldPath& field, Operator op, const FieldValue& value) {
    if (field.isEmpty()) throw InvalidArgumentError(QStringLiteral("Invalid query. The field path is empty."));
    rejectSentinels(value);
    if (isListOperator(op)) {
        // bindFilter() and matchField() read the operand of these operators with asArray() and
        // make no check of their own, so they rely on this one.
        if (!value.isArray() || value.asArray().empty())
            throw InvalidArgumentError(
                QStringLiteral("Invalid query. A non-empty array is required for 'in', 'not-in' and "
                               "'array-contains-any' filters."));
        if (value.asArray().size() > kMaxListOperands)
            throw InvalidArgumentError(QStringLiteral("Invalid query. 'in', 'not-in' and 'array-contains-any' "
                                                      "filters support up to 30 elements."));
    }
    if (isRangeOperator(op) && (value.isNull() || isNaNValue(value)))
        throw InvalidArgumentError(
            QStringLiteral("Invalid query. Null and NaN only support '==' and '!=' comparisons."));
    if (field.isDocumentId() && (op == Operator::ArrayContains || op == Operator::ArrayContainsAny))
        throw InvalidArgumentError(QStringLiteral("Invalid query. You can't perform array queries on the document id."));
    auto spec = std::make_shared<FilterSpec>();
    spec->kind = FilterSpec::Kind::Field;
    spec->field = field;
    spec->op = op;
    spec->value = value;
    return spec;
}

FilterPtr makeCompositeFilter(FilterSpec::Kind kind, std::vector<FilterPtr> children) {
    auto spec = std::make_shared<FilterSpec>();
    spec->kind = kind;
    spec->children = std::move(children);
    return spec;
}

// Resolves document id operands against the query, at every depth of a composite filter. A filter
// on another field is returned as it is and shared; one on the document id is copied first, so the
// filter passed in stays unbound and can be used with another query.
FilterPtr bindFilter(const FilterPtr& filter, const QuerySpec& query) {
    if (filter->kind != FilterSpec::Kind::Field) {
        std::vector<FilterPtr> children;
        for (const auto& child : filter->children) children.push_back(bindFilter(child, query));
        return makeCompositeFilter(filter->kind, std::move(children));
    }
    if (!filter->field.isDocumentId()) return filter;
    auto spec = std::make_shared<FilterSpec>(*filter);
    if (isListOperator(filter->op)) {
        std::vector<FieldValue> values;
        for (const auto& v : filter->value.asArray()) values.push_back(query.documentIdValue(v));
        spec->value = FieldValue::fromArray(std::move(values));
    } else {
        spec->value = query.documentIdValue(filter->value);
    }
    return spec;
}

// ---- evaluation -----------------------------------------------------------------

QueryEvaluator::QueryEvaluator(const QuerySpec& spec, bool keepDocuments)
    : _spec(spec), _keepDocuments(keepDocuments), _order(spec.normalizedOrder()) {
    // Compiling the filters and the order registers the fields they read, so _state and _values
    // can be sized only after both loops. A field used by both gets a single slot.
    for (const auto& f : _spec.filters) _filters.push_back(compile(*f));
    for (const auto& o : _order) _orderFields.push_back(o.field.isDocumentId() ? kNameField : fieldIndex(o.field));
    // A plain collection ordered by id only: rows come from storage in that order.
    _streaming = !_spec.collectionGroup && _order.size() == 1 && !_order.front().descending && !_spec.limitToLast;
    // A streaming scan ends by itself at the limit. In other scans a later row may still belong in
    // the result, so a heap of this size keeps the best matches seen so far.
    if (!_streaming && _spec.limit) _heapLimit = static_cast<size_t>(*_spec.limit);
    _state.assign(_fields.size(), 0);
    _values.assign(_fields.size(), FieldValue());
}

// Returns the slot of a field, adding one at first use. _fieldPaths and _fields grow together, so
// one index serves both. Called after the constructor has sized _state and _values, a new field
// would point past their end.
int QueryEvaluator::fieldIndex(const FieldPath& path) {
    for (size_t i = 0; i < _fieldPaths.size(); ++i)
        if (_fieldPaths[i] == path) return static_cast<int>(i);
    _fieldPaths.push_back(path);
    _fields.push_back(codec::encodePath(path));
    return static_cast<int>(_fields.size() - 1);
}

QueryEvaluator::CompiledFilter QueryEvaluator::compile(const FilterSpec& spec) {
    CompiledFilter c;
    c.kind = spec.kind;
    if (spec.kind == FilterSpec::Kind::Field) {
        c.field = spec.field.isDocumentId() ? kNameField : fieldIndex(spec.field);
        c.op = spec.op;
        c.value = spec.value;
        // Worked out once here instead of for each row: a null in the list makes 'not-in' match
        // nothing, whatever the row holds.
        if (spec.value.isArray())
            c.listHasNull = std::any_of(spec.value.asArray().begin(), spec.value.asArray().end(),
                                        [](const FieldValue& v) { return v.isNull(); });
    } else {
        for (const auto& child : spec.children) c.children.push_back(compile(*child));
    }
    return c;
}

// Forgets what was read from the previous row. _values keeps its old contents, which field() does
// not hand out until the slot has been looked up again. Only a pointer to the row is held, so the
// row must stay alive while it is evaluated.
void QueryEvaluator::beginRow(const RowRef& row) {
    _row = &row;
    std::fill(_state.begin(), _state.end(), 0);
    _havePath = false;
    _nameValue = FieldValue();
}

const QString& QueryEvaluator::rowPath() {
    if (!_havePath) {
        _path = QString::fromUtf8(_row->parent, _row->parentSize) + QLatin1Char('/') +
                QString::fromUtf8(_row->documentId, _row->documentIdSize);
        _havePath = true;
    }
    return _path;
}

// Gives a field of the current row, or null when the row lacks it. A slot's state is 0 before the
// lookup, 1 when found and 2 when absent, so a field used by several filters and the order is
// decoded once per row. The result points into the evaluator and is overwritten by later rows;
// offerReadable() copies what it keeps.
const FieldValue* QueryEvaluator::field(int index) {
    if (index == kNameField) {
        // Null stands for "not built yet" here; beginRow() sets it back for each row.
        if (_nameValue.isNull()) _nameValue = FieldValue::referenceTo(_spec.databaseId, rowPath());
        return &_nameValue;
    }
    auto& state = _state[static_cast<size_t>(index)];
    if (state == 0) {
        const bool found = codec::findField(_row->fields, _row->fieldsSize, _fields[static_cast<size_t>(index)],
                                            &_values[static_cast<size_t>(index)]);
        state = found ? 1 : 2;
    }
    return state == 1 ? &_values[static_cast<size_t>(index)] : nullptr;
}

bool QueryEvaluator::matches(const CompiledFilter& filter) {
    switch (filter.kind) {
    case FilterSpec::Kind::Field: return matchField(filter);
    case FilterSpec::Kind::And:
        for (const auto& child : filter.children)
            if (!matches(child)) return false;
        return true;
    case FilterSpec::Kind::Or:
        for (const auto& child : filter.children)
            if (matches(child)) return true;
        // An 'or' without children matches, as an 'and' without children does, so an empty
        // composite filter excludes nothing.
        return filter.children.empty();
    }
    return false;
}

bool QueryEvaluator::matchField(const CompiledFilter& f) {
    const FieldValue* v = field(f.field);
    // A missing field fails every operator, including NotEqual and NotIn.
    if (!v) return false;
    // Values of different type order are unequal whatever compareValues() says, so a comparison
    // across types cannot produce a match.
    auto equal = [](const FieldValue& a, const FieldValue& b) {
        return typeOrder(a) == typeOrder(b) && compareValues(a, b) == 0;
    };
    switch (f.op) {
    case Operator::Equal: return equal(*v, f.value);
    case Operator::NotEqual:
        if (v->isNull()) return false;
        return !equal(*v, f.value);
    case Operator::LessThan:
    case Operator::LessThanOrEqual:
    case Operator::GreaterThan:
    case Operator::GreaterThanOrEqual: {
        // A range matches only values of the operand's own type order: a text field does not match
        // a numeric bound, though the two have a place relative to each other in a sort. NaN lies
        // in no range.
        if (typeOrder(*v) != typeOrder(f.value) || isNaNValue(*v)) return false;
        const int c = compareValues(*v, f.value);
        switch (f.op) {
        case Operator::LessThan: return c < 0;
        case Operator::LessThanOrEqual: return c <= 0;
        case Operator::GreaterThan: return c > 0;
        default: return c >= 0;
        }
    }
    case Operator::ArrayContains:
        if (!v->isArray()) return false;
        return std::any_of(v->asArray().begin(), v->asArray().end(),
                           [&](const FieldValue& e) { return equal(e, f.value); });
    case Operator::ArrayContainsAny:
        if (!v->isArray()) return false;
        for (const auto& e : v->asArray())
            for (const auto& wanted : f.value.asArray())
                if (equal(e, wanted)) return true;
        return false;
    case Operator::In:
        return std::any_of(f.value.asArray().begin(), f.value.asArray().end(),
                           [&](const FieldValue& wanted) { return equal(*v, wanted); });
    case Operator::NotIn:
        if (f.listHasNull || v->isNull()) return false;
        return std::none_of(f.value.asArray().begin(), f.value.asArray().end(),
                            [&](const FieldValue& wanted) { return equal(*v, wanted); });
    }
    return false;
}

bool QueryEvaluator::matchesFilters(const RowRef& row) {
    beginRow(row);
    for (const auto& f : _filters)
        if (!matches(f)) return false;
    return true;
}

// Compares by the full order. Match::keys holds no entry for the document id, whose value is the
// path, so `key` advances only on the other fields and may lag behind `i`. offerReadable() fills
// the keys by the same rule, and both must change together.
int QueryEvaluator::compare(const Match& a, const Match& b) const {
    size_t key = 0;
    for (size_t i = 0; i < _order.size(); ++i) {
        int c;
        if (_orderFields[i] == kNameField) {
            c = comparePaths(a.path, b.path);
        } else {
            c = compareValues(a.keys[key], b.keys[key]);
            ++key;
        }
        if (_order[i].descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

// A cursor may give fewer values than the order has fields; only that prefix is compared. With an
// order of a and then the document id, a cursor of just 5 compares as 0 with each document whose a
// is 5, so an inclusive start keeps them all and an exclusive one skips them all.
int QueryEvaluator::compareToCursor(const Match& match, const CursorSpec& cursor) const {
    size_t key = 0;
    for (size_t i = 0; i < _order.size() && i < cursor.values.size(); ++i) {
        int c;
        if (_orderFields[i] == kNameField) {
            c = comparePaths(match.path, cursor.values[i].referencePath());
        } else {
            c = compareValues(match.keys[key], cursor.values[i]);
            ++key;
        }
        if (_order[i].descending) c = -c;
        if (c != 0) return c;
    }
    return 0;
}

bool QueryEvaluator::beforeStart(const Match& match) const {
    if (!_spec.start) return false;
    const int c = compareToCursor(match, *_spec.start);
    return c < 0 || (c == 0 && !_spec.start->inclusive);
}

bool QueryEvaluator::afterEnd(const Match& match) const {
    if (!_spec.end) return false;
    const int c = compareToCursor(match, *_spec.end);
    return c > 0 || (c == 0 && !_spec.end->inclusive);
}

// The heap's top is the match that leaves first: the last in query order for a
// limit, the first for a limit to last.
bool QueryEvaluator::heapLess(const Match& a, const Match& b) const {
    const int c = compare(a, b);
    // The standard heap functions put the greatest element by this comparison on top. With keys 1
    // and 5 in ascending order, the top is 5 for a limit and 1 for a limit to last.
    return _spec.limitToLast ? c > 0 : c < 0;
}

// Takes one row of the scan. True asks for more rows; false means that no later row can change the
// result.
bool QueryEvaluator::offer(const RowRef& row) {
    // A document damaged outside the cloud is left out (and said once per
    // scan), so it never ends the reads and listeners of its collection.
    try {
        // Documents that are kept are checked in full beforehand, since the filters decode only
        // the fields they name and could miss damage elsewhere. Without keeping them, damage shows
        // only when decoding a needed field throws.
        if (!_keepDocuments || codec::isWellFormed(row.fields, row.fieldsSize)) return offerReadable(row);
    } catch (const rt::FormatException&) {
    }
    // The check above can fail before beginRow() has run, so the row is set here and the cached
    // path dropped; otherwise the log would name the previous document.
    _row = &row;
    _havePath = false;
    rt::logDebug(QStringLiteral("Failed to read the stored document %1: it is damaged and left out").arg(rowPath()));
    return true;
}

bool QueryEvaluator::offerReadable(const RowRef& row) {
    if (!matchesFilters(row)) return true;
    Match match;
    if (_orderFields.size() > 1) match.keys.reserve(_orderFields.size() - 1);
    for (const int index : _orderFields) {
        if (index == kNameField) continue;
        const FieldValue* v = field(index);
        if (!v) return true;  // ordering by a field leaves out documents without it
        match.keys.push_back(*v);
    }
    match.path = rowPath();
    if (beforeStart(match)) return true;
    if (afterEnd(match)) return !_streaming;  // in id order nothing later can match
    auto heapOrder = [this](const Match& a, const Match& b) { return heapLess(a, b); };
    if (_heapLimit) {
        if (_matches.size() == _heapLimit) {
            // With a full heap, the new match must beat the one that leaves first. For a limit of
            // 2 holding keys 1 and 5 in ascending order, 3 replaces 5 while 7 is dropped; for a
            // limit to last of 2, 3 replaces 1.
            if (!heapLess(match, _matches.front())) return true;
            std::pop_heap(_matches.begin(), _matches.end(), heapOrder);
            _matches.pop_back();
        }
    }
    // Done after the limit check, so the bytes of a row that is turned away are not copied.
    // QByteArray makes its own copy here, which lets the match outlive the row.
    if (_keepDocuments) {
        auto doc = std::make_shared<DocumentData>();
        doc->path = match.path;
        doc->exists = true;
        doc->encoded = QByteArray(row.fields, row.fieldsSize);
        doc->createTime = row.createTime;
        doc->updateTime = row.updateTime;
        match.document = std::move(doc);
    }
    _matches.push_back(std::move(match));
    if (_heapLimit) std::push_heap(_matches.begin(), _matches.end(), heapOrder);
    // Rows arrive in result order here, so the first `limit` matches are final and the scan can
    // end.
    if (_streaming && _spec.limit && _matches.size() >= static_cast<size_t>(*_spec.limit)) return false;
    return true;
}

// Hands over the matches and leaves the evaluator without any. A heap is only partly ordered, so
// all but a streaming result are sorted. A limit to last also comes out in query order, not
// reversed.
std::vector<Match> QueryEvaluator::finish() {
    std::vector<Match> result = std::move(_matches);
    _matches.clear();
    if (!_streaming)
        std::sort(result.begin(), result.end(), [&](const Match& a, const Match& b) { return compare(a, b) < 0; });
    return result;
}

}  // namespace cloud_sdk::detail
