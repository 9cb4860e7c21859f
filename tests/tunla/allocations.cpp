/*
 * Replaces the program's global operator new and delete so that allocations made through them
 * raise one shared counter, which a test can read before and after a piece of work.
 */
#include "worker/allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> counted{0};
}

uint64_t tunla_test::allocations() {
    return counted.load(std::memory_order_relaxed);
}

void* operator new(size_t size) {
    counted.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
