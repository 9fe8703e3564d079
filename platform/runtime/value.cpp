/*
 * Implements the dynamic value and its two containers. List and Map each hold a shared pointer to
 * their storage: reads go straight through it, while changes pass through mutableValues or
 * mutableData, which first copy storage that another owner shares. Map keeps its entries in a
 * vector in insertion order and adds a hash from key to position once it grows large. Value's
 * typed accessors go through one helper that hands out a reference into the variant or throws
 * rt::TypeError naming the wanted and the found kind.
 */
#include "platform/runtime/value.h"

#include "platform/runtime/errors.h"

#include <QStringList>

namespace rt {

// ---- List ----------------------------------------------------------------

List::List() : _d(std::make_shared<std::vector<Value>>()) {}
List::List(std::initializer_list<Value> values) : _d(std::make_shared<std::vector<Value>>(values)) {}
List::List(std::vector<Value> values) : _d(std::make_shared<std::vector<Value>>(std::move(values))) {}

qsizetype List::size() const { return static_cast<qsizetype>(_d->size()); }
// The index is not checked: it must lie between 0 and size() - 1.
const Value& List::operator[](qsizetype index) const { return (*_d)[static_cast<size_t>(index)]; }
// Detaches even when the caller only reads. Don't hold the reference across a copy of the list:
// the copy shares the storage and would see a later write through it.
Value& List::operator[](qsizetype index) { return mutableValues()[static_cast<size_t>(index)]; }
void List::append(Value value) { mutableValues().push_back(std::move(value)); }
void List::reserve(qsizetype count) { mutableValues().reserve(static_cast<size_t>(count)); }
void List::removeAt(qsizetype index) { auto& v = mutableValues(); v.erase(v.begin() + index); }
// Takes new storage instead of emptying the old, so lists that share the old one keep their values
// and nothing is copied first.
void List::clear() { _d = std::make_shared<std::vector<Value>>(); }
std::vector<Value>::const_iterator List::begin() const { return _d->cbegin(); }
std::vector<Value>::const_iterator List::end() const { return _d->cend(); }
const std::vector<Value>& List::values() const { return *_d; }

// With two lists on one storage the count is 2, so the first to change copies it; the other is
// then sole owner and writes in place. Lists and maps nested inside still share their own storage
// after the copy.
std::vector<Value>& List::mutableValues() {
    if (_d.use_count() > 1) _d = std::make_shared<std::vector<Value>>(*_d);
    return *_d;
}

// Lists on the same storage are equal without a look at their elements.
bool operator==(const List& a, const List& b) { return a._d == b._d || *a._d == *b._d; }

// ---- Map -----------------------------------------------------------------

// Small maps (the usual record) are searched linearly; larger ones get a hash index.
struct Map::Data {
    // Up to 23 entries the linear search runs; from 24 on the index must be complete, as indexOf
    // then asks nothing else.
    static constexpr size_t kIndexThreshold = 24;
    std::vector<Entry> entries;
    QHash<QString, size_t> index;  // filled only when entries.size() >= kIndexThreshold

    qsizetype indexOf(const QString& key) const {
        if (entries.size() >= kIndexThreshold) {
            auto it = index.constFind(key);
            return it == index.cend() ? -1 : static_cast<qsizetype>(*it);
        }
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].first == key) return static_cast<qsizetype>(i);
        return -1;
    }
    // Positions shift when an entry goes, so the index is built anew rather than patched. Below
    // the threshold it is left empty.
    void rebuildIndex() {
        index.clear();
        if (entries.size() < kIndexThreshold) return;
        index.reserve(static_cast<qsizetype>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) index.insert(entries[i].first, i);
    }
};

Map::Map() : _d(std::make_shared<Data>()) {}

// Going through insert settles repeated keys: {a: 1, b: 2, a: 3} becomes {a: 3, b: 2}.
Map::Map(std::initializer_list<Entry> entries) : Map() {
    for (const auto& e : entries) insert(e.first, e.second);
}

qsizetype Map::size() const { return static_cast<qsizetype>(_d->entries.size()); }
bool Map::contains(const QString& key) const { return _d->indexOf(key) >= 0; }

// The pointer leads into the shared storage; don't use it after the map changes.
const Value* Map::find(const QString& key) const {
    const qsizetype i = _d->indexOf(key);
    return i < 0 ? nullptr : &_d->entries[static_cast<size_t>(i)].second;
}

