#include "app/model/map_reading.h"

#include <cmath>

namespace map_reading {

void wrongKind(const QString& key, const char* expected, const rt::Value& found) {
    throw rt::TypeError(QStringLiteral("Expected %1 for \"%2\" but found %3")
                            .arg(QLatin1String(expected), key, QLatin1String(found.kindName())));
}

QString text(const rt::Map& map, const QString& key, const QString& fallback) {
    return optionalText(map, key).value_or(fallback);
}

std::optional<QString> optionalText(const rt::Map& map, const QString& key) {
    const rt::Value& v = map.value(key);
    if (v.isNull()) return std::nullopt;
    if (const QString* s = v.ifText()) return *s;
    wrongKind(key, "text", v);
}

qint64 wholeNumber(const rt::Map& map, const QString& key, qint64 fallback) {
    return optionalWholeNumber(map, key).value_or(fallback);
}

std::optional<qint64> optionalWholeNumber(const rt::Map& map, const QString& key) {
    const rt::Value& v = map.value(key);
    if (v.isNull()) return std::nullopt;
    if (const auto* i = v.ifInt()) return *i;
    if (const double* d = v.ifDouble()) {
        if (!std::isfinite(*d)) wrongKind(key, "a finite number", v);
        return static_cast<qint64>(std::trunc(*d));
    }
    wrongKind(key, "number", v);
}

double amount(const rt::Map& map, const QString& key, double fallback) {
    return optionalAmount(map, key).value_or(fallback);
}

std::optional<double> optionalAmount(const rt::Map& map, const QString& key) {
    const rt::Value& v = map.value(key);
    if (v.isNull()) return std::nullopt;
    if (v.isNumber()) return v.asNumber();
    wrongKind(key, "number", v);
}

bool flag(const rt::Map& map, const QString& key, bool fallback) {
    const rt::Value& v = map.value(key);
    if (v.isNull()) return fallback;
    if (const bool* b = v.ifBool()) return *b;
    wrongKind(key, "flag", v);
}

rt::List list(const rt::Map& map, const QString& key, bool lenient) {
    const rt::Value& v = map.value(key);
    if (const rt::List* l = v.ifList()) return *l;
    if (v.isNull() || lenient) return {};
    wrongKind(key, "list", v);
}

QStringList texts(const rt::Map& map, const QString& key, bool lenient) {
    QStringList out;
    for (const rt::Value& entry : list(map, key, lenient))
        if (const QString* s = entry.ifText()) out.append(*s);
    return out;
}

}  // namespace map_reading
