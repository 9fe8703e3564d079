#pragma once

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace rt {

// Hands the pages of freed heap memory back to the system. glibc's malloc
// keeps them in its arenas once the chunks on them are free: after a large
// shop's load the program held a gigabyte of them at 100,000 products, five
// times what its records take. Elsewhere the allocator returns them itself
// and this does nothing. It walks the whole heap: call it on a worker.
void returnFreeHeap();

// Returns the freed heap once bulk work (a large shop's load, a listener's
// answer with every product) has been quiet for a moment, on the work pool,
// one return at a time: work that follows soon reuses the pages instead.
class HeapReturn : public QObject {
public:
    static constexpr std::chrono::milliseconds kQuiet{1500};

    explicit HeapReturn(std::chrono::milliseconds quiet = kQuiet, std::function<void()> release = returnFreeHeap,
                        QObject* parent = nullptr);

    // Bulk work has just let its copies go: a return follows after the quiet time.
    void afterBulkWork();

private:
    void _release();

    QTimer _quiet;
    std::function<void()> _releaseOnWorker;
    QFuture<void> _running;
};

}  // namespace rt
