#pragma once

#include "platform/runtime/work_pool.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace rt {

// Work started on the work pool while the caller goes on with its own part
// of a calculation; done at once instead where `apart` is false (too little
// work to be worth a thread). join() waits for it and rethrows what it threw;
// it is also waited for when dropped, since it reads the caller's locals.
class ConcurrentTask {
public:
    template <typename Work>
    explicit ConcurrentTask(Work work, bool apart = true) {
        if (!apart) {
            work();
            return;
        }
        _done = QtConcurrent::run(&workPool(), [this, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                _error = std::current_exception();
            }
        });
    }
    ConcurrentTask(const ConcurrentTask&) = delete;
    ConcurrentTask& operator=(const ConcurrentTask&) = delete;
    ~ConcurrentTask() { _done.waitForFinished(); }

    void join() {
        _done.waitForFinished();
        if (_error) std::rethrow_exception(std::exchange(_error, nullptr));
    }

private:
    std::exception_ptr _error;  // set by the work before _done finishes
    QFuture<void> _done;  // finished already where the work was done at once
};

}  // namespace rt
