/*
 * Reads typed values out of stored maps under one set of rules. The overloads on a map fetch the
 * value and hand it to the overload on a value, where the kind is checked, so both forms behave
 * alike. The plain readers build on the optional ones by filling in the fallback, and wrongKind is
 * the common exit for a value of the wrong kind.
 */
#include "app/model/map_reading.h"

#include <cmath>
#include <limits>

namespace quorvel_app {

namespace map_reading {

// Never returns, which is why readers can end on a call to it without a return value. The three
// texts go into one arg call, so a "%3" inside a key is not replaced in turn.
void wrongKind(const QString& key, const char* expected, const rt::Value& found) {
    throw rt::TypeError(QStringLiteral("Expected %1 for \"%2\" but found %3")
                            .arg(QLatin1String(expected), key, QLatin1String(found.kindName())));
}

QString text(const rt::Map& map, const QString& key, const QString& fallback) {
    return text(map.value(key), key, fallback);
}
std::optional<QString> optionalText(const rt::Map& map, const QString& key) { return optionalText(map.value(key), key); }
qint64 wholeNumber(const rt::Map& map, const QString& key, qint64 fallback) {
    return wholeNumber(map.value(key), key, fallback);
}
std::optional<qint64> optionalWholeNumber(const rt::Map& map, const QString& key) {
    return optionalWholeNumber(map.value(key), key);
}
double amount(const rt::Map& map, const QString& key, double fallback) { return amount(map.value(key), key, fallback); }
std::optional<double> optionalAmount(const rt::Map& map, const QString& key) { return optionalAmount(map.value(key), key); }
bool flag(const rt::Map& map, const QString& key, bool fallback) { return flag(map.value(key), key, fallback); }
rt::List list(const rt::Map& map, const QString& key, bool lenient) { return list(map.value(key), key, lenient); }
QStringList texts(const rt::Map& map, const QString& key, bool lenient) { return texts(map.value(key), key, lenient); }
QList<qint64> wholeNumbers(const rt::Map& map, const QString& key, bool lenient) {
    return wholeNumbers(map.value(key), key, lenient);
}

// The fallback stands in for null only: an empty text is returned as it is, and a wrong kind has
// already thrown.
QString text(const rt::Value& stored, const QString& key, const QString& fallback) {
    return optionalText(stored, key).value_or(fallback);
}

std::optional<QString> optionalText(const rt::Value& v, const QString& key) {
    if (v.isNull()) return std::nullopt;
    if (const QString* s = v.ifText()) return *s;
    wrongKind(key, "text", v);
}

qint64 wholeNumber(const rt::Value& stored, const QString& key, qint64 fallback) {
    return optionalWholeNumber(stored, key).value_or(fallback);
}

std::optional<qint64> optionalWholeNumber(const rt::Value& v, const QString& key) {
    if (v.isNull()) return std::nullopt;
    if (const auto* i = v.ifInt()) return *i;
    if (const double* d = v.ifDouble()) {
        // 3.9 reads as 3 and -3.9 as -3, while NaN and the infinities have no whole number and
        // fail.
        if (const std::optional<qint64> whole = truncated(*d)) return whole;
        wrongKind(key, "a finite number", v);
    }
    wrongKind(key, "number", v);
}

double amount(const rt::Value& stored, const QString& key, double fallback) {
    return optionalAmount(stored, key).value_or(fallback);
}

std::optional<double> optionalAmount(const rt::Value& v, const QString& key) {
    if (v.isNull()) return std::nullopt;
    if (v.isNumber()) return v.asNumber();
    wrongKind(key, "number", v);
}

bool flag(const rt::Value& v, const QString& key, bool fallback) {
    if (v.isNull()) return fallback;
    if (const bool* b = v.ifBool()) return *b;
    wrongKind(key, "flag", v);
}

// A real list is returned whatever `lenient` says; the switch only decides whether another kind
// reads as empty or throws.
rt::List list(const rt::Value& v, const QString& key, bool lenient) {
    if (const rt::List* l = v.ifList()) return *l;
    if (v.isNull() || lenient) return {};
    wrongKind(key, "list", v);
}

// `lenient` covers the container alone: an entry that is not text is dropped either way, so the
// result can be shorter than the stored list and its positions need not match.
QStringList texts(const rt::Value& stored, const QString& key, bool lenient) {
    QStringList out;
    for (const rt::Value& entry : list(stored, key, lenient))
        if (const QString* s = entry.ifText()) out.append(*s);
    return out;
}

// Unlike optionalWholeNumber, a non-finite double is skipped here rather than failing the read: 1,
// 2.7 and NaN give 1 and 2.
QList<qint64> wholeNumbers(const rt::Value& stored, const QString& key, bool lenient) {
    QList<qint64> out;
    for (const rt::Value& entry : list(stored, key, lenient)) {
        if (const auto* i = entry.ifInt()) {
            out.append(*i);
        } else if (const double* d = entry.ifDouble()) {
            if (const std::optional<qint64> whole = truncated(*d)) out.append(*whole);
        }
    }
    return out;
}

std::optional<qint64> truncated(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // Casting a double outside the 64-bit range is undefined; saturate instead.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    // The largest qint64, 2^63 - 1, has no exact double, so the bound is 2^63 itself and the test
    // must include equality.
    if (value >= kTwoTo63) return std::numeric_limits<qint64>::max();
    // -2^63 is exact as a double and equals the smallest qint64, so equality gives the right value
    // here too.
    if (value <= -kTwoTo63) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

}  // namespace map_reading

}  // namespace quorvel_app
