/*
 * Converts values between the engine's codec types and the runtime's rt::Value, in both
 * directions, by walking the tree recursively. One element without a counterpart makes the whole
 * conversion give no value, never a partial tree. A round trip need not keep the exact type:
 * fromRtValue makes every integer 64-bit and every list an EncodableList.
 */
#include "platform/engine/value_conversion.h"

namespace engine {

namespace {

// Serves the element types that are passed to rt::Value unchanged; 64-bit integers have their own
// loop because they need a cast.
template <typename T>
rt::Value listOf(const std::vector<T>& values) {
    rt::List list;
    list.reserve(static_cast<qsizetype>(values.size()));
    for (const T& v : values) list.append(rt::Value(v));
    return rt::Value(std::move(list));
}

}  // namespace

// An empty optional means failure, whereas a null input succeeds and gives an optional holding a
// null rt::Value.
std::optional<rt::Value> toRtValue(const EncodableValue& value) {
    return std::visit(
        [](const auto& v) -> std::optional<rt::Value> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return rt::Value();
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> ||
                                 std::is_same_v<T, QString>) {
                return rt::Value(v);
            } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
                // The type behind int64_t differs between platforms, long on some and long long on
                // others; the cast gives one fixed type.
                return rt::Value(static_cast<long long>(v));
            } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
                // This QByteArray constructor copies the bytes, so the result does not depend on
                // the vector's lifetime.
                return rt::Value(QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size())));
            } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
                return listOf(v);
            } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
                rt::List list;
                list.reserve(static_cast<qsizetype>(v.size()));
                for (std::int64_t i : v) list.append(rt::Value(static_cast<long long>(i)));
                return rt::Value(std::move(list));
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                return listOf(v);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                rt::List list;
                list.reserve(static_cast<qsizetype>(v.size()));
                for (const auto& element : v) {
                    auto converted = toRtValue(element);
                    // Returning here drops the elements converted so far, and each enclosing call
                    // does the same.
                    if (!converted) return std::nullopt;
                    list.append(std::move(*converted));
                }
                return rt::Value(std::move(list));
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                rt::Map map;
                for (const auto& [key, element] : v) {
                    const QString* text = key.ifText();
                    // Keys must be text: a map with the integer key 1 fails as a whole, even if
                    // its other keys are strings.
                    if (!text) return std::nullopt;
                    auto converted = toRtValue(element);
                    if (!converted) return std::nullopt;
                    map.insert(*text, std::move(*converted));
                }
                return rt::Value(std::move(map));
            } else {
                // Reached by custom values, which have no runtime form.
                return std::nullopt;
            }
        },
        static_cast<const EncodableValue::Variant&>(value));
}

std::optional<EncodableValue> fromRtValue(const rt::Value& value) {
    switch (value.kind()) {
        case rt::Value::Kind::Null:
            return EncodableValue();
        case rt::Value::Kind::Bool:
            return EncodableValue(value.asBool());
        case rt::Value::Kind::Int:
            // Small numbers are widened too, so the standard codec sends 5 as type byte 4 and
            // eight payload bytes.
            return EncodableValue(static_cast<std::int64_t>(value.asInt()));
        case rt::Value::Kind::Double:
            return EncodableValue(value.asDouble());
        case rt::Value::Kind::Text:
            return EncodableValue(value.asText());
        case rt::Value::Kind::Bytes: {
            const QByteArray& bytes = value.asBytes();
            // Where char is signed, a byte such as FF is negative; the conversion to uint8_t turns
            // it back into 255.
            return EncodableValue(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        case rt::Value::Kind::List: {
            EncodableList list;
            list.reserve(static_cast<std::size_t>(value.asList().size()));
            for (const auto& element : value.asList()) {
                auto converted = fromRtValue(element);
                if (!converted) return std::nullopt;
                list.push_back(std::move(*converted));
            }
            return EncodableValue(std::move(list));
        }
        case rt::Value::Kind::Map: {
            EncodableMap map;
            map.reserve(static_cast<std::size_t>(value.asMap().size()));
            for (const auto& [key, element] : value.asMap()) {
                auto converted = fromRtValue(element);
                if (!converted) return std::nullopt;
                map.insert(EncodableValue(key), std::move(*converted));
            }
            return EncodableValue(std::move(map));
        }
        // The standard codec has no type byte for dates or times, so these fail, and with them any
        // list or map around them.
        case rt::Value::Kind::DateTime:
        case rt::Value::Kind::Timestamp:
            return std::nullopt;
    }
    // The switch has no default, which lets compilers warn when a kind is added without a case.
    return std::nullopt;
}

}  // namespace engine
