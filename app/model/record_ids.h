#pragma once

#include "platform/runtime/random_source.h"

#include <QString>
#include <QStringView>

namespace quorvel_app {

// Ids of records that any terminal of a business may create: the prefix and
// clock reading records have always been named by, then "-" and a random
// number below 1048576. The clock alone is not enough: two terminals acting in
// the same instant would write the same cloud document, one over the other.
namespace record_ids {

inline constexpr quint32 kSuffixBound = 1u << 20;

// "<prefix><clock>-<random>"; `clock` is epoch microseconds or milliseconds,
// as the kind of record has always used.
QString stamped(QStringView prefix, qint64 clock, rt::RandomSource& random);
// The same with the system's secure generator.
QString stamped(QStringView prefix, qint64 clock);

}  // namespace record_ids

}  // namespace quorvel_app
