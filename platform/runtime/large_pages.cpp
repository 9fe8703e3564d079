/*
 * Picks out the whole large pages inside a buffer and advises Linux to back them as such;
 * elsewhere it does nothing.
 */
#include "platform/runtime/large_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rt::large_pages {

void prefer(const void* data, qsizetype bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr auto kLargePage = std::uintptr_t(kPageBytes);
    if (data == nullptr || bytes < qsizetype(kLargePage)) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Rounding inward leaves neighbouring memory alone: 4 MiB starting at 3 MiB gives 4 to 6 MiB.
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (start + std::uintptr_t(bytes)) & ~(kLargePage - 1);
    // 2 MiB starting at 3 MiB holds no whole page.
    if (last <= first) return;
    // Advice only: a refusal leaves ordinary pages, which work as well.
    (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

}  // namespace rt::large_pages
