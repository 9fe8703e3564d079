#pragma once

#include "platform/runtime/date_time.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace rt {

class Value;

// A list of values. Copies share their storage until one of them changes
// (copy on write), so passing whole workspaces around stays cheap.
class List {
public:
    List();
    List(std::initializer_list<Value> values);
    explicit List(std::vector<Value> values);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    const Value& operator[](qsizetype index) const;
    const Value& at(qsizetype index) const { return (*this)[index]; }
    Value& operator[](qsizetype index);  // detaches
    void append(Value value);
    void reserve(qsizetype count);
    void removeAt(qsizetype index);
    void clear();

    std::vector<Value>::const_iterator begin() const;
    std::vector<Value>::const_iterator end() const;
    const std::vector<Value>& values() const;

    friend bool operator==(const List& a, const List& b);

private:
    std::vector<Value>& mutableValues();
    std::shared_ptr<std::vector<Value>> _d;
};

// A map with text keys that keeps the order in which keys were first inserted.
// Replacing a key's value keeps its place; removing a key closes the gap.
class Map {
public:
    using Entry = std::pair<QString, Value>;

    Map();
    Map(std::initializer_list<Entry> entries);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    bool contains(const QString& key) const;
    // The value of `key`, or nullptr when absent (a present null is a null Value).
    const Value* find(const QString& key) const;
    // The value of `key`, or a null Value when absent.
    const Value& value(const QString& key) const;
    const Value& operator[](const QString& key) const { return value(key); }
    void insert(const QString& key, Value value);  // replaces in place or appends
    bool remove(const QString& key);
    void clear();
    void reserve(qsizetype count);

    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;
    const std::vector<Entry>& entries() const;
    QStringList keys() const;

    friend bool operator==(const Map& a, const Map& b);  // same keys in the same order, equal values

private:
    struct Data;
    Data& mutableData();
    std::shared_ptr<Data> _d;
};

// A dynamic value: the map form of every record, cache file, queue entry and
// cloud document. Integers and doubles are distinct kinds and never merge.
class Value {
public:
    enum class Kind { Null, Bool, Int, Double, Text, Bytes, DateTime, Timestamp, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : _v(v) {}
    Value(int v) : _v(static_cast<std::int64_t>(v)) {}
    Value(unsigned v) : _v(static_cast<std::int64_t>(v)) {}
    Value(long v) : _v(static_cast<std::int64_t>(v)) {}
    Value(long long v) : _v(static_cast<std::int64_t>(v)) {}
    Value(double v) : _v(v) {}
    Value(QString v) : _v(std::move(v)) {}
    Value(const char* v) : _v(QString::fromUtf8(v)) {}
    Value(QByteArray v) : _v(std::move(v)) {}
    Value(rt::DateTime v) : _v(v) {}
    Value(rt::Timestamp v) : _v(v) {}
    Value(rt::List v) : _v(std::move(v)) {}
    Value(rt::Map v) : _v(std::move(v)) {}
    template <typename T>
    Value(const std::optional<T>& v) {
        if (v) *this = Value(*v);
    }

    Kind kind() const { return static_cast<Kind>(_v.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isText() const { return kind() == Kind::Text; }
    bool isBytes() const { return kind() == Kind::Bytes; }
    bool isDateTime() const { return kind() == Kind::DateTime; }
    bool isTimestamp() const { return kind() == Kind::Timestamp; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    // Typed access; each throws rt::TypeError when the value is of another kind.
    bool asBool() const;
    std::int64_t asInt() const;
    double asDouble() const;  // a double only
    double asNumber() const;  // an int or a double, as double
    const QString& asText() const;
    const QByteArray& asBytes() const;
    const rt::DateTime& asDateTime() const;
    const rt::Timestamp& asTimestamp() const;
    const rt::List& asList() const;
    const rt::Map& asMap() const;
    rt::List& asList();
    rt::Map& asMap();

    // Non-throwing access: nullptr when the value is of another kind.
    const bool* ifBool() const { return std::get_if<bool>(&_v); }
    const std::int64_t* ifInt() const { return std::get_if<std::int64_t>(&_v); }
    const double* ifDouble() const { return std::get_if<double>(&_v); }
    const QString* ifText() const { return std::get_if<QString>(&_v); }
    const rt::DateTime* ifDateTime() const { return std::get_if<rt::DateTime>(&_v); }
    const rt::Timestamp* ifTimestamp() const { return std::get_if<rt::Timestamp>(&_v); }
    const rt::List* ifList() const { return std::get_if<rt::List>(&_v); }
    const rt::Map* ifMap() const { return std::get_if<rt::Map>(&_v); }

    static const char* kindName(Kind kind);
    const char* kindName() const { return kindName(kind()); }

    // Deep equality. An int and a double are never equal (5 != 5.0);
    // doubles compare by value, so NaN != NaN.
    friend bool operator==(const Value& a, const Value& b) { return a._v == b._v; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, QString, QByteArray, rt::DateTime, rt::Timestamp,
                 rt::List, rt::Map>
        _v;
};

// Text used in messages about a value's kind ("int", "text", "map", ...).
QString describeKind(const Value& value);

}  // namespace rt
