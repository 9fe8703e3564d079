/*
 * Orders field values of any type. compareValues compares the ranks from typeOrder first, so only
 * values of equal rank reach the per-type comparison, which recurses for arrays and maps. The
 * helpers return -1, 0 or 1, so a result can be negated or passed up as it is. No state is kept
 * between calls.
 */
#include "platform/cloud_sdk/value_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace cloud_sdk::detail {

namespace {

// Uses only operator<, because a subtraction could overflow or, for unsigned container sizes, wrap
// round. A NaN would tie with everything here, so doubles go through compareDoubles.
template <typename T>
int sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// An exact comparison of an integer with a double (no rounding of large integers).
int compareIntDouble(std::int64_t i, double d) {
    if (std::isnan(d)) return 1;  // NaN sorts before every number
    constexpr double kTwo63 = 9223372036854775808.0;
    // These bounds must come before the cast, since converting a double outside the 64-bit range
    // is undefined. -2^63 itself fits and passes; the infinities are settled here.
    if (d >= kTwo63) return -1;
    if (d < -kTwo63) return 1;
    const double truncated = std::trunc(d);
    const auto asInt = static_cast<std::int64_t>(truncated);
    // For i = 9007199254740993 and d = 9007199254740992.0, converting i to double would give a
    // tie; here the whole parts differ and the result is 1.
    if (i != asInt) return i < asInt ? -1 : 1;
    const double fraction = d - truncated;
    // With equal whole parts the fraction decides: 2 against 2.5 gives -1, and -2 against -2.5
    // gives 1.
    return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

int compareDoubles(double a, double b) {
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) return an && bn ? 0 : (an ? -1 : 1);
    return sign(a, b);  // -0.0 equals 0.0
}

int compareNumbers(const FieldValue& a, const FieldValue& b) {
    if (a.isInt() && b.isInt()) return sign(a.asInt(), b.asInt());
    if (a.isDouble() && b.isDouble()) return compareDoubles(a.asDouble(), b.asDouble());
    if (a.isInt()) return compareIntDouble(a.asInt(), b.asDouble());
    // Only b is an integer here, so the operands are swapped and the sign is turned back.
    return -compareIntDouble(b.asInt(), a.asDouble());
}

// UTF-16 code units fixed up so that surrogates sort after U+FFFF.
inline char16_t codePointKey(char16_t u) {
    // Surrogates move up to 0xF800..0xFFFF and the units from 0xE000 down to 0xD800..0xF7FF, so no
    // two units share a key. The lead 0xD83D becomes 0xF83D and sorts after 0xFF5E, which becomes
    // 0xF75E.
    if (u >= 0xD800 && u <= 0xDFFF) return static_cast<char16_t>(u + 0x2000);
    if (u >= 0xE000) return static_cast<char16_t>(u - 0x800);
    return u;
}

int compareBlobs(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.constData(), b.constData(), static_cast<size_t>(n)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    // With a common prefix the shorter blob comes first.
    return sign(a.size(), b.size());
}

}  // namespace

int typeOrder(const FieldValue& value) {
    using T = FieldValue::Type;
    switch (value.type()) {
    case T::Null: return 0;
    case T::Boolean: return 1;
    case T::Integer:
    case T::Double: return 2;
    case T::Timestamp:
    case T::ServerTimestamp: return 3;
    case T::String: return 4;
    case T::Blob: return 5;
    case T::Reference: return 6;
    case T::GeoPoint: return 7;
    case T::Array: return 8;
    case T::Map: return 9;
    default: return 10;
    }
}

int compareStrings(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ua = pa[i].unicode(), ub = pb[i].unicode();
        if (ua != ub) return codePointKey(ua) < codePointKey(ub) ? -1 : 1;
    }
    return sign(a.size(), b.size());
}

int comparePaths(const QString& a, const QString& b) {
    // Compare segment by segment: "a/b" sorts before "a-c" because "a" < "a-c".
    qsizetype ia = 0, ib = 0;
    while (true) {
        // A finished path has its index at size + 1. An index equal to size still stands for an
        // empty last segment, so "a" sorts before "a/".
        const bool endA = ia > a.size(), endB = ib > b.size();
        if (endA || endB) return endA && endB ? 0 : (endA ? -1 : 1);
        qsizetype ja = a.indexOf(QLatin1Char('/'), ia);
        qsizetype jb = b.indexOf(QLatin1Char('/'), ib);
        if (ja < 0) ja = a.size();
        if (jb < 0) jb = b.size();
        const int c = compareStrings(QStringView(a).mid(ia, ja - ia), QStringView(b).mid(ib, jb - ib));
        if (c != 0) return c;
        ia = ja + 1;
        ib = jb + 1;
    }
}

int compareValues(const FieldValue& a, const FieldValue& b) {
    const int ta = typeOrder(a), tb = typeOrder(b);
    if (ta != tb) return ta < tb ? -1 : 1;
    using T = FieldValue::Type;
    switch (a.type()) {
    case T::Null: return 0;
    case T::Boolean: return sign(a.asBool(), b.asBool());
    case T::Integer:
    case T::Double: return compareNumbers(a, b);
    case T::Timestamp: {
        const Timestamp x = a.asTimestamp(), y = b.asTimestamp();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case T::String: return compareStrings(a.asString(), b.asString());
    case T::Blob: return compareBlobs(a.asBlob(), b.asBlob());
    case T::Reference: {
        const int c = compareStrings(a.referenceDatabaseId(), b.referenceDatabaseId());
        return c != 0 ? c : comparePaths(a.referencePath(), b.referencePath());
    }
    case T::GeoPoint: {
        const GeoPoint x = a.asGeoPoint(), y = b.asGeoPoint();
        const int c = compareDoubles(x.latitude, y.latitude);
        return c != 0 ? c : compareDoubles(x.longitude, y.longitude);
    }
    case T::Array: {
        const auto& x = a.asArray();
        const auto& y = b.asArray();
        const size_t n = std::min(x.size(), y.size());
        for (size_t i = 0; i < n; ++i)
            if (const int c = compareValues(x[i], y[i]); c != 0) return c;
        return sign(x.size(), y.size());
    }
    case T::Map: {
        const auto& x = a.asMap();
        const auto& y = b.asMap();
        auto ix = x.begin(), iy = y.begin();
        for (; ix != x.end() && iy != y.end(); ++ix, ++iy) {
            // Entries pair up in iteration order and a key decides before its value, so {a: 1, b:
            // 9} sorts before {a: 1, c: 0}. If one map runs out first, the smaller one comes
            // first.
            if (const int c = compareStrings(ix->first, iy->first); c != 0) return c;
            if (const int c = compareValues(ix->second, iy->second); c != 0) return c;
        }
        return sign(x.size(), y.size());
    }
    default: return 0;
    }
}

}  // namespace cloud_sdk::detail
