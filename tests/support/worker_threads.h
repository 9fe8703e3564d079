#pragma once

// Notes the threads work ran on, from any thread, and tells whether each was
// the caller's or one of the program's work pool: none of Qt's global pool,
// which Qt's own paint helpers need free.

#include "platform/runtime/work_pool.h"

#include <QMutex>
#include <QMutexLocker>
#include <QHash>
#include <QThread>
#include <QThreadPool>

namespace testing_support {

class WorkerThreads {
public:
    // Called by the work itself, while its thread is there to ask about: a
    // pool may end its threads once it is idle.
    void note() {
        const QThread* thread = QThread::currentThread();
        // Only the thread itself: whatever else Qt runs on its pool meanwhile
        // is none of this work.
        const bool global = QThreadPool::globalInstance()->contains(thread);
        const bool work = rt::workPool().contains(thread);
        QMutexLocker lock(&_mutex);
        Seen& seen = _seen[thread];
        seen.workPool = work;
        seen.globalPool = seen.globalPool || global;
    }

    // Every noted thread was `caller` or the work pool's, none of Qt's
    // global pool.
    bool onlyWorkPoolOr(const QThread* caller) const {
        QMutexLocker lock(&_mutex);
        for (auto it = _seen.cbegin(); it != _seen.cend(); ++it) {
            if (it->globalPool || (!it->workPool && it.key() != caller)) return false;
        }
        return !_seen.isEmpty();
    }

private:
    struct Seen {
        bool workPool = false;
        bool globalPool = false;  // the thread is one of Qt's global pool
    };
    mutable QMutex _mutex;
    QHash<const QThread*, Seen> _seen;
};

}  // namespace testing_support
