#include "app/model/date_readers.h"

#include "platform/runtime/iso_date.h"

namespace stallwick_app {
namespace {

// The range of instants a date-time can hold: ±100,000,000 days around the epoch.
constexpr qint64 kMaxEpochMillis = 8'640'000'000'000'000;

// The instant a stored value names, with the zone flag it reads with; none
// when the value holds no readable date.
std::optional<rt::DateTime> readStored(const rt::Value& raw) {
    if (const rt::DateTime* value = raw.ifDateTime()) return *value;
    if (const rt::Timestamp* value = raw.ifTimestamp()) return value->toDateTime().toLocal();
    if (const QString* text = raw.ifText()) return rt::iso_date::tryParse(*text);
    if (const auto* millis = raw.ifInt()) {
        // Beyond the representable range the microsecond count would overflow.
        if (*millis > kMaxEpochMillis || *millis < -kMaxEpochMillis) return std::nullopt;
        return rt::DateTime::local(*millis * 1000);
    }
    return std::nullopt;
}

}  // namespace

rt::DateTime _dateTimeFromRaw(const rt::Value& raw) { return readStored(raw).value_or(rt::DateTime::local(0)); }

std::optional<rt::DateTime> _dateTimeOrNullFromRaw(const rt::Value& raw) {
    const std::optional<rt::DateTime> value = readStored(raw);
    if (!value) return std::nullopt;
    return value->toUtc();
}

}  // namespace stallwick_app
