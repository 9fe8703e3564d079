/*
 * Builds a record id by joining a prefix, a clock reading and a random number; without a
 * generator, each call uses a new rt::SecureRandom.
 */
#include "app/model/record_ids.h"

namespace quorvel_app {

namespace record_ids {

QString stamped(QStringView prefix, qint64 clock, rt::RandomSource& random) {
    return prefix.toString() + QString::number(clock) + QLatin1Char('-') + QString::number(random.nextBelow(kSuffixBound));
}

QString stamped(QStringView prefix, qint64 clock) {
    rt::SecureRandom random;
    return stamped(prefix, clock, random);
}

}  // namespace record_ids

}  // namespace quorvel_app
