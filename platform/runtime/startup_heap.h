#pragma once

#include <QtGlobal>

#include <memory>

namespace rt::startup_heap {

// Holds the block that lines the readied memory up with the system's large
// pages (the heap's first blocks come from there); free it when the program
// ends.
class Prepared {
public:
    Prepared() = default;
    explicit Prepared(void* gap) : _gap(gap) {}

private:
    struct Free {
        void operator()(void* block) const;
    };
    std::unique_ptr<void, Free> _gap;
};

// Readies the first `bytes` of the heap (rounded up to whole large pages) in
// one call, before a program's start fills them. Where each first touch of a
// page is a fault of its own (some microseconds apiece in a virtual machine),
// a window's first frame pays for thousands: its backing store alone takes a
// page per 1,024 pixels. The readied memory starts on a large page and is
// backed by them where the system has them, so even the first write to a
// page costs nothing. From here on, blocks of up to `bytes` (30 MiB at most)
// come from the heap, and up to twice that stays at its top when freed, so
// the first frame's buffer is carved from the readied memory. glibc would
// raise its own thresholds to the size of the first large block freed; fixed
// at this size they also keep the heap smaller. Does nothing where the system
// cannot. Call it first thing in main, before other threads start, and keep
// what it returns until main ends.
[[nodiscard]] Prepared prepare(qsizetype bytes);

}  // namespace rt::startup_heap
