#pragma once

#include <QtGlobal>

namespace rt::large_pages {

// The size of a large page on the systems that have them.
inline constexpr qsizetype kPageBytes = qsizetype(2) * 1024 * 1024;

// Asks the system to back the not yet touched memory at [data, data + bytes)
// with large pages where it can (whole 2 MiB steps inside the range), so that
// filling a buffer of tens of megabytes at once costs a few page faults, not
// tens of thousands. Only advice: nothing happens where the system has no
// such pages or declines, and the memory's contents are not changed.
void prefer(const void* data, qsizetype bytes);

}  // namespace rt::large_pages
