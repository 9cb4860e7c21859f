/*
 * Replaces the global new and delete with malloc and free, adding one to a per-thread count at
 * each new, so allocations on other threads don't show.
 */
#include "kavlo/isolation/allocations.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t counted = 0;
}

std::uint64_t kavlo_isolation_test::thread_allocations() {
    return counted;
}

void* operator new(std::size_t size) {
    ++counted;
    // malloc(0) may return null, which would look like running out of memory.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
