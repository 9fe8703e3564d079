#pragma once

#include "platform/runtime/large_pages.h"

#include <cstddef>
#include <memory>
#include <new>

namespace rt::large_pages {

// An allocator for long buffers filled as soon as they are made (a table of
// figures, a hash table): a block of 1 MiB or more is placed on large-page
// boundaries, rounded up to whole large pages and advised before anything
// touches it, so filling it costs a few page faults, not one per 4 KiB page
// (on a busy virtual machine those cost milliseconds per megabyte). Smaller
// blocks come from the ordinary heap.
template <typename T>
class Allocator {
public:
    using value_type = T;

    Allocator() = default;
    template <typename U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargeFrom) return std::allocator<T>().allocate(count);
        const std::size_t rounded = roundedUp(bytes);
        void* block = ::operator new(rounded, std::align_val_t(kLargePage));
        prefer(block, qsizetype(rounded));
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargeFrom) {
            std::allocator<T>().deallocate(block, count);
            return;
        }
        ::operator delete(block, roundedUp(bytes), std::align_val_t(kLargePage));
    }

    template <typename U>
    friend bool operator==(const Allocator&, const Allocator<U>&) noexcept {
        return true;
    }

private:
    static constexpr auto kLargePage = std::size_t(kPageBytes);
    static constexpr std::size_t kLargeFrom = std::size_t(1) * 1024 * 1024;
    static std::size_t roundedUp(std::size_t bytes) { return (bytes + kLargePage - 1) / kLargePage * kLargePage; }
};

}  // namespace rt::large_pages
