#pragma once

// What the app writes to the cloud document database: field paths, values
// that may carry write instructions (server timestamp, field deletion, array
// union/remove, increments) and the maps of a set or an update.
//
// Reads never return these types: snapshots hold plain rt::Values.
//
//   WriteData data = sale.toMap();                          // a record as it is
//   data.insert("submittedAt", FieldValue::serverTimestamp());
//   document.set(data);
//   document.update({{"returns", returns}, {"address.city", "Oslo"}});

#include "platform/runtime/value.h"

#include <QString>
#include <QStringList>

#include <concepts>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace cloud_client {

// A path to a field inside a document, outermost segment first.
// documentId() names the document's id (in filters and orderings).
class FieldPath {
public:
    FieldPath() = default;
    // Dotted text: "address.city" -> [address, city]. Throws rt::FormatException
    // for an empty text or an empty segment.
    FieldPath(const QString& dottedPath);  // NOLINT: implicit on purpose
    FieldPath(const char* dottedPath) : FieldPath(QString::fromUtf8(dottedPath)) {}
    // Exact segments (a segment may hold dots).
    static FieldPath fromSegments(QStringList segments);
    static FieldPath documentId();

    const QStringList& segments() const { return _segments; }
    bool isDocumentId() const;
    bool isEmpty() const { return _segments.isEmpty(); }
    // Segments joined with dots (for messages).
    QString toString() const { return _segments.join(QLatin1Char('.')); }

    friend bool operator==(const FieldPath&, const FieldPath&) = default;

private:
    QStringList _segments;
};

class WriteData;

// A value to write: a plain value, a nested map that holds write
// instructions, a document reference, or one of the write instructions.
// A date-time becomes a cloud timestamp with its microseconds (also inside
// lists and maps), so a FieldValue never holds an rt::DateTime.
class FieldValue {
public:
    enum class Kind {
        Value,            // value()
        Map,              // map(): a nested map with write instructions inside
        Reference,        // referencePath(): a document of the same database
        Delete,           // removes the field (update, or set with merge)
        ServerTimestamp,  // the commit time
        ArrayUnion,       // value(): the list of elements to append when missing
        ArrayRemove,      // value(): the list of elements to remove
        Increment,        // value(): an int or a double to add
    };

    FieldValue() = default;  // null
    FieldValue(rt::Value value);
    template <typename T>
        requires(!std::same_as<std::remove_cvref_t<T>, FieldValue> &&
                 !std::same_as<std::remove_cvref_t<T>, rt::Value> &&
                 !std::same_as<std::remove_cvref_t<T>, WriteData> && std::constructible_from<rt::Value, T>)
    FieldValue(T&& value) : FieldValue(rt::Value(std::forward<T>(value))) {}
    FieldValue(WriteData map);

    static FieldValue deleteField();
    static FieldValue serverTimestamp();
    static FieldValue arrayUnion(rt::List elements);
    static FieldValue arrayRemove(rt::List elements);
    static FieldValue increment(qint64 by);
    static FieldValue increment(double by);
    static FieldValue increment(int by) { return increment(static_cast<qint64>(by)); }
    // A reference to the document at `path` ("businesses/b1").
    static FieldValue reference(QString path);

    Kind kind() const { return _kind; }
    bool isValue() const { return _kind == Kind::Value; }
    // A write instruction (Delete .. Increment): allowed in set and update data
    // only, never in a filter, a cursor or a list.
    bool isInstruction() const { return _kind >= Kind::Delete; }

    const rt::Value& value() const { return _value; }
    const WriteData& map() const;  // empty for other kinds
    const QString& referencePath() const { return _path; }

    friend bool operator==(const FieldValue& a, const FieldValue& b);

private:
    Kind _kind = Kind::Value;
    rt::Value _value;
    QString _path;
    std::shared_ptr<const WriteData> _map;
};

// The data of a set: field names to values, in insertion order. A record's
// map converts implicitly.
class WriteData {
public:
    using Entry = std::pair<QString, FieldValue>;

    WriteData() = default;
    WriteData(const rt::Map& map);  // NOLINT: implicit on purpose
    WriteData(std::initializer_list<Entry> entries);

    qsizetype size() const { return static_cast<qsizetype>(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    bool contains(const QString& key) const { return find(key) != nullptr; }
    const FieldValue* find(const QString& key) const;
    // Replaces in place or appends.
    void insert(const QString& key, FieldValue value);
    bool remove(const QString& key);

    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }
    const std::vector<Entry>& entries() const { return _entries; }

    friend bool operator==(const WriteData&, const WriteData&) = default;

private:
    std::vector<Entry> _entries;
};

// The data of an update: field paths to values, in order. Text keys are dotted
// paths ("address.city" changes the city inside address); use
// FieldPath::fromSegments for a field name that holds a dot.
class UpdateData {
public:
    using Entry = std::pair<FieldPath, FieldValue>;

    UpdateData() = default;
    UpdateData(const WriteData& data);  // NOLINT: keys read as dotted paths
    UpdateData(const rt::Map& map) : UpdateData(WriteData(map)) {}
    UpdateData(std::initializer_list<Entry> entries);

    qsizetype size() const { return static_cast<qsizetype>(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    // Replaces the value of an equal path in place or appends.
    void insert(const FieldPath& path, FieldValue value);

    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }
    const std::vector<Entry>& entries() const { return _entries; }

    friend bool operator==(const UpdateData&, const UpdateData&) = default;

private:
    std::vector<Entry> _entries;
};

// How a set treats the stored document: replace it (default), merge every
// given field into it, or merge only the listed fields.
struct SetOptions {
    bool merge = false;
    std::vector<FieldPath> mergeFields;  // used when merge is false and the list is not empty

    static SetOptions overwrite() { return {}; }
    static SetOptions mergeAll() { return {true, {}}; }
    static SetOptions mergeOnly(std::vector<FieldPath> fields) { return {false, std::move(fields)}; }
    bool isMerge() const { return merge || !mergeFields.empty(); }

    friend bool operator==(const SetOptions&, const SetOptions&) = default;
};

// The value as the cloud stores it: every rt::DateTime (also inside lists and
// maps) becomes an rt::Timestamp with the same microseconds. Returns the same
// shared value when there is nothing to change.
rt::Value toCloudValue(const rt::Value& value);

}  // namespace cloud_client
