// Every operator new of the test program is counted per thread.
#include "kavlo/allocations.h"

#include <cstdlib>
#include <new>

// The replaced operators below allocate with malloc, so their deletes free; the compiler cannot see that pairing
// once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Each thread has its own count, starting at 0, so no lock is needed and other threads cannot
// disturb a reading.
thread_local std::size_t counted = 0;

// Counts the request and returns null on failure, which leaves throwing to the callers.
// aligned_alloc gets the size rounded up to a multiple of the alignment: 100 bytes at 64 become
// 128. malloc gets at least 1, because it may return null for 0, which would look like a failure.
void* counted_allocation(std::size_t size, std::size_t alignment) {
    ++counted;
    return alignment > alignof(std::max_align_t)
               ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
               : std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// Deletes do not lower the count, so a test takes the difference between two readings.
std::size_t kavlo::testing::allocations_on_this_thread() {
    return counted;
}

void* operator new(std::size_t size) {
    if (void* memory = counted_allocation(size, 0)) {
        return memory;
    }
    throw std::bad_alloc();
}
// Forwards to the single form, so the request is counted once.
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* memory = counted_allocation(size, static_cast<std::size_t>(alignment))) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size, 0);
}
// free accepts null and takes memory from both malloc and aligned_alloc, so one body serves every
// form of delete.
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    std::free(memory);
}
