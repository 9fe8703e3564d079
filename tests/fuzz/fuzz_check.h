#pragma once

#include <cstdio>
#include <cstdlib>

// A property the fuzzed code must keep. A failure aborts, which both
// libFuzzer and the mutation loop report with the input that caused it.
#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)
