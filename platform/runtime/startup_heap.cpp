#include "platform/runtime/startup_heap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rt::startup_heap {

void prepare(qsizetype bytes) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // A block as large as the threshold gets a mapping of its own, and glibc
    // takes no threshold over 32 MiB.
    constexpr qsizetype kMib = qsizetype(1024) * 1024;
    bytes = std::min(bytes, 31 * kMib);
    if (bytes <= 0) return;
    mallopt(M_MMAP_THRESHOLD, int(bytes + kMib));
    mallopt(M_TRIM_THRESHOLD, int(2 * bytes));
    void* block = std::malloc(std::size_t(bytes));
    if (block == nullptr) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + std::uintptr_t(bytes)) & ~(page - 1);
    // Faults the pages in without writing them. A kernel without it (before
    // 5.14) refuses, and the pages fault one at a time later, as they would.
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    // Freed at the heap's top, below the trim threshold: the pages stay.
    std::free(block);
#else
    Q_UNUSED(bytes);
#endif
}

}  // namespace rt::startup_heap
