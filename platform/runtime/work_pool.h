#pragma once

#include <QThreadPool>

namespace rt {

// The threads the program's own long work runs on: a large shop's decode and
// encode, the computations of offThread, the heap's return. Qt keeps its
// global pool for its own helpers, and the GUI thread waits for some of them
// inside a paint (the raster engine splits a large fill over that pool): our
// work queued there would hold the paint until it is done.
//
// One pool per module that links the runtime (the program, the app library),
// made on first use; it goes with the module, after waiting for its work.
QThreadPool& workPool();

}  // namespace rt
