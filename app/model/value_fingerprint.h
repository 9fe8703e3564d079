#pragma once

// A 128-bit fingerprint of a value's content, to tell cheaply whether a record
// is still the one a slower result (its content hash) was computed from. It
// reads the values as they are held — UTF-16 text, raw numbers, kinds and
// lengths — and never builds text. What the content hash does not tell apart
// need not differ here: map key order, and a date-time or a cloud timestamp of
// the same microsecond. Fingerprints live only in memory: they are not a
// stored format.

#include "platform/runtime/value.h"

#include <cstdint>

namespace quorvel_app {

namespace value_fingerprint {

struct Fingerprint {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

Fingerprint fingerprintOf(const rt::Map& map);
Fingerprint fingerprintOf(const rt::Value& value);

}  // namespace value_fingerprint

}  // namespace quorvel_app
