#include "platform/runtime/startup_heap.h"

#include "platform/runtime/large_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace rt::startup_heap {

void Prepared::Free::operator()(void* block) const {
    std::free(block);
}

Prepared prepare(qsizetype bytes) {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // A block as large as the threshold gets a mapping of its own, and glibc
    // takes no threshold over 32 MiB.
    constexpr qsizetype kMib = qsizetype(1024) * 1024;
    constexpr auto kLargePage = std::uintptr_t(large_pages::kPageBytes);
    bytes = std::min(bytes, 30 * kMib);
    if (bytes <= 0) return {};
    bytes = qsizetype((std::uintptr_t(bytes) + kLargePage - 1) & ~(kLargePage - 1));
    mallopt(M_MMAP_THRESHOLD, int(bytes + kMib));
    mallopt(M_TRIM_THRESHOLD, int(2 * bytes));

    // Where the heap's top starts: a block taken there and given back.
    void* probe = std::malloc(std::size_t(bytes));
    if (probe == nullptr) return {};
    const auto top = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    // A block up to the next large page's start puts the readied block on it:
    // a block's header (16 bytes) sits in front of its data, so asking for 8
    // bytes less than the gap takes all of it. Should the heap place it
    // elsewhere, only the readied block's whole large pages are advised.
    Prepared prepared;
    std::uintptr_t gap = ((top + kLargePage - 1) & ~(kLargePage - 1)) - top;
    // No block is smaller than 32 bytes: a smaller gap reaches the next one.
    if (gap != 0 && gap < 32) gap += kLargePage;
    if (gap != 0) prepared = Prepared(std::malloc(gap - 8));

    void* block = std::malloc(std::size_t(bytes));
    if (block == nullptr) return prepared;
    large_pages::prefer(block, bytes);
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + std::uintptr_t(bytes)) & ~(page - 1);
    // Faults the pages in without writing them. A kernel without it (before
    // 5.14) refuses, and the pages fault one at a time later, as they would.
    if (end > start) (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    // Freed at the heap's top, below the trim threshold: the pages stay.
    std::free(block);
    return prepared;
#else
    Q_UNUSED(bytes);
    return {};
#endif
}

}  // namespace rt::startup_heap
