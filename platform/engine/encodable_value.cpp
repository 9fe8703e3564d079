/*
 * Implements the insertion-ordered map and two small queries on values. Entries sit in a vector,
 * and once the map is large enough a multimap leads from key hashes to positions in that vector.
 * Entries are appended or changed in place but not removed singly, so the stored positions stay
 * right. Lookups depend on equal keys having equal hashes, which keyHash and its helpers must keep
 * true.
 */
#include "platform/engine/encodable_value.h"

#include <QHash>

namespace engine {

// The special members are defined here because EncodableValue is still incomplete where the header
// declares the map, and handling the entries needs the full type.
EncodableMap::EncodableMap() = default;
EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    _entries.reserve(entries.size());
    // Going through insert settles duplicates: {a:1, b:2, a:3} becomes {a:3, b:2}.
    for (const auto& entry : entries) insert(entry.first, entry.second);
}
// The index holds positions rather than pointers, so a plain copy of it fits the copied entries.
EncodableMap::EncodableMap(const EncodableMap& other)
    : _entries(other._entries), _index(other._index ? std::make_unique<Index>(*other._index) : nullptr) {}
EncodableMap::EncodableMap(EncodableMap&&) noexcept = default;
EncodableMap& EncodableMap::operator=(const EncodableMap& other) {
    // The copy is finished before the old entries go, so a failed copy leaves this map as it was,
    // and `other` may even be nested inside it.
    if (this != &other) *this = EncodableMap(other);
    return *this;
}
EncodableMap& EncodableMap::operator=(EncodableMap&&) noexcept = default;
EncodableMap::~EncodableMap() = default;

namespace {

// Past this many entries a map keeps its hash index.
constexpr std::size_t kIndexedFrom = 16;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Shared by keyHash and the QString overload of find, which must agree or indexed text keys would
// not be found.
std::size_t hashText(const QString& text) { return qHash(text) ^ 0x5bd1e995u; }

std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// 0.0 and -0.0 compare equal but may hash differently, so both hash as 0.0. A NaN equals nothing,
// itself included: inserting it twice appends two entries.
std::size_t hashDouble(double value) { return std::hash<double>()(value == 0.0 ? 0.0 : value); }

// The order of the elements counts, as it does in list equality; an empty list hashes to its seed.
template <typename T, typename Hash>
std::size_t hashElements(std::size_t seed, const std::vector<T>& values, Hash hash) {
    for (const T& value : values) seed = mix(seed, hash(value));
    return seed;
}

}  // namespace

// Equal keys hash equal, and keys that differ mostly do not: lists and maps
// (whose keys a crafted message may make all alike in kind) by their
// elements, a map whatever its order, as its equality ignores order. Only
// custom values hash by their kind alone.
std::size_t EncodableMap::keyHash(const EncodableValue& key) {
    // Starting from the kind separates int32 5 from int64 5, which are also unequal as keys.
    const std::size_t kind = key.index() * 0x9e3779b97f4a7c15ull;
    if (const auto* text = key.ifText()) return hashText(*text);
    if (const auto* v = std::get_if<bool>(&key)) return kind ^ std::size_t(*v);
    if (const auto* v = std::get_if<std::int32_t>(&key)) return kind ^ std::hash<std::int32_t>()(*v);
    if (const auto* v = std::get_if<std::int64_t>(&key)) return kind ^ std::hash<std::int64_t>()(*v);
    if (const auto* v = std::get_if<double>(&key)) return kind ^ hashDouble(*v);
    if (const auto* v = std::get_if<std::vector<std::uint8_t>>(&key))
        return hashElements(kind, *v, std::hash<std::uint8_t>());
    if (const auto* v = std::get_if<std::vector<std::int32_t>>(&key))
        return hashElements(kind, *v, std::hash<std::int32_t>());
    if (const auto* v = std::get_if<std::vector<std::int64_t>>(&key))
        return hashElements(kind, *v, std::hash<std::int64_t>());
    if (const auto* v = std::get_if<std::vector<double>>(&key)) return hashElements(kind, *v, hashDouble);
    if (const auto* v = std::get_if<EncodableList>(&key)) return hashElements(kind, *v, keyHash);
    if (const auto* v = std::get_if<EncodableMap>(&key)) {
        std::size_t entries = 0;  // a sum: the same whatever the order
        for (const Entry& entry : *v) entries += mix(keyHash(entry.first), keyHash(entry.second));
        return mix(kind, entries);
    }
    // Null ends here as well, at no cost, since a map holds at most one null key. Custom keys
    // share one hash, so finding one means comparing them in turn.
    return kind;
}

