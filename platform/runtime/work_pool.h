#pragma once

#include <QThreadPool>

namespace rt {

// The threads the program's own long work runs on: a large shop's decode and
// encode, the computations of offThread, the heap's return. Qt keeps its
// global pool for its own helpers, and the GUI thread waits for some of them
// inside a paint (the raster engine splits a large fill over that pool): our
// work queued there would hold the paint until it is done.
//
// A program owns its pool: main() makes one WorkPool right after its
// application object, so that the pool ends, waiting for all work started on
// it, before that object and after everything else main owns. The app library
// runs its work on the program's pool too: the engine hands it over, and each
// app instance holds it in force in the library (WorkPool::Use) while it runs.
class WorkPool {
public:
    // As many threads as Qt's own pool. In force in this module until it ends.
    WorkPool();
    // Waits for the work started on it, then stands down.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    QThreadPool& pool() { return _pool; }

    // Another module's pool, in force in this module while this lives; none
    // (a null pool) changes nothing.
    class Use {
    public:
        explicit Use(QThreadPool* pool);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        QThreadPool* _pool;
    };

private:
    QThreadPool _pool;
};

// The pool in force in this module: the latest WorkPool or WorkPool::Use that
// still lives. Without one (a tool or a benchmark that owns none), Qt's global
// pool, which the application object waits for as it goes.
QThreadPool& workPool();

}  // namespace rt
