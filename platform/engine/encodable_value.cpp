#include "platform/engine/encodable_value.h"

namespace engine {

EncodableMap::EncodableMap() = default;
EncodableMap::EncodableMap(std::initializer_list<Entry> entries) {
    _entries.reserve(entries.size());
    for (const auto& entry : entries) insert(entry.first, entry.second);
}
EncodableMap::EncodableMap(const EncodableMap&) = default;
EncodableMap::EncodableMap(EncodableMap&&) noexcept = default;
EncodableMap& EncodableMap::operator=(const EncodableMap&) = default;
EncodableMap& EncodableMap::operator=(EncodableMap&&) noexcept = default;
EncodableMap::~EncodableMap() = default;

const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
    for (const auto& entry : _entries) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

const EncodableValue* EncodableMap::find(const QString& key) const {
    for (const auto& entry : _entries) {
        if (const auto* text = entry.first.ifText(); text && *text == key) return &entry.second;
    }
    return nullptr;
}

void EncodableMap::insert(EncodableValue key, EncodableValue value) {
    for (auto& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(std::move(key), std::move(value));
}

// Maps are equal when they hold the same entries, whatever their order.
bool operator==(const EncodableMap& a, const EncodableMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& entry : a._entries) {
        const EncodableValue* other = b.find(entry.first);
        if (!other || !(*other == entry.second)) return false;
    }
    return true;
}

std::optional<std::int64_t> EncodableValue::integer() const {
    if (const auto* v = getIf<std::int32_t>()) return *v;
    if (const auto* v = getIf<std::int64_t>()) return *v;
    return std::nullopt;
}

const char* EncodableValue::kindName() const {
    static constexpr const char* names[] = {"null",     "bool",       "int32",      "int64",       "double",
                                            "text",     "byte list",  "int32 list", "int64 list",  "double list",
                                            "list",     "map",        "custom"};
    static_assert(std::size(names) == std::variant_size_v<Variant>);
    return names[index()];
}

}  // namespace engine
