/*
 * Replaces the global operator new and delete for the whole executable, so that allocations made
 * through new raise one shared counter, which allocationCount() reads. The plain and array forms
 * of new meet in allocate, the aligned ones in allocateAligned. Memory from both comes from the C
 * heap, which is why all the delete forms can simply call free.
 */
#include "tervix/core/tests/allocation/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so allocations made by static initializers in other files are counted too.
std::atomic<std::uint64_t> counted{0};

void* allocate(std::size_t size) {
    // Counted before malloc runs, so a failed request counts as well. Relaxed order is enough:
    // only the total matters.
    counted.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    counted.fetch_add(1, std::memory_order_relaxed);
    const auto alignment = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at 16 become 35
    // / 16 * 16 = 32.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (void* memory = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) {
        return memory;
    }
    throw std::bad_alloc();
}

}  // namespace

namespace tervix::testing_support {

std::uint64_t allocationCount() {
    return counted.load(std::memory_order_relaxed);
}

}  // namespace tervix::testing_support

// Every replaced form lives in this file, so no other code sees half a pair.
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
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
