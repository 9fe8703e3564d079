#pragma once

// Document values that the standard codec has no kind for, as they cross the
// document-database channels (custom type bytes 180 to 199, see
// firestore_codec.h). Both ends use these plain structs; each end converts
// them to its own document values (the host to the cloud SDK's, the app to
// its runtime values).

#include "platform/engine/encodable_value.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace cloud_wire {

inline const QString kDefaultDatabaseId = QStringLiteral("(default)");

// The range of a cloud timestamp: 0001-01-01T00:00:00Z up to, not including,
// 10000-01-01T00:00:00Z; nanoseconds 0 to 999,999,999.
inline constexpr std::int64_t kMinTimestampSeconds = -62135596800;
inline constexpr std::int64_t kMaxTimestampSecondsExclusive = 253402300800;
inline constexpr std::int32_t kMaxNanoseconds = 999'999'999;

// 180: a date-time of the app, in milliseconds since the epoch.
struct DateTimeValue {
    std::int64_t millisecondsSinceEpoch = 0;
    friend bool operator==(const DateTimeValue&, const DateTimeValue&) = default;
};

// 181
struct GeoPointValue {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const GeoPointValue&, const GeoPointValue&) = default;
};

// 198: the settings of a database instance; an unset entry keeps the cloud
// default. The app leaves every entry unset.
struct SettingsValue {
    std::optional<bool> persistenceEnabled;
    std::optional<QString> host;
    std::optional<bool> sslEnabled;
    std::optional<std::int64_t> cacheSizeBytes;
    friend bool operator==(const SettingsValue&, const SettingsValue&) = default;
};

// 196: which database instance a reference belongs to.
struct DatabaseInstanceValue {
    QString appName;
    QString databaseId = kDefaultDatabaseId;
    SettingsValue settings;
    friend bool operator==(const DatabaseInstanceValue&, const DatabaseInstanceValue&) = default;
};

// 182: a document of a database instance. The host writes the app name, the
// path and the database id as three strings; the app writes the instance
// (196) and the path. Reading accepts either layout; the host's carries no
// settings.
struct DocumentReferenceValue {
    DatabaseInstanceValue database;
    QString path;
    friend bool operator==(const DocumentReferenceValue&, const DocumentReferenceValue&) = default;
};

// 183
struct BytesValue {
    QByteArray bytes;
    friend bool operator==(const BytesValue&, const BytesValue&) = default;
};

// 184 and 185: the elements are document values (channel values).
struct ArrayUnionValue {
    engine::EncodableList elements;
    friend bool operator==(const ArrayUnionValue&, const ArrayUnionValue&) = default;
};
struct ArrayRemoveValue {
    engine::EncodableList elements;
    friend bool operator==(const ArrayRemoveValue&, const ArrayRemoveValue&) = default;
};

// 186: removes the field.
struct DeleteFieldValue {
    friend bool operator==(const DeleteFieldValue&, const DeleteFieldValue&) = default;
};

// 187: the commit time of the write.
struct ServerTimestampValue {
    friend bool operator==(const ServerTimestampValue&, const ServerTimestampValue&) = default;
};

// 188: seconds since the epoch and nanoseconds (0 to 999,999,999).
struct TimestampValue {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    friend bool operator==(const TimestampValue&, const TimestampValue&) = default;
};

// 189 and 190
struct DoubleIncrementValue {
    double by = 0;
    friend bool operator==(const DoubleIncrementValue&, const DoubleIncrementValue&) = default;
};
struct IntegerIncrementValue {
    std::int64_t by = 0;
    friend bool operator==(const IntegerIncrementValue&, const IntegerIncrementValue&) = default;
};

// 191 (the path that names the document id) and 192 (segments, outermost first).
struct FieldPathValue {
    QStringList segments;
    bool isDocumentId = false;

    static FieldPathValue documentId() { return FieldPathValue{{}, true}; }
    static FieldPathValue of(QStringList segments) { return FieldPathValue{std::move(segments), false}; }
    friend bool operator==(const FieldPathValue&, const FieldPathValue&) = default;
};

// 193, 194 and 195: NaN and the two infinities. Finite numbers always travel
// as standard doubles.
struct NonFiniteDouble {
    double value = 0;
    friend bool operator==(const NonFiniteDouble& a, const NonFiniteDouble& b) {
        return (std::isnan(a.value) && std::isnan(b.value)) || a.value == b.value;
    }
};

// 197: a query as the app describes it ({"firestore", "path",
// "isCollectionGroup", "parameters"}). The host does not read it.
struct QueryValue {
    engine::EncodableMap query;
    friend bool operator==(const QueryValue&, const QueryValue&) = default;
};

// 199: a vector of doubles. The host does not read it.
struct VectorValue {
    std::vector<double> values;
    friend bool operator==(const VectorValue&, const VectorValue&) = default;
};

// Whether seconds and nanoseconds make a timestamp the cloud accepts.
inline bool isValidTimestamp(std::int64_t seconds, std::int64_t nanoseconds) {
    return seconds >= kMinTimestampSeconds && seconds < kMaxTimestampSecondsExclusive && nanoseconds >= 0 &&
           nanoseconds <= kMaxNanoseconds;
}

// Epoch milliseconds as a timestamp: whole seconds rounded down and the
// remaining milliseconds as nanoseconds (-1500 ms is -2 s + 500,000,000 ns).
inline TimestampValue timestampFromMilliseconds(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t rest = milliseconds % 1000;
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    return TimestampValue{seconds, static_cast<std::int32_t>(rest * 1'000'000)};
}

}  // namespace cloud_wire
