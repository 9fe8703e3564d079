#pragma once

#include "app/model/date_readers.h"
#include "app/model/enumerations.h"
#include "app/model/map_reading.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/json_stream.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quorvel_app {

// Field tables for the record readers and writers. A record lists its keys
// once, in the order its map is written; reading starts from the record's
// default-constructed value, so a missing or null key keeps the member's
// default. The kind of a field follows from its member's type:
//
//   QString, qint64, double, bool   text, whole number, amount, flag
//   std::optional of those          none when missing or null, written as null
//   QStringList                     the text entries of a list
//   QList<qint64>                   the number entries of a list, truncated
//   QList<Record>                   the map entries, read by Record::fromMap
//   rt::DateTime                    a required date (_dateTimeFromRaw)
//   an enumeration                  by name, inline: a value that is not text gives the fallback
//
// Optional dates and enumerations read through their name-as-text functions
// say so in the table (optionalDate, dateIfPresent, namedEnum).
//
// Every record member carries an initializer (`{}` where the default is the
// empty value), so records build by name with designated initializers and
// without -Wmissing-field-initializers noise.
namespace record_fields {

// Marks field `index` as read; fails when it was read before.
inline void takeOnce(quint64& seen, size_t index, const QString& key) {
    const quint64 bit = quint64(1) << index;
    if (seen & bit) throw rt::FormatException(QStringLiteral("The key \"%1\" appears twice in a record").arg(key));
    seen |= bit;
}

// The list of records that comes next in `in`, as map_reading::records reads
// its map form: map entries read by Entry::fromReader, other entries
// skipped; null gives none, another kind fails.
template <typename Entry>
QList<Entry> readRecordsFrom(rt::json::Reader& in, const QString& key) {
    QList<Entry> out;
    if (!in.atList()) {
        const rt::Value stored = in.read();
        if (!stored.isNull()) map_reading::wrongKind(key, "list", stored);
        return out;
    }
    in.enterList();
    while (in.nextItem()) {
        if (in.atMap())
            out.append(Entry::fromReader(in));
        else
            (void)in.read();
    }
    return out;
}

// Keys are UTF-16 literals with static storage, wrapped without a copy.
inline QString keyText(QStringView literal) { return QString::fromRawData(literal.data(), literal.size()); }

template <typename T>
inline constexpr bool kAlwaysFalse = false;

template <typename T>
rt::Value toValue(const T& value) {
    if constexpr (std::is_same_v<T, QStringList>) {
        rt::List out;
        out.reserve(value.size());
        for (const QString& entry : value) out.append(entry);
        return out;
    } else if constexpr (std::is_same_v<T, QList<qint64>>) {
        rt::List out;
        out.reserve(value.size());
        for (qint64 entry : value) out.append(entry);
        return out;
    } else if constexpr (std::is_enum_v<T>) {
        return enumName(value);
    } else if constexpr (requires { typename T::value_type; value.has_value(); }) {  // std::optional
        return value ? toValue(*value) : rt::Value();
    } else if constexpr (requires { value.first().toMap(); }) {  // a list of records
        return map_reading::toList(value);
    } else {
        return rt::Value(value);
    }
}

template <typename R, typename T>
struct Field {
    QString key;
    T R::*member;

    void read(const rt::Map& map, R& record) const { readValue(map.value(key), record); }

    // The value as stored (null when missing).
    void readValue(const rt::Value& stored, R& record) const {
        T& value = record.*member;
        if constexpr (std::is_same_v<T, QString>) {
            value = map_reading::text(stored, key, value);
        } else if constexpr (std::is_same_v<T, std::optional<QString>>) {
            value = map_reading::optionalText(stored, key);
        } else if constexpr (std::is_same_v<T, qint64>) {
            value = map_reading::wholeNumber(stored, key, value);
        } else if constexpr (std::is_same_v<T, std::optional<qint64>>) {
            value = map_reading::optionalWholeNumber(stored, key);
        } else if constexpr (std::is_same_v<T, double>) {
            value = map_reading::amount(stored, key, value);
        } else if constexpr (std::is_same_v<T, std::optional<double>>) {
            value = map_reading::optionalAmount(stored, key);
        } else if constexpr (std::is_same_v<T, bool>) {
            value = map_reading::flag(stored, key, value);
        } else if constexpr (std::is_same_v<T, QStringList>) {
            value = map_reading::texts(stored, key);
        } else if constexpr (std::is_same_v<T, QList<qint64>>) {
            value = map_reading::wholeNumbers(stored, key);
        } else if constexpr (std::is_same_v<T, rt::DateTime>) {
            value = quorvel_app::dateTimeFromRaw(stored);
        } else if constexpr (std::is_enum_v<T>) {
            value = enumFromValue<T>(stored);
        } else if constexpr (requires { T::value_type::fromMap(rt::Map()); }) {
            using Entry = typename T::value_type;
            value = map_reading::records<Entry>(stored, key, [](const rt::Map& entry) { return Entry::fromMap(entry); });
        } else {
            static_assert(kAlwaysFalse<T>, "no reading rule for this member type");
        }
    }

    // The value that comes next in `in`: a list of records is built entry by
    // entry (see readRecordsFrom), anything else as read above.
    void readFrom(rt::json::Reader& in, R& record) const {
        if constexpr (requires { T::value_type::fromReader(in); })
            record.*member = readRecordsFrom<typename T::value_type>(in, key);
        else
            readValue(in.read(), record);
    }

