#include "platform/runtime/heap_return.h"

#include "platform/runtime/work_pool.h"

#include <QtConcurrent/QtConcurrentRun>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace rt {

void returnFreeHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

HeapReturn::HeapReturn(std::chrono::milliseconds quiet, std::function<void()> release, QObject* parent)
    : QObject(parent), _releaseOnWorker(std::move(release)) {
    _quiet.setSingleShot(true);
    _quiet.setInterval(quiet);
    connect(&_quiet, &QTimer::timeout, this, [this] { _release(); });
}

void HeapReturn::afterBulkWork() { _quiet.start(); }

void HeapReturn::_release() {
    // A return still walking the heap would only be queued behind: wait another quiet time.
    if (_running.isRunning()) {
        _quiet.start();
        return;
    }
    // The work owns a copy of the function, not this object, which may go first.
    _running = QtConcurrent::run(&workPool(), [release = _releaseOnWorker] { release(); });
}

}  // namespace rt
