#include "platform/runtime/startup_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_ADDRESS_SANITIZER 1
#endif

namespace {

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)

// Whether every page of [data, data + bytes) is in memory, without touching it.
bool resident(const void* data, std::size_t bytes) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    std::vector<unsigned char> pages((end - start + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0) return false;
    for (unsigned char state : pages)
        if ((state & 1) == 0) return false;
    return true;
}

// Whether all of [data, data + bytes) lies in mappings advised for large
// pages ("hg" among their flags in /proc/self/smaps).
bool advisedForLargePages(const void* data, std::size_t bytes) {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (smaps == nullptr) return false;
    auto covered = reinterpret_cast<std::uintptr_t>(data);
    const auto end = covered + bytes;
    unsigned long start = 0;
    unsigned long stop = 0;
    char line[512];
    while (covered < end && std::fgets(line, sizeof line, smaps) != nullptr) {
        unsigned long from = 0;
        unsigned long to = 0;
        if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) {
            start = from;
            stop = to;
        } else if (std::strncmp(line, "VmFlags:", 8) == 0 && start <= covered && covered < stop &&
                   std::strstr(line, " hg") != nullptr) {
            covered = stop;
        }
    }
    std::fclose(smaps);
    return covered >= end;
}

// Whether a block the size of a 1280x720 window's backing store, taken
// after the preparation, passes `check`. Run in a process of its own, started
// afresh, since the preparation sets the process's heap thresholds.
void expectFrameAfterPreparation(bool (*check)(const void*, std::size_t)) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const rt::startup_heap::Prepared heap = rt::startup_heap::prepare(qsizetype(8) * 1024 * 1024);
            const std::size_t frameBytes = std::size_t(1280) * 720 * 4;
            void* frame = std::malloc(frameBytes);
            std::_Exit(frame != nullptr && check(frame, frameBytes) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first frame's buffer comes from the readied heap, its pages in memory
// before any write. Without the preparation it is a mapping of its own whose
// every page faults at the first write.
TEST(StartupHeap, TheFirstFramesBufferIsInMemoryBeforeItsFirstWrite) {
#if defined(QUORVEL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator takes the heap's place";
#endif
    expectFrameAfterPreparation(resident);
}

// The same buffer lies on large pages where the system has them: each of
// its first writes to a page would otherwise still cost a fault in a
// virtual machine, though the page is in memory.
TEST(StartupHeap, TheFirstFramesBufferLiesInMemoryAdvisedForLargePages) {
#if defined(QUORVEL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator takes the heap's place";
#endif
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
        GTEST_SKIP() << "this system has no large pages for a program's memory";
    expectFrameAfterPreparation(advisedForLargePages);
}

#endif

}  // namespace