    void write(const R& record, rt::Map& map) const { map.insert(key, toValue(record.*member)); }
};

// An optional date read with _dateTimeOrNullFromRaw: missing or unreadable gives none.
template <typename R>
struct OptionalDateField {
    QString key;
    std::optional<rt::DateTime> R::*member;

    void read(const rt::Map& map, R& record) const { readValue(map.value(key), record); }
    void readValue(const rt::Value& stored, R& record) const {
        record.*member = quorvel_app::dateTimeOrNullFromRaw(stored);
    }
    void readFrom(rt::json::Reader& in, R& record) const { readValue(in.read(), record); }
    void write(const R& record, rt::Map& map) const { map.insert(key, toValue(record.*member)); }
};

// An optional date that is none only when missing or null; any other value is
// read as a required date, so an unreadable one gives epoch 0.
template <typename R>
struct DateIfPresentField {
    QString key;
    std::optional<rt::DateTime> R::*member;

    void read(const rt::Map& map, R& record) const { readValue(map.value(key), record); }
    void readValue(const rt::Value& stored, R& record) const {
        if (stored.isNull())
            record.*member = std::nullopt;
        else
            record.*member = quorvel_app::dateTimeFromRaw(stored);
    }
    void readFrom(rt::json::Reader& in, R& record) const { readValue(in.read(), record); }
    void write(const R& record, rt::Map& map) const { map.insert(key, toValue(record.*member)); }
};

// An enumeration whose stored value is taken as text first (another kind
// fails the read), then looked up by `fromName`.
template <typename R, typename E>
struct NamedEnumField {
    QString key;
    E R::*member;
    E (*fromName)(const std::optional<QString>&);

    void read(const rt::Map& map, R& record) const { readValue(map.value(key), record); }
    void readValue(const rt::Value& stored, R& record) const {
        record.*member = fromName(map_reading::optionalText(stored, key));
    }
    void readFrom(rt::json::Reader& in, R& record) const { readValue(in.read(), record); }
    void write(const R& record, rt::Map& map) const { map.insert(key, enumName(record.*member)); }
};

// A field that is written but never read back (a value the reader recomputes).
template <typename F>
struct WriteOnlyField {
    F field;

    QString key = field.key;

    template <typename R>
    void read(const rt::Map&, R&) const {}
    template <typename R>
    void readFrom(rt::json::Reader& in, R&) const {
        (void)in.read();
    }
    template <typename R>
    void write(const R& record, rt::Map& map) const {
        field.write(record, map);
    }
};

template <typename R, typename T>
Field<R, T> field(QStringView key, T R::*member) {
    return {keyText(key), member};
}

template <typename R>
OptionalDateField<R> optionalDate(QStringView key, std::optional<rt::DateTime> R::*member) {
    return {keyText(key), member};
}

template <typename R>
DateIfPresentField<R> dateIfPresent(QStringView key, std::optional<rt::DateTime> R::*member) {
    return {keyText(key), member};
}

template <typename R, typename E>
NamedEnumField<R, E> namedEnum(QStringView key, E R::*member, E (*fromName)(const std::optional<QString>&)) {
    return {keyText(key), member, fromName};
}

template <typename R, typename T>
WriteOnlyField<Field<R, T>> writeOnly(QStringView key, T R::*member) {
    return {field(key, member)};
}

// Reads every field of the table into `record` (the defaults to start from).
template <typename R, typename... F>
R readRecord(const rt::Map& map, const std::tuple<F...>& fields, R record = R()) {
    std::apply([&](const auto&... f) { (f.read(map, record), ...); }, fields);
    return record;
}

// Reads the map that comes next in `in` (the caller has checked atMap) as
// readRecord reads its map form, without building it: each entry goes
// straight into its field, `extra(key)` reads the value of a key the table
// lacks when it knows it (saying so), and other entries are stepped over.
// Throws for a key met twice (in a map the later one would win), so that
// the caller can read the map form instead.
template <typename R, typename... F, typename Extra>
R readRecordFrom(rt::json::Reader& in, const std::tuple<F...>& fields, Extra extra) {
    static_assert(sizeof...(F) <= 64, "one bit per field");
    R record;
    in.enterMap();
    quint64 seen = 0;
    while (const std::optional<QString> key = in.nextKey()) {
        const bool known = [&]<size_t... I>(std::index_sequence<I...>) {
            return ((std::get<I>(fields).key == *key &&
                     (takeOnce(seen, I, *key), std::get<I>(fields).readFrom(in, record), true)) ||
                    ...);
        }(std::index_sequence_for<F...>());
        if (!known && !extra(*key)) (void)in.read();
    }
    return record;
}

template <typename R, typename... F>
R readRecordFrom(rt::json::Reader& in, const std::tuple<F...>& fields) {
    return readRecordFrom<R>(in, fields, [](const QString&) { return false; });
}

// Writes every field of the table, in table order.
template <typename R, typename... F>
rt::Map writeRecord(const R& record, const std::tuple<F...>& fields) {
    // Sized once: a map grown an entry at a time keeps up to twice the room it
    // needs, and a large shop holds hundreds of thousands of these at a load.
    rt::Map map;
    map.reserve(qsizetype(sizeof...(F)));
    std::apply([&](const auto&... f) { (f.write(record, map), ...); }, fields);
    return map;
}

}  // namespace record_fields

}  // namespace quorvel_app