const Value& Map::value(const QString& key) const {
    // One null for all absent keys, so that a reference can be returned.
    static const Value kNull;
    const Value* v = find(key);
    return v ? *v : kNull;
}

void Map::insert(const QString& key, Value value) {
    Data& d = mutableData();
    const qsizetype i = d.indexOf(key);
    if (i >= 0) {
        d.entries[static_cast<size_t>(i)].second = std::move(value);
        return;
    }
    d.entries.emplace_back(key, std::move(value));
    // The 24th entry builds the index for all entries at once; from the 25th on just the new
    // position is added.
    if (d.entries.size() == Data::kIndexThreshold)
        d.rebuildIndex();
    else if (d.entries.size() > Data::kIndexThreshold)
        d.index.insert(key, d.entries.size() - 1);
}

bool Map::remove(const QString& key) {
    // Asked before detaching, so removing an absent key copies nothing.
    if (!contains(key)) return false;
    Data& d = mutableData();
    d.entries.erase(d.entries.begin() + d.indexOf(key));
    d.rebuildIndex();
    return true;
}

void Map::clear() { _d = std::make_shared<Data>(); }
void Map::reserve(qsizetype count) { mutableData().entries.reserve(static_cast<size_t>(count)); }
std::vector<Map::Entry>::const_iterator Map::begin() const { return _d->entries.cbegin(); }
std::vector<Map::Entry>::const_iterator Map::end() const { return _d->entries.cend(); }
const std::vector<Map::Entry>& Map::entries() const { return _d->entries; }

QStringList Map::keys() const {
    QStringList keys;
    keys.reserve(size());
    for (const auto& e : _d->entries) keys.append(e.first);
    return keys;
}

Map::Data& Map::mutableData() {
    if (_d.use_count() > 1) _d = std::make_shared<Data>(*_d);
    return *_d;
}

// Compares entry by entry in order, so the same pairs inserted in another order are not equal.
bool operator==(const Map& a, const Map& b) { return a._d == b._d || a._d->entries == b._d->entries; }

// ---- Value ---------------------------------------------------------------

namespace {

template <typename T>
[[noreturn]] void wrongKind(const Value& v, const char* wanted) {
    throw TypeError(QStringLiteral("Expected a value of kind %1 but found %2")
                        .arg(QLatin1String(wanted), QLatin1String(v.kindName())));
}

// V is deduced as the const or the plain variant, so one body serves both the const and the
// changing accessors.
template <typename T, typename V>
auto& getOrThrow(V& variant, const Value& self, const char* wanted) {
    if (auto* p = std::get_if<T>(&variant)) return *p;
    wrongKind<T>(self, wanted);
}

}  // namespace

bool Value::asBool() const { return getOrThrow<bool>(_v, *this, "bool"); }
std::int64_t Value::asInt() const { return getOrThrow<std::int64_t>(_v, *this, "int"); }
double Value::asDouble() const { return getOrThrow<double>(_v, *this, "double"); }

// Whole numbers beyond 2^53 may be rounded on the way to double.
double Value::asNumber() const {
    if (auto* i = std::get_if<std::int64_t>(&_v)) return static_cast<double>(*i);
    return getOrThrow<double>(_v, *this, "number");
}

const QString& Value::asText() const { return getOrThrow<QString>(_v, *this, "text"); }
const QByteArray& Value::asBytes() const { return getOrThrow<QByteArray>(_v, *this, "bytes"); }
const rt::DateTime& Value::asDateTime() const { return getOrThrow<rt::DateTime>(_v, *this, "date-time"); }
const rt::Timestamp& Value::asTimestamp() const { return getOrThrow<rt::Timestamp>(_v, *this, "timestamp"); }
const rt::List& Value::asList() const { return getOrThrow<rt::List>(_v, *this, "list"); }
const rt::Map& Value::asMap() const { return getOrThrow<rt::Map>(_v, *this, "map"); }
rt::List& Value::asList() { return getOrThrow<rt::List>(_v, *this, "list"); }
rt::Map& Value::asMap() { return getOrThrow<rt::Map>(_v, *this, "map"); }

const char* Value::kindName(Kind kind) {
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Double: return "double";
    case Kind::Text: return "text";
    case Kind::Bytes: return "bytes";
    case Kind::DateTime: return "date-time";
    case Kind::Timestamp: return "timestamp";
    case Kind::List: return "list";
    case Kind::Map: return "map";
    }
    return "unknown";
}

QString describeKind(const Value& value) { return QString::fromLatin1(value.kindName()); }

}  // namespace rt
