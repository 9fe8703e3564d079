#include "platform/runtime/heap_return.h"

#include "tests/support/run_task.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using testing_support::waitUntil;
using namespace std::chrono_literals;

// Bulk work noted again within the quiet time puts the return off; one
// return follows, on a worker; work noted during a return gets one more.
TEST(HeapReturn, ReturnsOnceAfterTheQuietTimeOnAWorker) {
    std::atomic<int> started = 0;
    std::atomic<int> returns = 0;
    std::atomic<bool> onWorker = true;
    std::atomic<bool> holdReturn = false;
    QThread* const here = QThread::currentThread();
    rt::HeapReturn heap(30ms, [&] {
        ++started;
        if (QThread::currentThread() == here) onWorker = false;
        while (holdReturn) QThread::yieldCurrentThread();
        ++returns;
    });
    heap.afterBulkWork();
    heap.afterBulkWork();
    ASSERT_TRUE(waitUntil([&] { return returns > 0; }));
    EXPECT_FALSE(waitUntil([&] { return started > 1; }, 150ms));
    EXPECT_TRUE(onWorker);

    holdReturn = true;
    heap.afterBulkWork();
    ASSERT_TRUE(waitUntil([&] { return started == 2; }));
    heap.afterBulkWork();  // while that return still runs
    EXPECT_FALSE(waitUntil([&] { return started > 2; }, 150ms));
    holdReturn = false;
    EXPECT_TRUE(waitUntil([&] { return returns == 3; }));
}

std::optional<qint64> residentBytes() {
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return std::nullopt;
    return resident * sysconf(_SC_PAGESIZE);
}

// Memory a worker allocated in small pieces and freed, among pieces still in
// use (so that the allocator can neither shrink nor drop a heap), goes back
// to the system.
TEST(HeapReturn, FreedPiecesGoBackToTheSystem) {
#if !defined(__GLIBC__) || !defined(__linux__)
    GTEST_SKIP() << "the allocator here returns freed pages itself";
#else
    constexpr std::size_t kPieces = 64 * 1024;  // 4 KiB each: 256 MiB
    std::vector<std::unique_ptr<char[]>> kept;
    std::thread([&] {
        std::vector<std::unique_ptr<char[]>> pieces(kPieces);
        for (auto& piece : pieces) {
            piece = std::make_unique<char[]>(4096);
            piece[0] = piece[4095] = 1;  // touched: resident
        }
        for (std::size_t i = 0; i < kPieces; i += 16) kept.push_back(std::move(pieces[i]));
    }).join();
    const std::optional<qint64> before = residentBytes();
    ASSERT_TRUE(before);
    rt::returnFreeHeap();
    const std::optional<qint64> after = residentBytes();
    ASSERT_TRUE(after);
    EXPECT_GT(*before - *after, qint64(128) * 1024 * 1024) << "resident before " << *before << ", after " << *after;
#endif
}

}  // namespace
