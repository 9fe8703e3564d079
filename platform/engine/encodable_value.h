#pragma once

#include <QString>

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;

// A value that only a derived codec knows how to write: a record of a bridge,
// a document value, and so on. It holds any object; two custom values are
// equal when they hold equal objects of the same type (objects without an
// equality operator are never equal).
class CustomEncodableValue {
public:
    template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, CustomEncodableValue>)
    explicit CustomEncodableValue(T value) : _value(std::move(value)) {
        if constexpr (std::equality_comparable<T>) {
            _equals = [](const std::any& a, const std::any& b) {
                return std::any_cast<const T&>(a) == std::any_cast<const T&>(b);
            };
        }
    }

    const std::any& value() const { return _value; }
    const std::type_info& type() const { return _value.type(); }
    template <typename T>
    bool holds() const {
        return _value.type() == typeid(T);
    }
    // The held object; nullptr when it is of another type.
    template <typename T>
    const T* get() const {
        return std::any_cast<T>(&_value);
    }

    friend bool operator==(const CustomEncodableValue& a, const CustomEncodableValue& b) {
        return a._value.type() == b._value.type() && a._equals && a._equals(a._value, b._value);
    }

private:
    std::any _value;
    bool (*_equals)(const std::any&, const std::any&) = nullptr;
};

// A map from any value to any value that keeps the order of first insertion,
// as the codec writes and reads entries in order. Small maps are searched in
// place; larger ones keep a hash index, so building a map of n keys (the
// codec's decoder, the bridges' builders) takes linear time, not quadratic.
class EncodableMap {
public:
    using Entry = std::pair<EncodableValue, EncodableValue>;

    EncodableMap();
    EncodableMap(std::initializer_list<Entry> entries);
    EncodableMap(const EncodableMap&);
    EncodableMap(EncodableMap&&) noexcept;
    EncodableMap& operator=(const EncodableMap&);
    EncodableMap& operator=(EncodableMap&&) noexcept;
    ~EncodableMap();

    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    // The value of `key`, or nullptr when absent.
    const EncodableValue* find(const EncodableValue& key) const;
    const EncodableValue* find(const QString& key) const;
    bool contains(const EncodableValue& key) const { return find(key) != nullptr; }
    // Replaces the value of an existing key in place, or appends the entry.
    void insert(EncodableValue key, EncodableValue value);
    void reserve(std::size_t count) { _entries.reserve(count); }

    std::vector<Entry>::const_iterator begin() const { return _entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return _entries.end(); }

    friend bool operator==(const EncodableMap& a, const EncodableMap& b);

    // The hash of a key in the index: equal keys hash equal.
    static std::size_t keyHash(const EncodableValue& key);

private:
    // The position of `key` in _entries, or npos.
    std::size_t position(const EncodableValue& key, std::size_t hash) const;
    void indexEntry(std::size_t at);

    using Index = std::unordered_multimap<std::size_t, std::size_t>;  // key hash -> position
    std::vector<Entry> _entries;
    std::unique_ptr<Index> _index;  // none while the map is small: a value stays small
};

namespace detail {
using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, QString,
                                      std::vector<std::uint8_t>, std::vector<std::int32_t>,
                                      std::vector<std::int64_t>, std::vector<double>, EncodableList, EncodableMap,
                                      CustomEncodableValue>;
}

// One value of the standard message codec. It is a std::variant, so
// std::get, std::get_if, std::holds_alternative and std::visit work on it.
// 32-bit and 64-bit integers are distinct kinds.
class EncodableValue : public detail::EncodableVariant {
public:
    using Variant = detail::EncodableVariant;

    EncodableValue() = default;
    EncodableValue(std::nullptr_t) {}
    EncodableValue(bool v) : Variant(v) {}
    EncodableValue(std::int32_t v) : Variant(v) {}
    EncodableValue(long v) : Variant(static_cast<std::int64_t>(v)) {}
    EncodableValue(long long v) : Variant(static_cast<std::int64_t>(v)) {}
    EncodableValue(double v) : Variant(v) {}
    EncodableValue(QString v) : Variant(std::move(v)) {}
    EncodableValue(const char* v) : Variant(QString::fromUtf8(v)) {}
    EncodableValue(std::vector<std::uint8_t> v) : Variant(std::move(v)) {}
    EncodableValue(std::vector<std::int32_t> v) : Variant(std::move(v)) {}
    EncodableValue(std::vector<std::int64_t> v) : Variant(std::move(v)) {}
    EncodableValue(std::vector<double> v) : Variant(std::move(v)) {}
    EncodableValue(EncodableList v) : Variant(std::move(v)) {}
    EncodableValue(EncodableMap v) : Variant(std::move(v)) {}
    EncodableValue(CustomEncodableValue v) : Variant(std::move(v)) {}
    // Any other pointer would silently become a bool.
    template <typename T>
    EncodableValue(T*) = delete;

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(*this);
    }
    // nullptr when the value is of another kind.
    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(this);
    }
    const QString* ifText() const { return getIf<QString>(); }
    const EncodableList* ifList() const { return getIf<EncodableList>(); }
    const EncodableMap* ifMap() const { return getIf<EncodableMap>(); }
    const CustomEncodableValue* ifCustom() const { return getIf<CustomEncodableValue>(); }
    // An integer of either width.
    std::optional<std::int64_t> integer() const;

    // Text naming the kind ("null", "int32", "map", ...), for messages.
    const char* kindName() const;

    friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
        return static_cast<const Variant&>(a) == static_cast<const Variant&>(b);
    }
};

}  // namespace engine
