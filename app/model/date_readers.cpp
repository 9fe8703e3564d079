#include "app/model/date_readers.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"

namespace quorvel_app {

namespace {

// What the system keeps and the cloud stores: 0001-01-01T00:00:00Z to
// 9999-12-31T23:59:59.999999Z. Both readers throw rt::FormatException for a
// date outside, so the record that holds it is refused where it enters rather
// than coming back later as another date (the epoch).
constexpr qint64 kMinStorableMicros = -62'135'596'800'000'000;
constexpr qint64 kMaxStorableMicros = 253'402'300'799'999'999;

// The instant a stored value names, with the zone flag it reads with; none
// when the value holds no readable date.
std::optional<rt::DateTime> readNamed(const rt::Value& raw) {
    if (const rt::DateTime* value = raw.ifDateTime()) return *value;
    if (const rt::Timestamp* value = raw.ifTimestamp()) return value->toDateTime().toLocal();
    if (const QString* text = raw.ifText()) return rt::iso_date::tryParse(*text);
    if (const auto* millis = raw.ifInt()) {
        // Checked before the microsecond count, which could overflow.
        if (*millis > kMaxStorableMicros / 1000 || *millis < kMinStorableMicros / 1000)
            throw rt::FormatException(QStringLiteral("The date %1 (milliseconds) lies outside the years 1 to 9999")
                                          .arg(*millis));
        return rt::DateTime::local(*millis * 1000);
    }
    return std::nullopt;
}

// A date the system cannot keep (the cloud stores the years 1 to 9999) fails
// the read rather than coming back later as another date.
std::optional<rt::DateTime> readStored(const rt::Value& raw) {
    const std::optional<rt::DateTime> value = readNamed(raw);
    if (value && (value->microsecondsSinceEpoch() < kMinStorableMicros ||
                  value->microsecondsSinceEpoch() > kMaxStorableMicros))
        throw rt::FormatException(QStringLiteral("The date %1 lies outside the years 1 to 9999")
                                      .arg(rt::iso_date::format(value->toUtc())));
    return value;
}

}  // namespace

rt::DateTime dateTimeFromRaw(const rt::Value& raw) { return readStored(raw).value_or(rt::DateTime::local(0)); }

std::optional<rt::DateTime> dateTimeOrNullFromRaw(const rt::Value& raw) {
    const std::optional<rt::DateTime> value = readStored(raw);
    if (!value) return std::nullopt;
    return value->toUtc();
}

}  // namespace quorvel_app
