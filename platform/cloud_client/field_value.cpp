/*
 * Builds the field paths, values and entry lists of document writes. Plain values pass through
 * toCloudValue in the FieldValue constructor, which swaps date-times for timestamps; the array and
 * increment factories start from that constructor and then change only the kind. WriteData and
 * UpdateData search their entries linearly, so insertion order survives and an equal key or path
 * is replaced where it stands. Turning a WriteData into an UpdateData reads its keys as dotted
 * paths, which can throw.
 */
#include "platform/cloud_client/field_value.h"

#include "platform/runtime/errors.h"

namespace cloud_client {

namespace {

const QString kDocumentIdSegment = QStringLiteral("__name__");

const WriteData& emptyWriteData() {
    static const WriteData empty;
    return empty;
}

}  // namespace

FieldPath::FieldPath(const QString& dottedPath) {
    if (dottedPath.isEmpty()) throw rt::FormatException(QStringLiteral("A field path cannot be empty."));
    // Splitting keeps empty parts: "a..b" gives [a, "", b] and "a." gives [a, ""], and the loop
    // below rejects both.
    _segments = dottedPath.split(QLatin1Char('.'));
    for (const QString& segment : _segments) {
        if (segment.isEmpty())
            throw rt::FormatException(QStringLiteral("Invalid field path \"%1\": empty segment.").arg(dottedPath));
    }
}

FieldPath FieldPath::fromSegments(QStringList segments) {
    if (segments.isEmpty()) throw rt::FormatException(QStringLiteral("A field path cannot be empty."));
    for (const QString& segment : segments) {
        if (segment.isEmpty()) throw rt::FormatException(QStringLiteral("A field path segment cannot be empty."));
    }
    FieldPath path;
    path._segments = std::move(segments);
    return path;
}

FieldPath FieldPath::documentId() {
    FieldPath path;
    path._segments = QStringList{kDocumentIdSegment};
    return path;
}

// Compares content, so a path built from the text "__name__" counts as the document id too, while
// "a.__name__" has two segments and does not.
bool FieldPath::isDocumentId() const { return _segments.size() == 1 && _segments.front() == kDocumentIdSegment; }

namespace {

bool holdsDateTime(const rt::Value& value) {
    switch (value.kind()) {
        case rt::Value::Kind::DateTime:
            return true;
        case rt::Value::Kind::List:
            for (const rt::Value& item : value.asList())
                if (holdsDateTime(item)) return true;
            return false;
        case rt::Value::Kind::Map:
            for (const auto& entry : value.asMap())
                if (holdsDateTime(entry.second)) return true;
            return false;
        default:
            return false;
    }
}

// Rebuilds every list and map it meets, even branches without a date-time, which is why
// toCloudValue asks holdsDateTime first.
rt::Value converted(const rt::Value& value) {
    switch (value.kind()) {
        case rt::Value::Kind::DateTime:
            return rt::Value(rt::Timestamp::fromDateTime(value.asDateTime()));
        case rt::Value::Kind::List: {
            rt::List copy;
            copy.reserve(value.asList().size());
            for (const rt::Value& item : value.asList()) copy.append(converted(item));
            return rt::Value(std::move(copy));
        }
        case rt::Value::Kind::Map: {
            rt::Map copy;
            copy.reserve(value.asMap().size());
            for (const auto& [key, item] : value.asMap()) copy.insert(key, converted(item));
            return rt::Value(std::move(copy));
        }
        default:
            return value;
    }
}

}  // namespace

rt::Value toCloudValue(const rt::Value& value) {
    // Most records hold no date-time: share them instead of copying.
    return holdsDateTime(value) ? converted(value) : value;
}

FieldValue::FieldValue(rt::Value value) : _value(toCloudValue(value)) {}

// The map needs no conversion, because its entries are FieldValues that were converted when built.
// Copies of this value share the one const map.
FieldValue::FieldValue(WriteData map) : _kind(Kind::Map), _map(std::make_shared<const WriteData>(std::move(map))) {}

FieldValue FieldValue::deleteField() {
    FieldValue v;
    v._kind = Kind::Delete;
    return v;
}

FieldValue FieldValue::serverTimestamp() {
    FieldValue v;
    v._kind = Kind::ServerTimestamp;
    return v;
}

FieldValue FieldValue::arrayUnion(rt::List elements) {
    // The constructor converts date-times inside the elements; setting the kind afterwards keeps
    // that converted list.
    FieldValue v(rt::Value(std::move(elements)));
    v._kind = Kind::ArrayUnion;
    return v;
}

FieldValue FieldValue::arrayRemove(rt::List elements) {
    FieldValue v(rt::Value(std::move(elements)));
    v._kind = Kind::ArrayRemove;
    return v;
}

FieldValue FieldValue::increment(qint64 by) {
    FieldValue v(rt::Value(static_cast<long long>(by)));
    v._kind = Kind::Increment;
    return v;
}

FieldValue FieldValue::increment(double by) {
    // The braces matter: with parentheses this line would declare a function v taking an rt::Value
    // named by.
    FieldValue v{rt::Value(by)};
    v._kind = Kind::Increment;
    return v;
}

FieldValue FieldValue::reference(QString path) {
    FieldValue v;
    v._kind = Kind::Reference;
    v._path = std::move(path);
    return v;
}

const WriteData& FieldValue::map() const { return _map ? *_map : emptyWriteData(); }

bool operator==(const FieldValue& a, const FieldValue& b) {
    if (a._kind != b._kind) return false;
    switch (a._kind) {
        case FieldValue::Kind::Map:
            return a.map() == b.map();
        case FieldValue::Kind::Reference:
            return a._path == b._path;
        // Delete and ServerTimestamp leave _value at its default, so for them equal kinds are
        // enough.
        default:
            return a._value == b._value;
    }
}

WriteData::WriteData(const rt::Map& map) {
    _entries.reserve(static_cast<size_t>(map.size()));
    // A nested rt::Map stays a plain value here, of kind Value and not Map. Appending without a
    // search relies on the map's keys being distinct.
    for (const auto& [key, value] : map) _entries.emplace_back(key, FieldValue(value));
}

WriteData::WriteData(std::initializer_list<Entry> entries) {
    // Going through insert settles duplicates: {a: 1, b: 2, a: 3} ends as a = 3, b = 2.
    for (const Entry& entry : entries) insert(entry.first, entry.second);
}

const FieldValue* WriteData::find(const QString& key) const {
    for (const Entry& entry : _entries) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

void WriteData::insert(const QString& key, FieldValue value) {
    for (Entry& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(key, std::move(value));
}

bool WriteData::remove(const QString& key) {
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        if (it->first == key) {
            _entries.erase(it);
            return true;
        }
    }
    return false;
}

UpdateData::UpdateData(const WriteData& data) {
    _entries.reserve(static_cast<size_t>(data.size()));
    for (const auto& [key, value] : data) insert(FieldPath(key), value);
}

UpdateData::UpdateData(std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) insert(entry.first, entry.second);
}

void UpdateData::insert(const FieldPath& path, FieldValue value) {
    for (Entry& entry : _entries) {
        // Paths match segment by segment, so [a, b] from the text "a.b" and the single segment
        // [a.b] stay separate entries.
        if (entry.first == path) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(path, std::move(value));
}

}  // namespace cloud_client
