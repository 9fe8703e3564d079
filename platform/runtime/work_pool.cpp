#include "platform/runtime/work_pool.h"

namespace rt {

QThreadPool& workPool() {
    // As many threads as Qt's own pool: the work is as parallel as before.
    static QThreadPool pool;
    return pool;
}

}  // namespace rt
