/*
 * Builds bounded numbers and byte strings on the one virtual draw, nextUInt32().
 */
#include "platform/runtime/random_source.h"

namespace rt {

// For a bound of 10 the limit is 4294967290; the six values from there up are redrawn, as they
// would favour 0 to 5.
quint32 RandomSource::nextBelow(quint32 bound) {
    // Rejection sampling keeps the result uniform for any bound.
    const quint32 limit = UINT32_MAX - (UINT32_MAX % bound);
    quint32 value;
    do {
        value = nextUInt32();
    } while (value >= limit);
    return value % bound;
}

QByteArray RandomSource::bytes(qsizetype count) {
    QByteArray out(count, Qt::Uninitialized);
    // Each byte uses up one draw, which fixes what a seeded source yields next.
    for (qsizetype i = 0; i < count; ++i) out[i] = static_cast<char>(nextUInt32() & 0xFF);
    return out;
}

quint32 SecureRandom::nextUInt32() { return QRandomGenerator::system()->generate(); }

}  // namespace rt
