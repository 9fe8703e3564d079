#pragma once

namespace rt {

// Asks the processor to fetch the memory at `address` into its cache ahead
// of its use: a walk that reads a few bytes of each of many records lying
// apart, or looks each up in a table larger than the cache, otherwise waits
// on memory at every step. Only a hint; it never faults.
inline void readAhead([[maybe_unused]] const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#endif
}

}  // namespace rt