// Without an index `hash` is ignored, so callers pass 0 and skip the hashing.
std::size_t EncodableMap::position(const EncodableValue& key, std::size_t hash) const {
    if (!_index) {
        for (std::size_t i = 0; i < _entries.size(); ++i)
            if (_entries[i].first == key) return i;
        return npos;
    }
    const auto [first, last] = _index->equal_range(hash);
    // Different keys can share a hash, so the key itself decides.
    for (auto it = first; it != last; ++it)
        if (_entries[it->second].first == key) return it->second;
    return npos;
}

// Expects the entry to be in _entries already. The 16th entry builds the index over all 16, itself
// included, hence the early return; from the 17th on, one position is added per call.
void EncodableMap::indexEntry(std::size_t at) {
    if (!_index) {
        if (_entries.size() < kIndexedFrom) return;
        _index = std::make_unique<Index>();
        _index->reserve(_entries.size() * 2);
        for (std::size_t i = 0; i < _entries.size(); ++i) _index->emplace(keyHash(_entries[i].first), i);
        return;
    }
    _index->emplace(keyHash(_entries[at].first), at);
}

const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
    const std::size_t at = position(key, _index ? keyHash(key) : 0);
    // Points into _entries, so a later insert that makes the vector grow leaves it dangling.
    return at == npos ? nullptr : &_entries[at].second;
}

// Gives the same result as the general lookup without wrapping the text in an EncodableValue.
const EncodableValue* EncodableMap::find(const QString& key) const {
    if (_index) {
        const auto [first, last] = _index->equal_range(hashText(key));
        for (auto it = first; it != last; ++it)
            if (const auto* text = _entries[it->second].first.ifText(); text && *text == key)
                return &_entries[it->second].second;
        return nullptr;
    }
    for (const auto& entry : _entries) {
        if (const auto* text = entry.first.ifText(); text && *text == key) return &entry.second;
    }
    return nullptr;
}

void EncodableMap::insert(EncodableValue key, EncodableValue value) {
    const std::size_t hash = _index ? keyHash(key) : 0;
    if (const std::size_t at = position(key, hash); at != npos) {
        // The entry keeps its first key and its position, so the index needs no update.
        _entries[at].second = std::move(value);
        return;
    }
    _entries.emplace_back(std::move(key), std::move(value));
    indexEntry(_entries.size() - 1);
}

// Maps are equal when they hold the same entries, whatever their order.
bool operator==(const EncodableMap& a, const EncodableMap& b) {
    if (a.size() != b.size()) return false;
    // With equal sizes and distinct keys, finding each entry of `a` in `b` is enough; no pass the
    // other way is needed.
    for (const auto& entry : a._entries) {
        const EncodableValue* other = b.find(entry.first);
        if (!other || !(*other == entry.second)) return false;
    }
    return true;
}

// Widens an int32. A bool or a double gives nothing, even a whole number such as 2.0.
std::optional<std::int64_t> EncodableValue::integer() const {
    if (const auto* v = getIf<std::int32_t>()) return *v;
    if (const auto* v = getIf<std::int64_t>()) return *v;
    return std::nullopt;
}

const char* EncodableValue::kindName() const {
    static constexpr const char* names[] = {"null",     "bool",       "int32",      "int64",       "double",
                                            "text",     "byte list",  "int32 list", "int64 list",  "double list",
                                            "list",     "map",        "custom"};
    // Checks the count only: the names must also follow the order of the variant's alternatives,
    // since index() picks them.
    static_assert(std::size(names) == std::variant_size_v<Variant>);
    return names[index()];
}

}  // namespace engine
