#pragma once

#include "platform/runtime/errors.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app {

// The reading rules every record reader shares: a missing key or null takes the
// default, numbers of either kind are accepted (whole numbers truncate toward
// zero), and a present value of the wrong kind fails with rt::TypeError.
namespace map_reading {

[[noreturn]] void wrongKind(const QString& key, const char* expected, const rt::Value& found);

// Each reads the value stored at `key`; the overloads on a value read one
// already taken from its map (or from the text, see record_fields), with
// `key` naming it in the error.
QString text(const rt::Map& map, const QString& key, const QString& fallback = {});
QString text(const rt::Value& stored, const QString& key, const QString& fallback = {});
std::optional<QString> optionalText(const rt::Value& stored, const QString& key);
qint64 wholeNumber(const rt::Value& stored, const QString& key, qint64 fallback = 0);
std::optional<qint64> optionalWholeNumber(const rt::Value& stored, const QString& key);
double amount(const rt::Value& stored, const QString& key, double fallback = 0.0);
std::optional<double> optionalAmount(const rt::Value& stored, const QString& key);
bool flag(const rt::Value& stored, const QString& key, bool fallback);
rt::List list(const rt::Value& stored, const QString& key, bool lenient = false);
QStringList texts(const rt::Value& stored, const QString& key, bool lenient = false);
QList<qint64> wholeNumbers(const rt::Value& stored, const QString& key, bool lenient = false);

std::optional<QString> optionalText(const rt::Map& map, const QString& key);
qint64 wholeNumber(const rt::Map& map, const QString& key, qint64 fallback = 0);
std::optional<qint64> optionalWholeNumber(const rt::Map& map, const QString& key);
double amount(const rt::Map& map, const QString& key, double fallback = 0.0);
std::optional<double> optionalAmount(const rt::Map& map, const QString& key);
bool flag(const rt::Map& map, const QString& key, bool fallback);

// A list value: null or missing gives an empty list; another kind fails,
// unless `lenient`, where it also reads as empty.
rt::List list(const rt::Map& map, const QString& key, bool lenient = false);
// The text entries of a list; entries of other kinds are skipped.
QStringList texts(const rt::Map& map, const QString& key, bool lenient = false);
// The number entries of a list, each truncated toward zero; entries of other
// kinds (and non-finite doubles) are skipped.
QList<qint64> wholeNumbers(const rt::Map& map, const QString& key, bool lenient = false);

// A double truncated toward zero, clamped to the 64-bit range; none when it
// is not finite.
std::optional<qint64> truncated(double value);

// Reads each map entry of the list at `key` with `read(const rt::Map&)`;
// entries that are not maps are skipped, a failing entry fails the caller.
template <typename T, typename Reader>
QList<T> records(const rt::Value& stored, const QString& key, Reader read, bool lenient = false) {
    QList<T> out;
    const rt::List values = list(stored, key, lenient);
    out.reserve(values.size());
    for (const rt::Value& entry : values)
        if (const rt::Map* m = entry.ifMap()) out.append(read(*m));
    return out;
}
template <typename T, typename Reader>
QList<T> records(const rt::Map& map, const QString& key, Reader read, bool lenient = false) {
    return records<T>(map.value(key), key, read, lenient);
}

// Writes records back as a list of their maps.
template <typename T>
rt::List toList(const QList<T>& records) {
    rt::List out;
    out.reserve(records.size());
    for (const T& record : records) out.append(record.toMap());
    return out;
}

}  // namespace map_reading

}  // namespace quorvel_app
