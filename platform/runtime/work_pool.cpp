#include "platform/runtime/work_pool.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

namespace rt {

namespace {

// Which pools are in force in this module, the latest last. Changed only by
// the owners and users above as they begin and end; read from any thread.
struct InForce {
    QMutex mutex;
    QList<QThreadPool*> pools;
};

// Never destroyed: work may ask for its pool while the program's statics go.
InForce& inForce() {
    static InForce* const pools = new InForce;
    return *pools;
}

void putInForce(QThreadPool* pool) {
    InForce& state = inForce();
    QMutexLocker lock(&state.mutex);
    state.pools.append(pool);
}

void standDown(QThreadPool* pool) {
    InForce& state = inForce();
    QMutexLocker lock(&state.mutex);
    const qsizetype at = state.pools.lastIndexOf(pool);
    if (at >= 0) state.pools.removeAt(at);
}

}  // namespace

WorkPool::WorkPool() { putInForce(&_pool); }

WorkPool::~WorkPool() {
    // Work may start more work on the pool while it ends: it is still in force.
    _pool.waitForDone();
    standDown(&_pool);
}

WorkPool::Use::Use(QThreadPool* pool) : _pool(pool) {
    if (_pool) putInForce(_pool);
}

WorkPool::Use::~Use() {
    if (_pool) standDown(_pool);
}

QThreadPool& workPool() {
    InForce& state = inForce();
    QMutexLocker lock(&state.mutex);
    return state.pools.isEmpty() ? *QThreadPool::globalInstance() : *state.pools.constLast();
}

}  // namespace rt
