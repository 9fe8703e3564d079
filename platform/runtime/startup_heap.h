#pragma once

#include <QtGlobal>

namespace rt::startup_heap {

// Readies the first `bytes` of the heap in one call, before a program's start
// fills them. Where each first touch of a page is a fault of its own (some
// microseconds apiece in a virtual machine), a window's first frame pays for
// thousands: its backing store alone takes a page per 1,024 pixels. From here
// on, blocks of up to `bytes` (31 MiB at most) come from the heap, and up to
// twice that stays at its top when freed, so the first frame's buffer is
// carved from the readied memory. glibc would raise its own thresholds to the
// size of the first large block freed; fixed at this size they also keep the
// heap smaller. Does nothing where the system cannot. Call it first thing in
// main, before other threads start.
void prepare(qsizetype bytes);

}  // namespace rt::startup_heap
